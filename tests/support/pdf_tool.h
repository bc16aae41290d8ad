#pragma once
// What the poppler tools read from a printed PDF file: its page count, the
// text of one page, its words with their boxes, a page as a picture.
//
// Every tool is waited for until it ends, however loaded the machine is (the
// test's own time limit is the bound). scripts/setup installs the tools: one
// that is missing or fails fails the test that called it, with the tool, its
// exit status and what it wrote on its error output.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace pdftool {

// The tool's output; empty, with a failure of the calling test, when it
// cannot be started or does not end with status 0.
inline QString Run(const QString& tool, const QStringList& arguments)
{
    const std::string command = (QStringList{tool} + arguments).join(QLatin1Char(' ')).toStdString();
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForStarted(-1)) {
        ADD_FAILURE() << command << ": " << tool.toStdString() << " could not be started ("
                      << process.errorString().toStdString() << "); scripts/setup installs it (poppler-utils)";
        return {};
    }
    process.waitForFinished(-1);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << command << ": "
                      << (process.exitStatus() == QProcess::NormalExit
                              ? "ended with exit code " + std::to_string(process.exitCode())
                              : "crashed (" + process.errorString().toStdString() + ")")
                      << "; its error output:\n"
                      << QString::fromUtf8(process.readAllStandardError()).toStdString();
        return {};
    }
    return output;
}

// -1 when the file cannot be read.
inline int Pages(const QString& pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Every page laid out as printed, pages parted by a form feed.
inline QString Text(const QString& pdf)
{
    return Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// Page from 1, laid out as printed.
inline QString PageText(const QString& pdf, int page)
{
    return Run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                             QString::number(page), QStringLiteral("-layout"), pdf,
                                             QStringLiteral("-")});
}

// The images of every page, one line each, as `pdfimages -list` lists them.
inline QString Images(const QString& pdf)
{
    return Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
}

// A word of a page and its box, in points from the page's top left.
struct Word {
    QString text;
    QRectF box;
};

// The words of every page, page by page; empty when the file cannot be read.
inline std::vector<std::vector<Word>> Words(const QString& pdf)
{
    const QString html = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    std::vector<std::vector<Word>> pages;
    static const QRegularExpression item(QStringLiteral(
        R"re(<page [^>]*>|<word xMin="([^"]*)" yMin="([^"]*)" xMax="([^"]*)" yMax="([^"]*)">([^<]*)</word>)re"));
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty())
            continue;
        QString text = m.captured(5);
        for (const auto& [entity, c] : {std::pair{"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                                        {"&amp;", "&"}})
            text.replace(QLatin1String(entity), QLatin1String(c));
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        pages.back().push_back({text, QRectF(topLeft, bottomRight)});
    }
    return pages;
}

// Page from 1 as a picture of one pixel per point; null when it cannot be made.
inline QImage PageImage(const QString& pdf, int page)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder for the picture of " << pdf.toStdString() << ": "
                      << dir.errorString().toStdString();
        return {};
    }
    const QString base = dir.filePath(QStringLiteral("page"));
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                     QString::number(page), QStringLiteral("-r"), QStringLiteral("72"),
                                     QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".png"));
}

}  // namespace pdftool
