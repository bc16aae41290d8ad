#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace {
DrkOutputFile::WriteFailureHook& FailureHook()
{
    static DrkOutputFile::WriteFailureHook hook;
    return hook;
}
}  // namespace

DrkInputFile::~DrkInputFile() { Close(); }

bool DrkInputFile::Open(const std::string& path)
{
    Close();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return false;
    if (std::fseek(file_, 0, SEEK_END) != 0) { Close(); return false; }
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) { Close(); return false; }
    length_ = static_cast<std::uint64_t>(end);
    position_ = 0;
    hitEnd_ = false;
    return true;
}

void DrkInputFile::Close()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    length_ = 0;
    position_ = 0;
}

bool DrkInputFile::Read(void* buffer, std::size_t size)
{
    hitEnd_ = false;
    if (file_ == nullptr) return false;
    if (size > Remaining()) { hitEnd_ = true; return false; }
    if (size == 0) return true;
    if (std::fread(buffer, 1, size, file_) != size) {
        std::fseek(file_, static_cast<long>(position_), SEEK_SET);
        return false;
    }
    position_ += size;
    return true;
}

bool DrkInputFile::Seek(std::uint64_t position)
{
    hitEnd_ = false;
    if (file_ == nullptr) return false;
    if (position > length_) { hitEnd_ = true; return false; }
    if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) return false;
    position_ = position;
    return true;
}

void DrkOutputFile::SetWriteFailureHook(WriteFailureHook hook) { FailureHook() = std::move(hook); }

DrkOutputFile::~DrkOutputFile() { Discard(); }

void DrkOutputFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool DrkOutputFile::Create(const std::string& targetPath)
{
    Discard();
    target_ = targetPath;
    position_ = 0;
    failed_ = false;
    const std::filesystem::path target(targetPath);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return false;
    temp_ = name.data();
    // The new file takes the permissions of the file it replaces.
    struct stat old {};
    const mode_t mode = (::stat(targetPath.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd_, mode);
    return true;
}

bool DrkOutputFile::Write(const void* data, std::size_t size)
{
    if (fd_ < 0 || failed_) return false;
    if (FailureHook() && FailureHook()(position_, size)) { failed_ = true; return false; }
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    position_ += size;
    return true;
}

bool DrkOutputFile::WriteZeros(std::uint64_t count)
{
    static const char zeros[65536] = {};
    while (count > 0) {
        const std::size_t n = count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
        if (!Write(zeros, n)) return false;
        count -= n;
    }
    return true;
}

bool DrkOutputFile::Commit()
{
    if (fd_ < 0 || failed_) return false;
    if (::fsync(fd_) != 0) return false;
    if (::close(fd_) != 0) { fd_ = -1; return false; }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    // Make the rename itself durable.
    std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool DrkCopyFile(const std::string& from, const std::string& to, bool overwrite)
{
    std::error_code ec;
    const auto option = overwrite ? std::filesystem::copy_options::overwrite_existing
                                  : std::filesystem::copy_options::skip_existing;
    return std::filesystem::copy_file(from, to, option, ec) && !ec;
}
