// Fills a program folder with a few demonstration tests: version-600 test
// files recorded the way the logger records them (written by the program's
// own test file writer), the list that registers them at the first start, a
// run manager selection that lists them, a logo and the pictures of the four
// skies.
//
//   pelmora_make_demo <program folder>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/dbselection.h"
#include "platform/program_folder.h"
#include "scripts/demo/demo_tests.h"

namespace fs = std::filesystem;

namespace {

// Reads a written test back the way the program will.
bool Opens(const fs::path& path)
{
    CQELGestioneDRKdragster check;
    int err = 0;
    const unsigned char units[3] = {1, 1, 1};
    if (!check.OpenDRKFile(path.string().c_str(), 1, &err, units)) {
        std::string text, key, table;
        check.GetMessageText(err, text, key, table);
        std::fprintf(stderr, "%s does not open: %s\n", path.c_str(), text.c_str());
        return false;
    }
    return true;
}

void WriteLogo(const fs::path& path)
{
    QImage image(200, 64, QImage::Format_RGB32);
    image.fill(QColor(0x16, 0x32, 0x4f));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xff, 0x52, 0x52), 4));
    p.drawLine(8, 50, 192, 40);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0xf5, 0xb4, 0x00));
    p.drawText(image.rect().adjusted(0, -8, 0, 0), Qt::AlignCenter, QStringLiteral("DragPelmora"));
    p.end();
    image.save(QString::fromStdString(path.string()), "BMP");
}

// The skies of the weather dialog, one picture each.
void WriteSkies(const fs::path& folder)
{
    const struct {
        const char* file;
        QColor sky;
        QColor body;    // sun, moon
        int clouds;     // how many
    } skies[] = {
        {"Sunny.jpg", QColor(0x4a, 0x9b, 0xe8), QColor(0xff, 0xd2, 0x3c), 0},
        {"PartlyCloudy.jpg", QColor(0x6a, 0xa8, 0xe0), QColor(0xff, 0xd2, 0x3c), 2},
        {"Cloudy.jpg", QColor(0x8c, 0x96, 0xa0), QColor(), 4},
        {"Night.jpg", QColor(0x10, 0x18, 0x38), QColor(0xf0, 0xf0, 0xd8), 0},
    };
    for (const auto& s : skies) {
        QImage image(96, 72, QImage::Format_RGB32);
        image.fill(s.sky);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (s.body.isValid()) {
            p.setBrush(s.body);
            p.drawEllipse(QPointF(30, 26), 14, 14);
        }
        p.setBrush(QColor(0xf4, 0xf4, 0xf4));
        for (int c = 0; c < s.clouds; ++c) {
            const QPointF at(40.0 + 18 * (c % 2), 30.0 + 12 * (c / 2));
            p.drawEllipse(at, 20, 9);
            p.drawEllipse(at + QPointF(-8, -6), 10, 8);
        }
        p.end();
        image.save(QString::fromStdString((folder / s.file).string()), "JPG");
    }
}

void Usage(std::FILE* out, const char* program)
{
    std::fprintf(out,
                 "usage: %s <program folder>\n"
                 "Writes the demonstration tests into <program folder>/DATA/Demo, the list that\n"
                 "registers them at the program's first start and a run manager selection that\n"
                 "lists them.\n",
                 program);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout, argv[0]);
        return 0;
    }
    // A folder name that starts with "-" is given as "./-name".
    if (argc == 2 && argv[1][0] == '-') {
        std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[1]);
        Usage(stderr, argv[0]);
        return 2;
    }
    if (argc != 2) {
        Usage(stderr, argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = fs::absolute(argv[1]);
    pelmora::SetProgramFolderOverride(folder);
    std::string error;
    const int n = pelmora::demo::WriteDemoFolder(folder, &error);
    if (n < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const pelmora::demo::DemoTest& test : pelmora::demo::DemoFolderTests())
        if (!Opens(folder / "DATA" / "Demo" / test.fileName))
            return 1;
    // The first screen lists every test: "Show all".
    CDBSelection::SetStyle(CDBSelection::kStyleChampTrack);
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    if (!CDBSelection::Save()) {
        std::fprintf(stderr, "cannot write %s\n", (folder / CDBSelection::kFileName).c_str());
        return 1;
    }
    WriteLogo(folder / "Logo_03.bmp");
    WriteSkies(folder);
    std::printf("demo program folder ready: %s (%d tests)\n", folder.c_str(), n);
    return 0;
}
