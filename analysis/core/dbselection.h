#pragma once
// The run manager's selection: which tests of the test database the test and
// run grid lists (everything, one championship with all or one of its
// tracks, a period, or one personal criterion), and the user's personal
// criteria in two families: by criteria (time window and four restrictions)
// and by selection (tests and runs picked one by one). Criteria of a family
// form a tree.
//
// One object per process, created on first use by any static operation from
// "DBSelection.ini" in the program folder. The file is written back whenever
// Save is called (the selection tree does so after each choice, the criteria
// are saved as soon as they are replaced) and once more when the program
// releases the object at its end (Release), so a crash loses nothing that was
// chosen.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "_common_code/database_prove/rsdbprove.h"
#include "_common_code/database_prove/rsdbrundragster.h"

namespace pelmora::profile {
class ProfileFile;
}

// One personal criterion with its sub-criteria. Copies are deep.
struct CustomSelectParam {
    std::string name;               // Windows-1252, as stored in the file
    std::int32_t item_id = 0;       // unique across both families, 1 and up
    std::int32_t time_ck = 0;
    std::int64_t time_from = 0;
    std::int64_t time_to = 0;
    std::int32_t champ_ck = 0;
    std::vector<std::int32_t> champ_id;
    std::int32_t track_ck = 0;
    std::vector<std::int32_t> track_id;
    std::int32_t racer_ck = 0;
    std::vector<std::int32_t> racer_id;
    std::int32_t vehicle_ck = 0;
    std::vector<std::int32_t> vehicle_id;
    std::vector<std::int32_t> selection;  // by selection: CODICE_RUN of the chosen runs
    std::vector<std::int32_t> tests;      // by selection: CODICE_PROVA of the chosen tests
    std::int32_t child_of = 0;
    std::vector<CustomSelectParam> children;
};

using CustomSelectList = std::vector<CustomSelectParam>;

class CDBSelection {
public:
    static constexpr const char* kFileName = "DBSelection.ini";

    enum Style : int { kStyleChampTrack = 0, kStylePeriod = 1, kStyleCustom = 2 };
    enum Family : int { kByCriteria = 0, kBySelection = 1 };
    enum Period : int {
        kHistorical = 16, kToday = 17, kYesterday = 18, kPastWeek = 19,
        kPastMonth = 20, kPast3Months = 21, kPastYear = 22,
    };
    // Criterion ids are multiplied by 1024 in the selection tree's node ids,
    // which are 32-bit: ids from this value on are refused at load.
    static constexpr std::int32_t kItemIdLimit = 1 << 21;

    static int GetStyle();
    static int GetChampionship();
    static int GetTrack();
    static int GetCustomSelection();
    static int GetPeriod();
    // The caller's list is emptied and receives a deep copy of the family's
    // top-level criteria; a family above 1 leaves it untouched.
    static void GetCriteria(CustomSelectList& list, int family);

    static void SetStyle(int style);
    // Stored only while the style is 0.
    static void SetChampionship(int id);
    static void SetTrack(int id);
    // Stored only while the style is 1; the range follows the code always.
    static void SetPeriod(int period);
    // Stored only while the style is 2.
    static void SetCustomSelection(int itemId);
    // Replaces the family's list by a copy and saves, as a save the user
    // asked for. A custom selection whose criterion is no longer in either
    // family falls back to 0.
    static void SetCriteria(const CustomSelectList& list, int family);

    static bool TestMatches(const CRSDbProve::tagPROVA_DB& test);
    static bool RunMatches(const CRSDbRunDragster::tagRUN_DB& run);

    // Drops a removed test and its runs from every by-selection criterion and
    // saves, so that a later test that receives the same code does not
    // inherit the membership.
    static void PurgeTest(std::int32_t testCode, const std::vector<std::int32_t>& runCodes);

    // Writes the file now; true when it was written.
    static bool Save();
    // Writes the file and destroys the object (program exit); the next static
    // call reads the file again.
    static void Release();

    // The period's range (seconds since 1970).
    static std::int64_t GetTimeFrom();
    static std::int64_t GetTimeTo();
    // The range of a period code as the settings compute it at `now`.
    static void PeriodRange(int period, std::time_t now, std::int64_t& from, std::int64_t& to);

    // "12,15," for 12 and 15; "" for none.
    static std::string FormatIdList(const std::vector<std::int32_t>& ids);
    // Pieces between commas, empty ones skipped, each read as a base-10 integer
    // (leading blanks skipped; a piece without digits gives 0).
    static std::vector<std::int32_t> ParseIdList(const std::string& text);

    ~CDBSelection();
    CDBSelection(const CDBSelection&) = delete;
    CDBSelection& operator=(const CDBSelection&) = delete;

private:
    CDBSelection();
    static CDBSelection& Instance();

    void Load();
    void LoadCriteria(const pelmora::profile::ProfileFile& file, CustomSelectList& list, int family,
                      std::vector<std::int32_t>& seenIds);
    static void NestCriteria(CustomSelectList& list);
    static const CustomSelectParam* FindCriterion(std::int32_t itemId, const CustomSelectList& list);
    static int SaveCriteria(pelmora::profile::ProfileFile& file, const CustomSelectList& list, int family,
                            std::int32_t parentId, int number);
    bool Write() const;
    bool TestPasses(const CRSDbProve::tagPROVA_DB& test) const;
    bool RunPasses(const CRSDbRunDragster::tagRUN_DB& run) const;

    int m_style = 0;
    int m_championship = -1;
    int m_track = -1;
    int m_period = kHistorical;
    int m_customSelection = 0;
    std::int64_t m_timeFrom = 0;
    std::int64_t m_timeTo = 0;
    std::string m_filePath;
    CustomSelectList m_byCriteria;
    CustomSelectList m_bySelection;

    static std::unique_ptr<CDBSelection> s_instance;
};
