/*
 * Gives inner windows a frame that remembers where it stood. PlaceInClient reads the kind's saved
 * rectangle, clamps it into the client area and sets m_placed; from then on visible moves, closing
 * and destruction write the rectangle back under the same key. m_normal follows the geometry while
 * the frame is neither maximised nor minimised, and is what gets saved when it is. Closing a frame
 * of negative kind first asks the document closer, which may refuse.
 */
#include "analysis/wndmdichild.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>

#include <sstream>

#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"

namespace {

std::string KeyOf(int kind) { return pelmora::FormatC("DimFrame %d", kind); }

}  // namespace

CWndMDIChild::CWndMDIChild(int kind, QWidget* parent)
    : QMdiSubWindow(parent), m_kind(kind), m_placementPath(pelmora::ProgramFolder() / kPlacementFileName)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(TitleOf(kind));
    setWindowIcon(QIcon(IconOf(kind)));
    setObjectName(QStringLiteral("frame%1").arg(kind));
}

// closeEvent saves and clears m_placed, so this writes only for a placed frame destroyed without
// being closed first.
CWndMDIChild::~CWndMDIChild()
{
    // Nothing may escape a destructor: a write that throws is told as a
    // write that fails is.
    if (m_placed)
        pelmora::GuardedSettingsWrite(m_placementPath, [this] {
            SavePlacement();
            return true;
        });
}

QString CWndMDIChild::TitleOf(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("Time plot");
    // Named as the View menu item that brings it up.
    case 3: return QStringLiteral("Run loaded");
    case 4: return QStringLiteral("Run Laps");
    default: return QStringLiteral("Run manager");
    }
}

QString CWndMDIChild::IconOf(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral(":/icons/frame_timeplot.svg");
    case 3: return QStringLiteral(":/icons/frame_report.svg");
    default: return QStringLiteral(":/icons/frame_manager.svg");
    }
}

QRect CWndMDIChild::ReadPlacement(const std::filesystem::path& file, int kind)
{
    std::string text = pelmora::profile::GetString(file, kSection, KeyOf(kind), "50 50 450 400");
    if (text.size() > 50)
        text.resize(50);
    long values[4] = {0, 0, 0, 0};
    int read = 0;
    std::string_view rest(text);
    while (read < 4) {
        // Blanks, then an optional sign and digits: what "%d" takes.
        std::size_t at = 0;
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t'))
            ++at;
        std::size_t end = at;
        if (end < rest.size() && (rest[end] == '-' || rest[end] == '+'))
            ++end;
        const std::size_t digits = end;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
            ++end;
        if (end == digits)
            break;
        long long value = 0;
        if (!pelmora::ParseInt(rest.substr(at, end - at), value))
            break;
        values[read++] = static_cast<long>(value);
        rest.remove_prefix(end);
    }
    // Kind 3 falls back to 80, 80, 450, 400. The default text above has 13 characters and four
    // numbers, so it passes and gives 50, 50 whatever the kind.
    if (text.size() < 10 || read < 4) {
        const int corner = kind * 10 + 50;
        return QRect(corner, corner, 450, 400);
    }
    return QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
}

bool CWndMDIChild::WritePlacement(const std::filesystem::path& file, int kind, const QRect& rect)
{
    return pelmora::profile::WriteString(
        file, kSection, KeyOf(kind), pelmora::FormatC("%d %d %d %d", rect.left(), rect.top(), rect.width(), rect.height()));
}

QRect CWndMDIChild::ClampToClient(const QRect& rect, const QRect& client)
{
    int left = rect.left();
    int top = rect.top();
    const int clientRight = client.left() + client.width();
    const int clientBottom = client.top() + client.height();
    if (left + rect.width() > clientRight)
        left = clientRight - rect.width();
    // Comes after the right edge so that a frame wider than the client area shows its left side:
    // 900 wide in a client from 0 to 800 goes to -100 above, then to 0.
    if (left < client.left())
        left = client.left();
    if (top + rect.height() > clientBottom)
        top = clientBottom - rect.height();
    if (top < client.top())
        top = client.top();
    return QRect(left, top, rect.width(), rect.height());
}

void CWndMDIChild::PlaceInClient(const QRect& client)
{
    const QRect saved = ReadPlacement(m_placementPath, m_kind);
    setGeometry(ClampToClient(saved, client));
    // Read back from the frame, since setGeometry holds it to the minimum size.
    m_normal = geometry();
    // Set last, so that a move event from setGeometry does not write back the rectangle just read.
    m_placed = true;
}

void CWndMDIChild::SavePlacement() const
{
    // The normal rectangle: a maximised or minimised frame keeps its last one.
    const QRect normal = (isMaximized() || isMinimized()) ? m_normal : geometry();
    // A frame that never had a normal rectangle holds a null QRect, which is not valid, and leaves
    // the entry alone.
    if (normal.isValid())
        WritePlacement(m_placementPath, m_kind, normal);
}

void CWndMDIChild::moveEvent(QMoveEvent* event)
{
    QMdiSubWindow::moveEvent(event);
    if (!isMaximized() && !isMinimized())
        m_normal = geometry();
    if (m_placed && isVisible() && !isMaximized() && !isMinimized())
        SavePlacement();
}

void CWndMDIChild::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    // A size change alone is written when the frame goes.
    if (!isMaximized() && !isMinimized())
        m_normal = geometry();
}

void CWndMDIChild::ForceClose()
{
    // Without the closer, closeEvent skips the question and the document is not asked to close a
    // second time.
    m_closeDocument = nullptr;
    close();
}

void CWndMDIChild::closeEvent(QCloseEvent* event)
{
    if (m_kind < 0 && m_closeDocument) {
        // The whole document closes, with every window of its own; this one
        // then goes the ordinary way.
        DocumentCloser closer = std::move(m_closeDocument);
        // The closer runs from a local: closing the document may reach ForceClose on this very
        // frame, which clears the member and must not destroy the function being run. After a
        // refusal it is put back, so the next attempt asks again.
        m_closeDocument = nullptr;
        if (!closer()) {
            m_closeDocument = std::move(closer);
            event->ignore();
            return;
        }
    }
    if (m_placed)
        SavePlacement();
    // Keeps the destructor from saving again.
    m_placed = false;
    QMdiSubWindow::closeEvent(event);
    m_closing = event->isAccepted();
}
