/*
 * Checks CRSRecSetFwSensori, which reads rows of the FW_SENSORI table into records, against a real
 * SQLite file. Before each test the fixture builds that file from the shipped script in a
 * temporary folder, opens it and adds sensors 120 and 121. A test then opens a recordset by code,
 * by category or in full and copies the current row out in the long or the short form. Opening and
 * finding rows are separate results, so both are checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "download/rsrecsetfwsensori.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

// The shipped configuration database with two sensors of logger category 3
// whose every column holds a value of its own.
class SensorRecordset : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // database that was not created.
        ASSERT_TRUE(pelmora::CreateDatabaseFromScript(File(), pelmora::ShippedDataFolder() / "Configs_20800QEL.sql",
                                                      error))
            << error;
        database_.OpenFile(File(), false);
        database_.ExecuteSQL(
            "INSERT INTO FW_SENSORI (CODICE_SENSORE, CATEGORIA_LOGGER_SENSORE, ETICHETTA_COD_SENS, CODICE_UNITMIS_BASE,"
            " SET_UNITAMIS_VISUALIZZ, VERS_FIRMWARE, FUNZIONE_O_SPEZZATA, COEFF_A4, COEFF_A3, COEFF_A2, COEFF_A1,"
            " COEFF_A0, GAIN_SENSORE, TARATURA_SENSORE, TIPO_SENSORE, CATEGORIA_SENSORE, UTILIZZABILE, DESCRIZIONE,"
            " CODE_FREQ_MIN_SENSORE, CODE_FREQ_MAX_SENSORE, DEFAULT_INI_SCALA_VIS_SENSORE,"
            " DEFAULT_FINE_SCALA_VIS_SENSORE, ORDINE_VISUALIZZAZIONE, GRUPPO, CODE_FILTRO_VREF, UNIT_MIS_GLOBALE,"
            " ECCEZIONE, NO_ALARM_MSG) VALUES"
            " (120, 3, 'OILT', 20, 1000, 7, 1, 0.5, -0.25, 0.125, 2.5, -40, 4, 9, -3, 12, 0, '\xC3\x96ltemperatur', 1,"
            " 5, -40, 160, 11, 77, 2, 6, 1, 1),"
            " (121, 3, 'FUEL', 40, 3011, 2, 0, 0, 0, 0, 1, 0, 1, 0, 52, 2, 1, 'Fuel pressure', 0, 3, 0, 8, 12, 0, 0,"
            " 0, 0, 0)");
    }
    std::filesystem::path File() const { return folder_.Path() / "Configs_20800QEL.db"; }

    // Members are destroyed in reverse order, so the database object goes before the folder that
    // holds its file is removed. Keep this order.
    pelmora::testing::TempFolder folder_;
    pelmora::SqliteDatabase database_;
};

TEST_F(SensorRecordset, ByCodeGivesEveryColumnButCounterAndGroup) {
    CRSRecSetFwSensori rs(&database_);
    // The 1 says only that the query opened. A code without a row gives 1 as well, as 999 does
    // below, so IsEmpty has to be asked before a record is read.
    ASSERT_EQ(rs.OpenByCode(120), 1);
    ASSERT_FALSE(rs.IsEmpty());
    tagFW_SENSORE_DB r;
    EXPECT_EQ(rs.GetRecord(r), 1);
    EXPECT_EQ(r.CODICE_SENSORE, 120);
    EXPECT_EQ(r.CATEGORIA_LOGGER_SENSORE, 3);
    EXPECT_EQ(r.ETICHETTA_COD_SENS, "OILT");
    EXPECT_EQ(r.CODICE_UNITMIS_BASE, 20);
    EXPECT_EQ(r.SET_UNITAMIS_VISUALIZZ, 1000);
    EXPECT_EQ(r.VERS_FIRMWARE, 7);
    EXPECT_EQ(r.FUNZIONE_O_SPEZZATA, 1);
    EXPECT_FLOAT_EQ(r.COEFF_A4, 0.5f);
    EXPECT_FLOAT_EQ(r.COEFF_A3, -0.25f);
    EXPECT_FLOAT_EQ(r.COEFF_A2, 0.125f);
    EXPECT_FLOAT_EQ(r.COEFF_A1, 2.5f);
    EXPECT_FLOAT_EQ(r.COEFF_A0, -40.0f);
    EXPECT_EQ(r.GAIN_SENSORE, 4);
    EXPECT_EQ(r.TARATURA_SENSORE, 9);
    EXPECT_EQ(r.TIPO_SENSORE, -3);
    EXPECT_EQ(r.CATEGORIA_SENSORE, 12);
    EXPECT_EQ(r.UTILIZZABILE, 0);
    // The row was inserted as UTF-8, where this letter is the two bytes C3 96; the record holds
    // the single byte D6, so the text is converted on the way out.
    EXPECT_EQ(r.DESCRIZIONE, "\xD6ltemperatur");  // Windows-1252
    EXPECT_EQ(r.CODE_FREQ_MIN_SENSORE, 1);
    EXPECT_EQ(r.CODE_FREQ_MAX_SENSORE, 5);
    EXPECT_FLOAT_EQ(r.DEFAULT_INI_SCALA_VIS_SENSORE, -40.0f);
    EXPECT_FLOAT_EQ(r.DEFAULT_FINE_SCALA_VIS_SENSORE, 160.0f);
    EXPECT_EQ(r.ORDINE_VISUALIZZAZIONE, 11);
    EXPECT_EQ(rs.m_GRUPPO, 77);  // bound, not copied
    EXPECT_EQ(r.CODE_FILTRO_VREF, 2);
    EXPECT_EQ(r.UNIT_MIS_GLOBALE, 6);
    EXPECT_EQ(r.ECCEZIONE, 1);
    EXPECT_EQ(r.NO_ALARM_MSG, 1);
    ASSERT_EQ(rs.OpenByCode(999), 1);  // no such sensor: open, no row
    EXPECT_TRUE(rs.IsEmpty());
}

TEST_F(SensorRecordset, AllRowsAndTheRowsOfALoggerCategory) {
    CRSRecSetFwSensori rs(&database_);
    // Walks whatever rs has open at the time of the call. It goes back to the first row itself,
    // and GetRecord does not move on, so VaiAvanti is what ends the loop.
    const auto codes = [&rs] {
        std::vector<int> out;
        rs.VaiInizio();
        while (!rs.IsEOF()) {
            tagFW_SENSORE_DB r;
            rs.GetRecord(r);
            out.push_back(r.CODICE_SENSORE);
            rs.VaiAvanti();
        }
        return out;
    };
    ASSERT_EQ(rs.OpenByLoggerCategory(3), 1);
    EXPECT_EQ(codes(), (std::vector<int>{120, 121}));
    ASSERT_EQ(rs.OpenAll(), 1);
    // The six codes besides 120 and 121 come from the shipped script, so a sensor added there
    // changes this list. None of them is in category 3, as the shorter list above shows.
    EXPECT_EQ(codes(), (std::vector<int>{0, 1, 52, 77, 83, 91, 120, 121}));
    ASSERT_EQ(rs.OpenByLoggerCategory(9), 1);
    EXPECT_TRUE(rs.IsEmpty());
}

TEST_F(SensorRecordset, ShortFormCarriesConversionAndTheNoAlarmFlag) {
    CRSRecSetFwSensori rs(&database_);
    tagFW_SENSORE_SHORT s;
    // Sensor 120 has NO_ALARM_MSG set, which adds bit 0 to what is there: 0x80 becomes 0x81.
    s.flags = 0x80;  // a bit of the caller's own stays
    ASSERT_EQ(rs.OpenByCode(120), 1);
    EXPECT_EQ(rs.GetRecordShort(s), 1);
    EXPECT_EQ(s.CODICE_SENSORE, 120);
    EXPECT_EQ(s.CODICE_UNITMIS_BASE, 20);
    EXPECT_EQ(s.CODE_FREQ_MAX_SENSORE, 5);
    EXPECT_EQ(s.CODE_FILTRO_VREF, 2);
    EXPECT_EQ(s.FUNZIONE_O_SPEZZATA, 1);
    EXPECT_FLOAT_EQ(s.COEFF_A4, 0.5f);
    EXPECT_FLOAT_EQ(s.COEFF_A0, -40.0f);
    EXPECT_EQ(s.flags, 0x81);
    // A sensor that raises alarms sets no bit and clears none: bit 0 is left
    // as the record had it.
    ASSERT_EQ(rs.OpenByCode(121), 1);
    rs.GetRecordShort(s);
    EXPECT_EQ(s.CODICE_SENSORE, 121);
    EXPECT_FLOAT_EQ(s.COEFF_A1, 1.0f);
    EXPECT_EQ(s.flags, 0x81);
    // Reads sensor 121 once more into a record without bit 0. Its 0x40 comes back unchanged, which
    // shows that the 0x81 above was left over from sensor 120 and not set by this row.
    tagFW_SENSORE_SHORT fresh;
    fresh.flags = 0x40;
    rs.GetRecordShort(fresh);
    EXPECT_EQ(fresh.flags, 0x40);
}

TEST_F(SensorRecordset, ADatabaseWithoutTheSensorTableIsToldAndNotOpened) {
    database_.ExecuteSQL("DROP TABLE FW_SENSORI");
    CRSRecSetFwSensori rs(&database_);
    // Has to be in place before OpenAll, since it collects the message that the failed opening
    // raises. The failure itself is reported by the result 0.
    pelmora::MessageCapture boxes;
    EXPECT_EQ(rs.OpenAll(), 0);
    EXPECT_FALSE(rs.IsOpen());
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_NE(boxes.Messages()[0].text.find("FW_SENSORI"), std::string::npos) << boxes.Messages()[0].text;
}

}  // namespace
}  // namespace qeldownload
