#include "_common_code/gestione_drk/downloadedtests.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <variant>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/handoverplaces.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/atomic_file.h"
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
constexpr const char* kHandedKey = "HANDED";
constexpr const char* kCountKey = "SAVES";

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

// "<name>.<ext>" with one of the extensions of the files our programs write
// whole and put in place.
bool IsOurFileName(const std::string& name) {
    const std::size_t extDot = name.rfind('.');
    if (extDot == std::string::npos || extDot == 0) return false;
    const std::string ext = pelmora::AsciiLowered(name.substr(extDot + 1));
    for (const char* ours : {"drk", "imd", "kjs", "ini", "aic", "bak"})
        if (ext == ours) return true;
    return false;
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
    return IsOurFileName(name.substr(1, dot - 1));
}

// The file a temporary of our writer was to replace: ".<name>.XXXXXX" gives <name>.
std::string TargetOfTemporary(const std::string& name) { return name.substr(1, name.size() - 8); }

bool IsTestFileName(const std::string& name) {
    return name.size() > 4 && AsciiLowered(name.substr(name.size() - 4)) == ".drk";
}

// Whether two files hold the same bytes.
bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || fs::file_size(b, ec) != size || ec) return false;
    std::ifstream ina(a, std::ios::binary), inb(b, std::ios::binary);
    std::vector<char> bufa(1 << 16), bufb(1 << 16);
    while (ina && inb) {
        ina.read(bufa.data(), static_cast<std::streamsize>(bufa.size()));
        inb.read(bufb.data(), static_cast<std::streamsize>(bufb.size()));
        if (ina.gcount() != inb.gcount() ||
            !std::equal(bufa.begin(), bufa.begin() + ina.gcount(), bufb.begin()))
            return false;
    }
    return ina.eof() && inb.eof();
}

// Whether a and b are two files, not one file reached by two ways (a link,
// a hard link, a bind mount); false when that cannot be told.
bool TwoFiles(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool one = fs::equivalent(a, b, ec);
    return !ec && !one;
}

// Puts a whole new test that was never put in place beside its test file
// under a name no file has ("<name>.unsaved", "<name>.unsaved2", ...); the
// name it took, or empty when it could not be moved (it then stays as it is).
std::string KeepBesideItsTestFile(const fs::path& temporary, const fs::path& target) {
    return RenameToFreeName(temporary, target, CQELGestioneTestDRK::kKeptTestSuffix).string();
}

// The test file a whole new test kept beside it was meant for: the name
// without ".unsaved" and the number after it; empty for any other name.
std::string TestFileOfKeptTest(const std::string& name) {
    constexpr std::string_view kKept = CQELGestioneTestDRK::kKeptTestSuffix;
    const std::size_t at = name.rfind(kKept);
    if (at == std::string::npos) return {};
    if (!std::all_of(name.begin() + static_cast<long>(at + kKept.size()), name.end(),
                     [](unsigned char c) { return std::isdigit(c); }))
        return {};
    const std::string testFile = name.substr(0, at);
    return IsTestFileName(testFile) ? testFile : std::string();
}

// One save the record holds, as the save wrote it (UTF-8 here).
struct SaveRecord {
    std::string folder, name, image;
    bool rowDone = false;
    bool handedOver = false;
    // Why the save is not taken (its folder leads out of DATA), with the
    // path it names; empty for a save that is.
    std::string refusal, refusedPath;
};

