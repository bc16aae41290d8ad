#pragma once
// Builds test files of the versions before 600, and raw logger memory images,
// byte by byte from their documented layouts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "drk_file_builder.h"

namespace drktest {

inline std::size_t NextBoundary(std::size_t p) { return (p / 65536 + 1) * 65536; }

// Sample period in ms by rate code (the logger's table).
inline std::uint32_t PeriodMs(int code)
{
    static const std::uint32_t ms[13] = {1000, 500, 100, 50, 20, 10, 5, 2, 1, 200, 32000, 250, 125};
    return code >= 0 && code <= 12 ? ms[code] : 32000;
}

// DESCPROVA fields every old layout shares.
inline void PutOldHeader(Bytes& b, std::uint16_t version, std::size_t channels, std::size_t laps, std::size_t logged,
                         std::uint32_t durationMs, std::uint32_t floatBytes, std::uint32_t rawBytes,
                         std::uint8_t loggerType)
{
    Put16(b, 0, 0x4452);
    Put16(b, 2, version);
    PutText(b, 4, "stored-name.drk");
    PutText(b, 44, "05-03-07 14:30:00");
    Put32(b, 84, static_cast<std::uint32_t>(b.size()));
    Put32(b, 88, durationMs);
    Put32(b, 92, floatBytes);
    Put16(b, 96, static_cast<std::uint16_t>(channels));
    Put16(b, 98, static_cast<std::uint16_t>(laps));
    Put16(b, 100, static_cast<std::uint16_t>(logged));
    Put16(b, 102, static_cast<std::uint16_t>(channels - logged));
    Put16(b, 118, 0xFFFF);
    Put8(b, 120, loggerType);
    Put32(b, 121, rawBytes);
}

inline void PutRaceParameters(Bytes& b, std::size_t at, const std::string& testName)
{
    PutText(b, at + 0, "Dragster 1");
    PutText(b, at + 40, "Valley strip");
    PutText(b, at + 80, "A. Driver");
    PutText(b, at + 120, testName);
}

inline void PutLap(Bytes& b, std::size_t g, const Lap& l, std::uint32_t start, std::uint32_t samples)
{
    Put32(b, g + 0, start);
    Put32(b, g + 4, l.timeMs);
    Put16(b, g + 16, static_cast<std::uint16_t>(l.number));
    Put32(b, g + 34, samples);
    Put8(b, g + 38, 1);
    Put16(b, g + 83, l.run);
    Put16(b, g + 112, static_cast<std::uint16_t>(l.enabled));
    Put32(b, g + 114, l.compared);
}

inline void PutChannel(Bytes& b, std::size_t d, const Channel& c, std::uint8_t id)
{
    PutText(b, d + 0, c.name);
    PutText(b, d + 20, "u");
    Put32(b, d + 30, 1);
    Put32(b, d + 34, 1);
    Put32(b, d + 38, 1);
    Put16(b, d + 64, static_cast<std::uint16_t>(c.type));
    Put16(b, d + 68, static_cast<std::uint16_t>(c.kind));
    Put16(b, d + 70, static_cast<std::uint16_t>(c.rateCode));
    Put32(b, d + 72, c.count);
    PutF(b, d + 80, 10000.0f);
    PutF(b, d + 132, c.gain);
    PutF(b, d + 136, c.offset);
    Put8(b, d + 660, id);
}

// Versions 400, 450 and 451: one 510-byte header, 668-byte channel records.
struct Test400 {
    std::uint16_t version = 451;
    std::vector<Channel> channels;    // logged first, then mathChannels math channels
    int mathChannels = 0;
    std::uint32_t mathMarker = 1;     // offset 656 of the math channels
    std::vector<Lap> laps;
    std::uint8_t loggerType = 8;
    std::string testName = "Old session";

    std::size_t LapsAt() const { return 510 + 668 * channels.size(); }
    std::size_t SamplesAt() const { return LapsAt() + 134 * laps.size(); }

