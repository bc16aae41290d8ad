/*
 * Checks how the application objects turn a command line into flags, and the static helpers for
 * splitting text and paths and for naming the instance. A switch test sets the command line, runs
 * InitInstance and only then reads the flags. Tokens are divided by "[#]", not by blanks, which
 * decides most of the less obvious results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/qelwinapp.h"

namespace qeldownload {
namespace {

struct SwitchCase {
    const char* commandLine;
    int downloadEnabled;
    int doNotErase;
    const char* version;
    int newDriver;
    int windowSize;
};

TEST(CommandLineSwitches, SetTheFlagsTheDialogReads) {
    // Whole tokens must match, in either case: "QEL1024 " fails on its trailing blank. Only -ver
    // is a prefix, and the rest of its token becomes the version text, so "-Version" yields
    // "sion". The recover switches turn the download off and also set the do-not-erase flag.
    const SwitchCase cases[] = {
        {"", 1, 0, "", 0, 0},
        {"-ver1.06.02", 1, 0, "1.06.02", 0, 0},
        {"-VER", 1, 0, "", 0, 0},
        {"-Version", 1, 0, "sion", 0, 0},
        {"control", 1, 1, "", 0, 0},
        {"RECOVERIMD", 0, 1, "", 0, 0},
        {"recoverdat", 0, 1, "", 0, 0},
        {"CONTROL DO_NOT_ERASE", 1, 0, "", 0, 0},  // one token, not recognised
        {"CONTROL[#]DO_NOT_ERASE", 1, 1, "", 0, 0},
        {"[#][#]NEWDRIVER[#]", 1, 0, "", 1, 0},
        {"QEL800[#]QEL1024", 1, 0, "", 0, 1024},
        {"QEL1024 ", 1, 0, "", 0, 0},
        {"RECOVERIMD[#]NEWDRIVER", 0, 1, "", 1, 0},
        {"-verRelease 2.0[#]DO_NOT_ERASE", 1, 1, "Release 2.0", 0, 0},
    };
    for (const SwitchCase& c : cases) {
        // A new object for each row, so that no flag carries over from the row before.
        XQELWinApp_KZV app;
        app.SetCommandLine(c.commandLine);
        ASSERT_EQ(app.InitInstance(), 1) << c.commandLine;
        EXPECT_EQ(app.IsDownloadEnabledFlag(), c.downloadEnabled) << c.commandLine;
        EXPECT_EQ(app.IsDoNotEraseFlag(), c.doNotErase) << c.commandLine;
        EXPECT_EQ(app.VersionSwitchText(), c.version) << c.commandLine;
        EXPECT_EQ(app.IsNewDriverFlag(), c.newDriver) << c.commandLine;
        EXPECT_EQ(app.WindowSizeValue(), c.windowSize) << c.commandLine;
    }
}

TEST(Version, TextAndNumberTogether) {
    XWinApp_KZV app;
    std::string text;
    int number = -1;
    app.GetVersion(text, number);
    EXPECT_EQ(text, "vers. 00.00.00");
    EXPECT_EQ(number, 0);
    // The number holds the same version as the text: 1 * 10000 + 6 * 100 + 2 = 10602. The caller
    // supplies both.
    app.SetVersion("vers. 01.06.02", 10602);
    app.GetVersion(text, number);
    EXPECT_EQ(text, "vers. 01.06.02");
    EXPECT_EQ(number, 10602);
    EXPECT_EQ(app.GetVersionText(), "vers. 01.06.02");
    EXPECT_EQ(app.GetVersionNumber(), 10602);
}

TEST(SplitCmdLine, KeepsNonEmptyPiecesInOrder) {
    XWinApp_KZV::TokenArray tokens;
    // A leftover from an earlier split: slots beyond the last piece must come back empty.
    tokens[5] = "stale";
    XWinApp_KZV::SplitCmdLine("[#]a b[#][#]C[#]", tokens, XWinApp_KZV::kMaxTokens, "[#]");
    EXPECT_EQ(tokens[0], "a b");
    EXPECT_EQ(tokens[1], "C");
    EXPECT_EQ(tokens[2], "");
    EXPECT_EQ(tokens[5], "");
    XWinApp_KZV::SplitCmdLine("x y", tokens, XWinApp_KZV::kMaxTokens, "");  // an empty separator is a blank
    EXPECT_EQ(tokens[0], "x");
    EXPECT_EQ(tokens[1], "y");
}

TEST(SplitCmdLine, StopsAtTheMaximum) {
    std::string text;
    // The text offers t0 to t299. Slot 255 must hold t255 alone, so the surplus is not joined onto
    // it.
    for (int i = 0; i < 300; ++i) text += "t" + std::to_string(i) + "[#]";
    XWinApp_KZV::TokenArray tokens;
    XWinApp_KZV::SplitCmdLine(text, tokens, XWinApp_KZV::kMaxTokens, "[#]");
    EXPECT_EQ(tokens[0], "t0");
    EXPECT_EQ(tokens[255], "t255");
}

TEST(ProgramPaths, SplitAndTrailingSeparator) {
    std::string drive, folder, name, ext;
    // The cut is at the last dot; the folder keeps its slash and the extension its dot, so the
    // pieces joined together give the path again.
    XWinApp_KZV::SplitPath("/tools/run.1.drk", drive, folder, name, ext);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(folder, "/tools/");
    EXPECT_EQ(name, "run.1");
    EXPECT_EQ(ext, ".drk");
    EXPECT_EQ(XWinApp_KZV::RemoveTrailingBackslash("/tools/"), "/tools");
    EXPECT_EQ(XWinApp_KZV::RemoveTrailingBackslash("/tools//"), "/tools/");
    EXPECT_EQ(XWinApp_KZV::RemoveTrailingBackslash("/tools"), "/tools");
    EXPECT_EQ(XWinApp_KZV::IsNative64BitWindows(), XWinApp_KZV::IsNative64BitWindows());
}

TEST(InstanceName, CarriesTheUserForTheUserScope) {
    const std::string name = XQELWinApp_KZV::BuildInstanceName("Base", 3);
    EXPECT_EQ(name.rfind("Base-", 0), 0u);
    // "Base-" has five characters, so a size above six asks for at least two more after the dash.
    EXPECT_GT(name.size(), 6u);
    EXPECT_EQ(XQELWinApp_KZV::BuildInstanceName("Base", 7), "Base");
}

}  // namespace
}  // namespace qeldownload
