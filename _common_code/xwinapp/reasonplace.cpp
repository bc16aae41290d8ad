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

}  // namespace

QRect PlaceReason(const ReasonRoom& room, const ReasonSize& sizeFor)
{
    QRect inside = room.window & room.screen;
    if (inside.isEmpty())
        inside = room.screen;
    const QRect& edit = room.edit;
    const auto free = [&](const QRect& place) {
        return inside.contains(place) &&
               std::none_of(room.keepClear.begin(), room.keepClear.end(),
                            [&](const QRect& kept) { return kept.intersects(place); });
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
    for (const QRect& kept : room.keepClear) {
        across.push_back(acrossAt(kept.right() + 1, wide));
        across.push_back(acrossAt(kept.left() - wide.width(), wide));
        down.push_back(downAt(kept.bottom() + 1, wide));
        down.push_back(downAt(kept.top() - wide.height(), wide));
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
    if (nearest)
        return *nearest;

    // Nowhere free: below the edit, or above it at the screen's end.
    QRect fallback = below;
    if (fallback.bottom() > room.screen.bottom())
        fallback.moveBottom(edit.top() - 1);
    fallback.moveTop(std::max(fallback.top(), room.screen.top()));
    return fallback;
}

}  // namespace pelmora
