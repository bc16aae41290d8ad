#include "analysis/core/testfilecommands.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/testfilemessage.h"
#include "analysis/core/pelmorasettings.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"


namespace fs = std::filesystem;

namespace {

using tagPROVA_DB = CRSDbProve::tagPROVA_DB;
using tagRUN_DB = CRSDbRunDragster::tagRUN_DB;

// The file that failed is named: the code alone says what, not which test.
void ShowTestMessage(const CQELGestioneTestDRK& test, int code, const std::string& path)
{
    ShowTestFileMessage(test, code, path, code == DRK_ERR_WRITING ? "saved" : "opened");
}

void ShowSystemError(const std::error_code& ec)
{
    pelmora::ShowMessage(ec.message(), pelmora::MessageIcon::Information, pelmora::ButtonsOk);
}

// Whether the tests table has a row for the file at path (on disk).
bool FindByFile(CRSDbProve& tests, const std::string& path)
{
    tagPROVA_DB row;
    row.SetFile(path);
    const bool found = tests.Find(&row, CRSDbProve::kFindByFile) == kRsDone;
    tests.CloseIfOpen();
    return found;
}

}  // namespace

ITestFileUi::DriveKind ITestFileUi::DriveOf(const std::string& path)
{
    // Removable media are mounted under these folders by the desktop.
    const std::string p = fs::absolute(fs::path(path)).lexically_normal().generic_string();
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
                                     const unsigned char* unitFlags)
    : m_database(database), m_ui(ui), m_unitFlags(unitFlags != nullptr ? unitFlags : PelmoraDrkOpenOptions())
{
}

bool CTestFileCommands::ReadTest(std::int32_t testCode, tagPROVA_DB& row)
{
    if (!m_database.m_pRsProve || testCode < 0)
        return false;
    try {
        row.CODICE_PROVA = testCode;
        const bool found = m_database.m_pRsProve->Find(&row, CRSDbProve::kFindByCode) == kRsDone;
        m_database.m_pRsProve->CloseIfOpen();
        return found;
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CTestFileCommands::ReadTest: ") + e.what() + "\n");
        return false;
    }
}

