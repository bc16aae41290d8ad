#include "_common_code/gestione_drk/downloadedtests.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace fs = std::filesystem;

namespace pelmora {

namespace {

constexpr const char* kSection = "GENERAL";
constexpr const char* kFolderKey = "PATH";
constexpr const char* kNameKey = "NAME";
constexpr const char* kImageKey = "IMAGE";
constexpr const char* kRowKey = "ROW_DONE";

const unsigned char kHeaderUnits[3] = {1, 1, 1};

std::string LockPath() { return CPendingSave::RecordPath() + ".lock"; }

// Takes the exclusive lock of fd without waiting (a call cut off by a signal
// is made again); false, with errno saying why, when it is not taken.
bool LockAtOnce(int fd) {
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// The lock of the record, taken without waiting; -1 when another process
// holds it (a save running there) or it cannot be made.
int TryLock() {
    const int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (!LockAtOnce(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Unlock(int& fd) {
    if (fd >= 0) ::close(fd);  // closing releases the lock
    fd = -1;
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// ".<name>.<ext>.XXXXXX" with one of the extensions our programs write.
bool IsOurTemporaryName(const std::string& name) {
    constexpr std::size_t kSuffix = 7;  // "." and six characters of mkstemp
    if (name.size() < 1 + 1 + kSuffix || name[0] != '.') return false;
    const std::size_t dot = name.size() - kSuffix;
    if (name[dot] != '.') return false;
    if (!std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
                     [](unsigned char c) { return std::isalnum(c); }))
        return false;
    const std::string target = name.substr(1, dot - 1);
    const std::size_t extDot = target.rfind('.');
    if (extDot == std::string::npos || extDot == 0) return false;
    const std::string ext = Lower(target.substr(extDot + 1));
    for (const char* ours : {"drk", "imd", "kjs", "ini", "aic"})
        if (ext == ours) return true;
    return false;
}

// What the record of a save holds, as the save wrote it (UTF-8 here).
struct SaveRecord {
    std::string folder, name, image;
    bool rowDone = false;
};

// The record as it lies on disk; false when it cannot be read.
bool ReadSaveRecord(SaveRecord& out) {
    profile::ProfileFile record(CPendingSave::RecordPath());
    if (!record.Load()) return false;
    out.folder = Cp1252ToUtf8(record.GetString(kSection, kFolderKey, ""));
    out.name = Cp1252ToUtf8(record.GetString(kSection, kNameKey, ""));
    out.image = Cp1252ToUtf8(record.GetString(kSection, kImageKey, ""));
    out.rowDone = record.GetInt(kSection, kRowKey, 0) != 0;
    return true;
}

// The image copy a save makes: the test's own name with ".imd", beside the
// test file, for a test named by a bare file name ending in ".drk". The
// record is read back from disk, so nothing else it names is ever removed.
std::string ImageCopyOf(const std::string& testName, const std::string& image) {
    constexpr std::size_t kExtension = 4;  // ".drk", ".imd"
    if (testName.size() <= kExtension || testName.find('/') != std::string::npos || testName == "." ||
        testName == ".." || testName.compare(testName.size() - kExtension, kExtension, ".drk") != 0)
        return {};
    const std::string own = testName.substr(0, testName.size() - kExtension) + ".imd";
    return image == own ? own : std::string();
}

}  // namespace

std::int32_t CodeOfName(CRSDbNameTable& table, std::string name, std::string& failure) {
    if (name.size() > 39) name.resize(39);
    if (name.empty()) name = "None";
    MessageCapture held;
    NameTableRow row;
    row.name = name;
    if (table.Find(&row, CRSDbNameTable::kFindByName) >= 1) return row.code;
    NameTableRow added;
    added.name = name;
    try {
        table.Add(added);
    } catch (const std::exception& e) {
        // Refused by the database: the test keeps "None" for this value.
        failure = RecordsetErrorText("updating", table.Database(), e);
        return kNoneCode;
    }
    NameTableRow again;
    again.name = name;
    if (table.Find(&again, CRSDbNameTable::kFindByName) >= 1) return again.code;
    failure = held.Messages().empty() ? "The value '" + Cp1252ToUtf8(name) + "' cannot be added to its list."
                                      : held.Messages().front().text;
    return kNoneCode;
}

std::string FillRowFromTest(const CQELGestioneDRKdragster& test, const TestTables& tables,
                            CRSDbProve::tagPROVA_DB& row) {
    std::string failures[4];
    row.NOME_PROVA = FieldToString(test.m_parGar.testName);
    row.COMMENTO = FieldToString(test.m_parGar.comments);
    row.SetFile(test.GetFilePath());
    row.DATAORA_FILE = static_cast<std::int64_t>(test.GetTestDate());
    row.CODICE_TIPOPROVA = 0;
    row.CODICE_VEICOLO = CodeOfName(*tables.vehicles, FieldToString(test.m_parGar.vehicle), failures[0]);
    row.CODICE_PILOTA = CodeOfName(*tables.drivers, FieldToString(test.m_parGar.driver), failures[1]);
    std::string championship = FieldToString(test.m_parGar2.championship);
    if (!championship.empty() && static_cast<unsigned char>(championship[0]) == 0xCC)
        championship.clear();  // never written by the logger
    row.CODICE_CAMPIONATO = CodeOfName(*tables.championships, championship, failures[2]);
    row.CODICE_PISTA = CodeOfName(*tables.tracks, FieldToString(test.m_parGar.track), failures[3]);
    row.DATAORA_PROVA = row.DATAORA_FILE;
    row.NUMERO_GIRI_PROVA = test.m_descProva.lapCount;
    row.NUMERO_GIRO_BEST = 0;
    row.TEMPO_GIRO_BEST = 0;
    row.NOME_MAPPA.clear();
    for (std::string& failure : failures)
        if (!failure.empty()) return std::move(failure);
    return {};
}

Registration RegisterTestFile(const std::string& folderUtf8, const std::string& nameUtf8, const TestTables& tables,
                              int imported, std::string* lookupFailure) {
    const std::string path = folderUtf8 + nameUtf8;
    if (!tables.Usable() || !IsRegularFile(path)) return Registration::Failed;
    CRSDbProve::tagPROVA_DB known;
    known.SetFile(path);
    if (tables.tests->Find(&known, CRSDbProve::kFindByFile) >= 1) return Registration::AlreadyThere;

    // Only the header is read.
    CQELGestioneDRKdragster test;
    int err = 0;
    if (test.OpenDRKFile(path.c_str(), 0, &err, kHeaderUnits) != 1) return Registration::NotATest;
    if (test.m_descProva.version < 600) return Registration::NotATest;
    CRSDbProve::tagPROVA_DB row;
    std::string failure = FillRowFromTest(test, tables, row);
    row.SetFile(path);  // the row must name the file as it lies on disk
    row.IS_IMPORTATO = imported;
    if (tables.tests->Add(row) != 1) return Registration::Failed;
    if (lookupFailure) *lookupFailure = std::move(failure);
    return Registration::Added;
}

Registration RegisterTestFileOrSayWhy(const std::string& folder, const std::string& name, const TestTables& tables,
                                     int imported, std::string* lookupFailure, std::string& refused) {
    refused.clear();
    if (!tables.Usable()) return Registration::Failed;
    Registration result = Registration::Failed;
    refused = HoldDatabaseFailure("updating", tables.tests->Database(),
                                  [&] { result = RegisterTestFile(folder, name, tables, imported, lookupFailure); });
    if (!refused.empty()) return Registration::Failed;
    if (result == Registration::Failed && IsRegularFile(folder + name))
        refused = kRowNotTakenText;
    return result;
}

std::string NotRegisteredText(const std::string& path, const std::string& when, const std::string& reason) {
    return "The test '" + path + "' is not registered in the test database: the database did not take its row.\n" +
           when + "\n\n" + reason;
}

std::string CodesNotLookedUpText(const std::vector<std::string>& paths, const std::string& reason) {
    return "These tests were registered with \"None\" for the values the test database could not look up "
           "(set them in the test's Properties once the database is mended):" +
           NamedList(paths) + "\n\n" + reason;
}

void RegistrationReport::Add(const std::string& path, std::string refused, std::string lookupFailure) {
    if (!refused.empty()) {
        refused_.push_back(path);
        if (refusal_.empty()) refusal_ = std::move(refused);
    } else if (!lookupFailure.empty()) {
        withoutCodes_.push_back(path);
        if (lookupFailure_.empty()) lookupFailure_ = std::move(lookupFailure);
    }
}

void RegistrationReport::Tell(const std::string& listed) const {
    if (!refused_.empty())
        ShowMessage("These " + listed + " could not be registered in the test database:" + NamedList(refused_) +
                        "\nRegister them with \"Import test file\" once the test database takes changes.\n\n" +
                        refusal_,
                    MessageIcon::Warning);
    if (!withoutCodes_.empty()) ShowMessage(CodesNotLookedUpText(withoutCodes_, lookupFailure_), MessageIcon::Warning);
}

// ------------------------------------------------------------------ pending save

std::string CPendingSave::RecordPath() { return (ProgramFolder() / kFileName).string(); }

CPendingSave::~CPendingSave() { Unlock(lockFd_); }

std::string CPendingSave::AwaitingRow() {
    if (!IsRegularFile(RecordPath())) return {};
    SaveRecord record;
    if (!ReadSaveRecord(record) || record.rowDone) return {};
    if (record.folder.empty() || record.name.empty() || !IsRegularFile(record.folder + record.name)) return {};
    return record.folder + record.name;
}

bool CPendingSave::Begin(const std::string& folder, const std::string& name, const std::string& imageName) {
    Unlock(lockFd_);
    // A test the test database refused stays recorded for a later start,
    // which registers it: this save then goes unrecorded.
    if (!AwaitingRow().empty()) return false;
    // A record left by a save that was cut off is finished first: its lock
    // is free, as this program holds no other save.
    FinishPendingSave(nullptr);
    lockFd_ = TryLock();
    if (lockFd_ < 0) return false;
    profile::ProfileFile record(RecordPath());
    record.WriteString(kSection, kFolderKey, Utf8ToCp1252(folder));
    record.WriteString(kSection, kNameKey, Utf8ToCp1252(name));
    record.WriteString(kSection, kImageKey, Utf8ToCp1252(imageName));
    record.WriteString(kSection, kRowKey, "0");
    active_ = record.Save();
    if (!active_) Unlock(lockFd_);
    return active_;
}

bool CPendingSave::MarkRowDone() {
    return active_ && profile::WriteString(RecordPath(), kSection, kRowKey, "1");
}

void CPendingSave::Finish() {
    if (active_) RemoveFile(RecordPath());
    active_ = false;
    Unlock(lockFd_);
}

bool SaveRunningElsewhere() {
    // Never made here: only a save makes the lock.
    const int fd = ::open(LockPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = !LockAtOnce(fd) && errno == EWOULDBLOCK;
    ::close(fd);  // releases the lock when it was taken here
    return held;
}

int FinishPendingSave(const TestTables* tables) {
    if (!IsRegularFile(CPendingSave::RecordPath())) return 0;
    int lock = TryLock();
    if (lock < 0) return 0;  // the other program is saving
    int finished = 0;
    bool keep = false;
    std::string refused;
    SaveRecord record;
    if (ReadSaveRecord(record)) {
        const std::string& folder = record.folder;
        const std::string& name = record.name;
        const std::string& image = record.image;
        const std::string testPath = folder + name;
        if (folder.empty() || name.empty()) {
            // Nothing was copied before the record was whole.
        } else if (!IsRegularFile(testPath)) {
            // Cut off before the test file was in place: the copy of the image
            // made for this save goes with it.
            if (const std::string copy = ImageCopyOf(name, image); !copy.empty()) RemoveFile(folder + copy);
            else if (!image.empty()) Trace("FinishPendingSave: not this test's image copy, left alone: " + image + "\n");
        } else {
            // The test file is whole (it is only ever renamed into place).
            std::string lookupFailure;
            if (!record.rowDone && tables && tables->Usable()) {
                RegisterTestFileOrSayWhy(folder, name, *tables, 0, &lookupFailure, refused);
                // The record stays, so that a later start registers the test.
                if (!refused.empty()) keep = true;
            }
            if (!lookupFailure.empty())
                ShowMessage(CodesNotLookedUpText({testPath}, lookupFailure), MessageIcon::Warning);
            // Handed over in any case: the user sees the test, registered or not.
            CFileHandOverList handOver;
            if (!handOver.IsInOpenList(folder, name)) handOver.AddToOpenList(folder, name);
            finished = keep ? 0 : 1;
            Trace("FinishPendingSave: " + std::string(keep ? "kept" : "finished") + " the save of " + testPath + "\n");
        }
    }
    if (!keep) RemoveFile(CPendingSave::RecordPath());
    Unlock(lock);
    if (!refused.empty())
        ShowMessage(NotRegisteredText(record.folder + record.name,
                                      "It stays where QelDownload saved it, and it is registered at the next start of "
                                      "DragPelmora or QelDownload once the test database takes changes.",
                                      refused),
                    MessageIcon::Warning);
    return finished;
}

std::string LastSaveFolder() {
    const std::string stored =
        Cp1252ToUtf8(profile::GetString(UserConfigFolder() / kDownloadSettingsName, kLastSaveSection, kLastSaveKey, ""));
    const fs::path last(stored);
    if (!last.is_absolute()) return {};
    return last.parent_path().string();
}

void FinishInterruptedSaves(const TestTables* tables) {
    RemoveStaleTemporaries(CQELGestioneUtility::GetDataFolder());
    RemoveStaleTemporaries(ProgramFolder().string());
    // A save killed in a folder the user chose leaves its temporaries there,
    // and a settings write killed leaves one beside the settings file.
    if (const std::string lastSave = LastSaveFolder(); !lastSave.empty()) RemoveStaleTemporaries(lastSave);
    RemoveStaleTemporaries(UserConfigFolder().string());
    FinishPendingSave(tables && tables->Usable() ? tables : nullptr);
}

int RemoveStaleTemporaries(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsOurTemporaryName(name) || !IsRegularFile(it->path().string())) continue;
        // A writer holds its temporary locked until it is renamed into place.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free && ::unlink(it->path().c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace pelmora
