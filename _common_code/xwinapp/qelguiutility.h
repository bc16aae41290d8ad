#pragma once
// The utility operations that need the desktop: the folder picker and the
// program's default font. The two reports of failures are in the core
// (failurereport.h), which every window may use as well.
#include <QFont>

#include <functional>
#include <optional>
#include <string>

#include "_common_code/gestione_utilita/failurereport.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QListWidgetItem;
class QString;
class QWidget;

namespace pelmora {

// Shows the folder picker; the chosen folder without one trailing '/' (the
// root stays "/"), or an empty text when cancelled.
std::string BrowseForFolder(QWidget* owner, const std::string& title);
// Replaces the picker (tests): gets the title, returns the folder or "".
using FolderChooser = std::function<std::string(QWidget* owner, const std::string& title)>;
void SetFolderChooser(FolderChooser chooser);

// Creates "Arial", 14 pixels high, normal weight, when the object holds no
// font yet; a font already there is left unchanged.
void CreateDefaultFont(std::optional<QFont>& font);

// The entry the user selected in a list box; null when none is. A list that
// takes the focus, or whose entry was deselected with Ctrl and a click, keeps
// a current entry of its own, outlined but not selected: that one is no choice.
QListWidgetItem* SelectedListItem(const QListWidget* list);

// Limits what the user types into the edit to `limit` characters. The limit
// is for typing only: a longer text that the program puts there with
// SetEditText is shown and kept whole, and nothing can be added to it until
// the user has brought it back within the limit.
void LimitTyping(QLineEdit* edit, int limit);
// Puts the program's own text into an edit, whole even when it is longer
// than the typing limit that LimitTyping gave the edit.
void SetEditText(QLineEdit* edit, const QString& text);

// The same for a multi-line edit: a keystroke, a paste or a drop that would
// make the text longer than `limit` characters (or than the program's longer
// text, while it is one) is refused as far as it goes past them; what it put
// in before that stays.
void LimitTyping(QPlainTextEdit* edit, int limit);
void SetEditText(QPlainTextEdit* edit, const QString& text);

// Says below the edit, as a tooltip, why what the user typed there was
// stopped or changed (a limit, a sign the field may not hold).
void SayBelowEdit(QLineEdit* edit, const QString& text);

// Refuses what the user types or pastes into the edit that Windows-1252
// cannot hold (test files, settings files and the lists of tests keep that
// code page): such characters are taken out again at once and named in a
// message that says why (NameNotStorableText with `what`, e.g. "test
// comments") and then `consequence`; the rest of the typing stays where it
// was put. Every field whose text is stored so takes this one check.
// A QLineEdit sends textEdited before textChanged: the slots of textChanged,
// and those of textEdited connected after this call, find the edit's text
// without the refused characters, though textChanged's argument still holds
// them (read the edit's text there).
void RefuseUnstorableTyping(QLineEdit* edit, std::string what, std::string consequence,
                            std::string caption = {});
void RefuseUnstorableTyping(QPlainTextEdit* edit, std::string what, std::string consequence,
                            std::string caption = {});

}  // namespace pelmora
