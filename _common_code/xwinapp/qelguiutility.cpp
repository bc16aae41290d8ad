#include "_common_code/xwinapp/qelguiutility.h"

#include <QFileDialog>
#include <QListWidget>

namespace pelmora {

namespace {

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

}  // namespace pelmora
