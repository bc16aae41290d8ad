#include "analysis/core/testrunlisting.h"

#include <algorithm>
#include <exception>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/qelutilityruninfo.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace {

using tagPROVA_DB = CTestRunListing::tagPROVA_DB;
using tagRUN_DB = CTestRunListing::tagRUN_DB;

void ShowTestMessage(const CQELGestioneTestDRK& test, int code)
{
    std::string text, key, table;
    test.GetMessageText(code, text, key, table);
    pelmora::ShowMessage(pelmora::Cp1252ToUtf8(text), pelmora::MessageIcon::Error, pelmora::ButtonsOk);
}

// Fills an empty text field of the run record with its default; true when it did.
template <std::size_t N>
bool DefaultText(char (&field)[N], const char* text)
{
    if (field[0] != '\0')
        return false;
    pelmora::CopyToField(field, text);
    return true;
}

// A date column: local ISO text as the recordsets write it, or a number.
std::int64_t DateOf(const pelmora::SqlValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::int64_t t = 0;
        return pelmora::LocalIsoToTime(*text, t) ? t : 0;
    }
    return pelmora::SqlValueToInteger(value);
}

// An integer column; NULL keeps the row's default.
void IntOf(const pelmora::SqlValue& value, std::int32_t& out)
{
    if (!std::holds_alternative<std::monostate>(value))
        out = static_cast<std::int32_t>(pelmora::SqlValueToInteger(value));
}

// Every test row in table order, read in one statement: the recordset's
// field exchange costs far more per row than the grid can afford.
std::vector<tagPROVA_DB> ReadTests(pelmora::SqliteDatabase& database)
{
    std::vector<tagPROVA_DB> out;
    const std::vector<pelmora::SqlRow> rows = database.Query(
        "SELECT CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, DATAORA_FILE, IS_IMPORTATO, CODICE_TIPOPROVA,"
        " CODICE_VEICOLO, CODICE_PILOTA, CODICE_CAMPIONATO, CODICE_PISTA, COMMENTO, DATAORA_PROVA,"
        " NUMERO_GIRI_PROVA, NUMERO_GIRO_BEST, TEMPO_GIRO_BEST, NOME_MAPPA FROM TAB_PROVE ORDER BY rowid");
    out.reserve(rows.size());
    for (const pelmora::SqlRow& v : rows) {
        if (v.size() < 17)
            continue;
        tagPROVA_DB t;
        IntOf(v[0], t.CODICE_PROVA);
        t.NOME_PROVA = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[1]));
        t.NOME_FILE = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[2]));
        t.PATH_FILE = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[3]));
        t.DATAORA_FILE = DateOf(v[4]);
        IntOf(v[5], t.IS_IMPORTATO);
        IntOf(v[6], t.CODICE_TIPOPROVA);
        IntOf(v[7], t.CODICE_VEICOLO);
        IntOf(v[8], t.CODICE_PILOTA);
        IntOf(v[9], t.CODICE_CAMPIONATO);
        IntOf(v[10], t.CODICE_PISTA);
        t.COMMENTO = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[11]));
        t.DATAORA_PROVA = DateOf(v[12]);
        IntOf(v[13], t.NUMERO_GIRI_PROVA);
        IntOf(v[14], t.NUMERO_GIRO_BEST);
        IntOf(v[15], t.TEMPO_GIRO_BEST);
        t.NOME_MAPPA = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[16]));
        out.push_back(std::move(t));
    }
    return out;
}

// The columns of the runs that the grid shows, in table order, with the
// range of every test's runs: one narrow pass for the whole grid instead of
// one query per test (the recordset would read every column of every run).
struct RunTable {
    std::vector<tagRUN_DB> rows;  // grouped by test, table order within a test
    std::unordered_map<std::int32_t, std::pair<std::size_t, std::size_t>> ranges;
};

