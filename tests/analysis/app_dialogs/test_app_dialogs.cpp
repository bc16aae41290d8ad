// The four small dialogs: their limits, what OK and Cancel leave behind, and
// the manual installation into HELP. Choosers and the desktop are scripted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/qel_picture_button/qelpicture.h"
#include "analysis/app_dialogs/dlg_custype.h"
#include "analysis/app_dialogs/dlg_findmanuals.h"
#include "analysis/app_dialogs/dlg_plotsettings.h"
#include "analysis/app_dialogs/dlg_preferences.h"
#include "analysis/app_dialogs/file_choosers.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"
#include "tests/support/tool_tip.h"

namespace fs = std::filesystem;

namespace {

// Controls are found by their Qt object name, which for most of them is a number kept as text. A
// missing control records a failure naming its id and null is still returned, because the fatal
// ASSERT macros cannot be used in a function that returns a value. A test that must not
// dereference null checks the result itself.
template <class W>
W* Child(QWidget& dialog, const char* id) {
    W* w = dialog.findChild<W*>(QString::fromLatin1(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Saves what the user sees when PELMORA_SCREENSHOT_DIR names a folder.
void Look(QWidget& dialog, const char* name) {
    // Without the variable nothing is shown or saved, so an ordinary run does not depend on this
    // step. With it the dialog stays shown after the grab, and a window that is not exposed in
    // time is grabbed all the same.
    const char* folder = std::getenv("PELMORA_SCREENSHOT_DIR");
    if (!folder) return;
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs);
    dialog.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

// Points the program folder at a folder of the test's own, so that HELP is made there. The
// override, the file chooser and the program launcher outlive a single test, so the destructor
// clears all three. Otherwise a later test could call a lambda whose captured locals are gone.
class Dialogs : public ::testing::Test {
protected:
    Dialogs() { pelmora::SetProgramFolderOverride(folder_.Path()); }
    ~Dialogs() override {
        pelmora::SetProgramFolderOverride({});
        pelmora::SetOpenFilesChooser({});
        pelmora::SetProgramLauncher({});
    }
    fs::path Root() const { return folder_.Path(); }
    fs::path Write(const fs::path& p, const std::string& content) {
        fs::create_directories(p.parent_path());
        // The stream is a temporary: it is closed at the end of this statement, so the content is
        // on disk before the path is handed back.
        std::ofstream(p) << content;
        return p;
    }
    // A file that cannot be opened reads as an empty string, so comparing with a non-empty text
    // also proves that the file is there.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // As a member it exists before the constructor body asks for its path, and is destroyed only
    // after the destructor body has cleared the override.
    pelmora::testing::TempFolder folder_;
};

TEST_F(Dialogs, ChooseTypeConfirmsOnlyAChosenKind) {
    struct Case {
        const char* click;  // radio to click, or none
        bool confirm;
        int expected;
    };
    // Button 1750 stands for kind 2 and 1751 for kind 3. The third case chooses and then cancels,
    // which must leave the caller's 0. There is no case that confirms without a choice, since OK
    // is disabled until a radio button is clicked.
    const Case cases[] = {{"1750", true, 2}, {"1751", true, 3}, {"1750", false, 0}, {nullptr, false, 0}};
    for (const Case& c : cases) {
        int kind = 0;
        // The dialog gives its answer through the variable passed here, so each case starts with
        // its own zero and a new dialog.
        CDlg_custype dialog(kind);
        auto* ok = Child<QPushButton>(dialog, "1");
        EXPECT_FALSE(ok->isEnabled());
        // Neither way of choosing is preselected: an OK that were enabled at once would confirm a
        // kind nobody picked.
        EXPECT_FALSE(dialog.m_byCriteria->isChecked() || dialog.m_bySelection->isChecked());
        if (c.click) {
            Child<QRadioButton>(dialog, c.click)->click();
            EXPECT_TRUE(ok->isEnabled());
        }
        if (c.confirm)
            ok->click();
        else
            Child<QPushButton>(dialog, "2")->click();
        EXPECT_EQ(kind, c.expected);
        EXPECT_EQ(dialog.result(), c.confirm ? QDialog::Accepted : QDialog::Rejected);
    }
    // A dialog that no case has clicked is used for the picture, so it shows the state the user
    // meets first.
    int kind = 0;
    CDlg_custype look(kind);
    Look(look, "choose_type");
}

TEST_F(Dialogs, InstallCopiesOnlyCorrectlyNamedManualsIntoANewHelpFolder) {
    const fs::path good = Write(Root() / "dl" / "Jx-660_4_eng.pdf", "%PDF new");
    // Differs from the good name only in the capital X, which shows that the name check is
    // case-sensitive.
    const fs::path wrongCase = Write(Root() / "dl" / "JX-660_4_eng.pdf", "%PDF");
    const fs::path other = Write(Root() / "dl" / "brochure.pdf", "%PDF");
    Write(Root() / "HELP" / "Jx-660_4_eng.pdf", "%PDF old");
    fs::remove_all(Root() / "HELP");  // the program's installation leaves no HELP
    pelmora::MessageCapture messages;
    // The good file stands between the two bad ones: a refused name must not stop the files after
    // it. The result counts the manuals copied, here 1 of 3.
    EXPECT_EQ(CDlg_FindManuals::InstallManualFiles({wrongCase.string(), good.string(), other.string()}, "DragPelmora"),
              1);
    EXPECT_EQ(Read(Root() / "HELP" / "Jx-660_4_eng.pdf"), "%PDF new");
    EXPECT_FALSE(fs::exists(Root() / "HELP" / "brochure.pdf"));
    // One message for each refused file, in the order given, then a single one for the success
    // after all the files have been handled.
    ASSERT_EQ(messages.Messages().size(), 3u);
    EXPECT_EQ(messages.Messages()[0].text, "The file 'JX-660_4_eng.pdf' is not a valid DragPelmora help file.");
    EXPECT_EQ(messages.Messages()[1].text, "The file 'brochure.pdf' is not a valid DragPelmora help file.");
    EXPECT_EQ(messages.Messages()[2].text,
              "DragPelmora help correctly installed.Close the 'Find manuals...' dialog window and click again on "
              "DragPelmora help menu.");
}

TEST_F(Dialogs, InstallReplacesAnOldManualAndTellsAFailedCopy) {
    const fs::path good = Write(Root() / "dl" / "Jx-660_4_eng.pdf", "%PDF new");
    Write(Root() / "HELP" / "Jx-660_4_eng.pdf", "%PDF old");
    {
        // Each block has its own capture, so the messages of the first installation are not
        // counted in the second.
        pelmora::MessageCapture messages;
        EXPECT_EQ(CDlg_FindManuals::InstallManualFiles({good.string()}, "DragPelmora"), 1);
        EXPECT_EQ(Read(Root() / "HELP" / "Jx-660_4_eng.pdf"), "%PDF new");
        EXPECT_EQ(messages.Messages().size(), 1u);
    }
    {
        pelmora::MessageCapture messages;
        // The name has the valid form, so it passes the name check and the failure comes from the
        // copy itself. The file was never written, which looks the same to the program as one that
        // went away.
        const fs::path missing = Root() / "dl" / "Jx-660_5_eng.pdf";  // went away after it was chosen
        EXPECT_EQ(CDlg_FindManuals::InstallManualFiles({missing.string()}, "DragPelmora"), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        // Searching backwards from position 0 can only match at the start, so this tests a prefix.
        // Whatever the message adds after it is not compared.
        EXPECT_EQ(messages.Messages()[0].text.rfind("The file 'Jx-660_5_eng.pdf' could not be copied into '" +
                                                        (Root() / "HELP").string() + "'.",
                                                    0),
                  0u);
    }
}

TEST_F(Dialogs, FindManualsButtons) {
    std::vector<std::vector<std::string>> calls;
    // Records every launch and reports success. Only a launch whose output is captured gets a text
    // back, the name of a default browser, and the dialog needs that before it opens a page.
    pelmora::SetProgramLauncher([&](const std::vector<std::string>& argv, bool capture) {
        calls.push_back(argv);
        return pelmora::LaunchResult{true, 0, capture ? "browser.desktop\n" : ""};
    });
    CDlg_FindManuals dialog;
    Child<QPushButton>(dialog, "1666")->click();
    // One click makes two launches: the first is left unchecked, the second opens the page. The
    // vendor's button further down adds two more, so its page is in calls[3].
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-open", "http://www.dragpelmora.example/660/software/"}));

    // The picture beside the manuals button is drawn, not a missing file.
    const auto* icon = Child<QLabel>(dialog, "manual_icon");
    ASSERT_NE(icon, nullptr);
    const QImage shown = icon->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, CDlg_FindManuals::ManualIcon().pixmap(32, 32).toImage());
    EXPECT_FALSE(CDlg_FindManuals::ManualIcon().isNull());
    EXPECT_FALSE(CDlg_FindManuals::ManualIcon().pixmap(32, 32).isNull());

    // The three steps in order, the third with its brackets.
    QStringList steps;
    // The titles are joined in the order findChildren returns them, so a box that is missing,
    // added or moved changes the text.
    for (const QGroupBox* box : dialog.findChildren<QGroupBox*>()) steps << box->title();
    EXPECT_EQ(steps.join(" | ").toStdString(),
              "1) Find manuals on the web | 2) Install a downloaded manual | [ 3) Get a PDF reader ]");

    // The reader comes from the system's software or the vendor's page: no disc.
    auto* vendor = Child<QPushButton>(dialog, "1668");
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->text(), QStringLiteral("Download from Adobe website..."));
    vendor->click();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], (std::vector<std::string>{"xdg-open", "http://www.adobe.com/products/acrobat/readstep2.html"}));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("1669")), nullptr);
    // Only labels and group titles are searched. Button texts are left out on purpose, since the
    // button checked above does carry one of these words.
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
        if (const auto* box = qobject_cast<const QGroupBox*>(w)) text = box->title();
        for (const char* word : {"Acrobat", "Adobe", "CD-ROM", "CD_ROM"})
            EXPECT_FALSE(text.contains(QLatin1String(word))) << text.toStdString();
    }

    // Captured from here on, so the counts below cover only the installations and the failed page.
    pelmora::MessageCapture messages;

    const fs::path good = Write(Root() / "dl" / "Jx-660_9_eng.pdf", "%PDF");
    bool multiple = false;
    pelmora::SetOpenFilesChooser([&](QWidget*, const QString& filter, const QString&, bool many) {
        multiple = many;
        EXPECT_TRUE(filter.contains("*.pdf"));
        return QStringList{QString::fromStdString(good.string())};
    });
    Child<QPushButton>(dialog, "1667")->click();
    EXPECT_TRUE(multiple);
    EXPECT_TRUE(fs::exists(Root() / "HELP" / "Jx-660_9_eng.pdf"));
    pelmora::SetOpenFilesChooser([](QWidget*, const QString&, const QString&, bool) { return QStringList{}; });
    // The count stays at 1, the success message of the installation before.
    Child<QPushButton>(dialog, "1667")->click();  // cancelled: nothing more is said
    EXPECT_EQ(messages.Messages().size(), 1u);

    // No browser for the vendor's page: the usual message names the page.
    pelmora::SetProgramLauncher([](const std::vector<std::string>&, bool) { return pelmora::LaunchResult{true, 0, ""}; });
    vendor->click();
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[1].text, "The desktop is unable to locate your default internet browser.\nPlease open "
                                           "the page 'http://www.adobe.com/products/acrobat/readstep2.html' in a web "
                                           "browser.");
    Look(dialog, "find_manuals");
}

TEST_F(Dialogs, PreferencesShowTheMembersAndGiveThemBackOnOk) {
    const fs::path logo = Root() / "logo.bmp";
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(QString::fromStdString(logo.string())));

    CDlg_Preferences dialog;
    // The members are filled after construction and before show(): that is when the controls take
    // their values, so values set later would not be seen here.
    dialog.m_runLength = 3;
    dialog.m_vehicleType = 2;
    dialog.m_teamName = "Team \xE8";  // as the settings file keeps it
    dialog.m_teamInfo = "info";
    dialog.m_logoPath = "/none.jpg";
    dialog.show();
    EXPECT_TRUE(Child<QRadioButton>(dialog, "1712")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(dialog, "1713")->isChecked());
    auto* name = Child<QLineEdit>(dialog, "1616");
    // The stored byte E8 appears as the letter è, and the whole name is selected on opening, so
    // typing replaces it.
    EXPECT_EQ(name->selectedText(), QString::fromUtf8("Team \xC3\xA8"));
    EXPECT_EQ(Child<CStaticPicture>(dialog, "1614")->PicturePath(), "/none.jpg");

    name->setText(QString(60, 'n'));
    EXPECT_EQ(name->text().size(), CDlg_Preferences::kMaxNameLength);
    auto* info = Child<QPlainTextEdit>(dialog, "1615");
    // The old text is selected so that the first key replaces it. Of the 300 keys typed, 250 are
    // kept.
    info->selectAll();
    QTest::keyClicks(info, QString(300, 'i'));
    EXPECT_EQ(info->toPlainText().size(), CDlg_Preferences::kMaxInfoLength);

    QString filter;
    pelmora::SetOpenFilesChooser([&](QWidget*, const QString& f, const QString&, bool) {
        filter = f;
        return QStringList{QString::fromStdString(logo.string())};
    });
    Child<QPushButton>(dialog, "1613")->click();
    EXPECT_EQ(filter, "JPEG Files (*.jpg);;BMP Files (*.bmp)");
    EXPECT_EQ(Child<CStaticPicture>(dialog, "1614")->PicturePath().toStdString(), logo.string());
    Child<QRadioButton>(dialog, "1608")->click();
    Child<QRadioButton>(dialog, "1683")->click();
    Look(dialog, "preferences");

    // The edits above reach the members only through OK, which is why none of them is checked
    // before this click.
    Child<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(dialog.m_runLength, 1);
    EXPECT_EQ(dialog.m_vehicleType, 0);
    EXPECT_EQ(dialog.m_teamName, std::string(50, 'n'));
    EXPECT_EQ(dialog.m_teamInfo, std::string(250, 'i'));
    EXPECT_EQ(dialog.m_logoPath, logo.string());
}

