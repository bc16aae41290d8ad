#include "analysis/core/pelmoradoc.h"
#include "analysis/core/testfilemessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>
#include <variant>

#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/core/runrowvalues.h"
#include "analysis/core/scantext.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

int g_GraphType = 1;

namespace {

using tagRUN_DB = CRSDbRunDragster::tagRUN_DB;

// The window and cursor tables grow with the runs but never past the
// largest run count a test can hold.
constexpr int kMaxRunsPerSlot = 65536;

// The way on once the run rows of a test could not be written: a loaded test
// writes them at its unload; a test that is not loaded any more (or will not
// be after the program starts again) writes them from its file the next time
// it is loaded and unloaded.
constexpr const char* kUnloadWritesRows =
    "unload the test, which writes its values to its file and to the test database";
constexpr const char* kReloadWritesRows =
    "load the test and unload it, which writes the values saved in its file to the test database";
// The same after a run dialog's OK, whose new values only the loaded test
// holds: the file takes them when the program closes, before the new start.
constexpr const char* kSaveAtCloseThenReloadWritesRows =
    "load the test and unload it, which writes the test file's values to the test database; closing the program "
    "saves the new values in the test file first";
constexpr const char* kReloadEachWritesRows =
    "load each of these tests and unload it, which writes the values saved in its file to the test database";

// Byte offsets of the channel display state that the time plot keeps per
// channel: shown in overlapped graphs, shown in mixed graphs, mixed group.
constexpr std::size_t kOverlappedFlag = 0;
constexpr std::size_t kMixedFlag = 4;
constexpr std::size_t kMixedGroup = 8;

std::int32_t ReadState(const tagMEASURE_STATE& state, std::size_t offset)
{
    std::int32_t value = 0;
    std::memcpy(&value, state.display + offset, sizeof value);
    return value;
}

void WriteState(tagMEASURE_STATE& state, std::size_t offset, std::int32_t value)
{
    std::memcpy(state.display + offset, &value, sizeof value);
}

// Reads the two numbers of a run title "%d-%d - %s".
bool ReadRunTitle(std::string_view text, int& first, int& second)
{
    TextScanner s(text);
    return s.Int(first) && s.Literal('-') && s.Int(second);
}

int RunTotal(const CQELGestioneTestDRK& test)
{
    if (test.IsLoaded() == 0)
        return 0;
    return static_cast<int>(std::min<std::size_t>(test.m_descProva2.runCount, test.m_runInfo.size()));
}

int LoggedTotal(const CQELGestioneTestDRK& test)
{
    return std::clamp<int>(test.m_descProva.loggedCount, 0, static_cast<int>(test.m_descMisure.size()));
}

int ChannelTotal(const CQELGestioneTestDRK& test)
{
    return std::clamp<int>(test.m_descProva.channelCount, 0, static_cast<int>(test.m_descMisure.size()));
}

bool RunShown(const CQELGestioneTestDRK& test, int runIndex)
{
    return runIndex >= 0 && static_cast<std::size_t>(runIndex) < test.m_runState.size() &&
           test.m_runState[static_cast<std::size_t>(runIndex)].flag == 1;
}

void SetShown(CQELGestioneTestDRK& test, int runIndex, bool shown)
{
    if (runIndex < 0)
        return;
    if (test.m_runState.size() <= static_cast<std::size_t>(runIndex))
        test.m_runState.resize(static_cast<std::size_t>(runIndex) + 1);
    test.m_runState[static_cast<std::size_t>(runIndex)].flag = shown ? 1 : 0;
}

// Index of the first run record with the number, -1 when there is none.
int RunIndexOf(const CQELGestioneTestDRK& test, int runNumber)
{
    if (runNumber < 0 || runNumber > 0xFFFF)
        return -1;
    int index = -1;
    return test.FindRun(static_cast<unsigned>(runNumber), &index) == 1 ? index : -1;
}

CPelmoraSettings* Settings() { return PelmoraAppContext().settings; }

// Race length in feet from the settings; 660 when they give none.
int RaceFeet()
{
    int code = 0;
    int feet = 660;
    if (Settings() != nullptr)
        Settings()->GetRunLength(code, &feet);
    return feet;
}

bool RunLengthIs500()
{
    int code = 0;
    return Settings() != nullptr && Settings()->GetRunLength(code, nullptr) && code == CPelmoraSettings::kRunLength500;
}

const unsigned char* OpenOptions() { return PelmoraDrkOpenOptions(); }

// The numbers of the test's runs at the given indexes.
std::vector<int> RunNumbersAt(const CQELGestioneDRKdragster& test, const std::vector<int>& indexes)
{
    std::vector<int> numbers;
    for (int i : indexes)
        if (i >= 0 && static_cast<std::size_t>(i) < test.m_runInfo.size())
            numbers.push_back(test.m_runInfo[static_cast<std::size_t>(i)].NUMERO_RUN);
    return numbers;
}

// "run 2", "runs 1 and 2", "runs 1, 2 and 4".
std::string RunsText(const std::vector<int>& numbers)
{
    std::vector<std::string> named;
    for (const int number : numbers)
        named.push_back(std::to_string(number));
    return numbers.empty() ? std::string() : (numbers.size() == 1 ? "run " : "runs ") + pelmora::AndList(named);
}

// Whether the test's file holds run records. Older format versions hold
// none: the open makes up a record for each run of the laps, so what the
// records hold is not the file's, and the test's rows are all there is of
// its runs' values.
bool HoldsRunRecords(const CQELGestioneTestDRK& test) { return test.m_descProva.version >= 600; }

// The run rows of the test's file, in the order of the table; none when the
// test has no row. Leaves both recordsets closed.
std::vector<tagRUN_DB> RunRowsOfTest(CQELGestioneDBProvePelmora& db, const CQELGestioneDRKdragster& test)
{
    std::vector<tagRUN_DB> rows;
    // The row of the file that records this test: a row of another test
    // whose file this one took the place of is never matched or written.
    CRSDbProve::tagPROVA_DB testRow;
    const bool registered = pelmora::FindRowOfLoadedTest(*db.m_pRsProve, test, &testRow) == kRsDone;
    if (!registered)
        return rows;
    const std::int32_t testCode = testRow.CODICE_PROVA;
    tagRUN_DB row;
    row.CODICE_PROVA = testCode;
    int found = db.m_pRsRun->Find(&row, CRSDbRunDragster::kFindByTest);
    while (found == kRsDone && row.CODICE_PROVA == testCode) {
        rows.push_back(row);
        found = db.m_pRsRun->Find(&row, kFindNext);
    }
    db.m_pRsRun->CloseIfOpen();
    return rows;
}

// A run row that holds other values than the test's run record of its
// number: the row as the table holds it, the row with the record's values,
// and the record's index.
struct RowBehindRecord {
    tagRUN_DB stored;
    tagRUN_DB wanted;
    int index = -1;
};

// What a write-back leaves of a row (CPelmoraDoc::RowKeeps).
using RowKeeps = std::function<void(const tagRUN_DB& stored, tagRUN_DB& wanted)>;

// The run rows of the test's file that differ from its run records (less
// what keep leaves of their own), in the order of the table; rows of runs
// the test lacks are left out. Leaves both recordsets closed.
std::vector<RowBehindRecord> RowsThatDifferFromRecords(CQELGestioneDBProvePelmora& db,
                                                       const CQELGestioneDRKdragster& test,
                                                       const RowKeeps& keep = {})
{
    std::vector<RowBehindRecord> differing;
    for (const tagRUN_DB& row : RunRowsOfTest(db, test)) {
        const int index = RunIndexOf(test, row.NUMERO_RUN);
        if (index < 0)
            continue;
        RowBehindRecord r{row, row, index};
        CopyRunRecordToRow(test.m_runInfo[static_cast<std::size_t>(index)], r.wanted);
        if (keep)
            keep(r.stored, r.wanted);
        if (!(r.wanted == r.stored))
            differing.push_back(std::move(r));
    }
    return differing;
}

// The columns of a run row as the runs table stores them, with their values.
std::vector<std::pair<std::string, pelmora::SqlValue>> StoredColumns(CRSDbRunDragster& runs, const tagRUN_DB& row)
{
    const tagRUN_DB bound = runs.m_row;
    runs.m_row = row;
    pelmora::FieldExchange exchange(pelmora::FieldExchange::Operation::Store, runs);
    runs.DoFieldExchange(exchange);
    runs.m_row = bound;
    return exchange.Stored();
}

// A stored value as the user reads it.
std::string ValueText(const pelmora::SqlValue& value)
{
    if (const auto* number = std::get_if<long long>(&value))
        return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&value))
        return pelmora::FormatC("%.7g", *real);
    if (const auto* text = std::get_if<std::string>(&value))
        return "'" + *text + "'";
    return "nothing";
}

// The table cannot hold a value that is not a number (it stores no value in
// its place, read back as 0): such a value of the file matches that.
bool SameStoredValue(const pelmora::SqlValue& stored, const pelmora::SqlValue& file)
{
    const auto* real = std::get_if<double>(&file);
    if (real != nullptr && std::isnan(*real)) {
        const auto* kept = std::get_if<double>(&stored);
        return std::holds_alternative<std::monostate>(stored) ||
               (kept != nullptr && (std::isnan(*kept) || *kept == 0.0));
    }
    return stored == file;
}

}  // namespace

void CopyRunRecordToRow(const RUNINFO& r, tagRUN_DB& row)
{
    row.NOME_RUN = pelmora::FieldToString(r.NOME_RUN);
    row.NOTE_RUN = pelmora::FieldToString(r.NOTE_RUN);
    row.DRIVE_NUMBER = r.DRIVE_NUMBER;
    row.DRIVEN_NUMBER = r.DRIVEN_NUMBER;
    row.WHEEL_CIRC = r.WHEEL_CIRC;
    row.WHEEL_PULSE_NUMBER = r.WHEEL_PULSE_NUMBER;
    row.CODICE_TIPO_RUN = r.CODICE_TIPO_RUN;
    row.SetTimeDialIn(r.TIME_DIAL_IN, r.TIMENEW_DIAL_IN);
    row.SetTimeReaction(r.TIME_REACTION, r.TIMENEW_REACTION);
    // The slip's times as the displays show them and judge them: a file whose
    // milliseconds stray from its shown time gives the row the shown one.
    row.SetTime0060(MillisecondsAsShown(r.TIME_0060, r.TIMENEW_0060), r.TIMENEW_0060);
    row.SetTime0330(MillisecondsAsShown(r.TIME_0330, r.TIMENEW_0330), r.TIMENEW_0330);
    row.SetTime0660(MillisecondsAsShown(r.TIME_0660, r.TIMENEW_0660), r.TIMENEW_0660);
    row.SetTime1000(MillisecondsAsShown(r.TIME_1000, r.TIMENEW_1000), r.TIMENEW_1000);
    row.SetTime1320(MillisecondsAsShown(r.TIME_1320, r.TIMENEW_1320), r.TIMENEW_1320);
    row.SPEED_0330 = r.SPEED_0330;
    row.SPEED_0660 = r.SPEED_0660;
    row.SPEED_1320 = r.SPEED_1320;
    row.SetTimeCompetitorDialIn(r.TIME_COMPETITOR_DIAL_IN, r.TIMENEW_COMPETITOR_DIAL_IN);
    row.LANE = r.LANE;
    row.VICTORY = r.VICTORY;
    row.SetMarginOfVictory(r.MARGIN_OF_VICTORY, r.TIMENEW_MARGIN_OF_VICTORY);
    row.DATE_TIME = r.DATE_TIME;
    row.MAX_RPM = r.MAX_RPM;
    row.MAX_SPD = r.MAX_SPD;
    row.MAX_TEMP1 = r.MAX_TEMP1;
    row.MAX_TEMP2 = r.MAX_TEMP2;
    row.LAUNCH_RPM = r.LAUNCH_RPM;
    row.LAUNCH_TEMP1 = r.LAUNCH_TEMP1;
    row.LAUNCH_TEMP2 = r.LAUNCH_TEMP2;
    row.VEHICLE_WEIGHT = r.VEHICLE_WEIGHT;
    row.PRESS_FRONT_TIRE = r.PRESS_FRONT_TIRE;
    row.PRESS_REAR_TIRE = r.PRESS_REAR_TIRE;
    row.LIGHT_CONDITION = r.LIGHT_CONDITION;
    row.WEATHER_CONDITION = r.WEATHER_CONDITION;
    row.WIND_SPEED = r.WIND_SPEED;
    row.WIND_DIRECTION = r.WIND_DIRECTION;
    row.BALLAST = r.BALLAST;
    row.TEMP_ASPHALT = r.TEMP_ASPHALT;
    row.TEMP_AIR = r.TEMP_AIR;
    row.HUMIDITY = r.HUMIDITY;
    row.PRESSURE = r.PRESSURE;
    row.CORRECTED_AIR = r.CORRECTED_AIR;
    row.CORRECTED_ALTITUDE = r.CORRECTED_ALTITUDE;
    row.RATIO_AIR_DENSITY = r.RATIO_AIR_DENSITY;
    row.DEW_POINT = r.DEW_POINT;
    row.NOTE_TIMESLIP = pelmora::FieldToString(r.NOTE_TIMESLIP);
    row.NOTE_WEATHER = pelmora::FieldToString(r.NOTE_WEATHER);
    row.NOTE_READINGS = pelmora::FieldToString(r.NOTE_READINGS);
    row.NOTE_SETTINGS = pelmora::FieldToString(r.NOTE_SETTINGS);
    row.SHIFT_RPM_VALUE = r.SHIFT_RPM_VALUE;
    row.SHIFT_RPM_DISTANCE = r.SHIFT_RPM_DISTANCE;
    row.RPM_121_VALUE = r.RPM_121_VALUE;
    row.RPM_121_DISTANCE = r.RPM_121_DISTANCE;
    row.SetTimeCarReaction(r.TIME_CAR_REACTION, r.TIMENEW_CAR_REACTION);
    row.SetShiftRpmTime(r.SHIFT_RPM_TIME, r.TIMENEW_SHIFT_RPM_TIME);
    row.SetRpm121Time(r.RPM_121_TIME, r.TIMENEW_RPM_121_TIME);
}

