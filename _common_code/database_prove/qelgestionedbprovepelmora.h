#pragma once
// The test database connection: championships, drivers, tracks, vehicles,
// tests and runs. It owns the six recordsets through which the program reads
// and writes them, and brings the runs table to the newest schema at every
// open, so that an older database is upgraded in place.
#include <filesystem>
#include <memory>
#include <string>

#include "_common_code/database_prove/rsdbnametables.h"
#include "_common_code/database_prove/rsdbprove.h"
#include "_common_code/database_prove/rsdbrundragster.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"

class CQELGestioneDBProvePelmora : public pelmora::SqliteDatabase {
public:
    static constexpr const char* kScriptName = "DrkTest_DB_200run.sql";

    CQELGestioneDBProvePelmora();
    ~CQELGestioneDBProvePelmora() override;

    // folder: the database folder without a trailing '/'. TRUE when the
    // connection is open, the six recordsets exist and the runs table is at
    // version 4; FALSE with errorText otherwise. A missing database file is
    // made from the shipped SQL first.
    int OpenTestDB(const std::string& folder, std::string& errorText);
    int CloseTestDB();
    int IsOpen() const { return m_bIsOpen; }

    static std::string GetDefaultDBName() { return "DrkTest_DB_200run"; }
    // The test database's file in the given DATABASE folder.
    static std::filesystem::path DatabaseFile(const std::string& folder);
    void SetDBName(const std::string& name) { m_strDBName = name; }
    // The DATABASE folder of the program folder, without a trailing '/'.
    static std::string DefaultFolder();

    int CreateRecordsets(std::string& errorText);
    void DeleteRecordsets();
    void CloseRecordsets();
    // Each adds the columns of its group that are missing, in one transaction,
    // and rebuilds the runs recordset.
    void UpgradeRunTableV2();
    void UpgradeRunTableV3();
    void UpgradeRunTableV4();

    std::string m_strDBName;
    std::unique_ptr<CRSDbProve> m_pRsProve;
    std::unique_ptr<CRSDbPiloti> m_pRsPiloti;
    std::unique_ptr<CRSDbRunDragster> m_pRsRun;
    std::unique_ptr<CRSDbCampionati> m_pRsCampionati;
    std::unique_ptr<CRSDbVeicoli> m_pRsVeicoli;
    std::unique_ptr<CRSDbPiste> m_pRsPiste;

private:
    void RebuildRunRecordset();

    int m_bIsOpen = 0;
};
