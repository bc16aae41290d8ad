#include "_common_code/controlbar_view/controlbar_view.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QShowEvent>
#include <QTimer>

#include "_common_code/xwinapp/xwinapp.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace {

int Clamp(int value, int minimum, int maximum)
{
    if (maximum > 0 && value > maximum)
        value = maximum;
    return value < minimum ? minimum : value;
}

QSize ClampSize(QSize size, QSize minimum, QSize available)
{
    return QSize(Clamp(size.width(), minimum.width(), available.isValid() ? available.width() : 0),
                 Clamp(size.height(), minimum.height(), available.isValid() ? available.height() : 0));
}

constexpr const char* kPlaceKeyPrefix = "Bar";
// Beside the six sizes: the screen height on which the user gave the height
// at the top or bottom, the screen width on which the user gave the width at
// a side.
constexpr const char* kHorzScreenKey = "dimHorzScreenCY";
constexpr const char* kVertScreenKey = "dimVertScreenCX";
// The panel's caption above its view.
constexpr int kTitleHeight = 24;

struct Placement {
    bool floating = false;
    Qt::DockWidgetArea area = Qt::NoDockWidgetArea;
    QPoint position;
};

const std::pair<const char*, Qt::DockWidgetArea> kAreaNames[] = {{"top", Qt::TopDockWidgetArea},
                                                                 {"bottom", Qt::BottomDockWidgetArea},
                                                                 {"left", Qt::LeftDockWidgetArea},
                                                                 {"right", Qt::RightDockWidgetArea}};

std::string PlacementText(const Placement& place)
{
    if (place.floating)
        return pelmora::FormatC("float,%d,%d", place.position.x(), place.position.y());
    for (const auto& [name, area] : kAreaNames)
        if (area == place.area)
            return name;
    return {};
}

bool ParsePlacement(const std::string& text, Placement& place)
{
    for (const auto& [name, area] : kAreaNames)
        if (text == name) {
            place = Placement{false, area, {}};
            return true;
        }
    const std::string floatPrefix = "float,";
    if (text.rfind(floatPrefix, 0) != 0)
        return false;
    const std::string rest = text.substr(floatPrefix.size());
    const std::size_t comma = rest.find(',');
    long long x = 0, y = 0;
    if (comma == std::string::npos || !pelmora::ParseInt(rest.substr(0, comma), x) ||
        !pelmora::ParseInt(rest.substr(comma + 1), y) || x < -100000 || x > 100000 || y < -100000 || y > 100000)
        return false;
    place = Placement{true, Qt::NoDockWidgetArea, QPoint(static_cast<int>(x), static_cast<int>(y))};
    return true;
}

// The given INI file, or the application's profile when none is given.
std::filesystem::path ProfileOf(const std::filesystem::path& file)
{
    if (!file.empty())
        return file;
    if (const CXWinApp* app = CXWinApp::Current())
        return app->GetProfilePath();
    return pelmora::ProgramFolder() / "DragPelmoraMain.ini";
}

CControlBar_View* FindBar(QMainWindow& frame, int id)
{
    for (CControlBar_View* bar : frame.findChildren<CControlBar_View*>(Qt::FindDirectChildrenOnly))
        if (bar->ControlId() == id)
            return bar;
    return nullptr;
}

// The panels the section names, each with its place; false when nothing is
// saved, a key names no panel of the frame or holds no valid place.
bool ReadFramePlacements(QMainWindow& frame, const std::string& section, const std::filesystem::path& file,
                         std::vector<std::pair<CControlBar_View*, Placement>>& out)
{
    out.clear();
    pelmora::profile::ProfileFile ini(ProfileOf(file));
    if (!ini.Load())
        return false;
    const std::string prefix = kPlaceKeyPrefix;
    for (const auto& [key, value] : ini.GetEntries(section)) {
        long long id = 0;
        if (key.rfind(prefix, 0) != 0 || !pelmora::ParseInt(key.substr(prefix.size()), id))
            return false;
        CControlBar_View* bar = id > 0 && id < 65536 ? FindBar(frame, static_cast<int>(id)) : nullptr;
        Placement place;
        if (bar == nullptr || !ParsePlacement(value, place))
            return false;
        out.emplace_back(bar, place);
    }
    return !out.empty();
}

