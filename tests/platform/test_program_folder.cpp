/*
 * Checks which folders the platform layer picks for the program, its shipped data and the user's
 * configuration. For the configuration folder, an override must beat the environment variable.
 * Overrides and environment variables belong to the whole process, so a test that sets one clears
 * it again before it ends; the default case relies on no override being left behind.
 */
#include "platform/program_folder.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/platform/temp_folder.h"

TEST(ProgramFolder, OverrideWinsAndIsCreated) {
    pelmora::testing::TempFolder dir;
    auto wanted = dir.Path() / "prog";
    pelmora::SetProgramFolderOverride(wanted);
    EXPECT_EQ(pelmora::ProgramFolder(), wanted.lexically_normal());
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
    pelmora::SetProgramFolderOverride({});
}

TEST(ProgramFolder, EnvironmentVariableNamesTheFolder) {
    pelmora::testing::TempFolder dir;
    auto wanted = dir.Path() / "home";
    ::setenv("PELMORA_HOME", (wanted.string() + "/").c_str(), 1);
    // Kept in a local so that the variable can be unset before the check.
    auto got = pelmora::ProgramFolder();
    ::unsetenv("PELMORA_HOME");
    EXPECT_EQ(got.generic_string(), wanted.generic_string());  // no trailing '/'
}

TEST(ProgramFolder, DefaultsToTheExecutablesFolder) {
    ::unsetenv("PELMORA_HOME");
    EXPECT_EQ(pelmora::ProgramFolder(), pelmora::ExecutableFolder().lexically_normal());
}

TEST(ProgramFolder, ShippedDataHoldsTheDatabaseScripts) {
    EXPECT_TRUE(std::filesystem::is_directory(pelmora::ShippedDataFolder()));
}

TEST(UserConfigFolder, FollowsXdgConfigHomeUnlessOverridden) {
    pelmora::testing::TempFolder dir;
    ::setenv("XDG_CONFIG_HOME", (dir.Path() / "cfg").c_str(), 1);
    EXPECT_EQ(pelmora::UserConfigFolder(), (dir.Path() / "cfg" / "DragPelmora").lexically_normal());
    // XDG_CONFIG_HOME is still set here, so the override has to beat it, and no DragPelmora
    // subfolder is added.
    pelmora::SetUserConfigFolderOverride(dir.Path() / "mine");
    EXPECT_EQ(pelmora::UserConfigFolder(), (dir.Path() / "mine").lexically_normal());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "mine"));
    pelmora::SetUserConfigFolderOverride({});
    ::unsetenv("XDG_CONFIG_HOME");
}
