#pragma once
// A resizable docked panel that hosts one view widget, and the sizes each such
// panel keeps between runs: width and height when docked at the top or bottom,
// at the left or right, and when floating, each with a minimum. The sizes live
// in an INI section named from a prefix and the panel's control id.
//
// The sizes kept are the user's; what a docked panel shows may be smaller: on
// a screen smaller than the one the user sized it on (or before the user ever
// sized it) a docked panel takes at most a quarter of the screen's height at
// the top or bottom and a third of its width at a side, so the plot keeps the
// larger share, while the user's size is kept for a larger screen.
#include <QDockWidget>
#include <QPointer>
#include <QSize>

#include <filesystem>
#include <functional>
#include <string>

class QMainWindow;

class CControlBar_View : public QDockWidget {
    Q_OBJECT
public:
    // Makes the view that fills the panel; it becomes the inner frame's child.
    using ViewFactory = std::function<QWidget*(QWidget* innerFrame)>;

    struct Sizes {
        QSize horz{200, 100};   // docked at the top or bottom
        QSize vert{200, 300};   // docked at the left or right
        QSize floating{250, 300};
        QSize minHorz{32, 32};
        QSize minVert{32, 32};
        QSize minFloating{32, 32};
        // The height of the screen on which the user gave the height at the
        // top or bottom, and the width of the one on which the user gave the
        // width at a side; 0 while the size is not the user's.
        int horzScreenHeight = 0;
        int vertScreenWidth = 0;
    };
    enum class State { Horizontal, Vertical, Floating };

    explicit CControlBar_View(QWidget* parent = nullptr);
    ~CControlBar_View() override;

    // Creates the inner frame and the view in it; false when no view could be
    // made (the caller reports it).
    bool CreateViewBar(QMainWindow* parent, const ViewFactory& viewFactory, const QString& title, int id);
    int ControlId() const { return m_id; }
    QWidget* InnerFrame() const { return m_innerFrame; }
    QWidget* View() const { return m_view; }

    const Sizes& GetSizes() const { return m_sizes; }
    void SetSizes(const Sizes& sizes) { m_sizes = sizes; }
    State CurrentState() const;

    // "%s_QELbar_%d" from the prefix and the control id.
    std::string SectionName(const std::string& prefix) const;
    // Reads the six sizes (the current ones as defaults) and the screens the
    // user gave them on from the file, or the application's profile when none
    // is given; each size is raised to its minimum.
    void LoadSizes(const std::string& prefix, const std::filesystem::path& file = {});
    // The sizes the panel shows on a screen whose free area is `available`
    // (this panel's screen when invalid): the user's, fitted as above and
    // kept within the screen.
    Sizes ShownSizes(QSize available = {}) const;
    // Writes the six sizes as decimal text, a floating panel's at the size it
    // has now, and the screens of the sizes the user gave; false when the file
    // cannot be written.
    bool SaveSizes(const std::string& prefix, const std::filesystem::path& file = {}) const;
    // The same on every panel of the frame, in the frame's order.
    static void LoadFrameBarSizes(QMainWindow& frame, const std::string& prefix, const std::filesystem::path& file = {});
    static bool SaveFrameBarSizes(QMainWindow& frame, const std::string& prefix, const std::filesystem::path& file = {});

    // Gives the panel the shown size of its current state (the frame calls it
    // after docking or loading).
    void ApplySizes();

    // Where each panel of the frame sits, kept in one INI section: key
    // "Bar<id>" with "top", "bottom", "left", "right" or "float,<x>,<y>"
    // (the floating panel's screen position).
    static bool SaveFramePlacement(QMainWindow& frame, const std::string& section,
                                   const std::filesystem::path& file = {});
    // True when the section names at least one panel, every panel it names
    // exists in the frame and every place is one of the above.
    static bool VerifyFramePlacement(QMainWindow& frame, const std::string& section,
                                     const std::filesystem::path& file = {});
    // Puts the panels where the section says, after VerifyFramePlacement;
    // false (nothing moved) when the check fails. A panel already in its
    // place stays as it is, so its neighbours keep their order.
    static bool LoadFramePlacement(QMainWindow& frame, const std::string& section,
                                   const std::filesystem::path& file = {});

    // The sizes shown on a screen whose free area is `available`.
    static Sizes Fitted(const Sizes& sizes, QSize available);

    // Hiding a panel that holds the keyboard focus gives the focus back to
    // the widget that had it before it entered the panel, so that the
    // frame's active window stays the one the user worked in.
    void setVisible(bool visible) override;

protected:
    // Tells a docked size the user gives from one the frame's layout gives:
    // the user drags the frame's separators.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void KeepOnScreen(bool beforeShowing = false);
    QMainWindow* Frame() const;
    void HandFocusBack();

    int m_id = 0;
    QWidget* m_innerFrame = nullptr;
    QWidget* m_view = nullptr;
    Sizes m_sizes;
    bool m_applying = false;
    bool m_sizePending = false;
    bool m_userSizing = false;
    // Where the keyboard focus was before it entered the panel.
    QPointer<QWidget> m_focusBefore;
};