// The most a docked panel takes of a screen smaller than the one the user
// sized it on, or before the user sized it: a quarter of the height at the
// top or bottom, a third of the width at a side. The panels give way to the
// plot, which keeps the larger share of the frame.
int MostDockedHeight(QSize screen) { return screen.height() / 4; }
int MostDockedWidth(QSize screen) { return screen.width() / 3; }

QSize AvailableScreen(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

}  // namespace

CControlBar_View::CControlBar_View(QWidget* parent) : QDockWidget(parent) {}

CControlBar_View::~CControlBar_View() = default;

bool CControlBar_View::CreateViewBar(QMainWindow* parent, const ViewFactory& viewFactory, const QString& title, int id)
{
    if (!viewFactory)
        return false;
    m_id = id;
    setParent(parent);
    setWindowTitle(title);
    setObjectName(QString::number(id));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    // The view fills the panel after every resize; a panel made smaller than
    // its view (a small screen, the user's sizing) scrolls instead of
    // pushing the frame's other windows off the screen.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    m_innerFrame = scroller;
    m_view = viewFactory(m_innerFrame);
    if (!m_view) {
        delete m_innerFrame;
        m_innerFrame = nullptr;
        return false;
    }
    scroller->setWidget(m_view);
    setWidget(m_innerFrame);
    if (parent != nullptr)
        parent->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now != nullptr && (now == this || isAncestorOf(now)) && old != nullptr && old != this &&
            !isAncestorOf(old))
            m_focusBefore = old;
    });
    // Until the user sizes it, a panel wants what its view asks for (with the
    // room of the scroller's frame and bar); docked, it is shown fitted.
    const int chrome = 2 * scroller->frameWidth() + scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize wanted = m_view->sizeHint();
    const QSize screen = AvailableScreen(parent);
    if (wanted.isValid() && screen.isValid()) {
        m_sizes.horz = QSize(screen.width(), wanted.height() + kTitleHeight + chrome);
        m_sizes.vert = QSize(wanted.width() + chrome, screen.height());
        m_sizes.floating = wanted.boundedTo(screen);
    }
    return true;
}

QMainWindow* CControlBar_View::Frame() const { return qobject_cast<QMainWindow*>(parentWidget()); }

CControlBar_View::State CControlBar_View::CurrentState() const
{
    if (isFloating())
        return State::Floating;
    const QMainWindow* frame = Frame();
    const Qt::DockWidgetArea area = frame ? frame->dockWidgetArea(const_cast<CControlBar_View*>(this)) : Qt::TopDockWidgetArea;
    return (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) ? State::Vertical : State::Horizontal;
}

std::string CControlBar_View::SectionName(const std::string& prefix) const
{
    return pelmora::FormatC("%s_QELbar_%d", prefix.c_str(), m_id);
}

CControlBar_View::Sizes CControlBar_View::Fitted(const Sizes& sizes, QSize available)
{
    Sizes out = sizes;
    if (available.isValid()) {
        // A size the user gave on this screen or a larger one is shown as
        // given; any other is held to the caps.
        if (sizes.horzScreenHeight <= 0 || available.height() < sizes.horzScreenHeight)
            out.horz.setHeight(std::min(out.horz.height(), MostDockedHeight(available)));
        if (sizes.vertScreenWidth <= 0 || available.width() < sizes.vertScreenWidth)
            out.vert.setWidth(std::min(out.vert.width(), MostDockedWidth(available)));
    }
    // A size given on a larger screen (or a damaged value) must not push the
    // panel beyond what the user can reach.
    out.horz = ClampSize(out.horz, sizes.minHorz, available);
    out.vert = ClampSize(out.vert, sizes.minVert, available);
    out.floating = ClampSize(out.floating, sizes.minFloating, available);
    return out;
}

CControlBar_View::Sizes CControlBar_View::ShownSizes(QSize available) const
{
    return Fitted(m_sizes, available.isValid() ? available : AvailableScreen(this));
}

