/*
 * Links the run grid's personal selection commands to the criteria stored through CDBSelection.
 * Both removal calls end in RemoveFromItem, which loads the by-selection family into a local list,
 * edits it and stores it when the edit succeeds. Adding runs goes through CDlg_AddToPersonal,
 * either shown as a dialog or held by a drop object for one drag.
 */
#include "analysis/run_report/personalselectioncommands.h"

#include "analysis/core/dbselection.h"
#include "analysis/run_report/dlg_addtopersonal.h"
#include "analysis/run_report/personalcriteria.h"

namespace {

// The drop check of one drag: "Add to Personal Selection" without a window,
// its criteria taken when the drag starts.
class CDropOnCriterion : public IRunDropObject {
public:
    CDropOnCriterion(std::int32_t testId, const std::vector<std::int32_t>& runCodes)
        : check_(testId, runCodes, nullptr)
    {
        check_.PrepareCriteria();
    }
    bool CanAddTo(std::int32_t itemId) const override { return check_.CanAddTo(itemId); }
    bool AddToOnDrop(std::int32_t itemId) override { return check_.AddToOnDrop(itemId); }

private:
    CDlg_AddToPersonal check_;
};

}  // namespace

CPersonalSelectionCommands::CPersonalSelectionCommands(DialogRunner runner) : runner_(std::move(runner)) {}

bool CPersonalSelectionCommands::RemoveSelection(std::int32_t nodeId, const std::vector<std::int32_t>& runCodes,
                                                 std::int32_t testId)
{
    // A node id is divided back to its criterion here: 5123 is 5 x 1024 + 3, so it gives criterion
    // 5.
    return RemoveFromItem(CriterionIdOfNode(nodeId), runCodes, testId);
}

bool CPersonalSelectionCommands::RemoveFromCriterion(std::int32_t itemId, const std::vector<std::int32_t>& runCodes,
                                                     std::int32_t testId)
{
    return RemoveFromItem(itemId, runCodes, testId);
}

bool CPersonalSelectionCommands::RemoveFromItem(std::int32_t itemId, const std::vector<std::int32_t>& runCodes,
                                                std::int32_t testId)
{
    CustomSelectList list;
    CDBSelection::GetCriteria(list, CDBSelection::kBySelection);
    // The edit touches only the local list, so leaving here drops it and the stored family stays
    // as it was.
    if (!CPersonalCriteria::RemoveFromCriterion(itemId, list, runCodes, testId))
        return false;
    CDBSelection::SetCriteria(list, CDBSelection::kBySelection);
    return true;
}

void CPersonalSelectionCommands::SendToCriterion(std::int32_t testId, const std::vector<std::int32_t>& runCodes)
{
    CDlg_AddToPersonal dialog(testId, runCodes, nullptr);
    // Calling an empty std::function throws, hence the test. The dialog's result is ignored on
    // both paths.
    if (runner_)
        runner_(dialog);
    else
        dialog.DoModal();
}

std::unique_ptr<IRunDropObject> CPersonalSelectionCommands::MakeDropObject(std::int32_t testId,
                                                                           const std::vector<std::int32_t>& runCodes)
{
    return std::make_unique<CDropOnCriterion>(testId, runCodes);
}
