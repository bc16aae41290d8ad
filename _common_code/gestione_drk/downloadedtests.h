#pragma once
// What the two programs share about a test the download program has saved:
// registering a test file in the test database with the names its own file
// carries, and the record of a save in progress, which lets the next start of
// either program finish a save that was cut off after the test file was whole.
//
// A save runs as: record the save ("SavePending.kjs" in the program folder),
// copy the image, convert it into the test file, add the test row, mark the
// row as done, append the hand-over entry, drop the record. The record is
// held under a lock for the whole save, so a start of the other program never
// finishes a save that is still running.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "_common_code/database_prove/rsdbnametables.h"
#include "_common_code/database_prove/rsdbprove.h"

class CQELGestioneDRKdragster;
class CQELGestioneTestDRK;

namespace pelmora {

// The tables of an open test database that a registration writes.
struct TestTables {
    CRSDbProve* tests = nullptr;
    CRSDbNameTable* vehicles = nullptr;
    CRSDbNameTable* drivers = nullptr;
    CRSDbNameTable* championships = nullptr;
    CRSDbNameTable* tracks = nullptr;
    bool Usable() const { return tests && vehicles && drivers && championships && tracks; }
};

// The code of "None", which a test holds for a value it has not got.
inline constexpr std::int32_t kNoneCode = 0;

// The code of a name read from a test file (cut to 39 characters; empty is
// "None"): the value it stands for (CRSDbNameTable::FindRowsNamed), added to
// the table when there is none. When the table cannot give one, or the name
// stands for several values (a cut name that begins several, a name held in
// several letter cases): kNoneCode, and failure says why (the table's own
// boxes are held back, so that the caller says it once).
std::int32_t CodeOfName(CRSDbNameTable& table, std::string name, std::string& failure);

// Why a name read from a test file gives none of the values it stands for:
// it names them (rows, as FindRowsNamed gives them).
std::string SeveralValuesNamedText(const CRSDbNameTable& table, const std::string& name,
                                   const std::vector<NameTableRow>& rows);

// Fills a test row from an opened test: names, file and folder, comment,
// date, lap count and the codes of its vehicle, driver, championship and
// track (added when new). Empty when every code was looked up; else why one
// was not, and that value is "None" in the row.
std::string FillRowFromTest(const CQELGestioneDRKdragster& test, const TestTables& tables,
                            CRSDbProve::tagPROVA_DB& row);

// What the test file at path (UTF-8) holds of its test that its row records
// (CRSDbProve::RecordsTest), from its header and run records (not its
// samples); none when the file holds no test that can be read, or no run
// records (a format older than 600).
std::optional<CRSDbProve::TestOfFile> ReadTestOfFile(const std::string& path);

// The fingerprint of the test file at path (UTF-8) as the test database
// keeps it (TestFingerprint::Hex); none when the file holds no test that can
// be read.
std::optional<std::string> FingerprintTextOfFile(const std::string& path);

// Adds row for the test file it names (CRSDbProve::Add) with that file's
// fingerprint, as every registration does; the fingerprint the last look-up
// of that file read is taken, else the file is read. As Add; a database
// error is raised.
int AddTestRow(CRSDbProve& tests, const CRSDbProve::tagPROVA_DB& row);

// The row of a loaded test's file that records that test
// (CRSDbProve::FindRowOfTestAtFile with the test's fingerprint; by the path
// alone for a test whose samples were not read). kRsNothing when the file's
// rows record only other tests; otherTest, when given, then takes the
// newest of those rows. As Find; the recordset is left closed, and a database
// error is raised.
int FindRowOfLoadedTest(CRSDbProve& tests, const CQELGestioneTestDRK& test, CRSDbProve::tagPROVA_DB* row,
                        std::optional<CRSDbProve::tagPROVA_DB>* otherTest = nullptr);

// Whether a row names the test file at path (UTF-8) as a registration finds
// it: CRSDbProve::FindByFileOnDisk with ReadTestOfFile and the file's
// fingerprint, so that a row of the file's test, or one an earlier version
// wrote for it, names it from then on. The
// recordset is closed after; a database error is raised. A registration asks
// it again under its write lock before it adds the row.
bool IsRegistered(CRSDbProve& tests, const std::string& path);

enum class Registration { Added, AlreadyThere, NotATest, Failed };

// Adds a row for the test file folder + name (UTF-8, folder ending in '/')
// unless a row names that file, by this folder or another that leads to it,
// or an earlier version wrote it for the file's test (CRSDbProve::
// FindByFileOnDisk with ReadTestOfFile); the names come from the file. The
// look-up is made again and the row added in one write transaction, so that
// a registration of the same file by either program at the same moment
// finds this row, or this one finds its. lookupFailure (when given) gets why
// a value of the added row is "None" (see FillRowFromTest). A database error
// of the write lock or the add is raised.
Registration RegisterTestFile(const std::string& folder, const std::string& name, const TestTables& tables,
                              int imported, std::string* lookupFailure = nullptr);

// RegisterTestFile with the database layer's own boxes held back and what it
// raises caught. refused gets why the test database did not take the row
// (empty when it did, when the row was there, or when the file is no test),
// for the caller to say once with what could not be done. A row added tells
// the earlier rows left aside (CRSDbProve::TellRowsLeftAside).
Registration RegisterTestFileOrSayWhy(const std::string& folder, const std::string& name, const TestTables& tables,
                                     int imported, std::string* lookupFailure, std::string& refused);

// Whether the test file `path` has its row in the database file that lies now
// at the path of the connection's own: only when another file took its place
// since the connection opened it (the other program, which opened the new
// file, registered the test there). False when that file cannot be read.
bool RegisteredInFileNowInPlace(const SqliteDatabase& database, const std::string& path);

// Why a test's row is missing when the test database added none and said
// nothing of its own.
inline constexpr const char* kRowNotTakenText = "The test database did not take the test's row.";

// The message for a test the test database refused: its path, when it will
// be registered (or what to do), and the database's reason.
std::string NotRegisteredText(const std::string& path, const std::string& when, const std::string& reason);

// The one message for tests registered with "None" for values the test
// database could not look up: their paths and the first reason.
std::string CodesNotLookedUpText(const std::vector<std::string>& paths, const std::string& reason);

// What a pass over many listed tests could not register as it should, told
// after the pass in one box per cause: the tests the database refused, and
// those registered with "None" for values it could not look up, each group
// with its first reason.
class RegistrationReport {
public:
    // One test: refused is why the database did not take its row, lookupFailure
    // why a value was not looked up; both empty for a test registered whole.
    void Add(const std::string& path, std::string refused, std::string lookupFailure);
    // One test the database refused whose row the file now in the database
    // file's place holds already (RegisteredInFileNowInPlace).
    void AddRegisteredInFileNowInPlace(const std::string& path, std::string refused);
    // listed names the refused tests in the box ("handed-over tests").
    void Tell(const std::string& listed) const;

private:
    std::vector<std::string> refused_;
    std::string refusal_;
    std::vector<std::string> inFileNowInPlace_;
    std::string replacement_;
    std::vector<std::string> withoutCodes_;
    std::string lookupFailure_;
};

// The record of the saves of the download program ("SavePending.kjs"): the
// save in progress, and the saves whose test file is whole but whose row the
// test database has not taken yet, which stay until a start of either program
// registers them. Each save is handed over once.
class CPendingSave {
public:
    static constexpr const char* kFileName = "SavePending.kjs";