// The settings' default team name is longer than the 50 characters a user
// may type: it is shown whole, in view, and given back unchanged; typing adds
// nothing until the name is back within the limit.
TEST_F(Dialogs, PreferencesShowALongStoredNameWholeAndTypingKeepsTheLimit) {
    const std::string hint = "To insert your name here use menu File->preferences.";
    // Guards the premise: the hint has 52 characters, and a raised limit would leave the test
    // proving nothing.
    ASSERT_GT(hint.size(), static_cast<std::size_t>(CDlg_Preferences::kMaxNameLength));
    CDlg_Preferences dialog;
    dialog.m_teamName = hint;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs));
    auto* name = Child<QLineEdit>(dialog, "1616");
    EXPECT_EQ(name->text().toStdString(), hint);
    // Frame and text margins of a line edit take 4 pixels on each side.
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text()) + 8);
    // Drops the opening selection and puts the cursor at the end. With the name still selected,
    // the keys would replace it instead of meeting the limit.
    name->end(false);
    QTest::keyClicks(name, "xyz");
    EXPECT_EQ(name->text().toStdString(), hint);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(name, Qt::Key_Backspace);
    // Five backspaces bring 52 characters down to 47, so of these six letters only three fit
    // before the limit of 50.
    QTest::keyClicks(name, "abcdef");
    EXPECT_EQ(name->text().size(), CDlg_Preferences::kMaxNameLength);
    Child<QPushButton>(dialog, "2")->click();

    CDlg_Preferences untouched;
    untouched.m_teamName = hint;
    untouched.show();
    Child<QPushButton>(untouched, "1")->click();
    EXPECT_EQ(untouched.m_teamName, hint);
}

