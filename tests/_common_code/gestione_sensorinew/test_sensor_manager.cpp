// The sensor manager against the configuration database made from the shipped SQL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "platform/program_folder.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_sensorinew/degree_units.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- unit codes

struct UnitCodeCase {
    // A caption, a tab and a run of digits: four for the display unit, one for the decimals, the
    // rest for the base unit. "20112030" reads as unit 2011, 2 decimals, base 30.
    const char* text;
    int result;
    int display;
    int decimals;
    int base;
};

class ParseUnitCode : public ::testing::TestWithParam<UnitCodeCase> {};

TEST_P(ParseUnitCode, ReadsWordBehindTab) {
    const auto& c = GetParam();
    // The value 77 occurs in no expected result, so an output that the parser forgets to write
    // makes the test fail.
    int display = 77, decimals = 77, base = 77;
    EXPECT_EQ(c.result, CQELGestioneSensori::ParseUnitCode(c.text, &display, &decimals, &base));
    // Without a tab (503) the display code is not compared, but the decimals and the base must
    // still receive their defaults, 1 and -1.
    if (c.result != 503) {
        EXPECT_EQ(c.display, display);
    }
    EXPECT_EQ(c.decimals, decimals);
    EXPECT_EQ(c.base, base);
}

// Code 503 stands for a text without a tab, 505 for a tab with no digits after it. Blanks and
// further tabs before the digits are skipped, and reading stops at the first character that is no
// digit: "20113ab" keeps its 3 decimals but has no base.
INSTANTIATE_TEST_SUITE_P(Texts, ParseUnitCode,
                         ::testing::Values(UnitCodeCase{"km/h\t2011", 1, 2011, 1, -1},
                                           UnitCodeCase{"\t20112030", 1, 2011, 2, 30},
                                           UnitCodeCase{"km/h\t20112030", 1, 2011, 2, 30},
                                           UnitCodeCase{"rpm", 503, -1, 1, -1},
                                           UnitCodeCase{"\tab", 505, -1, 1, -1},
                                           UnitCodeCase{"bar\t", 505, -1, 1, -1},
                                           UnitCodeCase{"bar\t \t3011 rest", 1, 3011, 1, -1},
                                           UnitCodeCase{"\t1000x", 1, 1000, 1, -1},
                                           UnitCodeCase{"\t20113ab", 1, 2011, 3, -1},
                                           UnitCodeCase{"\t12", 1, 12, 1, -1}));

// ---------------------------------------------------------------- sample rates

TEST(SampleRates, LookupsByCode) {
    std::int16_t hz = -9, period = -9;
    EXPECT_TRUE(GetSampleRateHz(0, &hz));
    EXPECT_EQ(1, hz);
    EXPECT_TRUE(GetSamplePeriodMs(0, &period));
    EXPECT_EQ(1000, period);
    EXPECT_TRUE(GetSampleRateHz(12, &hz));
    EXPECT_EQ(8, hz);
    EXPECT_TRUE(GetSamplePeriodMs(12, &period));
    EXPECT_EQ(125, period);
    // Codes run from 0 to 12. Outside them the lookup returns false and still writes its output, 0
    // Hz or a period of 32000 ms.
    EXPECT_FALSE(GetSampleRateHz(13, &hz));
    EXPECT_EQ(0, hz);
    EXPECT_FALSE(GetSamplePeriodMs(13, &period));
    EXPECT_EQ(32000, period);
    EXPECT_FALSE(GetSampleRateHz(-1, &hz));
    EXPECT_EQ(0, hz);
    EXPECT_FALSE(GetSamplePeriodMs(-1, &period));
    EXPECT_EQ(32000, period);
}

