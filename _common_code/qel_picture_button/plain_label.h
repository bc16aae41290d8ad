#pragma once
// Texts of tabs, buttons, check boxes, group box titles, menu items and
// actions that show a name, a path or a value exactly as it is stored. Qt
// reads "&" in such a text as the mark of a keyboard shortcut: a test named
// "A&B" would show as "AB" with the B underlined, and Alt+B would choose it.
// These show every "&" and make no shortcut.
#include <QString>

namespace pelmora {

// The control text that shows `text` as it is: every "&" doubled.
QString PlainLabelText(const QString& text);

// The text that PlainLabelText was given for `label`.
QString TextOfPlainLabel(const QString& label);

}  // namespace pelmora
