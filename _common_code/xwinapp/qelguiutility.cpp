#include "_common_code/xwinapp/qelguiutility.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QVariant>

#include <algorithm>

namespace pelmora {

namespace {

constexpr const char* kTypingLimit = "pelmoraTypingLimit";

// Qt's own maximum length of an edit's text.
constexpr int kQtMaxLength = 32767;

// The edit's typing limit; Qt's own maximum when LimitTyping gave it none.
int TypingLimit(const QLineEdit* edit)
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

}  // namespace pelmora
