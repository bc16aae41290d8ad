#pragma once
// The run manager's commands on test files, apart from any widget: import
// into the test database, export of a copy, removal from the database, the
// e-mail of a test file, the test properties of a loaded or unloaded test,
// and the files that the download program handed over.
//
// What needs the user (file choosers, the test properties dialog, the drive
// of a path) comes through ITestFileUi; messages go through the notifier; the
// mail client is started through a launcher that takes an argument vector.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "_common_code/database_prove/rsdbprove.h"
#include "_common_code/gestione_drk/downloadedtests.h"

class CPelmoraDoc;
class CQELGestioneDBProvePelmora;
class CQELGestioneDRKdragster;
struct PARGAR;
struct PARGAR2;

// The codes of a registered test's four values, as its row holds them.
struct TestValueCodes {
    std::int32_t vehicle = -1, track = -1, driver = -1, championship = -1;
};

// The names of a test's four values as its file gives them. Windows-1252.
struct TestValueNames {
    std::string vehicle, track, driver, championship;
};

// What the test properties dialog gives after OK. Texts Windows-1252.
struct TestPropertiesResult {
    std::string name, comments, vehicle, track, driver, championship;
    std::int32_t vehicleCode = -1, driverCode = -1, championshipCode = -1, trackCode = -1;
    // False for a value the dialog could not look up in its table: its code
    // is unknown, and the test keeps the code it has.
    bool vehicleKnown = true, driverKnown = true, championshipKnown = true, trackKnown = true;
    // Why a value could not be looked up, as the test database reported it.
    std::string lookUpFailure;
    // False when OK left the test as its row and its file hold it: the dialog
    // was given the row's codes, and neither the name, the comments nor a
    // value was changed, nor does the file name a value other than its code's.
    bool changed = true;
    bool AllKnown() const { return vehicleKnown && driverKnown && championshipKnown && trackKnown; }
};

class ITestFileUi {
public:
    enum DriveKind { kFixedDrive, kRemovableDrive, kReadOnlyDrive };
    virtual ~ITestFileUi() = default;
    // Multi-selection open dialog; empty on cancel.
    virtual std::vector<std::string> ChooseImportFiles(const std::string& initialFolder) = 0;
    // Save dialog starting with the file name; none on cancel.
    virtual std::optional<std::string> ChooseExportPath(const std::string& fileName) = 0;
    // The test properties dialog on the header blocks; true after OK. rowCodes:
    // the codes the test's row holds, which give its values; none for a test
    // that has no row yet, whose values are looked up by the names in its file.
    virtual bool RunProperties(const PARGAR& header, const PARGAR2& header2, const TestValueCodes* rowCodes,
                               TestPropertiesResult& result) = 0;
    // Where a path lies: files on removable media are copied before import,
    // read-only media cannot take an export.
    virtual DriveKind DriveOf(const std::string& path);
};

class CTestFileCommands {
public:
    using tagPROVA_DB = CRSDbProve::tagPROVA_DB;

    static constexpr const char* kSupportMailbox = "analysis.support@dragpelmora.example";
    static constexpr const char* kSoftwareMailbox = "software@dragpelmora.example";

    // document: the tests the program holds loaded, which Import leaves to
    // their unload (none: no test is loaded).
    CTestFileCommands(CQELGestioneDBProvePelmora& database, ITestFileUi& ui, const unsigned char* unitFlags,
                      const CPelmoraDoc* document = nullptr);