    Bytes Build() const
    {
        Bytes area;
        const std::size_t logged = channels.size() - static_cast<std::size_t>(mathChannels);
        for (std::size_t i = 0; i < logged; ++i) area.insert(area.end(), channels[i].raw.begin(), channels[i].raw.end());
        Bytes b(SamplesAt() + area.size(), 0);
        std::uint32_t rateLogged = 0, rateMath = 0;
        for (std::size_t i = 0; i < channels.size(); ++i) (i < logged ? rateLogged : rateMath) += RateHz(channels[i].rateCode);
        const auto raw = static_cast<std::uint32_t>(area.size());
        PutOldHeader(b, version, channels.size(), laps.size(), logged,
                     static_cast<std::uint32_t>(raw / 2.0 / rateLogged * 1000.0),
                     ((rateLogged + rateMath) * raw / rateLogged) * 2, raw, loggerType);
        PutRaceParameters(b, 150, testName);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::size_t d = 510 + 668 * i;
            PutChannel(b, d, channels[i], static_cast<std::uint8_t>(i + 1));
            if (i >= logged) {
                Put32(b, d + 38, 0);
                PutText(b, d + 140, "rpm*2");
                Put32(b, d + 656, mathMarker);
            }
        }
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < laps.size(); ++i) {
            PutLap(b, LapsAt() + 134 * i, laps[i], start, 0);
            start += laps[i].timeMs;
        }
        std::copy(area.begin(), area.end(), b.begin() + static_cast<std::ptrdiff_t>(SamplesAt()));
        return b;
    }
};

// Versions 100, 200 and 320: 98-byte channel records, samples stored as floats.
struct OldChannel100 {
    std::string name = "rpm";
    std::int16_t type = 0;
    std::int16_t oldRateCode = 1;     // rate code minus one
    std::vector<float> samples;       // duration / period of (oldRateCode + 1)
    std::string unit = "rpm";
    std::array<std::uint8_t, 20> sensorData{};   // the calibration block
};

struct Test100 {
    std::uint16_t version = 100;
    std::uint32_t durationMs = 1000;
    std::vector<OldChannel100> channels;
    std::size_t logged = 0;           // 0: all channels
    std::vector<Lap> laps;

    std::size_t LapsAt() const { return 510 + 98 * channels.size(); }
    std::size_t SamplesAt() const { return LapsAt() + 134 * laps.size(); }

    Bytes Build() const
    {
        std::size_t floats = 0;
        for (const OldChannel100& c : channels) floats += c.samples.size();
        Bytes b(SamplesAt() + 4 * floats, 0);
        PutOldHeader(b, version, channels.size(), laps.size(), logged == 0 ? channels.size() : logged, durationMs,
                     static_cast<std::uint32_t>(4 * floats), 0, 8);
        Put16(b, 118, 1);   // the distance reference as a sensor type code
        PutRaceParameters(b, 150, "Very old session");
        std::size_t at = SamplesAt();
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const OldChannel100& c = channels[i];
            const std::size_t r = 510 + 98 * i;
            PutText(b, r + 0, c.name);
            PutText(b, r + 20, c.unit);
            Put16(b, r + 30, 1);
            Put16(b, r + 32, 1);
            Put16(b, r + 36, static_cast<std::uint16_t>(c.type));
            PutF(b, r + 38, -5.0f);
            PutF(b, r + 42, 9000.0f);
            Put16(b, r + 46, static_cast<std::uint16_t>(c.oldRateCode));
            PutF(b, r + 50, 3.5f);
            for (std::size_t k = 0; k < 20; ++k) Put8(b, r + 58 + k, c.sensorData[k]);
            for (float f : c.samples) {
                PutF(b, at, f);
                at += 4;
            }
        }
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < laps.size(); ++i) {
            PutLap(b, LapsAt() + 134 * i, laps[i], start, 0);
            start += laps[i].timeMs;
        }
        return b;
    }
};

// Versions 500 and 550: 2048-byte header, records in two parts, 64 KB parts.
struct Test500 {
    std::uint16_t version = 500;
    std::vector<Channel> channels;    // all logged
    std::vector<Lap> laps;
    std::vector<std::uint32_t> lapSamples;
    std::uint8_t loggerType = 5;
    std::uint32_t memoryFormatLevel = 0x215050;
    std::uint16_t softwareLevel = 311;
    Bytes image;                      // the raw logger memory
    std::string championship = "Grass 2008";

    std::size_t HeaderEnd() const { return 2048 + 1024 * channels.size() + 256 * laps.size(); }

