#include "analysis/core/testfilecommands.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/handoverplaces.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/testfilemessage.h"
#include "analysis/core/testrunlisting.h"
#include "analysis/core/unopenedtests.h"
#include "analysis/core/pelmorasettings.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"


namespace fs = std::filesystem;

namespace {

// Whether a registered test's path, whose file is not there, holds a '?' as an
// earlier version wrote one for a letter it could not keep: no file lies or
// can be put at such a path.
bool IsEarlierUnknownLettersPath(const std::string& path)
{
    std::error_code ec;
    return path.find('?') != std::string::npos &&
           fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

using tagPROVA_DB = CRSDbProve::tagPROVA_DB;
using tagRUN_DB = CRSDbRunDragster::tagRUN_DB;

// The file that failed is named: the code alone says what, not which test.
void ShowTestMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* retry = nullptr)
{
    ShowTestFileMessage(test, code, path, code == DRK_ERR_WRITING ? "saved" : "opened", pelmora::MessageIcon::Error,
                        retry);
}

void ShowSystemError(const std::error_code& ec)
{
    pelmora::ShowMessage(ec.message(), pelmora::MessageIcon::Warning, pelmora::ButtonsOk);
}

// The codes the dialog chose; a value it could not look up keeps the row's code.
void ApplyCodes(const TestPropertiesResult& r, tagPROVA_DB& row)
{
    if (r.vehicleKnown)
        row.CODICE_VEICOLO = r.vehicleCode;
    if (r.driverKnown)
        row.CODICE_PILOTA = r.driverCode;
    if (r.championshipKnown)
        row.CODICE_CAMPIONATO = r.championshipCode;
    if (r.trackKnown)
        row.CODICE_PISTA = r.trackCode;
}

TestValueCodes CodesOf(const tagPROVA_DB& row)
{
    TestValueCodes codes;
    codes.vehicle = row.CODICE_VEICOLO;
    codes.track = row.CODICE_PISTA;
    codes.driver = row.CODICE_PILOTA;
    codes.championship = row.CODICE_CAMPIONATO;
    return codes;
}

// Adds to the value lists the values of an imported test that they lack, as
// the test properties dialog would on opening, all or none; empty when done
// (or nothing lacked), else the database's reason.
std::string AddLackingValues(const pelmora::TestTables& tables, const TestValueNames& names)
{
    const std::pair<CRSDbNameTable*, const std::string*> values[] = {{tables.vehicles, &names.vehicle},
                                                                     {tables.tracks, &names.track},
                                                                     {tables.drivers, &names.driver},
                                                                     {tables.championships, &names.championship}};
    if (tables.tests == nullptr)
        return {};
    return pelmora::UpdateFailure(tables.tests->Database(), [&] {
        std::vector<std::pair<CRSDbNameTable*, std::string>> lacking;
        for (const auto& [table, name] : values) {
            std::vector<NameTableRow> rows;
            // An empty name is no value: the dialog offers "None" for it.
            const int found = table == nullptr || name->empty() ? kRsDone : table->FindRowsNamed(*name, rows);
            if (found == kRsNotOpened)
                return false;
            if (found == kRsNothing)
                lacking.emplace_back(table, *name);
        }
        if (lacking.empty())
            return true;
        pelmora::WriteTransaction transaction(*tables.tests->Database());
        for (const auto& [table, name] : lacking) {
            NameTableRow row;
            row.name = name;
            if (table->Add(row) != kRsDone)
                return false;
        }
        transaction.Commit();
        return true;
    });
}

// A test's row and its file change together: the row is written inside a
// write transaction, which is committed only once the file holds the new
// header. The database's own boxes are held back, so that the user hears
// once what failed.
class RowChange {
public:
    explicit RowChange(CRSDbProve& tests) : tests_(tests) {}

