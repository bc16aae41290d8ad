#pragma once
// The unit flags a test is opened with (speed, temperature, pressure): mph,
// degrees Fahrenheit and psi, or km/h, degrees Celsius and bar.

inline constexpr unsigned char kImperial[3] = {1, 1, 1};
inline constexpr unsigned char kMetric[3] = {0, 0, 0};
