// The main frame on a small screen: the run manager, the time plot and the
// run report each fill the workspace and show their controls whole.
#include <QApplication>
#include <QTest>

#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"
#include "analysis/wndmdichild.h"
#include "tests/analysis/app_fixture.h"
#include "tests/support/window_fit.h"

namespace {

class MainFrameSizes : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterPelmoraViews();
        app_ = std::make_unique<CPelmoraApp>();
        ASSERT_EQ(app_->InitInstance(QStringList()), 1);
        frame_ = app_->GetMainFrame();
    }
    void TearDown() override
    {
        app_->ExitInstance();
        app_.reset();
        ForgetPelmoraViews();
        AppFixture::TearDown();
    }

    std::unique_ptr<CPelmoraApp> app_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameSizes, EachViewFillsTheWorkspaceOnASmallScreen)
{
    frame_->showNormal();
    frame_->resize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight);
    QApplication::processEvents();
    const std::filesystem::path path = MakeTest("Event/run.drk");
    ASSERT_EQ(frame_->GetDocument()->LoadRun(path.string(), -1, 1), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->FindFrame(0) && frame_->FindFrame(3); }, 2000));
    for (const QSize size : {QSize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight), QSize(1280, 1024)}) {
        frame_->resize(size);
        for (const auto& [kind, name] :
             {std::pair{-1, "run_manager"}, std::pair{0, "time_plot"}, std::pair{3, "run_report"}}) {
            frame_->ActivateView(kind);
            CWndMDIChild* child = frame_->FindFrame(kind);
            ASSERT_NE(child, nullptr) << name;
            // The workspace settles activation and window states through its
            // event queue, which a loaded machine may need more than one pass for.
            EXPECT_TRUE(QTest::qWaitFor([child] { return child->isMaximized(); }, 3000)) << name;
            windowfit::Save(*frame_, "main_" + std::to_string(size.width()) + "_" + name);
        }
    }
}

}  // namespace
