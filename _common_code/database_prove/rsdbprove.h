#pragma once
// The tests table: one row per registered test file, with its names, file,
// folder, dates and the codes of its championship, driver, track and vehicle.
#include <cstdint>
#include <string>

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

        // The row keeps its texts in Windows-1252, as every recordset does;
        // file names on disk are UTF-8. These two are the only crossings.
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
    // The row of the test file at path (UTF-8, on disk): the row that names
    // it so (kFindByFile, letter case included), else a row of the same file
    // name whose folder leads to that same file, a link on the way of either
    // spelling taken as the system takes it. A test is one test by where its
    // file lies. Else the row an earlier version wrote for it, with its folder
    // cut or in other letter cases (MendEarlierRow), which then names it.
    // As Find.
    int FindByFileOnDisk(tagPROVA_DB* row, const std::string& path);
    // The first test of row's track that has a map name and another file;
    // the row where the walk stopped is copied into row.
    int FindByTrackAndFile(tagPROVA_DB& row);

private:
    // An earlier version cut a row's folder to 255 bytes and found a file's
    // row without regard to case: the row it wrote for the wanted file, which
    // names no file now, is given the wanted name and folder (in normal form),
    // so that it loads again, and copied into row. As Find; kRsNothing when
    // the row was not written.
    int MendEarlierRow(const tagPROVA_DB& earlier, const tagPROVA_DB& wanted, tagPROVA_DB* row);
};
