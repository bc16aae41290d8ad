#include "_common_code/database_prove/rsconfigtables.h"

namespace {

// Every configuration lookup: closed first, filter and sort set, the class's
// select text copied, opened without a message box.
int OpenFiltered(CRSNewRecSet& rs, const std::string& select, std::string filter, std::vector<pelmora::SqlValue> params,
                 std::string sort) {
    rs.CloseIfOpen();
    rs.m_strFilter = std::move(filter);
    rs.m_filterParams = std::move(params);
    rs.m_strSort = std::move(sort);
    rs.m_strSelect = select;
    return rs.Apri(0);
}

// The lookups by code: 0 when the open failed, 400 without a row, else the
// first row copied and 1.
template <class Recordset, class Record>
int FirstRowOf(Recordset& rs, int opened, Record& record) {
    if (!opened) return kLookupNotOpened;
    if (rs.IsEmpty()) return kLookupNoRow;
    rs.VaiInizio();
    rs.GetRecord(record);
    return kLookupFound;
}

// The whole-table loads: rows in table order up to the capacity; 300 when
// the open failed (count 0), else 1.
template <class Recordset, class Record>
int AllRowsOf(Recordset& rs, Record* rows, int& count, int capacity) {
    count = 0;
    if (!rs.OpenAll()) return kLoadNotOpened;
    rs.VaiInizio();
    while (!rs.IsEOF() && count < capacity) {
        rs.GetRecord(rows[count]);
        ++count;
        rs.VaiAvanti();
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- FW_UNITABASE

CRSRecSetFwUnitaBase::CRSRecSetFwUnitaBase(pelmora::SqliteDatabase* database)
    : CRSNewRecSet(database),
      m_strSelectUnitaBase(std::string("select") + " STRINGA_UNITAMISURA" + " from" + " [FW_UNITABASE]") {}

void CRSRecSetFwUnitaBase::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Text("[STRINGA_UNITAMISURA]", m_STRINGA_UNITAMISURA);
}

int CRSRecSetFwUnitaBase::OpenByCode(std::uint8_t unitCode) {
    return OpenFiltered(*this, m_strSelectUnitaBase, "CODICE_UNITA_BASE = ?", {static_cast<long long>(unitCode)}, "");
}

int CRSRecSetFwUnitaBase::GetRecord(std::string& text) const {
    text = m_STRINGA_UNITAMISURA;
    return 1;
}

int CRSRecSetFwUnitaBase::GetByCode(std::uint8_t unitCode, std::string& text) {
    return FirstRowOf(*this, OpenByCode(unitCode), text);
}

// ---------------------------------------------------------------- FW_UNITAMISURA_VISUALIZ

CRSRecSetFwUnitaMisuraVisualiz::CRSRecSetFwUnitaMisuraVisualiz(pelmora::SqliteDatabase* database)
    : CRSNewRecSet(database),
      m_strSelectUnitaVisualiz(std::string("select") + " CODICE_UNITA_VISUALIZZATA" + ", CODE_UNITAMISURA_BASE" +
                               ", NUM_DECIMALI" + " from" + " [FW_UNITAMISURA_VISUALIZ]") {}

void CRSRecSetFwUnitaMisuraVisualiz::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Long("[CODICE_UNITA_VISUALIZZATA]", m_CODICE_UNITA_VISUALIZZATA);
    fx.Byte("[CODE_UNITAMISURA_BASE]", m_CODE_UNITAMISURA_BASE);
    fx.Byte("[NUM_DECIMALI]", m_NUM_DECIMALI);
}

int CRSRecSetFwUnitaMisuraVisualiz::OpenAll() { return OpenFiltered(*this, m_strSelectUnitaVisualiz, "", {}, ""); }

int CRSRecSetFwUnitaMisuraVisualiz::OpenByCode(std::int32_t displayUnitCode) {
    return OpenFiltered(*this, m_strSelectUnitaVisualiz, "CODICE_UNITA_VISUALIZZATA = ?",
                        {static_cast<long long>(displayUnitCode)}, "");
}

int CRSRecSetFwUnitaMisuraVisualiz::GetRecord(tagUNITA_VISUALIZ_DB& record) const {
    record.CODICE_UNITA_VISUALIZZATA = m_CODICE_UNITA_VISUALIZZATA;
    record.CODE_UNITAMISURA_BASE = m_CODE_UNITAMISURA_BASE;
    record.NUM_DECIMALI = m_NUM_DECIMALI;
    return 1;
}

int CRSRecSetFwUnitaMisuraVisualiz::LoadAll(tagUNITA_VISUALIZ_DB* rows, int& count, int capacity) {
    return AllRowsOf(*this, rows, count, capacity);
}

int CRSRecSetFwUnitaMisuraVisualiz::GetByCode(std::int32_t displayUnitCode, tagUNITA_VISUALIZ_DB& record) {
    return FirstRowOf(*this, OpenByCode(displayUnitCode), record);
}

// ---------------------------------------------------------------- FW_CONVERSIONI_UNITABASE

CRSRecSetFwConversioniUnitaBase::CRSRecSetFwConversioniUnitaBase(pelmora::SqliteDatabase* database)
    : CRSNewRecSet(database),
      m_strSelectConversioni(std::string("select") + " CODE_UNITAMIS_BASE_IN" + ", CODE_UNITAMIS_BASE_OUT" +
                             ", COEFF_A1" + ", COEFF_A0" + " from" + " [FW_CONVERSIONI_UNITABASE]") {}

void CRSRecSetFwConversioniUnitaBase::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Byte("[CODE_UNITAMIS_BASE_IN]", m_CODE_UNITAMIS_BASE_IN);
    fx.Byte("[CODE_UNITAMIS_BASE_OUT]", m_CODE_UNITAMIS_BASE_OUT);
    fx.Single("[COEFF_A1]", m_COEFF_A1);
    fx.Single("[COEFF_A0]", m_COEFF_A0);
}

