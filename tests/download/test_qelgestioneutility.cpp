/*
 * Checks how CQELGestioneUtility builds folder paths, picks a manual, hands mail to the desktop
 * and tests or cleans names. Expected paths are the fixture's Folder() plus a fixed tail, and the
 * contents of that folder show whether a call made anything. In the mail tests a MailDesktop takes
 * the mail program's place while it is in scope: its callback records the argument list and
 * returns the launch result that the utility has to turn into success or an error text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "download/qelgestioneutility.h"
#include "download_fixture.h"
#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "tests/support/mail_desktop.h"

namespace qeldownload {
namespace {

using Utility = testing::DownloadFolder;

// GetProgramFilePath keeps its slash even for an empty name, while GetDataPath without a name ends
// at the folder, so the two cannot be used alike as prefixes.
TEST_F(Utility, FolderPathsNeverCreateAnything) {
    const std::string root = Folder().string();
    EXPECT_EQ(CQELGestioneUtility::GetDataPath(), root + "/DATA");
    EXPECT_EQ(CQELGestioneUtility::GetDataPath("X"), root + "/DATA/X");
    EXPECT_EQ(CQELGestioneUtility::GetProgramFilePath(""), root + "/");
    EXPECT_EQ(CQELGestioneUtility::GetDataSubPath("A", "B"), root + "/DATA/A/B");
    EXPECT_EQ(CQELGestioneUtility::GetDatabaseFolderSlash(), root + "/DATABASE/");
    EXPECT_EQ(CQELGestioneUtility::GetLanguagesFolder(), root + "/LANGUAGES/");
    EXPECT_FALSE(std::filesystem::exists(Folder() / "DATA"));
}

// Every sub-folder by its own name, with "/" and the name only when one is given.
TEST_F(Utility, EachSubFolderHasItsName) {
    using U = CQELGestioneUtility;
    // A function pointer carries no default argument, so the loop passes the empty name itself,
    // and a getter fits this table only if it takes one string_view and returns a string.
    const std::pair<const char*, std::string (*)(std::string_view)> folders[] = {
        {"/ACROBATREADER", &U::GetReaderPath},   {"/HELP", &U::GetHelpPath},
        {"/QEL_PRODUCTS", &U::GetProductsPath},  {"/DATA", &U::GetDataPath},
        {"/CONTACT_US", &U::GetContactUsPath},   {"/TRACKS", &U::GetTracksPath},
        {"/WINDOWSSTATUS", &U::GetWindowsStatusPath}, {"/ENGINEANALYSIS", &U::GetEngineAnalysisPath},
        {"/DASHBOARD", &U::GetDashboardPath},    {"/CARSETUP", &U::GetCarSetupPath},
        {"/TIMECOMPARE", &U::GetTimeComparePath}, {"/COLORS", &U::GetColorsPath},
        {"/SPLITREPORT", &U::GetSplitReportPath}, {"/XY", &U::GetXYPath},
        {"/CHANREPORT", &U::GetChanReportPath},  {"", &U::GetProgramSubPath},
    };
    const std::string root = Folder().string();
    for (const auto& [folder, path] : folders) {
        EXPECT_EQ(path(""), root + folder);
        EXPECT_EQ(path("x.pdf"), root + folder + "/x.pdf");
    }
    EXPECT_EQ(U::GetDataFolder(), root + "/DATA");
    EXPECT_EQ(U::GetDatabaseFolder(), root + "/DATABASE");
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        made.push_back(entry.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{"config"});  // the settings folder of the fixture
}

TEST_F(Utility, ManualWithTheHighestNumberForTheLanguage) {
    std::filesystem::create_directories(Folder() / "HELP");
    // The numbers must be compared as numbers: as text, MVA_2 and MVA_7 sort after MVA_10. MVA_11
    // is higher still but belongs to ITA, and MVC_12 belongs to manual 2, so 10 wins for manual 1.
    for (const char* name : {"MVA_2_ENG.pdf", "MVA_10_ENG.pdf", "MVA_7_ENG.pdf", "MVA_11_ITA.pdf", "MVC_12_ENG.pdf"})
        WriteText(Folder() / "HELP" / name, "%PDF");
    EXPECT_EQ(CQELGestioneUtility::FindManual(1, "ENG"), (Folder() / "HELP" / "MVA_10_ENG.pdf").string());
    EXPECT_EQ(CQELGestioneUtility::FindManual(2, "ENG"), (Folder() / "HELP" / "MVC_12_ENG.pdf").string());
    EXPECT_EQ(CQELGestioneUtility::OpenManual(3, "ENG"), 3);  // none: before any reader is looked for
    // 7 and 0 are not accepted as manual numbers and give -1, which differs from the 3 returned
    // above for an accepted number without a file.
    EXPECT_EQ(CQELGestioneUtility::OpenManual(7, "ENG"), -1);
    EXPECT_EQ(CQELGestioneUtility::OpenManual(0, "ENG"), -1);
}

TEST_F(Utility, MailLinkNamesTheAttachmentsAndGoesToTheMailProgramEncoded) {
    const std::vector<std::string> to{"A"}, cc{"C"}, files{"F1", "F2"};
    EXPECT_EQ(CQELGestioneUtility::BuildMailToLink(&to, nullptr, nullptr, "S", "", nullptr), "mailto:A?Subject=S");
    EXPECT_EQ(CQELGestioneUtility::BuildMailToLink(&to, &cc, nullptr, "S", "", nullptr), "mailto:A?cc=C&Subject=S");
    const std::string link = CQELGestioneUtility::BuildMailToLink(&to, nullptr, nullptr, "", "B", &files);
    // Decoded, the body names the files as 'F2; F1; ', last one first and each followed by a
    // semicolon and a blank, then come two line feeds and the caller's B. The empty subject leaves
    // no Subject field.
    EXPECT_EQ(link, "mailto:A?Body=Please%20attach%20files%20%27F2%3B%20F1%3B%20%27%20into%20this%20e-mail.%0A%0AB");
    std::vector<std::vector<std::string>> calls;
    {
        const pelmora::testing::MailDesktop desktop([&](const std::vector<std::string>& argv, bool) {
            calls.push_back(argv);
            return pelmora::LaunchResult{true, 0, {}};
        });
        EXPECT_TRUE(CQELGestioneUtility::SendMailTo(&to, nullptr, nullptr, "", "B", &files));
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-email", link}));
}

// The message goes to the mail program with the files attached; a mail
// program that cannot be started or that fails gives its number in the text.
TEST_F(Utility, SendMailMapiComposesInTheMailProgramAndSaysWhyItFailed) {
    struct Case {
        const char* name;
        pelmora::LaunchResult launched;
        bool sent;
        const char* errorText;
    };
    // The number in the text has two sources: the error code in the last member when the program
    // could not be started (ENOENT is 2 on Linux), and the exit status in the second member when
    // it ran and failed. A status of -1 after a good start means it has not ended yet and counts
    // as sent.
    const Case cases[] = {
        {"taken", {true, 0, {}, 0}, true, ""},
        {"still composing", {true, -1, {}, 0}, true, ""},
        {"no mail program", {false, -1, {}, ENOENT}, false, "Couldn't send message!\nError:2"},
        {"mail program failed", {true, 4, {}, 0}, false, "Couldn't send message!\nError:4"},
    };
    const std::vector<std::string> files{"/d/run 1.drk", "/d/F2.drk"};
    for (const Case& c : cases) {
        // Declared before the desktop so that it outlives the callback, which holds it by
        // reference.
        std::vector<std::vector<std::string>> calls;
        const pelmora::testing::MailDesktop desktop([&](const std::vector<std::string>& argv, bool) {
            calls.push_back(argv);
            return c.launched;
        });
        std::string error;
        EXPECT_EQ(CQELGestioneUtility::SendMailMapi("a@x.it; b@x.it", "c@x.it", "", "Run 7", "See the runs", &files,
                                                    &error),
                  c.sent)
            << c.name;
        EXPECT_EQ(error, c.errorText) << c.name;
        ASSERT_EQ(calls.size(), 1u) << c.name;
        // The address text is split at the semicolon and trimmed into two arguments placed after
        // the options, and the empty third parameter adds none. The path with a blank stays one
        // argument.
        EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-email", "--utf8", "--cc", "c@x.it", "--subject", "Run 7",
                                                      "--body", "See the runs", "--attach", "/d/run 1.drk", "--attach",
                                                      "/d/F2.drk", "a@x.it", "b@x.it"}))
            << c.name;
        // Without a text asked for, a failure is only the result.
        EXPECT_EQ(CQELGestioneUtility::SendMailMapi("a@x.it", "", "", "", "", nullptr, nullptr), c.sent) << c.name;
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-email", "--utf8", "a@x.it"})) << c.name;
    }
}

TEST_F(Utility, NameChecksAndCleanUps) {
    struct Case {
        std::string text;
        bool validFileName;
        bool noApostrophe;
        std::string cleaned;  // without the special characters
    };
    // A dot makes a file name invalid but survives the cleaning, while an apostrophe does the
    // reverse. In "50% +1 & -2!" the blanks on both sides of the removed '&' stay, which gives the
    // two blanks before the 2.
    const Case cases[] = {
        {"Run 12", true, true, "Run 12"},
        {"a.b", false, true, "a.b"},
        {"O'Hara", true, false, "OHara"},
        {"x/y:z", false, true, "xyz"},
        {"50% +1 & -2!", true, true, "50 1  2"},
        {"", true, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CQELGestioneUtility::IsValidFileName(c.text), c.validFileName) << c.text;
        EXPECT_EQ(CQELGestioneUtility::HasNoApostrophe(c.text), c.noApostrophe) << c.text;
        // Both checks strip the string passed to them and give opposite results, so each one needs
        // its own copy of the text.
        std::string special = c.text;
        EXPECT_EQ(CQELGestioneUtility::HasSpecialChars(special), c.cleaned != c.text) << c.text;
        EXPECT_EQ(special, c.cleaned);
        std::string none = c.text;
        EXPECT_EQ(CQELGestioneUtility::HasNoSpecialChars(none), c.cleaned == c.text) << c.text;
        EXPECT_EQ(none, c.cleaned);
    }
}

}  // namespace
}  // namespace qeldownload
