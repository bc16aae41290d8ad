#pragma once
// The run manager's personal selection commands that need the criteria
// dialogs and rules: "Send to criterion ..." runs "Add to Personal
// Selection", "Remove" empties a by-selection criterion of the grid's
// selection, and each drag from the grid gets a window-less drop check.
// The program installs one in every run manager view:
//     view->SetPersonalSelectionUi(std::make_unique<CPersonalSelectionCommands>());
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/run_manager/viewformprincipale.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"

class CDlg_AddToPersonal;

class CPersonalSelectionCommands : public IPersonalSelectionUi {
public:
    static constexpr const char* kRemoveQuestion = CViewFormPrincipale::kRemoveCriterionQuestion;

    // Runs the dialog modally and returns its result; tests put their own
    // in place (the default is CDlg_AddToPersonal::DoModal).
    using DialogRunner = std::function<int(CDlg_AddToPersonal& dialog)>;
    explicit CPersonalSelectionCommands(DialogRunner runner = {});

    // The criterion id of a selection-tree node id (id x 1024 + family code).
    static std::int32_t CriterionIdOfNode(std::int32_t nodeId) { return nodeId / 1024; }

    // "Remove" of the grid's "Personal Selection" menu: takes the runs (and,
    // unless testId is -1, the test) out of the criterion of the node and out
    // of every sub-criterion's runs, then stores the family. False when the
    // criterion is no longer in the family (nothing stored).
    static bool RemoveSelection(std::int32_t nodeId, const std::vector<std::int32_t>& runCodes,
                                std::int32_t testId);

    void SendToCriterion(std::int32_t testId, const std::vector<std::int32_t>& runCodes) override;
    bool RemoveFromCriterion(std::int32_t itemId, const std::vector<std::int32_t>& runCodes,
                             std::int32_t testId) override;
    std::unique_ptr<IRunDropObject> MakeDropObject(std::int32_t testId,
                                                  const std::vector<std::int32_t>& runCodes) override;

private:
    static bool RemoveFromItem(std::int32_t itemId, const std::vector<std::int32_t>& runCodes, std::int32_t testId);

    DialogRunner runner_;
};
