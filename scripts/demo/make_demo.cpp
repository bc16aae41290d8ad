// Fills a program folder with a few demonstration tests: version-600 test
// files recorded the way the logger records them (written by the program's
// own test file writer), the list that registers them at the first start, and
// a logo.
//
//   pelmora_make_demo <program folder>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <string>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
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
    WriteLogo(folder / "Logo_03.bmp");
    std::printf("demo program folder ready: %s (%d tests)\n", folder.c_str(), n);
    return 0;
}
