// Manuals, browser, files and e-mail through a scripted launcher: the tests
// see the exact argument vectors; nothing real is started.
#include <gtest/gtest.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/mail_desktop.h"

namespace fs = std::filesystem;
using U = CQELGestioneUtility;
using Argv = std::vector<std::string>;

namespace {

// Stands in for the desktop: the callback given to `mail` notes each call and answers from the
// fields above it. A test may change a field between two calls, and the next answer follows it.
// The callback holds `this`, so the object has to stay where it was built. `mail` is declared last
// and therefore destroyed first, while the fields that its callback uses are still alive.
class ScriptedDesktop {
public:
    // What xdg-mime names for every type but mailto links; "" means nothing
    // registered.
    std::string defaultApp = "viewer.desktop";
    // Outranks the other settings: with it set, neither defaultApp nor openExit is looked at.
    bool helperMissing = false;  // no xdg-utils at all
    int openExit = 0;            // exit status of xdg-open / xdg-email
    std::vector<Argv> calls;
    // Answers what program takes mailto links (mail.mailProgram, "" none).
    pelmora::testing::MailDesktop mail{[this](const Argv& argv, bool capture) {
        // Noted before helperMissing is looked at, so an attempt that could not start is in the
        // list too.
        calls.push_back(argv);
        pelmora::LaunchResult r;
        // The result goes back as constructed, without `started` set, which is how a missing
        // helper differs from one that ran and failed.
        if (helperMissing) return r;
        r.started = true;
        if (argv[0] == "xdg-mime") {
            r.exitCode = 0;
            // The answer is padded on purpose: "viewer.desktop" comes back as two blanks, the name
            // and a line end, so the code under test has to trim it before use. With nothing
            // registered the query still ends with status 0 and an empty text.
            if (capture) r.output = defaultApp.empty() ? "" : "  " + defaultApp + "\n";
        } else {
            r.exitCode = openExit;
        }
        return r;
    }};
    // The calls that would have opened something (not the queries).
    std::vector<Argv> Opens() const {
        // Filters on the program name alone, so a failed attempt to open something counts as well.
        // Tests that care about the order of query and opening look at `calls` instead.
        std::vector<Argv> out;
        for (const Argv& a : calls)
            if (a[0] != "xdg-mime") out.push_back(a);
        return out;
    }
};

// Gives each test a program folder of its own, so manuals, the help folder and the contact page
// are looked for below Root() and not in a real installation.
class Shell : public ::testing::Test {
protected:
    // folder_ is already built when this body runs, although it is declared further down, because
    // members are constructed before the constructor body.
    Shell() { pelmora::SetProgramFolderOverride(folder_.Path()); }
    // The override is cleared before folder_ is destroyed, since members go after the destructor
    // body. The program folder setting therefore does not outlive the folder it names.
    ~Shell() override { pelmora::SetProgramFolderOverride({}); }
    fs::path Root() const { return folder_.Path(); }
    // Makes the missing parent folders first, because an ofstream does not create them and would
    // fail without a word. The content is the same for every file, whatever its extension.
    void Touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "%PDF-1.4";
    }

private:
    pelmora::testing::TempFolder folder_;
};

// An unknown kind answers -1, apart from the 3 for a known kind with no manual installed, and it
// is turned down before the desktop is asked.
TEST_F(Shell, KindsOutsideTheTableTouchNothing) {
    ScriptedDesktop desktop;
    EXPECT_EQ(U::OpenManual(0, "eng"), -1);
    EXPECT_EQ(U::OpenManual(16, "eng"), -1);
    EXPECT_EQ(U::IsManualFile(16, "x"), -1);
    EXPECT_TRUE(desktop.calls.empty());
}

