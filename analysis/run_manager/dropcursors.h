#pragma once
// The two pointers of a drag from the test and run grid onto the selection
// tree: 105 the test or run may be dropped here, 106 it may not.
#include <QCursor>
#include <QPixmap>

namespace dropcursors {

constexpr int kDropAllowed = 105;
constexpr int kDropRefused = 106;

// The 32 x 32 image of cursor 105 or 106 (any other id gives 106's); the
// hot spot is the arrow's tip at (1, 1).
QPixmap Image(int id);
QCursor Cursor(int id);

}  // namespace dropcursors
