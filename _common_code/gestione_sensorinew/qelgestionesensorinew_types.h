#pragma once
// Conversion of raw logger samples by sensor type alone, without the
// configuration database: raw to physical, unit texts, display formats, the
// inverse used when an old test that stored physical values is brought back to
// raw samples, and the fixed interpolation tables of the thermistor, thermocouple
// and pressure sensors.
//
// Texts are Windows-1252 bytes like every text of a test file: the degree sign
// is the single byte 0xB0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/byte_order.h"

#pragma pack(push, 1)
// The calibration block of a channel descriptor. Gear sensors (types 90, 99
// and 104) read the same 20 bytes as ten unsigned 16-bit raw values, one per gear.
struct tagCALIBRAZIONE_SENSORE {
    float c[5];
};
#pragma pack(pop)
static_assert(sizeof(tagCALIBRAZIONE_SENSORE) == 20, "calibration block is 20 bytes");

// One (raw value, physical value) pair of an interpolation table.
struct InterpolationPair {
    std::int32_t x;
    std::int32_t y;
};

// One row of the inverse table: a sensor type and the channel class that the
// inverse conversion writes into the channel descriptor.
struct tagINVERSE_ROW {
    std::int16_t sensorType;
    std::int16_t channelClass;
};

// Miles per hour in one km/h.
constexpr float kKmhToMph = 0.6213712f;

// Raw values the logger writes for a sample it could not take.
constexpr std::uint16_t kMissingSampleFirst = 0xCFFD;
constexpr std::uint16_t kMissingSampleLast = 0xCFFF;
inline bool IsMissingSample(std::uint16_t raw) { return raw >= kMissingSampleFirst && raw <= kMissingSampleLast; }

// The per-sample rule of the conversions that know the logger's markers: a
// missing sample gives 0.0 (no gain, no offset), values between 0x8001 and
// 0xCFFC saturate to 0x7FFF, and convert gets the rest read as signed (s) and
// unsigned (u).
template <class Convert>
void ForEachMarkedSample(const std::uint16_t* raw, float* physical, unsigned count, Convert convert) {
    for (unsigned i = 0; i < count; ++i) {
        std::uint16_t r = raw[i];
        if (IsMissingSample(r)) {
            physical[i] = 0.0f;
            continue;
        }
        if (r >= 0x8001 && r <= 0xCFFC) r = 0x7FFF;
        physical[i] = convert(static_cast<std::int16_t>(r), r);
    }
}

// The ten gear values of a gear sensor's calibration block, in file byte order.
std::array<std::uint16_t, 10> GearValues(const tagCALIBRAZIONE_SENSORE& calibration);
void SetGearValues(tagCALIBRAZIONE_SENSORE& calibration, const std::array<std::uint16_t, 10>& gears);

// Converts count raw samples into physical values by sensor type; the output
// is offset + gain * value. unknownType (may be null) becomes 1 when the type
// has no converter of its own (raw * gain + offset), else 0. Returns 1.
int ConvertRawToPhysical(std::int16_t sensorType, const std::uint16_t* raw, float* physical,
                         const tagCALIBRAZIONE_SENSORE* calibration, unsigned count,
                         unsigned char speedOption, unsigned char temperatureOption,
                         unsigned char pressureOption, unsigned char* unknownType, float gain,
                         float offset);

// The unit text of a type. Note the order of the option bytes: temperature,
// speed, pressure. A type without a unit of its own leaves unit unchanged. Returns 1.
int GetUnitText(std::int16_t sensorType, std::string& unit, unsigned char temperatureOption,
                unsigned char speedOption, unsigned char pressureOption);

// The printf format ("%.2f") and decimals to show a type's values with. Returns 1.
int GetFormatByType(std::int16_t sensorType, std::string& format, int* decimals,
                    unsigned char speedOption, unsigned char temperatureOption,
                    unsigned char pressureOption);

// The forward conversion the raw samples of a channel will get: count raw
// samples of a type with its calibration into physical values (no gain, no offset).
using RawToPhysical = std::function<void(std::int16_t sensorType, const tagCALIBRAZIONE_SENSORE& calibration,
                                         const std::uint16_t* raw, unsigned count, float* physical)>;

// The decimals a channel of a type shows its values with.
using DecimalsOfType = std::function<int(std::int16_t sensorType)>;

// Converts physical values back into raw samples whose forward conversion gives
// the values back. A channel keeps its type when its type gives every value
// back as the racer sees it, to the decimals the channel shows: each sample is
// the nearest of the raw words whose value shows as the stored value does.
// Engine and driveshaft speeds (types 0 and 77) keep their types to their
// 1-rpm step, and the full-range linear type 999 its number to half its 16-bit
// step. Otherwise, and for the types that have no inverse, the channel
// becomes the linear type 70 with a decimal step fine enough for its values.
// The calibration may be rewritten; the channel class is always written. The
// values are taken in the units the option bytes select, and shown with the
// decimals of GetFormatByType. Returns 1.
int ConvertPhysicalToRaw(std::int16_t* sensorType, std::int16_t* channelClass, const float* physical,
                         std::uint16_t* raw, tagCALIBRAZIONE_SENSORE* calibration, int count,
                         unsigned char speedOption, unsigned char temperatureOption,
                         unsigned char pressureOption);
// The same against a given forward conversion and the decimals a channel of
// each type shows (those the channel is opened with). With keepType the
// channel keeps its type whatever its values (the open forces that type on
// it): values the type cannot show take the raw sample whose value is nearest.
int ConvertPhysicalToRaw(std::int16_t* sensorType, std::int16_t* channelClass, const float* physical,
                         std::uint16_t* raw, tagCALIBRAZIONE_SENSORE* calibration, int count,
                         const RawToPhysical& forward, const DecimalsOfType& decimals, bool keepType = false);

// Maps [c0, c1] linearly onto 0..65535. Returns 1.
int ScaleToRaw16(const float* physical, std::uint16_t* raw, const tagCALIBRAZIONE_SENSORE* calibration,
                 unsigned count);

// Piecewise linear value of x in a table of lastIndex + 1 pairs whose x rise
// (or fall), extrapolated along the end segments, plus 0.049. Tables of more
// than 32 pairs (or fewer than 2) give 0.
float InterpolateAscending(int x, const InterpolationPair* table, int lastIndex);
float InterpolateDescending(int x, const InterpolationPair* table, int lastIndex);

// The inverse-table row of a type; rewrites type 54 to 82 and 56 to 84 in the
// caller's descriptor first. A type without a row gets the row of type 70.
const tagINVERSE_ROW* FindInverseRow(std::int16_t* sensorType);
std::span<const tagINVERSE_ROW> InverseTable();

// The fixed tables by sensor type (5, 81, 82, 83, 84, 85, 87, 88, 94, 97); empty for other types.
std::span<const InterpolationPair> InterpolationTable(int sensorType);
