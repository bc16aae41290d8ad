/*
 * Opens the shared test database for the download program and reads, adds, changes and deletes its
 * name, test and run rows. OpenDatabase comes first: it makes six recordsets over one connection,
 * brings the runs table up to version 2 and raises the m_bOpen flag that the table methods test.
 * Name-table calls go through the small helpers below, which turn recordset results into the 1, 0
 * and -1 that callers see. Run rows take a longer path, because their binary blocks are read from
 * files before a write and given to files after a find. Resetting tests and deleting a value joins
 * the test and name recordsets in one transaction.
 */
#include "download/qelgestionedbprovedragster.h"

#include <sqlite3.h>

#include <filesystem>

#include "_common_code/database_prove/testdatabasemanager.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "download/logger/file_copy.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace qeldownload {

namespace {

// The recordsets tell "not opened" apart with a code of their own, while callers of this class get
// -1 for it. Done, nothing found and bad argument pass through unchanged.
int Opened(int result) { return result == kRsNotOpened ? -1 : result; }

// One write of the runs table: 1 when it took the row; what it raises is
// reported once (box and trace) and the recordset is closed for the next try.
template <typename Write>
int ReportedRunWrite(CRSDbRun* rs, pelmora::SqliteDatabase* database, const char* verb, const char* traceName,
                     Write&& write) {
    try {
        // Results other than kRsDone, such as no row with that code, become a quiet 0; only an
        // exception leads to a message.
        return write() == kRsDone ? 1 : 0;
    } catch (const std::exception& e) {
        rs->CloseIfOpen();
        pelmora::ReportRecordsetError(verb, traceName, database, e, true);
    }
    return 0;
}

// The name is tested before the open flag, so an empty name gives -1 even while the database is
// closed. Negative results of the add are folded into 0.
int InsertName(int open, CRSDbNameTable* rs, const NameTableRow& record) {
    if (record.name.empty()) return -1;
    if (!open || !rs) return 0;
    return rs->Add(record) == kRsDone ? 1 : 0;
}

int ModifyName(int open, CRSDbNameTable* rs, const NameTableRow& record) {
    if (!open || !rs) return 0;
    return rs->UpdateByCode(record, 1) == kRsDone ? 1 : 0;
}

int DeleteName(int open, CRSDbNameTable* rs, const NameTableRow& record) {
    if (!open || !rs) return 0;
    return rs->DeleteByCode(record) == kRsDone ? 1 : 0;
}

// Opens a selection the caller will walk. A code of 0 or more wins over the filter: code 7 selects
// that code and ignores the filter, code -1 uses the filter as given. The recordset is closed
// first so that the new filter governs a fresh opening, and the sort is cleared so that an order
// left by earlier use does not carry over.
int OpenName(int open, CRSDbNameTable* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    if (!open || !rs) return 0;
    rs->CloseIfOpen();
    rs->SetFilter(code >= 0 ? CRSDbRecordset::CodeFilter(rs->CodeColumn().c_str(), code) : filter);
    rs->m_strSort.clear();
    return rs->Apri(1);
}

// Mode -1 of a find: nothing moves and the result is 0, but an open
// selection that stands on a row hands that row out.
template <class Recordset, class Row>
int CurrentRowOnly(int open, Recordset* rs, Row* out) {
    if (open && rs && rs->IsOpen()) {
        // The find works on a copy, so the caller's record stays as it was when there is no
        // current row.
        Row work = *out;
        if (rs->Find(&work, kFindCurrent) == kRsDone) *out = work;
    }
    return 0;
}

// Mode -3 of a find: the last row, or 0 when a walk is already past it.
template <class Recordset, class Row>
int LastRow(Recordset* rs, Row& work) {
    // The end test comes before the move: without it, asking for the last row after a finished
    // walk would step back onto a row already handed out.
    return rs->IsOpen() && rs->IsEOF() ? kRsNothing : rs->Find(&work, kFindLast);
}

// Shared find of the four name tables. A missing record gives -1; on a closed database the next
// and last modes give 0, as a walk with no more rows would, and the other modes give -1, except
// the current-row mode, which gives 0. Rows are read into a copy, and the caller's record changes
// only when a row was found.
int FindName(int open, CRSDbNameTable* rs, NameTableRow* out, int mode, std::int32_t code, const std::string& name) {
    if (!out) return -1;
    if (mode == kFindCurrent) return CurrentRowOnly(open, rs, out);
    if (!open || !rs) return mode == kFindNext || mode == kFindLast ? 0 : -1;
    NameTableRow work = *out;
    int result = 0;
    // Built whatever the code is, but used below only where the code is 0 or more.
    const pelmora::RecordFilter byCode = CRSDbRecordset::CodeFilter(rs->CodeColumn().c_str(), code);
    switch (mode) {
    case kFindNext: result = rs->Find(&work, mode); break;
    case kFindLast: result = LastRow(rs, work); break;
    case CRSDbNameTable::kFindByName:
        if (code >= 0) {
            result = rs->Find(&work, kFindFilter, &byCode);
        } else {
            // The recordset takes the name to look for from the record it is handed, so it is put
            // there before the call.
            work.name = name;
            result = rs->Find(&work, CRSDbNameTable::kFindByName);
        }
        break;
    case kFindFirst: result = code >= 0 ? rs->Find(&work, kFindFilter, &byCode) : rs->Find(&work, kFindFirst); break;
    // Other modes mean "open the table", on the code or on all rows. The answer is 1 as soon as
    // the table opened, even with no row in it, so the caller cannot tell from the result whether
    // the record was filled. A table that did not open leaves through the end of the function as
    // -1.
    default: {
        const pelmora::RecordFilter all;
        result = rs->Find(&work, kFindFilter, code >= 0 ? &byCode : &all);
        if (result != kRsNotOpened) {
            if (result == kRsDone) *out = work;
            return 1;
        }
        break;
    }
    }
    if (result == kRsDone) *out = work;
    return Opened(result);
}

// The whole file; false with the system's error number (a folder is refused).
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, int& error) {
    CopySourceFile file;
    if (!file.Open(path)) {
        error = file.Error();
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        // The bytes gathered so far are also the next read position, so a short read does no harm;
        // only a read of 0 bytes ends the file. A file of 150000 bytes comes in as 65536, 65536
        // and 18928 when each read fills its chunk, then 0. On an error the vector keeps the part
        // already read, so the caller must not use it.
        std::size_t n = 0;
        if (!file.ReadAt(bytes.size(), chunk, sizeof chunk, n)) {
            error = file.Error();
            return false;
        }
        if (n == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// Ties a binary block to the member naming its file, through pointers to members, so that loading
// and saving run over the same list and cannot pair them differently.
struct RunBlock {
    std::vector<std::uint8_t> tagRUN_DB::*bytes;
    std::string tagRUN_DB::*file;
};
constexpr RunBlock kRunBlocks[] = {{&tagRUN_DB::MISURE_RUN, &tagRUN_DB::measuresFile},
                                   {&tagRUN_DB::DATI_RUN, &tagRUN_DB::dataFile},
                                   {&tagRUN_DB::MATHCONST_RUN, &tagRUN_DB::mathConstFile}};

// Takes each block whose file is named from that file, before anything is
// written; false (told once) when one cannot be read.
bool LoadRunBlocks(tagRUN_DB& row) {
    // Stops at the first file that cannot be read, because the row will not be written anyway. The
    // row may then hold some new blocks and some old, which is why the callers pass a copy.
    for (const RunBlock& block : kRunBlocks) {
        const std::string& file = row.*block.file;
        // Without a file name the block keeps the bytes the record brought along, and those are
        // what gets written.
        if (file.empty()) continue;
        int error = 0;
        if (!ReadWholeFile(file, row.*block.bytes, error)) {
            // The run name is Windows-1252 and is converted for the message; the file name goes in
            // as it stands.
            pelmora::ShowMessage("The run \"" + pelmora::Cp1252ToUtf8(row.NOME_RUN) +
                                 "\" is not saved in the test database: the file '" + file +
                                 "' cannot be read (" + pelmora::SystemErrorReason(error) +
                                 ").\n\nWhat to do: make sure the file is there and that you may read it, then "
                                 "try again.");
            return false;
        }
    }
    return true;
}

// Gives each block whose file is named to that file, replacing it only once
// it is whole; false (told once per file) when one cannot be written.
bool SaveRunBlocks(const tagRUN_DB& row) {
    // Unlike loading, saving goes on after a failure, so one bad path does not keep the other
    // blocks from their files.
    bool saved = true;
    for (const RunBlock& block : kRunBlocks) {
        const std::string& file = row.*block.file;
        if (file.empty()) continue;
        // An empty block is still handed on, as a view of length 0, so a run without that data
        // does not skip its named file.
        const std::vector<std::uint8_t>& bytes = row.*block.bytes;
        int error = 0;
        if (!pelmora::WriteFileAtomically(
                file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error)) {
            pelmora::ShowMessage(pelmora::CannotBeSavedText(
                "The file '" + file + "'" + pelmora::LinkNote(file) + " of the run \"" +
                    pelmora::Cp1252ToUtf8(row.NOME_RUN) + "\"",
                file, error));
            saved = false;
        }
    }
    return saved;
}

// Shows the next code without reserving it: two calls with no insert between them can give the
// same number. The recordset is closed afterwards, so a selection the caller had open on it is
// gone.
int NextCode(int open, CRSDbRecordset* rs, const char* codeColumn) {
    if (!open || !rs) return -1;
    std::int32_t next = 0;
    const int found = rs->NextFreeCode(codeColumn, next);
    rs->CloseIfOpen();
    return found == kRsDone ? next : -1;
}

}  // namespace

// --- runs recordset ------------------------------------------------------

CRSDbRun::CRSDbRun(pelmora::SqliteDatabase* database) : CRSDbRecordset(database) { DetectVersion(); }

// The download program knows the note columns only: version 2 when all four
// are there, named as SQLite names them (without regard to case).
void CRSDbRun::DetectVersion() { m_version = CRSDbRunDragster::DetectVersion(Database()) >= 2 ? 2 : 1; }

// Lists the bound columns once for both directions, loading and storing. Sixteen are bound here,
// the shared slip helper brings version 1 to 59, and the four notes make 63; BoundColumnCount
// holds the same totals and must change together with this list.
void CRSDbRun::DoFieldExchange(pelmora::FieldExchange& fx) {
    tagRUN_DB& r = m_row;
    // A row read shows what the table holds, never what the last record
    // written left in the members (the file names are no columns).
    if (fx.GetOperation() == pelmora::FieldExchange::Operation::Load) r = tagRUN_DB{};
    fx.Counter("[COUNTER_TAB_RUN]", r.COUNTER_TAB_RUN);
    fx.Long("[CODICE_RUN]", r.CODICE_RUN);
    fx.Long("[CODICE_PROVA]", r.CODICE_PROVA);
    fx.Long("[NUMERO_RUN]", r.NUMERO_RUN);
    fx.Text("[NOME_RUN]", r.NOME_RUN);
    fx.Text("[NOTE_RUN]", r.NOTE_RUN);
    fx.Long("[LUNGHEZZA_GARA]", r.LUNGHEZZA_GARA);
    fx.Long("[NMISURE]", r.NMISURE);
    fx.Long("[NMISHW]", r.NMISHW);
    fx.Long("[NGIRI]", r.NGIRI);
    fx.Long("[NCONST]", r.NCONST);
    fx.Long("[SIZERAW]", r.SIZERAW);
    fx.Long("[SIZEMIS]", r.SIZEMIS);
    fx.LongBinary("[MISURE_RUN]", r.MISURE_RUN);
    fx.LongBinary("[DATI_RUN]", r.DATI_RUN);
    fx.LongBinary("[MATHCONST_RUN]", r.MATHCONST_RUN);
    ExchangeRunSlipColumns(fx, r);
    // On a version 1 table these columns may not exist, and SQLite refuses a statement that names
    // a missing column, so they are left out until the upgrade.
    if (m_version == 2) {
        fx.Text("[NOTE_TIMESLIP]", r.NOTE_TIMESLIP);
        fx.Text("[NOTE_WEATHER]", r.NOTE_WEATHER);
        fx.Text("[NOTE_READINGS]", r.NOTE_READINGS);
        fx.Text("[NOTE_SETTINGS]", r.NOTE_SETTINGS);
    }
}

int CRSDbRun::Add(const tagRUN_DB& row, std::int32_t& code) {
    if (row.NOME_RUN.empty()) return kRsBadArgument;
    // The code is chosen by the base class and handed to this step. The whole record is copied
    // first and the code set after it, since the copy would otherwise bring back the caller's own
    // CODICE_RUN.
    return AddWith("CODICE_RUN", [&](std::int32_t next) {
        code = next;
        m_row = row;
        m_row.CODICE_RUN = next;
    });
}

int CRSDbRun::UpdateByCode(const tagRUN_DB& row) {
    // The step runs once the row is found and loaded into m_row, then replaces it whole. Members
    // the caller left at their defaults therefore overwrite stored values: start from a row that
    // was read, not from an empty record.
    return UpdateFound(1, CodeFilter("CODICE_RUN", row.CODICE_RUN), [&] {
        const std::int32_t code = m_row.CODICE_RUN;  // the code only finds the row
        m_row = row;
        m_row.CODICE_RUN = code;
    });
}

int CRSDbRun::DeleteByCode(std::int32_t code) { return DeleteFirstMatching(CodeFilter("CODICE_RUN", code)); }

int CRSDbRun::Find(tagRUN_DB* row, int mode) {
    if (!row) return kRsBadArgument;
    // The selection is built from the keys in the caller's record, so CODICE_PROVA, CODICE_RUN or
    // NUMERO_RUN must be set before the call, as the mode needs. With test 12 and number 3, the
    // test-and-number mode looks for run 3 of test 12.
    const auto own = [&] {
        return CRSDbRunDragster::RunModeFilter(mode, row->CODICE_PROVA, row->CODICE_RUN, row->NUMERO_RUN);
    };
    return FindWith(mode, nullptr, own, [&] {
        // Loading a row clears the file names in m_row, so copying it over the record would wipe
        // the caller's. They are kept aside and put back, because FindRun needs them afterwards to
        // know where the blocks go.
        const std::string measures = row->measuresFile, data = row->dataFile, constants = row->mathConstFile;
        *row = m_row;
        row->measuresFile = measures;
        row->dataFile = data;
        row->mathConstFile = constants;
    });
}

// --- connection ----------------------------------------------------------

CQELGestioneDBProveDragster::CQELGestioneDBProveDragster() = default;

CQELGestioneDBProveDragster::~CQELGestioneDBProveDragster() { CloseDatabase(); }

// Joining as paths makes "D:/DATABASE" and "D:/DATABASE/" give the same file, and the result uses
// forward slashes on every platform.
std::string CQELGestioneDBProveDragster::DatabaseFile(const std::string& folder) {
    return (std::filesystem::path(folder) / (GetDatabaseName() + pelmora::kDatabaseExtension)).generic_string();
}

int CQELGestioneDBProveDragster::OpenDatabase(const std::string& folder, std::string& errorText) {
    const auto open = [&](const std::string& head) {
        m_database.OpenFile(DatabaseFile(folder), false);
        m_bOpen = 1;
        std::string text;
        if (!CreateRecordsets(text)) {
            errorText = head + "\n" + text;
            return 0;
        }
        // The recordsets must exist by now, since the runs recordset found the table's version
        // while it was being made. Only a table lacking at least one note column is upgraded.
        if (m_pRsRun->GetVersion() == 1) UpgradeTabRun();
        test_database::AddMissingIndexes(m_database);
        test_database::AddFingerprintTable(m_database);
        return 1;
    };
    // Takes the opening back in reverse. The recordsets work through a pointer to m_database, so
    // they go before the connection does.
    const auto undo = [&] {
        CloseRecordsets();
        DeleteRecordsets();
        m_database.CloseConnection();
        m_bOpen = 0;
    };
    return test_database::GuardedOpen(GetDatabaseName(), folder, errorText, open, undo);
}

// May be called again, or without an opening before it: with no connection it only clears the
// flag. The destructor relies on this.
int CQELGestioneDBProveDragster::CloseDatabase() {
    if (m_database.IsConnectionOpen()) {
        CloseRecordsets();
        DeleteRecordsets();
        m_database.CloseConnection();
    }
    m_bOpen = 0;
    return 1;
}

int CQELGestioneDBProveDragster::CreateRecordsets(std::string& errorText) {
    // Old recordsets are dropped first, so pointers handed out earlier by RunRecordset or Tables
    // are no longer valid after this call.
    DeleteRecordsets();
    return test_database::MakeRecordsets(&m_database, errorText, m_pRsCampionati, m_pRsPiloti, m_pRsPiste,
                                         m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProveDragster::DeleteRecordsets() {
    test_database::DeleteRecordsets(m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProveDragster::CloseRecordsets() {
    test_database::CloseRecordsets(m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProveDragster::UpgradeTabRun() {
    // A table upgraded half way (by an older program, or an upgrade cut
    // short) gets only the columns it still lacks.
    test_database::AddMissingRunColumns(m_database, kRunColumnsV2, kRunColumnTypesV2, 4);
    // The version is read when the recordset is constructed, so the old object would go on leaving
    // the note columns out. The replacement also ends the life of pointers taken from RunRecordset
    // before.
    test_database::RemakeRecordset(&m_database, m_pRsRun);
}

// --- name tables ---------------------------------------------------------

int CQELGestioneDBProveDragster::InsertCampionato(const tagCAMPIONATO_DB& r, CRSDbCampionati* rs) {
    // In this and the following methods a caller may pass its own recordset, for instance to keep
    // a walk on the class's one undisturbed; null means the class's own. The open flag of this
    // object is tested in both cases.
    return InsertName(m_bOpen, rs ? rs : m_pRsCampionati.get(), r);
}
int CQELGestioneDBProveDragster::InsertPilota(const tagPILOTA_DB& r, CRSDbPiloti* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsPiloti.get(), r);
}
int CQELGestioneDBProveDragster::InsertVeicolo(const tagVEICOLO_DB& r, CRSDbVeicoli* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), r);
}
int CQELGestioneDBProveDragster::InsertPista(const tagPISTA_DB& r, CRSDbPiste* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsPiste.get(), r);
}
int CQELGestioneDBProveDragster::ModifyCampionato(const tagCAMPIONATO_DB& r, CRSDbCampionati* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsCampionati.get(), r);
}
int CQELGestioneDBProveDragster::ModifyPilota(const tagPILOTA_DB& r, CRSDbPiloti* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsPiloti.get(), r);
}
int CQELGestioneDBProveDragster::ModifyVeicolo(const tagVEICOLO_DB& r, CRSDbVeicoli* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), r);
}
int CQELGestioneDBProveDragster::ModifyPista(const tagPISTA_DB& r, CRSDbPiste* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsPiste.get(), r);
}
int CQELGestioneDBProveDragster::DeleteCampionato(const tagCAMPIONATO_DB& r, CRSDbCampionati* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsCampionati.get(), r);
}
int CQELGestioneDBProveDragster::DeletePilota(const tagPILOTA_DB& r, CRSDbPiloti* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsPiloti.get(), r);
}
int CQELGestioneDBProveDragster::DeleteVeicolo(const tagVEICOLO_DB& r, CRSDbVeicoli* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), r);
}
int CQELGestioneDBProveDragster::DeletePista(const tagPISTA_DB& r, CRSDbPiste* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsPiste.get(), r);
}
int CQELGestioneDBProveDragster::FindCampionato(tagCAMPIONATO_DB* out, int mode, std::int32_t code,
                                                const std::string& name, CRSDbCampionati* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsCampionati.get(), out, mode, code, name);
}
int CQELGestioneDBProveDragster::FindPilota(tagPILOTA_DB* out, int mode, std::int32_t code, const std::string& name,
                                            CRSDbPiloti* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsPiloti.get(), out, mode, code, name);
}
int CQELGestioneDBProveDragster::FindVeicolo(tagVEICOLO_DB* out, int mode, std::int32_t code, const std::string& name,
                                             CRSDbVeicoli* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), out, mode, code, name);
}
int CQELGestioneDBProveDragster::FindPista(tagPISTA_DB* out, int mode, const std::string& name, CRSDbPiste* rs) {
    // The mode is passed twice, as mode and as code. Mode 12 opens the table on track 12 and gives
    // 1 even if there is no such track; mode -5 is negative as a code, so the search goes by name.
    return FindName(m_bOpen, rs ? rs : m_pRsPiste.get(), out, mode, mode, name);
}
int CQELGestioneDBProveDragster::OpenCampionati(CRSDbCampionati* rs, std::int32_t code,
                                                const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsCampionati.get(), code, filter);
}
int CQELGestioneDBProveDragster::OpenPiloti(CRSDbPiloti* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsPiloti.get(), code, filter);
}
int CQELGestioneDBProveDragster::OpenVeicoli(CRSDbVeicoli* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), code, filter);
}
int CQELGestioneDBProveDragster::OpenPiste(CRSDbPiste* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsPiste.get(), code, filter);
}
int CQELGestioneDBProveDragster::NextCampionatoCode(CRSDbCampionati* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsCampionati.get(), "CODICE_CAMPIONATO");
}
int CQELGestioneDBProveDragster::NextPilotaCode(CRSDbPiloti* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsPiloti.get(), "CODICE_PILOTA");
}
int CQELGestioneDBProveDragster::NextVeicoloCode(CRSDbVeicoli* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsVeicoli.get(), "CODICE_VEICOLO");
}
int CQELGestioneDBProveDragster::NextPistaCode(CRSDbPiste* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsPiste.get(), "CODICE_PISTA");
}
int CQELGestioneDBProveDragster::NextProvaCode(CRSDbProve* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsProve.get(), "CODICE_PROVA");
}

