// Conversion of raw samples by sensor type alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "tests/_common_code/gestione_sensorinew/degree_units.h"

namespace {

constexpr char kUnchanged[] = "<unchanged>";

tagCALIBRAZIONE_SENSORE Cal(float c0 = 0, float c1 = 0, float c2 = 0, float c3 = 0, float c4 = 0) {
    return tagCALIBRAZIONE_SENSORE{{c0, c1, c2, c3, c4}};
}

struct TypeCase {
    const char* name;
    std::int16_t type;
    std::uint16_t raw;
    tagCALIBRAZIONE_SENSORE cal;
    unsigned char speed, temperature, pressure;
    float gain, offset;
    double expected;
    const char* unit;  // kUnchanged: the type has no unit of its own
    const char* format;
};

std::ostream& operator<<(std::ostream& os, const TypeCase& c) { return os << c.name; }

class ConvertByType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ConvertByType, GivesValueUnitAndFormat) {
    const TypeCase& c = GetParam();
    float out = -12345.0f;
    unsigned char unknown = 7;
    ASSERT_EQ(1, ConvertRawToPhysical(c.type, &c.raw, &out, &c.cal, 1, c.speed, c.temperature, c.pressure, &unknown,
                                      c.gain, c.offset));
    EXPECT_NEAR(c.expected, out, 1e-4 * std::max(1.0, std::fabs(c.expected)));
    EXPECT_EQ(0, unknown);

    std::string unit = kUnchanged;
    // The unit query takes its option bytes as temperature, speed, pressure.
    ASSERT_EQ(1, GetUnitText(c.type, unit, c.temperature, c.speed, c.pressure));
    EXPECT_EQ(c.unit, unit);

    std::string format;
    int decimals = -5;
    ASSERT_EQ(1, GetFormatByType(c.type, format, &decimals, c.speed, c.temperature, c.pressure));
    EXPECT_EQ(c.format, format);
    EXPECT_EQ(format, "%." + std::to_string(decimals) + "f");
}

const auto kNone = Cal();