    // Import of the chosen files; the number of tests registered. A file the
    // document holds loaded is refused: its unload writes the loaded test
    // back over the file, the header the import wrote included.
    int Import();
    int ImportFiles(const std::vector<std::string>& paths);
    // Shows (true) or takes away (false) the wait cursor of the program's
    // windows. Import shows it from the first chosen file to the last, and
    // takes it away while the test properties dialog waits for the user.
    void SetWaitCursor(std::function<void(bool shown)> waitCursor) { m_waitCursor = std::move(waitCursor); }
    // Copy of the test's file to a chosen path; true when copied. The chosen
    // file is replaced only by a whole copy. A folder that now has the test
    // file's name is said before a path is chosen, as a load says it.
    bool Export(std::int32_t testCode);
    // Why an export failed: the file that could not be read (sourceFailed) or
    // saved, the reason of the system's error number and what to do, and
    // what became of the chosen file.
    static std::string ExportFailureText(const std::string& source, const std::string& target, bool targetExisted,
                                         bool sourceFailed, int error);
    // Removes the test and its runs from the database after the question;
    // the file stays on disk. True when removed.
    bool Remove(std::int32_t testCode);
    // Mails the test's file to the support; true when a mail client started.
    bool SendByEmail(std::int32_t testCode);

    // Test properties of a test held in the document's slot: header texts,
    // the file, then the test's row. True after OK.
    bool EditLoadedTestProperties(CPelmoraDoc& document, int slot);
    // Test properties of a test that is not loaded, edited in its file.
    // 1 after OK, 0 cancelled or failed, 2 when the file is missing and the
    // user chose to remove the test from the database. A folder that now has
    // the file's name is said as a load says it, and no removal is offered.
    int EditTestProperties(const tagPROVA_DB& test);

    // Loads every existing file of "FileToOpen.kjs" as a new test and
    // deletes the list; true when the list held any entry.
    // Opens what the download program handed over; a listed test that has no
    // row yet (saved while there was no database) is registered first. An
    // entry with a relative folder lies in DATA (DataFolderFile); a file
    // listed more than once is taken once, and a test already loaded comes
    // forward instead of being opened again. The list goes only once every
    // entry is done, and a list written meanwhile is read at once; the
    // reading is shown as a progress task. The entries that name no file
    // to open are named in one message, each with why.
    bool OpenHandedOverFiles(CPelmoraDoc& document);
    static constexpr const char* kHandOverProgressText = "Registering the tests that QelDownload saved";
    // The file a hand-over entry relative to the DATA folder names, when it
    // is an existing regular file inside dataFolder; empty otherwise (with a
    // trace, under the reader's name, saying why, and why for the user). The
    // entry's '.' and '..' steps and links count as the system takes them,
    // and the file is named by where it lies in DATA
    // (pelmora::HandOverPlaces::DataFolderFile).
    static std::string DataFolderFile(const std::string& dataFolder, const std::string& entry, const char* reader,
                                      std::string* why = nullptr);
    // Why no test file can be opened at a path that names none, for the user.
    static std::string UnreachableFileReason(const std::string& path);
    // The tables of the test database that a registration writes.
    static pelmora::TestTables Tables(CQELGestioneDBProvePelmora& database);
    // Whether the tests table has a row for the file at path (on disk), by
    // that spelling or another that leads to the same file
    // (CRSDbProve::FindByFileOnDisk); failed gets why the table could not be
    // read, with the database's own boxes held back. found, when given, gets
    // the row (its path names the file as the row does).
    static bool FindByFile(CRSDbProve& tests, const std::string& path, std::string& failed,
                           tagPROVA_DB* found = nullptr);
    // What Import says of a test file the test database already lists: the
    // file (as it lies on disk) and the test's name (UTF-8), and that nothing
    // changed; or, when the look-up took over the row that named the test
    // where it lay before (rowNamedBefore, CRSDbProve::MendedFrom), that the
    // row names the file now.
    static std::string AlreadyRegisteredText(const std::string& path, const std::string& testName,
                                             const std::string& rowNamedBefore = {});

    // A test as the grid lists it (UTF-8): its name and its file's path.
    struct ListedTest {
        std::string name, filePath;
    };
    // The test the commands act on, as the grid lists it: named when its row
    // cannot be read.
    void SetListedTest(ListedTest test) { m_listed = std::move(test); }
    // The names of the commands on a test, as the menu gives them.
    static constexpr const char* kLoadCommand = "Load";
    static constexpr const char* kUnloadCommand = "Unload";
    static constexpr const char* kPropertiesCommand = "Test file properties";
    static constexpr const char* kExportCommand = "Export test file";
    static constexpr const char* kRemoveCommand = "Remove test file";
    static constexpr const char* kSendMailCommand = "Send by e-mail";