// Compared as text, "Jx-660_2" comes after "Jx-660_10", so a sort by name would pick number 2.
// Compared as numbers, 10 wins. Number 11 is higher still but belongs to "ita", so the language
// has to be matched before the numbers are compared.
TEST_F(Shell, NewestManualIsTheHighestNumberNotTheLastName) {
    Touch(Root() / "HELP" / "Jx-660_2_eng.pdf");
    Touch(Root() / "HELP" / "Jx-660_10_eng.pdf");
    Touch(Root() / "HELP" / "Jx-660_11_ita.pdf");
    ScriptedDesktop desktop;
    EXPECT_EQ(U::OpenManual(7, "eng"), 0);
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it
    // is empty.
    ASSERT_EQ(desktop.Opens().size(), 1u);
    EXPECT_EQ(desktop.Opens()[0], (Argv{"xdg-open", (Root() / "HELP" / "Jx-660_10_eng.pdf").string()}));
    EXPECT_EQ(desktop.calls[0], (Argv{"xdg-mime", "query", "default", "application/pdf"}));
}

// Tells the four results apart: 3 when no manual counts, 1 when the file or a viewer for it is
// missing, 2 when the viewer was asked and failed, 0 when the file was handed over. In the leading
// zeros case "03" is read as 3, the name is rebuilt as Jx-660_3_eng.pdf, and no such file exists,
// hence 1.
TEST_F(Shell, ManualResultsByCase) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // under HELP
        std::string defaultApp;
        int openExit;
        int expected;
    };
    const Case cases[] = {
        {"none installed", {}, "viewer.desktop", 0, 3},
        {"number 0 and unreadable numbers do not count", {"Jx-660_0_eng.pdf", "Jx-660_x_eng.pdf"}, "v", 0, 3},
        {"leading zeros rebuild a missing name", {"Jx-660_03_eng.pdf"}, "viewer.desktop", 0, 1},
        {"no viewer registered", {"Jx-660_3_eng.pdf"}, "", 0, 1},
        {"viewer fails to start", {"Jx-660_3_eng.pdf"}, "viewer.desktop", 4, 2},
        {"handed over", {"Jx-660_3_eng.pdf"}, "viewer.desktop", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture folder, so a manual left by an earlier case would be found
        // by the next one.
        fs::remove_all(Root() / "HELP");
        fs::create_directories(Root() / "HELP");
        for (const std::string& f : c.files) Touch(Root() / "HELP" / f);
        ScriptedDesktop desktop;
        desktop.defaultApp = c.defaultApp;
        desktop.openExit = c.openExit;
        EXPECT_EQ(U::OpenManual(7, "eng"), c.expected);
        // With no manual to show, even the query for a viewer must not happen.
        if (c.expected == 3) {
            EXPECT_TRUE(desktop.calls.empty());
        }
    }
}

// The prefix itself may hold underscores: in Telvo_Light_TG_4_eng.pdf the number is the 4 after
// the whole prefix, not the text after the first underscore. The kinds also differ in folder: 8
// and 13 use HELP, 9 uses QEL_PRODUCTS with a subfolder per language, and 10 uses the program
// folder itself.
TEST_F(Shell, KindFoldersAndPrefixesWithUnderscoresInside) {
    Touch(Root() / "HELP" / "Telvo_Light_TG_4_eng.pdf");
    Touch(Root() / "HELP" / "Telvo_Bike_MX_6_eng.pdf");
    Touch(Root() / "QEL_PRODUCTS" / "ita" / "Jx-660_5_ita.pdf");
    Touch(Root() / "InstallationD_2_eng.pdf");
    ScriptedDesktop desktop;
    EXPECT_EQ(U::OpenManual(8, "eng"), 0);
    EXPECT_EQ(U::OpenManual(13, "eng"), 0);
    EXPECT_EQ(U::OpenManual(9, "ita"), 0);
    EXPECT_EQ(U::OpenManual(10, "eng"), 0);
    EXPECT_EQ(U::OpenManual(7, "ita"), 3);  // kind 7 looks in HELP only
    const auto opens = desktop.Opens();
    // Five manuals were asked for, but the last one was not found and so adds no call.
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0][1], (Root() / "HELP" / "Telvo_Light_TG_4_eng.pdf").string());
    EXPECT_EQ(opens[1][1], (Root() / "HELP" / "Telvo_Bike_MX_6_eng.pdf").string());
    EXPECT_EQ(opens[2][1], (Root() / "QEL_PRODUCTS" / "ita" / "Jx-660_5_ita.pdf").string());
    EXPECT_EQ(opens[3][1], (Root() / "InstallationD_2_eng.pdf").string());
}

// The check judges the path it is given and does not need the file: none is created here, and the
// last line shows that the help folder does not come into being either.
TEST_F(Shell, ManualFileCheckUsesTheCheckingFolderAndIsCaseSensitive) {
    const std::string help = U::GetHelpPath();
    EXPECT_EQ(U::IsManualFile(7, help + "/Jx-660_3_eng.pdf"), 1);
    EXPECT_EQ(U::IsManualFile(7, help + "/JX-660_3_eng.pdf"), 0);
    EXPECT_EQ(U::IsManualFile(9, help + "/Jx-660_3_eng.pdf"), 1);  // products kind, help folder checked
    // For kind 9 the check and the search go by different folders: OpenManual takes that kind from
    // QEL_PRODUCTS, while a path there is answered with 0 here.
    EXPECT_EQ(U::IsManualFile(9, U::GetProductsPath("Jx-660_3_eng.pdf", "eng")), 0);
    EXPECT_EQ(U::IsManualFile(10, U::GetProgramFilePath("InstallationD_1_eng.pdf")), 1);
    EXPECT_FALSE(fs::exists(Root() / "HELP"));
}

// The target holds blanks, quotes and a semicolon, which a shell would split or act on. It must
// arrive as a single element of the argument vector, unchanged.
TEST_F(Shell, BrowserGetsTheTargetAsOneArgumentAndLeavesNoScratchFile) {
    ScriptedDesktop desktop;
    const std::string target = "https://example.org/a page?x=1&y=\"2\"; rm -rf ~";
    EXPECT_EQ(U::OpenInBrowser(target), 0);
    EXPECT_EQ(desktop.calls[0], (Argv{"xdg-mime", "query", "default", "text/html"}));
    EXPECT_EQ(desktop.Opens(), (std::vector<Argv>{{"xdg-open", target}}));
    desktop.openExit = 4;
    EXPECT_EQ(U::OpenInBrowser(target), 2);
    desktop.defaultApp.clear();
    // openExit is still 4 here, yet the result changes from 2 to 1: the query for a browser comes
    // first, and without an answer nothing is opened. A query that cannot start at all counts the
    // same.
    EXPECT_EQ(U::OpenInBrowser(target), 1);
    desktop.helperMissing = true;
    EXPECT_EQ(U::OpenInBrowser(target), 1);
    EXPECT_TRUE(fs::is_empty(Root()));
}

// The result runs the other way from OpenInBrowser: 1 means the page was opened, 0 means that it
// was not and the user was shown a box. Each of the two failures has its own text, and both name
// the page so that it can be opened by hand.
TEST_F(Shell, AWebPageNoBrowserCouldOpenIsNamedToTheUser) {
    const std::string page = "http://www.dragpelmora.example/660/software/";
    struct Case {
        bool noBrowser;
        int openExit;
        int result;
        std::string message;  // empty: no box
    } cases[] = {
        {false, 0, 1, ""},
        {true, 0, 0,
         "The desktop is unable to locate your default internet browser.\nPlease open the page '" + page +
             "' in a web browser."},
        {false, 4, 0,
         "Your default internet browser could not be started to open the page '" + page +
             "'.\nPlease open it in a web browser."},
    };
    for (const Case& c : cases) {
        ScriptedDesktop desktop;
        if (c.noBrowser) desktop.defaultApp.clear();
        desktop.openExit = c.openExit;
        pelmora::MessageCapture messages;
        EXPECT_EQ(U::OpenInBrowserOrTell(page, true), c.result);
        if (c.message.empty()) {
            EXPECT_TRUE(messages.Messages().empty());
        } else {
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].text, c.message);
        }
    }
}

