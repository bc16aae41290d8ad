#include "_common_code/gestione_utilita/qelgestioneutility.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/program_folder.h"

namespace fs = std::filesystem;

namespace {

// Sub-folder names of the program folder.
constexpr std::string_view kData = "DATA";
constexpr std::string_view kColors = "COLORS";
constexpr std::string_view kDatabase = "DATABASE";
constexpr std::string_view kContactUs = "CONTACT_US";
constexpr std::string_view kHelp = "HELP";
constexpr std::string_view kProducts = "QEL_PRODUCTS";
constexpr std::string_view kReader = "ACROBATREADER";
constexpr std::string_view kPictures = "PICTURES";
constexpr std::string_view kLanguages = "LANGUAGES";
constexpr std::string_view kEngineAnalysis = "ENGINEANALYSIS";
constexpr std::string_view kSplitReport = "SPLITREPORT";
constexpr std::string_view kXY = "XY";
constexpr std::string_view kChanReport = "CHANREPORT";
constexpr std::string_view kWindowsStatus = "WINDOWSSTATUS";
constexpr std::string_view kTracks = "TRACKS";
constexpr std::string_view kDashboard = "DASHBOARD";
constexpr std::string_view kCarSetup = "CARSETUP";
constexpr std::string_view kTimeCompare = "TIMECOMPARE";
constexpr std::string_view kSuspAnalysis = "SUSP_ANALYSIS";

std::string Join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}

// One level only, and only when missing; a failure is left for the caller to
// notice when it uses the path.
void EnsureFolder(const std::string& path) {
    if (CQELGestioneUtility::FolderExists(path)) return;
    std::error_code ec;
    fs::create_directory(path, ec);
}

bool MakeFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directory(path, ec);
    return CQELGestioneUtility::FolderExists(path);
}

// <program folder>/<folder>, created when asked, then "/name" when given.
std::string SubFolderPath(std::string_view folder, bool create, std::string_view name) {
    std::string path = Join(CQELGestioneUtility::GetProgramFolder(), folder);
    if (create) EnsureFolder(path);
    if (!name.empty()) path = Join(path, name);
    return path;
}

std::string WithoutOneTrailingSlash(std::string_view path) {
    // The root keeps its only slash: it is a folder, not an empty path.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The entry names of a folder, read in full before anything in it changes.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    return !ec;
}

