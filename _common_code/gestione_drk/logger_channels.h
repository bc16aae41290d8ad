#pragma once
// The four channels of a logger download converted to a test file, in the
// order the conversion writes them, and the descriptor fields it fills.
#include <cstdint>
#include <cstring>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

struct tagLOGGER_CHANNEL {
    const char* name;
    bool temperature;
    std::int16_t sensorType, value66, kind;
    float plotMax;  // the engine's comes from the logger's memory header
    std::uint8_t loggerChannel, byte661;
};

inline constexpr tagLOGGER_CHANNEL kLoggerChannels[4] = {
    {"RPM", false, 0, 0, 4, 0.0f, 0, 1},
    {"EGT", true, 91, 2, 1, 1500.0f, 3, 0},
    {"SHAFT", false, 77, 14, 7, 10000.0f, 1, 0},
    {"CHT", true, 91, 2, 1, 500.0f, 4, 0},
};
inline constexpr std::int16_t kLoggerRateCode = 3;  // 20 Hz for every channel

// Fills descriptor `index` (0..3) of a converted download: stored raw (gain 1,
// offset 0), the temperatures in degrees Fahrenheit or Celsius. The field at
// 84 is left to the caller.
inline void FillLoggerChannel(DESCMISURE& d, int index, std::uint32_t samples, bool fahrenheit, float rpmPlotMax)
{
    const tagLOGGER_CHANNEL& spec = kLoggerChannels[index];
    const auto put = [](char* field, std::size_t size, const char* text) {
        std::memset(field, 0, size);
        const std::size_t length = std::strlen(text);
        std::memcpy(field, text, length < size ? length : size - 1);
    };
    // Windows-1252 degree sign: the unit texts of the file are single bytes.
    put(d.name, sizeof d.name, spec.name);
    put(d.unit, sizeof d.unit, spec.temperature ? (fahrenheit ? "\xB0" "F" : "\xB0" "C") : "rpm");
    d.flag30 = 1;
    d.flag34 = 1;
    d.origin = 1;
    d.sensorType = spec.sensorType;
    d.value66 = spec.value66;
    d.kind = spec.kind;
    d.rateCode = kLoggerRateCode;
    d.sampleCount = samples;
    d.plotMin = 0.0f;
    d.plotMax = index == 0 ? rpmPlotMax : spec.plotMax;
    d.gain = 1.0f;
    d.offset = 0.0f;
    d.loggerChannelId = spec.loggerChannel;
    d.byte661 = spec.byte661;
}
