// A save on a disk that stays full: the user is told which file and why, the
// test file is as it was, and no empty backup copy is left beside it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/testfilemessage.h"
#include "platform/notifier.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/proofs/libc_faults.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const unsigned char kUnits[4] = {1, 1, 1, 1};

class FullDiskSaves : public ConfiguredProgramFolder {
protected:
    pelmora::MessageCapture messages_;
};

}  // namespace

TEST_F(FullDiskSaves, TheMessageNamesTheFileAndTheFullDiskAndNoEmptyBackupStays)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const fs::path path = data / "test.drk";
    for (const int loadSamples : {1, 0}) {  // 0: only the header is rewritten
        SCOPED_TRACE(loadSamples);
        drktest::WriteFile(path, drktest::GoodTest().Build());
        const std::string before = ReadAll(path);
        CQELGestioneDRKdragster test;
        int err = 0;
        ASSERT_EQ(test.OpenDRKFile(path.string().c_str(), loadSamples, &err, kUnits), 1) << err;

        faults::ArmFull(faults::kWrite);
        const int saved = test.SaveDRKFile(&err, -1);
        faults::Disarm();

        EXPECT_EQ(saved, 0);
        EXPECT_EQ(err, 11);
        EXPECT_TRUE(ReadAll(path) == before);
        // Neither the backup nor the file's own first copy stands there empty.
        EXPECT_EQ(FilesIn(data), std::vector<std::string>{"test.drk"});
        EXPECT_EQ(TestFileMessage(test, err, path.string(), "saved"),
                  "The test file '" + path.string() +
                      "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, then "
                      "save again.\nThe file keeps what it held before.");
        fs::remove(path);
    }
}