    // Starts the transaction and writes the row; false with Reason() set.
    bool Write(const tagPROVA_DB& row)
    {
        pelmora::MessageCapture held;
        try {
            tx_ = std::make_unique<pelmora::WriteTransaction>(*tests_.Database());
            const int result = tests_.UpdateByCode(row, 1);
            tests_.CloseIfOpen();
            if (result == kRsBadArgument)
                reason_ = "The test is no longer in the test database.";
            else if (result != kRsDone)
                reason_ = "The test database did not take the change.";
        } catch (const std::exception& e) {
            reason_ = pelmora::RecordsetErrorText("updating", tests_.Database(), e);
        }
        if (!held.Messages().empty())
            reason_ = held.Messages().front().text;
        if (!reason_.empty())
            tx_.reset();
        return reason_.empty();
    }
    // Keeps the row; false with Reason() set.
    bool Commit()
    {
        try {
            tx_->Commit();
            return true;
        } catch (const std::exception& e) {
            reason_ = pelmora::RecordsetErrorText("updating", tests_.Database(), e);
            tx_.reset();
            return false;
        }
    }
    // Drops the row's change (the file could not take its part).
    void Abandon() { tx_.reset(); }
    const std::string& Reason() const { return reason_; }

private:
    CRSDbProve& tests_;
    std::unique_ptr<pelmora::WriteTransaction> tx_;
    std::string reason_;
};

// The test's new properties could not be stored in its row; fileState says
// what became of the test file.
void TellRowNotStored(const std::string& testName, const std::string& fileState, const std::string& reason)
{
    pelmora::ShowMessage("The properties of the test '" + pelmora::Cp1252ToUtf8(testName) +
                             "' cannot be stored in the test database.\n" + fileState + "\n\n" + reason,
                         pelmora::MessageIcon::Error);
}

std::string FileNotChanged(const std::string& path) { return "The test file '" + path + "' was not changed."; }

std::string FilePutBack(const std::string& path, bool putBack)
{
    return putBack ? "The test file '" + path + "' was put back as it was."
                   : "The test file '" + path +
                         "' keeps the new properties and could not be put back; the test database keeps the old ones.";
}

// The row, then the test's header in its file: the row is written first and
// kept only once the file holds the new header, so that neither describes what
// the other does not. saveFile writes the test; tellSaveFailed says why it
// could not (when the save has not said so itself), with no write lock held.
bool StoreRowAndHeader(CRSDbProve& tests, const tagPROVA_DB& row, const std::string& oldName, const std::string& path,
                       CQELGestioneTestDRK& test, const TestPropertiesResult& result,
                       const std::function<bool()>& saveFile, const std::function<void()>& tellSaveFailed)
{
    RowChange change(tests);
    if (!change.Write(row)) {
        TellRowNotStored(oldName, FileNotChanged(path), change.Reason());
        return false;
    }
    const PARGAR oldHeader = test.m_parGar;
    const PARGAR2 oldHeader2 = test.m_parGar2;
    CTestFileCommands::ApplyHeaderTexts(result, test.m_parGar, test.m_parGar2);
    if (!saveFile()) {
        change.Abandon();
        test.m_parGar = oldHeader;
        test.m_parGar2 = oldHeader2;
        tellSaveFailed();
        return false;
    }
    if (!change.Commit()) {
        test.m_parGar = oldHeader;
        test.m_parGar2 = oldHeader2;
        TellRowNotStored(oldName, FilePutBack(path, saveFile()), change.Reason());
        return false;
    }
    return true;
}

// New properties end in a save of the test file: a file (or folder) the user
// may not write is said before the dialog is filled in vain, with the reason
// a failed save gives. True when the file can take them.
bool PropertiesCanBeSaved(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    if (!pelmora::IsWriteProtected(path) && !pelmora::IsWriteProtected(folder))
        return true;
    pelmora::ShowMessage("The properties of the test file '" + path +
                             "' cannot be changed: " + pelmora::DescribeWriteFailure(EACCES).reason +
                             ".\nMake the file and its folder writable for your user, then change them again.",
                         pelmora::MessageIcon::Error);
    return false;
}

// Whether the document holds the file at path loaded: the same file on
// disk, whatever the path's spelling.
bool HoldsLoaded(const CPelmoraDoc* document, const std::string& path)
{
    if (document == nullptr)
        return false;
    for (int slot = 0; slot < CPelmoraDoc::kSlotCount; ++slot) {
        const CQELGestioneDRKdragster* test = document->GetTest(slot);
        if (!document->IsSlotLoaded(slot) || test == nullptr)
            continue;
        // A test set apart from its file never writes over it.
        if (document->IsSetApart(slot))
            continue;
        std::error_code ec;
        const std::string loaded = test->GetFilePath();
        if (loaded == path || fs::equivalent(loaded, path, ec))
            return true;
    }
    return false;
}

// One box for an import the test database did not let through.
void TellNotImported(const std::string& path, const std::string& reason)
{
    pelmora::ShowMessage("The test file '" + path + "' was not imported: the test database cannot register it.\n\n" +
                             reason,
                         pelmora::MessageIcon::Error);
}

}  // namespace

ITestFileUi::DriveKind ITestFileUi::DriveOf(const std::string& path)
{
    // Removable media are mounted under these folders by the desktop.
    std::error_code ec;
    // A working folder that is gone leaves the path as it was chosen.
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec)
        absolute = fs::path(path);
    const std::string p = absolute.lexically_normal().generic_string();
    for (const char* root : {"/media/", "/run/media/", "/mnt/"})
        if (p.rfind(root, 0) == 0)
            return kRemovableDrive;
    struct statvfs info {};
    const fs::path folder = fs::path(p).parent_path();
    if (statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0)
        return kReadOnlyDrive;
    return kFixedDrive;
}

CTestFileCommands::CTestFileCommands(CQELGestioneDBProvePelmora& database, ITestFileUi& ui,
                                     const unsigned char* unitFlags, const CPelmoraDoc* document)
    : m_database(database), m_ui(ui), m_unitFlags(unitFlags != nullptr ? unitFlags : PelmoraDrkOpenOptions()),
      m_document(document)
{
}

CTestFileCommands::RowRead CTestFileCommands::ReadTestRow(CQELGestioneDBProvePelmora& database,
                                                          std::int32_t testCode, tagPROVA_DB& row,
                                                          std::string_view command, const ListedTest& listed)
{
    if (!database.m_pRsProve || testCode < 0)
        return RowRead::kFailed;
    CRSDbProve& tests = *database.m_pRsProve;
    int found = kRsNothing;
    const std::string failed = pelmora::HoldDatabaseFailure("opening", tests.Database(), [&] {
        row.CODICE_PROVA = testCode;
        found = tests.Find(&row, CRSDbProve::kFindByCode);
        tests.CloseIfOpen();
    });
    if (!failed.empty() || found == kRsNotOpened) {
        const std::string test =
            listed.name.empty() ? std::string() : " for the test '" + listed.name + "' (file '" + listed.filePath + "')";
        pelmora::ShowMessage("\"" + std::string(command) + "\" was not done" + test +
                                 ": the test database cannot be read." + (failed.empty() ? "" : "\n\n" + failed),
                             pelmora::MessageIcon::Error);
        return RowRead::kFailed;
    }
    return found == kRsDone ? RowRead::kFound : RowRead::kGone;
}

bool CTestFileCommands::ReadTest(std::int32_t testCode, tagPROVA_DB& row, std::string_view command)
{
    const RowRead read = ReadTestRow(m_database, testCode, row, command, m_listed);
    m_rowGone = read == RowRead::kGone;
    return read == RowRead::kFound;
}

