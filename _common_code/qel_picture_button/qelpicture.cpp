/*
 * Decodes a picture into one QImage, works out its natural size from the resolution it carries,
 * and paints it stretched or fitted. Each loader ends in Load(QIODevice&), which empties the
 * object before decoding, so a failure to open and a failure to decode leave different states.
 * Sizes travel from image pixels to 0.01 mm units and on to pixels of the target device.
 * CStaticPicture owns one such picture and, in each paint, reloads its file and fits it into the
 * client area.
 */
#include "_common_code/qel_picture_button/qelpicture.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace {

// 0.01 mm units per metre.
constexpr double kHiMetricPerMetre = 100000.0;

// Pixels per metre of a picture file that carries no resolution.
constexpr double kDefaultDotsPerMetre = 96.0 / 0.0254;

// Serves sizes asked for without a device; 96 is the fallback when there is no primary screen.
double ScreenDpi(bool horizontal)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return 96.0;
}

}  // namespace

bool CQELPicture::LoadFromFile(const QString& path)
{
    // The preferences clear the logo with an empty path: no picture to show,
    // and no file to try (opening one without a name only writes a warning).
    if (path.isEmpty()) {
        FreePicture();
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool ok = Load(file);
    file.close();
    return ok;
}

// A source that opens but cannot be decoded leaves the object empty, since the old picture is
// already gone by then.
bool CQELPicture::Load(QIODevice& device)
{
    FreePicture();
    QImageReader reader(&device);
    // Applies the orientation stored with the image, so width and height are those of the picture
    // as it is seen.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    picture_ = std::move(image);
    return true;
}

bool CQELPicture::Load(const QByteArray& bytes)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened; QBuffer ignores setData while open.
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        FreePicture();
        return false;
    }
    return Load(buffer);
}

bool CQELPicture::LoadFromResource(int resourceId)
{
    // A resource that cannot be opened keeps the current picture, because Load is not reached.
    QFile file(QStringLiteral(":/IMAGE/%1").arg(resourceId));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return Load(file);
}

void CQELPicture::FreePicture()
{
    picture_ = QImage();
}

void CQELPicture::GetHIMETRICSize(long& width, long& height)
{
    width = 0;
    height = 0;
    lastResult_ = !picture_.isNull();
    if (picture_.isNull())
        return;
    // A missing resolution is replaced for each axis on its own. At the default, 96 pixels become
    // 2540 units, one inch.
    const double dpmX = picture_.dotsPerMeterX() > 0 ? picture_.dotsPerMeterX() : kDefaultDotsPerMetre;
    const double dpmY = picture_.dotsPerMeterY() > 0 ? picture_.dotsPerMeterY() : kDefaultDotsPerMetre;
    width = std::lround(picture_.width() * kHiMetricPerMetre / dpmX);
    height = std::lround(picture_.height() * kHiMetricPerMetre / dpmY);
}

QSize CQELPicture::GetImageSize(const QPaintDevice* device) const
{
    if (picture_.isNull())
        return QSize(0, 0);
    long w = 0, h = 0;
    // The cast is needed because GetHIMETRICSize records lastResult_. After the null check above
    // it can only set that to true.
    const_cast<CQELPicture*>(this)->GetHIMETRICSize(w, h);
    const double dpiX = device ? device->logicalDpiX() : ScreenDpi(true);
    const double dpiY = device ? device->logicalDpiY() : ScreenDpi(false);
    // 2540 units of 0.01 mm to the inch.
    return QSize(static_cast<int>(std::lround(w * dpiX / 2540.0)),
                 static_cast<int>(std::lround(h * dpiY / 2540.0)));
}

bool CQELPicture::Render(QPainter& painter, QRect rect, const QRect* /*metafileBounds*/)
{
    // isNull looks at width and height alone, so the position is tested too: a zero-sized
    // rectangle elsewhere does not mean natural size.
    if (rect.isNull() && rect.x() == 0 && rect.y() == 0)
        rect = QRect(QPoint(0, 0), GetImageSize(painter.device()));
    if (picture_.isNull())
        return true;
    // A rectangle of negative height (y growing upwards) draws the picture upright.
    const QRectF target = QRectF(rect.x(), rect.y(), rect.width(), rect.height()).normalized();
    painter.drawImage(target, picture_);
    return true;
}

bool CQELPicture::RenderFitted(QPainter& painter, QRect rect, const QRect* metafileBounds)
{
    const QSize size = GetImageSize(painter.device());
    const QRect fitted = FittedRect(rect, size);
    return Render(painter, fitted, metafileBounds);
}

// The tighter side sets the scale and the other is centred: a 200 x 100 picture in (0, 0, 100,
// 100) gets scale 0.5, size 100 x 50 and top 25.
QRect CQELPicture::FittedRect(const QRect& rect, QSize imageSize)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    const int left = rect.x();
    const int top = rect.y();
    const int width = rect.width();
    const int height = rect.height();
    if (left == 0 && top == 0 && width == 0 && height == 0)
        return QRect(0, 0, w, h);
    // An empty picture has no aspect ratio: nothing to fit.
    if (w <= 0 || h <= 0)
        return QRect(left, top, 0, 0);
    // The sign of the height is carried inside scale. The width multiplies by it twice and stays
    // positive, while the height keeps it, so an upward rectangle gives an upward result.
    const int sign = height > 0 ? 1 : -1;
    const float imageAspect = std::fabs(static_cast<float>(static_cast<double>(w) / h));
    const float rectAspect = std::fabs(static_cast<float>(static_cast<double>(width) / height));
    float scale;
    if (rectAspect < imageAspect)
        scale = static_cast<float>(sign) * std::fabs(static_cast<float>(static_cast<double>(width) / w));
    else
        scale = static_cast<float>(sign) * std::fabs(static_cast<float>(static_cast<double>(height) / h));
    // The casts drop fractions, so the fitted size is rounded towards zero.
    const int newWidth = static_cast<int>(static_cast<double>(w) * scale * sign);
    const int newHeight = static_cast<int>(static_cast<double>(h) * scale);
    const int fittedTop = height / 2 + top - newHeight / 2;
    const int fittedLeft = width / 2 + left - newWidth / 2;
    return QRect(fittedLeft, fittedTop, newWidth, newHeight);
}

CStaticPicture::CStaticPicture(const QString& path, QWidget* parent) : QWidget(parent), path_(path)
{
    // Qt then does not clear the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CStaticPicture::SetPicture(const QString& path)
{
    path_ = path;
    repaint();
}

void CStaticPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Covers the margins beside the fitted picture and whatever shows through transparent pixels;
    // without it old contents could remain there.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // The file is read on every paint, so a changed file shows at once; a path
    // that names no picture keeps the picture shown last.
    picture_.LoadFromFile(path_);
    picture_.RenderFitted(painter, rect());
}