// Expected values are worked out by hand from each sensor's formula.
INSTANTIATE_TEST_SUITE_P(
    Types, ConvertByType,
    ::testing::Values(
        TypeCase{"t45_celsius", 45, 2173, kNone, 0, 0, 0, 1, 0, -10.0, "\xB0" "C", "%.0f"},
        TypeCase{"t45_fahrenheit", 45, 2173, kNone, 0, 1, 0, 1, 0, 14.0, "\xB0" "F", "%.0f"},
        TypeCase{"t45_speed_option_ignored", 45, 2173, kNone, 1, 0, 1, 1, 0, -10.0, "\xB0" "C", "%.0f"},
        TypeCase{"t45_gain_offset", 45, 2253, kNone, 0, 0, 0, 2, 3, 3.0, "\xB0" "C", "%.0f"},
        TypeCase{"t5_celsius", 5, 200, kNone, 0, 0, 0, 1, 0, 60.049, "\xB0" "C", "%.0f"},
        TypeCase{"t5_fahrenheit", 5, 200, kNone, 0, 1, 0, 1, 0, 60.049 * 9 / 5 + 32, "\xB0" "F", "%.0f"},
        TypeCase{"t5_negative_mirrors", 5, 0xFF38, kNone, 0, 0, 0, 1, 0, -60.049, "\xB0" "C", "%.0f"},
        TypeCase{"t81_above_first_x", 81, 5000, kNone, 0, 0, 0, 1, 0, 12 + 9.0 * 2929 / -355 + 0.049, "\xB0" "C", "%.0f"},
        TypeCase{"t82_on_point", 82, 1147, kNone, 0, 0, 0, 1, 0, 40.049, "\xB0" "C", "%.0f"},
        TypeCase{"t83_first_point", 83, 2634, kNone, 0, 0, 0, 1, 0, 0.049, "\xB0" "C", "%.0f"},
        TypeCase{"t85_last_point", 85, 675, kNone, 0, 1, 0, 1, 0, 104.049 * 1.8 + 32, "\xB0" "F", "%.0f"},
        TypeCase{"t88_last_point", 88, 161, kNone, 0, 0, 0, 1, 0, 90.049, "\xB0" "C", "%.0f"},
        TypeCase{"t0_plain", 0, 1000, kNone, 0, 0, 0, 1, 0, 1000.0, "rpm", "%.0f"},
        TypeCase{"t0_ratio", 0, 1000, Cal(1, 0, -666, 0), 0, 0, 0, 1, 0, 2000.0, "rpm", "%.0f"},
        TypeCase{"t0_ratio_index_out_of_table", 0, 1000, Cal(50, 0, -666, 0), 0, 0, 0, 1, 0, 1000.0, "rpm", "%.0f"},
        TypeCase{"t0_ratio_negative_index", 0, 1000, Cal(-3, 0, -666, 0), 0, 0, 0, 1, 0, 1000.0, "rpm", "%.0f"},
        TypeCase{"t77_ratio", 77, 100, Cal(0, 3, -666, 0, 2), 0, 0, 0, 1, 0, 150.0, "rpm", "%.0f"},
        TypeCase{"t77_ratio_zero_c4", 77, 100, Cal(0, 3, -666, 0, 0), 0, 0, 0, 1, 5, 5.0, "rpm", "%.0f"},
        TypeCase{"t1_kmh", 1, 1000, kNone, 0, 0, 0, 1, 0, 100.0, "km/h", "%.1f"},
        TypeCase{"t1_mph", 1, 1000, kNone, 1, 0, 0, 1, 0, 62.13712, "mph", "%.1f"},
        TypeCase{"t1_wheel_ratio", 1, 1000, Cal(2, 3, -666, 4, 6), 0, 0, 0, 1, 0, 100.0 * (4.0 / 2 * (3.0 / 6)), "km/h", "%.1f"},
        TypeCase{"t93_mph_temperature_ignored", 93, 1000, kNone, 1, 1, 1, 1, 0, 62.13712, "mph", "%.1f"},
        TypeCase{"t7", 7, 150, Cal(100, 1, 200), 0, 0, 0, 1, 0, 0.5, kUnchanged, "%.2f"},
        TypeCase{"t7_flat_gives_offset", 7, 150, Cal(100, 1, 100), 0, 0, 0, 1, 4, 4.0, kUnchanged, "%.2f"},
        TypeCase{"t30", 30, 150, Cal(100, 2, 4), 0, 0, 0, 1, 0, 25.0, kUnchanged, "%.2f"},
        TypeCase{"t30_zero_c2_gives_offset", 30, 150, Cal(100, 2, 0), 0, 0, 0, 1, 4, 4.0, kUnchanged, "%.2f"},
        TypeCase{"t8_above_zero", 8, 1500, Cal(1000, 0, -10, 2000, 10), 0, 0, 0, 1, 0, 5.0, kUnchanged, "%.2f"},
        TypeCase{"t8_below_zero", 8, 500, Cal(1000, 0, -10, 2000, 10), 0, 0, 0, 1, 0, -5.0, kUnchanged, "%.2f"},
        TypeCase{"t38_kmh", 38, 100, Cal(0, 1, 1, 1), 0, 0, 0, 1, 0, 504.0, "km/h", "%.1f"},
        TypeCase{"t38_mph", 38, 100, Cal(0, 1, 1, 1), 1, 0, 0, 1, 0, 504.0 * 0.6213712, "mph", "%.1f"},
        TypeCase{"t38_below_threshold", 38, 0, Cal(0, 1, 1, 1), 0, 0, 0, 1, 0, 0.0, "km/h", "%.1f"},
        TypeCase{"t75_celsius", 75, 1040, kNone, 0, 0, 0, 1, 0, 25.0, "\xB0" "C", "%.0f"},
        TypeCase{"t75_fahrenheit", 75, 1040, kNone, 0, 1, 0, 1, 0, 77.0, "\xB0" "F", "%.0f"},
        TypeCase{"t10", 10, 537, Cal(100), 0, 0, 0, 1, 0, 1.0, "g", "%.3f"},
        TypeCase{"t78", 78, 537, Cal(100), 0, 0, 0, 1, 0, 1.0, "g", "%.3f"},
        TypeCase{"t198", 198, 537, Cal(100), 0, 0, 0, 1, 0, 1.0, "g", "%.3f"},
        TypeCase{"t11_negative_raw", 11, 0xFEB5, Cal(100), 0, 0, 0, 1, 0, 1.0, "g", "%.3f"},
        TypeCase{"t79", 79, 0xFEB5, Cal(100), 0, 0, 0, 1, 0, 1.0, "g", "%.3f"},
        TypeCase{"t42", 42, 100, kNone, 0, 0, 0, 1, 0, 4.3467689527, "\xB0/sec", "%.1f"},
        TypeCase{"t67", 67, 7, kNone, 0, 0, 0, 1, 0, 7.0, "#", "%.1f"},
        TypeCase{"t67_saturates", 67, 0x9000, kNone, 0, 0, 0, 1, 0, 32767.0, "#", "%.1f"},
        TypeCase{"t68", 68, 4096, kNone, 0, 0, 0, 1, 0, 22.5, "V", "%.2f"},
        TypeCase{"t76", 76, 4096, kNone, 0, 0, 0, 1, 0, 12.25, "V", "%.1f"},
        TypeCase{"t12_low", 12, 0, kNone, 0, 0, 0, 1, 0, 1.39803, kUnchanged, "%.2f"},
        TypeCase{"t12_high", 12, 1000, kNone, 0, 0, 0, 1, 0, -1.4498846, kUnchanged, "%.2f"},
        TypeCase{"t58", 58, 0, kNone, 0, 0, 0, 1, 0, -4.94241, kUnchanged, "%.2f"},
        TypeCase{"t89_bar", 89, 2048, kNone, 0, 0, 0, 1, 0, 1.087426975, "bar", "%.1f"},
        TypeCase{"t89_psi", 89, 2048, kNone, 0, 0, 1, 1, 0, 15.7719321, "PSI", "%.0f"},
        TypeCase{"t52", 52, 2048, kNone, 0, 0, 0, 1, 0, 2.6547327, "bar", "%.1f"},
        TypeCase{"t53", 53, 0, kNone, 0, 0, 1, 1, 0, -0.399594 * 14.5039, "PSI", "%.0f"},
        TypeCase{"t59", 59, 0, kNone, 0, 0, 0, 1, 0, 154.0259, "\xB0" "C", "%.0f"},
        TypeCase{"t60", 60, 0, kNone, 0, 1, 0, 1, 0, 184.6464 * 1.8 + 32, "\xB0" "F", "%.0f"},
        TypeCase{"t61", 61, 0, kNone, 0, 0, 0, 1, 0, 217.5816, "\xB0" "C", "%.0f"},
        TypeCase{"t55", 55, 0, kNone, 0, 0, 0, 1, 0, 125.782, "\xB0" "C", "%.0f"},
        TypeCase{"t17", 17, 2048, Cal(0, 0, 5, 100), 0, 0, 0, 1, 0, 50.0, kUnchanged, "%.3f"},
        TypeCase{"t72_flat_gives_offset", 72, 2048, Cal(1, 0, 1, 100), 0, 0, 0, 1, 2, 2.0, kUnchanged, "%.3f"},
        TypeCase{"t46", 46, 2048, Cal(0, 0, 500, 100), 0, 0, 0, 1, 0, 50.0, kUnchanged, "%.2f"},
        TypeCase{"t18", 18, 2048, Cal(0, 0, 50, 100), 0, 0, 0, 1, 0, 50.0, kUnchanged, "%.1f"},
        TypeCase{"t19_signed_no_markers", 19, 0xFFFF, Cal(2), 0, 0, 0, 1, 0, -2.0, kUnchanged, "%.0f"},
        TypeCase{"t70", 70, 250, Cal(0.01f), 0, 0, 0, 1, 0, 2.5, kUnchanged, "%.1f"},
        TypeCase{"t70_marker_is_a_value", 70, 0xCFFE, Cal(1), 0, 0, 0, 1, 0, -12290.0, kUnchanged, "%.1f"},
        TypeCase{"t84_bar", 84, 1673, kNone, 0, 0, 0, 1, 0, 2.0049, "bar", "%.1f"},
        TypeCase{"t84_psi", 84, 1673, kNone, 0, 0, 1, 1, 0, 2.0049 * 14.5039, "PSI", "%.0f"},
        TypeCase{"t87_stays_bar", 87, 1911, kNone, 0, 0, 1, 1, 0, 0.544049, "PSI", "%.2f"},
        TypeCase{"t94_bar", 94, 647, kNone, 0, 0, 0, 1, 0, -0.069951, "bar", "%.3f"},
        TypeCase{"t94_psi", 94, 647, kNone, 0, 0, 1, 1, 0, -0.069951 * 14.5039, "PSI", "%.2f"},
        TypeCase{"t97", 97, 3620, kNone, 0, 0, 0, 1, 0, 0.070049, "bar", "%.3f"},
        TypeCase{"t86", 86, 100, Cal(1, 2), 0, 0, 0, 1, 0, 245.140625, kUnchanged, "%.2f"},
        TypeCase{"t1000", 1000, 100, Cal(1, 2), 0, 0, 0, 2, 1, 491.28125, kUnchanged, "%.2f"},
        TypeCase{"t91", 91, 100, kNone, 0, 1, 0, 1, 0, 212.0, "\xB0" "F", "%.0f"},
        TypeCase{"t92", 92, 1000, kNone, 0, 0, 0, 1, 0, 100.0, "\xB0" "C", "%.0f"},
        TypeCase{"t96_fahrenheit", 96, 1000, kNone, 0, 1, 0, 1, 0, 212.0, "\xB0" "F", "%.0f"},
        TypeCase{"t999_top", 999, 65535, Cal(-10, 10), 0, 0, 0, 1, 0, 10.0, kUnchanged, "%.2f"},
        TypeCase{"t999_bottom", 999, 0, Cal(-10, 10), 0, 0, 0, 1, 0, -10.0, kUnchanged, "%.2f"},
        TypeCase{"tminus1_no_markers", -1, 0xCFFE, kNone, 0, 0, 0, 2, 1, 106493.0, kUnchanged, "%.1f"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

std::vector<float> Convert(std::int16_t type, const std::vector<std::uint16_t>& raw, tagCALIBRAZIONE_SENSORE cal,
                           float gain = 1, float offset = 0, unsigned char* unknown = nullptr) {
    std::vector<float> out(raw.size(), -777.0f);
    ConvertRawToPhysical(type, raw.data(), out.data(), &cal, static_cast<unsigned>(raw.size()), 0, 0, 0, unknown,
                         gain, offset);
    return out;
}

TEST(ConvertByType, MissingSampleGivesZeroForThatSampleOnly) {
    const auto out = Convert(45, {2173, 0xCFFE, 2181, 0xCFFD, 0xCFFF, 2173}, kNone, 2, 5);
    ASSERT_EQ(6u, out.size());
    EXPECT_FLOAT_EQ(-15.0f, out[0]);
    EXPECT_EQ(0.0f, out[1]);
    EXPECT_FLOAT_EQ(-13.0f, out[2]);
    EXPECT_EQ(0.0f, out[3]);
    EXPECT_EQ(0.0f, out[4]);
    EXPECT_FLOAT_EQ(-15.0f, out[5]);
}

TEST(ConvertByType, UnknownTypeIsRawTimesGainPlusOffsetAndFlagged) {
    unsigned char unknown = 0;
    auto out = Convert(3, {10, 0xCFFE}, kNone, 2, 1, &unknown);
    EXPECT_EQ(1, unknown);
    EXPECT_FLOAT_EQ(21.0f, out[0]);
    EXPECT_FLOAT_EQ(106493.0f, out[1]);
    out = Convert(-1, {10}, kNone, 2, 1, &unknown);
    EXPECT_EQ(0, unknown);
    EXPECT_FLOAT_EQ(21.0f, out[0]);
}

TEST(ConvertByType, UnitTextOfTypeWithoutUnitIsLeftAlone) {
    std::string unit = "mm";
    GetUnitText(7, unit, 1, 1, 1);
    EXPECT_EQ("mm", unit);
}

TEST(ConvertByType, UnitTextTakesTemperatureSpeedPressureOrder) {
    std::string unit;
    GetUnitText(45, unit, /*temperature*/ 1, /*speed*/ 0, /*pressure*/ 0);
    EXPECT_EQ(kFahrenheit, unit);
    GetUnitText(1, unit, 1, 0, 0);
    EXPECT_EQ("km/h", unit);
    GetUnitText(1, unit, 0, 1, 0);
    EXPECT_EQ("mph", unit);
    GetUnitText(45, unit, 0, 1, 1);
    EXPECT_EQ(kCelsius, unit);
    GetUnitText(89, unit, 0, 1, 0);
    EXPECT_EQ("bar", unit);
    GetUnitText(89, unit, 0, 0, 1);
    EXPECT_EQ("PSI", unit);
}

TEST(ConvertByType, FormatTakesSpeedTemperaturePressureOrder) {
    std::string format;
    int decimals = 0;
    GetFormatByType(89, format, &decimals, /*speed*/ 1, /*temperature*/ 1, /*pressure*/ 0);
    EXPECT_EQ("%.1f", format);
    GetFormatByType(89, format, &decimals, 0, 0, 1);
    EXPECT_EQ("%.0f", format);
    EXPECT_EQ(0, decimals);
    GetFormatByType(104, format, &decimals, 0, 0, 0);
    EXPECT_EQ("%.2f", format);
    GetFormatByType(99, format, &decimals, 0, 0, 0);
    EXPECT_EQ("%.0f", format);
}

tagCALIBRAZIONE_SENSORE Gears(std::initializer_list<std::uint16_t> values) {
    std::array<std::uint16_t, 10> gears;
    gears.fill(9000);
    std::size_t i = 0;
    for (auto v : values) gears[i++] = v;
    tagCALIBRAZIONE_SENSORE cal{};
    SetGearValues(cal, gears);
    return cal;
}

TEST(GearSensor, NearestGearWithNeutralAndTopLimits) {
    const auto cal = Gears({100, 200, 300});
    const auto out = Convert(90, {0, 5000, 140, 160, 300, 0xFFFF}, cal);
    EXPECT_EQ((std::vector<float>{0, 10, 0, 1, 2, 0}), out);
}

TEST(GearSensor, NoGearWithinReachGivesZero) {
    std::array<std::uint16_t, 10> far;
    far.fill(60000);
    tagCALIBRAZIONE_SENSORE cal{};
    SetGearValues(cal, far);
    const auto out = Convert(90, {100, 4000}, cal, 1, 0);
    EXPECT_EQ((std::vector<float>{0, 0}), out);
}

TEST(GearSensor, HoldRejectsSamplesBetweenGears) {
    const auto cal = Gears({100, 200, 300});
    // 150 ties between 100 and 200 and lies 50 above 100, beyond the quarter gap of 25.
    EXPECT_EQ((std::vector<float>{0}), Convert(99, {150}, cal));
    EXPECT_EQ((std::vector<float>{1, 1, 2, 2, 2, 0}), Convert(99, {200, 150, 300, 320, 340, 0xFFFB}, cal));
    EXPECT_EQ((std::vector<float>{1, 1, 2}), Convert(104, {200, 150, 300}, cal));
}

TEST(Interpolation, RefusesTablesOfMoreThan32PairsAndEqualX) {
    std::vector<InterpolationPair> table(33);
    for (int i = 0; i < 33; ++i) table[static_cast<std::size_t>(i)] = {i * 10, i};
    EXPECT_EQ(0.0f, InterpolateAscending(15, table.data(), 32));
    EXPECT_NEAR(1.549f, InterpolateAscending(15, table.data(), 31), 1e-5);
    const InterpolationPair flat[] = {{5, 1}, {5, 9}};
    EXPECT_NEAR(0.049f, InterpolateAscending(7, flat, 1), 1e-6);
    EXPECT_NEAR(0.049f, InterpolateDescending(7, flat, 1), 1e-6);
}

TEST(Interpolation, ExtrapolatesAlongEndSegments) {
    const auto t5 = InterpolationTable(5);
    ASSERT_EQ(15u, t5.size());
    // 4293 + 292: one more segment length above the last point (4001..4293 is 100 degrees).
    EXPECT_NEAR(1400.049f, InterpolateAscending(4585, t5.data(), 14), 1e-3);
    EXPECT_NEAR(-39.951f, InterpolateAscending(-132, t5.data(), 14), 1e-3);
    const auto t82 = InterpolationTable(82);
    EXPECT_NEAR(95.049f, InterpolateDescending(227, t82.data(), 14), 1e-3);
}

// --- the inverse conversion

struct InverseResult {
    std::int16_t type;
    std::int16_t channelClass;
    tagCALIBRAZIONE_SENSORE cal;
    std::vector<std::uint16_t> raw;
};

InverseResult Inverse(std::int16_t type, std::vector<float> values, tagCALIBRAZIONE_SENSORE cal = kNone,
                      unsigned char speed = 0, unsigned char temperature = 0, unsigned char pressure = 0) {
    InverseResult r{type, -1, cal, std::vector<std::uint16_t>(values.size(), 0x5A5A)};
    ConvertPhysicalToRaw(&r.type, &r.channelClass, values.data(), r.raw.data(), &r.cal,
                         static_cast<int>(values.size()), speed, temperature, pressure);
    return r;
}

TEST(InverseConversion, LinearTypeRoundTrips) {
    const auto r = Inverse(30, {2.5f});
    EXPECT_EQ(70, r.type);
    EXPECT_EQ(1, r.channelClass);
    EXPECT_FLOAT_EQ(0.01f, r.cal.c[0]);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(0.0f, r.cal.c[i]);
    ASSERT_EQ(250, r.raw[0]);
    EXPECT_NEAR(2.5f, Convert(70, r.raw, r.cal)[0], 1e-6);
}

struct StepCase {
    std::int16_t type;
    double step;
};
class InverseStep : public ::testing::TestWithParam<StepCase> {};
TEST_P(InverseStep, BecomesLinearWithTheTypesStep) {
    const auto r = Inverse(GetParam().type, {1.5f});
    EXPECT_EQ(70, r.type);
    EXPECT_EQ(1, r.channelClass);
    EXPECT_FLOAT_EQ(static_cast<float>(GetParam().step), r.cal.c[0]);
}
INSTANTIATE_TEST_SUITE_P(Types, InverseStep,
                         ::testing::Values(StepCase{5, 0.1}, StepCase{14, 0.1}, StepCase{57, 0.1}, StepCase{7, 0.01},
                                           StepCase{55, 0.01}, StepCase{59, 0.01}, StepCase{60, 0.01},
                                           StepCase{61, 0.01}, StepCase{12, 0.001}, StepCase{52, 0.001},
                                           StepCase{53, 0.001}, StepCase{58, 0.001}));

TEST(InverseConversion, HotExhaustTakesACoarserStepInsteadOfWrapping) {
    const auto r = Inverse(60, {700.0f, 25.0f, -40.0f});
    EXPECT_EQ(70, r.type);
    EXPECT_FLOAT_EQ(0.1f, r.cal.c[0]);
    const auto back = Convert(70, r.raw, r.cal);
    EXPECT_NEAR(700.0f, back[0], 0.11);
    EXPECT_NEAR(25.0f, back[1], 0.11);
    EXPECT_NEAR(-40.0f, back[2], 0.11);
}

TEST(InverseConversion, ValuesBeyondEveryStepSaturate) {
    const auto r = Inverse(30, {1e30f, -1e30f, std::nanf("")});
    EXPECT_EQ(0x7FFF, r.raw[0]);
    EXPECT_EQ(0x8000, r.raw[1]);
    EXPECT_EQ(0, r.raw[2]);
}

TEST(InverseConversion, NeverWritesMissingValueMarkers) {
    // -122.90 at step 0.01 is -12290, the bit pattern of a missing sample.
    const auto linear = Inverse(30, {-122.89f, -122.90f, -122.91f});
    for (auto raw : linear.raw) EXPECT_FALSE(IsMissingSample(raw)) << std::hex << raw;
    // 5324.6 km/h would be raw 53246 (a marker) for the speed type, which
    // cannot show it: the channel becomes linear instead.
    const auto speed = Inverse(1, {5324.6f, 100.0f, -3.0f});
    EXPECT_EQ(70, speed.type);
    for (auto raw : speed.raw) EXPECT_FALSE(IsMissingSample(raw)) << std::hex << raw;
    const auto back = Convert(70, speed.raw, speed.cal);
    EXPECT_NEAR(5324.6f, back[0], 0.51);
    EXPECT_FLOAT_EQ(100.0f, back[1]);
    EXPECT_FLOAT_EQ(-3.0f, back[2]);
}

// Values a type can show keep the type, with raw samples that its own forward
// conversion turns back into them; the other channels become linear with a
// step that holds their values.
struct RoundTripCase {
    std::int16_t type;
    tagCALIBRAZIONE_SENSORE cal;
    unsigned char speed, temperature, pressure;
    std::vector<float> values;
    std::int16_t typeAfter;
    // Values between two that the type can show: each sample is the raw value
    // whose value is nearest, so the value comes back to the type's own step
    // (half of it given by hand). 0: exactly.
    double halfStep = 0.0;
};
std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << "type " << c.type; }
class InverseRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};
TEST_P(InverseRoundTrip, ForwardGivesTheValuesBack) {
    const RoundTripCase& c = GetParam();
    const auto r = Inverse(c.type, c.values, c.cal, c.speed, c.temperature, c.pressure);
    EXPECT_EQ(c.typeAfter, r.type);
    std::vector<float> back(c.values.size(), -1.0f);
    ConvertRawToPhysical(r.type, r.raw.data(), back.data(), &r.cal, static_cast<unsigned>(back.size()), c.speed,
                         c.temperature, c.pressure, nullptr, 1.0f, 0.0f);
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (c.halfStep == 0.0) {
            EXPECT_FLOAT_EQ(c.values[i], back[i]) << i;
        } else {
            EXPECT_NEAR(c.values[i], back[i], c.halfStep) << i;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(
    Types, InverseRoundTrip,
    ::testing::Values(
        RoundTripCase{45, kNone, 0, 0, 0, {20.0f, -10.0f}, 45},            // by its own forward rule
        RoundTripCase{45, kNone, 0, 1, 0, {68.0f, 14.0f}, 45},             // degrees Fahrenheit
        RoundTripCase{1, kNone, 0, 0, 0, {100.5f, 0.0f}, 1},               // km/h
        RoundTripCase{1, kNone, 1, 0, 0, {100.0f * 0.6213712f}, 1},        // mph: stored in the chosen unit
        RoundTripCase{67, kNone, 0, 0, 0, {150.0f}, 67},
        RoundTripCase{91, kNone, 0, 1, 0, {176.0f}, 91},                   // 80 degrees Celsius
        RoundTripCase{92, kNone, 0, 0, 0, {80.0f}, 92},
        RoundTripCase{75, kNone, 0, 0, 0, {25.0f}, 75},
        RoundTripCase{76, kNone, 0, 0, 0, {12.25f}, 76},
        RoundTripCase{17, Cal(0.5f, 0, 4.5f, 10), 0, 0, 0, {5.0f}, 17},    // two-point calibration
        RoundTripCase{200, kNone, 0, 0, 0, {1.0f, 1234.0f}, 200},          // no converter of its own
        RoundTripCase{3, kNone, 0, 0, 0, {420.0f}, 70},                    // a thermocouple: linear
        RoundTripCase{0, kNone, 0, 0, 0, {3000.5f, 1000.25f, 0.4f}, 0, 0.5},      // 1 rpm
        RoundTripCase{77, kNone, 0, 0, 0, {1000.25f, -20.75f}, 77, 0.5},          // 1 rpm, signed
        RoundTripCase{45, kNone, 0, 0, 0, {20.3f}, 45, 0.0625},                   // 1/8 degree
        RoundTripCase{1, kNone, 1, 0, 0, {100.0f, 62.5f}, 1, 0.0311},             // 0.1 km/h in mph
        RoundTripCase{89, kNone, 0, 0, 3, {3.0f, 1.5f}, 89, 0.001},               // a curve without an inverse
        RoundTripCase{75, kNone, 0, 0, 0, {33.3f}, 75, 0.102},                    // 1/4.9152 degree
        RoundTripCase{84, kNone, 0, 0, 0, {2.0f}, 84, 0.002},                     // 20 bar / 525 / 10
        // Steps of 0.1 x 1.2207 mV cannot show 300.00 to the two decimals the
        // channel shows: linear, with the value.
        RoundTripCase{86, Cal(-5, 0.1f), 0, 0, 0, {300.0f}, 70},
        RoundTripCase{999, Cal(-10, 10), 0, 0, 0, {3.3f, -7.5f}, 999, 0.00016})); // 20 / 65535

TEST(InverseConversion, EngineAndDriveshaftTakeTheNearestRawValue) {
    auto r = Inverse(0, {3000.5f, 1000.25f, 0.4f, 1000.75f});
    EXPECT_EQ(0, r.type);
    EXPECT_EQ(4, r.channelClass);
    EXPECT_EQ((std::vector<std::uint16_t>{3001, 1000, 0, 1001}), r.raw);  // halfway takes the upper
    r = Inverse(77, {1000.25f, -20.75f, 1000.5f});
    EXPECT_EQ(77, r.type);
    EXPECT_EQ(7, r.channelClass);
    EXPECT_EQ((std::vector<std::uint16_t>{1000, 0xFFEB, 1001}), r.raw);
}

// A value beyond what the type can show, or in a gap of its range, is not
// its value to any step: the channel becomes linear and keeps the values.
TEST(InverseConversion, ValuesBeyondTheTypesRangeBecomeLinear) {
    tagCALIBRAZIONE_SENSORE gears{};
    SetGearValues(gears, {500, 1000, 1500, 9000, 9000, 9000, 9000, 9000, 9000, 9000});
    struct Case {
        std::int16_t type;
        tagCALIBRAZIONE_SENSORE cal;
        std::vector<float> values;
    };
    const Case cases[] = {
        {0, kNone, {3000.0f, -1.0f}},        // no negative engine speed
        {0, kNone, {40000.0f}},              // between 32767 and the words read as 53248 and up
        {45, kNone, {5000.0f}},              // beyond the highest temperature
        {90, gears, {2.0f, 15.0f}},          // gears go up to 10
    };
    for (const Case& c : cases) {
        const auto r = Inverse(c.type, c.values, c.cal);
        EXPECT_EQ(70, r.type) << c.type;
        const auto back = Convert(70, r.raw, r.cal);
        for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(c.values[i], back[i], 0.5) << c.type << " " << i;
    }
}

TEST(InverseConversion, GearTakesTheGearValueOfItsIndex) {
    tagCALIBRAZIONE_SENSORE gears{};
    SetGearValues(gears, {500, 1000, 1500, 2000, 2500, 9000, 9000, 9000, 9000, 9000});
    auto r = Inverse(90, {3.0f, 0.0f, 10.0f}, gears);
    EXPECT_EQ(90, r.type);
    const auto back = Convert(90, r.raw, r.cal);
    EXPECT_EQ(3.0f, back[0]);
    EXPECT_EQ(0, r.raw[1]);
    EXPECT_GT(r.raw[2], 4096);
    // The gears with hold repeat earlier values: they become linear.
    r = Inverse(99, {2.0f, 4.0f}, gears);
    EXPECT_EQ(70, r.type);
}

TEST(InverseConversion, FormulaTypesKeepTheirNumber) {
    auto r = Inverse(10, {1.0f}, Cal(100));
    EXPECT_EQ(10, r.type);
    EXPECT_EQ(1, r.channelClass);
    EXPECT_EQ(537, r.raw[0]);
    r = Inverse(11, {1.0f}, Cal(100));
    EXPECT_EQ(0xFEB5, r.raw[0]);
    r = Inverse(0, {6000.0f});
    EXPECT_EQ(4, r.channelClass);
    EXPECT_EQ(6000, r.raw[0]);
    r = Inverse(45, {-10.0f});
    EXPECT_EQ(2173, r.raw[0]);  // (2173 - 2173) / 8 - 10
    r = Inverse(45, {14.0f}, kNone, 0, 1, 0);
    EXPECT_EQ(2173, r.raw[0]);
    r = Inverse(68, {22.5f});
    EXPECT_EQ(4096, r.raw[0]);
    r = Inverse(9, {2.0f}, Cal(10, 0, 3));  // shown as the raw value, whatever the calibration
    EXPECT_EQ(9, r.type);
    EXPECT_EQ(2, r.raw[0]);
    r = Inverse(8, {5.0f, -5.0f}, Cal(1000, 0, -10, 2000, 10));
    EXPECT_EQ(1500, r.raw[0]);
    EXPECT_EQ(500, r.raw[1]);
}

TEST(InverseConversion, ValuesOffTheTypesRangeBecomeLinearWithAFittingStep) {
    // An engine cannot turn backwards.
    const auto r = Inverse(0, {33.3f, -1.0f});
    EXPECT_EQ(70, r.type);
    EXPECT_EQ(1, r.channelClass);
    EXPECT_FLOAT_EQ(0.01f, r.cal.c[0]);
    EXPECT_EQ(3330, r.raw[0]);  // rounded, not truncated to 33.29
    // Nor a speed sensor show a negative speed.
    const auto small = Inverse(1, {2.0f, -1.25f});
    EXPECT_FLOAT_EQ(0.0001f, small.cal.c[0]);
    EXPECT_EQ(20000, small.raw[0]);
    const auto unknown = Inverse(200, {1.0f});
    EXPECT_EQ(200, unknown.type);
    EXPECT_EQ(1, unknown.channelClass);
}

// A value as the racer sees it with the given decimals.
std::string Shown(float value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    std::string shown = text;
    if (shown[0] == '-' && shown.find_first_not_of("0.", 1) == std::string::npos) shown.erase(0, 1);
    return shown;
}

int Decimals(std::int16_t type, unsigned char pressure) {
    std::string format;
    int decimals = -1;
    GetFormatByType(type, format, &decimals, 0, 0, pressure);
    return decimals;
}

// Every type of the inverse table, with a value it shows and a value it
// cannot show to the decimals its channel shows (or, for the types with no
// inverse of their own, two values that make the channel linear). A type keeps
// a value only as the racer sees it; engine and driveshaft speeds and the
// full-range type keep theirs to their own step.
//
// Where one exists, a third value lies between two raw words of the type and
// shows as the farther of the two does, not as the nearer. None exists where
// the type's words lie on the decimals shown (whole counts, halves shown to
// one decimal, gears) or farther apart than them (a value shown so then has at
// most one word that shows it, and that word is the nearer one), nor for the
// types that go by their own step or always become linear.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

struct ShownCase {
    std::int16_t type;
    tagCALIBRAZIONE_SENSORE cal;
    unsigned char temperature, pressure;
    float shows;
    float cannot;
    bool alwaysLinear = false;
    float between = kNoValue;
};

std::vector<ShownCase> EveryInverseType() {
    tagCALIBRAZIONE_SENSORE noGears{};   // all ten gear values 0: gears 0 and 10 only
    const auto twoPoints = Cal(0.5f, 0, 4.5f, 10);
    return {
        {0, kNone, 0, 0, 6000.0f, -1.0f},             // an engine cannot turn backwards
        // Nor a speed sensor show a negative speed. 55.55 shows "55.5" and lies
        // halfway between words 555 (55.5) and 556 (55.6, taken on a tie).
        {1, kNone, 0, 0, 100.5f, -3.0f, false, 55.55f},
        {5, kNone, 0, 0, 650.0f, 1e6f, true},
        {38, Cal(0, 1, 100, 1), 0, 0, 120.0f, 16.0f, false, 120.05f},  // 15.9 and 16.7 km/h lie around 16.0
        {52, kNone, 0, 0, 3.0f, 4.5f, true},
        {53, kNone, 0, 0, 3.0f, 4.5f, true},
        {89, kNone, 0, 0, 3.0f, 1e6f, false, 3.15f},
        {89, kNone, 0, 1, 45.0f, 1e7f, false, 46.5f}, // PSI
        {67, kNone, 0, 0, 150.0f, 150.5f},            // whole counts
        {72, twoPoints, 0, 0, 5.0f, 5.001f},          // 3.05 mV steps, three decimals shown
        {73, twoPoints, 0, 0, 5.0f, 1000.0f, false, 4.96f},
        {74, twoPoints, 0, 0, 4.8535156f, 5.0f},      // 0.305 steps, two decimals shown
        {77, kNone, 0, 0, 1500.0f, 40000.0f},
        {93, kNone, 0, 0, 100.5f, -3.0f, false, 55.55f},
        {7, Cal(0, 1, 10), 0, 0, 12.5f, -3.4f, true},
        {8, Cal(1000, 0, -10, 1100, 10), 0, 0, 5.0f, 5.05f, false, -0.025f},  // steps of 0.1, two decimals shown
        {10, Cal(100), 0, 0, 1.0f, 1.001f},           // steps of 1/437 g, three decimals shown
        {11, Cal(100), 0, 0, 1.0f, 1.001f},
        {12, kNone, 0, 0, 1.1f, 0.95f, true},
        {17, twoPoints, 0, 0, 5.0f, 5.001f},
        {18, twoPoints, 0, 0, 5.0f, 1000.0f, false, 4.96f},
        {30, Cal(0, 1, 2), 0, 0, 2.5f, 7.75f, true},
        {42, kNone, 0, 0, 30.0f, 2000.0f, false, 29.97f},
        // 21.49 shows "21": word 2425 (21.5, shown "22") lies nearer, word 2424 (21.375) shows it.
        {45, kNone, 0, 0, 20.0f, 5000.0f, false, 21.49f},
        {46, twoPoints, 0, 0, 4.8535156f, 5.0f},
        {55, kNone, 0, 0, 90.0f, 105.0f, true},
        {58, kNone, 0, 0, 20.0f, 35.0f, true},
        {59, kNone, 0, 0, 90.0f, 105.0f, true},
        {60, kNone, 0, 0, 90.0f, 105.0f, true},
        {61, kNone, 0, 0, 90.0f, 105.0f, true},
        {68, kNone, 0, 0, 12.5f, 200.0f, false, 12.505f},
        {70, Cal(0.5f), 0, 0, 25.0f, 25.2f},          // halves, one decimal shown
        {75, kNone, 0, 0, 25.0f, 100000.0f, false, 25.5f},
        {76, kNone, 0, 0, 12.0f, 200.0f, false, 12.05f},
        {78, Cal(100), 0, 0, 1.0f, 1.001f},
        {79, Cal(100), 0, 0, 1.0f, 1.001f},
        {81, kNone, 0, 0, 60.0f, 100000.0f, false, 59.5f},
        {82, kNone, 0, 0, 60.0f, 100000.0f, false, 60.5f},
        {83, kNone, 0, 0, 60.0f, 100000.0f, false, 60.5f},
        {84, kNone, 0, 0, 2.0f, 1000.0f, false, 1.85f},
        {85, kNone, 0, 0, 60.0f, 100000.0f, false, 62.5f},
        {86, Cal(-5, 0.1f, 0.0001f), 0, 0, 266.08f, 300.0f},
        {87, kNone, 0, 0, 0.75f, 100.0f, false, 0.7505f},
        {88, kNone, 0, 0, 60.0f, 100000.0f, false, 60.5f},
        {90, noGears, 0, 0, 10.0f, 3.0f},
        {91, kNone, 1, 0, 176.0f, 177.0f, false, 180.5f},  // whole degrees Celsius: steps of 1.8 F
        {92, kNone, 0, 0, 80.0f, 100000.0f, false, 80.51f},
        {94, kNone, 0, 0, 0.012f, 10.0f, false, 0.0115f},
        {95, kNone, 0, 0, 80.0f, 100000.0f, false, 80.51f},
        {96, kNone, 0, 0, 80.0f, 100000.0f, false, 80.51f},
        {97, kNone, 0, 0, 0.012f, 10.0f, false, 0.0135f},
        {1000, Cal(-5, 0.1f, 0.0001f), 0, 0, 266.08f, 300.0f},
    };
}

TEST(InverseConversion, EveryTypeKeepsTheValuesItShowsAndOnlyThose) {
    const std::vector<ShownCase> cases = EveryInverseType();
    for (const tagINVERSE_ROW& row : InverseTable())
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const ShownCase& c) { return c.type == row.sensorType; }))
            << "no case for type " << row.sensorType;
    const auto back = [](const InverseResult& r, const ShownCase& c) {
        std::vector<float> out(r.raw.size(), -777.0f);
        ConvertRawToPhysical(r.type, r.raw.data(), out.data(), &r.cal, static_cast<unsigned>(out.size()), 0,
                             c.temperature, c.pressure, nullptr, 1.0f, 0.0f);
        return out[0];
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " pressure option " << int{c.pressure});
        std::int16_t rowType = c.type;
        const std::int16_t rowClass = FindInverseRow(&rowType)->channelClass;

        const auto kept = Inverse(c.type, {c.shows}, c.cal, 0, c.temperature, c.pressure);
        EXPECT_EQ(kept.type, c.alwaysLinear ? 70 : c.type);
        const int decimals = Decimals(kept.type, c.pressure);
        EXPECT_EQ(Shown(back(kept, c), decimals), Shown(c.shows, decimals)) << c.shows;

        const auto linear = Inverse(c.type, {c.cannot}, c.cal, 0, c.temperature, c.pressure);
        EXPECT_EQ(linear.type, 70) << c.cannot;
        EXPECT_EQ(linear.channelClass, rowClass == 3 ? 3 : 1);
        EXPECT_NE(std::memcmp(&linear.cal, &c.cal, sizeof c.cal), 0) << "a step of its own";
        EXPECT_NEAR(back(linear, c), c.cannot, linear.cal.c[0] / 2.0 + 1e-6 * std::fabs(c.cannot)) << c.cannot;
    }
}

