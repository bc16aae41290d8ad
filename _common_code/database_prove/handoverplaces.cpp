#include "_common_code/database_prove/handoverplaces.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/notifier.h"

namespace fs = std::filesystem;

namespace pelmora {

namespace {

// The path of `real` as the DATA folder given spells it: dataFolder followed
// by its place under realData; empty outside DATA.
std::string SpellingUnder(const std::string& dataFolder, const fs::path& realData, const fs::path& real) {
    if (real.empty()) return {};
    const auto [dataEnd, realEnd] = std::mismatch(realData.begin(), realData.end(), real.begin(), real.end());
    if (dataEnd != realData.end()) return {};
    return (fs::path(dataFolder) / real.lexically_relative(realData)).lexically_normal().string();
}

}  // namespace

HandOverPlaces::HandOverPlaces(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {}

const fs::path* HandOverPlaces::RealData() {
    if (!m_dataLooked) {
        m_dataLooked = true;
        std::error_code ec;
        m_realData = fs::canonical(m_dataFolder, ec);
        if (ec) m_realData.clear();
    }
    return m_realData.empty() ? nullptr : &m_realData;
}

HandOverPlaces::Place HandOverPlaces::Of(const fs::path& path) {
    Place place;
    std::error_code ec;
    const fs::path name = path.filename();
    const Folder* folder = nullptr;
    if (name.empty() || name == "." || name == "..") {
        place.real = fs::weakly_canonical(path, ec);
    } else {
        // The folder once; the file's own place below.
        auto [known, added] = m_folders.try_emplace(path.parent_path().string());
        if (added) {
            known->second.real = fs::weakly_canonical(path.parent_path(), known->second.error);
            if (const fs::path* realData = RealData(); realData && !known->second.error)
                known->second.inData = SpellingUnder(m_dataFolder, *realData, known->second.real);
        }
        folder = &known->second;
        ec = folder->error;
        if (!ec) place.real = folder->real / name;
    }
    if (ec || place.real.empty()) {
        place.error = ec ? ec.value() : ENOENT;
        return place;
    }
    struct stat st {};
    bool looked = ::lstat(place.real.c_str(), &st) == 0;
    if (looked && S_ISLNK(st.st_mode)) {
        // A link in the file's own place leads on: followed as a whole.
        folder = nullptr;
        place.real = fs::weakly_canonical(place.real, ec);
        if (ec || place.real.empty()) {
            place.error = ec ? ec.value() : ENOENT;
            return place;
        }
        looked = ::stat(place.real.c_str(), &st) == 0;
    }
    const int error = looked ? 0 : errno;
    // Only a file that is not there leaves a path followed: any other failure
    // (a folder that may not be opened, a path too long) means the system
    // cannot say where it leads.
    if (error != 0 && error != ENOENT && error != ENOTDIR) {
        place.error = error;
        return place;
    }
    place.followed = true;
    place.error = error;
    place.type = error != 0            ? fs::file_type::not_found
                 : S_ISREG(st.st_mode) ? fs::file_type::regular
                 : S_ISDIR(st.st_mode) ? fs::file_type::directory
                                       : fs::file_type::unknown;
    if (folder != nullptr) {
        // The file lies in its folder's place: spelled as its folder is.
        if (!folder->inData.empty())
            place.inData = folder->inData + (folder->inData.back() == '/' ? "" : "/") + name.string();
    } else if (const fs::path* realData = RealData()) {
        place.inData = SpellingUnder(m_dataFolder, *realData, place.real);
    }
    return place;
}

std::string HandOverPlaces::DataFolderFile(const std::string& entry, const char* reader, std::string* why) {
    const auto refuse = [&](const char* cause, std::string reason) {
        Trace(std::string(reader) + ": " + cause + ": " + entry + "\n");
        if (why) *why = std::move(reason);
        return std::string();
    };
    const fs::path relative(entry);
    if (relative.is_absolute()) return refuse("absolute entry refused", kLeadsOutOfDataText);
    // Where the entry leads, its '.' and '..' steps and its links taken as
    // the system takes them: only a place outside DATA is refused.
    const fs::path full = fs::path(m_dataFolder) / relative;
    const Place place = Of(full);
    if (!place.followed || !DataFollowed())
        return refuse("missing entry skipped", UnreachableFileReason(full.string()));
    if (place.inData.empty()) return refuse("entry outside DATA refused", kLeadsOutOfDataText);
    if (place.error != 0) return refuse("missing entry skipped", UnreachableFileReason(place.error));
    if (place.type != fs::file_type::regular)
        return refuse("not a regular file", UnreachableFileReason(place.real.string()));
    return place.inData;
}

std::string UnreachableFileReason(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::exists(status))
        return fs::is_directory(status) ? "a folder has its name" : "it is no file that can hold a test";
    return UnreachableFileReason(ec ? ec.value() : ENOENT);
}

std::string UnreachableFileReason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return "the file is not there: it, or its folder, was moved, renamed or deleted";
    case ENAMETOOLONG: return "its path is longer than the system allows (give it a shorter folder or name)";
    case EACCES: return "you may not open one of its folders";
    default: return SystemErrorReason(error);
    }
}

}  // namespace pelmora
