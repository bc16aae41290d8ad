#pragma once
// What the test and run grid shows, apart from any widget: the tests of the
// test database that pass the selection, from the last row of the tests
// table to the first, each with its runs that pass. A test that has no run
// rows yet gets them from its file on the way (registration); a run without
// a name or notes receives default texts, written into the file as well.
// When the runs table cannot take them, the runs are listed as the file
// gives them and the listing says once which tests these are.
//
// Texts are Windows-1252, as the recordsets hold them; the grid converts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "_common_code/database_prove/rsdbprove.h"
#include "_common_code/database_prove/rsdbrundragster.h"

class CQELGestioneDBProvePelmora;
class CQELGestioneDRKdragster;
class CPelmoraDoc;
struct RUNINFO;

class CTestRunListing {
public:
    using tagPROVA_DB = CRSDbProve::tagPROVA_DB;
    using tagRUN_DB = CRSDbRunDragster::tagRUN_DB;

    // Row kinds (the grid's images).
    enum Kind : int { kTestLoaded = 20, kTestNotLoaded = 21, kRunNotLoaded = 23, kRunLoaded = 24 };

    struct Run {
        // The codes and the columns the grid shows: CODICE_RUN, CODICE_PROVA,
        // NUMERO_RUN, NOME_RUN, NOTE_RUN, DATE_TIME, CODICE_TIPO_RUN, the
        // TIMENEW_ reaction time and the slip's five TIMENEW_ times, which
        // tell whether the elapsed time is contradicted.
        tagRUN_DB row;
        bool loaded = false;
    };
    struct Test {
        tagPROVA_DB row;
        bool loaded = false;
        std::vector<Run> runs;
    };

    // Lists the tests that pass CDBSelection. The document (may be null)
    // tells which tests and runs are loaded; unitFlags go to every open of a
    // test file (null: the application's). The runs table is read once for all tests.
    // Tests without run rows are read from their files, shown as a progress task.
    // testsInTable (when given) gets the number of rows of the tests table,
    // 0 when it cannot be read.
    static std::vector<Test> Build(CQELGestioneDBProvePelmora& database, const CPelmoraDoc* document,
                                   const unsigned char* unitFlags, int runLengthCode,
                                   std::size_t* testsInTable = nullptr);
    static constexpr const char* kRunsProgressText = "Reading the runs of new tests from their files";

    // What entering a test's runs into the runs table gave.
    struct Registered {
        bool opened = true;              // false: the file could not be opened (a message was shown)
        int added = 0;                   // rows added
        std::vector<tagRUN_DB> unstored;  // the file's runs when the table did not take them (no codes)
        std::string failure;             // why it did not, as the database says
    };
    // Enters the runs of the test's file into the runs table, all or none.
    static Registered RegisterRuns(CQELGestioneDBProvePelmora& database, const tagPROVA_DB& test,
                                   CQELGestioneDRKdragster& work, const unsigned char* unitFlags, int runLengthCode);
    // The rows of the runs of the opened test `work` for the test `testCode`.
    // A run without a name or notes gets its default texts in `work` first;
    // modified is set then, for the file to take them.
    static std::vector<tagRUN_DB> RunRows(CQELGestioneDRKdragster& work, std::int32_t testCode, int runLengthCode,
                                          bool& modified);
    // Adds the rows to the runs table, all or none, inside the caller's write
    // transaction when there is one; empty when they are in, else why not.
    static std::string AddRunRows(CQELGestioneDBProvePelmora& database, const std::vector<tagRUN_DB>& rows);
    // The run length code of the settings, 0 without settings.
    static int SettingsRunLengthCode();

    // Cells of a run row, columns 1 to 7: date and time, reaction time,
    // elapsed time (ElapsedTime), run type, notes, "", "".
    static std::vector<std::string> RunCells(const tagRUN_DB& run, int runLengthCode);
    // Cells of a test row, columns 1 to 7: five empty cells, folder, file name
    // (as the disk names them, UTF-8).
    static std::vector<std::string> TestCells(const tagPROVA_DB& test);
    // The elapsed time as the Elapsed time column gives it, from the five
    // times of a slip as it shows them (ten-thousandths of 60, 330, 660 or
    // 500, 1000 and 1320 ft): the time of the race length the run length code
    // selects, "----" when the slip lacks it, marked " (!)" when the slip
    // leaves it out as contradicting its other times.
    static std::string ElapsedTime(const std::array<std::int32_t, 5>& slip, int runLengthCode);
    // The name given to a run without one: "Run %d - %s" with its elapsed
    // time as ElapsedTime gives it, or "Run %d" when the slip lacks that time
    // or leaves it out. The name is stored, so it holds no "----" and no mark
    // that a later correction of the slip would leave standing.
    static std::string DefaultRunName(const RUNINFO& record, int runLengthCode);
};
