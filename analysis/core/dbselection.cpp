/*
 * Keeps the user's choice of which tests and runs count, and answers whether a given test or run
 * passes it. One shared instance, loaded from the settings file on first access, holds a style and
 * the values of each style. The style decides which rule TestPasses applies and which setters take
 * effect, so it has to be set before them. Criteria form trees in memory but lie in the file as
 * numbered sections linked by parent id. The simple setters change memory only; SetCriteria,
 * PurgeTest, Save and Release also write the file.
 */
#include "analysis/core/dbselection.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"

std::unique_ptr<CDBSelection> CDBSelection::s_instance;

namespace {

constexpr const char* kSelection = "Selection";
constexpr const char* kChampTrack = "Champ_Track";
constexpr const char* kCustom = "Custom";
constexpr const char* kHisto = "Histo";
constexpr std::int64_t kDay = 86400;

// The two families share one file and differ in section prefix and count key, so their section
// numbers can overlap without clashing.
const char* SectionPrefix(int family) { return family == CDBSelection::kByCriteria ? "Custom#" : "CustBySel#"; }
const char* CountKey(int family)
{
    return family == CDBSelection::kByCriteria ? "NumberOfCriteria" : "NumberOfBySelCriteria";
}

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Local midnight of the day of `now`, the daylight-saving state left to the system.
std::int64_t LocalMidnight(std::time_t now)
{
    std::tm parts{};
    localtime_r(&now, &parts);
    std::tm day{};
    day.tm_year = parts.tm_year;
    day.tm_mon = parts.tm_mon;
    day.tm_mday = parts.tm_mday;
    // On a day when the clocks change, midnight can have another daylight-saving state than `now`,
    // so the flag in `parts` is not copied.
    day.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&day));
}

std::int64_t LocalInstant(int year, int month, int dayOfMonth, int hour, int minute, int second)
{
    std::tm t{};
    // The tm fields count years from 1900 and months from 0: July 1970 becomes 70 and 6.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = dayOfMonth;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

// The time keys hold the low 32 bits as signed decimal; they read back unsigned.
std::int64_t ReadTime(const pelmora::profile::ProfileFile& file, const std::string& section, const char* key)
{
    // The instant 3000000000 is stored as -1294967296, and the cast to unsigned turns it back. A
    // missing key or a stored 0 gives the current time instead.
    const std::uint32_t value = static_cast<std::uint32_t>(file.GetInt(section, key, 0));
    return value == 0 ? static_cast<std::int64_t>(std::time(nullptr)) : static_cast<std::int64_t>(value);
}

void RemoveRefs(CustomSelectList& list, std::int32_t testCode, const std::vector<std::int32_t>& runCodes)
{
    // Works through the whole tree. A criterion whose lists become empty stays, since only the
    // references to the deleted codes go.
    for (CustomSelectParam& c : list) {
        std::erase(c.tests, testCode);
        std::erase_if(c.selection, [&](std::int32_t code) { return Contains(runCodes, code); });
        RemoveRefs(c.children, testCode, runCodes);
    }
}

}  // namespace

// ------------------------------------------------------------------ life

CDBSelection::CDBSelection() { Load(); }

// Destruction does not save. Changes held only in memory reach the file through Release, which
// writes before it destroys the instance.
CDBSelection::~CDBSelection() = default;

CDBSelection& CDBSelection::Instance()
{
    // The first call reads the file. No lock is taken here, so first use from several threads at
    // once has to be prevented by the callers.
    if (!s_instance)
        s_instance.reset(new CDBSelection());
    return *s_instance;
}

void CDBSelection::Release()
{
    // Without an instance nothing was loaded or changed, so the file is left alone. After a
    // release the next access loads the file anew, and a reference taken from Instance() earlier
    // is no longer valid.
    if (!s_instance)
        return;
    s_instance->Write();
    s_instance.reset();
}

// Unlike Release, this creates the instance when there is none, so it can load the file just to
// write it back.
bool CDBSelection::Save() { return Instance().Write(); }

// ------------------------------------------------------------------ file