// Runs three calls on one page: the first creates it and opens it, the second meets a browser that
// fails, the third finds no browser. Each block has its own MessageCapture, so a box is counted
// for the call that raised it.
TEST_F(Shell, ContactPageFailuresAreTold) {
    ScriptedDesktop desktop;
    const std::string page = (Root() / "CONTACT_US" / "contact_us.htm").string();
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(U::OpenContactUs(), 1);
        EXPECT_TRUE(messages.Messages().empty());
        // The page the browser was given is there, and it is ours.
        EXPECT_EQ(desktop.Opens(), (std::vector<Argv>{{"xdg-open", page}}));
        std::ifstream in(page);
        const std::string html{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(html.find("<title>Contact us</title>"), std::string::npos);
        EXPECT_NE(html.find("www.dragpelmora.example"), std::string::npos);
        // CONTACT_US is the one entry in the program folder, so writing the page left nothing else
        // beside it.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Root()), {}),
                  std::vector<fs::path>{Root() / "CONTACT_US"});
    }
    // A page the user keeps there is not written over.
    std::ofstream(page) << "own page";
    desktop.openExit = 1;
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(U::OpenContactUs(), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, "Your default internet browser is unable to open file '" + page +
                                                   "'\nPlease try to locate and open the file.");
    }
    // openExit stays at 1 from the step before, but the text is now the one for a missing browser,
    // since that is found out before anything is opened.
    desktop.defaultApp.clear();
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(U::OpenContactUs(), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  "The desktop is unable to locate your default internet browser.\nPlease open file '" + page + "'");
    }
    std::ifstream in(page);
    // The user's text has come through both later calls, so the page is written when it is missing
    // and otherwise left alone.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "own page");
}

// The two functions accept different things: here OpenFolderOrFile takes the folder D and turns
// down f.exe, while OpenExistingFile does the reverse. What is turned down gives 1 without a call
// to the desktop; a failure to open gives 2.
TEST_F(Shell, FilesAndFoldersMustExistBeforeTheDesktopIsAsked) {
    ScriptedDesktop desktop;
    fs::create_directories(Root() / "D");
    Touch(Root() / "D" / "f.exe");
    EXPECT_EQ(U::OpenFolderOrFile((Root() / "missing").string()), 1);
    EXPECT_EQ(U::OpenFolderOrFile((Root() / "D" / "f.exe").string()), 1);
    EXPECT_EQ(U::OpenExistingFile((Root() / "D").string()), 1);
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_EQ(U::OpenFolderOrFile((Root() / "D").string()), 0);
    EXPECT_EQ(U::OpenExistingFile((Root() / "D" / "f.exe").string()), 0);
    desktop.openExit = 2;
    EXPECT_EQ(U::OpenExistingFile((Root() / "D" / "f.exe").string()), 2);
    EXPECT_EQ(desktop.calls.back(), (Argv{"xdg-open", (Root() / "D" / "f.exe").string()}));
}