void CopyRunRowToRecord(const tagRUN_DB& row, RUNINFO& r)
{
    pelmora::CopyToField(r.NOME_RUN, row.NOME_RUN);
    pelmora::CopyToField(r.NOTE_RUN, row.NOTE_RUN);
    r.DRIVE_NUMBER = row.DRIVE_NUMBER;
    r.DRIVEN_NUMBER = row.DRIVEN_NUMBER;
    r.WHEEL_CIRC = row.WHEEL_CIRC;
    r.WHEEL_PULSE_NUMBER = static_cast<std::uint8_t>(row.WHEEL_PULSE_NUMBER);
    r.CODICE_TIPO_RUN = static_cast<std::uint8_t>(row.CODICE_TIPO_RUN);
    r.SetTimeDialIn(row.TIME_DIAL_IN, row.TIMENEW_DIAL_IN);
    r.SetTimeReaction(row.TIME_REACTION, row.TIMENEW_REACTION);
    r.SetTime0060(row.TIME_0060, row.TIMENEW_0060);
    r.SetTime0330(row.TIME_0330, row.TIMENEW_0330);
    r.SetTime0660(row.TIME_0660, row.TIMENEW_0660);
    r.SetTime1000(row.TIME_1000, row.TIMENEW_1000);
    r.SetTime1320(row.TIME_1320, row.TIMENEW_1320);
    r.SPEED_0330 = row.SPEED_0330;
    r.SPEED_0660 = row.SPEED_0660;
    r.SPEED_1320 = row.SPEED_1320;
    r.SetTimeCompetitorDialIn(row.TIME_COMPETITOR_DIAL_IN, row.TIMENEW_COMPETITOR_DIAL_IN);
    r.LANE = static_cast<std::uint8_t>(row.LANE);
    r.VICTORY = static_cast<std::uint8_t>(row.VICTORY);
    r.SetMarginOfVictory(row.MARGIN_OF_VICTORY, row.TIMENEW_MARGIN_OF_VICTORY);
    r.DATE_TIME = row.DATE_TIME;
    r.MAX_RPM = row.MAX_RPM;
    r.MAX_SPD = row.MAX_SPD;
    r.MAX_TEMP1 = row.MAX_TEMP1;
    r.MAX_TEMP2 = row.MAX_TEMP2;
    r.LAUNCH_RPM = row.LAUNCH_RPM;
    r.LAUNCH_TEMP1 = row.LAUNCH_TEMP1;
    r.LAUNCH_TEMP2 = row.LAUNCH_TEMP2;
    r.VEHICLE_WEIGHT = row.VEHICLE_WEIGHT;
    r.PRESS_FRONT_TIRE = row.PRESS_FRONT_TIRE;
    r.PRESS_REAR_TIRE = row.PRESS_REAR_TIRE;
    r.LIGHT_CONDITION = static_cast<std::uint8_t>(row.LIGHT_CONDITION);
    r.WEATHER_CONDITION = static_cast<std::uint8_t>(row.WEATHER_CONDITION);
    r.WIND_SPEED = row.WIND_SPEED;
    r.WIND_DIRECTION = static_cast<std::int16_t>(row.WIND_DIRECTION);
    r.BALLAST = row.BALLAST;
    r.TEMP_ASPHALT = row.TEMP_ASPHALT;
    r.TEMP_AIR = row.TEMP_AIR;
    r.HUMIDITY = row.HUMIDITY;
    r.PRESSURE = row.PRESSURE;
    r.CORRECTED_AIR = row.CORRECTED_AIR;
    r.CORRECTED_ALTITUDE = row.CORRECTED_ALTITUDE;
    r.RATIO_AIR_DENSITY = row.RATIO_AIR_DENSITY;
    r.DEW_POINT = row.DEW_POINT;
    pelmora::CopyToField(r.NOTE_TIMESLIP, row.NOTE_TIMESLIP);
    pelmora::CopyToField(r.NOTE_WEATHER, row.NOTE_WEATHER);
    pelmora::CopyToField(r.NOTE_READINGS, row.NOTE_READINGS);
    pelmora::CopyToField(r.NOTE_SETTINGS, row.NOTE_SETTINGS);
    r.SHIFT_RPM_VALUE = row.SHIFT_RPM_VALUE;
    r.SHIFT_RPM_DISTANCE = row.SHIFT_RPM_DISTANCE;
    r.RPM_121_VALUE = row.RPM_121_VALUE;
    r.RPM_121_DISTANCE = row.RPM_121_DISTANCE;
    r.SetTimeCarReaction(row.TIME_CAR_REACTION, row.TIMENEW_CAR_REACTION);
    r.SetShiftRpmTime(row.SHIFT_RPM_TIME, row.TIMENEW_SHIFT_RPM_TIME);
    r.SetRpm121Time(row.RPM_121_TIME, row.TIMENEW_RPM_121_TIME);
}

// ------------------------------------------------------------------ construction

CPelmoraDoc::CPelmoraDoc(IPelmoraDocHost* host) : m_host(host)
{
    for (CQELGestioneDRKdragster& test : m_tests)
        BindConfigDatabase(test);
    if (Settings() != nullptr)
        m_timeWindow = Settings()->GetTimeWindow();
}

CPelmoraDoc::~CPelmoraDoc()
{
    // The windows and views may be gone by now: the last unloads only write
    // the tests back.
    m_host = nullptr;
    m_listeners.clear();
    UnloadAll();
}

void CPelmoraDoc::BeginWait()
{
    if (m_waitDepth++ == 0 && m_host != nullptr)
        m_host->BeginWaitCursor();
}

void CPelmoraDoc::EndWait()
{
    if (m_waitDepth > 0 && --m_waitDepth == 0 && m_host != nullptr)
        m_host->EndWaitCursor();
}

namespace {

// The wait cursor from here to every way out of the operation.
template <typename Doc>
class WaitCursor {
public:
    WaitCursor(Doc* doc, void (Doc::*begin)(), void (Doc::*end)()) : m_doc(doc), m_end(end) { (doc->*begin)(); }
    ~WaitCursor() { (m_doc->*m_end)(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    Doc* m_doc;
    void (Doc::*m_end)();
};

}  // namespace

#define PELMORA_WAIT_CURSOR WaitCursor<CPelmoraDoc> waitCursor(this, &CPelmoraDoc::BeginWait, &CPelmoraDoc::EndWait)

// ------------------------------------------------------------------ hints

int CPelmoraDoc::AddHintListener(const void* view, HintListener listener)
{
    const int id = m_nextListenerId++;
    m_listeners.push_back({id, view, std::move(listener)});
    return id;
}

void CPelmoraDoc::RemoveHintListener(int id)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const Listener& l) { return l.id == id; }),
                      m_listeners.end());
}

void CPelmoraDoc::NotifyViews(const void* sender, int hint)
{
    // A view may register or remove listeners while it handles the hint:
    // walk the ids as they stood, skipping those removed meanwhile.
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const Listener& l : m_listeners)
        ids.push_back(l.id);
    for (int id : ids) {
        const auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Listener& l) { return l.id == id; });
        if (it == m_listeners.end() || (sender != nullptr && it->view == sender))
            continue;
        HintListener callback = it->callback;
        callback(hint, sender);
    }
}

// ------------------------------------------------------------------ open and close

int CPelmoraDoc::OnNewDocument() { return OnOpenDocument({}); }

int CPelmoraDoc::OnOpenDocument(const std::string& path)
{
    (void)path;  // the document reads no file
    if (m_host != nullptr) {
        m_host->SetDocument(this);
        m_host->AttachPanels(*this);
    }
    if (Settings() != nullptr)
        Settings()->ReadGraphType(g_GraphType);
    return 1;
}

void CPelmoraDoc::OnCloseDocument()
{
    if (m_host != nullptr)
        m_host->DetachPanels(*this);
    CloseRunWindows();
    if (m_host != nullptr)
        m_host->SetDocument(nullptr);
    if (Settings() != nullptr)
        Settings()->WriteGraphType(g_GraphType);
    UnloadAll();
}

// ------------------------------------------------------------------ slots

void CPelmoraDoc::BindConfigDatabase(CQELGestioneTestDRK& test)
{
    test.CreateSensorManager(PelmoraAppContext().configDatabase);
}

int CPelmoraDoc::GetFirstFreeSlot() const
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (m_tests[slot].IsLoaded() == 0)
            return slot;
    return kSlotCount;
}

int CPelmoraDoc::GetLoadedTestCount() const
{
    int count = 0;
    for (const CQELGestioneDRKdragster& test : m_tests)
        count += test.IsLoaded() != 0 ? 1 : 0;
    return count;
}

int CPelmoraDoc::GetLoadedRunCount() const
{
    int count = 0;
    for (const CQELGestioneDRKdragster& test : m_tests)
        count += RunTotal(test);
    return count;
}

bool CPelmoraDoc::FindLoadedTest(const std::string& folder, const std::string& fileName, int& slot,
                                 int runNumber) const
{
    for (int s = 0; s < kSlotCount; ++s) {
        const CQELGestioneDRKdragster& test = m_tests[s];
        // A test set apart from its file is not the test of that file any more.
        if (test.IsLoaded() == 0 || m_setApart[s])
            continue;
        // Names that differ in a letter's case are two files.
        if (folder != test.m_folder ||
            fileName != pelmora::Cp1252ToUtf8(pelmora::FieldToString(test.m_descProva.fileName)))
            continue;
        // The first matching slot answers; a later copy of the file is not asked.
        if (runNumber == -1) {
            slot = s;
            return true;
        }
        // Any run record of that number counts while it is shown, not only
        // the first one.
        for (int i = 0; i < RunTotal(test); ++i)
            if (test.m_runInfo[static_cast<std::size_t>(i)].NUMERO_RUN == runNumber && RunShown(test, i))
                return true;
        return false;
    }
    return false;
}

bool CPelmoraDoc::FindLoadedTestFile(const std::string& path, int& slot) const
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    if (FindLoadedTest(path.substr(0, slash + 1), path.substr(slash + 1), slot, -1))
        return true;
    // The same file reached by another way (a link to its folder) is the same test.
    for (int s = 0; s < kSlotCount; ++s) {
        std::error_code ec;
        if (m_tests[s].IsLoaded() != 0 && !m_setApart[s] &&
            std::filesystem::equivalent(m_tests[s].GetFilePath(), path, ec)) {
            slot = s;
            return true;
        }
    }
    return false;
}

