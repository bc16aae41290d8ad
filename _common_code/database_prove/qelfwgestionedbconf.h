#pragma once
// The configuration database connection: units, unit conversions, display
// units, sensors and sensor polylines. Opened read-only; its readers are the
// recordsets of rsconfigtables.h.
#include <filesystem>
#include <string>

#include "_common_code/database_recsetbase/sqlitedatabase.h"

class CQELFWGestioneDBConf : public pelmora::SqliteDatabase {
public:
    // File of the database in the DATABASE folder, and the shipped SQL from
    // which it is made when it is missing.
    static constexpr const char* kFileName = "Configs_20800QEL.db";
    static constexpr const char* kScriptName = "Configs_20800QEL.sql";

    CQELFWGestioneDBConf();
    ~CQELFWGestioneDBConf() override;

    // folder: the database folder ending in '/'. FALSE at once for an empty
    // folder (text untouched); TRUE at once when already open. Otherwise opens
    // read-only (creating the file from the shipped SQL when it is missing);
    // on failure the open flag is 0, the text goes to errorText, or to a
    // message box when errorText is null, and FALSE is returned.
    int OpenConfigDB(const std::string& folder, std::string* errorText);
    void CloseConfigDB();
    int IsOpen() const { return m_bIsOpen; }

    // The DATABASE folder of the program folder, with its trailing '/'.
    static std::string DefaultFolder();

private:
    int m_bIsOpen = 0;
};
