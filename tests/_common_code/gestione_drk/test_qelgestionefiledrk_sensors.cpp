// A version-600 test opened with a sensor manager on the configuration
// database: logged channels come out in physical units (mph, degrees
// Fahrenheit, PSI, as the application's unit flags ask).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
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
    void Open(const Bytes& bytes, CQELGestioneDRKdragster& test)
    {
        const fs::path path = folder_ / "test.drk";
        WriteFile(path, bytes);
        test.CreateSensorManager(&db_);
        int err = -1;
        ASSERT_EQ(1, test.OpenDRKFile(path.string().c_str(), 1, &err, kImperial)) << "err " << err;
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

}  // namespace
