// The reports of a file failure and of any other failure.
#include "_common_code/gestione_utilita/failurereport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/notifier.h"

namespace {

TEST(ReportFileException, TextNamesCauseFunctionAndFile)
{
    const pelmora::FileException e{2, "/data/COLORS/Dragster.aic"};
    EXPECT_EQ(pelmora::FileExceptionReportText("Error occurred while loading default colors file.", e,
                                               "LoadDefaultColorsNew"),
              "Error occurred while loading default colors file.\n\nThe file could not be located.\n"
              "QEL Function: LoadDefaultColorsNew\nQEL File: /data/COLORS/Dragster.aic");
}

TEST(ReportFileException, CauseTexts)
{
    const struct {
        int cause;
        const char* text;
    } cases[] = {{0, "No error occurred."}, {13, "The disk is full."}, {14, "The end of file was reached."},
                 {15, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::FileExceptionCauseText(c.cause), c.text) << c.cause;
}

TEST(ReportFileException, CauseOfTheSystemsError)
{
    const struct {
        int error;
        const char* text;
    } cases[] = {{ENOENT, "The file could not be located."},
                 {ENOTDIR, "All or part of the path is invalid."},
                 {EROFS, "The file could not be accessed."},
                 {ENOSPC, "The disk is full."},
                 {EIO, "There was a hardware error."},
                 {0, "An unspecified error occurred."}};
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::FileExceptionCauseText(pelmora::FileExceptionCauseOfError(c.error)), c.text) << c.error;
}

TEST(ReportFileException, CauseNumberOfTheSystemsError)
{
    const struct {
        int error;
        int cause;
    } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {EACCES, 5}, {EROFS, 5}, {EISDIR, 5},
                 {EIO, 10},   {ENOSPC, 13}, {EDQUOT, 13},      {0, 1},      {EINVAL, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::FileExceptionCauseOfError(c.error), c.cause) << c.error;
    EXPECT_EQ(pelmora::FileExceptionReportText("Saving failed.", {pelmora::FileExceptionCauseOfError(ENOSPC), "/p/c.aic"},
                                               "Save"),
              "Saving failed.\n\nThe disk is full.\nQEL Function: Save\nQEL File: /p/c.aic");
}

TEST(ReportFileException, ShownWithAWarningIcon)
{
    pelmora::MessageCapture capture;
    pelmora::ReportFileException("Message", {5, "f"}, "Fn");
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].icon, pelmora::MessageIcon::Warning);
}

TEST(ReportException, TextByKind)
{
    pelmora::ExceptionInfo db;
    db.kind = pelmora::ExceptionKind::Database;
    db.errorMessage = "no table";
    db.returnCode = -1;
    db.errorText = "missing";
    db.stateText = "42S02";
    EXPECT_EQ(pelmora::ExceptionReportText("Msg", "Fn", &db),
              "Msg\n\nError: System DB exception\nCause: no table\nQEL Function: Fn\n"
              "ODBC return code: -1\nError description: missing\nODBC error code: 42S02");

    pelmora::ExceptionInfo memory;
    memory.kind = pelmora::ExceptionKind::Memory;
    memory.errorMessage = "out";
    EXPECT_EQ(pelmora::ExceptionReportText("Msg", "Fn", &memory),
              "Msg\n\nError: System Memory exception\nCause: out\nQEL Function: Fn");

    pelmora::ExceptionInfo other;
    other.errorMessage = "odd";
    EXPECT_EQ(pelmora::ExceptionReportText("Msg", "Fn", &other), "Msg\n\nCause: odd\nQEL Function: Fn");
    EXPECT_EQ(pelmora::ExceptionReportText("Msg", "Fn", nullptr),
              "Msg\n\nError: Unidentified system exception\nQEL Function: Fn");
}

}  // namespace