int CRSRecSetFwConversioniUnitaBase::OpenAll() { return OpenFiltered(*this, m_strSelectConversioni, "", {}, ""); }

int CRSRecSetFwConversioniUnitaBase::GetRecord(tagCONVERSIONE_UNITA_DB& record) const {
    record.CODE_UNITAMIS_BASE_IN = m_CODE_UNITAMIS_BASE_IN;
    record.CODE_UNITAMIS_BASE_OUT = m_CODE_UNITAMIS_BASE_OUT;
    record.COEFF_A1 = m_COEFF_A1;
    record.COEFF_A0 = m_COEFF_A0;
    return 1;
}

int CRSRecSetFwConversioniUnitaBase::LoadAll(tagCONVERSIONE_UNITA_DB* rows, int& count, int capacity) {
    return AllRowsOf(*this, rows, count, capacity);
}

// ---------------------------------------------------------------- FW_SENSORI

CRSRecSetFwSensori::CRSRecSetFwSensori(pelmora::SqliteDatabase* database)
    : CRSNewRecSet(database),
      m_strSelectSensori(std::string("select") + " CODICE_SENSORE" + ", CODICE_UNITMIS_BASE" + ", FUNZIONE_O_SPEZZATA" +
                         ", COEFF_A4" + ", COEFF_A3" + ", COEFF_A2" + ", COEFF_A1" + ", COEFF_A0" + ", TIPO_SENSORE" +
                         " from" + " [FW_SENSORI]") {}

void CRSRecSetFwSensori::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Long("[CODICE_SENSORE]", m_CODICE_SENSORE);
    fx.Byte("[CODICE_UNITMIS_BASE]", m_CODICE_UNITMIS_BASE);
    fx.Byte("[FUNZIONE_O_SPEZZATA]", m_FUNZIONE_O_SPEZZATA);
    fx.Single("[COEFF_A4]", m_COEFF_A4);
    fx.Single("[COEFF_A3]", m_COEFF_A3);
    fx.Single("[COEFF_A2]", m_COEFF_A2);
    fx.Single("[COEFF_A1]", m_COEFF_A1);
    fx.Single("[COEFF_A0]", m_COEFF_A0);
    fx.Long("[TIPO_SENSORE]", m_TIPO_SENSORE);
}

int CRSRecSetFwSensori::OpenByCode(std::int32_t sensorCode) {
    return OpenFiltered(*this, m_strSelectSensori, "CODICE_SENSORE = ?", {static_cast<long long>(sensorCode)}, "");
}

int CRSRecSetFwSensori::GetRecord(tagSENSORE_DB& record) const {
    record.CODICE_SENSORE = m_CODICE_SENSORE;
    record.CODICE_UNITMIS_BASE = m_CODICE_UNITMIS_BASE;
    record.FUNZIONE_O_SPEZZATA = m_FUNZIONE_O_SPEZZATA;
    record.COEFF_A4 = m_COEFF_A4;
    record.COEFF_A3 = m_COEFF_A3;
    record.COEFF_A2 = m_COEFF_A2;
    record.COEFF_A1 = m_COEFF_A1;
    record.COEFF_A0 = m_COEFF_A0;
    record.TIPO_SENSORE = m_TIPO_SENSORE;
    return 1;
}

int CRSRecSetFwSensori::GetByCode(std::int32_t sensorCode, tagSENSORE_DB& record) {
    return FirstRowOf(*this, OpenByCode(sensorCode), record);
}

// ---------------------------------------------------------------- TAB_PUNTI_SPEZZATE

CRSRecSetPuntiSpezzateTab::CRSRecSetPuntiSpezzateTab(pelmora::SqliteDatabase* database)
    : CRSNewRecSet(database),
      m_strSelectPunti(std::string("select") + " CODE_SPEZZATA" + ", ASCISSA_PUNTO" + ", ORDINATA_PUNTO" + " from" +
                       " [TAB_PUNTI_SPEZZATE]") {}

void CRSRecSetPuntiSpezzateTab::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Byte("[CODE_SPEZZATA]", m_CODE_SPEZZATA);
    fx.Long("[ASCISSA_PUNTO]", m_ASCISSA_PUNTO);
    fx.Long("[ORDINATA_PUNTO]", m_ORDINATA_PUNTO);
}

int CRSRecSetPuntiSpezzateTab::OpenByCode(std::uint8_t polylineCode) {
    return OpenFiltered(*this, m_strSelectPunti, "CODE_SPEZZATA = ?", {static_cast<long long>(polylineCode)},
                        "ORDINAMENTO_PUNTI");
}

int CRSRecSetPuntiSpezzateTab::LoadPoints(std::uint8_t polylineCode, tagPUNTO_SPEZZATA* points) {
    for (int i = 0; i < kPolylinePoints; ++i) points[i] = tagPUNTO_SPEZZATA{};
    if (!OpenByCode(polylineCode) || IsEmpty()) return 0;
    VaiInizio();
    for (int i = 0; i < kPolylinePoints; ++i) {
        if (IsEOF()) break;
        points[i].x = m_ASCISSA_PUNTO;
        points[i].y = m_ORDINATA_PUNTO;
        VaiAvanti();
    }
    return 1;
}