// True when `inner`, once links and "." / ".." are resolved, is `outer` or
// lies below it. Copying a tree into itself would never end.
bool LiesInside(std::string_view inner, std::string_view outer) {
    std::error_code ec;
    const fs::path in = fs::weakly_canonical(fs::absolute(fs::path(inner), ec), ec);
    if (ec) return true;  // cannot tell: refuse rather than risk endless copying
    const fs::path out = fs::weakly_canonical(fs::absolute(fs::path(outer), ec), ec);
    if (ec) return true;
    auto i = in.begin();
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        if (o->empty()) continue;  // trailing separator of the outer folder
        if (i == in.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

// --- Program folder and sub-folders -----------------------------------------

std::string CQELGestioneUtility::GetProgramFolder() {
    std::string folder = pelmora::ProgramFolder().generic_string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string CQELGestioneUtility::GetProgramFilePath(std::string_view name) {
    return Join(GetProgramFolder(), name);
}

std::string CQELGestioneUtility::GetProgramSubPath(std::string_view name) {
    std::string path = GetProgramFolder();
    if (!name.empty()) path = Join(path, name);
    return path;
}

std::string CQELGestioneUtility::GetProgramNameAndFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Executables carry no extension here; drop one only when there is one.
    return exe.filename().has_extension() ? exe.stem().string() : exe.filename().string();
}

std::string CQELGestioneUtility::GetDataFolder() {
    return SubFolderPath(kData, true, {});
}

std::string CQELGestioneUtility::GetDataPath(std::string_view name) {
    std::string path = SubFolderPath(kData, true, {});
    if (!name.empty()) {
        path = Join(path, name);
        EnsureFolder(path);
    }
    return path;
}

std::string CQELGestioneUtility::GetDataSubPath(std::string_view first, std::string_view second) {
    std::string path = Join(SubFolderPath(kData, true, {}), first);
    EnsureFolder(path);
    return Join(path, second);
}

std::string CQELGestioneUtility::GetColorsPath(std::string_view name) { return SubFolderPath(kColors, true, name); }
std::string CQELGestioneUtility::GetContactUsPath(std::string_view name) { return SubFolderPath(kContactUs, true, name); }
std::string CQELGestioneUtility::GetEngineAnalysisPath(std::string_view name) { return SubFolderPath(kEngineAnalysis, true, name); }
std::string CQELGestioneUtility::GetSplitReportPath(std::string_view name) { return SubFolderPath(kSplitReport, true, name); }
std::string CQELGestioneUtility::GetXYPath(std::string_view name) { return SubFolderPath(kXY, true, name); }
std::string CQELGestioneUtility::GetChanReportPath(std::string_view name) { return SubFolderPath(kChanReport, true, name); }
std::string CQELGestioneUtility::GetWindowsStatusPath(std::string_view name) { return SubFolderPath(kWindowsStatus, true, name); }
std::string CQELGestioneUtility::GetTracksPath(std::string_view name) { return SubFolderPath(kTracks, true, name); }
std::string CQELGestioneUtility::GetDashboardPath(std::string_view name) { return SubFolderPath(kDashboard, true, name); }
std::string CQELGestioneUtility::GetCarSetupPath(std::string_view name) { return SubFolderPath(kCarSetup, true, name); }
std::string CQELGestioneUtility::GetTimeComparePath(std::string_view name) { return SubFolderPath(kTimeCompare, true, name); }
std::string CQELGestioneUtility::GetSuspAnalysisPath(std::string_view name) { return SubFolderPath(kSuspAnalysis, true, name); }

std::string CQELGestioneUtility::GetDatabaseFolder() {
    return SubFolderPath(kDatabase, true, {});
}

std::string CQELGestioneUtility::GetDatabaseFolderSlash() {
    return GetDatabaseFolder() + '/';
}

std::string CQELGestioneUtility::GetLanguagesFolder() {
    return SubFolderPath(kLanguages, true, {}) + '/';
}

std::string CQELGestioneUtility::GetPicturesPath(std::string_view name) { return SubFolderPath(kPictures, false, name); }
std::string CQELGestioneUtility::GetHelpPath(std::string_view name) { return SubFolderPath(kHelp, false, name); }
std::string CQELGestioneUtility::GetReaderPath(std::string_view name) { return SubFolderPath(kReader, false, name); }

std::string CQELGestioneUtility::GetProductsPath(std::string_view name, std::string_view subFolder) {
    std::string path = Join(SubFolderPath(kProducts, false, {}), subFolder);
    if (!name.empty()) path = Join(path, name);
    return path;
}

// --- Files and folders ------------------------------------------------------

bool CQELGestioneUtility::FileExists(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool CQELGestioneUtility::FolderExists(std::string_view path) {
    const std::string folder = WithoutOneTrailingSlash(path);
    if (folder.empty()) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(folder), ec) && !ec;
}

bool CQELGestioneUtility::CreateFolderPath(std::string_view path) {
    const std::string full(path);
    if (full.empty()) return false;
    for (std::size_t pos = full.find('/'); pos != std::string::npos; pos = full.find('/', pos + 1)) {
        if (pos == 0) continue;  // the root of an absolute path always exists
        const std::string prefix = full.substr(0, pos);
        if (!FolderExists(prefix) && !MakeFolder(prefix)) return false;
    }
    return FolderExists(full) || MakeFolder(full);
}

bool CQELGestioneUtility::DeleteFolderTree(std::string_view path) {
    if (!FolderExists(path)) return false;
    const std::string folder = WithoutOneTrailingSlash(path);
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return false;

    std::error_code ec;
    for (const std::string& name : names) {
        const std::string item = Join(folder, name);
        // A link is removed as a link: following it would empty a folder that
        // lies outside the tree.
        const fs::file_status st = fs::symlink_status(item, ec);
        if (!ec && fs::is_directory(st)) {
            DeleteFolderTree(item);  // what it leaves behind makes the final removal fail
        } else if (!fs::remove(item, ec) || ec) {
            return false;
        }
    }
    return fs::remove(folder, ec) && !ec;
}

void CQELGestioneUtility::CopyFolderTree(std::string_view source, std::string_view destination,
                                         bool failIfExists) {
    if (!FolderExists(source)) return;
    if (Upper(destination).find(Upper(source)) != std::string::npos) return;
    // The same test on resolved paths catches "./src" against "src/sub" and
    // destinations reached through links.
    if (LiesInside(destination, source)) return;
    if (!CreateFolderPath(destination)) return;

    const std::string from = WithoutOneTrailingSlash(source);
    const std::string to = WithoutOneTrailingSlash(destination);
    std::vector<std::string> names;
    if (!ListFolder(from, names)) return;

    std::error_code ec;
    for (const std::string& name : names) {
        const std::string item = Join(from, name);
        const std::string target = Join(to, name);
        const fs::file_status own = fs::symlink_status(item, ec);
        if (ec) continue;
        if (fs::is_directory(own)) {
            CopyFolderTree(item, target, failIfExists);
        } else if (fs::is_symlink(own) && fs::is_directory(fs::status(item, ec))) {
            // Recreated as a link: descending into it could loop forever.
            fs::copy_symlink(item, target, ec);
        } else {
            fs::copy_file(item, target,
                          failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing, ec);
        }
        // Single copies that fail are skipped; the rest of the tree still goes.
    }
}

bool CQELGestioneUtility::ClearFileAttributes(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
    fs::permissions(fs::path(path), fs::perms::owner_write, fs::perm_options::add, ec);
    return !ec;
}

// --- Names and paths --------------------------------------------------------

bool CQELGestioneUtility::IsValidFileName(std::string_view name) {
    return name.find_first_of("\\/:*?\"<>|.") == std::string_view::npos;
}

bool CQELGestioneUtility::HasNoApostrophe(std::string_view text) {
    return text.find('\'') == std::string_view::npos;
}

bool CQELGestioneUtility::HasSpecialChars(std::string& text) {
    static constexpr std::string_view kSpecial = "\\*/,;':?!^\"><+-%&|";
    const std::size_t before = text.size();
    std::erase_if(text, [](char c) { return kSpecial.find(c) != std::string_view::npos; });
    return text.size() != before;
}

void CQELGestioneUtility::RemoveInvalidNameChars(std::string& text) {
    static constexpr std::string_view kInvalid = "\\/:*?'\"<>.";
    for (char c : kInvalid) {
        const std::size_t pos = text.find(c);
        if (pos != std::string::npos) text.erase(pos, 1);
    }
}

std::size_t CQELGestioneUtility::ReplaceControlChars(char* buffer, std::size_t length, char replacement) {
    if (buffer == nullptr) return 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(buffer[i]);
        if (byte >= 1 && byte <= 31) {
            buffer[i] = replacement;
            ++count;
        }
    }
    return count;
}

std::size_t CQELGestioneUtility::ReplaceControlCharsInString(std::string& text, char replacement) {
    if (text.size() > 1023) return 0;
    return ReplaceControlChars(text.data(), text.size(), replacement);
}

int CQELGestioneUtility::SplitPath(std::string_view path, std::string& drive, std::string& folder,
                                   std::string& name, std::string& extension) {
    drive.clear();  // no drive letters on this system
    std::string_view rest = path;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) {
        folder.assign(path.substr(0, slash + 1));
        rest = path.substr(slash + 1);
    } else {
        folder.clear();
    }
    const std::size_t dot = rest.find_last_of('.');
    if (dot != std::string_view::npos) {
        name.assign(rest.substr(0, dot));
        extension.assign(rest.substr(dot));
    } else {
        name.assign(rest);
        extension.clear();
    }
    return 1;
}

