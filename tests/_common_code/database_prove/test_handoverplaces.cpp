// Where hand-over entries lead: each folder is followed once for a whole
// reading, and what a path leads to is what the system makes of it, link by
// link and step by step, whichever of its paths comes first.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "_common_code/database_prove/handoverplaces.h"

namespace {

namespace fs = std::filesystem;

class HandOverPlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("pelmora_hop_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        data_ = home_ / "prog" / "DATA";
        fs::create_directories(data_ / "Demo");
        fs::create_directories(home_ / "outside");
        std::ofstream(data_ / "Demo" / "finals.drk") << "test";
        std::ofstream(data_ / "top.drk") << "test";
        std::ofstream(home_ / "outside" / "away.drk") << "test";
        fs::create_directory_symlink(data_ / "Demo", data_ / "Link");
        fs::create_directory_symlink(home_ / "outside", data_ / "Away");
        fs::create_symlink("finals.drk", data_ / "Demo" / "alias.drk");
        fs::create_symlink("../../../outside/away.drk", data_ / "Demo" / "out.drk");
        fs::create_symlink("nowhere.drk", data_ / "Demo" / "dangling.drk");
        // The program folder reached through a link of its own: DATA keeps
        // the spelling the program gives it.
        fs::create_directory_symlink(home_ / "prog", home_ / "linked");
    }
    void TearDown() override { fs::remove_all(home_); }

    fs::path home_, data_;
};

TEST_F(HandOverPlacesTest, APathLeadsWhereTheSystemTakesItWhateverCameBefore) {
    const std::string data = (home_ / "linked" / "DATA").string() + "/";
    struct Case {
        std::string path;    // below the DATA folder as given
        std::string inData;  // below the DATA folder as given; "-" outside DATA
        int error;
        fs::file_type type;
    };
    const Case cases[] = {
        {"Demo/finals.drk", "Demo/finals.drk", 0, fs::file_type::regular},
        {"Link/finals.drk", "Demo/finals.drk", 0, fs::file_type::regular},
        {"Demo/alias.drk", "Demo/finals.drk", 0, fs::file_type::regular},
        {"Link/alias.drk", "Demo/finals.drk", 0, fs::file_type::regular},
        {"Demo/out.drk", "-", 0, fs::file_type::regular},
        {"Away/away.drk", "-", 0, fs::file_type::regular},
        {"Demo/../../../outside/away.drk", "-", 0, fs::file_type::regular},
        {"Missing/../Demo/finals.drk", "Demo/finals.drk", 0, fs::file_type::regular},
        {"Demo/../top.drk", "top.drk", 0, fs::file_type::regular},
        {"top.drk", "top.drk", 0, fs::file_type::regular},
        {"Demo/dangling.drk", "Demo/dangling.drk", ENOENT, fs::file_type::not_found},
        {"Demo/gone.drk", "Demo/gone.drk", ENOENT, fs::file_type::not_found},
        {"Link/gone.drk", "Demo/gone.drk", ENOENT, fs::file_type::not_found},
        {"Gone/x.drk", "Gone/x.drk", ENOENT, fs::file_type::not_found},
        {"Demo/finals.drk/x.drk", "Demo/finals.drk/x.drk", ENOTDIR, fs::file_type::not_found},
        {"Link", "Demo", 0, fs::file_type::directory},
        {"Demo/.", "Demo", 0, fs::file_type::directory},
    };
    // Every order: a folder followed for one path serves the next ones.
    for (const bool backwards : {false, true}) {
        pelmora::HandOverPlaces places(data);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[backwards ? std::size(cases) - 1 - i : i];
            SCOPED_TRACE(c.path + (backwards ? " (backwards)" : ""));
            const pelmora::HandOverPlaces::Place place = places.Of(fs::path(data) / c.path);
            EXPECT_TRUE(place.followed);
            EXPECT_EQ(place.inData, c.inData == "-" ? std::string() : (fs::path(data) / c.inData).string());
            EXPECT_EQ(place.error, c.error);
            EXPECT_EQ(place.type, c.type);
            EXPECT_EQ(place.real.string().rfind(home_.string(), 0), 0u) << place.real;
            EXPECT_EQ(place.real.string().find("linked"), std::string::npos) << place.real;
        }
    }
}

}  // namespace