std::string CTestFileCommands::TestRowGoneText(const std::string& testName, const std::string& filePath, bool loaded)
{
    return "The test '" + testName + "' (file '" + filePath +
           "') is no longer in the test database: another program may have removed it.\nWhat to do: " +
           (loaded ? "close its runs in the time plot, then " : "") +
           "Import test file registers the test again from its file.";
}

std::string CTestFileCommands::MissingFileText(const std::string& testName, const std::string& runName,
                                               const std::string& path)
{
    const std::string what = runName.empty() ? "The test '" + testName + "'"
                                              : "The run '" + runName + "' of the test '" + testName + "'";
    const std::string backup = ExistingOriginalCopy(path);
    const std::string fromBackup =
        backup.empty() ? std::string()
                       : " (or a copy of its backup '" + backup + "' under the test file's name: the test as it was "
                         "before the program first saved over it)";
    return std::string(runName.empty() ? "Unable to open file (file path or name do not exist)."
                                       : "Unable to open run (Run file path or name do not exist).") +
           "\n" + what + " is registered with the test file '" + path +
           "', which is not there: it was moved, renamed or deleted.\nWhat to do: " +
           (IsEarlierUnknownLettersPath(path) ? MissingFileAdvice(path)
                                              : "put the file back in that folder" + fromBackup + ", then load it "
                                                "again. " + MovedFileAdvice(path));
}

std::string CTestFileCommands::MissingFileAdvice(const std::string& path)
{
    if (IsEarlierUnknownLettersPath(path))
        return "this path holds a '?' where an earlier version could not keep a letter, so no file can be put back "
               "there. Register the test's file where it lies with \"Import test file\": the row then names it.";
    return "put the file back in its place. " + MovedFileAdvice(path);
}

std::string CTestFileCommands::MovedFileAdvice(const std::string& path)
{
    // Import registers only files of one format version, and the program
    // keeps a test's version when it saves it (versions 100 to 320 become
    // 451): the backup beside the file, the test as it was before the program
    // first saved over it, tells which the file has.
    const std::string backup = ExistingOriginalCopy(path);
    int err = 0;
    const int version = backup.empty() ? 0 : HeaderVersion(backup, PelmoraDrkOpenOptions(), err);
    const std::string registered = std::to_string(kRegisteredVersion);
    if (version == kRegisteredVersion)
        return "If the file was renamed or moved, register it under its new name with \"Import test file\" and "
               "remove this test from the grid with \"Remove test file\".";
    if (version != 0)
        return "Its backup shows a test file of a format version before " + registered +
               ", which \"Import test file\" cannot register: if the file was renamed or moved, give it back its "
               "name in that folder.";
    return "If the file was renamed or moved: a test file of the format version " + registered +
           " is registered under its new name with \"Import test file\", and this test then removed from the grid "
           "with \"Remove test file\"; a file of an older version cannot be registered, and goes back under its "
           "name into that folder.";
}

std::string CTestFileCommands::LoadedTestNotImportedText(const std::string& path)
{
    return "The test file '" + path +
           "' was not imported: the test is loaded, and its unload writes the loaded test back over the file.\n"
           "What to do: close its runs in the time plot, then import it again.";
}

void CTestFileCommands::ApplyHeaderTexts(const TestPropertiesResult& r, PARGAR& header, PARGAR2& header2)
{
    // Each text is cut to its field, which keeps a terminating zero; the
    // name and the comments, whose typing stops one short of their fields, go
    // back whole when they fill them (a stored name of 40 characters, a stored
    // comment of 200).
    pelmora::CopyFillingField(header.testName, r.name);
    pelmora::CopyFillingField(header.comments, r.comments);
    pelmora::CopyToField(header.driver, r.driver);
    pelmora::CopyToField(header.track, r.track);
    pelmora::CopyToField(header.vehicle, r.vehicle);
    pelmora::CopyToField(header2.championship, r.championship);
}

int CTestFileCommands::HeaderVersion(const std::string& path, const unsigned char* unitFlags, int& err)
{
    // A header-only open reads and checks the header blocks and writes nothing.
    CQELGestioneDRKdragster header;
    err = 0;
    if (header.OpenDRKFile(path.c_str(), 0, &err, unitFlags) != 1)
        return 0;
    return header.m_descProva.version;
}

std::string CTestFileCommands::VersionRefusedText(const std::string& path, int version)
{
    return "The test file '" + path + "' has the format version " + std::to_string(version) +
           ", which cannot be registered in the test database: only version " + std::to_string(kRegisteredVersion) +
           " test files can be. The file was not changed.";
}

// ------------------------------------------------------------------ import

std::string CTestFileCommands::DataCopyTarget(const std::string& fileName)
{
    const fs::path data = CQELGestioneUtility::GetDataFolder();
    fs::path target = data / fileName;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec); ++n) {
        if (n > 999999)
            return {};
        target = data / pelmora::FormatC("%06d", n) / fileName;
    }
    return target.string();
}

int CTestFileCommands::Import()
{
    std::string initial;
    if (auto* settings = PelmoraAppContext().settings)
        settings->GetDefaultTrackFolder(initial);
    if (initial.empty())
        initial = CQELGestioneUtility::GetProgramFolder();
    return ImportFiles(m_ui.ChooseImportFiles(initial));
}

namespace {

// The wait cursor shown (or taken away) until the end of the scope, on
// every way out of it.
class WaitCursorAs {
public:
    WaitCursorAs(const std::function<void(bool)>& waitCursor, bool shown) : m_set(waitCursor), m_shown(shown)
    {
        if (m_set)
            m_set(m_shown);
    }
    ~WaitCursorAs()
    {
        if (m_set)
            m_set(!m_shown);
    }
    WaitCursorAs(const WaitCursorAs&) = delete;
    WaitCursorAs& operator=(const WaitCursorAs&) = delete;

private:
    const std::function<void(bool)>& m_set;
    bool m_shown;
};

}  // namespace