// The desktop's data folders and PATH of one test; put back afterwards.
class DesktopEnvironment {
public:
    // The values carry small traps. XDG_DATA_DIRS starts with a relative entry, which the XDG
    // rules say to ignore, and its real entry ends in a slash. PATH starts with a folder that does
    // not exist, so the search has to go on to the second one.
    explicit DesktopEnvironment(const fs::path& root) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH"}) {
            const char* value = std::getenv(name);
            // Copied into a string because the pointer from getenv may no longer hold after
            // setenv. An empty optional marks a variable that was not set, which is not the same
            // as one set to an empty text.
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        ::setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", ("relative:" + (root / "system").string() + "/").c_str(), 1);
        ::setenv("PATH", ((root / "none").string() + ":" + (root / "bin").string()).c_str(), 1);
    }
    ~DesktopEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // A copy would put the environment back a second time when it is destroyed, perhaps over
    // values set since.
    DesktopEnvironment(const DesktopEnvironment&) = delete;
    DesktopEnvironment& operator=(const DesktopEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Follows the chain from a *.drk file to the folder of its program: globs2 gives the type,
// xdg-mime names the entry for that type, the entry's Exec line names the program, and links are
// resolved before the folder is taken. The failing cases break the chain at different links, and
// each must end in an empty text.
TEST_F(Shell, DrkHandlerFolderByCase) {
    struct Case {
        const char* name;
        std::string userGlobs, systemGlobs;  // mime/globs2 of each data folder
        std::string defaultApp;              // what xdg-mime answers
        std::string entry;                   // desktop entry file, relative to the root
        std::string entryText;               // "<root>" stands for the test's folder
        std::string expected;                // relative to the root; "-" for an empty text
        std::string askedType;               // the type xdg-mime is asked for; empty: not asked
    };
    const std::string drk = "50:application/x-drk:*.drk\n";
    const std::string entry = "system/applications/dragpelmora.desktop";
    const std::string program = "[Desktop Entry]\nType=Application\nName=DragPelmora\nExec=DragPelmora %f\n";
    // Two cases traced: with globs of weight 40, 60 and 10 that all match *.drk, the type is
    // application/x-b, the one with 60. The id qel-dragpelmora.desktop is found as
    // qel/dragpelmora.desktop, a dash in the id standing for a folder below applications.
    const Case cases[] = {
        {"program found on PATH", "", drk, "dragpelmora.desktop", entry, program, "bin", "application/x-drk"},
        {"quoted path with a blank, through a link to the real program", "", drk, "dragpelmora.desktop", entry,
         "[Desktop Entry]\nExec=\"<root>/opt/Drag Pelmora/run\" %F\n", "real", "application/x-drk"},
        {"the user's type and entry first, an entry in a vendor folder",
         "60:application/x-pelmora-test:*.drk\n", drk, "qel-dragpelmora.desktop",
         "user/applications/qel/dragpelmora.desktop", "# comment\n[Desktop Entry]\nExec = <root>/bin/DragPelmora\n",
         "bin", "application/x-pelmora-test"},
        {"the heavier glob wins", "", "40:application/x-a:*.drk\n60:application/x-b:*.drk\n10:text/plain:*\n",
         "dragpelmora.desktop", entry, program, "bin", "application/x-b"},
        {"globs compare without regard to case", "", "50:application/x-drk:*.DRK\n", "dragpelmora.desktop", entry,
         program, "bin", "application/x-drk"},
        {"a case-sensitive glob does not match", "", "50:application/x-drk:*.DRK:cs\n", "dragpelmora.desktop", entry,
         program, "-", ""},
        {"the user's folder clears the system's globs", "0:application/x-drk:__NOGLOBS__\n", drk,
         "dragpelmora.desktop", entry, program, "-", ""},
        {"no type for the files", "", "50:application/x-other:*.dr\n", "dragpelmora.desktop", entry, program, "-",
         ""},
        {"no default application", "", drk, "", entry, program, "-", "application/x-drk"},
        {"the entry is not there", "", drk, "missing.desktop", entry, program, "-", "application/x-drk"},
        {"the program is not on PATH", "", drk, "dragpelmora.desktop", entry,
         "[Desktop Entry]\nExec=NoSuchProgram %f\n", "-", "application/x-drk"},
        {"the program named is not executable", "", drk, "dragpelmora.desktop", entry,
         "[Desktop Entry]\nExec=<root>/bin/readme.txt\n", "-", "application/x-drk"},
        {"Exec only in another group", "", drk, "dragpelmora.desktop", entry,
         "[Desktop Entry]\nName=x\n[Desktop Action new]\nExec=DragPelmora\n", "-", "application/x-drk"},
        {"an unclosed quote", "", drk, "dragpelmora.desktop", entry,
         "[Desktop Entry]\nExec=\"<root>/bin/DragPelmora\n", "-", "application/x-drk"},
        {"an id with a folder in it", "", drk, "../system/applications/dragpelmora.desktop", entry, program, "-",
         "application/x-drk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = Root() / "desktop";
        // Without this, the user's globs2 of one case, with its weight of 60, would still decide
        // the type in later cases that write none.
        fs::remove_all(root);
        const auto write = [&root](const fs::path& relative, std::string text) {
            // Exec lines need absolute paths, known only at run time, so each "<root>" is replaced
            // until none is left; 6 is the length of that mark. The text is taken by value so that
            // it can be changed here.
            for (std::size_t at; (at = text.find("<root>")) != std::string::npos;) text.replace(at, 6, root.string());
            fs::create_directories((root / relative).parent_path());
            std::ofstream(root / relative, std::ios::binary) << text;
        };
        const auto executable = [&](const fs::path& relative) {
            write(relative, "#!/bin/sh\n");
            fs::permissions(root / relative, fs::perms::owner_all);
        };
        // With no text the user's file is not written at all, so those cases also cover a data
        // folder without a globs2.
        if (!c.userGlobs.empty()) write("user/mime/globs2", "# weight:type:glob\n" + c.userGlobs);
        write("system/mime/globs2", c.systemGlobs);
        write(c.entry, c.entryText);
        executable("bin/DragPelmora");
        executable("real/DragPelmora");
        write("bin/readme.txt", "not a program");
        fs::create_directories(root / "opt" / "Drag Pelmora");
        // Exec names the link "run" in opt/Drag Pelmora, but the folder expected is "real", where
        // the link leads. The folder is made first because create_symlink does not create parents.
        fs::create_symlink(root / "real" / "DragPelmora", root / "opt" / "Drag Pelmora" / "run");
        DesktopEnvironment environment(root);
        ScriptedDesktop desktop;
        desktop.defaultApp = c.defaultApp;
        EXPECT_EQ(U::GetDrkHandlerFolder(), c.expected == "-" ? "" : (root / c.expected).string());
        // Without a type there is nothing to ask the desktop about, so the chain has to stop
        // before xdg-mime.
        if (c.askedType.empty()) {
            EXPECT_TRUE(desktop.calls.empty());
        } else {
            ASSERT_EQ(desktop.calls.size(), 1u);
            EXPECT_EQ(desktop.calls[0], (Argv{"xdg-mime", "query", "default", c.askedType}));
        }
    }
}

// The order is fixed as cc, bcc, Subject, Body, and a null list or empty text leaves its part out.
// The first part present follows "?", the later ones "&". Addresses are joined by ";" and stay as
// they are, while texts are encoded byte by byte: "Run 3 & 4?" becomes Run%203%20%26%204%3F, and
// the two UTF-8 bytes C3 A8 become %C3%A8.
TEST(MailToLink, PartsInOrderAndEveryTextEncoded) {
    const std::vector<std::string> a{"a"}, c{"c"}, b{"b"}, two{"x@y.it", "z@w.com"};
    struct Case {
        const std::vector<std::string>* to;
        const std::vector<std::string>* cc;
        const std::vector<std::string>* bcc;
        std::string subject, body, expected;
    };
    const Case cases[] = {
        {&a, nullptr, nullptr, "s", "", "mailto:a?Subject=s"},
        {&a, &c, nullptr, "s", "", "mailto:a?cc=c&Subject=s"},
        {&a, &c, &b, "s", "t", "mailto:a?cc=c&bcc=b&Subject=s&Body=t"},
        {nullptr, nullptr, &b, "", "", "mailto:?bcc=b"},
        {&two, nullptr, nullptr, "Run 3 & 4?", "", "mailto:x@y.it;z@w.com?Subject=Run%203%20%26%204%3F"},
        {&a, nullptr, nullptr, "", "l1\nl2#=", "mailto:a?Body=l1%0Al2%23%3D"},
        {&a, nullptr, nullptr, "\xC3\xA8", "", "mailto:a?Subject=%C3%A8"},
    };
    for (const Case& k : cases) EXPECT_EQ(U::BuildMailToLink(k.to, k.cc, k.bcc, k.subject, k.body), k.expected);
}

TEST(MailToLink, AttachmentRequestNamesTheFilesFromTheLast) {
    EXPECT_EQ(U::AttachmentRequestBody({"/d/F1.drk"}, "Please attach files", "into this e-mail", ""),
              "Please attach files'  /d/F1.drk;   'into this e-mail.\n\n");
    // F2 is named before F1, and the message's own body follows after a blank line.
    EXPECT_EQ(U::AttachmentRequestBody({"F1", "F2"}, "B", "A", "body"), "B'  F2; F1;   'A.\n\nbody");
}

// A mailto link carries no attachments here: the file is named in a request to attach it, placed
// in the body and encoded with it, so the quote becomes %27 and each slash %2F. The result is 1
// when the mail was handed over and 0 when not, the reverse of SendMailMapi.
TEST_F(Shell, SendMailToHandsTheEncodedLinkToTheMailProgram) {
    ScriptedDesktop desktop;
    const std::vector<std::string> to{"support@x.it"}, cc{"sw@x.it"}, files{"/data/run 1.drk"};
    EXPECT_EQ(U::SendMailTo(&to, &cc, nullptr, "Test & run", "", &files, "Please attach files", "into this e-mail"),
              1);
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0],
              (Argv{"xdg-email", "mailto:support@x.it?cc=sw@x.it&Subject=Test%20%26%20run&Body=Please%20attach%20files"
                                 "%27%20%20%2Fdata%2Frun%201.drk%3B%20%20%20%27into%20this%20e-mail.%0A%0A"}));
    desktop.helperMissing = true;
    EXPECT_EQ(U::SendMailTo(&to, nullptr, nullptr, "s", "", nullptr, "", ""), 0);
}

