#include <gtest/gtest.h>

#include <QSignalSpy>

#include "_common_code/xwinapp/single_instance.h"
#include "download/qeldownloadapp.h"
#include "download_fixture.h"
#include "platform/notifier.h"
#include "tests/support/event_turns.h"

namespace qeldownload {
namespace {

using Application = testing::DownloadFolder;

TEST_F(Application, ASecondStartIsRefusedAndWakesTheFirst) {
    pelmora::SingleInstance first(QString::fromStdString(XQELWinApp_KZV::kInstanceBaseName));
    ASSERT_TRUE(first.Acquire());
    QSignalSpy woken(&first, &pelmora::SingleInstance::activationRequested);
    pelmora::MessageCapture boxes;
    CQelDownloadApp second;
    second.SetCommandLine("-ver9.9");
    EXPECT_EQ(second.InitInstance(), 0);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "Sorry, another QEL-application is running.");
    EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Information);
    EXPECT_TRUE(woken.wait(eventturns::kBoundMs) || woken.count() == 1);
    // The refused start read no switches.
    EXPECT_EQ(second.GetVersionText(), "");
}

}  // namespace
}  // namespace qeldownload