    Bytes Build() const
    {
        std::size_t dataOffset = NextBoundary(HeaderEnd());
        std::size_t part1 = 0, part2 = 0;
        if (version == 550) {
            part1 = dataOffset;
            part2 = NextBoundary(part1 + channels.at(0).raw.size());
            dataOffset = NextBoundary(part2 + (channels.size() > 1 ? channels[1].raw.size() : 0));
        }
        Bytes b(dataOffset + image.size(), 0);
        std::uint32_t raw = 0, rate = 0;
        for (const Channel& c : channels) {
            raw += 2 * c.count;
            rate += RateHz(c.rateCode);
        }
        PutOldHeader(b, version, channels.size(), laps.size(), channels.size(),
                     static_cast<std::uint32_t>(raw / 2.0 / rate * 1000.0), 2 * raw, raw, loggerType);
        Put16(b, 136, softwareLevel);
        Put32(b, 138, memoryFormatLevel);
        Put32(b, 150, static_cast<std::uint32_t>(dataOffset));
        Put16(b, 150 + 18, 1);
        PutRaceParameters(b, 1024, "Raw session");
        PutText(b, 1384, championship);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            PutChannel(b, 2048 + 1024 * i, channels[i], static_cast<std::uint8_t>(i));
            Put8(b, 2048 + 1024 * i + 668 + 7, 0x5A);
        }
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < laps.size(); ++i) {
            const std::size_t g = 2048 + 1024 * channels.size() + 256 * i;
            PutLap(b, g, laps[i], start, i < lapSamples.size() ? lapSamples[i] : 0);
            Put8(b, g + 134 + 1, 0x6B);
            start += laps[i].timeMs;
        }
        if (version == 550) {
            std::copy(channels[0].raw.begin(), channels[0].raw.end(), b.begin() + static_cast<std::ptrdiff_t>(part1));
            if (channels.size() > 1)
                std::copy(channels[1].raw.begin(), channels[1].raw.end(), b.begin() + static_cast<std::ptrdiff_t>(part2));
        }
        std::copy(image.begin(), image.end(), b.begin() + static_cast<std::ptrdiff_t>(dataOffset));
        return b;
    }
};

// A raw logger memory image: the 64 KB configuration area, then the data
// area as a stream of 16-bit words: at 0x10000, or at 0x6000 (inside the
// configuration area, before the logger information block at 0x8000) when the
// end address is 0x0102FF or lower.
struct ZynImage {
    std::uint8_t classByte[24] = {};
    std::uint8_t rateCode[24] = {};
    std::string names[24];
    std::uint16_t sensorType[24] = {};
    std::vector<std::uint8_t> sequence;   // slots from offset 200
    std::int32_t modelCode = 1;
    std::uint32_t endAddress = 0x010300;
    std::vector<std::uint16_t> words;     // the data area
    std::uint8_t running = 0;             // byte sum since the last check
    bool endMark = true;                  // erased words after the data
    // Extended channels 32 to 95 (index id - 32): class byte, rate code and
    // sample count in the extended table at 7696, records at 2208.
    std::uint8_t extClass[64] = {};
    std::uint8_t extRate[64] = {};
    std::string extNames[64];

    std::size_t DataStart() const { return endAddress > 0x0102FF ? 0x10000 : 0x6000; }

