#pragma once
// Where the entries of the hand-over lists, and the saves of the download
// program's record, lead. An entry with a relative folder lies in DATA; its
// '.' and '..' steps and its links are taken as the system takes them, and
// only an entry that truly leads out of DATA is refused.
#include <filesystem>
#include <string>
#include <unordered_map>

namespace pelmora {

// The places of the paths of one reading. The folder of each path is
// followed once and kept: a season's hand-over list names thousands of files
// in a few folders, so that each entry costs one look at its own file. A
// folder moved meanwhile is seen by the next reading, which makes its own.
class HandOverPlaces {
public:
    // dataFolder as the program spells it (UTF-8), without or with its '/'.
    explicit HandOverPlaces(std::string dataFolder);

    struct Place {
        // False when the path cannot be followed (error says why).
        bool followed = false;
        std::filesystem::path real;  // what the path leads to
        std::string inData;          // real as the DATA folder spells it; empty outside DATA
        int error = 0;               // why real cannot be looked at: 0 when something is there
        std::filesystem::file_type type = std::filesystem::file_type::none;
    };
    // Where an absolute path leads, as weakly_canonical takes it.
    Place Of(const std::filesystem::path& path);

    // The file a hand-over entry relative to the DATA folder names, when it
    // is an existing regular file inside DATA; empty otherwise (with a trace,
    // under the reader's name, saying why, and why for the user). The file is
    // named by where it lies in DATA, the DATA folder spelled as given.
    std::string DataFolderFile(const std::string& entry, const char* reader, std::string* why = nullptr);

    const std::string& DataFolder() const { return m_dataFolder; }
    // False when the DATA folder itself cannot be followed.
    bool DataFollowed() { return RealData() != nullptr; }

private:
    const std::filesystem::path* RealData();

    struct Folder {
        std::filesystem::path real;
        std::error_code error;
        std::string inData;  // real as the DATA folder spells it; empty outside DATA
    };
    std::string m_dataFolder;
    bool m_dataLooked = false;
    std::filesystem::path m_realData;
    std::unordered_map<std::string, Folder> m_folders;
};

// Why an entry is refused that leads out of the DATA folder.
inline constexpr const char* kLeadsOutOfDataText = "it leads out of the DATA folder";

// Why no test file can be opened at a path that names none, for the user.
std::string UnreachableFileReason(const std::string& path);
// The same from the system's error number of a look at the path.
std::string UnreachableFileReason(int error);

}  // namespace pelmora