// The distance from a value to the nearest raw word of a type that shows it as
// it shows, and the text of the nearest raw word of all (the upper one when
// the value lies halfway), found by converting every word the inverse may write.
struct EveryWord {
    double nearestShowing = std::numeric_limits<double>::infinity();
    std::string nearestText;
};

EveryWord LookAtEveryWord(const ShownCase& c, float value, int decimals) {
    std::vector<std::uint16_t> words;
    for (unsigned w = 0; w <= 0xFFFF; ++w)
        if (!IsMissingSample(static_cast<std::uint16_t>(w))) words.push_back(static_cast<std::uint16_t>(w));
    std::vector<float> values(words.size());
    ConvertRawToPhysical(c.type, words.data(), values.data(), &c.cal, static_cast<unsigned>(words.size()), 0,
                         c.temperature, c.pressure, nullptr, 1.0f, 0.0f);
    EveryWord found;
    double nearest = std::numeric_limits<double>::infinity();
    float nearestValue = 0.0f;
    const std::string shown = Shown(value, decimals);
    for (const float v : values) {
        if (std::isnan(v)) continue;
        const double off = std::fabs(static_cast<double>(v) - value);
        // Halfway between two, the upper is the nearer.
        if (off < nearest || (off == nearest && v > nearestValue)) {
            nearest = off;
            nearestValue = v;
            found.nearestText = Shown(v, decimals);
        }
        if (off < found.nearestShowing && Shown(v, decimals) == shown) found.nearestShowing = off;
    }
    return found;
}