// --- tests table ---------------------------------------------------------

int CQELGestioneDBProveDragster::InsertProva(const tagPROVA_DB& record, CRSDbProve* rs) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    return rs->Add(record) == kRsDone ? 1 : 0;
}

int CQELGestioneDBProveDragster::InsertSavedProva(const tagPROVA_DB& record) {
    if (!m_bOpen || !m_pRsProve) return 0;
    // Begun before the look-up, not just before the insert: otherwise the other program could add
    // the same file between the two steps and the test would get two rows.
    pelmora::WriteTransaction transaction(m_database);
    if (pelmora::IsRegistered(*m_pRsProve, record.FilePath())) {
        transaction.Commit();
        return 2;
    }
    // Leaving without Commit drops the transaction, so a failed add keeps nothing.
    if (pelmora::AddTestRow(*m_pRsProve, record) != kRsDone) return 0;
    transaction.Commit();
    return 1;
}

int CQELGestioneDBProveDragster::UpdateProva(const tagPROVA_DB& record, int reopen, CRSDbProve* rs) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    return rs->UpdateByCode(record, reopen) == kRsDone ? 1 : 0;
}

int CQELGestioneDBProveDragster::DeleteProva(const tagPROVA_DB& record, CRSDbProve* rs) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    return rs->DeleteByCode(record) == kRsDone ? 1 : 0;
}

