#include "analysis/run_report/personalselectioncommands.h"

#include "analysis/core/dbselection.h"
#include "analysis/run_report/personalcriteria.h"

bool CPersonalSelectionCommands::RemoveSelection(std::int32_t nodeId, const std::vector<std::int32_t>& runCodes,
                                                 std::int32_t testId)
{
    CustomSelectList list;
    CDBSelection::GetCriteria(list, CDBSelection::kBySelection);
    if (!CPersonalCriteria::RemoveFromCriterion(CriterionIdOfNode(nodeId), list, runCodes, testId))
        return false;
    CDBSelection::SetCriteria(list, CDBSelection::kBySelection);
    return true;
}