// A value between two raw words whose nearer word shows it otherwise keeps
// the channel's type: its sample is the nearest of the words that show it as
// it shows.
TEST(InverseConversion, AValueBetweenTwoWordsTakesTheNearestWordThatShowsIt) {
    int cases = 0;
    for (const ShownCase& c : EveryInverseType()) {
        if (std::isnan(c.between)) continue;
        ++cases;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " pressure option " << int{c.pressure} << " value "
                                        << c.between);
        const int decimals = Decimals(c.type, c.pressure);
        const EveryWord words = LookAtEveryWord(c, c.between, decimals);
        // The value is what the case says it is.
        ASSERT_NE(words.nearestText, Shown(c.between, decimals));
        ASSERT_TRUE(std::isfinite(words.nearestShowing));

        const auto r = Inverse(c.type, {c.between, c.shows}, c.cal, 0, c.temperature, c.pressure);
        EXPECT_EQ(r.type, c.type);
        std::vector<float> back(r.raw.size(), -777.0f);
        ConvertRawToPhysical(r.type, r.raw.data(), back.data(), &r.cal, static_cast<unsigned>(back.size()), 0,
                             c.temperature, c.pressure, nullptr, 1.0f, 0.0f);
        EXPECT_EQ(Shown(back[0], decimals), Shown(c.between, decimals));
        EXPECT_EQ(std::fabs(static_cast<double>(back[0]) - c.between), words.nearestShowing);
        EXPECT_EQ(Shown(back[1], decimals), Shown(c.shows, decimals));
    }
    EXPECT_GE(cases, 25);
}

