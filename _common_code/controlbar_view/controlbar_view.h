#pragma once
// A resizable docked panel that hosts one view widget, and the sizes each such
// panel keeps between runs: width and height when docked at the top or bottom,
// at the left or right, and when floating, each with a minimum. The sizes live
// in an INI section named from a prefix and the panel's control id.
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
    // Reads the six sizes (the current ones as defaults) from the file, or
    // the application's profile when none is given; each is raised to its
    // minimum and kept within `available` (the screen's free area, this
    // panel's screen when invalid). A saved docked size is also kept within
    // the caps of a first start: a third of the height at the top or bottom,
    // two fifths of the width at a side.
    void LoadSizes(const std::string& prefix, const std::filesystem::path& file = {}, QSize available = {});
    // Writes the six sizes as decimal text, a floating panel's at the size it
    // has now; false when the file cannot be written.
    bool SaveSizes(const std::string& prefix, const std::filesystem::path& file = {}) const;
    // The same on every panel of the frame, in the frame's order.
    static void LoadFrameBarSizes(QMainWindow& frame, const std::string& prefix, const std::filesystem::path& file = {});
    static bool SaveFrameBarSizes(QMainWindow& frame, const std::string& prefix, const std::filesystem::path& file = {});

    // Gives the panel the kept size of its current state (the frame calls it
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

    // The sizes clamped to [minimum, available] per state.
    static Sizes Clamped(const Sizes& sizes, QSize available);

    // Hiding a panel that holds the keyboard focus gives the focus back to
    // the widget that had it before it entered the panel, so that the
    // frame's active window stays the one the user worked in.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void KeepOnScreen();
    QMainWindow* Frame() const;
    void HandFocusBack();

    int m_id = 0;
    QWidget* m_innerFrame = nullptr;
    QWidget* m_view = nullptr;
    Sizes m_sizes;
    bool m_applying = false;
    bool m_sizePending = false;
    // Where the keyboard focus was before it entered the panel.
    QPointer<QWidget> m_focusBefore;
};
