#include "_common_code/xwinapp/qelguiutility.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolTip>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace pelmora {

namespace {

constexpr const char* kTypingLimit = "pelmoraTypingLimit";

// Qt's own maximum length of an edit's text.
constexpr int kQtMaxLength = 32767;

// What a multi-line edit held after the last change that was let stand,
// and whether the program is putting its own text there.
constexpr const char* kKeptText = "pelmoraKeptText";
constexpr const char* kProgramText = "pelmoraProgramText";

// The edit's typing limit; Qt's own maximum when LimitTyping gave it none.
int TypingLimit(const QObject* edit)
{
    const QVariant limit = edit->property(kTypingLimit);
    return limit.isValid() ? limit.toInt() : kQtMaxLength;
}

// Where `now` differs from `before`: the span of `now` that a change put in
// (from, to), the same start and end found from both sides.
std::pair<int, int> InsertedSpan(const QString& before, const QString& now)
{
    const int common = static_cast<int>(std::min(before.size(), now.size()));
    int prefix = 0;
    while (prefix < common && before[prefix] == now[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < common - prefix && before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    return {prefix, static_cast<int>(now.size()) - suffix};
}

// The positions of the characters of the text that Windows-1252 cannot hold
// (a character beyond the first plane takes two positions), and those
// characters as NameNotStorableText names them.
std::vector<std::pair<int, int>> UnstorableSpans(const QString& text, std::string& characters)
{
    std::vector<std::pair<int, int>> spans;
    for (int i = 0; i < text.size();) {
        const int width = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const std::string one = text.mid(i, width).toStdString();
        if (!CharactersWithoutCp1252Form(one).empty())
            spans.emplace_back(i, width);
        i += width;
    }
    if (!spans.empty())
        characters = CharactersWithoutCp1252Form(text.toStdString());
    return spans;
}

void TellUnstorable(const std::string& what, const std::string& characters, const std::string& consequence,
                    const std::string& caption)
{
    ShowMessage(NameNotStorableText(what, characters) + "\n" + consequence, MessageIcon::Warning, ButtonsOk,
                caption);
}

FolderChooser& Chooser()
{
    static FolderChooser chooser;
    return chooser;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) { Chooser() = std::move(chooser); }

std::string BrowseForFolder(QWidget* owner, const std::string& title)
{
    std::string folder;
    if (Chooser())
        folder = Chooser()(owner, title);
    else
        folder = QFileDialog::getExistingDirectory(owner, QString::fromStdString(title)).toStdString();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void CreateDefaultFont(std::optional<QFont>& font)
{
    if (font)
        return;
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(14);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    font = f;
}

QListWidgetItem* SelectedListItem(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void LimitTyping(QLineEdit* edit, int limit)
{
    edit->setProperty(kTypingLimit, limit);
    edit->setMaxLength(std::max(limit, static_cast<int>(edit->text().size())));
    // A Qt edit cuts every text at its maximum length, the program's too: the
    // maximum follows the text down to the limit as the user shortens it.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        edit->setMaxLength(std::max(TypingLimit(edit), static_cast<int>(text.size())));
    });
}

void SetEditText(QLineEdit* edit, const QString& text)
{
    edit->setMaxLength(std::max(TypingLimit(edit), static_cast<int>(text.size())));
    edit->setText(text);
}

void LimitTyping(QPlainTextEdit* edit, int limit)
{
    edit->setProperty(kTypingLimit, limit);
    edit->setProperty(kKeptText, edit->toPlainText());
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString now = edit->toPlainText();
        const QString before = edit->property(kKeptText).toString();
        const int most = std::max(TypingLimit(edit), static_cast<int>(before.size()));
        if (edit->property(kProgramText).toBool() || now.size() <= most) {
            edit->setProperty(kKeptText, now);
            return;
        }
        // Only the end of what the change put in goes: the text around it,
        // a stored text longer than the limit too, stays whole.
        const auto [from, to] = InsertedSpan(before, now);
        int keep = std::max(from, to - static_cast<int>(now.size() - most));
        // A character beyond the first plane is kept whole or left out whole.
        if (keep > from && now[keep - 1].isHighSurrogate())
            --keep;
        QTextCursor cursor(edit->document());
        cursor.setPosition(keep);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.joinPreviousEditBlock();
        cursor.removeSelectedText();  // comes back here with the text kept
        cursor.endEditBlock();
        edit->setTextCursor(cursor);
    });
}

void SetEditText(QPlainTextEdit* edit, const QString& text)
{
    edit->setProperty(kProgramText, true);
    edit->setPlainText(text);
    edit->setProperty(kProgramText, false);
    edit->setProperty(kKeptText, edit->toPlainText());
}

void SayBelowEdit(QLineEdit* edit, const QString& text)
{
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), text, edit);
}

void RefuseUnstorableTyping(QLineEdit* edit, std::string what, std::string consequence, std::string caption)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [edit, what = std::move(what), consequence = std::move(consequence),
                      caption = std::move(caption)] {
                         // The text as it stands: a slot before this one may
                         // have changed what the edit was given.
                         const QString typed = edit->text();
                         std::string characters;
                         const auto spans = UnstorableSpans(typed, characters);
                         if (spans.empty())
                             return;
                         QString kept = typed;
                         int cursor = edit->cursorPosition();
                         for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
                             kept.remove(it->first, it->second);
                             if (it->first < cursor)
                                 cursor -= std::min(it->second, cursor - it->first);
                         }
                         SetEditText(edit, kept);
                         edit->setCursorPosition(cursor);
                         TellUnstorable(what, characters, consequence, caption);
                     });
}

void RefuseUnstorableTyping(QPlainTextEdit* edit, std::string what, std::string consequence, std::string caption)
{
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                     [edit, what = std::move(what), consequence = std::move(consequence),
                      caption = std::move(caption)] {
                         if (edit->property(kProgramText).toBool())
                             return;
                         std::string characters;
                         const auto spans = UnstorableSpans(edit->toPlainText(), characters);
                         if (spans.empty())
                             return;
                         QTextCursor cursor(edit->document());
                         cursor.joinPreviousEditBlock();
                         for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
                             cursor.setPosition(it->first);
                             cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
                             cursor.removeSelectedText();
                         }
                         cursor.endEditBlock();
                         TellUnstorable(what, characters, consequence, caption);
                     });
}

}  // namespace pelmora