TEST(SampleRates, SearchesFindFirstCode) {
    std::int16_t code = 99;
    EXPECT_TRUE(FindSampleRateByPeriod(125, &code));
    EXPECT_EQ(12, code);
    // 32000 is also the genuine period of code 10. A caller must therefore look at the return
    // value of GetSamplePeriodMs, since the number alone does not show a failed lookup.
    EXPECT_TRUE(FindSampleRateByPeriod(32000, &code));
    EXPECT_EQ(10, code);
    EXPECT_FALSE(FindSampleRateByPeriod(7, &code));
    EXPECT_EQ(-1, code);
    EXPECT_TRUE(FindSampleRateByHz(1000, &code));
    EXPECT_EQ(8, code);
    EXPECT_FALSE(FindSampleRateByHz(3, &code));
    EXPECT_EQ(-1, code);
}

// ---------------------------------------------------------------- polylines

std::array<tagPUNTO_SPEZZATA, 20> Points(std::initializer_list<tagPUNTO_SPEZZATA> given) {
    std::array<tagPUNTO_SPEZZATA, 20> points{};
    std::size_t i = 0;
    for (const auto& p : given) points[i++] = p;
    return points;
}

TEST(Polyline, InterpolatesAndExtendsLastSegment) {
    const auto points = Points({{0, 0}, {1000, 100}, {65535, 0}});
    float y = -1;
    EXPECT_EQ(0, CQELGestioneSensori::InterpolatePolyline(500, points.data(), &y));
    EXPECT_FLOAT_EQ(50.0f, y);
    // Outside the points the nearest segment is prolonged: 1500 gives 150 from the last one, and
    // -100 gives -10 from the first. Inputs above 4096 are refused with 502, even though the line
    // could be prolonged.
    EXPECT_EQ(0, CQELGestioneSensori::InterpolatePolyline(1500, points.data(), &y));
    EXPECT_FLOAT_EQ(150.0f, y);
    EXPECT_EQ(0, CQELGestioneSensori::InterpolatePolyline(-100, points.data(), &y));
    EXPECT_FLOAT_EQ(-10.0f, y);
    EXPECT_EQ(502, CQELGestioneSensori::InterpolatePolyline(4097, points.data(), &y));
}

TEST(Polyline, ExtremePointsOfADamagedTableDoNotOverflow) {
    // Differences of these points do not fit in 32 bits.
    const auto points = Points({{INT32_MIN, INT32_MAX}, {1000, INT32_MIN}, {65535, 0}});
    float y = 0;
    ASSERT_EQ(0, CQELGestioneSensori::InterpolatePolyline(1000, points.data(), &y));
    // A float near 2^31 can only step by 128 or 256, so the margin of 1000 allows for a few
    // roundings. A wrapped 32-bit difference would miss by far more.
    EXPECT_NEAR(static_cast<double>(INT32_MIN), y, 1e3);
    ASSERT_EQ(0, CQELGestioneSensori::InterpolatePolyline(-32768, points.data(), &y));
    EXPECT_TRUE(std::isfinite(y));
}

TEST(Polyline, PointsWithoutSlopeFail) {
    float y = 0;
    // Two points on one x.
    auto points = Points({{100, 5}, {100, 9}, {200, 20}, {65535, 0}});
    // 50 lies before the first point, so the first segment is the one to prolong, and that segment
    // is vertical.
    EXPECT_EQ(501, CQELGestioneSensori::InterpolatePolyline(50, points.data(), &y));
    // A single point at 0 followed by the zero-filled tail.
    points = Points({{0, 7}});
    EXPECT_EQ(501, CQELGestioneSensori::InterpolatePolyline(-5, points.data(), &y));
    // The end mark right after the first point.
    points = Points({{100, 5}, {65535, 0}});
    EXPECT_EQ(501, CQELGestioneSensori::InterpolatePolyline(50, points.data(), &y));
    // Past the last point of a polyline without end mark.
    points = Points({{0, 0}, {100, 10}});
    EXPECT_EQ(501, CQELGestioneSensori::InterpolatePolyline(200, points.data(), &y));
}

// ---------------------------------------------------------------- without a database

