#pragma once
// Colours as the program stores them: 0x00BBGGRR, red in the low byte.
// A value of 0xFFFFFFFF ("-1") means "no colour given" wherever a caller may
// leave a colour to its default.
#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF kNoColor = 0xFFFFFFFFu;

constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr COLORREF kBlack = MakeColorRef(0, 0, 0);
constexpr COLORREF kWhite = MakeColorRef(255, 255, 255);

constexpr int ColorRefRed(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int ColorRefGreen(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int ColorRefBlue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }
