// What reading a long hand-over list costs the system: a season's list names
// thousands of test files in a few folders, many moved or deleted since. Each
// entry's file is looked at once, its folder once for the whole reading, so
// that following links and '..' steps to where each file lies costs no more
// than looking at the file did.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"
#include "tests/proofs/libc_faults.h"
#include "tests/proofs/running_analysis.h"

namespace fs = std::filesystem;

namespace {

class HandOverReadingCost : public testdb::ProgramFolderTest {};

TEST_F(HandOverReadingCost, EachListedFileIsLookedAtOnce)
{
    constexpr int kEntries = 2000;
    const fs::path season = home_ / "DATA" / "Season";
    fs::create_directories(season);
    proofs::RunningAnalysis analysis(folder_);
    ASSERT_TRUE(analysis.Opened()) << analysis.OpenError();
    for (const std::string& folder : {season.string() + "/", std::string("Season/")}) {
        SCOPED_TRACE(folder);
        {
            std::ofstream out(home_ / CFileHandOverList::kOpenListName, std::ios::binary);
            out << "[GENERAL]\r\nNFILES=" << kEntries << "\r\n";
            for (int n = 1; n <= kEntries; ++n)
                out << CFileHandOverList::EntryKey("PATH", n) << "=" << folder << "\r\n"
                    << CFileHandOverList::EntryKey("NAME", n) << "=gone" << n << ".drk\r\n";
        }
        faults::Arm(faults::kLook, 0);
        const bool read = analysis.Activated();
        const int looks = faults::Disarm();
        EXPECT_TRUE(read);
        EXPECT_FALSE(fs::exists(home_ / CFileHandOverList::kOpenListName));
        EXPECT_EQ(analysis.LoadedTests(), 0);
        // One look at each file, and a few for the reading itself.
        EXPECT_LE(looks, kEntries + 100);
    }
}

}  // namespace