    // What reading a test's row by its code found.
    enum class RowRead { kFound, kGone, kFailed };
    // The test row by code, for the named command on the listed test: kGone
    // when the test database has no such row (any more: another program may
    // have removed it), kFailed when the table could not be read, which is
    // told here, once, naming the command and the test.
    static RowRead ReadTestRow(CQELGestioneDBProvePelmora& database, std::int32_t testCode, tagPROVA_DB& row,
                               std::string_view command, const ListedTest& listed);
    // The test row by code, for the named command on the listed test; false
    // when there is none, or it could not be read.
    bool ReadTest(std::int32_t testCode, tagPROVA_DB& row, std::string_view command);
    // Whether the last ReadTest, of this command or of the command that
    // needed it, found no row for the test's code.
    bool RowGone() const { return m_rowGone; }
    // What a command on a test whose row is gone says: the test by the name
    // and file the grid lists (UTF-8), and what to do; a loaded test is to be
    // unloaded first.
    static std::string TestRowGoneText(const std::string& testName, const std::string& filePath, bool loaded);
    // What Load says of a registered test whose file is not there (moved,
    // renamed or deleted): the test (and the run, for a run's load; names
    // UTF-8), its file, and what brings it back, its backup named when there
    // is one.
    static std::string MissingFileText(const std::string& testName, const std::string& runName,
                                       const std::string& path);
    // What brings back a registered test whose file was renamed or moved
    // (path: where its row says the file is), by the file's format version:
    // Import registers a file of the registered version under its new name;
    // a file of an older one goes back under its name into its folder.
    static std::string MovedFileAdvice(const std::string& path);
    // What to do for a registered test whose file is not there, as a sentence
    // that follows "What to do: ": put the file back in its folder, or, where
    // an earlier version wrote '?' for letters it could not keep (no file can
    // be put back at such a path), register the file where it lies.
    static std::string MissingFileAdvice(const std::string& path);
    // Why Import refuses a test file that the program holds loaded (path as
    // it lies on disk), and what to do.
    static std::string LoadedTestNotImportedText(const std::string& path);
    // The file a test was imported from ends up in the DATA folder when it
    // lies on removable media: the target path, or "" when every number is taken.
    static std::string DataCopyTarget(const std::string& fileName);
    // Only test files of this format version are registered in the test database.
    static constexpr int kRegisteredVersion = 600;
    // The format version that the file's header gives, read without
    // converting or writing anything; 0 with err set when the header cannot
    // be read.
    static int HeaderVersion(const std::string& path, const unsigned char* unitFlags, int& err);
    // Why a test file of another format version is refused, naming it.
    static std::string VersionRefusedText(const std::string& path, int version);
    // What the user can do about an import refused for its version.
    static constexpr const char* kOlderVersionAdvice =
        "What to do: import a version 600 file of the same test instead (QelDownload saves every test it "
        "downloads as one); this older file can stay where it is.";
    // The names by which the test properties dialog looks up the values of a
    // test that has no row (either block may be missing): without the
    // apostrophes that no value list holds, a championship cut to the bytes
    // a test file's field keeps whole, and none where the logger left that
    // field unwritten.
    static TestValueNames ValueNamesOf(const PARGAR* header, const PARGAR2* header2);
    // Copies the dialog's texts into the test's header blocks.
    static void ApplyHeaderTexts(const TestPropertiesResult& result, PARGAR& header, PARGAR2& header2);

private:
    bool ImportOne(const std::string& path);

    CQELGestioneDBProvePelmora& m_database;
    ITestFileUi& m_ui;
    const unsigned char* m_unitFlags;
    const CPelmoraDoc* m_document;
    std::function<void(bool shown)> m_waitCursor;
    ListedTest m_listed;
    bool m_rowGone = false;
};
