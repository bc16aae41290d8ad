// A version-600 test opened with a sensor manager on the configuration
// database: logged channels come out in physical units (mph, degrees
// Fahrenheit, PSI, as the application's unit flags ask).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "drk_file_builder.h"
#include "platform/program_folder.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

struct SensorChannel {
    std::string name;
    std::int16_t type;
    std::string unitField;  // up to 10 bytes, not terminated when it fills the field
    std::uint16_t raw;
    float calibration[5] = {0, 0, 0, 0, 0};
};

// Puts each channel's unit text and calibration at their offsets and seals the block again.
Bytes BuildWithSensors(const std::vector<SensorChannel>& sensors, std::uint8_t byteAfterUnit = 0)
{
    Test600 t = GoodTest();
    t.channels.clear();
    for (const SensorChannel& s : sensors) {
        Channel c;
        c.name = s.name;
        c.type = s.type;
        c.count = 50;
        c.raw = RampSamples(50, s.raw, 0);
        t.channels.push_back(c);
    }
    Bytes b = t.Build();
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const std::size_t h = t.ChannelsAt() + 1056 * i;
        const std::size_t d = h + 32;
        for (std::size_t k = 0; k < 10; ++k) Put8(b, d + 20 + k, 0);
        PutText(b, d + 20, sensors[i].unitField.substr(0, 10));
        Put8(b, d + 30, byteAfterUnit);
        for (std::size_t k = 0; k < 5; ++k) PutF(b, d + 92 + 4 * k, sensors[i].calibration[k]);
        Put32(b, h + 4, Sum(b, d, 668 + 356));
    }
    return b;
}

class DrkSensors : public ConfiguredProgramFolder {
protected:
    void Open(const Bytes& bytes, CQELGestioneDRKdragster& test, const unsigned char* unitFlags = kImperial)
    {
        const fs::path path = folder_ / "test.drk";
        WriteFile(path, bytes);
        test.CreateSensorManager(&db_);
        int err = -1;
        ASSERT_EQ(1, test.OpenDRKFile(path.string().c_str(), 1, &err, unitFlags)) << "err " << err;
    }
    // Adds rows to the configuration database, which the program only reads.
    void AddConfigurationRows(const std::string& sql)
    {
        const fs::path file = db_.FilePath();
        db_.CloseConfigDB();
        {
            pelmora::SqliteDatabase writer;
            writer.OpenFile(file, false);
            writer.ExecuteSQL(sql);
        }
        std::string error;
        ASSERT_EQ(1, db_.OpenConfigDB((folder_ / "DATABASE").generic_string() + "/", &error)) << error;
    }
};

TEST_F(DrkSensors, LoggedChannelsOpenInImperialUnits)
{
    const Bytes file = BuildWithSensors({
        {"speed", 1, "km/h\t2011", 1000},             // by type, km/h base: 100 km/h
        {"egt", 91, "\xB0" "C\t1000", 100},           // by type, Celsius base: 100 degrees
        {"oil", 52, "PSI\t3040", 2048},                // polynomial in bar, shown in PSI
        {"water", 83, "\xB0" "C\t1000", 460},          // polyline: 70 degrees
        {"boost", 89, "bar", 2048},                    // no unit code: by type with the options
        {"air", 45, "\xB0" "C\t1000", 2173},           // no sensor row: by type, -10 degrees
    });
    CQELGestioneDRKdragster test;
    Open(file, test);
    ASSERT_GE(test.m_floatSamples.size(), 6u);
    for (const auto& samples : test.m_floatSamples) ASSERT_EQ(50u, samples.size());
    EXPECT_NEAR(62.13712, test.m_floatSamples[0][10], 1e-3);
    EXPECT_NEAR(212.0, test.m_floatSamples[1][10], 1e-3);
    EXPECT_NEAR((0.0030525 * 2048 - 1.2515) * 14.503774, test.m_floatSamples[2][10], 1e-2);
    EXPECT_NEAR(158.0, test.m_floatSamples[3][10], 1e-3);
    EXPECT_NEAR(15.7719, test.m_floatSamples[4][10], 1e-3);
    EXPECT_NEAR(14.0, test.m_floatSamples[5][10], 1e-3);
}

TEST_F(DrkSensors, UnitFieldFillingAllTenBytesIsReadWithinField)
{
    // "oil   \t304" fills the field; the byte after it is '0'. Read past the
    // field, the unit code would become 3040 (PSI) instead of 304 (no such
    // display unit, so the value stays in bar).
    const Bytes file = BuildWithSensors({{"oil", 52, "oil   \t304", 2048}}, '0');
    CQELGestioneDRKdragster test;
    Open(file, test);
    ASSERT_FALSE(test.m_floatSamples.empty());
    EXPECT_NEAR(0.0030525 * 2048 - 1.2515, test.m_floatSamples[0][0], 1e-3);
}

