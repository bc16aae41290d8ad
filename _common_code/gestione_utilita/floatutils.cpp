/*
 * Rounds numbers, turns them into text, compares them and wraps them into a range. The rounding
 * functions scale the binary value, while the formatter rounds a string of decimal digits;
 * FormatSignificant does the first and then the second. The formatters overwrite the caller's
 * string and return a reference to it, so the result lives as long as that string. Nothing else is
 * kept between calls.
 */
#include "_common_code/gestione_utilita/floatutils.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/number_text.h"

// Scales one digit too far, adds 5 away from zero, then divides by 10 and cuts: 1.26 to 1 decimal
// goes 126, 131, 13.1, 13, 1.3. The powers are cast to float so that the products stay in 32 bits;
// in double a value near a tie could round the other way.
float RoundFloat(const float* x, int n)
{
    const float value = *x;
    const float scaleUp = static_cast<float>(std::pow(10.0, n + 1));
    float v = value * scaleUp;
    v = value < 0.0f ? v - 5.0f : v + 5.0f;
    v = v / 10.0f;
    v = std::trunc(v);
    const float scale = static_cast<float>(std::pow(10.0, n));
    return v / scale;
}

double RoundDouble(double x, int n)
{
    double v = x * std::pow(10.0, n + 1);
    // The 5 must follow the sign, because trunc cuts towards zero: -2.5 to 0 decimals goes -25,
    // -30, -3.
    v = x < 0.0 ? v - 5.0 : v + 5.0;
    v = std::trunc(v / 10.0);
    return v / std::pow(10.0, n);
}

float RoundSignificant(float x, int n)
{
    assert(n >= 1);
    if (n < 1)
        return x;
    // Zero has no leading digit: log10 would give minus infinity.
    if (x == 0.0f)
        return 0.0f;
    const float s = x < 0.0f ? -1.0f : 1.0f;
    const float a = std::fabs(x);
    const float c = std::floor(std::log10(a));
    // Dividing by this power of ten puts the first significant digit right after the point, so n
    // decimals are n significant digits. For 1234 and n = 2, d is 10000, m is 0.1234, and 0.12 *
    // 10000 gives 1200.
    const float d = static_cast<float>(std::pow(10.0, static_cast<double>(c) + 1.0));
    const float m = a / d;
    return RoundFloat(&m, n) * s * d;
}

namespace {

// Decimal digits of value rounded to `decimals` places after the point, half
// away from zero on the (17 significant) decimal digits; point = position of
// the decimal point in the digits, negative = sign.
std::string FixedDigits(double value, int decimals, int& point, bool& negative)
{
    negative = std::signbit(value);
    const double a = std::fabs(value);
    point = 0;
    if (a == 0.0 || !std::isfinite(a)) {
        point = 1;
        return std::string(static_cast<std::size_t>(decimals) + 1, '0');
    }
    // "d.dddddddddddddddde+XX": 17 significant digits.
    const std::string e = pelmora::FormatC("%.16e", a);
    std::string digits;
    for (char ch : e.substr(0, e.find('e')))
        if (ch != '.')
            digits.push_back(ch);
    const int exponent = std::atoi(e.c_str() + e.find('e') + 1);
    point = exponent + 1;  // digits before the point
    // Keep point + decimals digits; round on the first digit dropped.
    const int keep = point + decimals;
    // For 0.001 with 1 decimal, point is -2 and keep is -1: even the first digit lies beyond the
    // one that decides the rounding.
    if (keep < 0) {
        // Too small to reach the last decimal kept: zero.
        point = 1;
        return std::string(static_cast<std::size_t>(decimals) + 1, '0');
    }
    if (keep < static_cast<int>(digits.size())) {
        // An exact tie goes up: 0.125 with 2 decimals keeps "12", drops a '5' and becomes "13".
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++digits[static_cast<std::size_t>(i)];
            } else {
                // Every kept digit was 9, or none was kept. 9.996 with 2 decimals goes from "999"
                // to "1000" and point from 1 to 2, giving 10.00.
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    } else {
        // Only 17 digits were produced, so a longer number is filled up with zeros.
        digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
    }
    if (digits.empty())
        digits.push_back('0');
    return digits;
}

}  // namespace

const std::string& FormatDecimals(std::string& out, float x, int n)
{
    const double value = static_cast<double>(x);
    if (n < 0 || !std::isfinite(value)) {
        out = pelmora::FormatC("%-g", value);
        return out;
    }
    int point = 0;
    bool negative = false;
    const std::string digits = FixedDigits(value, n, point, negative);
    // A value that rounds to zero prints without a sign: "-0" is no number a
    // user wants to read.
    const bool allZero = digits.find_first_not_of('0') == std::string::npos;
    out.clear();
    if (negative && !allZero)
        out.push_back('-');
    if (point > 0) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += ".";
        out += digits.substr(static_cast<std::size_t>(point));
    } else {
        out += "0.";
        // A negative point counts the zeros between the point and the first digit: 0.05 has point
        // -1.
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    }
    // The point is still there even for n = 0, which protects whole-number zeros: "120." stops the
    // loop at once and ends as "120".
    if (out.find('.') != std::string::npos && out.find('e') == std::string::npos) {
        while (out.size() >= 2 && out.back() == '0')
            out.pop_back();
    }
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

const std::string& FormatSignificant(std::string& out, float x, int n)
{
    return FormatDecimals(out, RoundSignificant(x, n), n);
}

// Near 1, neighbouring floats lie about 1e-7 apart, so there the values must be identical; the
// tolerance matters only very close to zero.
bool FloatEqual(const float* a, const float* b)
{
    return std::fabs(*a - *b) <= 1e-20f;
}

bool FloatEqualTol(const float* a, const float* b, float tol)
{
    return std::fabs(*a - *b) <= tol;
}

// The remainder takes the sign of v, hence the added n: with n = 360, -30 gives 330, -360 gives
// 360 and 725 gives 5.
int WrapInt(int n, int v)
{
    if (n == 0)
        return v;
    if (0 <= v && v < n)
        return v;
    // 64-bit so that INT_MIN rem -1 cannot trap.
    const long long rem = static_cast<long long>(v) % static_cast<long long>(n);
    if (v < 0)
        return static_cast<int>(static_cast<long long>(n) + rem);
    return static_cast<int>(rem);
}

float WrapFloat(float n, float v)
{
    if (n == 0.0f)
        return v;
    if (0.0f <= v && v < n)
        return v;
    // fmod keeps the sign of v, as the integer remainder does, so a negative multiple of n gives n
    // here too.
    if (v < 0.0f)
        return n + std::fmod(v, n);
    return std::fmod(v, n);
}

// The result runs from 0 to 360 inclusive, since -360 gives 360 while 360 gives 0.
int WrapAngle(const int* v)
{
    return WrapInt(360, *v);
}

// Widening the first operand is enough to make each subtraction 64-bit. Points (0, 0) and (3, 4)
// give 5.
float PointDistance(IntPoint a, IntPoint b)
{
    // 64-bit differences and a double sum: far-apart points must not overflow.
    const double dx = static_cast<double>(static_cast<long long>(a.x) - b.x);
    const double dy = static_cast<double>(static_cast<long long>(a.y) - b.y);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}