void CDBSelection::Load()
{
    m_filePath = (pelmora::ProgramFolder() / kFileName).string();
    pelmora::profile::ProfileFile file(m_filePath);
    file.Load();  // an unreadable file reads as empty: every value takes its default

    // A missing or unknown style falls back to championship and track. With both of those missing
    // as well they are -1, and TestPasses lets no test through until something is chosen.
    m_style = file.GetInt(kSelection, "Style", -1);
    if (m_style < 0 || m_style > 2)
        m_style = kStyleChampTrack;
    m_championship = file.GetInt(kChampTrack, "Championship", -1);
    m_track = file.GetInt(kChampTrack, "Track", -1);
    m_customSelection = file.GetInt(kCustom, "Selection", 0);
    m_period = file.GetInt(kHisto, "Period", -1);
    if (m_period < kToday || m_period > kPastYear)
        m_period = kHistorical;

    PeriodRange(kToday, std::time(nullptr), m_timeFrom, m_timeTo);
    // Shared by both families, because m_customSelection names a criterion by its id alone and
    // could not tell two equal ids apart.
    std::vector<std::int32_t> seen;
    LoadCriteria(file, m_byCriteria, kByCriteria, seen);
    LoadCriteria(file, m_bySelection, kBySelection, seen);
    // The file holds only the period's code, so its range is worked out afresh from today's date
    // on each load.
    PeriodRange(m_period, std::time(nullptr), m_timeFrom, m_timeTo);
    NestCriteria(m_byCriteria);
    NestCriteria(m_bySelection);
}

void CDBSelection::LoadCriteria(const pelmora::profile::ProfileFile& file, CustomSelectList& list, int family,
                                std::vector<std::int32_t>& seenIds)
{
    list.clear();
    // An upper bound for the section numbers rather than a promise of how many exist; gaps in the
    // numbering are simply skipped.
    const int count = file.GetInt(kCustom, CountKey(family), 0);
    if (count <= 0)
        return;
    // Only the sections that exist are visited, in number order: a damaged
    // count cannot make the load walk millions of missing sections.
    const std::string prefix = SectionPrefix(family);
    // The map sorts by number, which restores the order of writing wherever the sections stand in
    // the file. If two names give the same number, the first one found is kept.
    std::map<int, std::string> sections;
    for (const std::string& name : file.GetSections()) {
        if (name.size() <= prefix.size())
            continue;
        // Section names are matched without regard to case, so "custom#00" is found as well.
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(prefix[i]));
        // At most nine digits are accepted, since 999999999 still fits an int.
        const std::string digits = name.substr(prefix.size());
        if (!same || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        const int number = static_cast<int>(pelmora::LeadingInt(digits));
        // Only the spelling SaveCriteria produces is accepted: "07" and "100" pass, "7" and "007"
        // do not. With a count of 3 the last number taken is 02.
        if (number < count && pelmora::FormatC("%02d", number) == digits)
            sections.emplace(number, name);
    }
    for (const auto& [number, section] : sections) {
        CustomSelectParam c;
        c.name = file.GetString(section, "name", "");
        c.item_id = file.GetInt(section, "item_id", 0);
        if (family == kByCriteria) {
            c.time_ck = file.GetInt(section, "time_ck", 0);
            c.time_from = ReadTime(file, section, "time_from");
            c.time_to = ReadTime(file, section, "time_to");
            c.track_ck = file.GetInt(section, "track_ck", 0);
            c.track_id = ParseIdList(file.GetString(section, "track_id", ""));
            c.racer_ck = file.GetInt(section, "racer_ck", 0);
            c.racer_id = ParseIdList(file.GetString(section, "racer_id", ""));
            c.vehicle_ck = file.GetInt(section, "vehicle_ck", 0);
            c.vehicle_id = ParseIdList(file.GetString(section, "vehicle_id", ""));
            c.champ_ck = file.GetInt(section, "champ_ck", 0);
            c.champ_id = ParseIdList(file.GetString(section, "champ_id", ""));
        } else {
            c.tests = ParseIdList(file.GetString(section, "tests", ""));
            c.selection = ParseIdList(file.GetString(section, "selection", ""));
        }
        // 0 marks a criterion of the top level; other values are resolved by NestCriteria once the
        // whole list is read.
        c.child_of = file.GetInt(section, "child_of", 0);
        // An id the tree cannot encode, or one already taken, would select
        // the wrong criterion: such a section is left out.
        if (c.item_id <= 0 || c.item_id >= kItemIdLimit || Contains(seenIds, c.item_id))
            continue;
        seenIds.push_back(c.item_id);
        list.push_back(std::move(c));
    }
}

