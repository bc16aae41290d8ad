#pragma once
// The four name tables of the test database (championships, drivers, tracks,
// vehicles): one name per row under a numeric code; code 0 is the default
// "None". The four classes are one design over different tables and columns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "_common_code/database_prove/rsdbrecordset.h"

// One row of a name table in memory.
struct NameTableRow {
    std::int32_t code = -1;
    std::string name;  // Windows-1252
};

using NameTableList = std::vector<std::pair<std::int32_t, std::string>>;

class CRSDbNameTable : public CRSDbRecordset {
public:
    // Find modes of the name tables beyond the shared ones.
    static constexpr int kFindByName = -5;
    static constexpr int kFindByCode = -6;

    CRSDbNameTable(pelmora::SqliteDatabase* database, const char* table, const char* counterColumn,
                   const char* codeColumn, const char* nameColumn);

    std::int32_t m_counter = 0;
    std::int32_t m_code = 0;
    std::string m_name;
    static constexpr int kFieldCount = 3;

    std::string GetDefaultSQL() const override { return "[" + table_ + "]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // 1 added; 0 not written or no positive code left; -1 empty name; -2 not opened.
    int Add(const NameTableRow& row);
    // 1 deleted; -1 no row with the code; -2 not opened.
    int DeleteByCode(const NameTableRow& row);
    // Renames the row of row.code (reopen) or the current row (no reopen).
    int UpdateByCode(const NameTableRow& row, int reopen);
    // Fills row by mode; filter is used by mode 0 (null gives -1).
    int Find(NameTableRow* row, int mode, const pelmora::RecordFilter* filter = nullptr, const std::string& sort = {});
    // 1 listed; 0 empty table; -1 no list; -2 not opened.
    int ListAll(NameTableList* list);

    // A test file's field keeps a name of up to this many bytes whole; a
    // longer one (a championship takes 100) is cut there, or one further
    // in a file that fills its field without an end mark.
    static constexpr std::size_t kCutNameLength = 39;
    // The rows a name read from a test file stands for: the row that holds it
    // as written (blanks after it aside), when there is one; else every row
    // that holds it in another letter case; else, for a name as long as its
    // field keeps (kCutNameLength or more), every row whose name begins with
    // it, since the field may have cut that name. One row is the value;
    // several are values the name cannot tell apart. 1 with rows; 0 none;
    // -2 not opened. The recordset is left closed.
    int FindRowsNamed(const std::string& name, std::vector<NameTableRow>& rows);
    // What one value of the table is called in a message: "championship",
    // "driver", "track" or "vehicle".
    const char* ValueWord() const;

    const std::string& CodeColumn() const { return codeColumn_; }
    const std::string& NameColumn() const { return nameColumn_; }

private:
    pelmora::RecordFilter CodeFilter(std::int32_t code) const;

    std::string table_;
    std::string counterColumn_;
    std::string codeColumn_;
    std::string nameColumn_;
};

class CRSDbCampionati : public CRSDbNameTable {
public:
    struct tagCAMPIONATO_DB : NameTableRow {};
    explicit CRSDbCampionati(pelmora::SqliteDatabase* database)
        : CRSDbNameTable(database, "TAB_CAMPIONATI", "COUNTER_TAB_CAMPIONATI", "CODICE_CAMPIONATO", "NOME_CAMPIONATO") {}
};

class CRSDbPiloti : public CRSDbNameTable {
public:
    struct tagPILOTA_DB : NameTableRow {};
    explicit CRSDbPiloti(pelmora::SqliteDatabase* database)
        : CRSDbNameTable(database, "TAB_PILOTI", "COUNTER_PILOTI", "CODICE_PILOTA", "NOME_PILOTA") {}
};

class CRSDbPiste : public CRSDbNameTable {
public:
    struct tagPISTA_DB : NameTableRow {};
    explicit CRSDbPiste(pelmora::SqliteDatabase* database)
        : CRSDbNameTable(database, "TAB_PISTE", "COUNTER_TAB_PISTE", "CODICE_PISTA", "NOME_PISTA") {}
};

class CRSDbVeicoli : public CRSDbNameTable {
public:
    struct tagVEICOLO_DB : NameTableRow {};
    explicit CRSDbVeicoli(pelmora::SqliteDatabase* database)
        : CRSDbNameTable(database, "TAB_VEICOLI", "COUNTER_TAB_VEICOLI", "CODICE_VEICOLO", "NOME_VEICOLO") {}
};