RunTable ReadRuns(pelmora::SqliteDatabase& database)
{
    RunTable table;
    const std::vector<pelmora::SqlRow> rows = database.Query(
        "SELECT CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, NOTE_RUN, DATE_TIME, TIMENEW_REACTION,"
        " TIMENEW_0330, TIMENEW_0660, TIMENEW_1320, CODICE_TIPO_RUN FROM TAB_RUN");
    table.rows.resize(rows.size());
    std::size_t n = 0;
    for (const pelmora::SqlRow& v : rows) {
        if (v.size() < 11)
            continue;
        tagRUN_DB& row = table.rows[n++];
        IntOf(v[0], row.CODICE_RUN);
        IntOf(v[1], row.CODICE_PROVA);
        IntOf(v[2], row.NUMERO_RUN);
        row.NOME_RUN = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[3]));
        row.NOTE_RUN = pelmora::Utf8ToCp1252(pelmora::SqlValueToText(v[4]));
        row.DATE_TIME = DateOf(v[5]);
        IntOf(v[6], row.TIMENEW_REACTION);
        IntOf(v[7], row.TIMENEW_0330);
        IntOf(v[8], row.TIMENEW_0660);
        IntOf(v[9], row.TIMENEW_1320);
        IntOf(v[10], row.CODICE_TIPO_RUN);
    }
    table.rows.resize(n);
    // Grouped by test; a test's runs keep their table order.
    std::stable_sort(table.rows.begin(), table.rows.end(),
                     [](const tagRUN_DB& a, const tagRUN_DB& b) { return a.CODICE_PROVA < b.CODICE_PROVA; });
    table.ranges.reserve(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t end = i + 1;
        while (end < n && table.rows[end].CODICE_PROVA == table.rows[i].CODICE_PROVA)
            ++end;
        table.ranges.emplace(table.rows[i].CODICE_PROVA, std::make_pair(i, end));
        i = end;
    }
    return table;
}

std::vector<tagRUN_DB> RunsOfTest(CRSDbRunDragster& runs, std::int32_t testCode)
{
    std::vector<tagRUN_DB> out;
    tagRUN_DB row;
    row.CODICE_PROVA = testCode;
    for (int found = runs.Find(&row, CRSDbRunDragster::kFindByTest); found == kRsDone;
         found = runs.Find(&row, kFindNext))
        out.push_back(row);
    runs.CloseIfOpen();
    return out;
}

}  // namespace

std::string CTestRunListing::ElapsedTime(std::int32_t time0330, std::int32_t time0660, std::int32_t time1320,
                                         int runLengthCode)
{
    switch (runLengthCode) {
    case 1: return CQELUtilityRunInfo::FormatTime1320(time1320);
    case 2: return CQELUtilityRunInfo::FormatTime0330(time0330);
    case 3: return CQELUtilityRunInfo::FormatTime0500(time0660);  // the 500-ft time lives in the 660-ft column
    default: return CQELUtilityRunInfo::FormatTime0660(time0660);
    }
}

std::vector<std::string> CTestRunListing::RunCells(const tagRUN_DB& run, int runLengthCode)
{
    std::string date;
    const std::time_t when = static_cast<std::time_t>(run.DATE_TIME);
    std::tm parts{};
    if (localtime_r(&when, &parts) != nullptr && parts.tm_year + 1900 >= 2003) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::put_time(&parts, "%a %m %d %y - %I:%M %p");
        date = out.str();
    }
    return {date,
            CQELUtilityRunInfo::FormatTimeReaction(run.TIMENEW_REACTION),
            ElapsedTime(run.TIMENEW_0330, run.TIMENEW_0660, run.TIMENEW_1320, runLengthCode),
            CQELUtilityRunInfo::FormatRunType(run.CODICE_TIPO_RUN),
            run.NOTE_RUN,
            "",
            ""};
}

std::vector<std::string> CTestRunListing::TestCells(const tagPROVA_DB& test)
{
    return {"", "", "", "", "", test.PATH_FILE, test.NOME_FILE};
}

