#include "platform/notifier.h"

#include <gtest/gtest.h>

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
        pelmora::ShowMessage("inner");
        EXPECT_EQ(inner.Messages().size(), 1u);
    }
    pelmora::ShowMessage("outer");
    ASSERT_EQ(outer.Messages().size(), 1u);
    EXPECT_EQ(outer.Messages()[0].text, "outer");
}

TEST(Notifier, TraceGoesToTheSink) {
    pelmora::TraceCapture capture;
    pelmora::Trace("Apri");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "Apri");
}