bool CPelmoraDoc::FindLoadedTestOfFile(const std::string& path, int& slot)
{
    int found = -1;
    while (FindLoadedTestFile(path, found)) {
        // Each slot of that file is looked at alone: what the file holds is
        // compared with the test of each, and one that it shows not to be its
        // test is set apart, so that the next look finds the next slot.
        const AtItsPath what = LookAtItsFile(found).what;
        if (what != AtItsPath::kAnotherTest && what != AtItsPath::kNoTest) {
            slot = found;
            return true;
        }
        m_setApart[found] = true;
    }
    return false;
}

CQELGestioneDRKdragster* CPelmoraDoc::GetTest(int slot)
{
    return slot >= 0 && slot < kSlotCount ? &m_tests[slot] : nullptr;
}

const CQELGestioneDRKdragster* CPelmoraDoc::GetTest(int slot) const
{
    return slot >= 0 && slot < kSlotCount ? &m_tests[slot] : nullptr;
}

bool CPelmoraDoc::IsSlotLoaded(int slot) const
{
    return slot >= 0 && slot < kSlotCount && m_tests[slot].IsLoaded() != 0;
}

int CPelmoraDoc::GetRunCount(int slot) const { return IsSlotLoaded(slot) ? RunTotal(m_tests[slot]) : 0; }

bool CPelmoraDoc::IsRunShown(int slot, int runIndex) const
{
    return IsSlotLoaded(slot) && runIndex < RunTotal(m_tests[slot]) && RunShown(m_tests[slot], runIndex);
}

// ------------------------------------------------------------------ window and cursor

CPelmoraDoc::RunRef CPelmoraDoc::AddressedRun(int selector) const
{
    if (m_currentSlot != -1)
        return {m_currentSlot, m_currentRunIndex};
    return selector == 0 ? RunRef{m_compareSlotA, m_compareRunA} : RunRef{m_compareSlotB, m_compareRunB};
}

namespace {

bool Addressable(int slot, int runIndex)
{
    return slot >= 0 && slot < CPelmoraDoc::kSlotCount && runIndex >= 0 && runIndex < kMaxRunsPerSlot;
}

std::int64_t& Entry(std::vector<std::int64_t>& values, int runIndex)
{
    if (values.size() <= static_cast<std::size_t>(runIndex))
        values.resize(static_cast<std::size_t>(runIndex) + 1, 0);
    return values[static_cast<std::size_t>(runIndex)];
}

}  // namespace

std::int64_t& CPelmoraDoc::WindowStartOf(const RunRef& run) { return Entry(m_windowStart[run.slot], run.runIndex); }

std::int64_t& CPelmoraDoc::CursorOf(const RunRef& run) { return Entry(m_cursor[run.slot], run.runIndex); }

std::int64_t CPelmoraDoc::ValueOf(const std::vector<std::int64_t>* values, const RunRef& run) const
{
    if (!Addressable(run.slot, run.runIndex))
        return 0;
    const std::vector<std::int64_t>& v = values[run.slot];
    return static_cast<std::size_t>(run.runIndex) < v.size() ? v[static_cast<std::size_t>(run.runIndex)] : 0;
}

std::int64_t CPelmoraDoc::RunStartOf(int slot, int runIndex) const
{
    if (!IsSlotLoaded(slot) || runIndex < 0 || runIndex >= RunTotal(m_tests[slot]))
        return 0;
    return m_tests[slot].m_runInfo[static_cast<std::size_t>(runIndex)].RUN_START;
}

void CPelmoraDoc::SetWindowStart(std::int64_t start, const void* sender, int selector)
{
    if (start < 0)
        start = 0;
    if (start > kLatestTime - m_timeWindow)
        start = kLatestTime - m_timeWindow;
    const RunRef run = AddressedRun(selector);
    // An unset compare pair has no window to keep.
    if (Addressable(run.slot, run.runIndex))
        WindowStartOf(run) = start;
    NotifyViews(sender, HINT_TIME_WINDOW_CHANGED);
}

std::int64_t CPelmoraDoc::GetWindowStart(int selector) const { return ValueOf(m_windowStart, AddressedRun(selector)); }

void CPelmoraDoc::SetCursor(std::int64_t time, int selector, int notify)
{
    time = std::clamp<std::int64_t>(time, 0, kLatestTime);
    if (selector < 0 && m_currentSlot == -1)
        return;
    const RunRef run = AddressedRun(selector);
    if (Addressable(run.slot, run.runIndex))
        CursorOf(run) = time;
    const std::int64_t start = GetWindowStart(selector);
    if (time < start)
        SetWindowStart(time, nullptr, selector);
    else if (time > start + m_timeWindow)
        SetWindowStart(time - m_timeWindow, nullptr, selector);
    else if (notify == 1)
        NotifyViews(nullptr, HINT_CURSOR_MOVED);
}

void CPelmoraDoc::SetCursorOfShownRuns(std::int64_t time, int notify)
{
    if (m_currentSlot != -1) {
        SetCursor(time, -1, notify);
        return;
    }
    time = std::clamp<std::int64_t>(time, 0, kLatestTime);
    const std::int64_t time2 = time - GetWindowStart(0) + GetWindowStart(1);
    SetCursor(time, 0, 0);
    SetCursor(time2, 1, notify);
}

std::int64_t CPelmoraDoc::GetCursor(int selector) const
{
    if (selector < 0 && m_currentSlot == -1)
        return 0;
    return ValueOf(m_cursor, AddressedRun(selector));
}

void CPelmoraDoc::SetTimeWindow(std::int64_t length)
{
    if (m_currentSlot != -1) {
        const RunRef run = AddressedRun(-1);
        if (Addressable(run.slot, run.runIndex) && WindowStartOf(run) + length > kLatestTime)
            WindowStartOf(run) = kLatestTime - length;
    }
    m_timeWindow = length;
    if (Settings() != nullptr)
        Settings()->SetTimeWindow(static_cast<int>(length));
    NotifyViews(nullptr, HINT_TIME_WINDOW_CHANGED);
}

void CPelmoraDoc::SetCurrentRun(int slot, int runIndex, int runNumber)
{
    m_currentSlot = slot;
    m_currentRunIndex = runIndex;
    m_currentRunNumber = runNumber;
    if (slot != -1) {
        const std::int64_t start = RunStartOf(slot, runIndex);
        SetCursor(start, -1, 0);
        SetWindowStart(start - 500, nullptr, -1);
        return;
    }
    // Comparing: forget pairs whose test or run is no longer there.
    const auto check = [this](int& pairSlot, int& pairRun) {
        if (pairSlot >= 0 && pairSlot < kSlotCount && !IsSlotLoaded(pairSlot))
            pairSlot = -1;
        if (pairSlot >= 0 && pairSlot < kSlotCount && pairRun >= 0 && pairRun < RunTotal(m_tests[pairSlot]) &&
            !RunShown(m_tests[pairSlot], pairRun))
            pairRun = -1;
    };
    check(m_compareSlotA, m_compareRunA);
    check(m_compareSlotB, m_compareRunB);
    StartComparedRuns();
}

void CPelmoraDoc::StartComparedRuns()
{
    // Each compared run's window half a second before its start mark and,
    // while comparing, its cursor at that mark: both cursors stand at the
    // same place of their windows. (With a single run current, the selectors
    // address that run, whose cursor stays.)
    const bool comparing = m_currentSlot == -1;
    if (m_compareSlotA >= 0 && m_compareRunA >= 0) {
        const std::int64_t start = RunStartOf(m_compareSlotA, m_compareRunA);
        SetWindowStart(start - 500, nullptr, 0);
        if (comparing)
            SetCursor(start, 0, 0);
    }
    if (m_compareSlotB >= 0 && m_compareRunB >= 0) {
        const std::int64_t start = RunStartOf(m_compareSlotB, m_compareRunB);
        SetWindowStart(start - 500, nullptr, 1);
        if (comparing)
            SetCursor(start, 1, 0);
    }
}

void CPelmoraDoc::SetCompareRuns(int slotA, int runIndexA, int slotB, int runIndexB)
{
    m_compareSlotA = slotA;
    m_compareRunA = runIndexA;
    m_compareSlotB = slotB;
    m_compareRunB = runIndexB;
    StartComparedRuns();
    NotifyViews(nullptr, HINT_COMPARE_RUNS_CHANGED);
}

void CPelmoraDoc::GetCompareRuns(int& slotA, int& runIndexA, int& slotB, int& runIndexB) const
{
    slotA = m_compareSlotA;
    runIndexA = m_compareRunA;
    slotB = m_compareSlotB;
    runIndexB = m_compareRunB;
}

void CPelmoraDoc::LimitShownChannels()
{
    if (g_GraphType != 1 && g_GraphType != 2)
        return;
    const bool overlapped = g_GraphType == 1;
    const std::size_t flag = overlapped ? kOverlappedFlag : kMixedFlag;
    int counters[4] = {0, 0, 0, 0};
    for (CQELGestioneDRKdragster& test : m_tests) {
        if (test.IsLoaded() == 0)
            continue;
        const int channels = std::min<int>(ChannelTotal(test), static_cast<int>(test.m_measureState.size()));
        for (int c = 0; c < channels; ++c) {
            tagMEASURE_STATE& state = test.m_measureState[static_cast<std::size_t>(c)];
            if (test.m_descMisure[static_cast<std::size_t>(c)].selected == 0) {
                WriteState(state, flag, 0);
                continue;
            }
            if (ReadState(state, flag) == 0)
                continue;
            int& counter = overlapped ? counters[0] : counters[std::clamp(ReadState(state, kMixedGroup), 0, 3)];
            // The plot lays out four Y axes, the channel list accepts four.
            if (++counter > 4)
                WriteState(state, flag, 0);
        }
    }
}

void CPelmoraDoc::CarryAxisChoices(int fromGraphType)
{
    if (fromGraphType != 1 && fromGraphType != 2)
        return;
    const std::size_t from = fromGraphType == 1 ? kOverlappedFlag : kMixedFlag;
    const std::size_t to = fromGraphType == 1 ? kMixedFlag : kOverlappedFlag;
    for (CQELGestioneDRKdragster& test : m_tests) {
        if (test.IsLoaded() == 0)
            continue;
        for (tagMEASURE_STATE& state : test.m_measureState)
            WriteState(state, to, ReadState(state, from));
    }
}

// ------------------------------------------------------------------ loading

void CPelmoraDoc::SetDefaultRunTexts(CQELGestioneDRKdragster& test)
{
    for (int i = 0; i < RunTotal(test); ++i) {
        RUNINFO& r = test.m_runInfo[static_cast<std::size_t>(i)];
        pelmora::CopyToField(r.NOME_RUN, pelmora::FormatC("Run %d", r.NUMERO_RUN));
        pelmora::CopyToField(r.NOTE_RUN, "Insert here your run comments.");
        pelmora::CopyToField(r.NOTE_TIMESLIP, "Insert here your time slip comments.");
        pelmora::CopyToField(r.NOTE_WEATHER, "Insert here your weather information comments.");
        pelmora::CopyToField(r.NOTE_READINGS, "Insert here your run readings comments.");
        pelmora::CopyToField(r.NOTE_SETTINGS, "Insert here your run settings comments.");
    }
}

void CPelmoraDoc::PrepareLoadedTest(int slot, int newTest)
{
    CQELGestioneDRKdragster& test = m_tests[slot];
    // Plot ranges of the logged channels from the autoscale entries.
    if (Settings() != nullptr)
        for (int c = 0; c < LoggedTotal(test); ++c) {
            // The descriptor is a packed file record: no pointers into it.
            float minimum = 0.0f, maximum = 0.0f;
            Settings()->GetAutoscale(c, &minimum, &maximum);
            DESCMISURE& d = test.m_descMisure[static_cast<std::size_t>(c)];
            d.plotMin = minimum;
            d.plotMax = maximum;
        }
    // Renames (only channels the test has), default math channels, run starts
    // and the distance calibrated to the time slips.
    float total = 0.0f;
    test.RunDragProcessing(RaceFeet(), &total);
    if (newTest != 0)
        SetDefaultRunTexts(test);
    for (DATIGIRO& lap : test.m_datiGiro)
        lap.enabled = 1;
    const int channels = ChannelTotal(test);
    bool anySelected = false;
    for (int c = 0; c < channels; ++c)
        anySelected = anySelected || test.m_descMisure[static_cast<std::size_t>(c)].selected != 0;
    if (!anySelected)
        for (int c : {0, 2})
            if (c < channels)
                test.m_descMisure[static_cast<std::size_t>(c)].selected = 1;
}