int CTestFileCommands::ImportFiles(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return 0;
    // The folder the files come from is remembered of the program's own
    // accord: a settings file that cannot take it is told once the files are
    // done, and not again for a cause an import's own box told.
    const pelmora::SettingsSaveAction folderWrites(pelmora::SettingsSaveAction::kProgramOwn);
    // Each file is copied, opened and registered under the wait cursor.
    const WaitCursorAs waiting(m_waitCursor, true);
    int registered = 0;
    for (const std::string& path : paths)
        if (ImportOne(path))
            ++registered;
    return registered;
}

bool CTestFileCommands::ImportOne(const std::string& chosen)
{
    if (!CQELGestioneUtility::HasNoApostrophe(chosen)) {
        pelmora::ShowMessage(std::string("The path and the name of the selected file can NOT use ' ' ' character.") +
                             "\n" + "Impossible to import the file you choose. Try again after renaming it on your hard drive.");
        return false;
    }
    // The test file keeps its own name in Windows-1252: a name it cannot hold
    // would come back as another file's. Its folder may hold any letters.
    const std::string unstorable = pelmora::CharactersWithoutCp1252Form(fs::path(chosen).filename().string());
    if (!unstorable.empty()) {
        pelmora::ShowMessage(pelmora::FileNameNotStorableText("name of the selected file", unstorable) +
                             "\nImpossible to import the file you choose. Try again after renaming it on your hard "
                             "drive.");
        return false;
    }
    std::string path = chosen;
    if (m_ui.DriveOf(chosen) != ITestFileUi::kFixedDrive) {
        const std::string target = DataCopyTarget(fs::path(chosen).filename().string());
        if (target.empty()) {
            ShowSystemError(std::make_error_code(std::errc::file_exists));
            return false;
        }
        std::error_code ec;
        fs::create_directories(fs::path(target).parent_path(), ec);
        if (!fs::copy_file(chosen, target, fs::copy_options::none, ec) || ec) {
            pelmora::ShowMessage("Impossible to import the file you choose. Try again after copying it on your hard drive.");
            return false;
        }
        path = target;
    }
    if (auto* settings = PelmoraAppContext().settings)
        settings->SetDefaultTrackFolder(fs::path(chosen).parent_path().string());
    // A read-only test file cannot be opened.
    CQELGestioneUtility::ClearFileAttributes(path);

    CRSDbProve& tests = *m_database.m_pRsProve;
    try {
        std::string failed;
        tagPROVA_DB registered;
        if (FindByFile(tests, path, failed, &registered)) {
            pelmora::ShowMessage(AlreadyRegisteredText(path, pelmora::Cp1252ToUtf8(registered.NOME_PROVA),
                                                       tests.MendedFrom()),
                                 pelmora::MessageIcon::Information);
            return false;
        }
        if (!failed.empty()) {
            TellNotImported(path, failed);
            return false;
        }
        // Its unload would put the loaded header back over the one the
        // import writes, and the row would describe another test.
        if (HoldsLoaded(m_document, path)) {
            pelmora::ShowMessage(LoadedTestNotImportedText(path), pelmora::MessageIcon::Warning);
            return false;
        }
        CQELGestioneDRKdragster test;
        CPelmoraDoc::BindConfigDatabase(test);
        int err = 0;
        // The version first: the full open converts an older file and writes
        // it back, which a file that is refused must never see.
        const int version = HeaderVersion(path, m_unitFlags, err);
        if (version != 0 && version != kRegisteredVersion) {
            // The file opened: it is refused for its version alone.
            pelmora::ShowMessage(VersionRefusedText(path, version) + "\n" + kOlderVersionAdvice,
                                 pelmora::MessageIcon::Warning);
            return false;
        }
        const bool opened = version != 0 && test.OpenDRKFile(path.c_str(), 1, &err, m_unitFlags) == 1;
        if (!opened) {
            // The box names the file and why it cannot be opened: nothing more to say.
            ShowTestMessage(test, err, path);
            return false;
        }
        // A new row needs the code of every value: a list the database cannot
        // give, or a value of the file that its list lacks and cannot take
        // (a full disk, another program's write lock), is said here, once,
        // before the user fills the dialog in vain.
        const pelmora::TestTables tables = Tables(m_database);
        failed = pelmora::HoldDatabaseFailure("opening", tests.Database(), [&] {
            for (CRSDbNameTable* table : {tables.vehicles, tables.drivers, tables.championships, tables.tracks}) {
                NameTableRow first;
                if (table != nullptr) {
                    table->Find(&first, kFindFirst);
                    table->CloseIfOpen();
                }
            }
        });
        if (failed.empty())
            failed = AddLackingValues(tables, ValueNamesOf(&test.m_parGar, &test.m_parGar2));
        if (!failed.empty()) {
            TellNotImported(path, failed);
            return false;
        }
        TestPropertiesResult result;
        bool accepted = false;
        {
            // The dialog waits for the user: no wait cursor over it.
            const WaitCursorAs asking(m_waitCursor, false);
            accepted = m_ui.RunProperties(test.m_parGar, test.m_parGar2, nullptr, result);
        }
        if (!accepted)
            return false;
        if (!result.AllKnown()) {
            // A new row needs every code; one the dialog could not look up is
            // not guessed. The database's reason says why and what to do.
            pelmora::ShowMessage("The test file '" + path +
                                     "' was not imported: the test database cannot give it the codes of all its "
                                     "values." + (result.lookUpFailure.empty() ? "" : "\n\n" + result.lookUpFailure),
                                 pelmora::MessageIcon::Warning);
            return false;
        }
        tagPROVA_DB row;
        row.NOME_PROVA = result.name;
        row.COMMENTO = result.comments;
        row.SetFile(path);  // as FindByFile names the file: as it lies on disk
        row.DATAORA_FILE = row.DATAORA_PROVA = static_cast<std::int64_t>(test.GetTestDate());
        row.IS_IMPORTATO = 1;
        row.CODICE_TIPOPROVA = 0;
        row.CODICE_VEICOLO = result.vehicleCode;
        row.CODICE_PILOTA = result.driverCode;
        row.CODICE_CAMPIONATO = result.championshipCode;
        row.CODICE_PISTA = result.trackCode;
        std::int16_t laps = 0;
        test.GetLapCount(&laps);
        row.NUMERO_GIRI_PROVA = laps;
        row.NUMERO_GIRO_BEST = 0;
        row.TEMPO_GIRO_BEST = 0;
        row.NOME_MAPPA.clear();
        // The test and its runs are registered together or not at all: a test
        // row without its runs would stand in the grid with none.
        std::string runsRefused;
        bool registeredMeanwhile = false;
        failed = pelmora::UpdateFailure(
            tests.Database(),
            [&] {
                pelmora::WriteTransaction tx(*tests.Database());
                // Registered by the other program while the dialog was open:
                // looked up under the write lock, so that a registration at
                // this very moment finds this test's row, or this one finds its.
                registeredMeanwhile = pelmora::IsRegistered(tests, path);
                if (registeredMeanwhile) {
                    tx.Commit();
                    return true;
                }
                if (pelmora::AddTestRow(tests, row) != kRsDone)
                    return false;
                tagPROVA_DB added;
                added.CODICE_PROVA = tests.AddedCode();
                const int found = tests.Find(&added, CRSDbProve::kFindByCode);
                tests.CloseIfOpen();
                if (found != kRsDone)
                    return false;
                bool named = false;
                runsRefused = CTestRunListing::AddRunRows(
                    m_database,
                    CTestRunListing::RunRows(test, added.CODICE_PROVA, CTestRunListing::SettingsRunLengthCode(), named));
                if (!runsRefused.empty())
                    return false;
                tx.Commit();
                return true;
            },
            pelmora::kRowNotTakenText);
        if (!runsRefused.empty()) {
            pelmora::ShowMessage("The test file '" + path +
                                     "' was not imported: the test database did not take its runs, so no part of "
                                     "the test is registered.\n\n" + runsRefused,
                                 pelmora::MessageIcon::Error);
            return false;
        }
        if (!failed.empty()) {
            TellNotImported(path, failed);
            return false;
        }
        if (registeredMeanwhile)
            return false;
        tests.TellRowsLeftAside();
        ApplyHeaderTexts(result, test.m_parGar, test.m_parGar2);
        int saveErr = 0;
        if (test.SaveDRKFile(&saveErr, -1) != 1)
            ShowTestMessage(test, saveErr, path, kPropertiesAgain);
        return true;
    } catch (const std::exception& e) {
        pelmora::ShowMessage("The test file '" + path + "' was not imported: " + e.what() + ".",
                             pelmora::MessageIcon::Error);
        return false;
    }
}