// The recipient text is split at ";" and trimmed, and the addresses come last as separate
// arguments. The empty bcc adds no option. The files are attached in the order given but listed in
// the body from the last.
TEST_F(Shell, SendMailAttachesTheFilesAndNamesThemInTheBody) {
    ScriptedDesktop desktop;
    const std::vector<std::string> files{"/d/F1.drk", "/d/F2.drk"};
    EXPECT_EQ(U::SendMailMapi("a@x.it; b@x.it", "c@x.it", "", "Subj", "Hi", &files), 0);
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0],
              (Argv{"xdg-email", "--utf8", "--cc", "c@x.it", "--subject", "Subj", "--body",
                    "\n\n\n/d/F2.drk\n/d/F1.drk\n\nHi", "--attach", "/d/F1.drk", "--attach", "/d/F2.drk", "a@x.it",
                    "b@x.it"}));
    // Three line ends, the list of paths, one more line end, then the body: with no files, the
    // four line ends meet.
    EXPECT_EQ(U::MailBodyWithPaths({}, "B"), "\n\n\n\nB");
}

TEST_F(Shell, SendMailFailuresAreAnsweredWithOne) {
    ScriptedDesktop desktop;
    EXPECT_EQ(U::SendMailMapi("", "", "", "s", "", nullptr), 1);  // nobody to send to
    EXPECT_TRUE(desktop.calls.empty());
    desktop.helperMissing = true;
    EXPECT_EQ(U::SendMailMapi("a@x", "", "", "s", "", nullptr), 1);
    desktop.helperMissing = false;
    desktop.openExit = 4;
    EXPECT_EQ(U::SendMailMapi("a@x", "", "", "s", "", nullptr), 1);
    desktop.openExit = 0;
    // The same call succeeds once both settings are back, so the answers of 1 above came from the
    // failures and not from the arguments.
    EXPECT_EQ(U::SendMailMapi("a@x", "", "", "s", "", nullptr), 0);
}