int CPelmoraDoc::LoadRun(const std::string& path, int runNumber, int newTest)
{
    constexpr int kOpened = 2;
    const int result = [&]() -> int {
        PELMORA_WAIT_CURSOR;
        const int slot = GetFirstFreeSlot();
        if (slot >= kSlotCount) {
            pelmora::ShowMessage("You reached the maximum number of loadable runs. Unload a run to load another one",
                                 pelmora::MessageIcon::Warning);
            return 0;
        }
        if (runNumber != -1) {
            for (int s = 0; s < kSlotCount; ++s) {
                CQELGestioneDRKdragster& loaded = m_tests[s];
                if (loaded.IsLoaded() == 0 || m_setApart[s] || loaded.GetFilePath() != path)
                    continue;
                const int index = RunIndexOf(loaded, runNumber);
                if (index < 0) {
                    pelmora::ShowMessage(pelmora::FormatC("File %s has no run %d.", path.c_str(), runNumber),
                                         pelmora::MessageIcon::Warning);
                    return 0;
                }
                if (RunShown(loaded, index)) {
                    pelmora::ShowMessage(pelmora::FormatC("File %s was already opened.", path.c_str()),
                                         pelmora::MessageIcon::Warning);
                    return 0;
                }
                SetShown(loaded, index, true);
                NotifyViews(nullptr, HINT_RUN_LOADED);
                return 1;
            }
        }

        CQELGestioneDRKdragster& test = m_tests[slot];
        const auto freeSlot = [&test] {
            test.FreeAll();
            test.FreeDistance();
            test.SetModified(0);
        };
        BindConfigDatabase(test);
        int error = 0;
        int opened = 0;
        try {
            opened = test.OpenDRKFile(path.c_str(), 1, &error, OpenOptions());
        } catch (const std::exception&) {
            pelmora::Trace("Eccezione in LoadRun\n");
            opened = 0;
            if (error == 0)
                error = DRK_ERR_OPENING;
        }
        if (opened != 1 || test.IsLoaded() == 0) {
            // A converted file that could not be written back is tried again by the next load.
            ShowTestFileMessage(test, error, path, "opened", pelmora::MessageIcon::Error, kLoadAgain);
            freeSlot();
            return 0;
        }
        int runIndex = 0;
        if (runNumber != -1) {
            runIndex = RunIndexOf(test, runNumber);
            if (runIndex < 0) {
                pelmora::ShowMessage(pelmora::FormatC("File %s has no run %d.", path.c_str(), runNumber),
                                     pelmora::MessageIcon::Warning);
                freeSlot();
                return 0;
            }
        }
        // The test as its logger recorded it, before the load computes
        // anything: what a write of it later looks for in its file.
        m_fingerprint[slot] = pelmora::FingerprintOfTest(test);
        m_setApart[slot] = false;
        // The rows of a test whose save was cut off, or whose program ended
        // with the test loaded, may hold values its file lacks: said before
        // the load computes anything of its own.
        MatchRowsWithFile(slot);
        TellRowsOfAnotherTest(slot);
        if (Settings() != nullptr)
            Settings()->SetDefaultTrackFolder(test.m_folder);
        m_loadedCount = GetLoadedTestCount();

        PrepareLoadedTest(slot, newTest);
        // What the load computed is no change of the user's.
        m_stateAtLoad[slot] = {test.SavedContentDigest(), test.IsModified() != 0, newTest == 0};
        m_rowsAtLoad[slot] = RowsOfRuns(slot);
        m_rowsTaken[slot] = m_rowsAtLoad[slot];
        ShowRunsOf(slot, runNumber == -1 ? -1 : runIndex);
        return kOpened;
    }();
    if (result != kOpened)
        return result;
    // The window made last becomes the active one: the time plot.
    GetRunReportView();
    GetTimePlotView();
    NotifyViews(nullptr, HINT_RUN_LOADED);
    return 1;
}

int CPelmoraDoc::ShowLoadedTest(int slot)
{
    if (!IsSlotLoaded(slot))
        return 0;
    ShowRunsOf(slot, -1);
    int plotExisted = 0;
    GetRunReportView();
    GetTimePlotView(&plotExisted);
    // A time plot made here is the active window already.
    if (plotExisted && m_host != nullptr)
        m_host->ActivateView(kFrameTimePlot);
    NotifyViews(nullptr, HINT_RUN_LOADED);
    return 1;
}

void CPelmoraDoc::ShowRunsOf(int slot, int runIndex)
{
    CQELGestioneDRKdragster& test = m_tests[slot];
    const int runs = RunTotal(test);
    if (runIndex == -1)
        for (int i = 0; i < runs; ++i)
            SetShown(test, i, true);
    else
        SetShown(test, runIndex, true);
    const int current = runIndex == -1 ? 0 : runIndex;
    m_currentSlot = slot;
    m_currentRunIndex = runs > 0 ? current : -1;
    m_currentRunNumber = runs > 0 ? test.m_runInfo[static_cast<std::size_t>(current)].NUMERO_RUN : -1;
}

// ------------------------------------------------------------------ unloading and write-back

void CPelmoraDoc::UnloadRun(int slot, int runNumber) { UnloadRunImpl(slot, runNumber, true); }

std::string CPelmoraDoc::LoseTestQuestion(bool programEnds, const std::string& backup, const std::string& changedRuns,
                                          bool racerChanged)
{
    const std::string notOnly = racerChanged ? ", not only your changes" : "";
    const std::string loses =
        backup.empty()
            ? "so Yes loses the whole test with all its runs" + notOnly + "."
            : "so Yes loses the whole test as it is loaded" + notOnly + "; its backup '" + backup +
                  "' keeps the test as it was before DragPelmora first saved over it.";
    // Yes changes no row: what the database took of the changes stays there.
    const std::string left = (backup.empty() ? "the test is lost" : "only its backup is left") +
                             (changedRuns.empty() ? std::string()
                                                  : "; the test database keeps the values you changed in " +
                                                        changedRuns) +
                             ".";
    return programEnds ? "Close DragPelmora anyway and lose the test? Its test file is no longer on the disk, " + loses +
                             "\nYes: DragPelmora closes now, and " + left +
                             "\nNo: DragPelmora stays open with the test; closing it again saves the test again."
                       : "Unload the test anyway and lose it? Its test file is no longer on the disk, " + loses +
                             "\nYes: the test is unloaded now, and " + left + "\nNo: the test stays loaded" +
                             (racerChanged ? " with the changes" : "") + "; unloading it again saves it again.";
}

std::string CPelmoraDoc::FileOfAnotherTestQuestion(bool programEnds, bool fileHoldsAnotherTest,
                                                   const std::string& backup, bool racerChanged)
{
    const std::string file = fileHoldsAnotherTest ? "The file at its path holds another test"
                                                  : "The file at its path cannot be read as this test";
    const std::string notOnly = racerChanged ? ", not only your changes" : "";
    const std::string loses =
        file + ", which stays as it is, so Yes loses the whole test as it is loaded" + notOnly +
        (backup.empty() ? "."
                        : "; its backup '" + backup + "' keeps the test as it was before DragPelmora first saved "
                                                      "over it.");
    const std::string left = backup.empty() ? "the test is lost." : "only its backup is left.";
    return programEnds ? "Close DragPelmora anyway and lose the test? " + loses + "\nYes: DragPelmora closes now, and " +
                             left + "\nNo: DragPelmora stays open with the test; closing it again saves the test again."
                       : "Unload the test anyway and lose it? " + loses + "\nYes: the test is unloaded now, and " +
                             left + "\nNo: the test stays loaded" + (racerChanged ? " with the changes" : "") +
                             "; unloading it again saves it again.";
}

std::string CPelmoraDoc::OwnUpdateQuestion(bool programEnds, bool remade)
{
    const std::string own = remade ? "You changed nothing in this test: the update is only what the program computed "
                                     "when it loaded the test, and the next load computes it again."
                                   : "You changed nothing in this test: the update is only what the program computed "
                                     "and filled in when it loaded the test.";
    return programEnds ? "Close DragPelmora anyway, without the program's own update of this test's file?\n" + own +
                             "\nYes: DragPelmora closes now, and the test file stays as it was."
                             "\nNo: DragPelmora stays open with the test; closing it again saves the test again."
                       : "Unload the test anyway, without the program's own update of its file?\n" + own +
                             "\nYes: the test is unloaded now, and its file stays as it was."
                             "\nNo: the test stays loaded; unloading it again saves it again.";
}

std::string CPelmoraDoc::FolderGoneQuestion(bool programEnds, const std::string& changedRuns, bool racerChanged)
{
    // A folder moved or renamed keeps the test file as it was last saved: the
    // program cannot tell that from a folder deleted with the file in it.
    const std::string surely = racerChanged ? "Yes surely loses your changes that are not saved"
                                            : "You changed nothing in this test: Yes surely loses only the program's "
                                              "own update of its file, made when it loaded the test";
    const std::string loses = surely +
                              "; if the folder was deleted, not moved or renamed, Yes loses the whole test with all "
                              "its runs.";
    const std::string database =
        changedRuns.empty() ? std::string() : "; the test database keeps the values you changed in " + changedRuns;
    if (programEnds)
        return (racerChanged ? "Close DragPelmora anyway and lose your changes to this test?\n"
                             : "Close DragPelmora anyway, without the program's own update of this test's file?\n") +
               loses + "\nYes: DragPelmora closes now" + database +
               ".\nNo: DragPelmora stays open with the test; closing it again saves the test again.";
    return (racerChanged ? "Unload the test anyway and lose your changes to it?\n"
                         : "Unload the test anyway, without the program's own update of its file?\n") +
           loses + "\nYes: the test is unloaded now" + database + ".\nNo: the test stays loaded" +
           (racerChanged ? " with the changes" : "") + "; unloading it again saves it again.";
}

bool CPelmoraDoc::OnlyTheLoadsOwnUpdate(int slot) const
{
    const StateAtLoad& atLoad = m_stateAtLoad[slot];
    return atLoad.updated && m_tests[slot].SavedContentDigest() == atLoad.digest;
}

std::string CPelmoraDoc::KeepChangesQuestion(bool programEnds)
{
    return programEnds ? "Close DragPelmora anyway and lose your changes to this test?\n"
                         "Yes: DragPelmora closes now, and the changes are lost.\n"
                         "No: DragPelmora stays open with the changes; closing it again saves the test again."
                       : "Unload the test anyway and lose your changes to it?\n"
                         "Yes: the test is unloaded now, and the changes are lost.\n"
                         "No: the test stays loaded with the changes; unloading it again saves it again.";
}