// ------------------------------------------------------------------ export

bool CTestFileCommands::Export(std::int32_t testCode)
{
    tagPROVA_DB row;
    if (!ReadTest(testCode, row, kExportCommand))
        return false;
    const std::string source = row.FilePath();
    // Said before a target is chosen in vain.
    if (ShowFolderInPlaceMessage(source, "exported"))
        return false;
    const std::optional<std::string> target = m_ui.ChooseExportPath(fs::path(source).filename().string());
    if (!target || target->empty())
        return false;
    if (m_ui.DriveOf(*target) == ITestFileUi::kReadOnlyDrive) {
        pelmora::ShowMessage("Impossible to save on this media.");
        return false;
    }
    std::error_code ec;
    // Copying a file onto itself would truncate it.
    const bool targetExisted = fs::exists(*target, ec);
    if (targetExisted && fs::equivalent(source, *target, ec)) {
        pelmora::ShowMessage("Impossible to export the test file onto itself.");
        return false;
    }
    // As a save does: the copy is made beside the target and takes its place
    // only when whole, so a full disk or a refused folder leaves the file
    // that was there (or no file at all).
    int error = 0;
    bool sourceFailed = false;
    if (!pelmora::CopyFileAtomically(source, *target, &error, &sourceFailed)) {
        pelmora::ShowMessage(ExportFailureText(source, *target, targetExisted, sourceFailed, error),
                             pelmora::MessageIcon::Error);
        return false;
    }
    return true;
}

std::string CTestFileCommands::ExportFailureText(const std::string& source, const std::string& target,
                                                 bool targetExisted, bool sourceFailed, int error)
{
    if (sourceFailed) {
        return "The test file '" + source + "' cannot be read: " + pelmora::SystemErrorReason(error) +
               ".\nCheck that the test file is there and that you may read it, then export it again.\n"
               "Nothing was exported.";
    }
    // Export has no Save of its own: the step that saves again is the export.
    return pelmora::CannotBeSavedText("The test file '" + target + "'" + pelmora::LinkNote(target), target, error, {},
                                      kExportAgain) + "\n" +
           (targetExisted ? "The file keeps what it held before." : "No file was made.");
}

// ------------------------------------------------------------------ remove

