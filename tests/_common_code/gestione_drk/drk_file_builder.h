/*
 * Turns a description of channels, laps and runs into the complete bytes of a version 600 test
 * file, and moves such bytes to and from disk. A test fills or alters the description, Build
 * computes where each block starts from the record counts, writes the fields into a zeroed buffer
 * and then sums each block into its own header. The sample area comes last, with the channels' raw
 * bytes in channel order. The put and get helpers share one byte order, low byte first, and
 * bounds-checked access, so a wrong offset beyond the buffer throws instead of corrupting memory.
 */
#pragma once
// Builds test files byte by byte from the documented layout, independently of
// the reader and writer under test: every field is put at its offset by hand.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace drktest {

using Bytes = std::vector<std::uint8_t>;

inline void Put8(Bytes& b, std::size_t at, std::uint8_t v) { b.at(at) = v; }
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutF(Bytes& b, std::size_t at, float f)
{
    // The float's bits are copied, not converted: 1.0f becomes 0x3F800000 and is stored as 00 00
    // 80 3F.
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}
// Writes no terminator and knows no field width. The text ends because the buffer was zeroed, so
// the caller must keep it shorter than its field.
inline void PutText(Bytes& b, std::size_t at, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<std::uint8_t>(text[i]);
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}
// Plain byte sum used as the block checksum. Take it only after the last field in the range is
// written, or the stored sum no longer matches.
inline std::uint32_t Sum(const Bytes& b, std::size_t from, std::size_t size)
{
    std::uint32_t s = 0;
    for (std::size_t i = from; i < from + size; ++i) s += b.at(i);
    return s;
}

// Sample rates in Hz by code (the logger's table).
inline std::uint32_t RateHz(int code)
{
    static const std::uint32_t hz[13] = {1, 2, 10, 20, 50, 100, 200, 500, 1000, 5, 0, 4, 8};
    // Code 10 and codes outside the table give 0, so such a channel adds nothing to the rate
    // totals in Build.
    return code >= 0 && code <= 12 ? hz[code] : 0;
}

struct Channel {
    std::string name = "rpm";
    std::int16_t type = 77;
    std::int16_t kind = 7;
    std::int16_t rateCode = 2;        // 10 Hz
    // Written as it stands and not derived from raw, so a consistent 16-bit channel needs both
    // set: 50 samples go with 100 raw bytes.
    std::uint32_t count = 0;
    float gain = 1.0f;
    float offset = 0.0f;
    std::string unit = "rpm";         // unit text, may end in a tab and a unit code
    std::array<float, 5> calibration{};   // sensor data (descriptor offset 92)
    // Raw bytes of the channel in the sample area (2 per sample, 32 for GPS).
    Bytes raw;
};

// Holds no start time, because Build derives it from the laps before this one.
struct Lap {
    std::uint32_t timeMs = 1000;
    std::int16_t number = 1;
    std::uint16_t run = 1;
    std::int16_t enabled = 1;
    std::uint32_t compared = 0;
};

struct Run {
    std::uint16_t number = 1;
    std::int32_t time0060 = 0;
    std::int32_t timeNew0060 = 0;
    // Gearing and the other split times of the time slip.
    std::int32_t drive = 0;
    std::int32_t driven = 0;
    float wheelCirc = 0.0f;
    std::int32_t time0330 = 0;
    std::int32_t time0660 = 0;
    std::int32_t time1000 = 0;
    std::int32_t time1320 = 0;
    std::uint32_t date = 1170000000u;   // when the run was made, seconds since 1970
};

