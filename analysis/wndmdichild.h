#pragma once
// The frame of every window inside the main window. It knows the kind of
// window it carries (-1 run manager, 0 time plot, 3 run report, 4 run laps),
// takes its title and icon from the kind, keeps its place per kind in
// "DragPelmoraChildWindows.ini" between runs, keeps a minimum size, and decides
// what closing means: the run manager's frame closes the whole document.
#include <QMdiSubWindow>
#include <QRect>

#include <filesystem>
#include <functional>
#include <string>

class CWndMDIChild : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr const char* kPlacementFileName = "DragPelmoraChildWindows.ini";
    static constexpr const char* kSection = "Frames";
    static constexpr int kMinWidth = 300;
    static constexpr int kMinHeight = 200;

    // The kind is fixed from construction on.
    explicit CWndMDIChild(int kind = -1, QWidget* parent = nullptr);
    ~CWndMDIChild() override;

    int GetKind() const { return m_kind; }
    const std::filesystem::path& PlacementPath() const { return m_placementPath; }

    // Title and icon resource of a kind.
    static QString TitleOf(int kind);
    static QString IconOf(int kind);

    // "DimFrame %d" of the kind: left, top, width, height; the cascade
    // (kind x 10 + 50, 450 x 400) for an entry that is short or unreadable.
    static QRect ReadPlacement(const std::filesystem::path& file, int kind);
    static bool WritePlacement(const std::filesystem::path& file, int kind, const QRect& rect);
    // The saved rectangle moved (never shrunk) so that it starts inside the
    // client area: first back from the right/bottom edge, then to the left/top.
    static QRect ClampToClient(const QRect& rect, const QRect& client);

    // Places the frame from its kind's saved rectangle inside the client area;
    // the workspace calls it before the frame is first shown.
    void PlaceInClient(const QRect& client);
    // Saves the normal rectangle of the frame under its kind.
    void SavePlacement() const;

    // Closing a frame of the run manager asks the owner to close the whole
    // document instead; the owner returns true when it did.
    using DocumentCloser = std::function<bool()>;
    void SetDocumentCloser(DocumentCloser closer) { m_closeDocument = std::move(closer); }
    // Closes the frame as a plain window (the document is closing it).
    void ForceClose();
    // True once the frame accepted to close (it goes at the next event loop turn).
    bool IsClosing() const { return m_closing; }

signals:
    void frameActivated(int kind);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_kind;
    std::filesystem::path m_placementPath;
    DocumentCloser m_closeDocument;
    bool m_placed = false;
    QRect m_normal;
    bool m_closing = false;
};