TEST(InverseConversion, TheWordThatShowsTheValueWinsOverANearerOneThatDoesNot) {
    struct Case {
        std::int16_t type;
        float value;
        std::uint16_t raw;
        const char* shown;
    };
    const Case cases[] = {
        {1, 55.55f, 555, "55.5"},   // not 556, 55.6 km/h
        {45, 21.49f, 2424, "21"},   // 21.375 degrees, not 2425, 21.5 shown "22"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::int16_t rowType = c.type;
        const auto r = Inverse(c.type, {c.value, c.value});
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.channelClass, FindInverseRow(&rowType)->channelClass);
        EXPECT_EQ(r.raw, (std::vector<std::uint16_t>{c.raw, c.raw}));
        EXPECT_EQ(Shown(Convert(r.type, r.raw, r.cal)[0], Decimals(c.type, 0)), c.shown);
    }
}

// A speed a hair below zero shows "0.0" as zero does, not "-0.0": the
// channel keeps its type and shows 0.0. The last of them lies a hair short of
// the halfway point to -0.1.
TEST(InverseConversion, SpeedsJustBelowZeroShowAsZeroAndKeepTheType) {
    const float nearHalfway = std::nextafter(-0.05f, 0.0f);
    const auto r = Inverse(1, {-0.01f, -0.04f, 100.5f, nearHalfway});
    EXPECT_EQ(1, r.type);
    EXPECT_EQ(3, r.channelClass);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 0, 1005, 0}), r.raw);
    const auto back = Convert(1, r.raw, r.cal);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 100.5f, 0.0f}), back);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f/%.1f/%.1f/%.1f", static_cast<double>(back[0]),
                  static_cast<double>(back[1]), static_cast<double>(back[2]), static_cast<double>(back[3]));
    EXPECT_STREQ("0.0/0.0/100.5/0.0", text);
}

