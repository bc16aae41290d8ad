#pragma once
// Rounding, formatting, comparing and wrapping of numbers for display.
#include <string>

// An integer point (pixels).
struct IntPoint {
    int x = 0;
    int y = 0;
};

// x rounded to n decimals, half away from zero, computed in 32-bit floats.
float RoundFloat(const float* x, int n);
// The same in double precision.
double RoundDouble(double x, int n);
// x rounded to n significant digits (n >= 1; a smaller n returns x unchanged).
float RoundSignificant(float x, int n);
// The text of x rounded to n significant digits; also stored in out.
const std::string& FormatSignificant(std::string& out, float x, int n);
// The text of x with at most n decimals, trailing zeros and a trailing point
// removed; a negative n gives the general format.
const std::string& FormatDecimals(std::string& out, float x, int n);
// abs(a - b) <= 1e-20.
bool FloatEqual(const float* a, const float* b);
// abs(a - b) <= tol.
bool FloatEqualTol(const float* a, const float* b, float tol);
// v wrapped into the range of n: v itself when 0 <= v < n, n + (v rem n) for a
// negative v (so a negative multiple of n gives n), else v rem n. An n of 0
// has no range and returns v unchanged.
int WrapInt(int n, int v);
float WrapFloat(float n, float v);
// WrapInt(360, v).
int WrapAngle(const int* v);
// The distance between two points.
float PointDistance(IntPoint a, IntPoint b);
