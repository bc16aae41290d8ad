// The tool the paper tests read printed pages with: it waits for a tool
// however long it takes, and a tool that is missing or fails fails the test
// that called it instead of letting it pass unseen.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/temp_folder.h"
#include "tests/support/pdf_tool.h"

namespace {

// The failures a call reports, caught instead of failing this test.
std::vector<std::string> FailuresOf(const std::function<void()>& call)
{
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        call();
    }
    std::vector<std::string> failures;
    for (int i = 0; i < results.size(); ++i)
        failures.push_back(results.GetTestPartResult(i).message());
    return failures;
}

TEST(PdfTool, AToolThatIsMissingOrFailsFailsTheTestWithWhatWentWrong)
{
    const pelmora::testing::TempFolder folder;
    const QString absent = QString::fromStdString((folder.Path() / "absent.pdf").string());
    const struct {
        const char* what;
        QString tool;
        QStringList arguments;
        std::vector<std::string> told;
    } cases[] = {
        {"missing", "pelmora-no-such-tool", {}, {"pelmora-no-such-tool could not be started", "scripts/setup"}},
        {"fails", "pdfinfo", {absent}, {"pdfinfo " + absent.toStdString(), "exit code 1", "absent.pdf"}},
        {"crashes", "sh", {"-c", "kill -SEGV $$"}, {"sh -c", "crashed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString output = "not run";
        const std::vector<std::string> failures = FailuresOf([&] { output = pdftool::Run(c.tool, c.arguments); });
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        ASSERT_EQ(failures.size(), 1u);
        for (const std::string& told : c.told)
            EXPECT_NE(failures[0].find(told), std::string::npos) << told << "\n" << failures[0];
    }
}

// What the tool wrote on its error output is in the failure: poppler says
// there why it could not read the file.
TEST(PdfTool, AFailureQuotesTheToolsErrorOutput)
{
    const std::vector<std::string> failures =
        FailuresOf([] { pdftool::Run("sh", {"-c", "echo 'the page is torn' >&2; exit 3"}); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("exit code 3"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("the page is torn"), std::string::npos) << failures[0];
}

// A loaded machine may take long for a tool: its output is read once it
// ends, however long that is (this one takes longer than half a minute).
TEST(PdfTool, WaitsForAToolUntilItEnds)
{
    QString output;
    const std::vector<std::string> failures =
        FailuresOf([&] { output = pdftool::Run("sh", {"-c", "sleep 31; echo whole"}); });
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(output, "whole\n");
}

}  // namespace
