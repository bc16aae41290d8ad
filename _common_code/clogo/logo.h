#pragma once
// The logo at the right end of the main window's top toolbar row: paints a
// picture file fitted into itself, keeps itself at the right end of the row,
// hides while a docked toolbar reaches under it, and reports a click.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QMainWindow;
class QToolBar;

class CBitmapButtonLogo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlId = 3000;

    explicit CBitmapButtonLogo(QWidget* parent = nullptr);
    ~CBitmapButtonLogo() override;

    // Full path of the picture painted on every paint (read each time).
    void SetPicturePath(const QString& path);
    QString PicturePath() const { return m_picturePath; }

    // Places the button and decides whether it is visible; the frame calls it
    // after every resize of the main window.
    virtual void RecalcPosition();
    // The main window whose top toolbar row holds the button, or null.
    virtual QMainWindow* GetParentDockBar() const;

    // Where the button goes and whether it shows: at the top-right corner of
    // the row, `edge` pixels from its right border, hidden when any of the
    // docked bars' rectangles meets it. All rectangles in one coordinate system.
    struct Placement {
        QRect rect;
        bool visible = true;
    };
    static Placement ComputePlacement(const QRect& row, QSize buttonSize, int edge, const QList<QRect>& bars);
    // The top toolbar row of a main window, in its coordinates: below the
    // menu bar, as high as the tallest toolbar docked at the top (at least
    // the button's height).
    static QRect TopRowOf(const QMainWindow& window, int minimumHeight);
    // The part of a docked toolbar that its buttons take.
    static QRect ToolBarExtent(const QToolBar& bar);

signals:
    // Sent once at the press of the button.
    void logoClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_picturePath;
};
