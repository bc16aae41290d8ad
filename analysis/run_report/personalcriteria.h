#pragma once
// The rules of the personal criteria, apart from any window: finding a
// criterion in a family tree, keeping sub-criteria inside their parents,
// which criteria can still take a run, adding and removing runs, numbering
// and naming new criteria and checking names. The criteria editor, the "Add
// to Personal Selection" dialog, the drop checks of a drag onto the selection
// tree and the run manager's commands all go through here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/core/dbselection.h"

// One run and one test of the by-selection lists: every test of the test
// database that has runs, newest row first, its runs in table order. The same
// records make up the two trees of the criteria editor.
struct tagRUN_ENTRY {
    std::int32_t code = 0;  // CODICE_RUN
    std::string name;       // NOME_RUN, Windows-1252
};
struct tagTEST_ENTRY {
    std::int32_t code = 0;  // CODICE_PROVA
    std::string name;       // NOME_PROVA, Windows-1252
    std::vector<tagRUN_ENTRY> runs;
};
using TestEntryList = std::vector<tagTEST_ENTRY>;

class CPersonalCriteria {
public:
    using Codes = std::vector<std::int32_t>;
    // (code, name) rows of a name table in the order they were read.
    using CodeNames = std::vector<std::pair<std::int32_t, std::string>>;

    // Searches the list in order and, before the next element, the whole
    // subtree of each element. True with the list that directly holds the
    // criterion and its position there; false leaves the outputs unchanged.
    static bool LocateCriterion(std::int32_t itemId, CustomSelectList& list, CustomSelectList*& holder,
                                std::size_t& position);
    static CustomSelectParam* FindCriterion(std::int32_t itemId, CustomSelectList& list);
    static const CustomSelectParam* FindCriterion(std::int32_t itemId, const CustomSelectList& list);

    // By selection: removes from the criterion's selection, and recursively
    // from its descendants', every run its parent does not select. Returns
    // the parent's selection, or null for a criterion without a parent in the
    // list. The tests lists are not touched.
    static const Codes* RestrictSelectionToParent(CustomSelectParam& criterion, CustomSelectList& list);

    // By criteria: makes the criterion and its descendants obey their parents
    // for one setting (0 time window, 1 championships, 2 tracks, 3 racers,
    // 4 vehicles; any other kind does nothing).
    static void InheritFromParent(CustomSelectParam& criterion, int kind, CustomSelectList& list);

    // The flag and the code list of a restriction kind (1 championships,
    // 2 tracks, 3 racers, 4 vehicles; anything else is taken as 4).
    static std::int32_t& RestrictionFlag(CustomSelectParam& criterion, int kind);
    static Codes& RestrictionCodes(CustomSelectParam& criterion, int kind);

    // What the editor shows for one restriction of a by-criteria criterion.
    struct RestrictionOffer {
        std::int32_t code = 0;
        std::string name;
        bool ticked = false;
    };
    struct RestrictionDisplay {
        bool flag = false;       // the check box state
        bool inherited = false;  // the parent has the restriction: the check box is locked
        std::vector<RestrictionOffer> offers;
    };
    // `shown` is the copy of the criterion being shown: it is made to obey its
    // parent for the kind first. A parent with the restriction offers its own
    // codes in its order, else every row of the table is offered; a code
    // without a name is left out.
    static RestrictionDisplay ShowRestriction(CustomSelectParam& shown, int kind, CustomSelectList& list,
                                              const CodeNames& rows,
                                              const std::map<std::int32_t, std::string>& names);

    // --- adding runs to a by-selection criterion
    // One criterion as a target of an addition: it can take the runs when at
    // least one candidate is missing from it; the candidates of its children
    // are the runs it already holds.
    struct AddTarget {
        std::string name;
        std::int32_t itemId = 0;
        bool canAdd = false;
        std::vector<AddTarget> children;
    };
    static std::vector<AddTarget> BuildAddTargets(const CustomSelectList& list, const Codes& runCodes);
    // The targets by item id (an id met twice keeps its first answer).
    static std::map<std::int32_t, bool> BuildDropPermissions(const CustomSelectList& list, const Codes& runCodes);
    // Appends to the criterion the candidates it lacks (those of its
    // ancestors' holdings) and the test when absent. True when found.
    static bool AddToCriterion(std::int32_t itemId, CustomSelectList& list, const Codes& runCodes,
                               std::int32_t testId);

    // Removes runs (and, unless testId is -1, the test) from a by-selection
    // criterion and prunes its sub-criteria. False when the criterion is not
    // in the list (nothing changed).
    static bool RemoveFromCriterion(std::int32_t itemId, CustomSelectList& list, const Codes& runCodes,
                                    std::int32_t testId);

    // --- numbering, naming, checking
    // The smallest positive id that no criterion of either family uses.
    static std::int32_t SmallestFreeId(const CustomSelectList& byCriteria, const CustomSelectList& bySelection);
    // "<parent>.<n>" with the smallest n whose name no sibling carries.
    static std::string MakeUniqueName(const std::string& parentName, const std::vector<std::string>& siblings);
    // "Criterion # <n>" with the smallest n whose name no top-level item carries.
    static std::string MakeUniqueTopLevelName(const std::vector<std::string>& topLevel);
    // A typed name ends before its first section sign (Windows-1252 0xA7).
    static std::string CutName(const std::string& typed);
    // Number of criteria of a family tree, all levels.
    static int CountCriteria(const CustomSelectList& list);

    enum NameCheck : int { kNameOk = 0, kNameDuplicate = 1, kNameEmpty = 2 };
    // Checks every name of the list, depth first. Empty means blank after
    // trimming; a duplicate is another by-criteria criterion whose trimmed
    // name equals this trimmed name (case-sensitive).
    static int ValidateNames(const CustomSelectList& list, const CustomSelectList& byCriteria);
    static const char* NameCheckText(int result);
    static std::string Trim(const std::string& text);

    // Start later than end: the text the date pickers show.
    static constexpr const char* kInvalidPeriodText =
        "Invalid date: beginning of selection period must be before end of period";
    // The editor disables "Add Criterion ..." from this many tree items on
    // (the two family roots included).
    static constexpr int kMaxTreeItems = 32;
};

// The two trees of a by-selection criterion in the editor: the runs that may
// still be chosen and the runs it selects, grouped under their tests. A test
// stays in a tree only while it has runs there.
class CSelectionTrees {
public:
    using Codes = CPersonalCriteria::Codes;
    using Tree = TestEntryList;

    const Tree& Available() const { return m_available; }
    const Tree& Selected() const { return m_selected; }
    void Clear();

    // Builds both trees for the criterion from the test entries. `allowed` is
    // the parent's selection (null for a top-level criterion: every run may be
    // chosen). Brings the criterion's tests list in line with its selection
    // for every test shown.
    void Fill(const TestEntryList& entries, CustomSelectParam& criterion, const Codes* allowed);

    // Moves the test at testIndex of the source tree (available when adding,
    // selected when removing) with all its runs, or only its run at runIndex,
    // to the end of the other tree, and records the move in the criterion.
    // False when the indexes name nothing.
    bool Move(bool add, std::size_t testIndex, int runIndex, CustomSelectParam& criterion);

private:
    Tree m_available;
    Tree m_selected;
};
