#pragma once
// The five read-only recordsets of the configuration database and the records
// they fill. Their user is the sensor conversion: it makes one of each on the
// configuration connection and calls the lookups below. Every lookup opens
// without a message box: a failure only writes the trace "Apri".
//
// Texts come out as Windows-1252 bytes (the degree sign is 0xB0), like every
// text of the program.
#include <cstdint>
#include <cstddef>
#include <string>

#include "_common_code/database_recsetbase/rsnewrecset.h"

#pragma pack(push, 1)
struct tagUNITA_VISUALIZ_DB {
    std::int32_t CODICE_UNITA_VISUALIZZATA = 0;  // display-unit code
    std::uint8_t CODE_UNITAMISURA_BASE = 0;      // the base unit it shows
    std::uint8_t NUM_DECIMALI = 0;               // decimals to show
};

struct tagCONVERSIONE_UNITA_DB {
    std::uint8_t CODE_UNITAMIS_BASE_IN = 0;   // base unit converted from
    std::uint8_t CODE_UNITAMIS_BASE_OUT = 0;  // base unit converted to
    float COEFF_A1 = 0.0f;                    // out = in * COEFF_A1 + COEFF_A0
    float COEFF_A0 = 0.0f;
};

struct tagSENSORE_DB {
    std::int32_t CODICE_SENSORE = 0;       // sensor type code
    std::uint8_t CODICE_UNITMIS_BASE = 0;  // base unit of the physical value
    std::uint8_t FUNZIONE_O_SPEZZATA = 0;  // 0/2 by type, 1 polynomial, 3+ polyline code
    float COEFF_A4 = 0.0f;
    float COEFF_A3 = 0.0f;
    float COEFF_A2 = 0.0f;
    float COEFF_A1 = 0.0f;
    float COEFF_A0 = 0.0f;
    std::int32_t TIPO_SENSORE = 0;
};

struct tagPUNTO_SPEZZATA {
    std::int32_t x = 0;  // raw value (ASCISSA_PUNTO)
    std::int32_t y = 0;  // value it maps to (ORDINATA_PUNTO)
};
#pragma pack(pop)

static_assert(sizeof(tagUNITA_VISUALIZ_DB) == 6);
static_assert(sizeof(tagCONVERSIONE_UNITA_DB) == 10);
static_assert(offsetof(tagCONVERSIONE_UNITA_DB, COEFF_A1) == 2);
static_assert(sizeof(tagSENSORE_DB) == 30);
static_assert(offsetof(tagSENSORE_DB, COEFF_A4) == 6);
static_assert(offsetof(tagSENSORE_DB, TIPO_SENSORE) == 26);
static_assert(sizeof(tagPUNTO_SPEZZATA) == 8);

// The sensor conversion names the conversion row this way.
using tagCONVERSIONE_DB = tagCONVERSIONE_UNITA_DB;

// Points of one polyline as the sensor conversion reads it.
inline constexpr int kPolylinePoints = 20;

// Lookup answers.
inline constexpr int kLookupFound = 1;
inline constexpr int kLookupNoRow = 400;
inline constexpr int kLookupNotOpened = 0;
inline constexpr int kLoadNotOpened = 300;

class CRSRecSetFwUnitaBase : public CRSNewRecSet {
public:
    explicit CRSRecSetFwUnitaBase(pelmora::SqliteDatabase* database);

    std::string m_strSelectUnitaBase;
    std::string m_STRINGA_UNITAMISURA;
    static constexpr int kFieldCount = 1;

    std::string GetDefaultSQL() const override { return "[FW_UNITABASE]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    int OpenByCode(std::uint8_t unitCode);
    int GetRecord(std::string& text) const;
    int GetByCode(std::uint8_t unitCode, std::string& text);
};

class CRSRecSetFwUnitaMisuraVisualiz : public CRSNewRecSet {
public:
    explicit CRSRecSetFwUnitaMisuraVisualiz(pelmora::SqliteDatabase* database);

    std::string m_strSelectUnitaVisualiz;
    std::int32_t m_CODICE_UNITA_VISUALIZZATA = 0;
    std::uint8_t m_CODE_UNITAMISURA_BASE = 0;
    std::uint8_t m_NUM_DECIMALI = 0;
    static constexpr int kFieldCount = 3;

    std::string GetDefaultSQL() const override { return "[FW_UNITAMISURA_VISUALIZ]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    int OpenAll();
    int OpenByCode(std::int32_t displayUnitCode);
    int GetRecord(tagUNITA_VISUALIZ_DB& record) const;
    // Rows in table order into rows[0..capacity-1]; 1, or 300 when the table
    // cannot be opened (count 0).
    int LoadAll(tagUNITA_VISUALIZ_DB* rows, int& count, int capacity);
    int GetByCode(std::int32_t displayUnitCode, tagUNITA_VISUALIZ_DB& record);
};

class CRSRecSetFwConversioniUnitaBase : public CRSNewRecSet {
public:
    explicit CRSRecSetFwConversioniUnitaBase(pelmora::SqliteDatabase* database);

    std::string m_strSelectConversioni;
    std::uint8_t m_CODE_UNITAMIS_BASE_IN = 0;
    std::uint8_t m_CODE_UNITAMIS_BASE_OUT = 0;
    float m_COEFF_A1 = 0.0f;
    float m_COEFF_A0 = 0.0f;
    static constexpr int kFieldCount = 4;

    std::string GetDefaultSQL() const override { return "[FW_CONVERSIONI_UNITABASE]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    int OpenAll();
    int GetRecord(tagCONVERSIONE_UNITA_DB& record) const;
    int LoadAll(tagCONVERSIONE_UNITA_DB* rows, int& count, int capacity);
};

class CRSRecSetFwSensori : public CRSNewRecSet {
public:
    explicit CRSRecSetFwSensori(pelmora::SqliteDatabase* database);

    std::string m_strSelectSensori;
    std::int32_t m_CODICE_SENSORE = 0;
    std::uint8_t m_CODICE_UNITMIS_BASE = 0;
    std::uint8_t m_FUNZIONE_O_SPEZZATA = 0;
    float m_COEFF_A4 = 0.0f;
    float m_COEFF_A3 = 0.0f;
    float m_COEFF_A2 = 0.0f;
    float m_COEFF_A1 = 0.0f;
    float m_COEFF_A0 = 0.0f;
    std::int32_t m_TIPO_SENSORE = 0;
    static constexpr int kFieldCount = 9;

    std::string GetDefaultSQL() const override { return "[FW_SENSORI]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // TRUE with the first matching row current (when there is one).
    int OpenByCode(std::int32_t sensorCode);
    int GetRecord(tagSENSORE_DB& record) const;
    int GetByCode(std::int32_t sensorCode, tagSENSORE_DB& record);
};

class CRSRecSetPuntiSpezzateTab : public CRSNewRecSet {
public:
    explicit CRSRecSetPuntiSpezzateTab(pelmora::SqliteDatabase* database);

    std::string m_strSelectPunti;
    std::uint8_t m_CODE_SPEZZATA = 0;
    std::int32_t m_ASCISSA_PUNTO = 0;
    std::int32_t m_ORDINATA_PUNTO = 0;
    static constexpr int kFieldCount = 3;

    std::string GetDefaultSQL() const override { return "[TAB_PUNTI_SPEZZATE]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // Sorted by ORDINAMENTO_PUNTI.
    int OpenByCode(std::uint8_t polylineCode);
    // Zeroes all 20 points, then fills them in point order; 1 when at least
    // one point was read, else 0.
    int LoadPoints(std::uint8_t polylineCode, tagPUNTO_SPEZZATA* points);
};
