#pragma once
// Where the reason an edit gives for a refused or stopped keystroke goes on
// the screen (SayBelowEdit): the arithmetic alone, in screen coordinates.
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

namespace pelmora {

struct ReasonRoom {
    QRect edit;    // where the edit lies
    QRect window;  // its window
    QRect screen;  // the part of the screen windows may take
    // What the reason must not lie over: the edit and the buttons a click
    // may be meant for.
    std::vector<QRect> keepClear;
    // What it lies over only when nothing else is left: the entries the
    // window's lists show.
    std::vector<QRect> entries;
    // The least width a place beside the edit must give the reason's lines.
    int leastSideWidth = 0;
};

// The reason's size with its lines at most `most` pixels wide.
using ReasonSize = std::function<QSize(int most)>;

// Below the edit when that covers nothing of `keepClear` nor of `entries`;
// else above it, on its right or on its left; else the place nearest the
// edit that covers nothing of them. Every such place lies within the window
// as the screen shows it, its lines no wider than that. When the window has
// no such place, the reason goes beside the window on the screen, the
// nearest the edit, covering nothing of the window; when the screen has no
// room there either, it goes within the window over entries but none of
// `keepClear`, as above. When there is no such place, it goes below the
// edit (above it when the screen ends there) as wide as the window, within
// the screen.
QRect PlaceReason(const ReasonRoom& room, const ReasonSize& sizeFor);

}  // namespace pelmora
