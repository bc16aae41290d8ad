#pragma once
// The rows of the runs table that a program writes for the runs of a test
// file built with drktest::Test600, as statements to run on the database.
#include <cstdint>
#include <string>
#include <vector>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"

namespace testdb {

// One row per run of `test`, for the test of code testCode: its number, when
// it was made (local time, as every date of a row) and the times of its slip
// in both units (the builder writes no reaction time). Run codes count up
// from firstRunCode.
inline std::vector<std::string> RunRowsSql(long long testCode, const drktest::Test600& test,
                                           long long firstRunCode)
{
    // A time in ten-thousandths the file leaves 0 is the load's from its
    // milliseconds.
    const auto tenThousandths = [](std::int32_t given, std::int32_t ms) { return given != 0 ? given : ms * 10; };
    std::vector<std::string> sql;
    long long runCode = firstRunCode;
    for (const drktest::Run& run : test.runs) {
        const std::int32_t ms[5] = {run.time0060, run.time0330, run.time0660, run.time1000, run.time1320};
        std::string values = std::to_string(runCode++) + ", " + std::to_string(testCode) + ", " +
                             std::to_string(run.number) + ", 'Run " + std::to_string(run.number) + "', '" +
                             pelmora::TimeToLocalIso(run.date) + "', 0";
        for (const std::int32_t time : ms) values += ", " + std::to_string(time);
        values += ", " + std::to_string(tenThousandths(run.timeNew0060, run.time0060));
        for (std::size_t i = 1; i < 5; ++i) values += ", " + std::to_string(tenThousandths(0, ms[i]));
        sql.push_back("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, DATE_TIME, TIME_REACTION, "
                      "TIME_0060, TIME_0330, TIME_0660, TIME_1000, TIME_1320, TIMENEW_0060, TIMENEW_0330, "
                      "TIMENEW_0660, TIMENEW_1000, TIMENEW_1320) VALUES (" + values + ")");
    }
    return sql;
}

}  // namespace testdb
