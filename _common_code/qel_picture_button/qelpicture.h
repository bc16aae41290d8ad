#pragma once
// A JPEG, BMP or PNG picture drawn into any painter, at a rectangle or fitted
// into it with its aspect ratio kept; and a static control that shows one
// picture file fitted into its client area.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QIODevice;
class QPainter;
class QPaintDevice;

class CQELPicture {
public:
    CQELPicture() = default;

    // FALSE when the file cannot be opened: the current picture is kept. An
    // empty path names no picture: the object is emptied, nothing is opened.
    bool LoadFromFile(const QString& path);
    // Loads from an open device; the current picture is freed first.
    bool Load(QIODevice& device);
    bool Load(const QByteArray& bytes);
    // Picture resource ":/IMAGE/<id>" of the program's resources.
    bool LoadFromResource(int resourceId);
    void FreePicture();
    bool IsEmpty() const { return picture_.isNull(); }

    // Size in 0.01 mm units; (0, 0) when empty.
    void GetHIMETRICSize(long& width, long& height);
    bool LastResult() const { return lastResult_; }
    // Size in pixels of `device` (the screen when none); (0, 0) when empty.
    QSize GetImageSize(const QPaintDevice* device = nullptr) const;

    // Draws the whole picture into `rect` (a null rectangle: natural size at
    // the origin). TRUE also when nothing is loaded.
    bool Render(QPainter& painter, QRect rect, const QRect* metafileBounds = nullptr);
    // The same, centred in `rect` with the picture's aspect ratio kept.
    bool RenderFitted(QPainter& painter, QRect rect, const QRect* metafileBounds = nullptr);

    // The rectangle a picture of `imageSize` is fitted to inside `rect`.
    static QRect FittedRect(const QRect& rect, QSize imageSize);

    const QImage& Image() const { return picture_; }

private:
    QImage picture_;
    bool lastResult_ = true;
};

class CStaticPicture : public QWidget {
    Q_OBJECT
public:
    explicit CStaticPicture(const QString& path = QString(), QWidget* parent = nullptr);

    // Stores the path and repaints at once.
    void SetPicture(const QString& path);
    QString PicturePath() const { return path_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    CQELPicture picture_;
};