// Follows the same steps as OpenName, with the code column fixed because the tests table has only
// this one caller.
int CQELGestioneDBProveDragster::OpenProve(CRSDbProve* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    rs->CloseIfOpen();
    rs->SetFilter(code >= 0 ? CRSDbRecordset::CodeFilter("CODICE_PROVA", code) : filter);
    rs->m_strSort.clear();
    return rs->Apri(1);
}

int CQELGestioneDBProveDragster::FindProve(tagPROVA_DB* out, int mode, std::int32_t code, const std::string& text1,
                                           const std::string& text2, std::int32_t key, CRSDbProve* rs) {
    if (!out) return -1;
    rs = rs ? rs : m_pRsProve.get();
    if (mode == kFindCurrent) return CurrentRowOnly(m_bOpen, rs, out);
    // Walking modes, here including the backward one, report a closed database as "no more rows",
    // the others as -1.
    if (!m_bOpen || !rs) return mode == kFindNext || mode == kFindLast || mode == kFindPrevious ? 0 : -1;
    tagPROVA_DB work = *out;
    int result = 0;
    // The modes that open the table on a selection open it on the given code
    // instead when there is one (0 or more); lookups by key, name or file
    // pass -1.
    const pelmora::RecordFilter byCode = CRSDbRecordset::CodeFilter("CODICE_PROVA", code);
    // Takes the work record by reference, so the keys set in the cases below are seen when it is
    // called. They must be set before the call.
    const auto open = [&] { return code >= 0 ? rs->Find(&work, kFindFilter, &byCode) : rs->Find(&work, mode); };
    switch (mode) {
    case kFindNext:
    case kFindPrevious: result = rs->Find(&work, mode); break;
    case kFindLast: result = LastRow(rs, work); break;
    // No key is set for these two modes: they use what the caller's record already holds, copied
    // into the work record above.
    case CRSDbProve::kFindByCode:
    case CRSDbProve::kFindByTrackAndChampionship: result = open(); break;
    case CRSDbProve::kFindByChampionship:
    case CRSDbProve::kFindByDriver:
    case CRSDbProve::kFindByVehicle:
    case CRSDbProve::kFindByTrack:
        // A negative key is refused even when a code is given. Key 0 is accepted and finds the
        // tests that have no such value set.
        if (key < 0) return -1;
        if (mode == CRSDbProve::kFindByChampionship) work.CODICE_CAMPIONATO = key;
        if (mode == CRSDbProve::kFindByDriver) work.CODICE_PILOTA = key;
        if (mode == CRSDbProve::kFindByVehicle) work.CODICE_VEICOLO = key;
        if (mode == CRSDbProve::kFindByTrack) work.CODICE_PISTA = key;
        result = open();
        break;
    case CRSDbProve::kFindByMap:
        if (text1.empty()) return -1;
        work.NOME_MAPPA = text1;
        result = open();
        break;
    case CRSDbProve::kFindByFile:
        // One of the two may be empty; only a look-up with neither file name nor folder is
        // refused.
        if (text1.empty() && text2.empty()) return -1;
        work.NOME_FILE = text1;
        work.PATH_FILE = text2;
        result = open();
        break;
    case kFindFirst: result = open(); break;
    // As in FindName, an unlisted mode opens the table and gives 1 even when the selection is
    // empty; the record is filled only if there was a row.
    default: {
        const pelmora::RecordFilter filter =
            code >= 0 ? CRSDbRecordset::CodeFilter("CODICE_PROVA", code) : pelmora::RecordFilter{};
        result = rs->Find(&work, kFindFilter, &filter);
        if (result == kRsNotOpened) return -1;
        if (result == kRsDone) *out = work;
        return 1;
    }
    }
    if (result == kRsDone) *out = work;
    return Opened(result);
}

