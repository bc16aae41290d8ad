#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "download/file_dialogs.h"
#include "download/qelwinapp.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"

namespace qeldownload {
namespace {

namespace fs = std::filesystem;

class FileBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder_.Path() / "old.bin") << "x";
        std::ofstream(folder_.Path() / "README") << "x";
    }
    void TearDown() override { SetFileDialogRunner({}); }
    std::string Path(const char* name) const { return (folder_.Path() / name).string(); }
    pelmora::testing::TempFolder folder_;
};

// Each box asks its own question: the save box may name a new file and asks
// before it names one that exists, the open box takes only a file that
// exists; both show every file, start on the proposed name and stand over
// the parent window.
TEST_F(FileBoxes, EachBoxIsSetUpForItsQuestion) {
    QWidget parent;
    const struct {
        bool save;
        QFileDialog::AcceptMode accept;
        QFileDialog::FileMode mode;
    } cases[] = {{true, QFileDialog::AcceptSave, QFileDialog::AnyFile},
                 {false, QFileDialog::AcceptOpen, QFileDialog::ExistingFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save ? "save" : "open");
        int asked = 0;
        SetFileDialogRunner([&](QFileDialog& box) {
            ++asked;
            EXPECT_EQ(box.acceptMode(), c.accept);
            EXPECT_EQ(box.fileMode(), c.mode);
            EXPECT_EQ(box.nameFilters(), QStringList{"All Files (*)"});
            EXPECT_TRUE(box.defaultSuffix().isEmpty());
            EXPECT_FALSE(box.testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(box.parentWidget(), &parent);
            EXPECT_EQ(fs::path(box.directory().absolutePath().toStdString()), folder_.Path());
            EXPECT_EQ(box.selectedFiles(), QStringList{QString::fromStdString(Path("old.bin"))});
            return Path("chosen.bin");
        });
        const std::string chosen = c.save ? XWinApp_KZV::BrowseSaveFile(Path("old.bin"), &parent)
                                          : XWinApp_KZV::BrowseOpenFile(Path("old.bin"), &parent);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(chosen, Path("chosen.bin"));
    }
    SetFileDialogRunner([](QFileDialog&) { return std::string(); });  // Cancel
    EXPECT_EQ(XWinApp_KZV::BrowseSaveFile(Path("old.bin"), nullptr), "");
    EXPECT_EQ(XWinApp_KZV::BrowseOpenFile(Path("old.bin"), nullptr), "");
}

// The shown window of a kind, once it is there.
template <typename T>
T* Shown() {
    T* shown = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) shown = t;
            return shown != nullptr;
        },
        eventturns::kBoundMs);
    return shown;
}

// The real boxes, answered as a user would: the file typed, then Enter; the
// question that follows answered with the given button.
struct Answer {
    std::string file;
    QMessageBox::StandardButton question = QMessageBox::NoButton;
};

std::string AnswerBox(bool save, const std::string& proposed, const Answer& answer, bool& asked) {
    const auto questionSeen = std::make_shared<bool>(false);
    const QString file = QString::fromStdString(answer.file);
    const QMessageBox::StandardButton button = answer.question;
    QTimer::singleShot(0, [file, button, questionSeen] {
        QFileDialog* box = Shown<QFileDialog>();
        if (!box) return;
        box->selectFile(file);
        if (button != QMessageBox::NoButton) {
            QTimer::singleShot(0, [button, questionSeen] {
                QMessageBox* question = Shown<QMessageBox>();
                *questionSeen = question != nullptr;
                if (question) question->button(button)->click();
            });
        }
        QMetaObject::invokeMethod(box, "accept");
        // A box still open once its question was answered is cancelled.
        if (box->isVisible()) box->reject();
    });
    const std::string chosen =
        save ? XWinApp_KZV::BrowseSaveFile(proposed, nullptr) : XWinApp_KZV::BrowseOpenFile(proposed, nullptr);
    asked = *questionSeen;
    return chosen;
}

int Visible() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) count += w->isVisible() ? 1 : 0;
    return count;
}

TEST_F(FileBoxes, RealBoxesAskBeforeOverwritingAndWantAnExistingFile) {
    const struct {
        bool save;
        const char* typed;
        QMessageBox::StandardButton question;
        bool asked;
        const char* chosen;  // empty: cancelled
    } cases[] = {
        {true, "new.bin", QMessageBox::NoButton, false, "new.bin"},
        {true, "old.bin", QMessageBox::No, true, ""},
        {true, "old.bin", QMessageBox::Yes, true, "old.bin"},
        {false, "README", QMessageBox::NoButton, false, "README"},  // no extension, still a file
        {false, "missing.bin", QMessageBox::Ok, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.save ? "save " : "open ") + c.typed);
        bool asked = false;
        const std::string chosen = AnswerBox(c.save, Path("old.bin"), {Path(c.typed), c.question}, asked);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(chosen, *c.chosen ? Path(c.chosen) : "");
        EXPECT_EQ(Visible(), 0);
    }
}

}  // namespace
}  // namespace qeldownload
