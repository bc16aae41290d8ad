// Inputs the fuzz targets found faults with, kept as they were found.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "tests/_common_code/database_prove/config_program_folder.h"

namespace fs = std::filesystem;

namespace {

class FuzzRegressions : public ConfiguredProgramFolder {
protected:
    // A copy inside the program folder: an old version is converted on open.
    fs::path Copy(const char* name)
    {
        const fs::path target = folder_ / "DATA" / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(fs::path(PELMORA_TEST_DATA_DIR) / "fuzz" / name, target);
        return target;
    }
};

const unsigned char kUnits[4] = {1, 1, 1, 1};

}  // namespace

// A version-100 file whose channel has no samples: the open converts it
// without touching sample memory it does not have.
TEST_F(FuzzRegressions, OldVersionChannelWithoutSamplesOpens)
{
    const fs::path path = Copy("drk_v100_channel_without_samples.drk");
    CQELGestioneDRKdragster test;
    int err = 0;
    const int result = test.OpenDRKFile(path.string().c_str(), 1, &err, kUnits);
    EXPECT_TRUE(result == 1 || err != 0);
    if (result == 1) {
        float total = 0.0f;
        test.RunDragProcessing(0, &total);
    }
}

// A version-100 file whose logged channel claims the GPS sensor with samples:
// those values have no place in the converted test, so the open refuses the
// file instead of copying them into a buffer the GPS channel never gets, and
// the file stays as it was.
TEST_F(FuzzRegressions, OldVersionLoggedGpsChannelIsRefusedUnchanged)
{
    const fs::path path = Copy("drk_v100_logged_gps_channel.drk");
    std::ifstream original(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    original.close();
    CQELGestioneDRKdragster test;
    int err = 0;
    EXPECT_EQ(test.OpenDRKFile(path.string().c_str(), 1, &err, kUnits), 0);
    EXPECT_EQ(err, DRK_ERR_OPENING);
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), bytes);
}