// Only the header carries overrides; the record positions follow the vectors and constants alone.
struct Test600 {
    std::uint16_t signature = 0x4452;
    std::uint16_t version = 600;
    std::string fileName = "test.drk";
    std::string date = "05-03-07 14:30:00";
    std::int16_t loggedCount = -1;    // -1: all channels
    std::uint8_t loggerType = 8;
    std::vector<Channel> channels;
    std::vector<Lap> laps;
    std::vector<Run> runs;
    int constants = 0;
    Bytes trailing;                   // sample-area bytes after the channels
    // Overrides of derived header fields.
    std::optional<std::uint32_t> rawBytesField;
    // Changes the header field but not the layout: 5 here with two channels still writes two
    // records. The checksum is taken afterwards, so it matches and the count itself is the only
    // thing wrong.
    std::optional<std::int16_t> channelCountField;
    std::optional<std::int16_t> lapCountField;
    std::optional<std::uint32_t> fileLengthField;
    std::string testName = "Morning session";
    std::string championship = "Grass 2007";
    std::string track = "Valley strip";

    static constexpr std::size_t kDescProva = 32;
    static constexpr std::size_t kSecond = 182;

    // The fixed blocks end here: each has a 32-byte header, with payloads of 1024, 1024 and 128
    // bytes, so 1056 + 1056 + 160 = 2272.
    std::size_t ChannelsAt() const { return 2272; }
    std::size_t LapsAt() const { return 2272 + 1056 * channels.size(); }
    std::size_t RunsAt() const { return LapsAt() + 288 * laps.size(); }
    std::size_t ConstantsAt() const { return RunsAt() + 4128 * runs.size(); }
    // For GoodTest the laps start at 2272 + 2 * 1056 = 4384, the runs at 4384 + 3 * 288 = 5248,
    // and constants and samples both at 5248 + 2 * 4128 = 13504.
    std::size_t SamplesAt() const { return ConstantsAt() + 96 * static_cast<std::size_t>(constants); }

    Bytes SampleArea() const
    {
        Bytes area;
        for (const Channel& c : channels) area.insert(area.end(), c.raw.begin(), c.raw.end());
        area.insert(area.end(), trailing.begin(), trailing.end());
        return area;
    }

