/*
 * Checks that messages and trace lines go to whatever currently receives them, and that a
 * message's answer comes back to the caller. ShowMessage and Trace take no receiver, so the
 * captures and the handler work through shared state that each test must leave as it found it.
 */
#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(Notifier, CaptureRecordsMessagesAndAnswers) {
    pelmora::MessageCapture capture(pelmora::ResultNo);
    int answer = pelmora::ShowMessage("Save the test?", pelmora::MessageIcon::Question, pelmora::ButtonsYesNo);
    EXPECT_EQ(answer, pelmora::ResultNo);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].text, "Save the test?");
    EXPECT_EQ(capture.Messages()[0].icon, pelmora::MessageIcon::Question);
    EXPECT_EQ(capture.Messages()[0].buttons, pelmora::ButtonsYesNo);
}

TEST(Notifier, NestedCapturesRestoreTheOuterOne) {
    pelmora::MessageCapture outer;
    {
        pelmora::MessageCapture inner;
        // Goes to the inner capture alone: the outer one must still count a single message after
        // the block ends.
        pelmora::ShowMessage("inner");
        EXPECT_EQ(inner.Messages().size(), 1u);
    }
    pelmora::ShowMessage("outer");
    ASSERT_EQ(outer.Messages().size(), 1u);
    EXPECT_EQ(outer.Messages()[0].text, "outer");
}

// A message counts as shown until its answer is back, also when it is said
// inside another one's answer and when the handler ends by an exception.
TEST(Notifier, AMessageIsShowingUntilItsAnswerIsBack) {
    EXPECT_FALSE(pelmora::MessageShowing());
    std::vector<bool> seen;
    pelmora::SetMessageHandler([&seen](const pelmora::Message& m) {
        seen.push_back(pelmora::MessageShowing());
        if (m.text == "outer")
            pelmora::ShowMessage("inner");
        seen.push_back(pelmora::MessageShowing());
        if (m.text == "throw")
            throw std::runtime_error("no box");
        return int(pelmora::ResultOk);
    });
    pelmora::ShowMessage("outer");
    // In order: outer before, inner before, inner after, outer after. The last would be false if
    // the inner answer simply cleared a flag.
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(pelmora::MessageShowing());
    EXPECT_THROW(pelmora::ShowMessage("throw"), std::runtime_error);
    EXPECT_FALSE(pelmora::MessageShowing());
    // The handler holds a reference to the local vector, so it must not outlive this test.
    pelmora::SetMessageHandler({});
}

TEST(Notifier, TraceGoesToTheSink) {
    pelmora::TraceCapture capture;
    pelmora::Trace("Apri");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "Apri");
}
