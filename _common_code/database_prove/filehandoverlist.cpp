#include "_common_code/database_prove/filehandoverlist.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace fs = std::filesystem;

namespace {

// The file a list's path names: the list itself, or the file its link leads
// to. A reading takes that file and deletes it, and the link stays for the
// next append, which makes the file again.
std::string ListFile(const std::string& list) {
    const fs::path file = pelmora::LinkedFile(list);
    return file.empty() ? list : file.string();
}

std::string TakenCopy(const std::string& list) { return ListFile(list) + ".reading"; }

// Exclusive lock of one list between the two programs, held while it lives.
class ListLock {
public:
    explicit ListLock(const std::string& list) {
        fd_ = ::open((list + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~ListLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    int fd_ = -1;
};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The entry number of a PATH or NAME key, with its word (0 PATH, 1 NAME) and
// whether it is written as entry keys are written ("PATH_0001",
// "NAME_10000"), the only form a reader looks up; 0 for any other key.
int EntryNumber(const std::string& upperKey, int* wordOut = nullptr, bool* asWrittenOut = nullptr) {
    const char* words[] = {CFileHandOverList::kPathWord, CFileHandOverList::kNameWord};
    for (int word = 0; word < 2; ++word) {
        if (const int n = CFileHandOverList::KeyNumber(upperKey, words[word])) {
            if (wordOut) *wordOut = word;
            // Four digits at least, and no leading zero beyond them.
            const std::string digits = upperKey.substr(std::strlen(words[word]) + 1);
            if (asWrittenOut) *asWrittenOut = digits.size() == 4 || (digits.size() > 4 && digits[0] != '0');
            return n;
        }
    }
    return 0;
}

// The highest entry number that has a PATH or NAME key.
int HighestEntry(const pelmora::profile::ProfileFile& file) {
    int highest = 0;
    for (const std::string& key : file.GetKeys(CFileHandOverList::kSection))
        highest = std::max(highest, EntryNumber(Upper(key)));
    return highest;
}

// NFILES limited to the entries the file holds: a damaged or huge count never
// makes a reader walk numbers that have no entry.
int LimitedCount(int count, int highest) { return count <= 0 ? 0 : std::min(count, highest); }

int ListCount(const std::string& list) {
    pelmora::profile::ProfileFile file(list);
    if (!file.Load()) return 0;
    return LimitedCount(file.GetInt(CFileHandOverList::kSection, CFileHandOverList::kCountKey, 0), HighestEntry(file));
}

bool EntryBefore(const CFileHandOverList::EntryValue& a, const CFileHandOverList::EntryValue& b) {
    return a.number != b.number ? a.number < b.number : a.word < b.word;
}

// The whole list in one pass: its count and its PATH and NAME values (the
// first of a repeated key wins, as a profile read); `highest` is the highest
// entry number that has a key.
// A list written in UTF-8 (utf8, the add list an installer writes) reads
// each value that is UTF-8 as such; any other as the programs' own lists read.
int LoadList(const std::string& list, CFileHandOverList::ListValues& values, int& highest, bool utf8 = false) {
    values = {};
    highest = 0;
    bool counted = false;
    const auto readSection = utf8 ? pelmora::profile::ReadSectionUtf8Text : pelmora::profile::ReadSectionText;
    const bool read = readSection(
        list, CFileHandOverList::kSection, [&](std::string_view key, std::string value) {
            const std::string upper = Upper(std::string(key));
            int word = 0;
            bool asWritten = false;
            if (const int n = EntryNumber(upper, &word, &asWritten)) {
                highest = std::max(highest, n);
                if (asWritten) values.entries.push_back({n, word, std::move(value)});
            } else if (!counted && upper == CFileHandOverList::kCountKey) {
                counted = true;
                values.count = std::move(value);
            }
        });
    if (!read) return 0;
    // Sorted keeping file order among equal keys, so the first one is found.
    std::stable_sort(values.entries.begin(), values.entries.end(), EntryBefore);
    return LimitedCount(counted ? pelmora::profile::ParseProfileInt(values.count) : 0, highest);
}

// PATH and NAME of entry n joined, whole: a test saved in a folder of any
// length or letters is handed over to the file its row in the test database
// names.
std::string JoinEntry(const std::string& folder, const std::string& name) { return folder + name; }

// The PATH (word 0) or NAME (word 1) value of entry n as the list holds it.
const std::string& ValueOf(const CFileHandOverList::ListValues& values, int n, int word) {
    static const std::string kNone;
    const CFileHandOverList::EntryValue wanted{n, word, {}};
    const auto found = std::lower_bound(values.entries.begin(), values.entries.end(), wanted, EntryBefore);
    return found != values.entries.end() && found->number == n && found->word == word ? found->text : kNone;
}

std::string EntryOf(const CFileHandOverList::ListValues& values, int n) {
    return JoinEntry(ValueOf(values, n, 0), ValueOf(values, n, 1));
}

// Whether a text read from a list holds a byte Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D), which reads as the C1 control of its number.
bool HoldsUndefinedByte(const std::string& text) {
    for (std::size_t at = text.find('\xC2'); at != std::string::npos && at + 1 < text.size();
         at = text.find('\xC2', at + 1)) {
        const char next = text[at + 1];
        if (next == '\x81' || next == '\x8D' || next == '\x8F' || next == '\x90' || next == '\x9D') return true;
    }
    return false;
}

// Why the joined path of a folder and name as the list holds them may not be
// the file the writer meant; empty when nothing says so.
std::string FlawOf(const std::string& folder, const std::string& name) {
    if (HoldsUndefinedByte(folder) || HoldsUndefinedByte(name))
        return "its folder or file name holds bytes that Windows-1252 does not define, so it cannot be read as "
               "a name";
    return {};
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

int Remove(const std::string& path) {
    std::error_code ec;
    return fs::remove(path, ec) ? 1 : 0;
}

}  // namespace

CFileHandOverList::CFileHandOverList() {
    // No part of the system writes the add list: an installer writes it, in UTF-8.
    m_addReading.utf8 = true;
}

int CFileHandOverList::CountOf(const std::string& listFile) { return ListCount(listFile); }

std::string CFileHandOverList::EntryKey(const char* word, int n) { return pelmora::FormatC("%s_%04d", word, n); }

int CFileHandOverList::KeyNumber(const std::string& key, const char* word) {
    const std::string prefix = Upper(std::string(word) + "_");
    if (key.size() <= prefix.size() || Upper(key.substr(0, prefix.size())) != prefix) return 0;
    const std::string digits = key.substr(prefix.size());
    long long n = 0;
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        !pelmora::ParseInt(digits, n) || n <= 0 || n > 1000000000)
        return 0;
    return static_cast<int>(n);
}

void CFileHandOverList::BuildPaths() {
    const fs::path folder = pelmora::ProgramFolder();
    m_strOpenList = (folder / kOpenListName).generic_string();
    m_strAddList = (folder / kAddListName).generic_string();
    m_strRDList = (folder / kDataFolder / kRDListName).generic_string();
}

int CFileHandOverList::ReadEntry(int n, std::string& path, const std::string& listFile) {
    pelmora::profile::ProfileFile file(listFile);
    file.Load();
    path = JoinEntry(file.GetText(kSection, EntryKey(kPathWord, n), ""), file.GetText(kSection, EntryKey(kNameWord, n), ""));
    return path.empty() ? 0 : 1;
}

int CFileHandOverList::CountForReading(const std::string& list, Reading& reading) {
    {
        ListLock lock(list);
        // A copy left by a reading that never finished is read first; the
        // live list then waits for the next pass.
        if (!Exists(TakenCopy(list)) && Exists(list)) {
            std::error_code ec;
            fs::rename(ListFile(list), TakenCopy(list), ec);
        }
    }
    reading.counted = true;
    int highest = 0;
    return LoadList(TakenCopy(list), reading.values, highest, reading.utf8);
}

int CFileHandOverList::EntryForReading(int n, std::string& path, const std::string& list, const Reading& reading) {
    if (!reading.counted) return ReadEntry(n, path, Exists(TakenCopy(list)) ? TakenCopy(list) : list);
    path = EntryOf(reading.values, n);
    return path.empty() ? 0 : 1;
}

int CFileHandOverList::DeleteAfterReading(const std::string& list, Reading& reading) {
    if (reading.counted) {
        reading.counted = false;
        reading.values = {};
        return Remove(TakenCopy(list));
    }
    // Deleted unread: the whole list goes.
    return DeleteListFile(list);
}

int CFileHandOverList::DeleteListFile(const std::string& list) {
    if (list.empty()) return 0;
    ListLock lock(list);
    const int taken = Remove(TakenCopy(list));
    const int live = Remove(ListFile(list));
    return taken || live ? 1 : 0;
}

int CFileHandOverList::ReadThrough(const std::string& list, Reading& reading, const std::string& progressText,
                                   bool withWaiting, const EntryReader& onEntry,
                                   const std::function<void()>& beforeTaking) {
    int counted = 0;
    for (bool again = true; again;) {
        if (beforeTaking) beforeTaking();
        const int count = CountForReading(list, reading);
        counted += count;
        pelmora::ProgressTask progress(progressText, count);
        for (int n = 1; n <= count; ++n) {
            progress.Step(n - 1);
            ListedEntry entry;
            const std::string& folder = ValueOf(reading.values, n, 0);
            const std::string& name = ValueOf(reading.values, n, 1);
            entry.path = JoinEntry(folder, name);
            if (entry.path.empty()) {
                pelmora::Trace("CFileHandOverList: entry " + std::to_string(n) + " of " + list +
                               " names no file, skipped\n");
                continue;
            }
            entry.flaw = FlawOf(folder, name);
            if (!onEntry(entry)) break;
        }
        // A copy that stays (its folder made read-only) would be taken up
        // first again, for ever: the list beside it waits for a later
        // reading. A list there now was written while this one was read (the
        // download program saved meanwhile) and is read at once, not at the
        // next activation.
        again = DeleteAfterReading(list, reading) && withWaiting && Exists(list);
    }
    return counted;
}

int CFileHandOverList::ReadOpenList(const std::string& progressText, const EntryReader& onEntry,
                                    const std::function<void()>& beforeTaking) {
    BuildPaths();
    return ReadThrough(m_strOpenList, m_openReading, progressText, true, onEntry, beforeTaking);
}

int CFileHandOverList::ReadAddList(const std::string& progressText, bool withWaiting, const EntryReader& onEntry) {
    BuildPaths();
    return ReadThrough(m_strAddList, m_addReading, progressText, withWaiting, onEntry, {});
}

int CFileHandOverList::GetOpenCount() {
    BuildPaths();
    return CountForReading(m_strOpenList, m_openReading);
}

int CFileHandOverList::GetOpenEntry(int n, std::string& path) {
    if (!m_openReading.counted) BuildPaths();  // a counted list is served from memory
    return EntryForReading(n, path, m_strOpenList, m_openReading);
}

// Unlike the other operations it builds no paths: it deletes the list at the
// path an earlier operation of this object built, and nothing on a fresh
// object, so a stray delete never removes a list the download program wrote
// for the next reading.
int CFileHandOverList::DeleteOpenList() { return DeleteAfterReading(m_strOpenList, m_openReading); }

bool CFileHandOverList::AddToOpenList(const std::string& folder, const std::string& name, int* error) {
    int failure = 0;
    try {
        BuildPaths();
        ListLock lock(m_strOpenList);
        pelmora::profile::ProfileFile file(m_strOpenList);
        file.Load();
        // Entries past a damaged count are kept: the new one goes after all of them.
        const int count = std::max(file.GetInt(kSection, kCountKey, 0), HighestEntry(file));
        const int n = count + 1;
        // The entry and its count in one replacement of the file: a crash leaves
        // the list as it was or with the whole entry counted, never half of it.
        file.WriteText(kSection, EntryKey(kPathWord, n), folder);
        file.WriteText(kSection, EntryKey(kNameWord, n), name);
        file.WriteString(kSection, kCountKey, pelmora::FormatC("%d", n));
        if (file.Save(&failure)) return true;
    } catch (...) {
        // No memory left, or a failure of the system that comes as an exception.
        failure = pelmora::CurrentWriteException().error;
    }
    if (error) *error = failure;
    return false;
}

bool CFileHandOverList::IsInOpenList(const std::string& folder, const std::string& name) {
    const std::vector<std::string> entries = OpenListEntries();
    return std::find(entries.begin(), entries.end(), folder + name) != entries.end();
}

std::vector<std::string> CFileHandOverList::OpenListEntries() {
    BuildPaths();
    std::vector<std::string> entries;
    for (const std::string& list : {TakenCopy(m_strOpenList), m_strOpenList}) {
        ListValues values;
        int highest = 0;
        LoadList(list, values, highest);
        // Entries past the count count too: the next append's count covers
        // an entry whose own count was never written.
        for (int n = 1; n <= highest; ++n)
            if (std::string entry = EntryOf(values, n); !entry.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

int CFileHandOverList::GetAddCount() {
    BuildPaths();
    return CountForReading(m_strAddList, m_addReading);
}

int CFileHandOverList::GetAddEntry(int n, std::string& path) {
    if (!m_addReading.counted) BuildPaths();  // a counted list is served from memory
    return EntryForReading(n, path, m_strAddList, m_addReading);
}

int CFileHandOverList::DeleteAddList() {
    BuildPaths();
    return DeleteAfterReading(m_strAddList, m_addReading);
}

bool CFileHandOverList::AddListCutOff() {
    BuildPaths();
    return Exists(TakenCopy(m_strAddList));
}

int CFileHandOverList::GetRDCount() {
    BuildPaths();
    return ListCount(m_strRDList);
}

int CFileHandOverList::GetRDEntry(int n, std::string& path) {
    BuildPaths();
    return ReadEntry(n, path, m_strRDList);
}

int CFileHandOverList::DeleteRDList() {
    BuildPaths();
    return Remove(m_strRDList);
}

void CFileHandOverList::CopyRDListFrom(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(fs::path(m_strRDList).parent_path(), ec);
    fs::copy_file(fs::path(folder) / kRDListName, m_strRDList, fs::copy_options::overwrite_existing, ec);
}

void CFileHandOverList::CopyRDListTo(const std::string& folder) {
    std::error_code ec;
    fs::copy_file(m_strRDList, fs::path(folder) / kRDListName, fs::copy_options::overwrite_existing, ec);
}

void CFileHandOverList::AddToRDList(const std::string& folder, const std::string& name) {
    BuildPaths();
    Remove(m_strRDList);  // never append to a working copy left from before
    CopyRDListFrom(folder);
    pelmora::profile::ProfileFile file(m_strRDList);
    file.Load();
    const int n = std::max(file.GetInt(kSection, kCountKey, 0), HighestEntry(file)) + 1;
    pelmora::profile::WriteString(m_strRDList, kSection, kCountKey, pelmora::FormatC("%d", n));
    pelmora::profile::WriteString(m_strRDList, kSection, EntryKey(kPathWord, n), "");
    pelmora::profile::WriteText(m_strRDList, kSection, EntryKey(kNameWord, n), name);
    CopyRDListTo(folder);
    Remove(m_strRDList);
}