TEST_F(DrkSensors, ChannelUnitTextFollowsTypeAndFlagOrder)
{
    const Bytes file = BuildWithSensors({{"speed", 1, "km/h\t2011", 1000},
                                         {"egt", 91, "\xB0" "C\t1000", 100},
                                         {"volts", 7, "mV\t6000", 100}});
    CQELGestioneDRKdragster test;
    Open(file, test);
    std::string unit;
    int noCode = -1, imperial = -1;
    test.GetChannelUnitText(unit, 0, &noCode, &imperial);
    EXPECT_EQ("mph", unit);
    EXPECT_EQ(1, noCode);
    EXPECT_EQ(1, imperial);
    test.GetChannelUnitText(unit, 1, &noCode, nullptr);
    EXPECT_EQ("\xB0" "F", unit);
    test.GetChannelUnitText(unit, 2, &noCode, nullptr);
    EXPECT_EQ("mV\t6000", unit);  // a type without a unit of its own keeps the text and its code
    EXPECT_EQ(0, noCode);
    test.GetChannelUnitText(unit, 3, &noCode, nullptr);
    EXPECT_EQ("", unit);
}

// A thermocouple the configuration converts (a unit code and a row of its
// type; type 5 by its own table) reads each temperature in degrees
// Fahrenheit as its Celsius value x 9 / 5 + 32, with its cold junction as
// without one. One converted by nothing keeps its logged counts in both
// scales, shown with its own unit text; its cold junction is then added in
// the unit that text names (degrees Fahrenheit, else Celsius) in both, so
// that the channel reads the same number in both scales, as it does without
// an ambient channel.
TEST_F(DrkSensors, EveryThermocoupleReadsAlikeInCelsiusAndFahrenheit)
{
    AddConfigurationRows("INSERT INTO FW_SENSORI (CODICE_SENSORE, CODICE_UNITMIS_BASE, FUNZIONE_O_SPEZZATA, COEFF_A1) "
                         "VALUES (3, 20, 0, 0), (4, 20, 1, 0.5)");
    struct Thermocouple {
        std::int16_t type;
        const char* unit;
        std::uint16_t raw;
        bool converted;
        bool ownFahrenheit;  // unconverted, its unit text names degrees Fahrenheit
    };
    const std::vector<Thermocouple> thermocouples = {
        {3, "\xB0" "C\t1000", 300, true, false},    // its row converts by type: counts are degrees Celsius
        {4, "\xB0" "F\t1020", 300, true, false},    // its row's polynomial
        {5, "\xB0" "C", 800, true, false},           // its own table
        {3, "\xB0" "C", 300, false, false},          // no unit code
        {3, "\xB0" "F", 300, false, true},
        {3, "\xB0" "C\tx", 300, false, false},       // a unit code that is no number
        {6, "\xB0" "C\t1000", 300, false, false},   // no row for its type
        {6, " f \t1020", 300, false, true},
        {6, "", 300, false, false},
    };
    const std::uint16_t ambientRaw = 2173;  // -10 degrees Celsius
    for (std::int16_t ambientType : {0, 45, 75}) {
        std::vector<SensorChannel> channels;
        if (ambientType != 0)
            channels.push_back({"air", ambientType, "\xB0" "C", ambientRaw});
        for (const Thermocouple& tc : thermocouples)
            channels.push_back({"tc", tc.type, tc.unit, tc.raw});
        const Bytes file = BuildWithSensors(channels);
        CQELGestioneDRKdragster celsius, fahrenheit;
        Open(file, celsius, kMetric);
        Open(file, fahrenheit, kImperial);
        float ambient[2] = {};  // degrees Celsius, Fahrenheit
        for (unsigned char f = 0; f < 2 && ambientType != 0; ++f) {
            tagCALIBRAZIONE_SENSORE calibration{};
            unsigned char unknown = 0;
            ConvertRawToPhysical(ambientType, &ambientRaw, &ambient[f], &calibration, 1, 0, f, 0, &unknown, 1.0f, 0.0f);
        }
        const std::size_t first = ambientType != 0 ? 1 : 0;
        for (std::size_t i = 0; i < thermocouples.size(); ++i) {
            const Thermocouple& tc = thermocouples[i];
            const float c = celsius.m_floatSamples.at(first + i).at(10);
            const float f = fahrenheit.m_floatSamples.at(first + i).at(10);
            const std::string what = "thermocouple " + std::to_string(i) + " (type " + std::to_string(tc.type) +
                                     "), ambient type " + std::to_string(ambientType);
            if (tc.converted) {
                EXPECT_NEAR(f, c * 9.0 / 5.0 + 32.0, 1e-4 * std::fabs(f)) << what;
            } else {
                EXPECT_FLOAT_EQ(c, static_cast<float>(tc.raw) + ambient[tc.ownFahrenheit ? 1 : 0]) << what;
                EXPECT_FLOAT_EQ(f, c) << what;
            }
        }
    }
}

}  // namespace