    Bytes Build() const
    {
        const Bytes area = SampleArea();
        // Zero fill matters: fields not set below read as 0 and texts end at their first unwritten
        // byte.
        Bytes b(SamplesAt() + area.size(), 0);
        // A negative count means all channels are logged; otherwise the first ones are logged and
        // the rest are math channels.
        const std::int16_t logged = loggedCount < 0 ? static_cast<std::int16_t>(channels.size()) : loggedCount;
        // Test header block.
        Put16(b, 0, 0x4452);
        Put16(b, 2, version);
        const std::size_t p = kDescProva;
        Put16(b, p + 0, signature);
        Put16(b, p + 2, version);
        PutText(b, p + 4, fileName);
        PutText(b, p + 44, date);
        Put32(b, p + 84, fileLengthField.value_or(static_cast<std::uint32_t>(b.size())));
        // An override also feeds the duration and float size below, so those two stay in step with
        // the stated size, not with the real area.
        const std::uint32_t rawBytes = rawBytesField.value_or(static_cast<std::uint32_t>(area.size()));
        std::uint32_t rateLogged = 0, rateMath = 0;
        for (std::size_t i = 0; i < channels.size(); ++i)
            (static_cast<std::int16_t>(i) < logged ? rateLogged : rateMath) += RateHz(channels[i].rateCode);
        // Both formulas divide by the logged rate; without one the two fields stay 0.
        if (rateLogged > 0) {
            // Two bytes per sample: GoodTest has 200 bytes at 10 + 10 Hz, so 200 / 2 / 20 * 1000 =
            // 5000 ms, which equals the sum of its lap times.
            Put32(b, p + 88, static_cast<std::uint32_t>(rawBytes / 2.0 / rateLogged * 1000.0));
            // Scales the raw size up to all channels, then doubles it because a float takes 4
            // bytes and a raw sample 2. GoodTest gives 20 * 200 / 20 * 2 = 400; a third, math
            // channel at 10 Hz would make it 600.
            Put32(b, p + 92, ((rateLogged + rateMath) * rawBytes / rateLogged) * 2);
        }
        Put16(b, p + 96, static_cast<std::uint16_t>(channelCountField.value_or(static_cast<std::int16_t>(channels.size()))));
        Put16(b, p + 98, static_cast<std::uint16_t>(lapCountField.value_or(static_cast<std::int16_t>(laps.size()))));
        Put16(b, p + 100, static_cast<std::uint16_t>(logged));
        Put16(b, p + 102, static_cast<std::uint16_t>(channels.size() - static_cast<std::size_t>(logged)));
        Put16(b, p + 118, 0xFFFF);
        Put8(b, p + 120, loggerType);
        Put32(b, p + 121, rawBytes);
        Put32(b, p + 138, 0x10601);
        const std::size_t s = kSecond;
        Put16(b, s + 18, static_cast<std::uint16_t>(runs.size()));
        Put16(b, s + 22, static_cast<std::uint16_t>(constants));
        // Covers the payload from 32 up to 1056, including the second part at 182, so it has to
        // follow the run and constant counts.
        Put32(b, 4, Sum(b, 32, 150 + 874));
        // Race parameters.
        Put16(b, 1056, 0x5050);
        Put16(b, 1058, 600);
        PutText(b, 1088 + 0, "Dragster 1");
        PutText(b, 1088 + 40, track);
        PutText(b, 1088 + 80, "A. Driver");
        PutText(b, 1088 + 120, testName);
        PutText(b, 1448, championship);
        Put32(b, 1060, Sum(b, 1088, 360 + 664));
        // Identification.
        Put16(b, 2112, 0x4949);
        Put16(b, 2114, 600);
        // Multiplying by 7 gives 128 different byte values, so a shifted or swapped byte shows up
        // in a comparison.
        for (std::size_t i = 0; i < 128; ++i) Put8(b, 2144 + i, static_cast<std::uint8_t>(i * 7 + 1));
        Put32(b, 2116, Sum(b, 2144, 128));
        // Channels.
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const Channel& c = channels[i];
            const std::size_t h = ChannelsAt() + 1056 * i;
            const std::size_t d = h + 32;
            Put16(b, h, 0x4D4D);
            Put16(b, h + 2, 600);
            PutText(b, d + 0, c.name);
            PutText(b, d + 20, c.unit);
            Put32(b, d + 34, 1);
            Put32(b, d + 38, 1);
            Put16(b, d + 64, static_cast<std::uint16_t>(c.type));
            Put16(b, d + 68, static_cast<std::uint16_t>(c.kind));
            Put16(b, d + 70, static_cast<std::uint16_t>(c.rateCode));
            Put32(b, d + 72, c.count);
            PutF(b, d + 76, 0.0f);
            PutF(b, d + 80, 10000.0f);
            for (std::size_t k = 0; k < 5; ++k) PutF(b, d + 92 + 4 * k, c.calibration[k]);
            PutF(b, d + 132, c.gain);
            PutF(b, d + 136, c.offset);
            Put8(b, d + 660, static_cast<std::uint8_t>(i + 1));
            // Marks every fifth byte of the record's tail with a value that depends on the
            // channel, so a lost tail or one taken from another channel can be told apart.
            for (std::size_t k = 0; k < 356; k += 5) Put8(b, d + 668 + k, static_cast<std::uint8_t>(k + i));
            Put32(b, h + 4, Sum(b, d, 668 + 356));
        }
        // Laps, starts as the sums of the preceding lap times.
        std::uint32_t start = 0;
        // GoodTest's times of 2000, 1500 and 1500 ms give the starts 0, 2000 and 3500.
        for (std::size_t i = 0; i < laps.size(); ++i) {
            const Lap& l = laps[i];
            const std::size_t h = LapsAt() + 288 * i;
            const std::size_t g = h + 32;
            Put16(b, h, 0x4747);
            Put16(b, h + 2, 600);
            Put32(b, g + 0, start);
            Put32(b, g + 4, l.timeMs);
            Put16(b, g + 16, static_cast<std::uint16_t>(l.number));
            Put8(b, g + 38, 1);
            Put16(b, g + 83, l.run);
            Put16(b, g + 112, static_cast<std::uint16_t>(l.enabled));
            Put32(b, g + 114, l.compared);
            Put32(b, g + 118, l.timeMs);
            // A marker past the first 134 bytes of the lap, different for each lap: 0xA0, 0xA1 and
            // so on.
            Put8(b, g + 134 + 3, static_cast<std::uint8_t>(0xA0 + i));
            Put32(b, h + 4, Sum(b, g, 134 + 122));
            start += l.timeMs;
        }
        // Runs.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t h = RunsAt() + 4128 * i;
            const std::size_t r = h + 32;
            Put16(b, h, 0x5252);
            Put16(b, h + 2, 600);
            Put16(b, r + 0, runs[i].number);
            PutText(b, r + 64, "Run " + std::to_string(runs[i].number));
            Put32(b, r + 2, static_cast<std::uint32_t>(runs[i].drive));
            Put32(b, r + 6, static_cast<std::uint32_t>(runs[i].driven));
            PutF(b, r + 10, runs[i].wheelCirc);
            Put32(b, r + 515, static_cast<std::uint32_t>(runs[i].time0060));
            Put32(b, r + 519, static_cast<std::uint32_t>(runs[i].time0330));
            Put32(b, r + 523, static_cast<std::uint32_t>(runs[i].time0660));
            Put32(b, r + 527, static_cast<std::uint32_t>(runs[i].time1000));
            Put32(b, r + 531, static_cast<std::uint32_t>(runs[i].time1320));
            Put32(b, r + 1301, static_cast<std::uint32_t>(runs[i].timeNew0060));
            Put32(b, r + 557, runs[i].date);
            // The sum covers the whole 4096-byte payload, so a new run field must be put above
            // this line.
            Put32(b, h + 4, Sum(b, r, 4096));
        }
        // Math constants.
        for (int i = 0; i < constants; ++i) {
            const std::size_t h = ConstantsAt() + 96 * static_cast<std::size_t>(i);
            Put16(b, h, 0x4343);
            Put16(b, h + 2, 600);
            for (std::size_t k = 0; k < 64; ++k) Put8(b, h + 32 + k, static_cast<std::uint8_t>(k * 3 + static_cast<std::size_t>(i)));
            Put32(b, h + 4, Sum(b, h + 32, 64));
        }
        std::copy(area.begin(), area.end(), b.begin() + static_cast<std::ptrdiff_t>(SamplesAt()));
        return b;
    }
};