bool CTestFileCommands::Remove(std::int32_t testCode)
{
    if (pelmora::ShowMessage("Test will be removed from database but not from hard disk. Continue?",
                             pelmora::MessageIcon::Question, pelmora::ButtonsOkCancel) != pelmora::ResultOk)
        return false;
    tagPROVA_DB row;
    if (!ReadTest(testCode, row, kRemoveCommand))
        return false;
    std::vector<std::int32_t> runCodes;
    bool removed = false;
    // The runs and the test go together or not at all: a failure half way
    // leaves the test as it was, and the user hears once why.
    std::string failed = pelmora::HoldDatabaseFailure("deleting", &m_database, [&] {
        pelmora::WriteTransaction tx(m_database);
        CRSDbRunDragster& runs = *m_database.m_pRsRun;
        tagRUN_DB run;
        run.CODICE_PROVA = testCode;
        // Each pass deletes the first run found; a row that cannot be deleted
        // ends the loop instead of finding itself again.
        int found = kRsNothing;
        while ((found = runs.Find(&run, CRSDbRunDragster::kFindByTest)) == kRsDone) {
            runs.CloseIfOpen();
            const int deleted = runs.DeleteByCode(run.CODICE_RUN);
            if (deleted == kRsNotOpened)
                return;
            if (deleted != kRsDone)
                break;
            runCodes.push_back(run.CODICE_RUN);
            run = tagRUN_DB{};
            run.CODICE_PROVA = testCode;
        }
        runs.CloseIfOpen();
        if (found == kRsNotOpened)
            return;
        // A row already gone (removed by the other program) is removed all the same.
        if (m_database.m_pRsProve->DeleteByCode(row) == kRsNotOpened)
            return;
        tx.Commit();
        removed = true;
    });
    if (!removed) {
        if (failed.empty())
            failed = "The test database did not let the test go.";
        pelmora::ShowMessage("The test '" + pelmora::Cp1252ToUtf8(row.NOME_PROVA) +
                                 "' could not be removed from the test database; it stays as it was.\n\n" + failed,
                             pelmora::MessageIcon::Error);
        return false;
    }
    CDBSelection::PurgeTest(testCode, runCodes);
    return true;
}

// ------------------------------------------------------------------ e-mail

bool CTestFileCommands::SendByEmail(std::int32_t testCode)
{
    tagPROVA_DB row;
    if (!ReadTest(testCode, row, kSendMailCommand))
        return false;
    const std::string path = row.FilePath();
    const bool exists = CQELGestioneUtility::FileExists(path);
    const std::string subject =
        exists ? "File '" + path + "' is being sent." : "Unable to find file '" + path + "' on your hard disk.";
    const std::vector<std::string> attachments{path};
    // The mail program with the file attached; when it cannot take the
    // message, a mailto link that asks the user to attach the file.
    if (CQELGestioneUtility::SendMailMapi(kSupportMailbox, kSoftwareMailbox, "", subject, "",
                                          exists ? &attachments : nullptr) == 0)
        return true;
    const std::vector<std::string> to{kSupportMailbox};
    const std::vector<std::string> cc{kSoftwareMailbox};
    if (CQELGestioneUtility::SendMailTo(&to, &cc, nullptr, subject, "", exists ? &attachments : nullptr,
                                        "Please attach files", "into this e-mail") == 1)
        return true;
    // Neither way reached a mail program: the user can still send the file
    // from any mail program, so tell where it is.
    CQELGestioneUtility::ShowSendByHand("the test file", kSupportMailbox, path);
    return false;
}

// ------------------------------------------------------------------ properties

bool CTestFileCommands::EditLoadedTestProperties(CPelmoraDoc& document, int slot)
{
    CQELGestioneDRKdragster* test = document.GetTest(slot);
    if (test == nullptr || test->IsLoaded() == 0)
        return false;
    const std::string path = test->GetFilePath();
    CRSDbProve& tests = *m_database.m_pRsProve;
    // The row's codes give the dialog the test's values. A row that cannot be
    // read now is said after the dialog, when the change is to be stored.
    tagPROVA_DB shown;
    shown.SetFile(path);
    bool rowShown = false;
    pelmora::HoldDatabaseFailure("opening", tests.Database(), [&] {
        rowShown = pelmora::FindRowOfLoadedTest(tests, *test, &shown) == kRsDone;
    });
    // The row names the file: when the file now holds another test than the
    // loaded one, the properties are those of the file's test, loaded in
    // another slot or not loaded at all.
    int ofFile = slot;
    if (!document.FindLoadedTestOfFile(path, ofFile)) {
        if (rowShown)
            return EditTestProperties(shown) != 0;
    } else if (ofFile != slot) {
        return EditLoadedTestProperties(document, ofFile);
    }
    if (!PropertiesCanBeSaved(path))
        return false;
    const TestValueCodes codes = CodesOf(shown);
    TestPropertiesResult result;
    if (!m_ui.RunProperties(test->m_parGar, test->m_parGar2, rowShown ? &codes : nullptr, result))
        return false;
    // OK on what the row and the file hold already writes neither.
    if (rowShown && !result.changed)
        return true;
    // The test's row follows its file, as for a test that is not loaded.
    tagPROVA_DB row;
    row.SetFile(path);
    int lookedUp = kRsNothing;
    std::string failed = pelmora::HoldDatabaseFailure("opening", tests.Database(), [&] {
        lookedUp = pelmora::FindRowOfLoadedTest(tests, *test, &row);
    });
    if (failed.empty() && lookedUp == kRsNotOpened)
        failed = "The test database could not be read.";
    if (!failed.empty()) {
        // Without its row the header alone would take the new name, and the
        // row would keep the old one: neither changes, as when the row cannot
        // be written.
        TellRowNotStored(pelmora::FieldToString(test->m_parGar.testName), FileNotChanged(path), failed);
        return true;
    }
    const bool found = lookedUp == kRsDone;
    // Every window that names the test or shows its values (run tabs, channel
    // list, run report) takes them from the loaded test: they are told at once.
    const auto tellViews = [&] { document.NotifyViews(nullptr, HINT_GENERAL_INFO_CHANGED); };
    if (found) {
        const std::string oldName = row.NOME_PROVA;
        row.NOME_PROVA = result.name;
        row.COMMENTO = result.comments;
        ApplyCodes(result, row);
        // The document's save says why it failed; the test stays as its file and row hold it.
        if (StoreRowAndHeader(
                tests, row, oldName, path, *test, result,
                [&] { return document.SaveTest(slot, kPropertiesAgain) == 1; }, [] {}))
            tellViews();
        return true;
    }
    ApplyHeaderTexts(result, test->m_parGar, test->m_parGar2);
    document.SaveTest(slot, kPropertiesAgain);
    tellViews();
    return true;
}