int CTestRunListing::RegisterRuns(CQELGestioneDBProvePelmora& database, const tagPROVA_DB& test,
                                  CQELGestioneDRKdragster& work, const unsigned char* unitFlags, int runLengthCode)
{
    const std::string path = test.PATH_FILE + test.NOME_FILE;
    int err = 0;
    if (work.OpenDRKFile(path.c_str(), 1, &err, unitFlags != nullptr ? unitFlags : PelmoraDrkOpenOptions()) != 1) {
        ShowTestMessage(work, err);
        return -1;
    }
    bool modified = false;
    int added = 0;
    for (RUNINFO& record : work.m_runInfo) {
        if (DefaultText(record.NOME_RUN, "")) {
            const std::string elapsed = ElapsedTime(record.TIMENEW_0330, record.TIMENEW_0660, record.TIMENEW_1320,
                                                    runLengthCode);
            pelmora::CopyToField(record.NOME_RUN, pelmora::FormatC("Run %d - %s", record.NUMERO_RUN, elapsed.c_str()));
            modified = true;
        }
        modified |= DefaultText(record.NOTE_RUN, "Insert here your run comments.");
        modified |= DefaultText(record.NOTE_TIMESLIP, "Insert here your time slip comments.");
        modified |= DefaultText(record.NOTE_WEATHER, "Insert here your weather information comments.");
        modified |= DefaultText(record.NOTE_READINGS, "Insert here your run readings comments.");
        modified |= DefaultText(record.NOTE_SETTINGS, "Insert here your run settings comments.");

        tagRUN_DB row;
        CopyRunRecordToRow(record, row);
        row.CODICE_PROVA = test.CODICE_PROVA;
        row.NUMERO_RUN = record.NUMERO_RUN;
        row.LUNGHEZZA_GARA = record.LUNGHEZZA_GARA;
        std::int32_t code = 0;
        if (database.m_pRsRun->Add(row, code) == kRsDone)
            ++added;
    }
    if (modified) {
        int saveErr = 0;
        if (work.SaveDRKFile(&saveErr, -1) != 1)
            ShowTestMessage(work, saveErr);
    }
    work.FreeAll();
    return added;
}

std::vector<CTestRunListing::Test> CTestRunListing::Build(CQELGestioneDBProvePelmora& database,
                                                          const CPelmoraDoc* document, const unsigned char* unitFlags,
                                                          int runLengthCode)
{
    std::vector<Test> out;
    if (!database.m_pRsProve || !database.m_pRsRun)
        return out;
    try {
        // Last row of the tests table first.
        std::vector<tagPROVA_DB> passing;
        std::vector<tagPROVA_DB> all = ReadTests(database);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (CDBSelection::TestMatches(*it))
                passing.push_back(std::move(*it));
        if (passing.empty())
            return out;

        RunTable runs = ReadRuns(database);
        // The working test exists only when a file must be opened.
        std::unique_ptr<CQELGestioneDRKdragster> work;
        out.reserve(passing.size());
        for (tagPROVA_DB& row : passing) {
            const tagRUN_DB* first = nullptr;
            const tagRUN_DB* last = nullptr;
            std::vector<tagRUN_DB> registered;
            if (auto it = runs.ranges.find(row.CODICE_PROVA); it != runs.ranges.end()) {
                first = runs.rows.data() + it->second.first;
                last = runs.rows.data() + it->second.second;
            } else {
                if (!work) {
                    work = std::make_unique<CQELGestioneDRKdragster>();
                    CPelmoraDoc::BindConfigDatabase(*work);
                }
                if (RegisterRuns(database, row, *work, unitFlags, runLengthCode) > 0)
                    registered = RunsOfTest(*database.m_pRsRun, row.CODICE_PROVA);
                first = registered.data();
                last = first + registered.size();
            }
            Test entry;
            int slot = -1;
            entry.loaded = document != nullptr && document->FindLoadedTest(row.PATH_FILE, row.NOME_FILE, slot, -1);
            entry.runs.reserve(static_cast<std::size_t>(last - first));
            for (const tagRUN_DB* r = first; r != last; ++r) {
                if (!CDBSelection::RunMatches(*r))
                    continue;
                Run run;
                run.row = *r;
                run.loaded = entry.loaded && document->FindLoadedTest(row.PATH_FILE, row.NOME_FILE, slot, r->NUMERO_RUN);
                entry.runs.push_back(std::move(run));
            }
            // A test whose runs all fail the selection is not listed; one
            // without any run row is.
            if (first != last && entry.runs.empty())
                continue;
            entry.row = std::move(row);
            out.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CTestRunListing::Build: ") + e.what() + "\n");
    }
    return out;
}