// Raw samples 0, step, 2*step, ... of a 16-bit channel.
inline Bytes RampSamples(std::uint32_t count, std::uint16_t first, std::uint16_t step)
{
    Bytes raw(count * 2u);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Keeps the low 16 bits, so a ramp that passes 65535 goes on from 0.
        const auto v = static_cast<std::uint16_t>(first + i * step);
        raw[2 * i] = static_cast<std::uint8_t>(v);
        raw[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return raw;
}

// A good test: channels of 10 Hz, 3 laps in 2 runs, one run record per run.
inline Test600 GoodTest()
{
    Test600 t;
    Channel rpm;
    rpm.name = "rpm";
    rpm.count = 50;
    rpm.raw = RampSamples(50, 1000, 10);
    Channel shaft;
    shaft.name = "shaft";
    shaft.count = 50;
    shaft.raw = RampSamples(50, 200, 3);
    t.channels = {rpm, shaft};
    // Positional values in the order time, number, run, enabled, compared. Lap numbers restart in
    // run 2, so a lap is identified by run and number together.
    t.laps = {{2000, 1, 1, 1, 1}, {1500, 2, 1, 1, 0}, {1500, 1, 2, 1, 0}};
    // Number, time0060 and timeNew0060, the last being ten times the second; the other run fields
    // keep their defaults.
    t.runs = {{1, 1234, 12340}, {2, 1300, 13000}};
    return t;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    // Binary mode keeps 0x0A bytes from being expanded on Windows, and the stream closes on
    // return, so the file can be reopened at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty vector, just as an empty file does.
inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace drktest