void CControlBar_View::LoadSizes(const std::string& prefix, const std::filesystem::path& file)
{
    pelmora::profile::ProfileFile ini(ProfileOf(file));
    ini.Load();
    const std::string section = SectionName(prefix);
    // A missing key keeps the current size; a size read without its screen
    // was not given by the user on a known screen.
    auto read = [&](const char* key, int current) { return ini.HasKey(section, key) ? ini.GetInt(section, key, current) : current; };
    auto screen = [&](const char* key, const char* sizeKey, int current) {
        if (ini.HasKey(section, key))
            return std::max(0, ini.GetInt(section, key, 0));
        return ini.HasKey(section, sizeKey) ? 0 : current;
    };
    Sizes s = m_sizes;
    s.horz = QSize(read("dimHorzCX", s.horz.width()), read("dimHorzCY", s.horz.height())).expandedTo(s.minHorz);
    s.vert = QSize(read("dimVertCX", s.vert.width()), read("dimVertCY", s.vert.height())).expandedTo(s.minVert);
    s.floating =
        QSize(read("dimFloatCX", s.floating.width()), read("dimFloatCY", s.floating.height())).expandedTo(s.minFloating);
    s.horzScreenHeight = screen(kHorzScreenKey, "dimHorzCY", s.horzScreenHeight);
    s.vertScreenWidth = screen(kVertScreenKey, "dimVertCX", s.vertScreenWidth);
    m_sizes = s;
}

bool CControlBar_View::SaveSizes(const std::string& prefix, const std::filesystem::path& file) const
{
    pelmora::profile::ProfileFile ini(ProfileOf(file));
    if (!ini.Load())
        return false;
    const std::string section = SectionName(prefix);
    // A floating panel is kept at the size it has now: floating it resizes it
    // while it is hidden, which no resize of the user's records.
    const QSize floating = isFloating() ? size() : m_sizes.floating;
    ini.WriteInt(section, "dimHorzCX", m_sizes.horz.width());
    ini.WriteInt(section, "dimHorzCY", m_sizes.horz.height());
    ini.WriteInt(section, "dimVertCX", m_sizes.vert.width());
    ini.WriteInt(section, "dimVertCY", m_sizes.vert.height());
    ini.WriteInt(section, "dimFloatCX", floating.width());
    ini.WriteInt(section, "dimFloatCY", floating.height());
    // The screens only of the sizes the user gave.
    for (const auto& [key, value] : {std::pair{kHorzScreenKey, m_sizes.horzScreenHeight},
                                     std::pair{kVertScreenKey, m_sizes.vertScreenWidth}}) {
        if (value > 0)
            ini.WriteInt(section, key, value);
        else
            ini.DeleteKey(section, key);
    }
    return ini.Save();
}

void CControlBar_View::LoadFrameBarSizes(QMainWindow& frame, const std::string& prefix, const std::filesystem::path& file)
{
    for (CControlBar_View* bar : frame.findChildren<CControlBar_View*>(Qt::FindDirectChildrenOnly))
        bar->LoadSizes(prefix, file);
}

bool CControlBar_View::SaveFrameBarSizes(QMainWindow& frame, const std::string& prefix, const std::filesystem::path& file)
{
    bool ok = true;
    for (CControlBar_View* bar : frame.findChildren<CControlBar_View*>(Qt::FindDirectChildrenOnly))
        ok = bar->SaveSizes(prefix, file) && ok;
    return ok;
}

bool CControlBar_View::SaveFramePlacement(QMainWindow& frame, const std::string& section,
                                          const std::filesystem::path& file)
{
    pelmora::profile::ProfileFile ini(ProfileOf(file));
    if (!ini.Load())
        return false;
    ini.DeleteSection(section);
    for (CControlBar_View* bar : frame.findChildren<CControlBar_View*>(Qt::FindDirectChildrenOnly)) {
        Placement place;
        place.floating = bar->isFloating();
        place.area = frame.dockWidgetArea(bar);
        place.position = bar->pos();
        const std::string text = PlacementText(place);
        if (!text.empty())
            ini.WriteString(section, kPlaceKeyPrefix + std::to_string(bar->ControlId()), text);
    }
    return ini.Save();
}

bool CControlBar_View::VerifyFramePlacement(QMainWindow& frame, const std::string& section,
                                            const std::filesystem::path& file)
{
    std::vector<std::pair<CControlBar_View*, Placement>> places;
    return ReadFramePlacements(frame, section, file, places);
}

