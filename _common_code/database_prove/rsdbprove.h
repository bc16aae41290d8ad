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

    // Reads the fingerprint of the test file at a path as text (the same
    // text for every copy of one download); none when the file holds no test
    // that can be read.
    using FingerprintReader = std::function<std::optional<std::string>(const std::string& path)>;

    // The table of the tests' fingerprints, beside the tests table: a row's
    // code and the fingerprint of the test it records. A row an earlier
    // version wrote has none until its test is proved (FindByFileOnDisk).
    static constexpr const char* kFingerprintTable = "TAB_IMPRONTE_PROVE";
    // The fingerprint recorded with the row of code; none for a row without
    // one, or when the database keeps no fingerprints (one that could not
    // take their table).
    std::optional<std::string> FingerprintOfRow(std::int32_t code);
    // The row of the test file at row->FilePath() (as kFindByFile names it)
    // that records the test of fingerprint: the newest row of that path with
    // that fingerprint, else the newest with none (an earlier version wrote
    // it). kRsNothing when every row of the path records another test (the
    // file was replaced by another test); otherTest, when given, then takes
    // the newest of those rows. As Find otherwise; the recordset is left closed.
    int FindRowOfTestAtFile(tagPROVA_DB* row, const std::string& fingerprint,
                            std::optional<tagPROVA_DB>* otherTest = nullptr);
    // Records fingerprint with the row of code, in place of one it had. A
    // database error is raised.
    void RecordFingerprint(std::int32_t code, const std::string& fingerprint);
    // The code of the row the last Add added.
    std::int32_t AddedCode() const { return m_addedCode; }

    // The row of the test file at path (UTF-8, on disk). A test is known by
    // its fingerprint (fingerprintOf; without it, by where its file lies):
    // - The rows of the file itself: those that name it so (kFindByFile,
    //   letter case included), or of the same file name with a folder that
    //   leads to that same file, a link on the way of either spelling taken as
    //   the system takes it. Of those, the row of the file's fingerprint is its
    //   row; a row of another fingerprint is another test's whose file was
    //   replaced (noted, for TellRowsLeftAside). A row without one (an earlier
    //   version wrote it) stands as the file's row, as it always did, and gets
    //   the file's fingerprint when it records the test the file holds (its
    //   name and date, and its runs where it records any: RecordsTestOfFile).
    // - Else a row of the file's fingerprint that no file holds now (its
    //   file is missing, or holds another test) passes to this file, which it
    //   then names (the file was renamed or moved); when one exists, only when
    //   it is the only such row. A row of the fingerprint whose file holds it
    //   makes this file a copy: it gets a row of its own, and the copy is noted.
    // - Else a row an earlier version wrote for this file, with its folder cut,
    //   in other letter cases or with '?' for a letter Windows-1252 lacks, which
    //   then names it (MendEarlierRow): only a row without a fingerprint that
    //   names no file now and records the test the file holds
    //   (RecordsTestOfFile, read through testOfFile when such a row is there),
    //   and only when no other row does.
    // A change is made after the look-up is made again under the write lock,
    // so that two registrations at once never both take a row. A row that
    // records the test's name and date but is left aside (its runs are others,
    // or several rows record the test) is noted, for TellRowsLeftAside. As
    // Find; a database error of the change is raised.
    int FindByFileOnDisk(tagPROVA_DB* row, const std::string& path, const TestOfFileReader& testOfFile,
                         const FingerprintReader& fingerprintOf = nullptr);
    // The fingerprint of the file at path (in normal form) when the last
    // FindByFileOnDisk read it there; none when it read none (not asked, no
    // test in the file, another file).
    std::optional<std::string> FileFingerprint(const std::string& path) const {
        return path == m_lookedUp ? m_fileFingerprint : std::nullopt;
    }
    // The file that the row the last FindByFileOnDisk found named before it
    // took that row over; empty when the look-up changed no row.
    const std::string& MendedFrom() const { return m_mendedFrom; }
    // Whether row records the test a file holds by its name and date: its
    // test name, and its date as a registration from the file writes it, or,
    // in the row of a download save (which has no test date), the time of the
    // save, which follows the conversion that dated the file by at most
    // kSaveSpan seconds.
    static bool RecordsTest(const tagPROVA_DB& row, const TestOfFile& test);
    // RecordsTest, and the runs of the runs table (RecordedRuns) are the runs
    // the file holds, where the row records any; empty when so, else why not.
    std::string WhyNotTestOfFile(const tagPROVA_DB& row, const TestOfFile& test);
    static constexpr std::int64_t kSaveSpan = 600;
    // The runs the runs table records for the test of code, in the order of
    // their numbers. A database error is raised.
    std::vector<RunOfTest> RecordedRuns(std::int32_t code);
    // Tells once, one message for each cause, the rows FindByFileOnDisk left
    // aside whose test file has a row of its own by now: each row (its test,
    // date and file), why it was left aside and what to do; and the files
    // registered as copies of another row's test, with that test and its
    // file. A row is told once in a run of the program; one whose file has no
    // row yet waits for a later call. What the database cannot answer leaves
    // the notes for later.
    void TellRowsLeftAside();
    // The first test of row's track that has a map name and another file;
    // the row where the walk stopped is copied into row.
    int FindByTrackAndFile(tagPROVA_DB& row);

