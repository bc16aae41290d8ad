#pragma once
// What the poppler tools read from a printed PDF file: its page count, the
// text of one page, the list of its pictures.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace pdftool {

// The tool's output; empty when it is missing or fails.
inline QString Run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// -1 when the file cannot be read.
inline int Pages(const QString& pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page from 1, laid out as printed.
inline QString PageText(const QString& pdf, int page)
{
    return Run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                             QString::number(page), QStringLiteral("-layout"), pdf,
                                             QStringLiteral("-")});
}

}  // namespace pdftool
