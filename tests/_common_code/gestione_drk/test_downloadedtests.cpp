// What a killed writer leaves beside its target is cleared at the next start:
// only our own hidden temporaries, and only those no writer still holds.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "_common_code/gestione_drk/downloadedtests.h"
#include "platform/atomic_file.h"
#include "tests/_common_code/database_prove/config_program_folder.h"

namespace fs = std::filesystem;

namespace {

class StaleTemporaries : public ConfiguredProgramFolder {};

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(StaleTemporaries, OnlyOurUnheldTemporariesGo)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const char* kept[] = {"run.drk", ".bashrc.backup", ".run.drk.ab12", ".notes.txt.Ab12Cd", ".drk.Ab12Cd",
                          "run.drk.Ab12Cd"};
    const char* stale[] = {".run.drk.Ab12Cd", ".run 2.IMD.x9Y8z7", ".FileToOpen.kjs.QwErTy"};
    for (const char* name : kept) std::ofstream(data / name) << "x";
    for (const char* name : stale) std::ofstream(data / name) << "half";
    // A writer at work: its temporary is held until it is renamed into place.
    pelmora::AtomicFile writing;
    ASSERT_TRUE(writing.Create(data / "live.drk"));
    ASSERT_TRUE(writing.Write("abc", 3));
    const std::set<std::string> before = Names(data);

    EXPECT_EQ(pelmora::RemoveStaleTemporaries(data.string()), 3);
    std::set<std::string> expected = before;
    for (const char* name : stale) expected.erase(name);
    EXPECT_EQ(Names(data), expected);
    ASSERT_TRUE(writing.Commit());
    EXPECT_TRUE(fs::exists(data / "live.drk"));
}

}  // namespace
