#pragma once
// The run manager's side of the personal selections that needs no window of
// its own: node ids of the selection tree, and emptying a by-selection
// criterion of the grid's selection.
#include <cstdint>
#include <vector>

class CPersonalSelectionCommands {
public:
    static constexpr const char* kRemoveQuestion =
        "Are you sure you want to permanently remove the selected item?\n"
        "Note that its sub items (if any) will be removed as well.";

    // The criterion id of a selection-tree node id (id x 1024 + family code).
    static std::int32_t CriterionIdOfNode(std::int32_t nodeId) { return nodeId / 1024; }

    // "Remove" of the grid's "Personal Selection" menu: takes the runs (and,
    // unless testId is -1, the test) out of the criterion of the node and out
    // of every sub-criterion's runs, then stores the family. False when the
    // criterion is no longer in the family (nothing stored).
    static bool RemoveSelection(std::int32_t nodeId, const std::vector<std::int32_t>& runCodes,
                                std::int32_t testId);
};
