#include "_common_code/controlbar_view/controlbar_view.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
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

// The most a docked panel takes of the screen, at a first start and from
// saved sizes alike: a third of the height at the top or bottom, two fifths
// of the width at a side, so the plot keeps the most room.
int MostDockedHeight(QSize screen) { return screen.height() / 3; }
int MostDockedWidth(QSize screen) { return screen.width() * 2 / 5; }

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
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now != nullptr && (now == this || isAncestorOf(now)) && old != nullptr && old != this &&
            !isAncestorOf(old))
            m_focusBefore = old;
    });
    // Until sizes are saved, a docked panel takes what its view asks for
    // (with the room of the scroller's frame and bar), but no more than the
    // docked caps allow.
    const int chrome = 2 * scroller->frameWidth() + scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize wanted = m_view->sizeHint();
    const QSize screen = AvailableScreen(parent);
    if (wanted.isValid() && screen.isValid()) {
        m_sizes.horz = QSize(screen.width(), std::min(wanted.height() + kTitleHeight + chrome, MostDockedHeight(screen)));
        m_sizes.vert = QSize(std::min(wanted.width() + chrome, MostDockedWidth(screen)), screen.height());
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

CControlBar_View::Sizes CControlBar_View::Clamped(const Sizes& sizes, QSize available)
{
    Sizes out = sizes;
    out.horz = ClampSize(sizes.horz, sizes.minHorz, available);
    out.vert = ClampSize(sizes.vert, sizes.minVert, available);
    out.floating = ClampSize(sizes.floating, sizes.minFloating, available);
    return out;
}

void CControlBar_View::LoadSizes(const std::string& prefix, const std::filesystem::path& file, QSize available)
{
    pelmora::profile::ProfileFile ini(ProfileOf(file));
    ini.Load();
    const std::string section = SectionName(prefix);
    const QSize screen = available.isValid() ? available : AvailableScreen(this);
    // A docked size saved on a larger screen, or sized beyond the caps by the
    // user, is fitted to this screen as a first start fits it, so the plot
    // keeps its room; a missing key keeps the current size.
    auto read = [&](const char* key, int current, int most) {
        if (!ini.HasKey(section, key))
            return current;
        const int value = ini.GetInt(section, key, current);
        return most > 0 ? std::min(value, most) : value;
    };
    Sizes s = m_sizes;
    s.horz.setWidth(read("dimHorzCX", s.horz.width(), 0));
    s.horz.setHeight(read("dimHorzCY", s.horz.height(), screen.isValid() ? MostDockedHeight(screen) : 0));
    s.vert.setWidth(read("dimVertCX", s.vert.width(), screen.isValid() ? MostDockedWidth(screen) : 0));
    s.vert.setHeight(read("dimVertCY", s.vert.height(), 0));
    s.floating.setWidth(read("dimFloatCX", s.floating.width(), 0));
    s.floating.setHeight(read("dimFloatCY", s.floating.height(), 0));
    // A size saved on a larger screen (or a damaged value) must not push the
    // panel beyond what the user can reach.
    m_sizes = Clamped(s, screen);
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
    switch (CurrentState()) {
    case State::Floating:
        resize(m_sizes.floating);
        break;
    case State::Horizontal:
        if (QMainWindow* frame = Frame())
            frame->resizeDocks({this}, {m_sizes.horz.height()}, Qt::Vertical);
        break;
    case State::Vertical:
        if (QMainWindow* frame = Frame())
            frame->resizeDocks({this}, {m_sizes.vert.width()}, Qt::Horizontal);
        break;
    }
    m_applying = false;
}

void CControlBar_View::setVisible(bool visible)
{
    if (!visible && isVisible())
        HandFocusBack();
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

void CControlBar_View::KeepOnScreen()
{
    // A floating panel placed beside the frame, or grown by its contents, can
    // lie partly off a small screen: it is moved back onto it, keeping its size.
    const QScreen* shownOn = screen();
    if (!isFloating() || !isVisible() || !shownOn)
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

void CControlBar_View::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    KeepOnScreen();
    if (m_applying || m_sizePending || !isVisible())
        return;
    // The user's sizing is what the next start brings back.
    const QSize size = event->size();
    switch (CurrentState()) {
    case State::Floating:
        m_sizes.floating = size;
        break;
    case State::Horizontal:
        m_sizes.horz = size;
        break;
    case State::Vertical:
        m_sizes.vert = size;
        break;
    }
}
