#include "_common_code/xwinapp/xmdiframewnd.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "_common_code/clogo/logo.h"
#include "_common_code/xwinapp/xwinapp.h"
#include "platform/notifier.h"

namespace {

class Frame : public CXMDIFrameWnd {
public:
    explicit Frame(bool toolbarsOk, QString logo = QStringLiteral(":/missing.png"))
        : CXMDIFrameWnd(std::move(logo), "Logo_03.bmp"), ok_(toolbarsOk)
    {
    }
    bool CreateToolBars() override { return ok_; }

private:
    bool ok_;
};

TEST(XMDIFrameWnd, FailedToolbarsFailTheFrame)
{
    Frame frame(false);
    EXPECT_FALSE(frame.OnCreate());
}

TEST(XMDIFrameWnd, NoLogoPictureNoLogoButTheFrameStands)
{
    Frame frame(true);
    EXPECT_TRUE(frame.OnCreate());
    EXPECT_EQ(frame.LogoButton(), nullptr);
    EXPECT_EQ(frame.GetLogoFileName(), "Logo_03.bmp");
}

TEST(XMDIFrameWnd, LogoClickOpensTheWebSiteOrSaysWhyNot)
{
    // The logo takes the size of any picture the frame is given.
    QImage picture(60, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = QDir::temp().filePath(QStringLiteral("xmdiframe_logo.png"));
    ASSERT_TRUE(picture.save(path));
    CXWinApp app("App", " rel", "b", "App.ini", "r", "d", false, "m");
    Frame frame(true, path);
    ASSERT_TRUE(frame.OnCreate());
    ASSERT_NE(frame.LogoButton(), nullptr);
    EXPECT_EQ(frame.LogoButton()->size(), QSize(60, 20));

    std::vector<std::string> urls;
    CXWinApp::SetUrlOpener([&](const std::string& url) {
        urls.push_back(url);
        return true;
    });
    pelmora::MessageCapture messages;
    QTest::mousePress(frame.LogoButton(), Qt::LeftButton);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], std::string("http://") + CXWinApp::WebSiteAddress());
    EXPECT_TRUE(messages.Messages().empty());

    CXWinApp::SetUrlOpener([](const std::string&) { return false; });
    QTest::mousePress(frame.LogoButton(), Qt::LeftButton);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, std::string("Your default internet browser is unable to open the QEL "
                                                       "website.\nPlease visit website '") +
                                               CXWinApp::WebSiteAddress() + "'");
    CXWinApp::SetUrlOpener({});
    QFile::remove(path);
}

}  // namespace