bool CControlBar_View::LoadFramePlacement(QMainWindow& frame, const std::string& section,
                                          const std::filesystem::path& file)
{
    std::vector<std::pair<CControlBar_View*, Placement>> places;
    if (!ReadFramePlacements(frame, section, file, places))
        return false;
    for (const auto& [bar, place] : places) {
        if (place.floating) {
            bar->setFloating(true);
            bar->move(place.position);
            bar->KeepOnScreen();
        } else if (bar->isFloating() || frame.dockWidgetArea(bar) != place.area) {
            bar->setFloating(false);
            frame.addDockWidget(place.area, bar);
        }
    }
    return true;
}

void CControlBar_View::ApplySizes()
{
    m_applying = true;
    const Sizes shown = ShownSizes();
    switch (CurrentState()) {
    case State::Floating:
        resize(shown.floating);
        break;
    case State::Horizontal:
        if (QMainWindow* frame = Frame())
            frame->resizeDocks({this}, {shown.horz.height()}, Qt::Vertical);
        break;
    case State::Vertical:
        if (QMainWindow* frame = Frame())
            frame->resizeDocks({this}, {shown.vert.width()}, Qt::Horizontal);
        break;
    }
    m_applying = false;
}

void CControlBar_View::setVisible(bool visible)
{
    if (!visible && isVisible())
        HandFocusBack();
    // A floating panel goes onto the screen before its window appears: a
    // window moved while the window manager places it can be left where the
    // window system did not put it.
    if (visible && !isVisible())
        KeepOnScreen(true);
    QDockWidget::setVisible(visible);
}

void CControlBar_View::HandFocusBack()
{
    // Left alone, the focus would move on to the next widget in the frame's
    // chain, which may lie in another of the frame's windows and make that
    // one the active window.
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || (focus != this && !isAncestorOf(focus)))
        return;
    QWidget* back = m_focusBefore.data();
    if (back == nullptr || !back->isVisible() || !back->isEnabled()) {
        QMainWindow* frame = Frame();
        back = frame != nullptr ? frame->centralWidget() : nullptr;
    }
    if (back != nullptr)
        back->setFocus(Qt::OtherFocusReason);
}

void CControlBar_View::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    KeepOnScreen();
    // A docked panel gets its kept size once the frame has laid it out; the
    // sizes it passes through meanwhile are not the user's.
    if (!isFloating() && !event->spontaneous() && !m_sizePending) {
        m_sizePending = true;
        QTimer::singleShot(0, this, [this] {
            m_sizePending = false;
            if (isVisible())
                ApplySizes();
        });
    }
}

void CControlBar_View::KeepOnScreen(bool beforeShowing)
{
    // A floating panel placed beside the frame, or grown by its contents, can
    // lie partly off a small screen: it is moved back onto it, keeping its size.
    const QScreen* shownOn = screen();
    if (!isFloating() || !(isVisible() || beforeShowing) || !shownOn)
        return;
    const QRect area = shownOn->availableGeometry();
    QRect place = frameGeometry();
    place.moveRight(std::min(place.right(), area.right()));
    place.moveBottom(std::min(place.bottom(), area.bottom()));
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
    if (place.topLeft() != pos())
        move(place.topLeft());
}

bool CControlBar_View::eventFilter(QObject* watched, QEvent* event)
{
    // A press on the frame itself, not on one of its windows, is a press on a
    // separator between them: until it is released, the docked panels'
    // sizes change by the user's hand.
    if (watched == Frame()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_userSizing = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_userSizing = false;
    }
    return QDockWidget::eventFilter(watched, event);
}

void CControlBar_View::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    KeepOnScreen();
    if (m_applying || m_sizePending || !isVisible())
        return;
    const QSize size = event->size();
    const QSize old = event->oldSize();
    const QSize screen = AvailableScreen(this);
    switch (CurrentState()) {
    case State::Floating:
        // The user's sizing is what the next start brings back.
        m_sizes.floating = size;
        break;
    case State::Horizontal:
        // Docked, only the user's dragging counts, and only the length across
        // the dock: the frame's layout fits docked panels as it needs, and a
        // neighbour's dragging changes only their length along it.
        if (m_userSizing && size.height() != old.height()) {
            m_sizes.horz = size;
            m_sizes.horzScreenHeight = screen.height();
        }
        break;
    case State::Vertical:
        if (m_userSizing && size.width() != old.width()) {
            m_sizes.vert = size;
            m_sizes.vertScreenWidth = screen.width();
        }
        break;
    }
}