// Asked for, the reason of a failure is the launcher's error; a message
// handed over, or one with nobody to send to, leaves the text as it was.
TEST_F(Shell, SendMailSaysWhyItFailedWhenAsked) {
    // The number in the text is the helper's exit status, as with 4, or -1 when it did not start.
    // A caller cannot count on the text being filled in whenever the result is 1, as the case with
    // nobody to send to shows.
    struct Case {
        const char* what;
        const char* to;
        bool helperMissing;
        int exit;
        int result;
        const char* errorText;
    };
    const Case cases[] = {
        {"handed over", "a@x", false, 0, 0, "untouched"},
        {"nobody to send to", "", false, 0, 1, "untouched"},
        {"no mail program", "a@x", true, 0, 1, "Couldn't send message!\nError:-1"},
        {"mail program failed", "a@x", false, 4, 1, "Couldn't send message!\nError:4"},
    };
    for (const Case& c : cases) {
        ScriptedDesktop desktop;
        desktop.helperMissing = c.helperMissing;
        desktop.openExit = c.exit;
        std::string error = "untouched";
        EXPECT_EQ(U::SendMailMapi(c.to, "", "", "s", "", nullptr, &error), c.result) << c.what;
        EXPECT_EQ(error, c.errorText) << c.what;
    }
}

