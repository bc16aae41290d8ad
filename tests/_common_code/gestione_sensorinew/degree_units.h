#pragma once
// The temperature units as the sensor tables store them (Windows-1252).
#include <string>

inline const std::string kCelsius = "\xB0" "C";
inline const std::string kFahrenheit = "\xB0" "F";