std::string CQELGestioneDBProveDragster::GetTipiProva(int type) {
    static const char* const kNames[] = {"Generic testing", "Warmup",       "Test session",
                                         "Qualifications",  "Eliminations", "Shoot-out"};
    // The limit must follow the number of names above. Type 3 gives "Qualifications"; 6 and -1 are
    // outside the list and give an empty text.
    return type >= 0 && type < 6 ? kNames[type] : "";
}

// --- runs table ----------------------------------------------------------

int CQELGestioneDBProveDragster::InsertRun(const tagRUN_DB& record, CRSDbRun* rs) {
    if (record.NOME_RUN.empty()) return -1;
    rs = rs ? rs : m_pRsRun.get();
    if (!m_bOpen || !rs) return 0;
    tagRUN_DB row = record;
    // The files are read before the database is touched, so an unreadable one leaves the table as
    // it was.
    if (!LoadRunBlocks(row)) return 0;
    return ReportedRunWrite(rs, &m_database, "updating", "AggiornaRs", [&] {
        // The new code is not passed on; a caller that needs it has to find the row again.
        std::int32_t code = 0;
        return rs->Add(row, code);
    });
}

int CQELGestioneDBProveDragster::UpdateRun(const tagRUN_DB& record, CRSDbRun* rs) {
    rs = rs ? rs : m_pRsRun.get();
    if (!m_bOpen || !rs) return 0;
    // The blocks are loaded into a copy, as the caller's record is const. A block with no file
    // named is written from the record itself, so a record read by FindRun keeps its stored
    // blocks.
    tagRUN_DB row = record;
    if (!LoadRunBlocks(row)) return 0;
    return ReportedRunWrite(rs, &m_database, "updating", "AggiornaRs", [&] { return rs->UpdateByCode(row); });
}

