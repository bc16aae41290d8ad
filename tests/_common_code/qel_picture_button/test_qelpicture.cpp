/*
 * Tests a picture holder and the widget that shows a picture file. RedImage makes plain pictures
 * in memory and Encode turns them into file bytes for CQELPicture::Load, so the holder's tests
 * write no files; the widget takes a path, so its tests save a BMP in a temporary folder first.
 * Drawing is checked by sampling single pixels inside and outside the place where the fitted
 * picture must lie, on a QImage or on a grab of the widget. The widget tests need a running
 * QApplication.
 */
#include "_common_code/qel_picture_button/qelpicture.h"

#include "tests/platform/temp_folder.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// One row of the table. For 200 x 100 into 300 x 100 the height is the limit: the scale stays 1
// and the spare width is split, (300 - 200) / 2 = 50 on the left.
struct FitCase {
    QSize image;
    QRect target;
    QRect fitted;
};

class FittedRect : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedRect, KeepsAspectAndCentres)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(CQELPicture::FittedRect(c.target, c.image), c.fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FittedRect,
    ::testing::Values(FitCase{{200, 100}, QRect(0, 0, 100, 100), QRect(QPoint(0, 25), QSize(100, 50))},
                      FitCase{{200, 100}, QRect(0, 0, 300, 100), QRect(QPoint(50, 0), QSize(200, 100))},
                      // The same aspect ratio fills the rectangle.
                      FitCase{{40, 20}, QRect(10, 10, 80, 40), QRect(10, 10, 80, 40)},
                      // A null rectangle gives the natural size at the origin.
                      FitCase{{40, 20}, QRect(0, 0, 0, 0), QRect(0, 0, 40, 20)},
                      // A picture without size fits to nothing.
                      FitCase{{0, 0}, QRect(0, 0, 100, 100), QRect(0, 0, 0, 0)}));

TEST(QelPicture, FittedRectCornersMatchTheTextbookCase)
{
    // 200 x 100 into 100 x 100 at the origin is (0, 25, 100, 75) as left, top, right, bottom.
    const QRect r = CQELPicture::FittedRect(QRect(0, 0, 100, 100), {200, 100});
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.top(), 25);
    // The outer edge is computed from the width because QRect::right() is left + width - 1 and
    // would give 99 here, not 100.
    EXPECT_EQ(r.left() + r.width(), 100);
    EXPECT_EQ(r.top() + r.height(), 75);
}

QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so `bytes` has to be declared first and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage RedImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setDotsPerMeterX(3780);  // 96 dpi
    image.setDotsPerMeterY(3780);
    return image;
}

TEST(QelPicture, EmptyObjectHasNoSizeAndRendersNothing)
{
    CQELPicture picture;
    EXPECT_EQ(picture.GetImageSize(), QSize(0, 0));
    // Starts at 1 so that the zeros checked below can only come from the call.
    long w = 1, h = 1;
    picture.GetHIMETRICSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    QImage target(10, 10, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    // Having nothing to draw counts as success; the pixel checked below shows that the target
    // stayed white.
    EXPECT_TRUE(picture.RenderFitted(painter, QRect(0, 0, 10, 10)));
    painter.end();
    EXPECT_EQ(target.pixelColor(5, 5), QColor(Qt::white));
}

TEST(QelPicture, LoadsBmpAndJpegAndKnowsTheirSize)
{
    for (const char* format : {"BMP", "JPG"}) {
        CQELPicture picture;
        ASSERT_TRUE(picture.Load(Encode(RedImage(40, 20), format))) << format;
        long w = 0, h = 0;
        picture.GetHIMETRICSize(w, h);
        // 40 * 2540 / 96 = 1058.3 and 20 * 2540 / 96 = 529.2, in units of 0.01 mm. The tolerance
        // of 2 leaves room for rounding.
        EXPECT_NEAR(w, 1058, 2) << format;  // 40 px at 96 dpi = 10.58 mm
        EXPECT_NEAR(h, 529, 2) << format;
    }
}

TEST(QelPicture, UndecodableBytesLeaveTheObjectEmpty)
{
    CQELPicture picture;
    // A good picture goes in first, so that the check at the end proves the failed load dropped
    // it.
    ASSERT_TRUE(picture.Load(Encode(RedImage(4, 4), "BMP")));
    EXPECT_FALSE(picture.Load(QByteArray("not a picture")));
    EXPECT_TRUE(picture.IsEmpty());
}

TEST(QelPicture, MissingFileKeepsTheCurrentPicture)
{
    CQELPicture picture;
    ASSERT_TRUE(picture.Load(Encode(RedImage(4, 4), "BMP")));
    // A file that cannot be read differs from bytes that cannot be decoded: here the earlier
    // picture survives.
    EXPECT_FALSE(picture.LoadFromFile(QStringLiteral("/nonexistent/picture.bmp")));
    EXPECT_FALSE(picture.IsEmpty());
}

// An empty path names no picture: the shown one goes, and no file is tried
// (trying one without a name writes a warning on the program's output).
TEST(StaticPicture, AnEmptyPathShowsNoPictureAndOpensNothing)
{
    pelmora::testing::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "logo.bmp").string());
    ASSERT_TRUE(RedImage(20, 20).save(path, "BMP"));
    CStaticPicture control;
    control.resize(60, 40);
    control.SetPicture(path);
    ASSERT_EQ(control.grab().toImage().pixelColor(30, 20), QColor(Qt::red));

    // Static because a lambda without captures is needed for the plain function pointer Qt takes,
    // and such a lambda can still reach static variables. It is cleared because its content
    // outlives one run of the test.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    control.SetPicture(QString());
    // Grabbed while the handler is still installed, so a warning raised during painting is caught
    // as well.
    const QImage shot = control.grab().toImage();
    qInstallMessageHandler(previous);
    EXPECT_EQ(shot.pixelColor(30, 20), control.palette().color(QPalette::Button));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(QelPicture, RenderFittedDrawsInsideTheFittedRectangleOnly)
{
    CQELPicture picture;
    ASSERT_TRUE(picture.Load(Encode(RedImage(200, 100), "BMP")));
    QImage target(100, 100, QImage::Format_RGB32);
    target.setDotsPerMeterX(3780);
    target.setDotsPerMeterY(3780);
    target.fill(Qt::white);
    QPainter painter(&target);
    picture.RenderFitted(painter, QRect(0, 0, 100, 100));
    painter.end();
    // The picture shrinks to 100 x 50 and covers rows 25 to 74, so rows 10 and 90 lie in the
    // margins and row 50 inside.
    EXPECT_EQ(target.pixelColor(50, 10), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(50, 90), QColor(Qt::white));
}

TEST(StaticPicture, WithoutAPictureShowsTheButtonFace)
{
    CStaticPicture control(QStringLiteral("/nonexistent/logo.jpg"));
    control.resize(60, 40);
    const QImage shot = control.grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 20), control.palette().color(QPalette::Button));
}

TEST(StaticPicture, ShowsThePictureFileFitted)
{
    pelmora::testing::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "logo.bmp").string());
    ASSERT_TRUE(RedImage(20, 20).save(path, "BMP"));
    CStaticPicture control;
    control.resize(60, 40);
    control.SetPicture(path);
    const QImage shot = control.grab().toImage();
    // 20 x 20 into 60 x 40 doubles to 40 x 40 with a margin of 10 on the left: x = 30 is picture,
    // x = 2 is background.
    EXPECT_EQ(shot.pixelColor(30, 20), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(2, 20), control.palette().color(QPalette::Button));
}

}  // namespace
