// The criteria editor: what it reads from the test database when it opens.
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "platform/notifier.h"
#include "analysis/run_report/dlg_custom_db_select.h"

namespace {

// Every row of a name table in table order; a walk ends at the first find
// that gives no row (or a table that cannot be opened, which the recordset
// reports itself).
void ReadNames(CRSDbNameTable* table, CPersonalCriteria::CodeNames& rows, std::map<std::int32_t, std::string>& names)
{
    rows.clear();
    names.clear();
    if (!table)
        return;
    NameTableRow row;
    for (int found = table->Find(&row, kFindFirst); found > 0; found = table->Find(&row, kFindNext)) {
        rows.emplace_back(row.code, row.name);
        names[row.code] = row.name;
    }
}

}  // namespace

void CDlg_Custom_DB_Select::ReadDatabase()
{
    m_testEntries.clear();
    CQELGestioneDBProvePelmora* db = m_database;
    const bool open = db && db->IsOpen();
    // A table that cannot be read would say so at every find: the editor says it once.
    const std::string failed = pelmora::HoldDatabaseFailure("opening", db, [&] { ReadTables(db, open); });
    if (!failed.empty())
        pelmora::ShowMessage("The criteria editor cannot offer every value: the test database cannot be read.\n\n" +
                                 failed,
                             pelmora::MessageIcon::Warning);
}

void CDlg_Custom_DB_Select::ReadTables(CQELGestioneDBProvePelmora* db, bool open)
{
    ReadNames(open ? db->m_pRsCampionati.get() : nullptr, m_rows[0], m_names[0]);
    ReadNames(open ? db->m_pRsPiste.get() : nullptr, m_rows[1], m_names[1]);
    ReadNames(open ? db->m_pRsPiloti.get() : nullptr, m_rows[2], m_names[2]);
    ReadNames(open ? db->m_pRsVeicoli.get() : nullptr, m_rows[3], m_names[3]);
    if (!open || !db->m_pRsProve || !db->m_pRsRun)
        return;

    // Newest row first; a test without runs offers nothing to choose.
    CRSDbProve::tagPROVA_DB test;
    for (int found = db->m_pRsProve->Find(&test, kFindLast); found > 0;
         found = db->m_pRsProve->Find(&test, kFindPrevious)) {
        tagTEST_ENTRY entry;
        entry.code = test.CODICE_PROVA;
        entry.name = test.NOME_PROVA;
        CRSDbRunDragster::tagRUN_DB run;
        run.CODICE_PROVA = test.CODICE_PROVA;
        for (int more = db->m_pRsRun->Find(&run, CRSDbRunDragster::kFindByTest); more > 0;
             more = db->m_pRsRun->Find(&run, kFindNext))
            entry.runs.push_back({run.CODICE_RUN, run.NOME_RUN});
        if (!entry.runs.empty())
            m_testEntries.push_back(std::move(entry));
    }
}
