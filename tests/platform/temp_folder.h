#pragma once
// A fresh folder for one test, removed with everything in it afterwards, and
// the whole of a file the test wants to look at.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace pelmora::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("pelmora-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A folder below `base`, made, whose path is longer than every buffer a
// remembered path was once read into (1024 bytes): six parts of 200
// characters each after `first`.
inline std::filesystem::path MakeLongFolder(const std::filesystem::path& base, const std::string& first) {
    std::filesystem::path folder = base / first;
    for (char part : {'a', 'b', 'c', 'd', 'e', 'f'}) folder /= std::string(200, part);
    std::filesystem::create_directories(folder);
    return folder;
}

// The file's bytes as they are; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pelmora::testing
