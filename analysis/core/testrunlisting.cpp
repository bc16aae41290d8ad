#include "analysis/core/testrunlisting.h"

#include <algorithm>
#include <exception>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testfilecommands.h"
#include "analysis/core/testfilemessage.h"
#include "analysis/core/unopenedtests.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "analysis/core/qelutilityruninfo.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace {

using tagPROVA_DB = CTestRunListing::tagPROVA_DB;
using tagRUN_DB = CTestRunListing::tagRUN_DB;

// The file that failed is named: the code alone says what, not which test.
void ShowTestMessage(const CQELGestioneTestDRK& test, int code, const std::string& path)
{
    ShowTestFileMessage(test, code, path, code == DRK_ERR_WRITING ? "saved" : "opened");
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

// A text column as the recordsets hold it (Windows-1252). Plain ASCII, by
// far the usual case, is taken over as it is, without a second copy. The
// test file's folder and name are taken as they are (PathOf).
std::string TextOf(pelmora::SqlValue& value)
{
    if (auto* text = std::get_if<std::string>(&value)) {
        if (std::all_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return std::move(*text);
        return pelmora::Utf8ToCp1252(*text);
    }
    return pelmora::SqlValueToText(value);
}

// A folder or file name column, as the disk names it.
std::string PathOf(pelmora::SqlValue& value)
{
    if (auto* text = std::get_if<std::string>(&value))
        return std::move(*text);
    return pelmora::SqlValueToText(value);
}

// Every test row in table order, read in one statement: the recordset's
// field exchange costs far more per row than the grid can afford.
std::vector<tagPROVA_DB> ReadTests(pelmora::SqliteDatabase& database)
{
    std::vector<tagPROVA_DB> out;
    database.QueryEach(
        "SELECT CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, DATAORA_FILE, IS_IMPORTATO, CODICE_TIPOPROVA,"
        " CODICE_VEICOLO, CODICE_PILOTA, CODICE_CAMPIONATO, CODICE_PISTA, COMMENTO, DATAORA_PROVA,"
        " NUMERO_GIRI_PROVA, NUMERO_GIRO_BEST, TEMPO_GIRO_BEST, NOME_MAPPA FROM TAB_PROVE ORDER BY rowid",
        {}, [&](pelmora::SqlRow& v) {
            if (v.size() < 17)
                return;
            tagPROVA_DB t;
            IntOf(v[0], t.CODICE_PROVA);
            t.NOME_PROVA = TextOf(v[1]);
            t.NOME_FILE = PathOf(v[2]);
            t.PATH_FILE = PathOf(v[3]);
            t.DATAORA_FILE = DateOf(v[4]);
            IntOf(v[5], t.IS_IMPORTATO);
            IntOf(v[6], t.CODICE_TIPOPROVA);
            IntOf(v[7], t.CODICE_VEICOLO);
            IntOf(v[8], t.CODICE_PILOTA);
            IntOf(v[9], t.CODICE_CAMPIONATO);
            IntOf(v[10], t.CODICE_PISTA);
            t.COMMENTO = TextOf(v[11]);
            t.DATAORA_PROVA = DateOf(v[12]);
            IntOf(v[13], t.NUMERO_GIRI_PROVA);
            IntOf(v[14], t.NUMERO_GIRO_BEST);
            IntOf(v[15], t.TEMPO_GIRO_BEST);
            t.NOME_MAPPA = TextOf(v[16]);
            out.push_back(std::move(t));
    });
    return out;
}

// The columns of the runs that the grid shows, in table order, and every
// test's runs: one narrow pass for the whole grid instead of one query per
// test (the recordset would read every column of every run). The run record
// is large; only the listing's own records are made of it.
struct RunColumns {
    std::int32_t CODICE_RUN = 0;
    std::int32_t CODICE_PROVA = 0;
    std::int32_t NUMERO_RUN = 0;
    std::int32_t TIMENEW_REACTION = 0;
    // The slip's times, the elapsed time among them, by which it is told
    // contradicted or not.
    std::int32_t TIMENEW_0060 = 0;
    std::int32_t TIMENEW_0330 = 0;
    std::int32_t TIMENEW_0660 = 0;
    std::int32_t TIMENEW_1000 = 0;
    std::int32_t TIMENEW_1320 = 0;
    std::int32_t CODICE_TIPO_RUN = 0;
    std::int64_t DATE_TIME = 0;
    std::string NOME_RUN;
    std::string NOTE_RUN;

    // Moves the columns into a run record (each row is listed once at most).
    void MoveTo(tagRUN_DB& row)
    {
        row.CODICE_RUN = CODICE_RUN;
        row.CODICE_PROVA = CODICE_PROVA;
        row.NUMERO_RUN = NUMERO_RUN;
        row.NOME_RUN = std::move(NOME_RUN);
        row.NOTE_RUN = std::move(NOTE_RUN);
        row.DATE_TIME = DATE_TIME;
        row.TIMENEW_REACTION = TIMENEW_REACTION;
        row.TIMENEW_0060 = TIMENEW_0060;
        row.TIMENEW_0330 = TIMENEW_0330;
        row.TIMENEW_0660 = TIMENEW_0660;
        row.TIMENEW_1000 = TIMENEW_1000;
        row.TIMENEW_1320 = TIMENEW_1320;
        row.CODICE_TIPO_RUN = CODICE_TIPO_RUN;
    }
};

struct RunTable {
    std::vector<RunColumns> rows;  // table order
    // Positions in rows, grouped by test; a test's runs keep their table order.
    std::vector<std::uint32_t> byTest;
    // A test's range in byTest.
    std::unordered_map<std::int32_t, std::pair<std::size_t, std::size_t>> ranges;
};

RunTable ReadRuns(pelmora::SqliteDatabase& database)
{
    RunTable table;
    // Sized at once: regrowing the table while it is read costs more than counting.
    const std::vector<pelmora::SqlRow> count = database.Query("SELECT COUNT(*) FROM TAB_RUN");
    if (!count.empty() && !count[0].empty())
        table.rows.reserve(static_cast<std::size_t>(std::max(0LL, pelmora::SqlValueToInteger(count[0][0]))));
    database.QueryEach(
        "SELECT CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, NOTE_RUN, DATE_TIME, TIMENEW_REACTION,"
        " TIMENEW_0330, TIMENEW_0660, TIMENEW_1320, CODICE_TIPO_RUN, TIMENEW_0060, TIMENEW_1000 FROM TAB_RUN",
        {}, [&](pelmora::SqlRow& v) {
            if (v.size() < 13)
                return;
            RunColumns& row = table.rows.emplace_back();
            IntOf(v[0], row.CODICE_RUN);
            IntOf(v[1], row.CODICE_PROVA);
            IntOf(v[2], row.NUMERO_RUN);
            row.NOME_RUN = TextOf(v[3]);
            row.NOTE_RUN = TextOf(v[4]);
            row.DATE_TIME = DateOf(v[5]);
            IntOf(v[6], row.TIMENEW_REACTION);
            IntOf(v[7], row.TIMENEW_0330);
            IntOf(v[8], row.TIMENEW_0660);
            IntOf(v[9], row.TIMENEW_1320);
            IntOf(v[10], row.CODICE_TIPO_RUN);
            IntOf(v[11], row.TIMENEW_0060);
            IntOf(v[12], row.TIMENEW_1000);
    });
    // Grouped by sorting (test, position) pairs, which keeps table order
    // within a test.
    const std::size_t n = table.rows.size();
    std::vector<std::pair<std::int32_t, std::uint32_t>> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = {table.rows[i].CODICE_PROVA, static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end());
    table.byTest.resize(n);
    table.ranges.reserve(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t end = i;
        for (; end < n && keys[end].first == keys[i].first; ++end)
            table.byTest[end] = keys[end].second;
        table.ranges.emplace(keys[i].first, std::make_pair(i, end));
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

std::string CTestRunListing::ElapsedTime(const std::array<std::int32_t, 5>& slip, int runLengthCode)
{
    const int feet = CQELUtilityRunInfo::RaceLengthFeet(runLengthCode);
    // The 500-ft time lives in the 660-ft place.
    const std::size_t place = feet == 330 ? 1 : feet == 1320 ? 4 : 2;
    return CQELUtilityRunInfo::FormatSlipTime(slip[place]) +
           (CQELGestioneDRKdragster::SplitContradicted(slip, feet) ? CQELUtilityRunInfo::kContradicted : "");
}

std::string CTestRunListing::DefaultRunName(const RUNINFO& record, int runLengthCode)
{
    const int feet = CQELUtilityRunInfo::RaceLengthFeet(runLengthCode);
    if (!CQELGestioneDRKdragster::SplitUsable(record, feet))
        return pelmora::FormatC("Run %d", record.NUMERO_RUN);
    // A time the slip keeps: shown as the Elapsed time column shows it, unmarked.
    return pelmora::FormatC("Run %d - %s", record.NUMERO_RUN, CQELUtilityRunInfo::FormatSlipTime(record, feet).c_str());
}

std::vector<std::string> CTestRunListing::RunCells(const tagRUN_DB& run, int runLengthCode)
{
    // "%a %m %d %y - %I:%M %p" in the C locale, written out: a stream with
    // its locale for every run costs more than the rest of the row.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string date;
    const std::time_t when = static_cast<std::time_t>(run.DATE_TIME);
    std::tm parts{};
    if (localtime_r(&when, &parts) != nullptr && parts.tm_year + 1900 >= 2003) {
        const auto two = [](char* at, int value) {
            at[0] = static_cast<char>('0' + value / 10 % 10);
            at[1] = static_cast<char>('0' + value % 10);
        };
        char text[] = "Sun 01 01 03 - 12:00 AM";
        const char* day = kDays[static_cast<unsigned>(parts.tm_wday) % 7];
        std::copy(day, day + 3, text);
        two(text + 4, parts.tm_mon + 1);
        two(text + 7, parts.tm_mday);
        two(text + 10, parts.tm_year % 100);
        two(text + 15, parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12);
        two(text + 18, parts.tm_min);
        text[21] = parts.tm_hour < 12 ? 'A' : 'P';
        date.assign(text, sizeof text - 1);
    }
    // Built in place: a braced list would copy every text once more.
    std::vector<std::string> cells;
    cells.reserve(7);
    cells.push_back(std::move(date));
    cells.push_back(CQELUtilityRunInfo::FormatTimeReaction(run.TIMENEW_REACTION));
    cells.push_back(ElapsedTime(
        {run.TIMENEW_0060, run.TIMENEW_0330, run.TIMENEW_0660, run.TIMENEW_1000, run.TIMENEW_1320}, runLengthCode));
    cells.push_back(CQELUtilityRunInfo::FormatRunType(run.CODICE_TIPO_RUN));
    cells.push_back(run.NOTE_RUN);
    cells.emplace_back();
    cells.emplace_back();
    return cells;
}

std::vector<std::string> CTestRunListing::TestCells(const tagPROVA_DB& test)
{
    return {"", "", "", "", "", test.PATH_FILE, test.NOME_FILE};
}

std::vector<CTestRunListing::tagRUN_DB> CTestRunListing::RunRows(CQELGestioneDRKdragster& work, std::int32_t testCode,
                                                                  int runLengthCode, bool& modified)
{
    std::vector<tagRUN_DB> rows;
    rows.reserve(work.m_runInfo.size());
    for (RUNINFO& record : work.m_runInfo) {
        if (DefaultText(record.NOME_RUN, "")) {
            pelmora::CopyToField(record.NOME_RUN, DefaultRunName(record, runLengthCode));
            modified = true;
        }
        modified |= DefaultText(record.NOTE_RUN, "Insert here your run comments.");
        modified |= DefaultText(record.NOTE_TIMESLIP, "Insert here your time slip comments.");
        modified |= DefaultText(record.NOTE_WEATHER, "Insert here your weather information comments.");
        modified |= DefaultText(record.NOTE_READINGS, "Insert here your run readings comments.");
        modified |= DefaultText(record.NOTE_SETTINGS, "Insert here your run settings comments.");

        tagRUN_DB& row = rows.emplace_back();
        CopyRunRecordToRow(record, row);
        row.CODICE_PROVA = testCode;
        row.NUMERO_RUN = record.NUMERO_RUN;
        row.LUNGHEZZA_GARA = record.LUNGHEZZA_GARA;
        row.CODICE_RUN = 0;  // no row holds it yet
    }
    return rows;
}

std::string CTestRunListing::AddRunRows(CQELGestioneDBProvePelmora& database, const std::vector<tagRUN_DB>& rows)
{
    // A test's runs are stored all or none: a test with some of its runs in
    // the table would never be read from its file again, and lose the rest.
    // The database's own boxes are held back, so that the caller says once
    // what failed.
    pelmora::MessageCapture held;
    std::string failure;
    bool added = false;
    try {
        pelmora::WriteTransaction tx(*database.m_pRsRun->Database());
        std::size_t count = 0;
        for (const tagRUN_DB& row : rows) {
            std::int32_t code = 0;
            if (database.m_pRsRun->Add(row, code) != kRsDone)
                break;
            ++count;
        }
        if (count == rows.size()) {
            tx.Commit();
            added = true;
        }
    } catch (const std::exception& e) {
        failure = pelmora::RecordsetErrorText("adding", database.m_pRsRun->Database(), e);
    }
    database.m_pRsRun->CloseIfOpen();
    if (added)
        return {};
    if (!held.Messages().empty())
        failure = held.Messages().front().text;
    return failure.empty() ? "The test database did not take the runs." : failure;
}

int CTestRunListing::SettingsRunLengthCode()
{
    int code = 0;
    if (CPelmoraSettings* settings = PelmoraAppContext().settings)
        settings->GetRunLength(code);
    return code;
}

CTestRunListing::Registered CTestRunListing::RegisterRuns(CQELGestioneDBProvePelmora& database,
                                                          const tagPROVA_DB& test, CQELGestioneDRKdragster& work,
                                                          const unsigned char* unitFlags, int runLengthCode)
{
    Registered result;
    const std::string path = test.FilePath();
    int err = 0;
    if (work.OpenDRKFile(path.c_str(), 1, &err, unitFlags != nullptr ? unitFlags : PelmoraDrkOpenOptions()) != 1) {
        // Every start and refill lists the test again: what keeps its file
        // from opening is said once, until it opens or fails otherwise.
        if (!unopened_tests::TellOnce(path, err)) {
            std::string text = TestFileMessage(work, err, path, "opened");
            if (err == DRK_ERR_OPENING && !CQELGestioneUtility::FileExists(path))
                text += "\n\nWhat to do: " + CTestFileCommands::MissingFileAdvice(path);
            pelmora::ShowMessage(text + "\nUntil then the grid lists the test without its runs; this is said once.");
        }
        result.opened = false;
        return result;
    }
    unopened_tests::Forget(path);
    bool modified = false;
    std::vector<tagRUN_DB> rows = RunRows(work, test.CODICE_PROVA, runLengthCode, modified);
    result.failure = AddRunRows(database, rows);
    if (result.failure.empty())
        result.added = static_cast<int>(rows.size());
    else
        result.unstored = std::move(rows);
    if (modified) {
        int saveErr = 0;
        if (work.SaveDRKFile(&saveErr, -1) != 1)
            ShowTestMessage(work, saveErr, path);
    }
    work.FreeAll();
    return result;
}

std::vector<CTestRunListing::Test> CTestRunListing::Build(CQELGestioneDBProvePelmora& database,
                                                          const CPelmoraDoc* document, const unsigned char* unitFlags,
                                                          int runLengthCode, std::size_t* testsInTable)
{
    std::vector<Test> out;
    if (testsInTable)
        *testsInTable = 0;
    if (!database.m_pRsProve || !database.m_pRsRun)
        return out;
    // Tests whose runs the runs table did not take, and why.
    std::vector<std::string> unstored;
    std::string failure;
    // Why the tables could not be read.
    std::string unreadable;
    try {
        // Last row of the tests table first.
        std::vector<tagPROVA_DB> all = ReadTests(database);
        if (testsInTable)
            *testsInTable = all.size();
        std::vector<tagPROVA_DB*> passing;
        passing.reserve(all.size());
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (CDBSelection::TestMatches(*it))
                passing.push_back(&*it);
        if (passing.empty())
            return out;

        RunTable runs = ReadRuns(database);
        // The working test exists only when a file must be opened.
        std::unique_ptr<CQELGestioneDRKdragster> work;
        // Reading the files of many new tests (a long hand-over) takes a while.
        const auto fromFiles = std::count_if(passing.begin(), passing.end(), [&](const tagPROVA_DB* test) {
            return runs.ranges.find(test->CODICE_PROVA) == runs.ranges.end();
        });
        pelmora::ProgressTask progress(kRunsProgressText, static_cast<int>(fromFiles));
        int read = 0;
        out.reserve(passing.size());
        std::vector<tagRUN_DB> registered;
        for (tagPROVA_DB* passed : passing) {
            tagPROVA_DB& row = *passed;
            registered.clear();
            std::size_t rowCount = 0;
            const auto range = runs.ranges.find(row.CODICE_PROVA);
            if (range != runs.ranges.end()) {
                rowCount = range->second.second - range->second.first;
            } else {
                progress.Step(read++);
                if (!work) {
                    work = std::make_unique<CQELGestioneDRKdragster>();
                    CPelmoraDoc::BindConfigDatabase(*work);
                }
                Registered fromFile = RegisterRuns(database, row, *work, unitFlags, runLengthCode);
                if (fromFile.added > 0) {
                    registered = RunsOfTest(*database.m_pRsRun, row.CODICE_PROVA);
                } else if (!fromFile.unstored.empty()) {
                    // Listed as the file gives them; the next listing tries again.
                    registered = std::move(fromFile.unstored);
                    unstored.push_back(row.FilePath());
                    if (failure.empty())
                        failure = std::move(fromFile.failure);
                }
                rowCount = registered.size();
            }
            Test entry{std::move(row), false, {}};
            const tagPROVA_DB& test = entry.row;
            int slot = -1;
            entry.loaded = document != nullptr && document->FindLoadedTest(test.PATH_FILE, test.NOME_FILE, slot, -1);
            entry.runs.reserve(rowCount);
            for (std::size_t i = 0; i < rowCount; ++i) {
                // Every run row belongs to one test only, so it moves into the listing.
                Run& run = entry.runs.emplace_back();
                if (range != runs.ranges.end())
                    runs.rows[runs.byTest[range->second.first + i]].MoveTo(run.row);
                else
                    run.row = std::move(registered[i]);
                if (!CDBSelection::RunMatches(run.row)) {
                    entry.runs.pop_back();
                    continue;
                }
                run.loaded =
                    entry.loaded && document->FindLoadedTest(test.PATH_FILE, test.NOME_FILE, slot, run.row.NUMERO_RUN);
            }
            // A test whose runs all fail the selection is not listed; one
            // without any run row is.
            if (rowCount != 0 && entry.runs.empty())
                continue;
            out.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        unreadable = pelmora::RecordsetErrorText("opening", &database, e);
    }
    // The same refusal is said once: the start lists the tests more than once,
    // and every refill would repeat it. A listing that stores everything again
    // lets the next refusal be said.
    static std::string lastSaid;
    const std::string text =
        !unreadable.empty() ? "The tests cannot all be listed: the test database cannot be read.\n\n" + unreadable
        : !unstored.empty() ? "The runs of these tests are shown from their files: the test database cannot store them." +
                                  pelmora::NamedList(unstored) + "\n\n" + failure
                            : std::string();
    pelmora::TellFoundFailureOnce(lastSaid, text, unstored.empty() ? unreadable : std::string(),
                                  "CTestRunListing::Build");
    return out;
}
