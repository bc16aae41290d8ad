#pragma once
// The download program's own recordset on the sensor table of the
// configuration database (FW_SENSORI): every sensor, the sensor of a code or
// the sensors of a logger category, and a row copied whole or in the short
// form that converting a sensor's samples needs. Read-only. Texts are
// Windows-1252, as the recordsets keep them.
#include <cstdint>
#include <string>

#include "_common_code/database_recsetbase/rsnewrecset.h"

namespace qeldownload {

// One sensor row: every column but the table's counter and GRUPPO.
struct tagFW_SENSORE_DB {
    std::int16_t CODICE_SENSORE = 0;
    std::uint8_t CATEGORIA_LOGGER_SENSORE = 0;
    std::string ETICHETTA_COD_SENS;
    std::uint8_t CODICE_UNITMIS_BASE = 0;
    std::int16_t SET_UNITAMIS_VISUALIZZ = 0;
    std::int16_t VERS_FIRMWARE = 0;
    std::uint8_t FUNZIONE_O_SPEZZATA = 0;  // 0/2 by type, 1 polynomial, 3 and more a polyline
    float COEFF_A4 = 0.0f;
    float COEFF_A3 = 0.0f;
    float COEFF_A2 = 0.0f;
    float COEFF_A1 = 0.0f;
    float COEFF_A0 = 0.0f;
    std::uint8_t GAIN_SENSORE = 0;
    std::uint8_t TARATURA_SENSORE = 0;
    std::int16_t TIPO_SENSORE = 0;
    std::int16_t CATEGORIA_SENSORE = 0;
    std::int32_t UTILIZZABILE = 0;  // 0 or 1
    std::string DESCRIZIONE;
    std::uint8_t CODE_FREQ_MIN_SENSORE = 0;
    std::uint8_t CODE_FREQ_MAX_SENSORE = 0;
    float DEFAULT_INI_SCALA_VIS_SENSORE = 0.0f;
    float DEFAULT_FINE_SCALA_VIS_SENSORE = 0.0f;
    std::int32_t ORDINE_VISUALIZZAZIONE = 0;
    std::uint8_t CODE_FILTRO_VREF = 0;
    std::uint8_t UNIT_MIS_GLOBALE = 0;
    std::int32_t ECCEZIONE = 0;     // 0 or 1
    std::int32_t NO_ALARM_MSG = 0;  // 0 or 1
};

// The short form of a sensor: code, base unit, fastest rate, filter,
// conversion kind and polynomial, and flags.
struct tagFW_SENSORE_SHORT {
    static constexpr std::uint8_t kNoAlarmMessage = 0x01;

    std::int16_t CODICE_SENSORE = 0;
    std::uint8_t CODICE_UNITMIS_BASE = 0;
    std::uint8_t CODE_FREQ_MAX_SENSORE = 0;
    std::uint8_t CODE_FILTRO_VREF = 0;
    std::uint8_t FUNZIONE_O_SPEZZATA = 0;
    float COEFF_A4 = 0.0f;
    float COEFF_A3 = 0.0f;
    float COEFF_A2 = 0.0f;
    float COEFF_A1 = 0.0f;
    float COEFF_A0 = 0.0f;
    std::uint8_t flags = 0;  // kNoAlarmMessage: the sensor raises no alarm message
};

class CRSRecSetFwSensori : public CRSNewRecSet {
public:
    // On the configuration database's connection.
    explicit CRSRecSetFwSensori(pelmora::SqliteDatabase* database);

    // "select counter, CODICE_SENSORE, ... from [FW_SENSORI]": the bound columns.
    std::string m_strSelectSensori;
    std::int32_t m_counter = 0;
    tagFW_SENSORE_DB m_row;  // the other bound columns of the current row, GRUPPO among them
    std::int32_t m_GRUPPO = 0;
    static constexpr int kFieldCount = 29;

    std::string GetDefaultSQL() const override { return "[FW_SENSORI]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // Each opens afresh, with the database's report in a message box when it
    // fails: 1 open (on the first row, when there is one), 0 not.
    int OpenAll();
    int OpenByCode(std::int16_t sensorCode);
    int OpenByLoggerCategory(std::uint8_t loggerCategory);
    // The current row; 1.
    int GetRecord(tagFW_SENSORE_DB& record) const;
    // The current row's short form; bit 0 of the flags is set when
    // NO_ALARM_MSG is, and every flag stays as the record had it otherwise. 1.
    int GetRecordShort(tagFW_SENSORE_SHORT& record) const;

private:
    int OpenFiltered(pelmora::RecordFilter filter);
};

}  // namespace qeldownload