int CQELGestioneDBProveDragster::DeleteRun(const tagRUN_DB& record, CRSDbRun* rs) {
    rs = rs ? rs : m_pRsRun.get();
    if (!m_bOpen || !rs) return 0;
    // Only CODICE_RUN is used; the named files are neither read nor removed.
    return ReportedRunWrite(rs, &m_database, "deleting", "CancellaRs",
                            [&] { return rs->DeleteByCode(record.CODICE_RUN); });
}

int CQELGestioneDBProveDragster::FindRun(tagRUN_DB* record, int mode, CRSDbRun* rs) {
    if (!record) return -1;
    // Lets through only the modes promised to callers, before the recordset is chosen or the open
    // flag tested.
    switch (mode) {
    case CRSDbRun::kFindByTestAndNumber:
    case CRSDbRun::kFindByCode:
    case CRSDbRun::kFindByTest:
    case kFindNext:
    case kFindLast:
    case kFindFirst:
    case kFindCurrent: break;
    default: return -1;
    }
    rs = rs ? rs : m_pRsRun.get();
    if (!m_bOpen || !rs) return -1;
    const int result = rs->Find(record, mode);
    if (result != kRsDone) return Opened(result);
    // The record is already filled at this point, so a 0 from a failed file write does not mean
    // that it was left unchanged.
    return SaveRunBlocks(*record) ? 1 : 0;
}

