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
#include <vector>

#include "analysis/core/dbselection.h"

class CPersonalCriteria {
public:
    using Codes = std::vector<std::int32_t>;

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