    void Word(std::uint8_t a, std::uint8_t b)
    {
        words.push_back(static_cast<std::uint16_t>(a | (b << 8)));
        running = static_cast<std::uint8_t>(running + a + b);
    }
    void Sample(std::uint16_t value) { Word(static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)); }
    // A checksum record; wrong adds one to the sum so the segment fails.
    void Checksum(bool wrong = false)
    {
        const std::uint8_t sum = static_cast<std::uint8_t>(running + (wrong ? 1 : 0));
        words.push_back(static_cast<std::uint16_t>(sum | (0xD0 << 8)));
        running = 0;
    }
    // A lap record of lap type `type` with its five payload words.
    void LapRecord(std::uint8_t type, std::uint16_t w1, std::uint32_t timeMs, std::uint8_t run)
    {
        Word(type, 0xD2);
        Word(static_cast<std::uint8_t>(w1), static_cast<std::uint8_t>(w1 >> 8));
        Word(static_cast<std::uint8_t>(timeMs), static_cast<std::uint8_t>(timeMs >> 8));
        Word(static_cast<std::uint8_t>(timeMs >> 16), static_cast<std::uint8_t>(timeMs >> 24));
        Word(0, 0);
        words.push_back(static_cast<std::uint16_t>(running | (run << 8)));
        running = 0;
    }

    Bytes Build() const
    {
        const std::size_t start = DataStart();
        const std::size_t end = start + 2 * words.size();
        Bytes b(std::max<std::size_t>(0x10000, end + (endMark ? 2 * 300 : 0)), 0);
        if (endMark) std::fill(b.begin() + static_cast<std::ptrdiff_t>(end), b.begin() + static_cast<std::ptrdiff_t>(end + 600), 0xFF);
        for (int i = 0; i < 64; ++i) {
            Put8(b, 7696 + static_cast<std::size_t>(i), extClass[i]);
            Put8(b, 7696 + 128 + static_cast<std::size_t>(i), extRate[i]);
            if (!extNames[i].empty()) PutText(b, 2208 + 60 * static_cast<std::size_t>(i), extNames[i]);
        }
        for (int id = 0; id < 24; ++id) {
            Put8(b, static_cast<std::size_t>(id), classByte[id]);
            Put8(b, static_cast<std::size_t>(48 + id), rateCode[id]);
            const std::size_t cfg = 6144 + 60 * static_cast<std::size_t>(id);
            PutText(b, cfg, names[id]);
            PutText(b, cfg + 20, "rpm");
            Put16(b, cfg + 30, sensorType[id]);
            PutF(b, cfg + 38, 8000.0f);
        }
        Put8(b, 72, 1);
        Put8(b, 76, 3);
        Put32(b, 192, ((endAddress & 0xFF) << 24) | (((endAddress >> 8) & 0xFF) << 16) | (((endAddress >> 16) & 0xFF) << 8));
        for (std::size_t i = 0; i < sequence.size(); ++i) Put8(b, 200 + i, sequence[i]);
        Put32(b, 0x8000 + 4, static_cast<std::uint32_t>(modelCode));
        Put16(b, 0x8000 + 24, 312);
        for (std::size_t i = 0; i < words.size(); ++i) Put16(b, start + 2 * i, words[i]);
        return b;
    }
};

// Two channels (ids 0 and 1) sampled in turn: for a logger of type 5 the
// round has 100 channel slots, then 400 empty ones (100 samples a second).
// count samples of each, 1000 + k and 2000 + k, a checksum record after every
// round (wrongChecksum spoils the first), then one lap record of lap type 1
// (lap 1, run 2) with the given time.
inline ZynImage TwoChannelImage(std::uint32_t count, std::uint32_t lapTimeMs, bool wrongChecksum = false)
{
    ZynImage z;
    z.classByte[0] = 4;
    z.classByte[1] = 7;
    z.rateCode[0] = 7;
    z.rateCode[1] = 7;
    z.names[0] = "Engine";
    z.names[1] = "Shaft";
    z.sensorType[0] = 0;
    z.sensorType[1] = 77;
    for (int i = 0; i < 500; ++i) z.sequence.push_back(i < 100 ? static_cast<std::uint8_t>(i % 2) : 0xFF);
    for (std::uint32_t k = 0; k < count; ++k) {
        z.Sample(static_cast<std::uint16_t>(1000 + k));
        z.Sample(static_cast<std::uint16_t>(2000 + k));
        if ((k + 1) % 50 == 0) z.Checksum(wrongChecksum && k + 1 == 50);
    }
    z.LapRecord(1, 1, lapTimeMs, 2);
    return z;
}

// A math channel written without the marker that keeps math channels: an
// open drops it and rewrites the file.
inline void AddUnmarkedMathChannel(Test400& t)
{
    Channel math;
    math.name = "double";
    math.type = 71;
    math.count = 40;
    t.channels.push_back(math);
    t.mathChannels = 1;
    t.mathMarker = 0;
}

// The smallest version-100 test: one channel of ten samples, one lap.
inline Bytes SmallTest100()
{
    Test100 old;
    OldChannel100 rpm;
    for (int k = 0; k < 10; ++k)
        rpm.samples.push_back(100.0f + static_cast<float>(k));
    old.channels = {rpm};
    old.laps = {{1000, 0, 1, 1, 0}};
    return old.Build();
}

}  // namespace drktest