TEST(SensorManagerWithoutDatabase, ConvertsByTypeAndKnowsNoUnit) {
    CQELGestioneSensori manager(nullptr);
    // The second word marks a missing sample. It converts to 0 and not to a temperature, whatever
    // the sensor type.
    const std::uint16_t raw[] = {2173, 0xCFFE};
    float out[2] = {-1, -1};
    const auto cal = tagCALIBRAZIONE_SENSORE{};
    EXPECT_EQ(1, manager.ConvertChannel(45, &cal, "temp", 0, 0, 0, raw, 2, out));
    EXPECT_FLOAT_EQ(-10.0f, out[0]);
    EXPECT_EQ(0.0f, out[1]);
    // A unit code without a sensor row also converts by type.
    EXPECT_EQ(1, manager.ConvertChannel(45, &cal, "\t1020", 0, 1, 0, raw, 1, out));
    // The temperature flag is now 1, so the same raw value comes out in Fahrenheit: -10 * 1.8 + 32
    // = 14.
    EXPECT_FLOAT_EQ(14.0f, out[0]);

    std::string unit = "x";
    std::string code = "y";
    // When no unit can be found, the input text comes back unchanged in both outputs, tab and code
    // included. The decimals pointer may be null.
    EXPECT_EQ(0, manager.GetChannelUnit("km/h\t2011", 1, 1, 1, 1, unit, &code, nullptr));
    EXPECT_EQ("km/h\t2011", unit);
    EXPECT_EQ("km/h\t2011", code);
    tagSENSORE_DB record{};
    EXPECT_EQ(0, manager.GetSensorRecord(1, record));
    EXPECT_EQ(0, manager.CreateSensorRecordset(nullptr));
}

// ---------------------------------------------------------------- against the configuration database

class SensorManagerDb : public ConfiguredProgramFolder {
protected:
    // The base class opens the database first, because the manager is given its address. TearDown
    // goes the other way round, so the manager is gone before the database it points to.
    void SetUp() override {
        ConfiguredProgramFolder::SetUp();
        manager_ = std::make_unique<CQELGestioneSensori>(&db_);
    }
    void TearDown() override {
        manager_.reset();
        ConfiguredProgramFolder::TearDown();
    }

    // Presetting -999 makes samples that were never written visible. The expected result 1 does
    // not prove that they were: TablesAreReadOncePerOpen gets 1 with the output left as it was.
    // The flags default to imperial units.
    std::vector<float> Convert(std::int16_t type, std::string_view unitText, std::vector<std::uint16_t> raw,
                               unsigned char speed = 1, unsigned char temperature = 1, unsigned char pressure = 1,
                               tagCALIBRAZIONE_SENSORE cal = {}) {
        std::vector<float> out(raw.size(), -999.0f);
        EXPECT_EQ(1, manager_->ConvertChannel(type, &cal, unitText, speed, temperature, pressure, raw.data(),
                                              static_cast<unsigned>(raw.size()), out.data()));
        return out;
    }

    std::unique_ptr<CQELGestioneSensori> manager_;
};

TEST_F(SensorManagerDb, ReadsSensorRow) {
    tagSENSORE_DB record{};
    ASSERT_EQ(1, manager_->GetSensorRecord(52, record));
    EXPECT_EQ(52, record.CODICE_SENSORE);
    EXPECT_EQ(40, record.CODICE_UNITMIS_BASE);
    EXPECT_EQ(1, record.FUNZIONE_O_SPEZZATA);
    EXPECT_FLOAT_EQ(0.0030525f, record.COEFF_A1);
    // Type 45 has no row in the table, which is reported as 400. Later tests use this type for
    // conversion without a row.
    EXPECT_EQ(400, manager_->GetSensorRecord(45, record));
}