// The recordset stays owned by this object, and the result is null until the recordsets have been
// made.
CRSDbNameTable* CQELGestioneDBProveDragster::NameTable(ValueTable table) {
    switch (table) {
    case ValueTable::Championships: return m_pRsCampionati.get();
    case ValueTable::Drivers: return m_pRsPiloti.get();
    case ValueTable::Tracks: return m_pRsPiste.get();
    case ValueTable::Vehicles: return m_pRsVeicoli.get();
    }
    return nullptr;
}

int CQELGestioneDBProveDragster::DeleteValueResettingTests(ValueTable table, std::int32_t code) {
    CRSDbNameTable* values = NameTable(table);
    // Code 0 is what the tests are reset to, meaning no value, so it cannot itself be deleted.
    if (!m_bOpen || !values || !m_pRsProve || code <= 0) return 0;
    int mode = CRSDbProve::kFindByTrack;
    if (table == ValueTable::Championships) mode = CRSDbProve::kFindByChampionship;
    if (table == ValueTable::Drivers) mode = CRSDbProve::kFindByDriver;
    if (table == ValueTable::Vehicles) mode = CRSDbProve::kFindByVehicle;
    try {
        pelmora::WriteTransaction tx(m_database);
        std::vector<tagPROVA_DB> tests;
        tagPROVA_DB found;
        // The value's code goes in as the key, with -1 as test code so that the key decides the
        // selection. All rows are gathered before the first change, because updating uses the same
        // recordset and would upset the walk. For track 4 used by tests 10 and 12, both are
        // collected, set to track 0, and then track 4 is deleted.
        for (int r = FindProve(&found, mode, -1, {}, {}, code); r > 0; r = FindProve(&found, kFindNext, -1, {}, {}, 0))
            tests.push_back(found);
        for (tagPROVA_DB& test : tests) {
            if (table == ValueTable::Championships) test.CODICE_CAMPIONATO = 0;
            if (table == ValueTable::Drivers) test.CODICE_PILOTA = 0;
            if (table == ValueTable::Tracks) test.CODICE_PISTA = 0;
            if (table == ValueTable::Vehicles) test.CODICE_VEICOLO = 0;
            // Returning before Commit also gives up the tests already reset, so no test loses its
            // value while the value itself remains.
            if (m_pRsProve->UpdateByCode(test, 1) != kRsDone) return 0;
        }
        NameTableRow row;
        row.code = code;
        if (values->DeleteByCode(row) != kRsDone) return 0;
        tx.Commit();
        return 1;
    } catch (const std::exception& e) {
        // The transaction object has been destroyed by the time this runs, so the error is
        // reported with the transaction already ended.
        pelmora::ReportRecordsetError("deleting", "CancellaRs", &m_database, e, true);
    }
    return 0;
}

}  // namespace qeldownload
