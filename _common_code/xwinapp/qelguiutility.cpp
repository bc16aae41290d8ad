#include "_common_code/xwinapp/qelguiutility.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>

namespace pelmora {

namespace {

constexpr const char* kTypingLimit = "pelmoraTypingLimit";
// The text of a box of several lines as it stood before the user's change.
constexpr const char* kKeptText = "pelmoraKeptText";

// Qt's own maximum length of an edit's text.
constexpr int kQtMaxLength = 32767;

// The typing limit of an edit; Qt's own maximum when LimitTyping gave it none.
int TypingLimit(const QObject* edit)
{
    const QVariant limit = edit->property(kTypingLimit);
    return limit.isValid() ? limit.toInt() : kQtMaxLength;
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

namespace {

// Takes back what a change of a box of several lines put past its limit: the
// change is what lies between the text both versions begin and end with, and
// only as much of what it added is kept as the longer of the limit and the
// text before the change allow.
void KeepWithinLimit(QPlainTextEdit* edit)
{
    const QString before = edit->property(kKeptText).toString();
    const QString after = edit->toPlainText();
    const int most = std::max(TypingLimit(edit), static_cast<int>(before.size()));
    if (after.size() > most) {
        const int shorter = static_cast<int>(std::min(before.size(), after.size()));
        int head = 0;
        while (head < shorter && before[head] == after[head])
            ++head;
        int tail = 0;
        while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        const int added = static_cast<int>(after.size()) - head - tail;
        int kept = std::max(0, added - static_cast<int>(after.size() - most));
        // A character outside the basic plane is kept whole or left out whole.
        if (kept > 0 && after[head + kept - 1].isHighSurrogate())
            --kept;
        const QSignalBlocker block(edit);
        QTextCursor cut(edit->document());
        cut.setPosition(head + kept);
        cut.setPosition(head + added, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        QTextCursor caret = edit->textCursor();
        caret.setPosition(head + kept);
        edit->setTextCursor(caret);
    }
    edit->setProperty(kKeptText, edit->toPlainText());
}

}  // namespace

void LimitTyping(QPlainTextEdit* edit, int limit)
{
    edit->setProperty(kTypingLimit, limit);
    edit->setProperty(kKeptText, edit->toPlainText());
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] { KeepWithinLimit(edit); });
}

void SetEditText(QPlainTextEdit* edit, const QString& text)
{
    edit->setProperty(kKeptText, text);
    edit->setPlainText(text);
}

}  // namespace pelmora