TEST(InverseTable, HasFiftyOneRowsAndRewrites) {
    EXPECT_EQ(51u, InverseTable().size());
    std::int16_t type = 54;
    EXPECT_EQ(82, FindInverseRow(&type)->sensorType);
    EXPECT_EQ(82, type);
    type = 56;
    EXPECT_EQ(84, FindInverseRow(&type)->sensorType);
    EXPECT_EQ(84, type);
    type = 9;
    EXPECT_EQ(70, FindInverseRow(&type)->sensorType);
    EXPECT_EQ(9, type);
    const std::pair<std::int16_t, std::int16_t> classes[] = {{0, 4}, {1, 3}, {5, 2},  {38, 3}, {52, 6}, {67, 5},
                                                             {74, 6}, {77, 7}, {93, 3}, {45, 1}, {1000, 1}};
    for (auto [t, c] : classes) {
        type = t;
        EXPECT_EQ(c, FindInverseRow(&type)->channelClass) << t;
    }
}

TEST(ScaleToRaw16, EqualEndsWriteZeros) {
    const float values[] = {1.0f, 5.0f};
    std::uint16_t raw[2] = {9, 9};
    const auto cal = Cal(3, 3);
    ScaleToRaw16(values, raw, &cal, 2);
    EXPECT_EQ(0, raw[0]);
    EXPECT_EQ(0, raw[1]);
}

}  // namespace
