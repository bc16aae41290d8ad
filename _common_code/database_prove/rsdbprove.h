#pragma once
// The tests table: one row per registered test file, with its names, file,
// folder, dates and the codes of its championship, driver, track and vehicle.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "_common_code/database_prove/rsdbrecordset.h"

class CRSDbProve : public CRSDbRecordset {
public:
    struct tagPROVA_DB {
        tagPROVA_DB();
        std::int32_t CODICE_PROVA = -1;
        std::string NOME_PROVA;
        std::string NOME_FILE;
        std::string PATH_FILE;
        std::int64_t DATAORA_FILE = 0;  // calendar time; the current time after construction
        std::int32_t IS_IMPORTATO = 0;
        std::int32_t CODICE_TIPOPROVA = -1;
        std::int32_t CODICE_VEICOLO = -1;
        std::int32_t CODICE_PILOTA = -1;
        std::int32_t CODICE_CAMPIONATO = -1;
        std::int32_t CODICE_PISTA = -1;
        std::string COMMENTO;
        std::int64_t DATAORA_PROVA = 0;
        std::int32_t NUMERO_GIRI_PROVA = -1;
        std::int32_t NUMERO_GIRO_BEST = -1;
        std::int32_t TEMPO_GIRO_BEST = -1;
        std::string NOME_MAPPA;

        // The row keeps its texts in Windows-1252, as every recordset does,
        // but for NOME_FILE and PATH_FILE: those name the file as the disk
        // does (UTF-8, any letters), so that no two folders share a row.
        // The test file's path on disk.
        std::string FilePath() const;
        // NOME_FILE and PATH_FILE from a path on disk (folder up to its last
        // '/'), in its normal form: a row names a file one way only, however
        // the path that led to it was written.
        void SetFile(const std::string& path);
    };

    // Find modes of the tests table beyond the shared ones.
    static constexpr int kFindByFile = -5;
    static constexpr int kFindByMap = -6;
    static constexpr int kFindByTrack = -7;
    static constexpr int kFindByVehicle = -8;
    static constexpr int kFindByDriver = -9;
    static constexpr int kFindByChampionship = -10;
    static constexpr int kFindByCode = -11;
    static constexpr int kFindByTrackAndChampionship = -12;

    explicit CRSDbProve(pelmora::SqliteDatabase* database);

    std::int32_t m_COUNTER_TAB_PROVE = 0;
    tagPROVA_DB m_row;  // the bound columns of the current row
    static constexpr int kFieldCount = 18;

    std::string GetDefaultSQL() const override { return "[TAB_PROVE]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // 1 added; 0 not written or no positive code left; -1 test name, file
    // name or folder empty; -2 not opened. The record's own code is ignored.
    int Add(const tagPROVA_DB& row);
    int DeleteByCode(const tagPROVA_DB& row);
    int UpdateByCode(const tagPROVA_DB& row, int reopen);
    int Find(tagPROVA_DB* row, int mode, const pelmora::RecordFilter* filter = nullptr);
    // One run of a test as its file holds it and its row of the runs table
    // records it: its number, when it was made and the times of its slip
    // (milliseconds: reaction, 60, 330, 660, 1000 and 1320 ft).
    struct RunOfTest {
        std::int32_t number = 0;
        std::int64_t date = 0;
        std::int32_t times[6] = {};
    };
    // What a test file holds of its test that a row records: the test's
    // name (Windows-1252, as the row keeps it), its date and its runs, in the
    // order of their numbers.
    struct TestOfFile {
        std::string name;
        std::int64_t date = 0;
        std::vector<RunOfTest> runs;
    };
    // Reads that from the test file at a path; none when the file holds no
    // test that can be read.
    using TestOfFileReader = std::function<std::optional<TestOfFile>(const std::string& path)>;

    // The row of the test file at path (UTF-8, on disk): the row that names
    // it so (kFindByFile, letter case included), else a row of the same file
    // name whose folder leads to that same file, a link on the way of either
    // spelling taken as the system takes it. A test is one test by where its
    // file lies. Else the row an earlier version wrote for it, with its folder
    // cut or in other letter cases, which then names it (MendEarlierRow):
    // only a row that names no file now, that records the test the file
    // holds (RecordsTest, read through testOfFile when such a row is there)
    // and whose runs (RecordedRuns) are the runs it holds, their number,
    // dates and times, for a name and a date alone are no proof; and only
    // when no other row does. The look-up is made again under the write lock
    // before the row is changed, so that two registrations at once never both
    // take it. A row that records the test's name and date but is left aside
    // (its runs are others, or several rows record the test) is noted, for
    // TellRowsLeftAside. As Find; a database error of the change is raised.
    int FindByFileOnDisk(tagPROVA_DB* row, const std::string& path, const TestOfFileReader& testOfFile);
    // The file that the row the last FindByFileOnDisk found named before it
    // took that row over; empty when the look-up changed no row.
    const std::string& MendedFrom() const { return m_mendedFrom; }
    // Whether row records the test a file holds by its name and date: its
    // test name, and its date as a registration from the file writes it, or,
    // in the row of a download save (which has no test date), the time of the
    // save, which follows the conversion that dated the file by at most
    // kSaveSpan seconds.
    static bool RecordsTest(const tagPROVA_DB& row, const TestOfFile& test);
    static constexpr std::int64_t kSaveSpan = 600;
    // The runs the runs table records for the test of code, in the order of
    // their numbers. A database error is raised.
    std::vector<RunOfTest> RecordedRuns(std::int32_t code);
    // Tells once, in one message, the rows FindByFileOnDisk left aside whose
    // test file has a row of its own by now: each row (its test, date and
    // file), why it was left aside and what to do. A row is told once in a
    // run of the program; one whose file has no row yet waits for a later
    // call. What the database cannot answer leaves the notes for later.
    void TellRowsLeftAside();
    // The first test of row's track that has a map name and another file;
    // the row where the walk stopped is copied into row.
    int FindByTrackAndFile(tagPROVA_DB& row);

private:
    std::string m_mendedFrom;
    // What a look-up by a file found: its row (result 1), or else the rows
    // an earlier version wrote that record its test (IsEarlierRowOf,
    // RecordsTest).
    struct FileLookUp {
        int result = 0;
        tagPROVA_DB row;
        std::vector<tagPROVA_DB> earlier;
        // Rows that record the file's test by its name and date, with other
        // runs than the file holds, and why (RunsDifferText).
        std::vector<std::pair<tagPROVA_DB, std::string>> otherRuns;
    };
    // The look-up of FindByFileOnDisk without a change; test holds what the
    // file holds of its test once read.
    FileLookUp LookUpFile(const tagPROVA_DB& wanted, const std::string& path, const TestOfFileReader& testOfFile,
                          std::optional<std::optional<TestOfFile>>& test);
    // An earlier version cut a row's folder to 255 bytes and found a file's
    // row without regard to case: the row it wrote for the wanted file, which
    // names no file now, is given the wanted name and folder (in normal form),
    // so that it loads again, and copied into row. As Find; kRsNothing when
    // the row was not written.
    int MendEarlierRow(const tagPROVA_DB& earlier, const tagPROVA_DB& wanted, tagPROVA_DB* row);
    // Notes the rows a look-up of the file at path left aside.
    void NoteRowsLeftAside(const FileLookUp& found, const std::string& path);
};
