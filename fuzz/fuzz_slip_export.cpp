// Reads any byte string as a slip export file lying in the program folder:
// the run code, then every key through the run-record helper's parsers into a
// run record and its row, as the start-up applies it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "_common_code/database_prove/garvexexport.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/qelutilityruninfo.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto folder = fuzzsupport::Folder();
    {
        std::ofstream out(folder / "Garvexexport_fuzz.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CSlipExportReader<CQELUtilityRunInfo> reader(folder);
    std::vector<std::string> files;
    if (!reader.FindExportFiles(&files) || files.size() != 1) __builtin_trap();
    std::int32_t code = 0;
    const int known = reader.ReadRunCode(files[0], code);
    if (known ? code < 0 : code != -1) __builtin_trap();

    reader.SetFile(files[0]);
    RUNINFO record;
    std::memset(&record, 0, sizeof record);
    CRSDbRunDragster::tagRUN_DB row;
    slip_export_detail::ApplySlipValues(reader, record, row);
    // The text fields of the record stay terminated whatever the file holds.
    if (std::memchr(record.NOME_RUN, 0, sizeof record.NOME_RUN) == nullptr) __builtin_trap();
    if (std::memchr(record.NOTE_RUN, 0, sizeof record.NOTE_RUN) == nullptr) __builtin_trap();
    return 0;
}