// The information limit is for typing too: a longer stored text is shown
// and given back whole, a keystroke into a full text is refused there and
// keeps its end, and a paste keeps only what fits.
TEST_F(Dialogs, PreferencesInformationLimitKeepsTheStoredTextAndRefusesWhatGoesPast) {
    // 300 characters, 50 past the limit, with a different last letter so that a cut at the end
    // would show.
    const std::string stored = std::string(299, 'a') + "z";
    CDlg_Preferences untouched;
    untouched.m_teamName = "A";
    untouched.m_teamInfo = stored;
    untouched.show();
    EXPECT_EQ(Child<QPlainTextEdit>(untouched, "1615")->toPlainText().toStdString(), stored);
    Child<QPushButton>(untouched, "1")->click();
    EXPECT_EQ(untouched.m_teamInfo, stored);

    // Exactly 250 characters, the last one different. Typing at the start would push the z out if
    // the field made room by cutting its end.
    const std::string full = std::string(249, 'b') + "z";
    CDlg_Preferences dialog;
    dialog.m_teamName = "A";
    dialog.m_teamInfo = full;
    dialog.show();
    auto* info = Child<QPlainTextEdit>(dialog, "1615");
    info->setFocus();
    info->moveCursor(QTextCursor::Start);
    QTest::keyClicks(info, "xy");
    EXPECT_EQ(info->toPlainText().toStdString(), full);
    EXPECT_EQ(tooltip::ReasonBelow(info), QStringLiteral("The team information has at most 250 characters."));
    QTest::keyClick(info, Qt::Key_Delete);
    QTest::keyClick(info, Qt::Key_Delete);
    // The two deletions leave 248 characters, so two of the three pasted ones fit. The cursor ends
    // at 2, right behind them.
    QApplication::clipboard()->setText(QStringLiteral("123"));
    info->paste();
    EXPECT_EQ(info->toPlainText().toStdString(), "12" + full.substr(2));
    EXPECT_EQ(info->textCursor().position(), 2);
    Child<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(dialog.m_teamInfo, "12" + full.substr(2));
}