void CDBSelection::NestCriteria(CustomSelectList& list)
{
    // Each criterion with a parent is taken off the top level, in file order,
    // and appended to its parent's children; one whose parent does not exist
    // is dropped.
    std::size_t i = 0;
    // The index stays put after an erase, because the next criterion has moved into its place.
    // With ids 1, 2 (child of 1) and 3 (child of 2), 2 goes under 1, and 3 is then found a parent
    // inside that branch.
    while (i < list.size()) {
        if (list[i].child_of == 0) {
            ++i;
            continue;
        }
        // Taken out before the search, so a criterion can never be attached to itself or its own
        // descendants. If A names B as parent and B names A, A goes under B; then B is lifted out
        // with A inside, finds no parent, and both are dropped.
        CustomSelectParam moved = std::move(list[i]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        // The parent is searched through the whole tree, the list as it stands.
        std::vector<CustomSelectList*> stack{&list};
        CustomSelectParam* parent = nullptr;
        while (!stack.empty() && parent == nullptr) {
            CustomSelectList* l = stack.back();
            stack.pop_back();
            for (CustomSelectParam& c : *l) {
                if (c.item_id == moved.child_of) {
                    parent = &c;
                    break;
                }
                stack.push_back(&c.children);
            }
        }
        if (parent != nullptr && parent->item_id != moved.item_id)
            parent->children.push_back(std::move(moved));
    }
}

const CustomSelectParam* CDBSelection::FindCriterion(std::int32_t itemId, const CustomSelectList& list)
{
    // Searches depth first, a criterion before its children. The pointer returned points into the
    // list and holds only until the list is changed.
    for (const CustomSelectParam& c : list) {
        if (c.item_id == itemId)
            return &c;
        if (const CustomSelectParam* inner = FindCriterion(itemId, c.children))
            return inner;
    }
    return nullptr;
}

int CDBSelection::SaveCriteria(pelmora::profile::ProfileFile& file, const CustomSelectList& list, int family,
                               std::int32_t parentId, int number)
{
    // Numbers the criteria parent first, then children, and returns the next free number, which is
    // also the count once the top call ends. For A with child B, followed by C, the sections are
    // 00, 01 and 02 and the result is 3.
    for (const CustomSelectParam& c : list) {
        const std::string section = std::string(SectionPrefix(family)) + pelmora::FormatC("%02d", number);
        // Keys the family does not use are dropped from a reused section.
        file.DeleteSection(section);
        file.WriteString(section, "name", c.name);
        file.WriteInt(section, "item_id", c.item_id);
        if (family == kByCriteria) {
            file.WriteInt(section, "time_ck", c.time_ck);
            // Keeps the low 32 bits in signed form, the counterpart of ReadTime.
            file.WriteInt(section, "time_from", static_cast<std::int32_t>(static_cast<std::uint32_t>(c.time_from)));
            file.WriteInt(section, "time_to", static_cast<std::int32_t>(static_cast<std::uint32_t>(c.time_to)));
            file.WriteInt(section, "track_ck", c.track_ck);
            file.WriteString(section, "track_id", FormatIdList(c.track_id));
            file.WriteInt(section, "racer_ck", c.racer_ck);
            file.WriteString(section, "racer_id", FormatIdList(c.racer_id));
            file.WriteInt(section, "vehicle_ck", c.vehicle_ck);
            file.WriteString(section, "vehicle_id", FormatIdList(c.vehicle_id));
            file.WriteInt(section, "champ_ck", c.champ_ck);
            file.WriteString(section, "champ_id", FormatIdList(c.champ_id));
        } else {
            file.WriteString(section, "tests", FormatIdList(c.tests));
            file.WriteString(section, "selection", FormatIdList(c.selection));
        }
        // The parent is taken from the place in the tree and not from c.child_of, so a criterion
        // moved in memory is saved under its present parent.
        file.WriteInt(section, "child_of", parentId);
        number = SaveCriteria(file, c.children, family, c.item_id, number + 1);
    }
    return number;
}

bool CDBSelection::Write() const
{
    pelmora::profile::ProfileFile file(m_filePath);
    // The existing content is read first so that keys and sections not written here survive the
    // save.
    file.Load();
    file.WriteInt(kSelection, "Style", m_style);
    file.WriteInt(kChampTrack, "Championship", m_championship);
    file.WriteInt(kChampTrack, "Track", m_track);
    file.WriteInt(kCustom, "Selection", m_customSelection);
    file.WriteInt(kHisto, "Period", m_period);
    // The count comes from the save itself, which runs first. When the list shrinks from five to
    // three, sections 03 and 04 remain in the file, but the lower count makes the next load pass
    // over them.
    file.WriteInt(kCustom, CountKey(kByCriteria), SaveCriteria(file, m_byCriteria, kByCriteria, 0, 0));
    file.WriteInt(kCustom, CountKey(kBySelection), SaveCriteria(file, m_bySelection, kBySelection, 0, 0));
    return file.Save();
}

// ------------------------------------------------------------------ lists

std::string CDBSelection::FormatIdList(const std::vector<std::int32_t>& ids)
{
    // Each id is followed by a comma, the last one too: 3 and 17 give "3,17,", and an empty list
    // gives an empty text.
    std::string out;
    for (std::int32_t id : ids)
        out += std::to_string(id) + ",";
    return out;
}

std::vector<std::int32_t> CDBSelection::ParseIdList(const std::string& text)
{
    std::vector<std::int32_t> out;
    std::size_t start = 0;
    // Empty pieces are skipped, so the closing comma of "3,17," adds no extra id. The loop also
    // runs with start at the end of the text, which finds an empty piece and then stops.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(static_cast<std::int32_t>(pelmora::LeadingInt(std::string_view(text).substr(start, end - start))));
        start = end + 1;
    }
    return out;
}

