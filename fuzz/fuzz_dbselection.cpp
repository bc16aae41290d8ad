// Reads any byte string as "DBSelection.ini", then works the settings as the
// run manager does: both families' criteria, matching, and the write-back,
// which must read again to the same criteria.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "analysis/core/dbselection.h"
#include "fuzz/fuzz_support.h"

namespace {

// The order counts: the same entries in another order are not equal. Children are compared by the
// same rule at every depth, and two empty lists are equal, which ends the recursion.
bool SameCriteria(const CustomSelectList& a, const CustomSelectList& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CustomSelectParam& x = a[i];
        const CustomSelectParam& y = b[i];
        if (x.item_id != y.item_id || x.name != y.name || x.champ_id != y.champ_id || x.track_id != y.track_id ||
            x.racer_id != y.racer_id || x.vehicle_id != y.vehicle_id || x.selection != y.selection ||
            x.tests != y.tests || !SameCriteria(x.children, y.children))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto folder = fuzzsupport::Folder();
    {
        // The inner block closes the stream, so all bytes are in the file before the settings are
        // read.
        std::ofstream out(folder / CDBSelection::kFileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CustomSelectList criteria, selection;
    CDBSelection::GetCriteria(criteria, CDBSelection::kByCriteria);
    CDBSelection::GetCriteria(selection, CDBSelection::kBySelection);
    CDBSelection::GetStyle();
    CDBSelection::GetPeriod();
    CDBSelection::GetTimeFrom();

    CRSDbProve::tagPROVA_DB test;
    test.CODICE_PROVA = 1;
    CRSDbRunDragster::tagRUN_DB run;
    run.CODICE_RUN = 1;
    // The run carries the code of the test above, so the two belong together.
    run.CODICE_PROVA = 1;
    CDBSelection::TestMatches(test);
    CDBSelection::RunMatches(run);
    CDBSelection::PurgeTest(2, {3, 4});

    // What is written back reads again as the same criteria.
    CDBSelection::GetCriteria(criteria, CDBSelection::kByCriteria);
    CDBSelection::GetCriteria(selection, CDBSelection::kBySelection);
    // Released between the two reads, so that the second one does not simply repeat what was
    // already loaded.
    CDBSelection::Release();
    CustomSelectList again, againSel;
    CDBSelection::GetCriteria(again, CDBSelection::kByCriteria);
    CDBSelection::GetCriteria(againSel, CDBSelection::kBySelection);
    // The trap ends the process, which makes the fuzzer report this input as a crash.
    if (!SameCriteria(criteria, again) || !SameCriteria(selection, againSel)) __builtin_trap();
    // The fuzzer calls this function repeatedly in one process, so the settings are released
    // before the next input arrives.
    CDBSelection::Release();
    return 0;
}
