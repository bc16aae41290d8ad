/*
 * Gives one test its own temporary folder and redirects the program and settings folders into it
 * for as long as the test runs. The path methods only build names below that folder, so a test
 * that needs the database calls CreateDatabase before it uses DatabaseFile.
 */
#pragma once
// A fresh program folder and settings folder for one test; the test database
// is made from the shipped SQL when a test asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload::testing {

class DownloadFolder : public ::testing::Test {
protected:
    void SetUp() override {
        pelmora::SetProgramFolderOverride(folder_.Path());
        std::filesystem::create_directories(folder_.Path() / "config");
        pelmora::SetUserConfigFolderOverride(folder_.Path() / "config");
    }
    void TearDown() override {
        // Clearing both overrides keeps the next test in the same process from inheriting this
        // test's folder.
        pelmora::SetProgramFolderOverride("");
        pelmora::SetUserConfigFolderOverride("");
    }
    std::filesystem::path Folder() const { return folder_.Path(); }
    std::filesystem::path DatabaseFile() const { return folder_.Path() / "DATABASE" / "DrkTest_DB_200run.db"; }
    std::filesystem::path SettingsFile() const { return folder_.Path() / "config" / "QEL_scaricocentraline.ini"; }
    // A failed ASSERT_TRUE leaves only this method; a caller that cannot go on without the
    // database checks HasFatalFailure after the call.
    void CreateDatabase() {
        std::filesystem::create_directories(folder_.Path() / "DATABASE");
        std::string error;
        ASSERT_TRUE(pelmora::CreateDatabaseFromScript(
            DatabaseFile(), pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql", error))
            << error;
    }
    // A file that cannot be opened reads as an empty string, just like an empty file.
    static std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteText(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

private:
    pelmora::testing::TempFolder folder_;
};

}  // namespace qeldownload::testing