TEST_F(SensorManagerDb, PolynomialSensor) {
    // Sensor 52: y = 0.0030525 x - 1.2515 bar.
    const auto bar = Convert(52, "bar\t3011", {2048, 0xCFFE, 0x9000, 0xF000});
    EXPECT_NEAR(0.0030525 * 2048 - 1.2515, bar[0], 1e-4);
    EXPECT_EQ(0.0f, bar[1]);
    EXPECT_NEAR(0.0030525 * 32767 - 1.2515, bar[2], 1e-3);
    EXPECT_NEAR(0.0030525 * -4096 - 1.2515, bar[3], 1e-4);
    // Display unit 3040 is PSI: the bar-to-PSI conversion row applies, not to the missing sample.
    const auto psi = Convert(52, "PSI\t3040", {2048, 0xCFFD});
    EXPECT_NEAR((0.0030525 * 2048 - 1.2515) * 14.503774, psi[0], 1e-3);
    EXPECT_EQ(0.0f, psi[1]);
}

TEST_F(SensorManagerDb, PolylineSensor) {
    // Sensor 83: polyline 3, (350, 80) (460, 70) ... (2195, 10) (2634, 0), then the end mark.
    const auto c = Convert(83, "\xB0" "C\t1000", {460, 300, 3000, 0xCFFE}, 1, 0, 1);
    EXPECT_FLOAT_EQ(70.0f, c[0]);
    EXPECT_NEAR(80.0 + (300 - 350) * (-10.0 / 110), c[1], 1e-4);
    EXPECT_NEAR(10.0 + (3000 - 2195) * (-10.0 / 439), c[2], 1e-4);
    EXPECT_EQ(0.0f, c[3]);
    const auto f = Convert(83, "\xB0" "C\t1000", {460}, 0, 1, 0);
    EXPECT_NEAR(70.0 * 1.8 + 32, f[0], 1e-4);
}

TEST_F(SensorManagerDb, PolylineFallsBackToTypeForWholeChannel) {
    // 5000 lies above 4096: every sample is converted by type 83's own table, then to Fahrenheit.
    const auto f = Convert(83, "\xB0" "C\t1000", {460, 5000}, 0, 1, 0);
    EXPECT_NEAR(70.049 * 1.8 + 32, f[0], 1e-3);
    EXPECT_NEAR((10.0 * 2366 / -439 + 0.049) * 1.8 + 32, f[1], 1e-3);
}

TEST_F(SensorManagerDb, PolylineWithRepeatedPointFallsBackToType) {
    // Sensor 84 (a pressure table of its own) converted by polyline 4, whose
    // first two points share one x.
    const fs::path file = db_.FilePath();
    // The connection is closed while a second one adds the rows. The inner block ends the writer's
    // life before the database is opened again for the manager.
    db_.CloseConfigDB();
    {
        pelmora::SqliteDatabase writer;
        writer.OpenFile(file, false);
        // The 4 in the last column makes the sensor use polyline 4, whose points are added next.
        // The 40 is its base unit, bar.
        writer.ExecuteSQL(
            "INSERT INTO FW_SENSORI (CODICE_SENSORE, CODICE_UNITMIS_BASE, FUNZIONE_O_SPEZZATA) VALUES (84, 40, 4)");
        writer.ExecuteSQL(
            "INSERT INTO TAB_PUNTI_SPEZZATE (CODE_SPEZZATA, ORDINAMENTO_PUNTI, ASCISSA_PUNTO, ORDINATA_PUNTO) "
            "VALUES (4, 1, 100, 0), (4, 2, 100, 10), (4, 3, 65535, 0)");
    }
    std::string error;
    ASSERT_EQ(1, db_.OpenConfigDB((folder_ / "DATABASE").generic_string() + "/", &error)) << error;
    // Both samples land on the segment between the repeated points, which has
    // no slope: the channel is converted by type 84's own table instead.
    const auto out = Convert(84, "bar\t3011", {2122, 50});
    EXPECT_NEAR(4.0049, out[0], 1e-4);
    EXPECT_NEAR((20.0 * (50 - 1148) / 525 + 0.049) / 10, out[1], 1e-4);
}