bool CPelmoraDoc::SavedOrGivenUp(int slot, bool programEnds, std::vector<RowsNotTaken>* rowsNotTaken)
{
    std::string failure;
    FileThere there;
    if (WriteBack(slot, &failure, true, rowsNotTaken, programEnds ? kCloseAgain : kUnloadAgain, &there) != 0)
        return true;
    if (there.what == AtItsPath::kAnotherTest || there.what == AtItsPath::kNoTest) {
        // The file at its path is not this test's: nothing on the disk holds
        // the test but, perhaps, its backup, and no row is this test's to set
        // back, so Yes leaves the rows as they are.
        const std::string backup = ExistingOriginalCopy(m_tests[slot].GetFilePath());
        const bool backupHoldsIt = !backup.empty() && m_fingerprint[slot] &&
                                   pelmora::FingerprintOfFile(backup) == m_fingerprint[slot];
        return pelmora::ShowMessage(failure + "\n\n" +
                                        FileOfAnotherTestQuestion(programEnds, there.what == AtItsPath::kAnotherTest,
                                                                  backupHoldsIt ? backup : std::string(),
                                                                  !OnlyTheLoadsOwnUpdate(slot)),
                                    pelmora::MessageIcon::Warning, pelmora::ButtonsYesNo, {},
                                    pelmora::ResultNo) == pelmora::ResultYes;
    }
    // With no file of the test left on the disk (a folder in its place, its
    // folder gone), what is loaded is all there is of the test: Yes loses it
    // whole, and there is no file to set its rows back to.
    const std::string path = m_tests[slot].GetFilePath();
    std::error_code ec;
    // A path the system cannot follow to its end (links round in a circle, a
    // folder that may not be searched) may still lead to the test's file: it
    // is never said to be gone.
    struct stat onDisk {};
    const bool looked = ::stat(path.c_str(), &onDisk) == 0;
    const bool unreachable = !looked && errno != ENOENT && errno != ENOTDIR;
    const bool fileLeft = unreachable || (looked && S_ISREG(onDisk.st_mode));
    const std::string backup = fileLeft ? std::string() : ExistingOriginalCopy(path);
    const bool folderGone =
        !fileLeft && std::filesystem::status(std::filesystem::path(path).parent_path(), ec).type() ==
                         std::filesystem::file_type::not_found;
    // The save's own message, with the choice in the same box: the user
    // decides with the reason in front of them. Only an explicit Yes lets the
    // changes go; a box closed any other way keeps them.
    // A test the racer did not change has nothing of theirs to lose: only
    // what the program's load made of its file.
    const bool ownUpdate = OnlyTheLoadsOwnUpdate(slot);
    const std::string question =
        fileLeft     ? (ownUpdate ? OwnUpdateQuestion(programEnds, m_stateAtLoad[slot].remade)
                                  : KeepChangesQuestion(programEnds))
        : folderGone ? FolderGoneQuestion(programEnds, RunsWhoseRowsTookChanges(slot), !ownUpdate)
                     : LoseTestQuestion(programEnds, backup, RunsWhoseRowsTookChanges(slot), !ownUpdate);
    if (pelmora::ShowMessage(failure + "\n\n" + question, pelmora::MessageIcon::Warning, pelmora::ButtonsYesNo, {},
                             pelmora::ResultNo) != pelmora::ResultYes)
        return false;
    if (fileLeft)
        RestoreRunRowsFromFile(slot);
    return true;
}

bool CPelmoraDoc::SaveChangedTestsBeforeClose(bool programEnds)
{
    // One cause of rows the database did not take is told once for all tests.
    std::vector<RowsNotTaken> rowsNotTaken;
    bool closes = true;
    for (int slot = 0; slot < kSlotCount && closes; ++slot) {
        if (!IsSlotLoaded(slot) || m_tests[slot].IsModified() == 0)
            continue;
        closes = SavedOrGivenUp(slot, programEnds, &rowsNotTaken);
        // Saved, or given up by the user: the close writes nothing more of it.
        if (closes)
            m_tests[slot].SetModified(0);
    }
    TellRowsNotTaken(rowsNotTaken, true);
    return closes;
}

void CPelmoraDoc::UnloadAll()
{
    std::vector<RowsNotTaken> rowsNotTaken;
    for (int slot = 0; slot < kSlotCount; ++slot)
        UnloadRunImpl(slot, -1, false, &rowsNotTaken);
    TellRowsNotTaken(rowsNotTaken, true);
}

void CPelmoraDoc::UnloadRunImpl(int slot, int runNumber, bool mayKeepLoaded, std::vector<RowsNotTaken>* rowsNotTaken)
{
    if (!IsSlotLoaded(slot))
        return;
    CQELGestioneDRKdragster& test = m_tests[slot];
    if (test.IsModified() != 0) {
        // A test that cannot be written back keeps its changes while it stays
        // loaded: hiding one of several shown runs hides it all the same, the
        // test staying loaded and changed, and the next unload tries again;
        // an unload that would free it asks whether to keep it loaded or to
        // let the changes go.
        const bool freesTest = runNumber < 0 || ShownRunsBesides(slot, runNumber) == 0;
        if (!mayKeepLoaded) {
            WriteBack(slot, nullptr, true, rowsNotTaken);
        } else if (freesTest) {
            if (!SavedOrGivenUp(slot, false))
                return;
        } else {
            SaveTest(slot);
        }
    }
    PELMORA_WAIT_CURSOR;
    if (runNumber >= 0)
        SetShown(test, RunIndexOf(test, runNumber), false);
    int shown = 0;
    for (int i = 0; i < RunTotal(test); ++i) {
        if (!RunShown(test, i))
            continue;
        ++shown;
        m_currentSlot = slot;
        m_currentRunIndex = i;
        m_currentRunNumber = test.m_runInfo[static_cast<std::size_t>(i)].NUMERO_RUN;
    }
    m_loadedCount = GetLoadedTestCount();
    if (shown == 0 || runNumber < 0) {
        test.FreeAll();
        test.FreeDistance();
        test.SetModified(0);
        m_rowsAtLoad[slot].clear();
        m_rowsTaken[slot].clear();
        m_rowsOwnValues[slot].clear();
        m_fingerprint[slot].reset();
        m_setApart[slot] = false;
        m_loadedCount = GetLoadedTestCount();
        if (m_loadedCount > 0) {
            for (int s = 0; s < kSlotCount; ++s) {
                if (!IsSlotLoaded(s))
                    continue;
                for (int i = 0; i < RunTotal(m_tests[s]); ++i)
                    if (RunShown(m_tests[s], i)) {
                        m_currentSlot = s;
                        m_currentRunIndex = i;
                        m_currentRunNumber = m_tests[s].m_runInfo[static_cast<std::size_t>(i)].NUMERO_RUN;
                        break;
                    }
            }
        } else {
            // With no test loaded neither panel has anything to show or edit.
            if (m_host != nullptr && m_host->IsMeasureInfoBarVisible())
                m_host->ShowMeasureInfoBar(false);
            if (m_host != nullptr && m_host->IsPlotSettingsBarVisible())
                m_host->ShowPlotSettingsBar(false);
            CloseRunWindows();
        }
    }
    NotifyViews(nullptr, HINT_RUN_UNLOADED);
}

int CPelmoraDoc::SaveTest(int slot, const char* retry) { return WriteBack(slot, nullptr, false, nullptr, retry); }

int CPelmoraDoc::ShownRunsBesides(int slot, int runNumber) const
{
    const CQELGestioneDRKdragster& test = m_tests[slot];
    const int hidden = RunIndexOf(test, runNumber);
    int shown = 0;
    for (int i = 0; i < RunTotal(test); ++i)
        if (i != hidden && RunShown(test, i))
            ++shown;
    return shown;
}

int CPelmoraDoc::WriteBack(int slot, std::string* fileFailure, bool testGoes, std::vector<RowsNotTaken>* rowsNotTaken,
                           const char* retry, FileThere* there)
{
    // An empty slot has nothing to write: saving it would overwrite a file
    // with an empty test.
    if (!IsSlotLoaded(slot))
        return 0;
    PELMORA_WAIT_CURSOR;
    CQELGestioneDRKdragster& test = m_tests[slot];
    // What lies at the test's path is looked at right before the write: only
    // the file of this test, or none, is written over. Any other file stays
    // as it is, whoever put it there (a new download saved under the test's
    // name, say), and the test goes beside it.
    const FileThere found = LookAtItsFile(slot);
    if (there != nullptr)
        *there = found;
    if (found.what == AtItsPath::kAnotherTest || found.what == AtItsPath::kNoTest)
        return KeepBesideItsFile(slot, found, fileFailure, retry);
    int error = 0;
    int written = 0;
    try {
        written = test.SaveDRKFile(&error, -1);
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CPelmoraDoc::SaveTest: ") + e.what() + "\n");
        written = 0;
        if (error == 0)
            error = DRK_ERR_WRITING;
    }
    if (written == 0) {
        // No row is written: a test kept loaded writes them with its file later.
        // A test is saved again by the command that saves it: no Save of its own.
        if (retry == nullptr)
            retry = kUnloadAgain;
        if (fileFailure != nullptr)
            *fileFailure = TestFileMessage(test, error, test.GetFilePath(), "saved", retry);
        else
            ShowTestFileMessage(test, error, test.GetFilePath(), "saved", pelmora::MessageIcon::Error, retry);
        return 0;
    }

    // The file holds the test as it is now: a later change is the racer's.
    m_stateAtLoad[slot] = {test.SavedContentDigest(), false, true};
    // A test whose file held another test, and was then deleted, is made
    // again at its path; the rows of that path belong to that other test.
    if (m_setApart[slot])
        return 1;
    std::string failed;
    std::vector<int> rowRuns;
    if (WriteRunRows(test, failed, &rowRuns, OwnValuesKept(slot))) {
        const std::vector<CRSDbRunDragster::tagRUN_DB> rows = RowsOfRuns(slot);
        for (int i : rowRuns)
            if (static_cast<std::size_t>(i) < m_rowsTaken[slot].size() && static_cast<std::size_t>(i) < rows.size())
                m_rowsTaken[slot][static_cast<std::size_t>(i)] = rows[static_cast<std::size_t>(i)];
        return 1;
    }
    // Rolled back: the rows keep their values and follow the file at the
    // next write-back, which a test that stays loaded makes at its unload.
    if (!testGoes)
        test.SetModified(1);
    RowsNotTaken notTaken{test.GetFilePath(), RunsAheadOfTheirRows(slot, rowRuns), failed};
    if (rowsNotTaken != nullptr)
        rowsNotTaken->push_back(std::move(notTaken));
    else
        TellRowsNotTaken({notTaken}, testGoes);
    return 1;
}