// The settings file keeps the team's texts in Windows-1252: a letter it lacks
// is refused where it is typed or pasted, with the reason, and the field keeps
// what it held. The letters it has (é, ó, €) stay. The name is one line; the
// information takes line breaks. The logo's path is kept whole whatever its
// letters: a picture in "Загрузки" named "Łódź" is taken.
TEST_F(Dialogs, PreferencesRefuseWhatTheSettingsFileCannotHold) {
    fs::create_directories(Root() / "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438");
    // The literal is split before the d because a hex escape takes in every hex digit that
    // follows: \xB3d would be read as one escape.
    const fs::path logo = Root() / "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438" / "\xC5\x81\xC3\xB3" "d\xC5\xBA.bmp";
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(QString::fromStdString(logo.string())));
    CDlg_Preferences dialog;
    dialog.m_teamName = "A";
    dialog.m_logoPath = "/x.jpg";
    dialog.show();
    pelmora::MessageCapture boxes;
    auto* name = Child<QLineEdit>(dialog, "1616");
    name->selectAll();
    keytyping::TypeText(name, QString::fromUtf8("\xC3\xA9quipe \xC5\x82"));
    EXPECT_EQ(name->text(), QString::fromUtf8("\xC3\xA9quipe "));
    // The paste is refused whole. A line edit left to itself would take the text on one line, so
    // the unchanged name shows that the dialog steps in first.
    QApplication::clipboard()->setText(QStringLiteral("2\n3"));
    name->paste();
    EXPECT_EQ(name->text(), QString::fromUtf8("\xC3\xA9quipe "));
    // Runs the posted events before going on, so that whatever a refusal leaves to the event loop
    // is done before the next field is used and the order of the messages is settled.
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    auto* info = Child<QPlainTextEdit>(dialog, "1615");
    info->setFocus();
    // Mixes letters the encoding has (ó, €) with three it lacks. Nothing of it is pasted, and the
    // message names just the three.
    QApplication::clipboard()->setText(QString::fromUtf8("\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC 5 \xC5\x82"));
    info->paste();
    EXPECT_EQ(info->toPlainText(), QString());
    QApplication::clipboard()->setText(QString::fromUtf8("\xC3\xB3" "d \xE2\x82\xAC\n5 "));
    info->paste();
    EXPECT_EQ(info->toPlainText(), QString::fromUtf8("\xC3\xB3" "d \xE2\x82\xAC\n5 "));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    pelmora::SetOpenFilesChooser(
        [&](QWidget*, const QString&, const QString&, bool) { return QStringList{QString::fromStdString(logo.string())}; });
    Child<QPushButton>(dialog, "1613")->click();
    EXPECT_EQ(Child<CStaticPicture>(dialog, "1614")->PicturePath().toStdString(), logo.string());
    // Three refusals, three messages: the accepted paste and the picture's path with its foreign
    // letters add none.
    ASSERT_EQ(boxes.Messages().size(), 3u);
    EXPECT_EQ(boxes.Messages()[0].text,
              pelmora::NameNotStorableText("team name", "\xC5\x82") + "\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[1].text,
              "The team name cannot contain a line break: the field holds one line.\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[2].text, pelmora::NameNotStorableText("team information", "\xC5\x81\xC5\xBA\xC5\x82") +
                                            "\nThe information was left as it was.");
    Child<QPushButton>(dialog, "1")->click();
    // OK turns the texts into Windows-1252, one byte per letter: é becomes E9, ó F3 and € 80. The
    // path is not converted and stays in UTF-8.
    EXPECT_EQ(dialog.m_teamName, "\xE9quipe ");
    EXPECT_EQ(dialog.m_teamInfo, "\xF3" "d \x80\n5 ");
    EXPECT_EQ(dialog.m_logoPath, logo.string());
}