    CPendingSave() = default;
    ~CPendingSave();  // releases the lock; this save stays recorded unless Finish ran
    CPendingSave(const CPendingSave&) = delete;
    CPendingSave& operator=(const CPendingSave&) = delete;

    // Records a save of folder (ends in '/') + name (".drk") with its image
    // copy, beside the saves that await their rows; false when the record
    // cannot be read or written, or another program holds it.
    bool Begin(const std::string& folder, const std::string& name, const std::string& imageName);
    // The test row is in the database (or there is no database to hold it).
    bool MarkRowDone();
    // The test is in the hand-over list: no later start hands it over again.
    bool MarkHandedOver();
    // The save is complete: it leaves the record.
    void Finish();
    // The save failed before the test file was whole: it leaves the record,
    // and the image copy already made stays, so the download is not lost.
    void Abandon() { Finish(); }

    static std::string RecordPath();
    // The tests (folder + name, in normal form) of the saves whose test file
    // is whole and whose row is not yet in the test database.
    static std::vector<std::string> AwaitingRows();

private:
    bool Update(bool rowDone, bool handedOver);

    int lockFd_ = -1;
    bool active_ = false;
    std::string folder_, name_;
};

// The message for saved tests that no hand-over list took (the list cannot
// be written): that they are saved, and registered when so, but will not open
// in DragPelmora by itself, the list (with where its link leads) and why, and
// what to do: mend the list's place, and, when `recorded` (the record of the
// saves keeps them), the next start hands them over; until then, or when
// nothing keeps them, load or register them in DragPelmora.
std::string NotHandedOverText(const std::vector<std::string>& paths, bool registered, const std::string& list,
                              int error, bool recorded);

// The message for saves of the record that are not taken: each path named
// with why ("'<path>': <why>"), what became of them and what to do.
std::string SavesNotTakenText(const std::vector<std::string>& named);

// The message for saved tests the test database refused: their paths, that
// they are registered at a later start, and the database's reason.
std::string NotRegisteredText(const std::vector<std::string>& paths, const std::string& reason);

// True while a save of the download program is under way: the lock of its
// record is held. False when there is no lock to ask (no save could record
// itself there either).
bool SaveRunningElsewhere();

// Before the analysis program reads the hand-over list: every save of the
// record whose test the list names is marked as handed over, so that no later
// start hands it over again once the list is read and gone (a save killed
// after its hand-over entry and before its record was dropped or marked).
// Nothing is marked while a save is running. The number of saves marked.
int MarkListedSavesHandedOver();

// Finishes the saves of the record at the start of either program: a whole
// test file gets its row (when the row was not yet done and tables are
// given) and, once, its hand-over entry; a save cut off before the test file
// was whole leaves nothing: its image copy goes (the test's name with ".imd"
// beside it, only for a test named by a bare file name). A save still running
// in the other program is left to it. Rows the test database refuses are said
// once, in one message, and their saves stay for a later start; so are tests
// the hand-over list does not take (NotHandedOverText). A save whose
// folder is relative lies in DATA, as a hand-over entry's does; one that
// leads out of DATA is dropped from the record untouched and named in one
// message (SavesNotTakenText). Returns the number of saves finished.
int FinishPendingSave(const TestTables* tables);

// The download settings file in the user's settings folder, and where in it
// the download program keeps the path of the test file it last saved to.
inline constexpr const char* kDownloadSettingsName = "QEL_scaricocentraline.ini";
inline constexpr const char* kLastSaveSection = "DrkFileSet";
inline constexpr const char* kLastSaveKey = "Drk_NewFile";

// The folder (UTF-8, without a trailing '/') of the test file last saved to,
// from the download settings; empty when none is stored or it is not absolute.
std::string LastSaveFolder();

// A whole new test that a cut-off save left beside its test file, kept
// under a name of its own, or put in the place of a test file that no file
// had yet (keptAs is then testFile). Both paths UTF-8.
struct KeptSave {
    std::string testFile;
    std::string keptAs;
    // For a test put in place that no save of the record names: why it is
    // not registered and what to do; empty when it is (or a save registers it).
    std::string notRegistered = {};
    // A link that leads to testFile (the name the user saved it by, when the
    // save went through it); empty when none was found.
    std::string link = {};
};

// What both programs do at their start: settles what cut-off saves left in
// the DATA folder, the program folder, the folder of the last save and of
// each save the record holds, the settings folder and the folder of every
// test the test database lists
// (RemoveStaleTemporaries, RemoveSpentSaveBackup, then RemoveSpentKeptTests),
// registers each new test put in place that no save of the record names (as
// the saves of the record are registered), names in one message the new
// tests kept beside their test files and put in place (with why one is not
// registered and what to do), then finishes a cut-off save of the download
// program.
void FinishInterruptedSaves(const TestTables* tables);

// The folders (UTF-8, as the database keeps its texts) of the tests the test
// database lists; none without a database or when it cannot be read.
std::vector<std::string> ListedTestFolders(const TestTables* tables);

// The one message that names the new tests kept beside their test files and
// those put in place, and those of them that are not registered.
std::string KeptSavesText(const std::vector<KeptSave>& kept);

// Removes the hidden temporaries our file writer leaves beside a target when
// it is killed (".<name>.XXXXXX"), in folder, when no process holds them;
// the number removed. One that holds a whole test is never removed: where no
// file has its test file's name, it takes that place; where the test file
// holds other bytes, it is kept as "<test file>.unsaved" (a number follows
// when that name is taken); each is added to kept when given.
int RemoveStaleTemporaries(const std::string& folder, std::vector<KeptSave>* kept = nullptr);

// Removes the copy a test save makes in the test's folder before it writes
// ("QEL_AnalysisDrk.bak") when a test file in folder, another file than the
// copy (not a link to it), holds the same bytes; true when it was removed.
bool RemoveSpentSaveBackup(const std::string& folder);

// Removes the whole new tests that RemoveStaleTemporaries kept beside their
// test files in folder ("<test file>.unsaved", "<test file>.unsaved2", ...)
// whose test file, another file than the kept test (not a link to it, a hard
// link or a bind mount), now holds the same bytes; the number removed. A link
// of such a name is left as it is.
int RemoveSpentKeptTests(const std::string& folder);

}  // namespace pelmora