CPelmoraDoc::FileThere CPelmoraDoc::LookAtItsFile(int slot)
{
    const std::string path = m_tests[slot].GetFilePath();
    struct stat onDisk {};
    if (::stat(path.c_str(), &onDisk) != 0) {
        // A path the system cannot follow to its end (links round in a
        // circle, a folder that may not be searched) may still lead to the
        // test's file: nothing can be written there, and the write says why.
        return {errno == ENOENT || errno == ENOTDIR ? AtItsPath::kNothing : AtItsPath::kLeftToWrite, 0};
    }
    // A folder in the file's place takes no file: the write says so.
    if (S_ISDIR(onDisk.st_mode))
        return {AtItsPath::kLeftToWrite, 0};
    // A test without a fingerprint cannot be told from another: its file
    // is taken to be its own, as its path says.
    if (!m_fingerprint[slot])
        return {AtItsPath::kItsTest, 0};
    FileThere there{AtItsPath::kNoTest, 0};
    // Only a file is read: a pipe or a device in its place holds no test.
    if (S_ISREG(onDisk.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            there.error = errno;
        else
            ::close(fd);
        if (fd >= 0)
            if (const std::optional<pelmora::TestFingerprint> held = pelmora::FingerprintOfFile(path))
                there.what = held == m_fingerprint[slot] ? AtItsPath::kItsTest : AtItsPath::kAnotherTest;
    }
    m_setApart[slot] = there.what != AtItsPath::kItsTest;
    return there;
}

std::string CPelmoraDoc::WhyNotWrittenOver(int slot, const FileThere& there) const
{
    const std::string path = m_tests[slot].GetFilePath();
    if (there.what == AtItsPath::kAnotherTest)
        return "The test file '" + path + "' now holds another test";
    if (there.error != 0)
        return "The file '" + path + "' may not be read (" + pelmora::SystemErrorReason(there.error) +
               "), so it cannot be told whether it holds this test";
    return "The file '" + path + "' holds no test that can be read, so it cannot be told whether it holds this test";
}

int CPelmoraDoc::KeepBesideItsFile(int slot, const FileThere& there, std::string* fileFailure, const char* retry)
{
    CQELGestioneDRKdragster& test = m_tests[slot];
    const std::string path = test.GetFilePath();
    int error = 0;
    std::string kept;
    try {
        kept = test.SaveDRKFileBeside(&error);
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CPelmoraDoc::KeepBesideItsFile: ") + e.what() + "\n");
        kept.clear();
        error = DRK_ERR_WRITING;
    }
    const std::string why = WhyNotWrittenOver(slot, there);
    if (kept.empty()) {
        const std::string text =
            why + ". It is not written over.\n" +
            TestFileMessage(test, error, path, "saved", retry != nullptr ? retry : kUnloadAgain);
        if (fileFailure != nullptr)
            *fileFailure = text;
        else
            pelmora::ShowMessage(text, pelmora::MessageIcon::Error);
        return 0;
    }
    // The kept file holds the test as it is now: a later change is the racer's.
    m_stateAtLoad[slot] = {test.SavedContentDigest(), false, true};
    pelmora::ShowMessage(why + ". It is not written over: the loaded test '" +
                             pelmora::Cp1252ToUtf8(test.GetTestCaption()) +
                             "' is kept whole beside it, in the new file '" + kept +
                             "'. The test database was not written for it.\n"
                             "To have it in the run manager again, rename '" + kept +
                             "' to a name of its own that ends in \".drk\" (at most 39 characters), then register "
                             "that file with \"Import test file\".",
                         pelmora::MessageIcon::Warning);
    return kKeptBeside;
}

void CPelmoraDoc::TellRowsNotTaken(const std::vector<RowsNotTaken>& rows, bool testsGo)
{
    // Only the runs whose rows keep values the user changed are named: a
    // test that was only looked at has lost nothing.
    const auto keeps = [](const RowsNotTaken& r, const char* lead) {
        return r.oldRuns.empty() ? std::string() : lead + ("the database keeps old values of " + r.oldRuns);
    };
    std::vector<bool> told(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (told[i])
            continue;
        std::vector<const RowsNotTaken*> hit;
        for (std::size_t j = i; j < rows.size(); ++j)
            if (!told[j] && rows[j].failure == rows[i].failure) {
                told[j] = true;
                hit.push_back(&rows[j]);
            }
        std::string text;
        if (hit.size() == 1) {
            text = "The test file '" + hit[0]->path +
                   "' is saved, but the test database did not take the values of its runs" + keeps(*hit[0], "; ") +
                   ".\n\n" +
                   pelmora::WithNextStepInPlaceOfRetry(rows[i].failure, testsGo ? kReloadWritesRows : kUnloadWritesRows,
                                                       kReloadWritesRows);
        } else {
            std::vector<std::string> tests;
            for (const RowsNotTaken* r : hit)
                tests.push_back("- '" + r->path + "'" + keeps(*r, ": "));
            text = "The test files are saved, but the test database did not take the values of their runs:" +
                   pelmora::NamedList(tests) + "\n\n" +
                   pelmora::WithNextStepInPlaceOfRetry(rows[i].failure, kReloadEachWritesRows, kReloadEachWritesRows);
        }
        pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
    }
}

std::vector<CRSDbRunDragster::tagRUN_DB> CPelmoraDoc::RowsOfRuns(int slot) const
{
    std::vector<tagRUN_DB> rows(static_cast<std::size_t>(GetRunCount(slot)));
    for (std::size_t i = 0; i < rows.size(); ++i)
        CopyRunRecordToRow(m_tests[slot].m_runInfo[i], rows[i]);
    return rows;
}

std::string CPelmoraDoc::RunsAheadOfTheirRows(int slot, const std::vector<int>& runIndexes) const
{
    const std::vector<tagRUN_DB> now = RowsOfRuns(slot);
    const std::vector<tagRUN_DB>& taken = m_rowsTaken[slot];
    std::vector<int> numbers;
    for (int i : runIndexes) {
        const auto at = static_cast<std::size_t>(i);
        if (at < now.size() && at < taken.size() && !(now[at] == taken[at]))
            numbers.push_back(m_tests[slot].m_runInfo[at].NUMERO_RUN);
    }
    return RunsText(numbers);
}

std::string CPelmoraDoc::RunsWhoseRowsTookChanges(int slot) const
{
    const std::vector<tagRUN_DB>& loaded = m_rowsAtLoad[slot];
    const std::vector<tagRUN_DB>& taken = m_rowsTaken[slot];
    std::vector<int> numbers;
    for (std::size_t i = 0; i < loaded.size() && i < taken.size(); ++i)
        if (!(loaded[i] == taken[i]))
            numbers.push_back(m_tests[slot].m_runInfo[i].NUMERO_RUN);
    return RunsText(numbers);
}

void CPelmoraDoc::NoteRowTook(int slot, int runIndex, const std::function<void(tagRUN_DB&)>& change)
{
    if (slot < 0 || slot >= kSlotCount || runIndex < 0 ||
        static_cast<std::size_t>(runIndex) >= m_rowsTaken[slot].size())
        return;
    change(m_rowsTaken[slot][static_cast<std::size_t>(runIndex)]);
}

bool CPelmoraDoc::WriteRunRows(CQELGestioneDRKdragster& test, std::string& failure, std::vector<int>* written,
                               const RowKeeps& keep)
{
    CQELGestioneDBProvePelmora* db = PelmoraAppContext().testDatabase;
    if (db == nullptr || !db->IsOpen() || !db->m_pRsProve || !db->m_pRsRun)
        return true;
    // The database's own boxes are held back: the caller tells once what the
    // rows kept.
    bool rowFailed = false;
    failure = pelmora::HoldDatabaseFailure("updating", db, [&] {
        // Collect first: an update reopens the runs recordset and would end
        // the walk. A row that already holds the run's values needs no write.
        const std::vector<RowBehindRecord> rows = RowsThatDifferFromRecords(*db, test, keep);
        if (written != nullptr)
            for (const RowBehindRecord& r : rows)
                written->push_back(r.index);
        if (rows.empty())
            return;

        // All rows or none, so that the rows of a test never half follow its file.
        pelmora::WriteTransaction transaction(*db);
        for (const RowBehindRecord& r : rows) {
            const int result = db->m_pRsRun->UpdateByCode(r.wanted, 1);
            if (result != kRsDone && result != kRsBadArgument) {
                pelmora::Trace("CPelmoraDoc::SaveTest: a run row could not be written; no row was changed\n");
                rowFailed = true;
                return;
            }
        }
        transaction.Commit();
    });
    if (failure.empty() && rowFailed)
        failure = "The test database did not take them.";
    return failure.empty();
}

void CPelmoraDoc::TellRowsOfAnotherTest(int slot)
{
    const CQELGestioneDRKdragster& test = m_tests[slot];
    CQELGestioneDBProvePelmora* db = PelmoraAppContext().testDatabase;
    if (db == nullptr || !db->IsOpen() || !db->m_pRsProve)
        return;
    // The newest row of the path of another test: the one the run manager
    // lists for the file.
    std::optional<CRSDbProve::tagPROVA_DB> other;
    const std::string failure = pelmora::HoldDatabaseFailure("opening", db, [&] {
        CRSDbProve::tagPROVA_DB own;
        pelmora::FindRowOfLoadedTest(*db->m_pRsProve, test, &own, &other);
    });
    // A database that cannot be read now is told by the command that writes it.
    if (!failure.empty() || !other)
        return;
    // The row keeps the test's name as a test file does, in Windows-1252.
    const std::string listed = pelmora::Cp1252ToUtf8(other->NOME_PROVA);
    const std::string caption = pelmora::Cp1252ToUtf8(test.GetTestCaption());
    pelmora::ShowMessage("The test file '" + test.GetFilePath() + "' holds another test" +
                             (caption.empty() ? std::string() : " ('" + caption + "')") +
                             " than the test '" + listed +
                             "' that the test database registers for it: another test was put where that test's "
                             "file was. The test the file holds is loaded; the row of '" +
                             listed +
                             "' keeps its runs, and nothing of the loaded test is written into it.\n\n"
                             "What to do: to give the loaded test a row of its own, close its runs and register "
                             "the file with \"Import test file\". To see '" +
                             listed + "' again, put its own file back in that place from a copy.",
                         pelmora::MessageIcon::Warning);
}

void CPelmoraDoc::MatchRowsWithFile(int slot)
{
    CQELGestioneDRKdragster& test = m_tests[slot];
    const bool fileHoldsRuns = HoldsRunRecords(test);
    // A file without run records holds nothing of them: whatever its rows
    // hold stays theirs, also when they cannot be read now.
    std::vector<RunValueSet>& own = m_rowsOwnValues[slot];
    own.assign(static_cast<std::size_t>(RunTotal(test)), fileHoldsRuns ? RunValueSet{0} : AllRunValues());
    CQELGestioneDBProvePelmora* db = PelmoraAppContext().testDatabase;
    if (db == nullptr || !db->IsOpen() || !db->m_pRsProve || !db->m_pRsRun)
        return;
    std::vector<std::string> differences;
    const std::string failure = pelmora::HoldDatabaseFailure("opening", db, [&] {
        if (!fileHoldsRuns) {
            // The run as the grid lists it, with what the racer entered in
            // earlier loads: the rows are all the test has of its runs.
            for (const tagRUN_DB& row : RunRowsOfTest(*db, test)) {
                const int index = RunIndexOf(test, row.NUMERO_RUN);
                if (index >= 0)
                    CopyRunRowToRecord(row, test.m_runInfo[static_cast<std::size_t>(index)]);
            }
            return;
        }
        for (const RowBehindRecord& r : RowsThatDifferFromRecords(*db, test)) {
            // What no run dialog changes is no value the racer could enter
            // again: a row that holds one of its own (a logbook's computed
            // point) keeps it, and the load does not name it.
            own[static_cast<std::size_t>(r.index)] = DifferingRunValues(r.stored, r.wanted) & ~RacerChangedRunValues();
            // Only the columns the table has: an older table lacks some.
            const auto inTable = StoredColumns(*db->m_pRsRun, r.stored);
            const auto inFile = StoredColumns(*db->m_pRsRun, r.wanted);
            // Each value once (a time and its ten-thousandths are one), named
            // and shown as the displays do; one whose copies differ where the
            // displays show the same is no other value to the racer.
            std::vector<std::string> named;
            for (std::size_t c = 0; c < inTable.size() && c < inFile.size(); ++c) {
                const std::string& column = inTable[c].first;
                if (!RacerChangesRunColumn(column) || SameStoredValue(inTable[c].second, inFile[c].second))
                    continue;
                const std::string name = RacerRunValueName(column, RaceFeet());
                if (std::find(named.begin(), named.end(), name) != named.end())
                    continue;
                std::string inDatabase = RacerRunValueShown(column, r.stored);
                std::string ofFile = RacerRunValueShown(column, r.wanted);
                if (inDatabase.empty() || inDatabase == ofFile) {
                    if (column.rfind("TIME", 0) == 0)
                        continue;
                    inDatabase = ValueText(inTable[c].second);
                    ofFile = ValueText(inFile[c].second);
                }
                named.push_back(name);
                differences.push_back("run " + std::to_string(r.stored.NUMERO_RUN) + ", " + name + ": " +
                                      inDatabase + " in the test database, " + ofFile + " in the file");
            }
        }
    });
    // A database that cannot be read now is told by the command that writes it.
    if (!failure.empty()) {
        pelmora::Trace("CPelmoraDoc::MatchRowsWithFile: " + failure + "\n");
        return;
    }
    if (differences.empty())
        return;
    pelmora::ShowMessage(
        "The test database holds other run values than the test file '" + test.GetFilePath() + "':" +
            pelmora::NamedList(differences) +
            "\nThe loaded test keeps the values of its file, and unloading it writes them into the test database. "
            "If the database's values are the right ones, enter them again in the run's dialogs before you unload "
            "the test.",
        pelmora::MessageIcon::Warning);
}

CPelmoraDoc::RowKeeps CPelmoraDoc::OwnValuesKept(int slot) const
{
    return [this, slot](const tagRUN_DB& stored, tagRUN_DB& wanted) {
        const int index = RunIndexOf(m_tests[slot], stored.NUMERO_RUN);
        const std::vector<RunValueSet>& own = m_rowsOwnValues[slot];
        const std::vector<tagRUN_DB>& atLoad = m_rowsAtLoad[slot];
        if (index < 0 || static_cast<std::size_t>(index) >= own.size() ||
            static_cast<std::size_t>(index) >= atLoad.size())
            return;
        const auto at = static_cast<std::size_t>(index);
        // A value the loaded test changed since the load is the racer's (or
        // the program's) new one: the row takes it.
        CopyRunValues(stored, wanted, own[at] & ~DifferingRunValues(wanted, atLoad[at]));
    };
}

void CPelmoraDoc::RestoreRunRowsFromFile(int slot)
{
    // The run values are written to their rows the moment they are edited;
    // once the user lets the changes of a test go, its rows take the values
    // of the file on disk again, so that the grid and the file agree.
    CQELGestioneDRKdragster& loaded = m_tests[slot];
    std::string failed;
    // What the box says of why and what to do: the database's report, or
    // the text of a test file that cannot be opened, each with the way on in
    // place of another try.
    std::string why;
    // The runs whose rows hold values the file lacks, as the write found them.
    std::vector<int> differing;
    std::vector<int> keeping;
    if (!HoldsRunRecords(loaded)) {
        // The file holds no run values: each value changed since the load
        // goes back in the rows to what the loaded test had then, which it
        // took from them.
        const std::vector<tagRUN_DB>& atLoad = m_rowsAtLoad[slot];
        const RowKeeps asAtLoad = [&](const tagRUN_DB& stored, tagRUN_DB& wanted) {
            const int index = RunIndexOf(loaded, stored.NUMERO_RUN);
            tagRUN_DB back = stored;
            if (index >= 0 && static_cast<std::size_t>(index) < atLoad.size())
                CopyRunValues(atLoad[static_cast<std::size_t>(index)], back,
                              DifferingRunValues(wanted, atLoad[static_cast<std::size_t>(index)]));
            wanted = back;
        };
        if (WriteRunRows(loaded, failed, &differing, asAtLoad))
            return;
        keeping = RunNumbersAt(loaded, differing);
    } else {
        CQELGestioneDRKdragster onDisk;
        BindConfigDatabase(onDisk);
        int error = 0;
        int opened = 0;
        try {
            opened = onDisk.OpenDRKFile(loaded.GetFilePath().c_str(), 1, &error, OpenOptions());
        } catch (const std::exception& e) {
            pelmora::Trace(std::string("CPelmoraDoc::RestoreRunRowsFromFile: ") + e.what() + "\n");
            opened = 0;
        }
        // Rows that already hold the file's values (an edit the database did
        // not take) are not written, so a database that cannot be written now
        // says nothing unless a row keeps a changed value. The box that asked
        // has said the changes are lost: this one says only what it did not.
        // What a row holds of its own stays.
        const std::vector<RunValueSet>& own = m_rowsOwnValues[slot];
        const RowKeeps keepOwn = [&](const tagRUN_DB& stored, tagRUN_DB& wanted) {
            const int index = RunIndexOf(loaded, stored.NUMERO_RUN);
            if (index >= 0 && static_cast<std::size_t>(index) < own.size())
                CopyRunValues(stored, wanted, own[static_cast<std::size_t>(index)]);
        };
        if (opened == 1 && WriteRunRows(onDisk, failed, &differing, keepOwn))
            return;
        keeping = RunNumbersAt(onDisk, differing);
        if (opened != 1)
            why = TestFileMessage(onDisk, error, loaded.GetFilePath(), "opened", nullptr, kReloadWritesRows) +
                  "\nOnce it can be opened, " + kReloadWritesRows + ".";
    }
    if (why.empty())
        why = pelmora::WithNextStepInPlaceOfRetry(failed, kReloadWritesRows, kReloadWritesRows);
    // Rows that could not be compared with the file (it could not be read,
    // nor could they) are known by what this program wrote into them. Rows
    // that took none of the changes hold what they held at the load: the box
    // that asked has said all there is, that the file kept what it held and
    // the changes are lost.
    const std::string runs = keeping.empty() ? RunsWhoseRowsTookChanges(slot) : RunsText(keeping);
    if (runs.empty()) {
        pelmora::Trace("CPelmoraDoc::RestoreRunRowsFromFile: the rows hold none of the changes; " + why + "\n");
        return;
    }
    pelmora::ShowMessage("The test database keeps values of " + runs + " of the test '" + loaded.GetFilePath() +
                             "' that its file lacks: the test file was not written, and the rows could not be set "
                             "back to the file's values.\n\n" + why,
                         pelmora::MessageIcon::Warning);
}

std::string CPelmoraDoc::RowsOfAnotherTestLeftAlone(int slot, CQELUtilityRunInfo& helper)
{
    const FileThere there = LookAtItsFile(slot);
    if (!m_setApart[slot])
        return {};
    helper.LeaveRowsAlone();
    if (there.what == AtItsPath::kAnotherTest || there.what == AtItsPath::kNoTest)
        return WhyNotWrittenOver(slot, there);
    return "The test file '" + m_tests[slot].GetFilePath() + "' was found to hold another test";
}

void CPelmoraDoc::EndRunEdit(int slot, int runIndex, const RUNINFO& before, const std::string& failure,
                             const std::string& rowsApart)
{
    CQELGestioneDRKdragster& test = m_tests[slot];
    if (std::memcmp(&before, &test.m_runInfo[static_cast<std::size_t>(runIndex)], sizeof before) == 0)
        return;
    // The notes reach the file and the rows only with the write-back.
    test.SetModified(1);
    if (!rowsApart.empty()) {
        pelmora::ShowMessage("The new values of run " +
                                 std::to_string(test.m_runInfo[static_cast<std::size_t>(runIndex)].NUMERO_RUN) +
                                 " of the loaded test '" + pelmora::Cp1252ToUtf8(test.GetTestCaption()) +
                                 "' are kept in that test alone. " + rowsApart +
                                 ", so the test database's rows of that file were left as they are.\nWhen the test "
                                 "is unloaded, it is kept whole beside that file, in a new file that the unload "
                                 "names.",
                             pelmora::MessageIcon::Warning);
        return;
    }
    if (failure.empty())
        return;
    pelmora::ShowMessage("The new values of run " +
                             std::to_string(test.m_runInfo[static_cast<std::size_t>(runIndex)].NUMERO_RUN) +
                             " of the test '" + test.GetFilePath() +
                             "' are kept in the loaded test, but the test database did not take them.\n\n" +
                             pelmora::WithNextStepInPlaceOfRetry(failure, kUnloadWritesRows,
                                                                 kSaveAtCloseThenReloadWritesRows),
                         pelmora::MessageIcon::Warning);
}

// ------------------------------------------------------------------ windows

bool CPelmoraDoc::GetTimePlotView(int* existed)
{
    if (existed != nullptr)
        *existed = 0;
    bool was = false;
    const bool exists = m_host != nullptr && m_host->OpenView(kFrameTimePlot, &was);
    if (existed != nullptr)
        *existed = exists && was ? 1 : 0;
    return exists;
}

bool CPelmoraDoc::GetRunReportView(int* existed)
{
    if (existed != nullptr)
        *existed = 0;
    bool was = false;
    const bool exists = m_host != nullptr && m_host->OpenView(kFrameRunReport, &was);
    if (existed != nullptr)
        *existed = exists && was ? 1 : 0;
    return exists;
}

void CPelmoraDoc::CloseRunWindows()
{
    if (m_host == nullptr)
        return;
    try {
        m_host->CloseView(kFrameTimePlot);
        m_host->CloseView(kFrameRunReport);
    } catch (const std::exception&) {
        // A window that fails to close ends the walk quietly.
    }
}

void CPelmoraDoc::ToggleMeasureInfoBar()
{
    if (m_host != nullptr)
        m_host->ShowMeasureInfoBar(!m_host->IsMeasureInfoBarVisible());
}

void CPelmoraDoc::OnTimePlot()
{
    if (GetTimePlotView())
        m_host->ActivateView(kFrameTimePlot);
}

void CPelmoraDoc::OnRunLoaded()
{
    if (GetRunReportView())
        m_host->ActivateView(kFrameRunReport);
}

void CPelmoraDoc::OnUpdateTimePlot(bool& enabled, bool& checked) const
{
    enabled = m_loadedCount >= 1;
    const int kind = m_host != nullptr ? m_host->ActiveChildKind() : kFrameRunManager - 1;
    checked = enabled && (kind == kFrameTimePlot || kind == kFrameRunReport);
}

void CPelmoraDoc::OnUpdateRunLoaded(bool& enabled, bool& checked) const { OnUpdateTimePlot(enabled, checked); }

void CPelmoraDoc::OnEtPredictionSettings()
{
    if (m_host != nullptr)
        m_host->EtPredictionDialog(*this);
}

void CPelmoraDoc::OnUpdateEtPredictionSettings(bool& enabled) const
{
    int vehicle = 0;
    if (Settings() != nullptr)
        Settings()->GetVehicleType(vehicle);
    enabled = m_loadedCount >= 1 && vehicle != 2;
}

// ------------------------------------------------------------------ run dialogs

namespace {

// Applies one dialog text: the parser first, the setter only when it accepts.
// A text that still shows the stored value as the dialog showed it (shown)
// was not changed: it is not applied, so that OK keeps the value whole (a
// speed the dialog shows to two decimals) and writes nothing.
template <typename Value, typename Parse, typename Set>
void Apply(const std::string& text, const std::string& shown, Parse parse, Set set)
{
    if (text == shown)
        return;
    Value value{};
    if (parse(text, value))
        set(value);
}

}  // namespace

#define PELMORA_APPLY(Type, Field, text, stored)                                                              \
    Apply<Type>(                                                                                              \
        text, CQELUtilityRunInfo::Format##Field(test.m_runInfo[static_cast<std::size_t>(runIndex)].stored),   \
        [](std::string_view t, Type& v) { return CQELUtilityRunInfo::Parse##Field(t, v); },                   \
        [&](Type v) { helper.Set##Field(slot, runIndex, v); })

int CPelmoraDoc::EditRunPerformance(int slot, int runIndex, int focus)
{
    if (m_host == nullptr || !IsSlotLoaded(slot) || runIndex < 0 || runIndex >= GetRunCount(slot))
        return kDialogCancel;
    CQELGestioneDRKdragster& test = m_tests[slot];
    tagRUN_PERFORMANCE_INPUT in;
    if (m_host->RunPerformanceDialog(test.m_runInfo[static_cast<std::size_t>(runIndex)], focus, in) != kDialogOk)
        return kDialogCancel;
    const RUNINFO before = test.m_runInfo[static_cast<std::size_t>(runIndex)];
    CQELUtilityRunInfo helper;
    helper.SetDocument(this);
    const std::string rowsApart = RowsOfAnotherTestLeftAlone(slot, helper);
    std::time_t when = static_cast<std::time_t>(before.DATE_TIME);
    // The time of day shows no seconds: only a changed one is applied.
    if (in.timeOfDay != CQELUtilityRunInfo::FormatTimeOfDay(when) &&
        CQELUtilityRunInfo::ParseTimeOfDay(in.timeOfDay, when))
        helper.SetRunTimeOfDay(slot, runIndex, when);
    PELMORA_APPLY(std::int32_t, TimeDialIn, in.timeDialIn, TIMENEW_DIAL_IN);
    PELMORA_APPLY(std::int32_t, TimeReaction, in.timeReaction, TIMENEW_REACTION);
    PELMORA_APPLY(std::int32_t, Time0060, in.time0060, TIMENEW_0060);
    const bool length500 = RunLengthIs500();
    // At 500 feet the dialog gives a 330' text only when it showed that row
    // (a slip whose times contradict each other): an empty text parses to nothing.
    PELMORA_APPLY(std::int32_t, Time0330, in.time0330, TIMENEW_0330);
    if (!length500) {
        PELMORA_APPLY(std::int32_t, Time0660, in.time0660, TIMENEW_0660);
    } else {
        PELMORA_APPLY(std::int32_t, Time0500, in.time0660, TIMENEW_0660);
    }
    PELMORA_APPLY(std::int32_t, Time1000, in.time1000, TIMENEW_1000);
    PELMORA_APPLY(std::int32_t, Time1320, in.time1320, TIMENEW_1320);
    if (!length500) {
        PELMORA_APPLY(float, Speed0330, in.speed0330, SPEED_0330);
        PELMORA_APPLY(float, Speed0660, in.speed0660, SPEED_0660);
    } else {
        PELMORA_APPLY(float, Speed0500, in.speed0660, SPEED_0660);
    }
    PELMORA_APPLY(float, Speed1320, in.speed1320, SPEED_1320);
    helper.SetLane(slot, runIndex, in.lane);
    RUNINFO& record = test.m_runInfo[static_cast<std::size_t>(runIndex)];
    pelmora::CopyToField(record.NOTE_TIMESLIP, in.noteTimeSlip);
    float total = 0.0f;
    test.ComputeDistance(&total, RaceFeet());
    NotifyViews(nullptr, HINT_RUN_PERFORMANCE_CHANGED);
    EndRunEdit(slot, runIndex, before, helper.RowFailure(), rowsApart);
    return kDialogOk;
}

int CPelmoraDoc::EditWeatherCondition(int slot, int runIndex, int focus)
{
    if (m_host == nullptr || !IsSlotLoaded(slot) || runIndex < 0 || runIndex >= GetRunCount(slot))
        return kDialogCancel;
    CQELGestioneDRKdragster& test = m_tests[slot];
    tagWEATHER_INPUT in;
    if (m_host->WeatherConditionDialog(test.m_runInfo[static_cast<std::size_t>(runIndex)], focus, in) != kDialogOk)
        return kDialogCancel;
    const RUNINFO before = test.m_runInfo[static_cast<std::size_t>(runIndex)];
    CQELUtilityRunInfo helper;
    helper.SetDocument(this);
    const std::string rowsApart = RowsOfAnotherTestLeftAlone(slot, helper);
    PELMORA_APPLY(float, TempAir, in.tempAir, TEMP_AIR);
    PELMORA_APPLY(float, Humidity, in.humidity, HUMIDITY);
    PELMORA_APPLY(float, Pressure, in.pressure, PRESSURE);
    PELMORA_APPLY(std::int16_t, WindDirection, in.windDirection, WIND_DIRECTION);
    PELMORA_APPLY(float, WindSpeed, in.windSpeed, WIND_SPEED);
    PELMORA_APPLY(float, CorrectedAir, in.correctedAir, CORRECTED_AIR);
    PELMORA_APPLY(float, CorrectedAltitude, in.correctedAltitude, CORRECTED_ALTITUDE);
    PELMORA_APPLY(float, RatioAirDensity, in.ratioAirDensity, RATIO_AIR_DENSITY);
    PELMORA_APPLY(float, DewPoint, in.dewPoint, DEW_POINT);
    helper.SetWeatherCondition(slot, runIndex, in.weather);
    pelmora::CopyToField(test.m_runInfo[static_cast<std::size_t>(runIndex)].NOTE_WEATHER, in.noteWeather);
    NotifyViews(nullptr, HINT_WEATHER_CHANGED);
    EndRunEdit(slot, runIndex, before, helper.RowFailure(), rowsApart);
    return kDialogOk;
}

int CPelmoraDoc::EditSettingsTachReadings(int slot, int runIndex, int focus)
{
    if (m_host == nullptr || !IsSlotLoaded(slot) || runIndex < 0 || runIndex >= GetRunCount(slot))
        return kDialogCancel;
    CQELGestioneDRKdragster& test = m_tests[slot];
    tagREADINGS_INPUT in;
    if (m_host->SettingsTachReadingsDialog(test.m_runInfo[static_cast<std::size_t>(runIndex)],
                                           test.LoggedReadingWindows(static_cast<std::uint16_t>(runIndex), RaceFeet()),
                                           focus, in) != kDialogOk)
        return kDialogCancel;
    const RUNINFO before = test.m_runInfo[static_cast<std::size_t>(runIndex)];
    CQELUtilityRunInfo helper;
    helper.SetDocument(this);
    const std::string rowsApart = RowsOfAnotherTestLeftAlone(slot, helper);
    PELMORA_APPLY(float, LaunchRpm, in.launchRpm, LAUNCH_RPM);
    PELMORA_APPLY(float, LaunchTemp2, in.launchTemp2, LAUNCH_TEMP2);
    PELMORA_APPLY(float, LaunchTemp1, in.launchTemp1, LAUNCH_TEMP1);
    PELMORA_APPLY(float, PressRearTire, in.pressRearTire, PRESS_REAR_TIRE);
    PELMORA_APPLY(float, MaxRpm, in.maxRpm, MAX_RPM);
    PELMORA_APPLY(float, MaxTemp2, in.maxTemp2, MAX_TEMP2);
    PELMORA_APPLY(float, MaxTemp1, in.maxTemp1, MAX_TEMP1);
    RUNINFO& record = test.m_runInfo[static_cast<std::size_t>(runIndex)];
    pelmora::CopyToField(record.NOTE_READINGS, in.noteReadings);
    pelmora::CopyToField(record.NOTE_SETTINGS, in.noteSettings);
    NotifyViews(nullptr, HINT_READINGS_CHANGED);
    EndRunEdit(slot, runIndex, before, helper.RowFailure(), rowsApart);
    return kDialogOk;
}

int CPelmoraDoc::EditGeneralInfo(int slot, int runIndex, int focus)
{
    if (m_host == nullptr || !IsSlotLoaded(slot) || runIndex < 0 || runIndex >= GetRunCount(slot))
        return kDialogCancel;
    CQELGestioneDRKdragster& test = m_tests[slot];
    tagGENERAL_INFO_INPUT in;
    if (m_host->GeneralInfoDialog(test.m_runInfo[static_cast<std::size_t>(runIndex)], focus, in) != kDialogOk)
        return kDialogCancel;
    const RUNINFO before = test.m_runInfo[static_cast<std::size_t>(runIndex)];
    CQELUtilityRunInfo helper;
    helper.SetDocument(this);
    const std::string rowsApart = RowsOfAnotherTestLeftAlone(slot, helper);
    std::time_t when = static_cast<std::time_t>(before.DATE_TIME);
    if (in.date != CQELUtilityRunInfo::FormatDate(when) && CQELUtilityRunInfo::ParseDate(in.date, when))
        helper.SetRunDate(slot, runIndex, when);
    std::string name;
    if (in.runName != CQELUtilityRunInfo::FormatRunName(pelmora::FieldToString(before.NOME_RUN)) &&
        CQELUtilityRunInfo::ParseRunName(in.runName, name))
        helper.SetRunName(slot, runIndex, name);
    PELMORA_APPLY(std::int32_t, DriveNumber, in.driveNumber, DRIVE_NUMBER);
    PELMORA_APPLY(std::int32_t, DrivenNumber, in.drivenNumber, DRIVEN_NUMBER);
    float wheel = 0.0f;
    if (in.wheelCirc != CQELUtilityRunInfo::FormatWheelCirc(before.WHEEL_CIRC, 1) &&
        CQELUtilityRunInfo::ParseWheelCirc(in.wheelCirc, wheel, 1))
        helper.SetWheelCirc(slot, runIndex, wheel);
    helper.SetRunType(slot, runIndex, in.runType);
    pelmora::CopyToField(test.m_runInfo[static_cast<std::size_t>(runIndex)].NOTE_RUN, in.noteRun);
    // New gearing: the drag speed and acceleration channels follow it.
    for (int c = LoggedTotal(test); c < ChannelTotal(test); ++c) {
        const std::int16_t kind = test.m_descMisure[static_cast<std::size_t>(c)].dragComputation;
        if (kind == 1 || kind == 4)
            test.RecomputeMathChannel(c, 1);
    }
    float total = 0.0f;
    test.ComputeDistance(&total, RaceFeet());
    NotifyViews(nullptr, HINT_GENERAL_INFO_CHANGED);
    EndRunEdit(slot, runIndex, before, helper.RowFailure(), rowsApart);
    return kDialogOk;
}

#undef PELMORA_APPLY

int CPelmoraDoc::ShowGearChart(int slot, int runIndex)
{
    if (m_host == nullptr || !IsSlotLoaded(slot) || runIndex < 0 || runIndex >= GetRunCount(slot))
        return 2;
    return m_host->GearChartDialog(m_tests[slot].m_runInfo[static_cast<std::size_t>(runIndex)]) == 0 ? 2 : 1;
}

int CPelmoraDoc::ShowPlotSettings()
{
    return m_host != nullptr && m_host->PlotSettingsDialog() == kDialogOk ? 1 : 2;
}

// ------------------------------------------------------------------ run titles

std::string CPelmoraDoc::GetRunTitle(int slot, int runIndex) const
{
    if (!IsSlotLoaded(slot) || runIndex < 0 || runIndex >= RunTotal(m_tests[slot]))
        return {};
    const CQELGestioneDRKdragster& test = m_tests[slot];
    return pelmora::FormatC("%d-%d - %s", slot + 1, test.m_runInfo[static_cast<std::size_t>(runIndex)].NUMERO_RUN,
                            pelmora::Cp1252ToUtf8(test.GetTestCaption()).c_str());
}

int CPelmoraDoc::UpdateRunTabs(IRunTabStrip& tabs, int firstRunTab, int hint)
{
    int n = tabs.GetItemCount();
    if (firstRunTab < n) {
        std::vector<int> stale;
        for (int i = 0; i < n; ++i) {
            int slotNumber = 0, runNumber = 0;
            if (!ReadRunTitle(tabs.GetItemText(i), slotNumber, runNumber))
                continue;
            const int slot = slotNumber - 1;
            bool shown = false;
            if (IsSlotLoaded(slot))
                for (int r = 0; r < RunTotal(m_tests[slot]) && !shown; ++r)
                    shown = m_tests[slot].m_runInfo[static_cast<std::size_t>(r)].NUMERO_RUN == runNumber &&
                            RunShown(m_tests[slot], r);
            if (!shown)
                stale.push_back(i);
        }
        int deleted = 0;
        for (int index : stale)
            tabs.DeleteItem(index - deleted++);
    }
    n = tabs.GetItemCount();
    int position = 0;
    int marked = -1;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!IsSlotLoaded(slot))
            continue;
        for (int r = 0; r < RunTotal(m_tests[slot]); ++r) {
            if (!RunShown(m_tests[slot], r))
                continue;
            const std::string title = GetRunTitle(slot, r);
            const int number = m_tests[slot].m_runInfo[static_cast<std::size_t>(r)].NUMERO_RUN;
            int existing = -1;
            for (int i = 0; i < n && existing < 0; ++i) {
                int a = 0, b = 0;
                if (ReadRunTitle(tabs.GetItemText(i), a, b) && a == slot + 1 && b == number)
                    existing = i;
            }
            if (existing >= 0) {
                tabs.SetItemText(existing, title);
            } else {
                tabs.InsertItem(firstRunTab + position, title);
                n = tabs.GetItemCount();
                if (hint == HINT_RUN_LOADED)
                    marked = firstRunTab + position;
            }
            ++position;
        }
    }
    tabs.SetCurSel(marked >= 0 ? marked : 0);
    return 0;
}

void CPelmoraDoc::RetitleRunTabs(IEditableRunTitleList& tabs) const
{
    for (int i = 0; i < tabs.GetItemCount(); ++i) {
        int slotNumber = 0, runNumber = 0;
        if (!ReadRunTitle(tabs.GetItemText(i), slotNumber, runNumber) || !IsSlotLoaded(slotNumber - 1))
            continue;
        const int slot = slotNumber - 1;
        const int runIndex = RunIndexOf(m_tests[slot], runNumber);
        if (runIndex < 0)
            continue;
        const std::string title = GetRunTitle(slot, runIndex);
        if (title != tabs.GetItemText(i))
            tabs.SetItemText(i, title);
    }
}

int CPelmoraDoc::ParseRunTab(const IRunTabStrip& tabs, int index, int& slot, int& runNumber, int firstRunTab) const
{
    if (index < 0) {
        slot = -1;
        return -2;
    }
    if (index < firstRunTab) {
        slot = -1;
        return -1;
    }
    int a = 0, b = 0;
    if (index < tabs.GetItemCount() && ReadRunTitle(tabs.GetItemText(index), a, b)) {
        slot = a - 1;
        runNumber = b;
        return 1;
    }
    slot = -1;
    runNumber = -1;
    return -3;
}

int CPelmoraDoc::ParseCurrentRunTab(const IRunTabStrip& tabs, int& slot, int& runNumber, int firstRunTab) const
{
    return ParseRunTab(tabs, tabs.GetCurSel(), slot, runNumber, firstRunTab);
}

int CPelmoraDoc::ParseRunComboItem(const IRunTitleList& items, int index, int& slot, int& runNumber,
                                   int& runIndex) const
{
    if (index < 0) {
        slot = -1;
        return -2;
    }
    int a = 0, b = 0;
    if (index < items.GetItemCount() && ReadRunTitle(items.GetItemText(index), a, b)) {
        slot = a - 1;
        runNumber = b;
        runIndex = IsSlotLoaded(slot) ? RunIndexOf(m_tests[slot], runNumber) : -1;
        return 1;
    }
    slot = -1;
    runNumber = -1;
    return -3;
}