int CTestFileCommands::EditTestProperties(const tagPROVA_DB& original)
{
    const std::string path = original.FilePath();
    // The file comes back once the folder goes: its row is not offered for removal.
    if (ShowFolderInPlaceMessage(path, "opened"))
        return 0;
    if (!CQELGestioneUtility::FileExists(path)) {
        if (pelmora::ShowMessage(
                "Unable to open test (Test file path or name do not exist), delete this test from database ?",
                pelmora::MessageIcon::Question, pelmora::ButtonsYesNo) == pelmora::ResultYes &&
            Remove(original.CODICE_PROVA))
            return 2;
        return 0;
    }
    if (!PropertiesCanBeSaved(path))
        return 0;
    CQELGestioneDRKdragster test;
    CPelmoraDoc::BindConfigDatabase(test);
    int err = 0;
    if (test.OpenDRKFile(path.c_str(), 0, &err, m_unitFlags) != 1) {
        ShowTestMessage(test, err, path);
        return 0;
    }
    TestPropertiesResult result;
    const TestValueCodes codes = CodesOf(original);
    if (!m_ui.RunProperties(test.m_parGar, test.m_parGar2, &codes, result))
        return 0;
    // OK on what the row and the file hold already writes neither.
    if (!result.changed)
        return 1;
    tagPROVA_DB row = original;
    row.NOME_PROVA = result.name;
    row.COMMENTO = result.comments;
    row.CODICE_TIPOPROVA = 0;
    ApplyCodes(result, row);
    row.NOME_MAPPA.clear();
    int saveErr = 0;
    if (!StoreRowAndHeader(
            *m_database.m_pRsProve, row, original.NOME_PROVA, path, test, result,
            [&] { return test.SaveDRKFile(&saveErr, -1) == 1; },
            [&] { ShowTestMessage(test, saveErr, path, kPropertiesAgain); }))
        return 0;
    return 1;
}

// ------------------------------------------------------------------ hand-over

bool CTestFileCommands::FindByFile(CRSDbProve& tests, const std::string& path, std::string& failed,
                                   tagPROVA_DB* found)
{
    bool there = false;
    failed = pelmora::HoldDatabaseFailure("opening", tests.Database(), [&] {
        tagPROVA_DB row;
        there = tests.FindByFileOnDisk(&row, path, pelmora::ReadTestOfFile, pelmora::FingerprintTextOfFile) == kRsDone;
        tests.CloseIfOpen();
        if (there && found != nullptr)
            *found = row;
    });
    return there;
}

std::string CTestFileCommands::AlreadyRegisteredText(const std::string& path, const std::string& testName,
                                                     const std::string& rowNamedBefore)
{
    // A row that named the test where it lay before names it now: that much
    // changed, and is said.
    const std::string done = rowNamedBefore.empty()
                                 ? "; nothing was imported or changed."
                                 : ": its row, which named it as '" + rowNamedBefore +
                                       "', names this file now, with its runs; nothing was imported.";
    return "This test is already in the database.\nThe test file '" + path + "' is registered as the test '" +
           testName + "'" + done + " The run manager lists it under that name (\"Show all\" lists every test).";
}

TestValueNames CTestFileCommands::ValueNamesOf(const PARGAR* header, const PARGAR2* header2)
{
    const auto withoutApostrophes = [](std::string name) {
        name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
        return name;
    };
    TestValueNames names;
    if (header != nullptr) {
        names.vehicle = withoutApostrophes(pelmora::FieldToString(header->vehicle));
        names.track = withoutApostrophes(pelmora::FieldToString(header->track));
        names.driver = withoutApostrophes(pelmora::FieldToString(header->driver));
    }
    if (header2 != nullptr && static_cast<unsigned char>(header2->championship[0]) != 0xCC) {
        std::string championship = pelmora::FieldToString(header2->championship);
        if (championship.size() > CRSDbNameTable::kCutNameLength)
            championship.resize(CRSDbNameTable::kCutNameLength);
        names.championship = withoutApostrophes(std::move(championship));
    }
    return names;
}

pelmora::TestTables CTestFileCommands::Tables(CQELGestioneDBProvePelmora& database)
{
    return {database.m_pRsProve.get(), database.m_pRsVeicoli.get(), database.m_pRsPiloti.get(),
            database.m_pRsCampionati.get(), database.m_pRsPiste.get()};
}

std::string CTestFileCommands::DataFolderFile(const std::string& dataFolder, const std::string& entry,
                                              const char* reader, std::string* why)
{
    return pelmora::HandOverPlaces(dataFolder).DataFolderFile(entry, reader, why);
}

std::string CTestFileCommands::UnreachableFileReason(const std::string& path)
{
    return pelmora::UnreachableFileReason(path);
}