// ------------------------------------------------------------------ period

void CDBSelection::PeriodRange(int period, std::time_t now, std::int64_t& from, std::int64_t& to)
{
    // "Historical": both ends at one fixed instant, so nothing passes.
    if (period == kHistorical) {
        from = to = LocalInstant(1970, 7, 21, 1, 4, 7);
        return;
    }
    const std::int64_t midnight = LocalMidnight(now);
    // The last second of the day, because both ends of a range count as inside. With midnight at
    // M, today runs from M to M + 86399 and yesterday from M - 86400 to M - 1.
    const std::int64_t endOfDay = midnight + kDay - 1;
    from = midnight;
    to = endOfDay;
    switch (period) {
    case kYesterday: from = midnight - kDay; to = endOfDay - kDay; break;
    // The longer periods end today and include it: six days back plus today makes seven days, and
    // the month covers thirty days back plus today.
    case kPastWeek: from = midnight - 6 * kDay; break;
    case kPastMonth: from = midnight - 30 * kDay; break;
    case kPast3Months: from = midnight - 90 * kDay; break;
    case kPastYear: from = midnight - 365 * kDay; break;
    default: break;  // today, and any unknown code
    }
}

// ------------------------------------------------------------------ static access

int CDBSelection::GetStyle() { return Instance().m_style; }
int CDBSelection::GetChampionship() { return Instance().m_championship; }
int CDBSelection::GetTrack() { return Instance().m_track; }
int CDBSelection::GetCustomSelection() { return Instance().m_customSelection; }
int CDBSelection::GetPeriod() { return Instance().m_period; }
std::int64_t CDBSelection::GetTimeFrom() { return Instance().m_timeFrom; }
std::int64_t CDBSelection::GetTimeTo() { return Instance().m_timeTo; }

void CDBSelection::GetCriteria(CustomSelectList& list, int family)
{
    // Hands out a copy, so edits to it take effect only through SetCriteria. An unknown family
    // leaves `list` as it was.
    CDBSelection& s = Instance();
    if (family == kByCriteria)
        list = s.m_byCriteria;
    else if (family == kBySelection)
        list = s.m_bySelection;
}

// The values of the other styles are kept, so switching back finds them again. The code is not
// checked here; TestPasses lets no test through for an unknown one.
void CDBSelection::SetStyle(int style) { Instance().m_style = style; }

void CDBSelection::SetChampionship(int id)
{
    CDBSelection& s = Instance();
    // Outside its own style the call is ignored without notice, as it is in SetTrack and
    // SetCustomSelection.
    if (s.m_style == kStyleChampTrack)
        s.m_championship = id;
}

void CDBSelection::SetTrack(int id)
{
    CDBSelection& s = Instance();
    if (s.m_style == kStyleChampTrack)
        s.m_track = id;
}

void CDBSelection::SetPeriod(int period)
{
    CDBSelection& s = Instance();
    // The code is stored only in the period style, whereas the time range follows the given period
    // in any style.
    if (s.m_style == kStylePeriod)
        s.m_period = period;
    PeriodRange(period, std::time(nullptr), s.m_timeFrom, s.m_timeTo);
}

void CDBSelection::SetCustomSelection(int itemId)
{
    CDBSelection& s = Instance();
    if (s.m_style == kStyleCustom)
        s.m_customSelection = itemId;
}