TEST_F(SensorManagerDb, ByTypeSensorsWithDisplayConversion) {
    // Sensor 91, base unit degrees Celsius: by type in Celsius, then the display factor.
    EXPECT_FLOAT_EQ(212.0f, Convert(91, "\xB0" "C\t1000", {100}, 0, 1, 0)[0]);
    EXPECT_FLOAT_EQ(100.0f, Convert(91, "\xB0" "C\t1000", {100}, 1, 0, 1)[0]);
    // Sensor 1, base unit km/h: the speed option selects mph.
    EXPECT_NEAR(62.13712, Convert(1, "km/h\t2011", {1000}, 1, 0, 0)[0], 1e-4);
    EXPECT_NEAR(100.0, Convert(1, "km/h\t2011", {1000}, 0, 1, 1)[0], 1e-4);
    // Sensor 0 (rpm, base 50) has no conversion to PSI; a base-unit code of 40
    // in the unit text makes the bar-to-PSI row apply.
    EXPECT_FLOAT_EQ(100.0f, Convert(0, "\t3040", {100})[0]);
    EXPECT_NEAR(1450.3774, Convert(0, "\t30401040", {100})[0], 1e-2);
}

TEST_F(SensorManagerDb, SensorWithoutRowConvertsByTypeNotWithPreviousRecord) {
    Convert(52, "bar\t3011", {2048});  // leaves a polynomial record behind
    // Had the polynomial of sensor 52 been kept for this sensor, 2173 would give about 5.38. The
    // expected 14 comes from the type's table and the Fahrenheit option.
    EXPECT_FLOAT_EQ(14.0f, Convert(45, "\xB0" "C\t1000", {2173}, 0, 1, 0)[0]);
    EXPECT_FLOAT_EQ(-10.0f, Convert(45, "\xB0" "C\t1000", {2173}, 0, 0, 0)[0]);
}

TEST_F(SensorManagerDb, ChannelWithoutUnitCodeUsesTypeAndOptions) {
    EXPECT_FLOAT_EQ(212.0f, Convert(91, "\xB0" "C", {100}, 0, 1, 0)[0]);
    // Without a code the sensor's polynomial is not used, although its row exists. The type's
    // table gives 2.6547 bar, about 38.5 PSI, where the polynomial would give 5.0 bar.
    EXPECT_NEAR(2.6547327 * 14.5039, Convert(52, "bar", {2048}, 0, 0, 1)[0], 1e-3);
}

TEST_F(SensorManagerDb, TablesAreReadOncePerOpen) {
    // This call makes the manager read both sensor 52 and the bar-to-PSI row, and both are needed
    // again after the database is closed.
    const auto before = Convert(52, "PSI\t3040", {2048});
    Convert(83, "\xB0" "C", {460});  // reads sensor 83 but not its polyline
    db_.CloseConfigDB();
    // Everything read so far stays: same conversion with the database gone.
    EXPECT_FLOAT_EQ(before[0], Convert(52, "PSI\t3040", {2048})[0]);
    // The polyline was never read and cannot be now: the output is left as it was.
    EXPECT_EQ(-999.0f, Convert(83, "\xB0" "C\t1000", {460})[0]);
    // Forgotten tables are read again: with no database, by type.
    manager_->ForgetLoadedTables();
    // The pressure flag is 0, so the value is in bar, although the text still names the PSI unit:
    // without tables the code in the text cannot be resolved.
    EXPECT_NEAR(2.6547327, Convert(52, "PSI\t3040", {2048}, 0, 0, 0)[0], 1e-4);
}

// One channel as input with the three unit flags, then what GetChannelUnit should return. `unit`
// is the text to show, `code` the tab and display code for later calls.
struct ChannelUnitCase {
    const char* unitText;
    int sensorType;
    unsigned char speed, temperature, pressure;
    int result;
    std::string unit;
    std::string code;
    int decimals;  // -9: left unset
};

class ChannelUnit : public SensorManagerDb, public ::testing::WithParamInterface<ChannelUnitCase> {};

TEST_P(ChannelUnit, UnitCodeTextAndDecimals) {
    const auto& c = GetParam();
    std::string unit = "?", code = "?";
    // -9 is preset so that a call that does not set the decimals can be told from one that sets 0.
    int decimals = -9;
    EXPECT_EQ(c.result, manager_->GetChannelUnit(c.unitText, c.sensorType, c.speed, c.temperature, c.pressure, unit,
                                                 &code, &decimals));
    EXPECT_EQ(c.unit, unit);
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.decimals, decimals);
}

