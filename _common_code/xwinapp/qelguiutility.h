#pragma once
// The utility operations that need the desktop: the folder picker and the
// program's default font. The two reports of failures are in the core
// (failurereport.h), which every window may use as well.
#include <QFont>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "_common_code/gestione_utilita/failurereport.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QListWidgetItem;
class QPaintDevice;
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

// Limits what the user types into the edit to `limit` characters; a
// keystroke, paste or drop that goes past it keeps what fits, and `reason`
// (why the field holds no more) is said below the edit. The limit is for
// typing only: a longer text that the program puts there with SetEditText is
// shown and kept whole, and a change that would leave it longer still is
// refused whole until the user has brought it back within the limit. The
// caret, the selection and the undo steps stay the user's throughout. A
// second call gives the edit a new limit and reason.
void LimitTyping(QLineEdit* edit, int limit, const QString& reason);
// Puts the program's own text into an edit, whole even when it is longer
// than the typing limit that LimitTyping gave the edit, and whatever the
// edit refuses of the user's typing (a text kept before the refusals were
// made may hold such signs).
void SetEditText(QLineEdit* edit, const QString& text);

// The same for a multi-line edit: a keystroke, a paste or a drop that would
// make the text longer than `limit` characters (or than the program's longer
// text, while it is one) is refused as far as it goes past them; what it put
// in before that stays.
void LimitTyping(QPlainTextEdit* edit, int limit, const QString& reason);
void SetEditText(QPlainTextEdit* edit, const QString& text);

// Says below the edit why what the user typed there was stopped or changed
// (a limit, a sign the field may not hold), as a tooltip does, in plain
// text. It covers what lies below the edit only to the eye: a click there
// reaches the control under it, and puts the text away.
void SayBelowEdit(QWidget* edit, const QString& text);

// The lines `text` shows or prints as within `width` in `font` on `device`
// (the screen when null): broken between words, and inside a word longer
// than the width; a line break of the text begins a new line, and the
// blanks a line ends in take no room.
std::vector<QString> WrapToWidth(const QString& text, const QFont& font, qreal width, const QPaintDevice* device);

// Refuses a keystroke, paste or drop into the edit that puts in a letter
// Windows-1252 cannot hold (test files, settings files and the lists of tests
// keep that code page), a control character those would not keep as typed
// (all but a tab, and the line breaks a multi-line edit holds as line feeds:
// a line feed, a carriage return, a line or a paragraph separator), and in a
// one-line edit a line break too, whether a key types it or
// it comes composed, pasted or dropped: the edit keeps exactly
// what it held before, with its selection and caret, and a message says why
// (NameNotStorableText with `what`, e.g. "test comments", and the control
// characters by their codes) and then `consequence` ("The comments were
// left as they were."). Every field whose text is stored so takes this one
// check. A refused edit of a one-line edit sends no textEdited or
// textChanged; the message comes once the edit has its text back, from the
// event loop.
void RefuseUnstorableTyping(QLineEdit* edit, std::string what, std::string consequence,
                            std::string caption = {});
void RefuseUnstorableTyping(QPlainTextEdit* edit, std::string what, std::string consequence,
                            std::string caption = {});
// The same for an edit whose text names a test file (a test name): a letter
// Windows-1252 lacks is refused for the reason a chosen file's name gives
// (FileNameNotStorableText of `what`): the test file keeps its own name.
void RefuseUnstorableFileNameTyping(QLineEdit* edit, std::string what, std::string consequence,
                                    std::string caption = {});

// Why a text the user chose whole elsewhere (a path from a file chooser)
// cannot be kept where a one-line field that RefuseUnstorableTyping guards
// keeps its text: the reasons that field gives for the same characters, in
// its order and each on a line of its own ending in a line break, the
// control characters named by their codes; `lineBreakWhy` says why a line
// break cannot be held ("the field holds one line"). Empty when every
// character can be kept.
std::string UnstorableCharactersText(const std::string& what, const QString& text, const std::string& lineBreakWhy);
// The same for a path chosen whole whose folders the stores keep whatever
// their letters: a letter Windows-1252 lacks is refused only in its file name
// (after its last '/'; none for a folder ending in '/'), which the text calls
// `nameWhat` (e.g. "name of the test file").
std::string UnstorablePathCharactersText(const std::string& what, const std::string& nameWhat, const QString& path,
                                         const std::string& lineBreakWhy);

}  // namespace pelmora