std::string CQELGestioneUtility::GetPathFolder(std::string_view path) {
    std::string drive, folder, name, extension;
    SplitPath(path, drive, folder, name, extension);
    return drive + folder;
}

std::string CQELGestioneUtility::GetPathTitle(std::string_view path) {
    std::string drive, folder, name, extension;
    SplitPath(path, drive, folder, name, extension);
    return name;
}

std::string CQELGestioneUtility::NormalPath(std::string_view path) {
    const fs::path given{std::string(path)};
    const fs::path normal = given.lexically_normal();
    if (normal.native() == given.native()) return std::string(path);
    std::error_code givenEc, normalEc;
    const fs::path givenLeadsTo = fs::weakly_canonical(given, givenEc);
    const fs::path normalLeadsTo = fs::weakly_canonical(normal, normalEc);
    if (givenEc || normalEc || givenLeadsTo.native() != normalLeadsTo.native()) return std::string(path);
    return normal.string();
}

// --- Numbers ----------------------------------------------------------------

int CQELGestioneUtility::WrapIndex(long long index, int size) {
    const long long r = index % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

void CQELGestioneUtility::SommaByte(const void* buffer, std::uint32_t length, std::uint32_t& sum) {
    std::uint32_t total = 0;
    if (buffer != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        for (std::uint32_t i = 0; i < length; ++i) total += bytes[i];  // unsigned: wraps modulo 2^32
    }
    sum = total;
}

void CQELGestioneUtility::SommaByte(const void* buffer, std::uint32_t length, std::int32_t& sum) {
    std::uint32_t total = 0;
    SommaByte(buffer, length, total);
    sum = static_cast<std::int32_t>(total);  // same bits (modular conversion since C++20)
}

float CQELGestioneUtility::RoundToDecimals(const double* value, unsigned int decimals) {
    if (value == nullptr) return 0.0f;
    static constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
    const double scale = decimals <= 6 ? kScales[decimals] : 1000.0;

    const float v = static_cast<float>(*value * scale);
    const double shifted = v >= 0.0f ? static_cast<double>(v) + 0.5 : static_cast<double>(v) - 0.5;
    // Beyond 32 bits a float has no fractional part left to round (and NaN or
    // infinity has nothing to round): the value goes back as it is.
    if (!(shifted > static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0 &&
          shifted < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0)) {
        return static_cast<float>(static_cast<double>(v) / scale);
    }
    const auto whole = static_cast<std::int32_t>(shifted);
    return static_cast<float>(whole) / static_cast<float>(scale);
}