bool CTestFileCommands::OpenHandedOverFiles(CPelmoraDoc& document)
{
    CFileHandOverList list;
    const pelmora::TestTables tables = Tables(m_database);
    std::string dataFolder;  // looked up at the first entry
    // A file listed again is already registered and loaded (or named as not
    // loaded): taking it once keeps a long list quick.
    std::unordered_set<std::string> taken;
    // Tests beyond the free slots are named together in one message.
    std::vector<std::string> notLoaded;
    pelmora::RegistrationReport registration;
    // The tests of saves that await their rows: a later start registers them
    // and says so.
    std::unordered_set<std::string> awaiting;
    // Entries that name no test file to open, each with why, named together.
    std::vector<std::string> skipped;
    const auto skip = [&](const std::string& path, const std::string& why) {
        pelmora::Trace("OpenHandedOverFiles: not opened: " + path + ": " + why + "\n");
        skipped.push_back("'" + path + "': " + why);
    };
    // Where the entries lead, followed afresh for each list taken over.
    std::unique_ptr<pelmora::HandOverPlaces> places;
    // A copy that a reading cut off by a kill left behind is read first,
    // whole: the tests it registered already are found by their rows and not
    // added again. A list written meanwhile is read right after it.
    const int listed = list.ReadOpenList(kHandOverProgressText, [&](const CFileHandOverList::ListedEntry& entry) {
        if (dataFolder.empty())
            dataFolder = CQELGestioneUtility::GetDataFolder();
        if (!places)
            places = std::make_unique<pelmora::HandOverPlaces>(dataFolder);
        std::string path;
        std::string given;  // as the entry names it
        std::string file;   // the file it leads to, one name for every way there
        if (entry.path.front() != '/') {
            std::string why;
            path = places->DataFolderFile(entry.path, "OpenHandedOverFiles", &why);
            // Named as the system takes it: '..' steps after a link stay.
            given = CQELGestioneUtility::NormalPath((fs::path(dataFolder) / entry.path).string());
            if (path.empty()) {
                skip(given, entry.flaw.empty() ? why : entry.flaw);
                return true;
            }
            file = path;
        } else {
            given = CQELGestioneUtility::NormalPath(entry.path);
            const pelmora::HandOverPlaces::Place place = places->Of(given);
            path = place.followed && !place.inData.empty() ? place.inData : given;
            file = place.followed && place.inData.empty() ? place.real.string() : path;
            const bool there = place.followed && place.error == 0 && place.type != fs::file_type::directory;
            if (!there) {
                if (!taken.insert(file).second)
                    return true;
                if (!entry.flaw.empty())
                    skip(path, entry.flaw);
                else if (place.followed && place.error != 0)
                    skip(path, pelmora::UnreachableFileReason(place.error));  // no second look at it
                else
                    skip(path, UnreachableFileReason(path));
                return true;
            }
        }
        if (!taken.insert(file).second)
            return true;
        // A test is the same test whichever link leads to it, in the entry or
        // in its row: a test in DATA goes by where it lies there, unless a row
        // names its file another way, which it then goes by. The loaded test
        // and its row then name it alike.
        if (tables.tests != nullptr) {
            std::string failed;
            tagPROVA_DB row;
            if (FindByFile(*tables.tests, given, failed, &row))
                path = row.FilePath();
        }
        int loadedSlot = -1;
        const bool loaded = document.FindLoadedTestOfFile(path, loadedSlot);
        // Loaded first: a test that cannot be opened is told once by the load
        // and not registered, for the grid could never show its runs. A test
        // handed over again while it is loaded comes forward: never a copy.
        // A loaded test whose file now holds another test (a new download
        // saved under its name) is not that file's: the file's test opens.
        if (loaded)
            document.ShowLoadedTest(loadedSlot);
        else if (document.GetFirstFreeSlot() >= CPelmoraDoc::kSlotCount)
            notLoaded.push_back(path);
        else if (document.LoadRun(path, -1, 1) != 1) {
            // The load said why: the grid's reading of the test's runs from
            // its file does not say it again.
            int cause = 0;
            HeaderVersion(path, m_unitFlags, cause);
            if (cause != 0)
                unopened_tests::TellOnce(path, cause);
            return true;
        }
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && tables.Usable() && !awaiting.count(path)) {
            std::string failure;
            std::string refused;
            pelmora::RegisterTestFileOrSayWhy(path.substr(0, slash + 1), path.substr(slash + 1), tables, 0, &failure,
                                              refused);
            // With the database file replaced, the other program may have
            // registered the test in the file now in its place.
            if (!refused.empty() && pelmora::RegisteredInFileNowInPlace(m_database, path))
                registration.AddRegisteredInFileNowInPlace(path, std::move(refused));
            else
                registration.Add(path, std::move(refused), std::move(failure));
        }
        return true;
    }, [&] {
        // Before each list the reading takes over, also one written
        // meanwhile: a save killed after its entry went into the list would
        // be handed over again by the next start once the list is gone.
        pelmora::MarkListedSavesHandedOver();
        const std::vector<std::string> awaitingRows = pelmora::CPendingSave::AwaitingRows();
        awaiting.insert(awaitingRows.begin(), awaitingRows.end());
        places.reset();
    });
    registration.Tell("handed-over tests");
    if (!notLoaded.empty()) {
        std::string text = "You reached the maximum number of loadable runs. Unload a run to load another one.\n"
                           "These tests were not loaded:";
        text += pelmora::NamedList(notLoaded);
        pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
    }
    if (!skipped.empty())
        pelmora::ShowMessage("These tests that QelDownload handed over could not be opened:" +
                                 pelmora::NamedList(skipped) +
                                 "\nWhat to do: find each test file and register it with \"Import test file\", "
                                 "then load it from the grid.",
                             pelmora::MessageIcon::Warning);
    return listed > 0;
}
