#include "_common_code/xwinapp/reasonplace.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace pelmora {

namespace {

// How far apart two rectangles lie: the gaps across and down added; 0 when
// they touch or overlap.
int Distance(const QRect& a, const QRect& b)
{
    const int across = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const int down = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return across + down;
}

// `from`, or as near to it as `length` lets it stay within [low, high].
int Within(int from, int length, int low, int high)
{
    return std::max(low, std::min(from, high + 1 - length));
}

// The place the reason takes within `inside`, covering nothing of `kept`;
// none when there is no such place.
std::optional<QRect> PlaceWithin(const ReasonRoom& room, const ReasonSize& sizeFor, const QRect& inside,
                                 const std::vector<QRect>& kept)
{
    const QRect& edit = room.edit;
    const auto free = [&](const QRect& place) {
        return inside.contains(place) &&
               std::none_of(kept.begin(), kept.end(), [&](const QRect& k) { return k.intersects(place); });
    };
    const auto acrossAt = [&](int x, const QSize& size) { return Within(x, size.width(), inside.left(), inside.right()); };
    const auto downAt = [&](int y, const QSize& size) { return Within(y, size.height(), inside.top(), inside.bottom()); };

    const QSize wide = sizeFor(inside.width());
    const QRect below(QPoint(acrossAt(edit.left(), wide), edit.bottom() + 1), wide);
    if (free(below))
        return below;
    const QRect above(QPoint(below.left(), edit.top() - wide.height()), wide);
    if (free(above))
        return above;

    const int onRight = inside.right() - edit.right();
    if (onRight >= room.leastSideWidth) {
        const QSize size = sizeFor(onRight);
        const QRect right(QPoint(edit.right() + 1, downAt(edit.top(), size)), size);
        if (free(right))
            return right;
    }
    const int onLeft = edit.left() - inside.left();
    if (onLeft >= room.leastSideWidth) {
        const QSize size = sizeFor(onLeft);
        const QRect left(QPoint(edit.left() - size.width(), downAt(edit.top(), size)), size);
        if (free(left))
            return left;
    }

    // Elsewhere: beside one of the kept places or at an edge of the window,
    // wherever it covers none of them, the nearest to the edit.
    std::vector<int> across{acrossAt(edit.left(), wide), inside.left(), acrossAt(inside.right(), wide)};
    std::vector<int> down{inside.top(), downAt(inside.bottom(), wide)};
    for (const QRect& k : kept) {
        across.push_back(acrossAt(k.right() + 1, wide));
        across.push_back(acrossAt(k.left() - wide.width(), wide));
        down.push_back(downAt(k.bottom() + 1, wide));
        down.push_back(downAt(k.top() - wide.height(), wide));
    }
    std::optional<QRect> nearest;
    int nearestDistance = std::numeric_limits<int>::max();
    for (const int y : down)
        for (const int x : across) {
            const QRect place(QPoint(x, y), wide);
            if (const int distance = Distance(place, edit); distance < nearestDistance && free(place)) {
                nearest = place;
                nearestDistance = distance;
            }
        }
    return nearest;
}

// The place beside the window on the screen nearest the edit: below or above
// the window, on its right or on its left, its lines no wider than the
// window; none when the screen has no room for it there.
std::optional<QRect> PlaceBesideWindow(const ReasonRoom& room, const ReasonSize& sizeFor)
{
    const QRect& screen = room.screen;
    const QRect& window = room.window;
    const QRect& edit = room.edit;
    const auto acrossAt = [&](int x, const QSize& size) { return Within(x, size.width(), screen.left(), screen.right()); };
    const auto downAt = [&](int y, const QSize& size) { return Within(y, size.height(), screen.top(), screen.bottom()); };
    std::vector<QRect> places;
    const QSize wide = sizeFor(std::min(window.width(), screen.width()));
    places.emplace_back(QPoint(acrossAt(edit.left(), wide), window.bottom() + 1), wide);
    places.emplace_back(QPoint(acrossAt(edit.left(), wide), window.top() - wide.height()), wide);
    const int onRight = std::min(screen.right() - window.right(), window.width());
    if (onRight >= room.leastSideWidth) {
        const QSize size = sizeFor(onRight);
        places.emplace_back(QPoint(window.right() + 1, downAt(edit.top(), size)), size);
    }
    const int onLeft = std::min(window.left() - screen.left(), window.width());
    if (onLeft >= room.leastSideWidth) {
        const QSize size = sizeFor(onLeft);
        places.emplace_back(QPoint(window.left() - size.width(), downAt(edit.top(), size)), size);
    }
    std::optional<QRect> nearest;
    int nearestDistance = std::numeric_limits<int>::max();
    for (const QRect& place : places)
        if (const int distance = Distance(place, edit);
            distance < nearestDistance && screen.contains(place) && !place.intersects(window)) {
            nearest = place;
            nearestDistance = distance;
        }
    return nearest;
}

}  // namespace

QRect PlaceReason(const ReasonRoom& room, const ReasonSize& sizeFor)
{
    QRect inside = room.window & room.screen;
    if (inside.isEmpty())
        inside = room.screen;
    std::vector<QRect> all = room.keepClear;
    all.insert(all.end(), room.entries.begin(), room.entries.end());
    if (std::optional<QRect> place = PlaceWithin(room, sizeFor, inside, all))
        return *place;
    if (std::optional<QRect> place = PlaceBesideWindow(room, sizeFor))
        return *place;
    if (!room.entries.empty())
        if (std::optional<QRect> place = PlaceWithin(room, sizeFor, inside, room.keepClear))
            return *place;

    // Nowhere free: below the edit, or above it at the screen's end.
    const QSize wide = sizeFor(inside.width());
    QRect fallback(QPoint(Within(room.edit.left(), wide.width(), inside.left(), inside.right()), room.edit.bottom() + 1),
                   wide);
    if (fallback.bottom() > room.screen.bottom())
        fallback.moveBottom(room.edit.top() - 1);
    fallback.moveTop(std::max(fallback.top(), room.screen.top()));
    return fallback;
}

}  // namespace pelmora