void CTestFileCommands::ApplyHeaderTexts(const TestPropertiesResult& r, PARGAR& header, PARGAR2& header2)
{
    // Each text is cut to its field, which keeps a terminating zero.
    pelmora::CopyToField(header.testName, r.name);
    pelmora::CopyToField(header.comments, r.comments);
    pelmora::CopyToField(header.driver, r.driver);
    pelmora::CopyToField(header.track, r.track);
    pelmora::CopyToField(header.vehicle, r.vehicle);
    pelmora::CopyToField(header2.championship, r.championship);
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

int CTestFileCommands::ImportFiles(const std::vector<std::string>& paths)
{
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
    // The row and the test file keep the name in Windows-1252: a name that
    // cannot be held would come back as another file's.
    const std::string unstorable = pelmora::CharactersWithoutCp1252Form(chosen);
    if (!unstorable.empty()) {
        pelmora::ShowMessage(pelmora::NameNotStorableText("path of the selected file", unstorable) +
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
        if (FindByFile(tests, path)) {
            pelmora::ShowMessage("This test is already in the database.", pelmora::MessageIcon::Information);
            return false;
        }
        CQELGestioneDRKdragster test;
        CPelmoraDoc::BindConfigDatabase(test);
        int err = 0;
        const bool opened = test.OpenDRKFile(path.c_str(), 1, &err, m_unitFlags) == 1;
        if (!opened)
            ShowTestMessage(test, err, path);
        if (!opened || test.m_descProva.version < 600) {
            pelmora::ShowMessage("Impossible to open the file.");
            return false;
        }
        TestPropertiesResult result;
        if (!m_ui.RunProperties(test.m_parGar, test.m_parGar2, result))
            return false;
        // Registered by the other program while the dialog was open.
        if (FindByFile(tests, path))
            return false;

        tagPROVA_DB row;
        row.NOME_PROVA = result.name;
        row.COMMENTO = result.comments;
        row.SetFile(test.GetFilePath());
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
        if (tests.Add(row) != kRsDone)
            return false;
        ApplyHeaderTexts(result, test.m_parGar, test.m_parGar2);
        int saveErr = 0;
        if (test.SaveDRKFile(&saveErr, -1) != 1)
            ShowTestMessage(test, saveErr, path);
        return true;
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CTestFileCommands::ImportOne: ") + e.what() + "\n");
        return false;
    }
}

// ------------------------------------------------------------------ export

bool CTestFileCommands::Export(std::int32_t testCode)
{
    tagPROVA_DB row;
    if (!ReadTest(testCode, row))
        return false;
    const std::string source = row.FilePath();
    const std::optional<std::string> target = m_ui.ChooseExportPath(fs::path(source).filename().string());
    if (!target || target->empty())
        return false;
    if (m_ui.DriveOf(*target) == ITestFileUi::kReadOnlyDrive) {
        pelmora::ShowMessage("Impossible to save on this media.");
        return false;
    }
    std::error_code ec;
    // Copying a file onto itself would truncate it.
    if (fs::exists(*target, ec) && fs::equivalent(source, *target, ec)) {
        pelmora::ShowMessage("Impossible to export the test file onto itself.");
        return false;
    }
    if (!fs::copy_file(source, *target, fs::copy_options::overwrite_existing, ec) || ec) {
        ShowSystemError(ec ? ec : std::make_error_code(std::errc::io_error));
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ remove

bool CTestFileCommands::Remove(std::int32_t testCode)
{
    if (pelmora::ShowMessage("Test will be removed from database but not from hard disk. Continue?",
                             pelmora::MessageIcon::Question, pelmora::ButtonsOkCancel) != pelmora::ResultOk)
        return false;
    tagPROVA_DB row;
    if (!ReadTest(testCode, row))
        return false;
    std::vector<std::int32_t> runCodes;
    try {
        CRSDbRunDragster& runs = *m_database.m_pRsRun;
        tagRUN_DB run;
        run.CODICE_PROVA = testCode;
        // Each pass deletes the first run found; a row that cannot be deleted
        // ends the loop instead of finding itself again.
        while (runs.Find(&run, CRSDbRunDragster::kFindByTest) == kRsDone) {
            runs.CloseIfOpen();
            if (runs.DeleteByCode(run.CODICE_RUN) != kRsDone)
                break;
            runCodes.push_back(run.CODICE_RUN);
            run = tagRUN_DB{};
            run.CODICE_PROVA = testCode;
        }
        runs.CloseIfOpen();
        if (m_database.m_pRsProve->DeleteByCode(row) != kRsDone)
            return false;
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CTestFileCommands::Remove: ") + e.what() + "\n");
        return false;
    }
    CDBSelection::PurgeTest(testCode, runCodes);
    return true;
}

// ------------------------------------------------------------------ e-mail

bool CTestFileCommands::SendByEmail(std::int32_t testCode)
{
    tagPROVA_DB row;
    if (!ReadTest(testCode, row))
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
    TestPropertiesResult result;
    if (!m_ui.RunProperties(test->m_parGar, test->m_parGar2, result))
        return false;
    ApplyHeaderTexts(result, test->m_parGar, test->m_parGar2);
    if (document.SaveTest(slot) != 1)
        return true;
    // The test's row follows its file, as for a test that is not loaded.
    try {
        tagPROVA_DB row;
        row.SetFile(test->GetFilePath());
        CRSDbProve& tests = *m_database.m_pRsProve;
        const bool found = tests.Find(&row, CRSDbProve::kFindByFile) == kRsDone;
        tests.CloseIfOpen();
        if (found) {
            row.NOME_PROVA = result.name;
            row.COMMENTO = result.comments;
            row.CODICE_VEICOLO = result.vehicleCode;
            row.CODICE_PILOTA = result.driverCode;
            row.CODICE_CAMPIONATO = result.championshipCode;
            row.CODICE_PISTA = result.trackCode;
            tests.UpdateByCode(row, 1);
            tests.CloseIfOpen();
        }
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CTestFileCommands::EditLoadedTestProperties: ") + e.what() + "\n");
    }
    return true;
}

int CTestFileCommands::EditTestProperties(const tagPROVA_DB& original)
{
    const std::string path = original.FilePath();
    if (!CQELGestioneUtility::FileExists(path)) {
        if (pelmora::ShowMessage(
                "Unable to open test (Test file path or name do not exist), delete this test from database ?",
                pelmora::MessageIcon::Question, pelmora::ButtonsYesNo) == pelmora::ResultYes &&
            Remove(original.CODICE_PROVA))
            return 2;
        return 0;
    }
    CQELGestioneDRKdragster test;
    CPelmoraDoc::BindConfigDatabase(test);
    int err = 0;
    if (test.OpenDRKFile(path.c_str(), 0, &err, m_unitFlags) != 1) {
        ShowTestMessage(test, err, path);
        return 0;
    }
    TestPropertiesResult result;
    if (!m_ui.RunProperties(test.m_parGar, test.m_parGar2, result))
        return 0;
    // The file first: a row must never describe a header the file does not hold.
    ApplyHeaderTexts(result, test.m_parGar, test.m_parGar2);
    int saveErr = 0;
    if (test.SaveDRKFile(&saveErr, -1) != 1) {
        ShowTestMessage(test, saveErr, path);
        return 0;
    }
    tagPROVA_DB row = original;
    row.NOME_PROVA = result.name;
    row.COMMENTO = result.comments;
    row.CODICE_TIPOPROVA = 0;
    row.CODICE_VEICOLO = result.vehicleCode;
    row.CODICE_PILOTA = result.driverCode;
    row.CODICE_CAMPIONATO = result.championshipCode;
    row.CODICE_PISTA = result.trackCode;
    row.NOME_MAPPA.clear();
    try {
        m_database.m_pRsProve->UpdateByCode(row, 1);
        m_database.m_pRsProve->CloseIfOpen();
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CTestFileCommands::EditTestProperties: ") + e.what() + "\n");
    }
    return 1;
}

// ------------------------------------------------------------------ hand-over

pelmora::TestTables CTestFileCommands::Tables(CQELGestioneDBProvePelmora& database)
{
    return {database.m_pRsProve.get(), database.m_pRsVeicoli.get(), database.m_pRsPiloti.get(),
            database.m_pRsCampionati.get(), database.m_pRsPiste.get()};
}

bool CTestFileCommands::OpenHandedOverFiles(CPelmoraDoc& document)
{
    CFileHandOverList list;
    const pelmora::TestTables tables = Tables(m_database);
    const int count = list.GetOpenCount();
    // Tests beyond the free slots are named together in one message.
    std::vector<std::string> notLoaded;
    for (int n = 1; n <= count; ++n) {
        std::string path;
        if (!list.GetOpenEntry(n, path) || !CQELGestioneUtility::FileExists(path))
            continue;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && tables.Usable())
            pelmora::RegisterTestFile(path.substr(0, slash + 1), path.substr(slash + 1), tables, 0);
        if (document.GetFirstFreeSlot() >= CPelmoraDoc::kSlotCount)
            notLoaded.push_back(path);
        else
            document.LoadRun(path, -1, 1);
    }
    list.DeleteOpenList();
    if (!notLoaded.empty()) {
        std::string text = "You reached the maximum number of loadable runs. Unload a run to load another one.\n"
                           "These tests were not loaded:";
        for (const std::string& path : notLoaded)
            text += "\n" + path;
        pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
    }
    return count > 0;
}