private:
    std::string m_mendedFrom;
    std::optional<std::string> m_fileFingerprint;
    std::string m_lookedUp;
    std::int32_t m_addedCode = 0;
    // What a look-up reads of the file, each once and only when asked.
    struct FileReading {
        const TestOfFileReader& testOf;
        const FingerprintReader& fingerprintOf;
        std::optional<std::optional<TestOfFile>> test;
        std::optional<std::optional<std::string>> fingerprint;
        const std::optional<TestOfFile>& Test(const std::string& path);
        const std::optional<std::string>& Fingerprint(const std::string& path);
    };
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
        // The row found stands without a fingerprint and records the file's
        // test: it is to get the file's.
        bool proved = false;
        // The rows at the file's own path whose fingerprint is another test's.
        std::vector<tagPROVA_DB> replaced;
        // The rows of the file's fingerprint that no file holds now.
        std::vector<tagPROVA_DB> unheld;
        // A row of the file's fingerprint whose file holds it.
        std::optional<tagPROVA_DB> copyOf;
    };
    // The look-up of FindByFileOnDisk without a change; reading keeps what
    // was read of the file.
    FileLookUp LookUpFile(const tagPROVA_DB& wanted, const std::string& path, FileReading& reading);
    // The rows that name the file wanted names: so, or by a folder that
    // leads to it (real: where it lies; empty when it is not on disk), the
    // newest first. Into others, when given, the other rows of its file name
    // in any letter case, or as an earlier version wrote it. kRsNotOpened
    // when the table cannot be read.
    int RowsNamingFile(const tagPROVA_DB& wanted, const std::string& real, std::vector<tagPROVA_DB>& rows,
                       std::vector<tagPROVA_DB>* others);
    // Of the rows naming a file (RowsNamingFile, newest first), the one that
    // records the file's test: the first whose fingerprint is held()'s (read
    // only once a row has one; a file whose fingerprint cannot be read takes
    // that first row), else the first without one, which an earlier version
    // wrote (unproved then tells so). Rows of another fingerprint go into
    // replaced. With fingerprints false, no row's fingerprint is asked for.
    struct OwnRow {
        std::optional<tagPROVA_DB> row;
        bool unproved = false;
    };
    OwnRow OwnRowOf(const std::vector<tagPROVA_DB>& rows, bool fingerprints,
                    const std::function<std::optional<std::string>()>& held, std::vector<tagPROVA_DB>& replaced);
    // An earlier version cut a row's folder to 255 bytes and found a file's
    // row without regard to case: the row it wrote for the wanted file, which
    // names no file now, is given the wanted name and folder (in normal form),
    // so that it loads again, and copied into row. As Find; kRsNothing when
    // the row was not written.
    int MendEarlierRow(const tagPROVA_DB& earlier, const tagPROVA_DB& wanted, tagPROVA_DB* row);
    // Notes the rows a look-up of the file at path left aside.
    void NoteRowsLeftAside(const FileLookUp& found, const std::string& path);
};