void CDBSelection::SetCriteria(const CustomSelectList& list, int family)
{
    // Replaces the family's whole tree. An unknown family returns before anything is changed or
    // written.
    CDBSelection& s = Instance();
    if (family == kByCriteria)
        s.m_byCriteria = list;
    else if (family == kBySelection)
        s.m_bySelection = list;
    else
        return;
    // A removed criterion's id must not select whatever criterion takes the id later.
    if (s.m_customSelection != 0 && FindCriterion(s.m_customSelection, s.m_byCriteria) == nullptr &&
        FindCriterion(s.m_customSelection, s.m_bySelection) == nullptr)
        s.m_customSelection = 0;
    // The criteria change only by the user's own edits: a file that cannot
    // take one is told every time. The criteria have no Save: the edit saves
    // them again (the command that made it names its own step).
    const pelmora::SettingsSaveAction edit(pelmora::SettingsSaveAction::kAskedByUser, {},
                                           "change the personal selections again");
    s.Write();
}

void CDBSelection::PurgeTest(std::int32_t testCode, const std::vector<std::int32_t>& runCodes)
{
    CDBSelection& s = Instance();
    // Only this family refers to test and run codes; the other one holds tracks, racers, vehicles
    // and championships. The file is written even if no reference was found.
    RemoveRefs(s.m_bySelection, testCode, runCodes);
    s.Write();
}

// ------------------------------------------------------------------ matching

bool CDBSelection::TestMatches(const CRSDbProve::tagPROVA_DB& test) { return Instance().TestPasses(test); }

bool CDBSelection::RunMatches(const CRSDbRunDragster::tagRUN_DB& run) { return Instance().RunPasses(run); }

bool CDBSelection::TestPasses(const CRSDbProve::tagPROVA_DB& test) const
{
    switch (m_style) {
    case kStyleChampTrack:
        // -2 in both means all tests and -1 in both means none, while a single -1 leaves that side
        // open. Championship 4 with track -1 passes all tests of championship 4, and championship
        // -1 with track 7 passes all tests on track 7. A -2 on one side only is compared like an
        // ordinary id.
        if (m_championship == -2 && m_track == -2)
            return true;
        if (m_championship == -1 && m_track == -1)
            return false;
        if (m_championship == -1)
            return test.CODICE_PISTA == m_track;
        if (test.CODICE_CAMPIONATO != m_championship)
            return false;
        return m_track == -1 || test.CODICE_PISTA == m_track;
    case kStylePeriod:
        // Uses the range fixed when the period was loaded or set, so it does not move on by itself
        // when midnight passes.
        return m_timeFrom <= test.DATAORA_PROVA && test.DATAORA_PROVA <= m_timeTo;
    case kStyleCustom:
        // A condition whose box is off passes, and the others must all hold: no box checked passes
        // every test, while a checked box with an empty list passes none. Parents and children of
        // the chosen criterion play no part.
        if (const CustomSelectParam* c = FindCriterion(m_customSelection, m_byCriteria))
            return (c->time_ck == 0 || (c->time_from <= test.DATAORA_PROVA && test.DATAORA_PROVA <= c->time_to)) &&
                   (c->champ_ck == 0 || Contains(c->champ_id, test.CODICE_CAMPIONATO)) &&
                   (c->track_ck == 0 || Contains(c->track_id, test.CODICE_PISTA)) &&
                   (c->racer_ck == 0 || Contains(c->racer_id, test.CODICE_PILOTA)) &&
                   (c->vehicle_ck == 0 || Contains(c->vehicle_id, test.CODICE_VEICOLO));
        if (const CustomSelectParam* c = FindCriterion(m_customSelection, m_bySelection))
            return Contains(c->tests, test.CODICE_PROVA);
        return false;
    default:
        return false;
    }
}

bool CDBSelection::RunPasses(const CRSDbRunDragster::tagRUN_DB& run) const
{
    // Runs are filtered only by a criterion that lists them; in the other styles the choice is
    // made on the tests alone.
    if (m_style != kStyleCustom)
        return true;
    if (FindCriterion(m_customSelection, m_byCriteria) != nullptr)
        return true;
    if (const CustomSelectParam* c = FindCriterion(m_customSelection, m_bySelection))
        return Contains(c->selection, run.CODICE_RUN);
    // With no matching criterion runs pass, although TestPasses then refuses every test in this
    // style.
    return true;
}
