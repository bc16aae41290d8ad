#pragma once
// A fresh program folder for one test, with the configuration database created
// in its DATABASE folder from the shipped SQL and opened; all removed afterwards.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "platform/program_folder.h"

class ConfiguredProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() /
                  ("pelmora_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(folder_ / "DATABASE");
        pelmora::SetProgramFolderOverride(folder_);
        std::string error;
        ASSERT_EQ(1, db_.OpenConfigDB((folder_ / "DATABASE").generic_string() + "/", &error)) << error;
    }
    void TearDown() override
    {
        db_.CloseConfigDB();
        pelmora::SetProgramFolderOverride("");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::filesystem::path folder_;
    CQELFWGestioneDBConf db_;
};