// In the first row the temperature flag turns unit 1000 into 1020, and the code comes back without
// caption or decimals digit. Pressure with a code of its own stays in bar despite the flag.
// Without any text the sensor and the flags supply the unit. The last sensor has no row, so the
// result is 0 and the text is returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelUnit,
    ::testing::Values(ChannelUnitCase{"\xB0" "C\t1000", 91, 0, 1, 0, 1, "\xB0" "F", "\t1020", 1},
                      ChannelUnitCase{"\xB0" "C\t10000", 91, 1, 0, 1, 1, "\xB0" "C", "\t1000", 0},
                      ChannelUnitCase{"km/h\t2011", 1, 1, 0, 0, 1, "mph", "\t2031", 1},
                      ChannelUnitCase{"km/h\t2011", 1, 0, 1, 1, 1, "km/h", "\t2011", 1},
                      ChannelUnitCase{"bar\t30112", 52, 1, 1, 1, 1, "bar", "bar\t30112", 2},
                      ChannelUnitCase{"rpm", 0, 1, 1, 1, 0, "rpm", "rpm", 0},
                      ChannelUnitCase{"", 91, 0, 1, 0, 1, "\xB0" "F", "\t1020", 0},
                      ChannelUnitCase{"", 52, 0, 0, 1, 1, "PSI", "\t3040", 0},
                      ChannelUnitCase{"km/h", 1, 1, 0, 0, 1, "mph", "\t2031", 1},
                      ChannelUnitCase{"\xB0" "C\t1000", 45, 0, 1, 0, 0, "\xB0" "C\t1000", "\xB0" "C\t1000", -9}));

TEST_F(SensorManagerDb, ChannelFormatFromDisplayUnitOrType) {
    std::string format;
    int decimals = -1;
    // The two decimals come from the display unit's row. The text itself carries no decimals
    // digit, and ParseUnitCode would answer 1 for it.
    EXPECT_EQ(1, manager_->GetChannelFormat("bar\t3011", 52, 0, 0, 0, &decimals, format));
    EXPECT_EQ("%.2f", format);
    EXPECT_EQ(2, decimals);
    // No display unit 9999: the sensor type decides, with the pressure option.
    EXPECT_EQ(1, manager_->GetChannelFormat("bar\t9999", 89, 0, 0, 1, &decimals, format));
    EXPECT_EQ("%.0f", format);
    EXPECT_EQ(0, decimals);
    EXPECT_EQ(1, manager_->GetChannelFormat("g", 10, 0, 0, 0, &decimals, format));
    EXPECT_EQ("%.3f", format);

    EXPECT_EQ(1, manager_->GetUnitDecimals("mph\t2031", &decimals));
    EXPECT_EQ(1, decimals);
    // Both failures set the decimals to -1, and the result tells them apart: 503 for a text
    // without a code, 400 for a code that has no row.
    EXPECT_EQ(503, manager_->GetUnitDecimals("mph", &decimals));
    EXPECT_EQ(-1, decimals);
    EXPECT_EQ(400, manager_->GetUnitDecimals("mph\t9999", &decimals));
    EXPECT_EQ(-1, decimals);
}

TEST_F(SensorManagerDb, DisplayUnitText) {
    std::string text = "x";
    EXPECT_EQ(1, manager_->GetDisplayUnitText(2031, text));
    EXPECT_EQ("mph", text);
    EXPECT_EQ(1, manager_->GetDisplayUnitText(1020, text));
    EXPECT_EQ(kFahrenheit, text);
    // An unknown unit also returns 1, with the text emptied. A caller has to test the text, not
    // the result, to learn whether the unit exists.
    EXPECT_EQ(1, manager_->GetDisplayUnitText(4242, text));
    EXPECT_EQ("", text);
}

}  // namespace