TEST_F(Dialogs, PreferencesNoPictureThenOkGivesAnEmptyLogoAndCancelReadsNothing) {
    CDlg_Preferences dialog;
    dialog.m_logoPath = "/x.jpg";
    dialog.m_teamName = "A";
    dialog.show();
    Child<QPushButton>(dialog, "1662")->click();
    Child<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(dialog.m_logoPath, "");

    CDlg_Preferences cancelled;
    cancelled.m_teamName = "A";
    cancelled.m_runLength = 2;
    cancelled.show();
    // Changes a text and a radio button before cancelling, so that unchanged members prove that
    // Cancel copies nothing back.
    Child<QLineEdit>(cancelled, "1616")->setText("B");
    Child<QRadioButton>(cancelled, "1607")->click();
    Child<QPushButton>(cancelled, "2")->click();
    EXPECT_EQ(cancelled.m_teamName, "A");
    EXPECT_EQ(cancelled.m_runLength, 2);
}

TEST_F(Dialogs, PlotSettingsOffersThePanelControlsAndOnlyCloses) {
    CDlg_PlotSettings dialog;
    auto* width = Child<QComboBox>(dialog, "1175");
    QStringList items;
    for (int i = 0; i < width->count(); ++i) items << width->itemText(i);
    EXPECT_EQ(items, (QStringList{"1", "2", "3", "5", "7", "9"}));
    // The box is there but has no entries when the dialog stands alone.
    EXPECT_EQ(Child<QComboBox>(dialog, "1265")->count(), 0);
    for (const char* id : {"1006", "1679", "1680", "1681", "1451", "1677", "1260", "1259"})
        EXPECT_NE(dialog.findChild<QWidget*>(id), nullptr) << id;
    Look(dialog, "plot_settings");
    Child<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
