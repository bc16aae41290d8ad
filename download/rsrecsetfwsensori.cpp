/*
 * Reads sensor rows through the recordset base class. The constructor builds the select text from
 * kColumns, and every open goes through OpenFiltered, which hands the filter and that text to the
 * base before calling Apri. DoFieldExchange ties the columns to m_counter, m_row and m_GRUPPO, and
 * the two getters copy out of m_row, so a row has to be current before they are called.
 */
#include "download/rsrecsetfwsensori.h"

#include <iterator>
#include <utility>

namespace qeldownload {

namespace {

// The columns in the order they are bound, the counter first.
constexpr const char* kColumns[] = {
    "counter",
    "CODICE_SENSORE",
    "CATEGORIA_LOGGER_SENSORE",
    "ETICHETTA_COD_SENS",
    "CODICE_UNITMIS_BASE",
    "SET_UNITAMIS_VISUALIZZ",
    "VERS_FIRMWARE",
    "FUNZIONE_O_SPEZZATA",
    "COEFF_A4",
    "COEFF_A3",
    "COEFF_A2",
    "COEFF_A1",
    "COEFF_A0",
    "GAIN_SENSORE",
    "TARATURA_SENSORE",
    "TIPO_SENSORE",
    "CATEGORIA_SENSORE",
    "UTILIZZABILE",
    "DESCRIZIONE",
    "CODE_FREQ_MIN_SENSORE",
    "CODE_FREQ_MAX_SENSORE",
    "DEFAULT_INI_SCALA_VIS_SENSORE",
    "DEFAULT_FINE_SCALA_VIS_SENSORE",
    "ORDINE_VISUALIZZAZIONE",
    "GRUPPO",
    "CODE_FILTRO_VREF",
    "UNIT_MIS_GLOBALE",
    "ECCEZIONE",
    "NO_ALARM_MSG",
};
// This catches a column added or dropped without changing kFieldCount, but not a changed order. A
// new column needs its place in kColumns, the same place in DoFieldExchange, and a higher count.
static_assert(std::size(kColumns) == CRSRecSetFwSensori::kFieldCount);

std::string SelectText() {
    std::string text = "select";
    for (std::size_t i = 0; i < std::size(kColumns); ++i) text += std::string(i == 0 ? " " : ", ") + kColumns[i];
    return text + " from" + " [FW_SENSORI]";
}

}  // namespace

CRSRecSetFwSensori::CRSRecSetFwSensori(pelmora::SqliteDatabase* database)
    : CRSNewRecSet(database), m_strSelectSensori(SelectText()) {}

// The calls follow the order of kColumns, and each one's type matches the member it fills. The
// counter and GRUPPO go to members of the recordset because tagFW_SENSORE_DB has no field for
// them.
void CRSRecSetFwSensori::DoFieldExchange(pelmora::FieldExchange& fx) {
    tagFW_SENSORE_DB& r = m_row;
    fx.Long("[counter]", m_counter);
    fx.Short("[CODICE_SENSORE]", r.CODICE_SENSORE);
    fx.Byte("[CATEGORIA_LOGGER_SENSORE]", r.CATEGORIA_LOGGER_SENSORE);
    fx.Text("[ETICHETTA_COD_SENS]", r.ETICHETTA_COD_SENS);
    fx.Byte("[CODICE_UNITMIS_BASE]", r.CODICE_UNITMIS_BASE);
    fx.Short("[SET_UNITAMIS_VISUALIZZ]", r.SET_UNITAMIS_VISUALIZZ);
    fx.Short("[VERS_FIRMWARE]", r.VERS_FIRMWARE);
    fx.Byte("[FUNZIONE_O_SPEZZATA]", r.FUNZIONE_O_SPEZZATA);
    fx.Single("[COEFF_A4]", r.COEFF_A4);
    fx.Single("[COEFF_A3]", r.COEFF_A3);
    fx.Single("[COEFF_A2]", r.COEFF_A2);
    fx.Single("[COEFF_A1]", r.COEFF_A1);
    fx.Single("[COEFF_A0]", r.COEFF_A0);
    fx.Byte("[GAIN_SENSORE]", r.GAIN_SENSORE);
    fx.Byte("[TARATURA_SENSORE]", r.TARATURA_SENSORE);
    fx.Short("[TIPO_SENSORE]", r.TIPO_SENSORE);
    fx.Short("[CATEGORIA_SENSORE]", r.CATEGORIA_SENSORE);
    fx.Bool("[UTILIZZABILE]", r.UTILIZZABILE);
    fx.Text("[DESCRIZIONE]", r.DESCRIZIONE);
    fx.Byte("[CODE_FREQ_MIN_SENSORE]", r.CODE_FREQ_MIN_SENSORE);
    fx.Byte("[CODE_FREQ_MAX_SENSORE]", r.CODE_FREQ_MAX_SENSORE);
    fx.Single("[DEFAULT_INI_SCALA_VIS_SENSORE]", r.DEFAULT_INI_SCALA_VIS_SENSORE);
    fx.Single("[DEFAULT_FINE_SCALA_VIS_SENSORE]", r.DEFAULT_FINE_SCALA_VIS_SENSORE);
    fx.Long("[ORDINE_VISUALIZZAZIONE]", r.ORDINE_VISUALIZZAZIONE);
    fx.Long("[GRUPPO]", m_GRUPPO);
    fx.Byte("[CODE_FILTRO_VREF]", r.CODE_FILTRO_VREF);
    fx.Byte("[UNIT_MIS_GLOBALE]", r.UNIT_MIS_GLOBALE);
    fx.Bool("[ECCEZIONE]", r.ECCEZIONE);
    fx.Bool("[NO_ALARM_MSG]", r.NO_ALARM_MSG);
}

// Closing first lets one object be opened again and again with different filters. The sort text is
// cleared so that no order set earlier carries over into this open.
int CRSRecSetFwSensori::OpenFiltered(pelmora::RecordFilter filter) {
    CloseIfOpen();
    SetFilter(filter);
    m_strSort.clear();
    m_strSelect = m_strSelectSensori;
    return Apri(1);
}

int CRSRecSetFwSensori::OpenAll() { return OpenFiltered({}); }

// The code travels as a value for the "?" and is not written into the condition text. Widening to
// long long keeps its sign, so -1 stays -1.
int CRSRecSetFwSensori::OpenByCode(std::int16_t sensorCode) {
    return OpenFiltered({"CODICE_SENSORE = ?", {static_cast<long long>(sensorCode)}});
}

int CRSRecSetFwSensori::OpenByLoggerCategory(std::uint8_t loggerCategory) {
    return OpenFiltered({"CATEGORIA_LOGGER_SENSORE = ?", {static_cast<long long>(loggerCategory)}});
}

// The copy includes both texts, so the record stays valid when the recordset moves on or closes.
// The result is 1 whether or not a row is current.
int CRSRecSetFwSensori::GetRecord(tagFW_SENSORE_DB& record) const {
    record = m_row;
    return 1;
}

int CRSRecSetFwSensori::GetRecordShort(tagFW_SENSORE_SHORT& record) const {
    record.CODICE_SENSORE = m_row.CODICE_SENSORE;
    record.CODICE_UNITMIS_BASE = m_row.CODICE_UNITMIS_BASE;
    record.CODE_FREQ_MAX_SENSORE = m_row.CODE_FREQ_MAX_SENSORE;
    record.CODE_FILTRO_VREF = m_row.CODE_FILTRO_VREF;
    record.FUNZIONE_O_SPEZZATA = m_row.FUNZIONE_O_SPEZZATA;
    record.COEFF_A4 = m_row.COEFF_A4;
    record.COEFF_A3 = m_row.COEFF_A3;
    record.COEFF_A2 = m_row.COEFF_A2;
    record.COEFF_A1 = m_row.COEFF_A1;
    record.COEFF_A0 = m_row.COEFF_A0;
    // The bit is only ever set here, never cleared: flags of 0x04 become 0x05 when NO_ALARM_MSG is
    // set and stay 0x04 when it is not. A record reused for several sensors needs its flags reset
    // between calls.
    if (m_row.NO_ALARM_MSG)
        record.flags = static_cast<std::uint8_t>(record.flags | tagFW_SENSORE_SHORT::kNoAlarmMessage);
    return 1;
}

}  // namespace qeldownload