// The numbers of the saves whose keys a record holds: the first save's keys
// carry no number, the others "%s_%04d".
std::vector<int> SaveNumbers(const profile::ProfileFile& record) {
    std::vector<int> numbers;
    for (const std::string& key : record.GetKeys(kSection)) {
        for (const char* word : {kFolderKey, kNameKey}) {
            if (AsciiLowered(key) == AsciiLowered(word))
                numbers.push_back(1);
            else if (const int n = CFileHandOverList::KeyNumber(key, word); n >= 2)
                numbers.push_back(n);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The download program writes a save's folder in full. A folder written
// otherwise, relative, lies in DATA as a hand-over entry's does: the save then
// names its test by where it lies there, and one that leads out of DATA (or
// whose way the system cannot follow) is refused, with why.
void PlaceInData(SaveRecord& save, std::unique_ptr<HandOverPlaces>& places) {
    if (save.folder.empty() || save.name.empty() || save.folder.front() == '/') return;
    if (!places) places = std::make_unique<HandOverPlaces>(CQELGestioneUtility::GetDataFolder());
    const fs::path full = fs::path(places->DataFolder()) / (save.folder + save.name);
    const HandOverPlaces::Place place = places->Of(full);
    if (!place.followed || !places->DataFollowed() || place.inData.empty()) {
        save.refusal = place.followed && places->DataFollowed() ? kLeadsOutOfDataText
                                                                : UnreachableFileReason(full.string());
        // Named as the system takes it: '..' steps after a link stay.
        save.refusedPath = CQELGestioneUtility::NormalPath(full.string());
        return;
    }
    const std::size_t slash = place.inData.rfind('/');
    save.folder = place.inData.substr(0, slash + 1);
    save.name = place.inData.substr(slash + 1);
}

// The keys of save n: the first save's keys carry no number, as in a record
// of one save, the others "%s_%04d" as the hand-over lists number theirs.
std::string RecordKey(const char* word, int n) { return n == 1 ? std::string(word) : CFileHandOverList::EntryKey(word, n); }

// The saves of the record as it lies on disk (none when there is no record);
// false when the record cannot be read.
bool ReadSaveRecords(std::vector<SaveRecord>& out) {
    out.clear();
    profile::ProfileFile record(CPendingSave::RecordPath());
    if (!record.Load()) return false;
    // The saves are those whose keys the record holds, whatever its count
    // says: a count damaged to 0 or too low drops no save, one too high adds
    // none.
    std::unique_ptr<HandOverPlaces> places;
    for (const int n : SaveNumbers(record)) {
        SaveRecord save;
        save.folder = record.GetText(kSection, RecordKey(kFolderKey, n), "");
        save.name = record.GetText(kSection, RecordKey(kNameKey, n), "");
        save.image = record.GetText(kSection, RecordKey(kImageKey, n), "");
        save.rowDone = record.GetInt(kSection, RecordKey(kRowKey, n), 0) != 0;
        save.handedOver = record.GetInt(kSection, RecordKey(kHandedKey, n), 0) != 0;
        PlaceInData(save, places);
        out.push_back(std::move(save));
    }
    return true;
}

// Replaces the record whole with these saves, or removes it when there are
// none; false when that cannot be done (the record on disk is then as it was).
bool WriteSaveRecords(const std::vector<SaveRecord>& saves) {
    if (saves.empty()) {
        std::error_code ec;
        fs::remove(CPendingSave::RecordPath(), ec);
        return !ec;
    }
    profile::ProfileFile record(CPendingSave::RecordPath());
    if (saves.size() > 1) record.WriteInt(kSection, kCountKey, static_cast<long long>(saves.size()));
    int n = 0;
    for (const SaveRecord& save : saves) {
        ++n;
        record.WriteText(kSection, RecordKey(kFolderKey, n), save.folder);
        record.WriteText(kSection, RecordKey(kNameKey, n), save.name);
        record.WriteText(kSection, RecordKey(kImageKey, n), save.image);
        record.WriteString(kSection, RecordKey(kRowKey, n), save.rowDone ? "1" : "0");
        record.WriteString(kSection, RecordKey(kHandedKey, n), save.handedOver ? "1" : "0");
    }
    return record.Save();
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

// The test of a save as rows and hand-over entries name it: the folder (up
// to its last '/') and the file name of the path in its normal form.
struct StoredName {
    std::string folder, name;
    std::string Path() const { return folder + name; }
};
StoredName StoredNameOf(const SaveRecord& save) {
    const std::string path = CQELGestioneUtility::NormalPath(save.folder + save.name);
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return {path.substr(0, name), path.substr(name)};
}

// True when the open list names the save's test, as the save wrote it or as
// a start wrote it for the save.
bool IsInOpenList(CFileHandOverList& list, const SaveRecord& save) {
    const StoredName stored = StoredNameOf(save);
    return list.IsInOpenList(save.folder, save.name) || list.IsInOpenList(stored.folder, stored.name);
}

}  // namespace

std::string SeveralValuesNamedText(const CRSDbNameTable& table, const std::string& name,
                                   const std::vector<NameTableRow>& rows) {
    const std::string word = table.ValueWord();
    std::vector<std::string> values;
    for (const NameTableRow& row : rows) values.push_back("'" + Cp1252ToUtf8(row.name) + "'");
    const bool cut = !rows.empty() && rows.front().name.size() > name.size() &&
                     rows.front().name.compare(0, name.size(), name) == 0;
    return "The test file names the " + word + " '" + Cp1252ToUtf8(name) + "'" +
           (cut ? ", cut short by its field; it begins several " + word + "s of the test database:"
                : ", which the test database holds in several letter cases:") +
           NamedList(values);
}

std::int32_t CodeOfName(CRSDbNameTable& table, std::string name, std::string& failure) {
    if (name.size() > CRSDbNameTable::kCutNameLength) name.resize(CRSDbNameTable::kCutNameLength);
    if (name.empty()) name = "None";
    MessageCapture held;
    // A name that fills its field may have been cut by it: the value the
    // table holds whole is the test's, never a new one.
    std::vector<NameTableRow> rows;
    if (table.FindRowsNamed(name, rows) == kRsDone) {
        if (rows.size() == 1) return rows.front().code;
        // Values the name cannot tell apart: none of them is taken on a guess.
        failure = SeveralValuesNamedText(table, name, rows) + "\nThe test has \"None\" for its " + table.ValueWord() +
                  " until you choose it in the test's Properties.";
        return kNoneCode;
    }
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

std::optional<CRSDbProve::TestOfFile> ReadTestOfFile(const std::string& path) {
    // The header and the run records are read, not the samples.
    CQELGestioneDRKdragster test;
    int err = 0;
    if (test.OpenDRKFile(path.c_str(), 0, &err, kHeaderUnits) != 1) return std::nullopt;
    // An older file holds no run records: its runs are made up at its load.
    int converted = 0;
    if (test.m_descProva.version != 600 || test.ReadDRK600(path.c_str(), &converted, 1, &err) != 1)
        return std::nullopt;
    CRSDbProve::TestOfFile held{FieldToString(test.m_parGar.testName), static_cast<std::int64_t>(test.GetTestDate()),
                                {}};
    for (const RUNINFO& run : test.m_runInfo)
        held.runs.push_back({run.NUMERO_RUN, run.DATE_TIME,
                             {run.TIME_REACTION, run.TIME_0060, run.TIME_0330, run.TIME_0660, run.TIME_1000,
                              run.TIME_1320}});
    std::sort(held.runs.begin(), held.runs.end(),
              [](const CRSDbProve::RunOfTest& a, const CRSDbProve::RunOfTest& b) { return a.number < b.number; });
    return held;
}

std::optional<std::string> FingerprintTextOfFile(const std::string& path) {
    const std::optional<TestFingerprint> fingerprint = FingerprintOfFile(path);
    if (!fingerprint) return std::nullopt;
    return fingerprint->Hex();
}

int FindRowOfLoadedTest(CRSDbProve& tests, const CQELGestioneTestDRK& test, CRSDbProve::tagPROVA_DB* row,
                        std::optional<CRSDbProve::tagPROVA_DB>* otherTest) {
    if (otherTest != nullptr) otherTest->reset();
    row->SetFile(test.GetFilePath());
    const std::optional<TestFingerprint> fingerprint = FingerprintOfTest(test);
    if (fingerprint) return tests.FindRowOfTestAtFile(row, fingerprint->Hex(), otherTest);
    const int found = tests.Find(row, CRSDbProve::kFindByFile);
    tests.CloseIfOpen();
    return found;
}

int AddTestRow(CRSDbProve& tests, const CRSDbProve::tagPROVA_DB& row) {
    std::optional<std::string> fingerprint = tests.FileFingerprint(row.FilePath());
    if (!fingerprint) fingerprint = FingerprintTextOfFile(row.FilePath());
    const int added = tests.Add(row);
    if (added == kRsDone && fingerprint) tests.RecordFingerprint(tests.AddedCode(), *fingerprint);
    return added;
}

namespace {

bool IsRegisteredBy(CRSDbProve& tests, const std::string& path, const CRSDbProve::FingerprintReader& fingerprintOf) {
    CRSDbProve::tagPROVA_DB known;
    const bool registered = tests.FindByFileOnDisk(&known, path, ReadTestOfFile, fingerprintOf) == kRsDone;
    tests.CloseIfOpen();
    return registered;
}

}  // namespace

bool IsRegistered(CRSDbProve& tests, const std::string& path) {
    return IsRegisteredBy(tests, path, FingerprintTextOfFile);
}

Registration RegisterTestFile(const std::string& folderUtf8, const std::string& nameUtf8, const TestTables& tables,
                              int imported, std::string* lookupFailure) {
    const std::string path = folderUtf8 + nameUtf8;
    if (!tables.Usable() || !IsRegularFile(path)) return Registration::Failed;
    CRSDbProve& tests = *tables.tests;
    // The file's fingerprint is read once for both look-ups.
    std::optional<std::optional<std::string>> fingerprint;
    const CRSDbProve::FingerprintReader fingerprintOf = [&](const std::string& file) {
        if (file != path) return FingerprintTextOfFile(file);
        if (!fingerprint) fingerprint = FingerprintTextOfFile(file);
        return *fingerprint;
    };
    // A registered test is found without the write lock, which a database
    // that cannot be written gives too.
    if (IsRegisteredBy(tests, path, fingerprintOf)) return Registration::AlreadyThere;

    // Only the header is read.
    CQELGestioneDRKdragster test;
    int err = 0;
    if (test.OpenDRKFile(path.c_str(), 0, &err, kHeaderUnits) != 1) return Registration::NotATest;
    if (test.m_descProva.version < 600) return Registration::NotATest;
    WriteTransaction transaction(*tests.Database());
    if (IsRegisteredBy(tests, path, fingerprintOf)) {
        transaction.Commit();
        return Registration::AlreadyThere;  // registered meanwhile
    }
    CRSDbProve::tagPROVA_DB row;
    std::string failure = FillRowFromTest(test, tables, row);
    row.SetFile(path);  // the row must name the file as it lies on disk
    row.IS_IMPORTATO = imported;
    // The values the row takes, added with it, go with it when it is refused.
    if (AddTestRow(tests, row) != 1) return Registration::Failed;
    transaction.Commit();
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
    // An earlier row the test did not take is said once it has its own.
    if (result == Registration::Added) tables.tests->TellRowsLeftAside();
    return result;
}

std::string NotRegisteredText(const std::string& path, const std::string& when, const std::string& reason) {
    return "The test '" + path + "' is not registered in the test database: the database did not take its row.\n" +
           when + "\n\n" + reason;
}

std::string CodesNotLookedUpText(const std::vector<std::string>& paths, const std::string& reason) {
    return "These tests were registered with \"None\" for the values the test database could not give them "
           "(set them in the test's Properties, once the database is mended when the reason below is its error):" +
           NamedList(paths) + "\n\n" + reason;
}

bool RegisteredInFileNowInPlace(const SqliteDatabase& database, const std::string& path) {
    if (!database.IsConnectionOpen() || !database.FileHasMoved() || !IsRegularFile(database.FilePath().string()))
        return false;
    try {
        SqliteDatabase inPlace;
        inPlace.OpenFile(database.FilePath(), true);
        CRSDbProve tests(&inPlace);
        CRSDbProve::tagPROVA_DB row;
        row.SetFile(path);
        MessageCapture held;  // a file that cannot be read only leaves the refusal as it is
        return tests.Find(&row, CRSDbProve::kFindByFile) == kRsDone;
    } catch (const std::exception& e) {
        Trace(std::string("RegisteredInFileNowInPlace: ") + e.what() + "\n");
        return false;
    }
}

void RegistrationReport::AddRegisteredInFileNowInPlace(const std::string& path, std::string refused) {
    inFileNowInPlace_.push_back(path);
    if (replacement_.empty()) replacement_ = std::move(refused);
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
    if (!inFileNowInPlace_.empty())
        ShowMessage("These " + listed +
                        " are registered in the test database file now in the place of the one this program opened; "
                        "they are listed once the program uses that file:" +
                        NamedList(inFileNowInPlace_) + "\n\n" + replacement_,
                    MessageIcon::Warning);
    if (!withoutCodes_.empty()) ShowMessage(CodesNotLookedUpText(withoutCodes_, lookupFailure_), MessageIcon::Warning);
}

// ------------------------------------------------------------------ pending save

namespace {

// What settling the saves of the record found to tell.
struct SettleReport {
    // Saves whose folder is not taken are dropped from the record and named
    // here, each with why; else they stay as they are, for a start to tell.
    bool tellNotTaken = false;
    std::vector<std::string> notTaken;
    std::vector<std::string> refused;  // tests whose row the database did not take
    std::string refusal;               // the database's first reason
    std::vector<std::string> withoutCodes;
    std::string lookupFailure;
    // Tests whose hand-over entry no list took, the list and why.
    std::vector<std::string> notHandedOver;
    bool notHandedOverRegistered = true;
    std::string list;
    int listError = 0;
    int finished = 0;
};

// Brings each save of the record as far as it can go, under the record's
// lock: a save cut off before its test file was whole leaves nothing (its
// image copy goes); a whole test file gets its row when tables are given and
// is handed over once; a save is dropped once both are done. A save whose row
// is not in the test database stays, for a later start to register it.
void SettleSaves(std::vector<SaveRecord>& saves, const TestTables* tables, SettleReport& report) {
    std::vector<SaveRecord> kept;
    for (SaveRecord& save : saves) {
        if (!save.refusal.empty()) {
            // Nothing of it is registered, handed over or removed.
            if (report.tellNotTaken) report.notTaken.push_back("'" + save.refusedPath + "': " + save.refusal);
            else kept.push_back(std::move(save));
            continue;
        }
        const std::string testPath = save.folder + save.name;
        if (save.folder.empty() || save.name.empty()) continue;  // nothing was copied before the record was whole
        if (!IsRegularFile(testPath)) {
            // Cut off before the test file was in place: the copy of the image
            // made for this save goes with it.
            if (const std::string copy = ImageCopyOf(save.name, save.image); !copy.empty()) RemoveFile(save.folder + copy);
            else if (!save.image.empty())
                Trace("FinishPendingSave: not this test's image copy, left alone: " + save.image + "\n");
            continue;
        }
        // The test file is whole (it is only ever renamed into place).
        const StoredName stored = StoredNameOf(save);
        if (!save.rowDone && tables) {
            std::string lookupFailure;
            std::string refused;
            RegisterTestFileOrSayWhy(stored.folder, stored.name, *tables, 0, &lookupFailure, refused);
            if (refused.empty()) {
                save.rowDone = true;
            } else {
                report.refused.push_back(stored.Path());
                if (report.refusal.empty()) report.refusal = std::move(refused);
            }
            if (!lookupFailure.empty()) {
                report.withoutCodes.push_back(stored.Path());
                if (report.lookupFailure.empty()) report.lookupFailure = std::move(lookupFailure);
            }
        }
        // Handed over once, registered or not: the user sees the test. A
        // list that takes no entry keeps the save, for a later start.
        if (!save.handedOver) {
            CFileHandOverList handOver;
            int listError = 0;
            save.handedOver =
                IsInOpenList(handOver, save) || handOver.AddToOpenList(stored.folder, stored.name, &listError);
            if (!save.handedOver) {
                report.notHandedOver.push_back(stored.Path());
                report.notHandedOverRegistered = report.notHandedOverRegistered && save.rowDone;
                report.list = handOver.m_strOpenList;
                report.listError = listError;
            }
        }
        if (save.rowDone && save.handedOver) {
            ++report.finished;
            Trace("FinishPendingSave: finished the save of " + stored.Path() + "\n");
        } else {
            Trace("FinishPendingSave: kept the save of " + stored.Path() + "\n");
            kept.push_back(std::move(save));
        }
    }
    saves = std::move(kept);
}

// The last save of the record that names folder + name.
SaveRecord* FindSave(std::vector<SaveRecord>& saves, const std::string& folder, const std::string& name) {
    for (auto it = saves.rbegin(); it != saves.rend(); ++it)
        if (it->folder == folder && it->name == name) return &*it;
    return nullptr;
}

}  // namespace

std::string NotRegisteredText(const std::vector<std::string>& paths, const std::string& reason) {
    if (paths.size() == 1)
        return NotRegisteredText(paths.front(),
                                 "It stays where QelDownload saved it, and it is registered at the next start of "
                                 "DragPelmora or QelDownload once the test database takes changes.",
                                 reason);
    return "These tests are not registered in the test database: the database did not take their rows." +
           NamedList(paths) +
           "\nThey stay where QelDownload saved them, and they are registered at the next start of DragPelmora or "
           "QelDownload once the test database takes changes.\n\n" +
           reason;
}

std::string NotHandedOverText(const std::vector<std::string>& paths, bool registered, const std::string& list,
                              int error, bool recorded) {
    const bool one = paths.size() == 1;
    const std::string them = one ? "it" : "them";
    const std::string saved =
        std::string(" saved") + (registered ? " and registered in the test database" : "") + ", but " +
        (one ? "it" : "they") + " will not open in DragPelmora by itself";
    std::vector<std::string> named;
    for (const std::string& path : paths) named.push_back("'" + path + "'");
    std::string text = one ? "The test " + named.front() + " is" + saved + "." : "These tests are" + saved + ":" +
                                                                                    NamedList(named);
    const WriteFailureText why = DescribeWriteFailure(error, list);
    text += "\nThe list of tests to open, '" + list + "'" + LinkNote(list) + ", cannot be written: " + why.reason +
            ".\nWhat to do: ";
    const std::string remedy = why.RemedyInSentence();
    // A DragPelmora that is running lists a test registered meanwhile once
    // its selection tree is clicked: "Show all" lists every test.
    const std::string yourself = registered
                                     ? "load " + them + " from DragPelmora's run manager, where \"Show all\" lists " + them
                                     : "register " + them + " in DragPelmora with \"Import test file\"";
    if (recorded)
        return text + remedy + "; the next start of QelDownload or DragPelmora then hands " + them + " over." +
               (registered ? " Until then, " + yourself + "." : "");
    return text + remedy + ", then " + yourself + ".";
}

std::string SavesNotTakenText(const std::vector<std::string>& named) {
    return "The record of QelDownload's saves '" + CPendingSave::RecordPath() +
           "' names these tests by a folder relative to the DATA folder that does not lie in it (QelDownload "
           "writes every folder in full). They were not registered, handed over or loaded, none of their files "
           "was removed, and the record no longer names them:" +
           NamedList(named) +
           "\nWhat to do: if such a test is yours, register it with \"Import test file\" in DragPelmora.";
}

std::string CPendingSave::RecordPath() { return (ProgramFolder() / kFileName).string(); }

CPendingSave::~CPendingSave() { Unlock(lockFd_); }

std::vector<std::string> CPendingSave::AwaitingRows() {
    std::vector<std::string> awaiting;
    if (!IsRegularFile(RecordPath())) return awaiting;
    std::vector<SaveRecord> saves;
    if (!ReadSaveRecords(saves)) return awaiting;
    for (const SaveRecord& save : saves)
        if (!save.rowDone && save.refusal.empty() && !save.folder.empty() && !save.name.empty() &&
            IsRegularFile(save.folder + save.name))
            awaiting.push_back(StoredNameOf(save).Path());
    return awaiting;
}

bool CPendingSave::Begin(const std::string& folder, const std::string& name, const std::string& imageName) {
    Unlock(lockFd_);
    active_ = false;
    lockFd_ = TryLock();
    if (lockFd_ < 0) return false;
    std::vector<SaveRecord> saves;
    if (!ReadSaveRecords(saves)) {
        Unlock(lockFd_);
        return false;
    }
    // What saves cut off earlier left is finished or cleared away first; the
    // saves still awaiting their rows stay beside this one.
    SettleReport ignored;
    SettleSaves(saves, nullptr, ignored);
    SaveRecord save;
    save.folder = folder;
    save.name = name;
    save.image = imageName;
    saves.push_back(std::move(save));
    active_ = WriteSaveRecords(saves);
    if (!active_) {
        Unlock(lockFd_);
        return false;
    }
    folder_ = folder;
    name_ = name;
    return true;
}

bool CPendingSave::Update(bool rowDone, bool handedOver) {
    if (!active_) return false;
    std::vector<SaveRecord> saves;
    if (!ReadSaveRecords(saves)) return false;
    SaveRecord* save = FindSave(saves, folder_, name_);
    if (!save) return false;
    save->rowDone = save->rowDone || rowDone;
    save->handedOver = save->handedOver || handedOver;
    return WriteSaveRecords(saves);
}

bool CPendingSave::MarkRowDone() { return Update(true, false); }

bool CPendingSave::MarkHandedOver() { return Update(false, true); }

void CPendingSave::Finish() {
    if (active_) {
        std::vector<SaveRecord> saves;
        if (ReadSaveRecords(saves)) {
            if (const SaveRecord* save = FindSave(saves, folder_, name_)) saves.erase(saves.begin() + (save - saves.data()));
            WriteSaveRecords(saves);
        }
    }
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

int MarkListedSavesHandedOver() {
    if (!IsRegularFile(CPendingSave::RecordPath())) return 0;
    int lock = TryLock();
    if (lock < 0) return 0;  // a save is running: it marks its own test
    std::vector<SaveRecord> saves;
    int marked = 0;
    if (ReadSaveRecords(saves)) {
        CFileHandOverList list;
        for (SaveRecord& save : saves) {
            if (save.handedOver || !save.refusal.empty() || save.folder.empty() || save.name.empty() ||
                !IsInOpenList(list, save))
                continue;
            save.handedOver = true;
            ++marked;
        }
        if (marked > 0 && !WriteSaveRecords(saves)) {
            Trace("MarkListedSavesHandedOver: the record of the saves cannot be written\n");
            marked = 0;
        }
    }
    Unlock(lock);
    return marked;
}

int FinishPendingSave(const TestTables* tables) {
    if (!IsRegularFile(CPendingSave::RecordPath())) return 0;
    int lock = TryLock();
    if (lock < 0) return 0;  // the other program is saving
    std::vector<SaveRecord> saves;
    SettleReport report;
    report.tellNotTaken = true;
    if (ReadSaveRecords(saves)) {
        SettleSaves(saves, tables && tables->Usable() ? tables : nullptr, report);
        if (!WriteSaveRecords(saves)) Trace("FinishPendingSave: the record of the saves cannot be written\n");
    } else {
        Trace("FinishPendingSave: the record of the saves cannot be read, left as it is\n");
    }
    Unlock(lock);
    if (!report.notTaken.empty()) ShowMessage(SavesNotTakenText(report.notTaken), MessageIcon::Warning);
    if (!report.withoutCodes.empty())
        ShowMessage(CodesNotLookedUpText(report.withoutCodes, report.lookupFailure), MessageIcon::Warning);
    if (!report.refused.empty()) ShowMessage(NotRegisteredText(report.refused, report.refusal), MessageIcon::Warning);
    if (!report.notHandedOver.empty())
        ShowMessage(NotHandedOverText(report.notHandedOver, report.notHandedOverRegistered, report.list,
                                      report.listError, true),
                    MessageIcon::Warning);
    return report.finished;
}

std::string LastSaveFolder() {
    const std::string stored =
        profile::GetText(UserConfigFolder() / kDownloadSettingsName, kLastSaveSection, kLastSaveKey, "");
    const fs::path last(stored);
    if (!last.is_absolute()) return {};
    return last.parent_path().string();
}

std::vector<std::string> ListedTestFolders(const TestTables* tables) {
    std::vector<std::string> folders;
    if (tables == nullptr || tables->tests == nullptr || tables->tests->Database() == nullptr ||
        !tables->tests->Database()->IsConnectionOpen())
        return folders;
    try {
        tables->tests->Database()->QueryEach("SELECT DISTINCT PATH_FILE FROM TAB_PROVE", {}, [&](SqlRow& row) {
            if (row.empty()) return;
            if (const auto* folder = std::get_if<std::string>(&row[0]); folder && !folder->empty())
                folders.push_back(*folder);
        });
    } catch (const std::exception& e) {
        // The folders of the tests are looked at again at the next start.
        Trace(std::string("ListedTestFolders: ") + e.what() + "\n");
    }
    return folders;
}

std::string KeptSavesText(const std::vector<KeptSave>& kept) {
    std::vector<std::string> placed, beside, unregistered;
    for (const KeptSave& k : kept) {
        // By the name the save went through, with the file it leads to.
        const std::string testFile =
            k.link.empty() ? "'" + k.testFile + "'" : "'" + k.link + "' (a link to '" + k.testFile + "')";
        if (k.keptAs == k.testFile) placed.push_back(testFile);
        else beside.push_back(testFile + ": the new test is '" + k.keptAs + "'.");
        if (!k.notRegistered.empty()) unregistered.push_back("'" + k.keptAs + "': " + k.notRegistered);
    }
    std::string text =
        "A save of these test files was cut off (the program or the computer stopped) before the new test took "
        "the file's place.";
    if (!placed.empty())
        text += " No file had the test file's name yet, so the whole new test took that place:" + NamedList(placed);
    if (!unregistered.empty())
        text += "\nThese of them are not registered in the test database:" + NamedList(unregistered);
    if (!beside.empty())
        text += std::string(placed.empty() ? " " : "\n") +
                "Each test file keeps what it held before that save, and the whole new test is kept beside it:" +
                NamedList(beside) +
                "\nTo use a new test, copy it over its test file while that test is not loaded; else delete it. The "
                "next load of each test names the run values in which the test database differs from its file.";
    return text;
}

namespace {

// Whether a save of the record names the test at path (UTF-8), by any way
// that leads to its file; a save the record does not take names it too, for
// nothing of such a save is registered.
bool NamedBySave(const std::vector<SaveRecord>& saves, const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    for (const SaveRecord& save : saves) {
        if (save.folder.empty() || save.name.empty()) continue;
        const fs::path named =
            fs::weakly_canonical(save.refusal.empty() ? save.folder + save.name : save.refusedPath, ec);
        if (!ec && named == real) return true;
    }
    return false;
}

// A whole new test put in place that no save of the record names (a save
// that could not record itself, a test saved back in its own folder) is
// registered as a save of the record is: a start has nothing else to go by.
// Why one is not, with what to do, goes into its entry; the tests registered
// with "None" for values the database could not look up, into withoutCodes.
void RegisterTestsPutInPlace(std::vector<KeptSave>& kept, const std::vector<SaveRecord>& saves,
                             const TestTables* tables, std::vector<std::string>& withoutCodes,
                             std::string& lookupFailure, std::string& refusal) {
    for (KeptSave& k : kept) {
        if (k.keptAs != k.testFile || NamedBySave(saves, k.testFile)) continue;
        if (!tables || !tables->Usable()) {
            k.notRegistered =
                "the test database is not open. Register it with \"Import test file\" in DragPelmora.";
            continue;
        }
        const std::string path = CQELGestioneUtility::NormalPath(k.testFile);
        const std::size_t slash = path.rfind('/');
        std::string failure;
        std::string refused;
        const Registration registration = RegisterTestFileOrSayWhy(path.substr(0, slash + 1), path.substr(slash + 1),
                                                                   *tables, 0, &failure, refused);
        if (!refused.empty()) {
            k.notRegistered = "the test database did not take its row. Register it with \"Import test file\" in "
                              "DragPelmora once the test database takes changes.";
            if (refusal.empty()) refusal = std::move(refused);
        } else if (registration == Registration::NotATest) {
            // Nothing was changed: the file is the racer's to keep or replace.
            k.notRegistered = "it is no version 600 test file, the only kind the test database registers. It stays "
                              "as it is in the folder '" + path.substr(0, slash) +
                              "'. To have the test in DragPelmora, import a version 600 file of the same test with "
                              "\"Import test file\" (QelDownload saves every test it downloads as one).";
        }
        if (!failure.empty()) {
            withoutCodes.push_back(path);
            if (lookupFailure.empty()) lookupFailure = std::move(failure);
        }
    }
}

// A link found in a folder the start clears, and the file it leads to as
// the system reaches it.
struct FoundLink {
    fs::path link, file;
};

// The folders of the files that links in these folders lead to, where
// their files are of the kinds our programs write: a save through a link
// writes its new file beside the file the link names, and one cut off there
// leaves it there. Each such link goes into links.
void AddFoldersOfLinkedFiles(std::vector<std::string>& folders, std::vector<FoundLink>& links) {
    const std::size_t given = folders.size();
    for (std::size_t i = 0; i < given; ++i) {
        std::error_code ec;
        for (fs::directory_iterator it(folders[i], ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_symlink(typeError)) continue;
            const fs::path file = LinkedFile(it->path());
            if (file.empty() || !IsOurFileName(file.filename().string())) continue;
            links.push_back({it->path(), ShownPath(file)});
            // Named where it lies: what is found there is told by that name.
            std::error_code folderError;
            const fs::path folder = fs::weakly_canonical(file.parent_path(), folderError);
            if (!folderError && fs::is_directory(folder, folderError)) folders.push_back(folder.string());
        }
    }
}

}  // namespace

void FinishInterruptedSaves(const TestTables* tables) {
    // A save killed in a folder the user chose leaves its temporaries there
    // (the folder of the last save, and those of the saves the record
    // holds), a settings write killed leaves one beside the settings file,
    // and a test saved back in its own folder leaves its pieces there.
    std::vector<std::string> folders{CQELGestioneUtility::GetDataFolder(), ProgramFolder().string()};
    if (const std::string lastSave = LastSaveFolder(); !lastSave.empty()) folders.push_back(lastSave);
    std::vector<SaveRecord> saves;
    if (IsRegularFile(CPendingSave::RecordPath()) && ReadSaveRecords(saves))
        for (const SaveRecord& save : saves)
            if (save.refusal.empty() && !save.folder.empty() && save.folder.front() == '/')
                folders.push_back(save.folder);
    folders.push_back(UserConfigFolder().string());
    for (std::string& folder : ListedTestFolders(tables)) folders.push_back(std::move(folder));
    std::vector<FoundLink> links;
    AddFoldersOfLinkedFiles(folders, links);
    std::vector<KeptSave> kept;
    std::vector<fs::path> visited;
    for (const std::string& folder : folders) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(folder, ec);
        if (ec) real = fs::path(folder).lexically_normal();
        if (std::find(visited.begin(), visited.end(), real) != visited.end()) continue;
        visited.push_back(real);
        RemoveStaleTemporaries(folder, &kept);
        RemoveSpentSaveBackup(folder);
        RemoveSpentKeptTests(folder);
    }
    // A test file reached through a link is told by the link's name too.
    for (KeptSave& k : kept) {
        const fs::path file = ShownPath(k.testFile);
        const auto found =
            std::find_if(links.begin(), links.end(), [&](const FoundLink& l) { return l.file == file; });
        if (found != links.end()) k.link = found->link.string();
    }
    std::vector<std::string> withoutCodes;
    std::string lookupFailure, refusal;
    RegisterTestsPutInPlace(kept, saves, tables, withoutCodes, lookupFailure, refusal);
    if (!kept.empty())
        ShowMessage(KeptSavesText(kept) + (refusal.empty() ? std::string() : "\n\n" + refusal), MessageIcon::Warning);
    if (!withoutCodes.empty()) ShowMessage(CodesNotLookedUpText(withoutCodes, lookupFailure), MessageIcon::Warning);
    FinishPendingSave(tables && tables->Usable() ? tables : nullptr);
}

int RemoveStaleTemporaries(const std::string& folder, std::vector<KeptSave>* kept) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsOurTemporaryName(name) || !IsRegularFile(it->path().string())) continue;
        // A writer holds its temporary locked until it is renamed into place.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // A whole new test that the kill kept from its test file's place may
        // be the test as the user last had it: it is never thrown away. Where
        // no file has the test file's name it takes that place; a test file
        // (or anything else of that name) is not replaced (what the user
        // meant it to hold is for the user to say), and the new test is kept
        // beside it.
        const fs::path target = it->path().parent_path() / TargetOfTemporary(name);
        const bool wholeTest = IsTestFileName(name.substr(0, name.size() - 7)) &&
                               CQELGestioneTestDRK::IsWholeTestFile(it->path().string());
        struct stat targetStatus {};
        const bool nothingThere = ::lstat(target.c_str(), &targetStatus) != 0 && errno == ENOENT;
        if (wholeTest && nothingThere &&
            ::renameat2(AT_FDCWD, it->path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            // A new test (a download's): it takes the place it was written
            // for, and a save the record holds for it is finished.
            Trace("RemoveStaleTemporaries: a whole new test put in place as " + target.string() + "\n");
            if (kept != nullptr) kept->push_back({target.string(), target.string()});
        } else if (wholeTest && !(IsRegularFile(target.string()) && SameBytes(it->path(), target))) {
            const std::string keptAs = KeepBesideItsTestFile(it->path(), target);
            Trace("RemoveStaleTemporaries: a whole new test of " + target.string() + " kept as " +
                  (keptAs.empty() ? it->path().string() : keptAs) + "\n");
            if (!keptAs.empty() && kept != nullptr) kept->push_back({target.string(), keptAs});
        } else if (::unlink(it->path().c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

bool RemoveSpentSaveBackup(const std::string& folder) {
    const fs::path backup = fs::path(folder) / CQELGestioneTestDRK::kSaveBackupName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(backup, ec))) return false;
    // The copy a save makes before it writes is spent once a test file beside
    // it holds the same bytes: the save never reached that file, or the file
    // went back to what it held. A copy of a test that no file beside it holds
    // any more stays, and so does one that a test file is only a link to.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsTestFileName(name) || !IsRegularFile(it->path().string()) || !TwoFiles(it->path(), backup) ||
            !SameBytes(it->path(), backup))
            continue;
        return fs::remove(backup, ec);
    }
    return false;
}

int RemoveSpentKeptTests(const std::string& folder) {
    // A new test kept beside its test file holds nothing new once the test
    // file, another file, holds the same bytes: a later save wrote the same
    // test there. A test file that is the kept test itself (a link to it,
    // a hard link, a bind mount: how one copies a kept test over its test file
    // without a second copy) is its only copy.
    std::vector<fs::path> spent;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string testFile = TestFileOfKeptTest(it->path().filename().string());
        std::error_code statusError;
        if (testFile.empty() || !fs::is_regular_file(it->symlink_status(statusError))) continue;
        const fs::path target = it->path().parent_path() / testFile;
        if (IsRegularFile(target.string()) && TwoFiles(it->path(), target) && SameBytes(it->path(), target))
            spent.push_back(it->path());
    }
    int removed = 0;
    for (const fs::path& path : spent) {
        std::error_code removeError;
        if (fs::remove(path, removeError)) ++removed;
    }
    return removed;
}

}  // namespace pelmora