// The desktop's mail command can end well with no mail program behind it (it
// hands the link to a browser, or to nothing): a message goes out only when a
// mail program is set, for mailto links or by $MAILER; else both ways say
// that it did not, and nothing is started.
TEST_F(Shell, MailGoesOutOnlyWhenAMailProgramIsSet) {
    struct Case {
        const char* what;
        const char* mailProgram;  // what the desktop names for mailto links
        const char* mailer;       // $MAILER, or unset
        bool handedOver;
    };
    const Case cases[] = {
        {"a mail program for mailto links", "mail.desktop", nullptr, true},
        {"a mail program named by $MAILER", "", "mutt", true},
        {"none, though a browser is set", "", nullptr, false},
        {"none, $MAILER empty", "", "", false},
    };
    const std::vector<std::string> to{"a@x.it"}, files{"/d/F1.drk"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDesktop desktop;  // a browser is set for every other type
        desktop.mail.mailProgram = c.mailProgram;
        // A null mailer sets nothing. The variable is removed at the end of each turn, so the
        // "mutt" of the second case cannot reach the third, which needs it unset.
        if (c.mailer) ::setenv("MAILER", c.mailer, 1);
        std::string error = "untouched";
        EXPECT_EQ(U::SendMailMapi("a@x.it", "", "", "s", "", &files, &error), c.handedOver ? 0 : 1);
        EXPECT_EQ(error, c.handedOver ? "untouched" : "Couldn't send message!\nError:-1");
        EXPECT_EQ(U::SendMailTo(&to, nullptr, nullptr, "s", "", &files, "Please attach files", "into this e-mail"),
                  c.handedOver ? 1 : 0);
        // Two openings, one for each way of sending. When no mail program is set, xdg-email must
        // not even be tried, although the scripted one would report success.
        EXPECT_EQ(desktop.Opens().size(), c.handedOver ? 2u : 0u);
        ::unsetenv("MAILER");
    }
}

// The box for a file to send by hand names the file apart from its folder.
TEST(SendByHand, NamesTheFileAndTheFolderItLiesIn) {
    const struct {
        const char* path;
        const char* file;
    } cases[] = {
        {"/data/run 1.drk", "the file 'run 1.drk' from the folder '/data'"},
        {"/x.loe", "the file 'x.loe' from the folder '/'"},
        {"x.loe", "the file 'x.loe'"},
    };
    // The folder is named only when the path has one: "/x.loe" gives the folder '/', while the
    // bare "x.loe" gives no folder part.
    for (const auto& c : cases) {
        pelmora::MessageCapture messages;
        U::ShowSendByHand("the test file", "a@x.it", c.path);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, std::string("No mail program could be started to send the test "
                                                           "file.\nPlease write an e-mail to a@x.it and attach by "
                                                           "hand ") + c.file + ".");
    }
}

// The default launcher on harmless system programs: arguments reach the
// program as they are, output is captured, exit codes and missing programs tell.
TEST(DefaultLauncher, RunsFromAnArgumentVector) {
    // printf repeats its format for each further argument, so "%s|" with two arguments gives "a
    // b|$(x); y|". The blank did not split the first argument and $(x) was not expanded, which
    // shows that no shell was in between.
    const pelmora::LaunchResult echo = pelmora::LaunchProgram({"printf", "%s|", "a b", "$(x); y"}, true);
    EXPECT_TRUE(echo.started);
    EXPECT_EQ(echo.exitCode, 0);
    EXPECT_EQ(echo.output, "a b|$(x); y|");
    const pelmora::LaunchResult failing = pelmora::LaunchProgram({"false"});
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitCode, 1);
    // Having started is not enough for success; the exit status counts too.
    EXPECT_FALSE(pelmora::LaunchSucceeded(failing));
    EXPECT_FALSE(pelmora::LaunchProgram({"no-such-program-pelmora"}).started);
}

// A program that cannot be started tells why in the system's error number; a
// started one has none, whatever its exit status.
TEST(DefaultLauncher, AProgramThatCannotBeStartedGivesTheSystemsError) {
    const pelmora::LaunchResult missing = pelmora::LaunchProgram({"no-such-program-pelmora"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    const pelmora::testing::TempFolder folder;
    const std::filesystem::path script = folder.Path() / "not-runnable";
    std::ofstream(script) << "#!/bin/sh\n";
    // The file exists and can be read but has no execute bit, which makes the start fail with
    // EACCES rather than the ENOENT of a missing program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const pelmora::LaunchResult notRunnable = pelmora::LaunchProgram({script.string()});
    EXPECT_FALSE(notRunnable.started);
    EXPECT_EQ(notRunnable.error, EACCES);
    EXPECT_EQ(pelmora::LaunchProgram({"false"}).error, 0);
}

}  // namespace
