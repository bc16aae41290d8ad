#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "download/logger/path_functions.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

TEST(MakeUniqueName, NumbersTheName) {
    struct Case {
        const char* path;
        const char* separator;
        int width;
        const char* name;
        const char* newPath;
    } cases[] = {
        {"/t/RUN.drk", "_", 3, "RUN_001", "/t/RUN_001.drk"},
        {"/t/RUN_001.drk", "_", 3, "RUN_002", "/t/RUN_002.drk"},
        {"/t/RUN_009.drk", "_", 3, "RUN_010", "/t/RUN_010.drk"},
        {"/t/RUN_999.drk", "_", 3, "RUN_1000", "/t/RUN_1000.drk"},
        {"/t/1234.drk", "_", 3, "1234_235", "/t/1234_235.drk"},
        {"/t/AB.drk", "_", 3, "AB_001", "/t/AB_001.drk"},
        {"/t/RUN005", "", 3, "RUN006", "/t/RUN006"},
        {"RUN-07.drk", "-", 2, "RUN-08", "RUN-08.drk"},
    };
    for (const Case& c : cases) {
        std::string name, path;
        CPathFunctions::MakeUniqueName(c.path, c.separator, c.width, name, path);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(path, c.newPath) << c.path;
        EXPECT_EQ(CPathFunctions::MakeUniqueNameText(c.path, c.separator, c.width), c.name);
        EXPECT_EQ(CPathFunctions::MakeUniquePath(c.path, c.separator, c.width), c.newPath);
    }
}

// A counter is three digits: a tail with a sign, a blank or a letter is part
// of the name, which gets the first counter.
TEST(MakeUniqueName, ATailThatIsNotAllDigitsIsNoCounter) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/t/run-09.drk", "run-09_001"},   {"/t/RUN_-01.drk", "RUN_-01_001"},
                 {"/t/RUN_ 12.drk", "RUN_ 12_001"}, {"/t/RUN_+12.drk", "RUN_+12_001"},
                 {"/t/RUN_12a.drk", "RUN_12a_001"}, {"/t/12.drk", "12_001"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CPathFunctions::MakeUniqueNameText(c.path, "_", 3), c.name) << c.path;
        EXPECT_EQ(CPathFunctions::MakeUniquePath(c.path, "_", 3), std::string("/t/") + c.name + ".drk") << c.path;
    }
}

// Each part of a split copy follows the one before under the next number.
TEST(MakeSplitPartName, NumbersThePartsInTurn) {
    const struct {
        const char* target;
        const char* next;
        const char* counter;
    } cases[] = {{"/t/RUN.bin", "/t/RUN_001.bin", "001"},
                 {"/t/RUN_001.bin", "/t/RUN_002.bin", "002"},
                 {"/t/RUN_999.bin", "/t/RUN_1000.bin", "1000"},
                 {"/t/part", "/t/part_001", "001"},
                 {"/t/v1.2/x_7.bin", "/t/v1.2/x_7_001.bin", "001"}};
    for (const auto& c : cases) {
        std::string next, counter;
        CPathFunctions::MakeSplitPartName(c.target, next, counter);
        EXPECT_EQ(next, c.next) << c.target;
        EXPECT_EQ(counter, c.counter) << c.target;
    }
}

TEST(FormatNextCounter, ReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        int width;
        int result, counter;
        const char* counterText;
    } cases[] = {{"0", 3, 1, 1, "001"},   {"11", 3, 1, 12, "012"},  {"999", 3, 1, 1000, "1000"},
                 {" -5", 2, 1, -4, "-04"}, {"-13", 3, 1, -12, "-012"}, {".KZV", 3, 0, 1, "001"},
                 {"", 3, 0, 1, "001"}};
    for (const Case& c : cases) {
        std::string text;
        int counter = 0;
        EXPECT_EQ(CPathFunctions::FormatNextCounter(c.text, text, counter, c.width), c.result) << c.text;
        EXPECT_EQ(counter, c.counter) << c.text;
        EXPECT_EQ(text, c.counterText) << c.text;
    }
}

TEST(PathParts, MergeAndChangeExtension) {
    EXPECT_EQ(CPathFunctions::ChangeExtension("/t/RUN", ".drk"), "/t/RUN.drk");
    EXPECT_EQ(CPathFunctions::ChangeExtension("/t/RUN.imd", ".drk"), "/t/RUN.drk");
    EXPECT_EQ(CPathFunctions::ChangeExtension("/t/RUN.imd", "drk"), "/t/RUN.drk");
    EXPECT_EQ(CPathFunctions::ChangeExtension("/t/RUN", "drk"), "/t/RUNdrk");
    EXPECT_EQ(CPathFunctions::MergePath("/data/old.drk", "/elsewhere/NEW.imd"), "/data/NEW.imd");
    EXPECT_EQ(CPathFunctions::MergePath("/data/old.drk", "NEW"), "/data/NEW.drk");
    EXPECT_EQ(CPathFunctions::MergePath("/data/old.drk", ".x"), "/data/old.x");
    EXPECT_EQ(CPathFunctions::GetFolderPart("/a/b/c.drk"), "/a/b/");
    EXPECT_EQ(CPathFunctions::GetFileNamePart("/a/b/c.drk"), "c.drk");
    EXPECT_EQ(CPathFunctions::GetNamePart("/a/b/c.x.drk"), "c.x");
    EXPECT_EQ(CPathFunctions::GetExtPart("/a/b/c.drk"), ".drk");
    EXPECT_EQ(CPathFunctions::GetDrivePart("/a/b/c.drk"), "");
}

TEST(PathChecks, FilesAndFolders) {
    pelmora::testing::TempFolder folder;
    const std::filesystem::path file = folder.Path() / "a.drk";
    std::ofstream(file) << "x";
    const std::string dir = folder.Path().string();
    EXPECT_TRUE(CPathFunctions::FileExists(file.string()));
    EXPECT_FALSE(CPathFunctions::FileExists(dir));
    EXPECT_TRUE(CPathFunctions::FolderExists(dir + "/"));
    EXPECT_FALSE(CPathFunctions::FolderExists(file.string()));
    EXPECT_TRUE(CPathFunctions::PathOrFolderExists((folder.Path() / "missing.drk").string()));
    EXPECT_FALSE(CPathFunctions::PathOrFolderExists((folder.Path() / "no" / "missing.drk").string()));
    EXPECT_TRUE(CPathFunctions::PathOrFolderExists(dir));
    EXPECT_FALSE(CPathFunctions::PathOrFolderExists(""));
}

}  // namespace
}  // namespace qeldownload
