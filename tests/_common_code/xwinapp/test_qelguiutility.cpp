#include "_common_code/xwinapp/qelguiutility.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowseForFolder, OneTrailingSlashGoesTheRootStays)
{
    const struct {
        const char* chosen;
        const char* expected;
    } cases[] = {{"/home/user/tests/", "/home/user/tests"}, {"/home/user", "/home/user"}, {"/", "/"}, {"", ""}};
    for (const auto& c : cases) {
        pelmora::SetFolderChooser([&](QWidget*, const std::string& title) {
            EXPECT_EQ(title, "Export folder");
            return std::string(c.chosen);
        });
        EXPECT_EQ(pelmora::BrowseForFolder(nullptr, "Export folder"), c.expected) << c.chosen;
    }
    pelmora::SetFolderChooser({});
}

TEST(CreateDefaultFont, MadeOnceAndThenLeftAlone)
{
    std::optional<QFont> font;
    pelmora::CreateDefaultFont(font);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->family(), QStringLiteral("Arial"));
    EXPECT_EQ(font->pixelSize(), 14);
    EXPECT_FALSE(font->italic());

    std::optional<QFont> mine = QFont(QStringLiteral("Courier"), 20);
    pelmora::CreateDefaultFont(mine);
    EXPECT_EQ(mine->family(), QStringLiteral("Courier"));
}

}  // namespace
