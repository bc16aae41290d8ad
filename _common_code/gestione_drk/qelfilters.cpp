/*
 * Smooths or differentiates float sample buffers by sliding a weighted window along them. Smooth
 * is the in-place entry: it picks one of the two filters, lets it write into a scratch buffer,
 * then copies the result back, so no window ever reads an already filtered sample. SavitzkyGolay
 * takes its integer weights and divisor from the constant tables through
 * SavitzkyGolayCoefficients, while MovingAverage weights its samples equally. Both filters fill
 * all `count` outputs once their arguments are accepted, copying the samples near the ends.
 */
#include "_common_code/gestione_drk/qelfilters.h"

#include <new>
#include <vector>

namespace pelmora::filters {

namespace {

// Savitzky-Golay convolution tables (corrected published values), indexed by
// window 1..5 (5, 7, 9, 11, 13 points).
constexpr int kSmooth5[] = {-3, 12, 17, 12, -3};
constexpr int kSmooth7[] = {-2, 3, 6, 7, 6, 3, -2};
constexpr int kSmooth9[] = {-21, 14, 39, 54, 59, 54, 39, 14, -21};
constexpr int kSmooth11[] = {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36};
constexpr int kSmooth13[] = {-11, 0, 9, 16, 21, 24, 25, 24, 21, 16, 9, 0, -11};

constexpr int kFirst5[] = {-2, -1, 0, 1, 2};
constexpr int kFirst7[] = {-3, -2, -1, 0, 1, 2, 3};
constexpr int kFirst9[] = {-4, -3, -2, -1, 0, 1, 2, 3, 4};
constexpr int kFirst11[] = {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5};
constexpr int kFirst13[] = {-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6};

constexpr int kSecond5[] = {2, -1, -2, -1, 2};
constexpr int kSecond7[] = {5, 0, -3, -4, -3, 0, 5};
constexpr int kSecond9[] = {28, 7, -8, -17, -20, -17, -8, 7, 28};
constexpr int kSecond11[] = {15, 6, -1, -6, -9, -10, -9, -6, -1, 6, 15};
constexpr int kSecond13[] = {22, 11, 2, -5, -10, -13, -14, -13, -10, -5, 2, 11, 22};

struct Table
{
    const int* coefficients;
    int normaliser;
};

// Rows are the order, columns the window minus 1. Each normaliser scales the integer sum to unit
// sample spacing: on x^2 around 0, kSecond5 gives 8 - 1 + 0 - 1 + 8 = 14, and 14 / 7 = 2, the
// second derivative.
constexpr Table kTables[3][5] = {
    {{kSmooth5, 35}, {kSmooth7, 21}, {kSmooth9, 231}, {kSmooth11, 429}, {kSmooth13, 143}},
    {{kFirst5, 10}, {kFirst7, 28}, {kFirst9, 60}, {kFirst11, 110}, {kFirst13, 182}},
    {{kSecond5, 7}, {kSecond7, 42}, {kSecond9, 462}, {kSecond11, 429}, {kSecond13, 1001}},
};

}  // namespace

bool SavitzkyGolayCoefficients(int window, int order, const int** coefficients, int* normaliser)
{
    if (window < 1 || window > 5 || order < 0 || order > 2)
        return false;
    const Table& t = kTables[order][window - 1];
    // Either output may be null; the coefficients point into static tables, so the caller must not
    // free them.
    if (coefficients)
        *coefficients = t.coefficients;
    if (normaliser)
        *normaliser = t.normaliser;
    return true;
}

void MovingAverage(const float* in, std::size_t count, int width, float* out)
{
    if (!in || !out || count == 0)
        return;
    const std::size_t w = static_cast<std::size_t>(width < 3 ? 3 : (width > 10 ? 10 : width));
    const std::size_t h = w / 2;
    // Width 5 gives h = 2 and b = 2; width 4 gives h = 2 and b = 1, a window from j - 1 to j + 2.
    const std::size_t b = (w % 2 != 0) ? h : h - 1;
    if (count < w) {
        // No full window fits: every sample is an edge sample.
        for (std::size_t j = 0; j < count; ++j)
            out[j] = in[j];
        return;
    }
    for (std::size_t j = 0; j < b; ++j)
        out[j] = in[j];
    for (std::size_t j = count - h; j < count; ++j)
        out[j] = in[j];
    const float divisor = static_cast<float>(w);
    for (std::size_t j = b; j + h < count; ++j) {
        float sum = 0.0f;
        for (std::size_t k = 1; k <= b; ++k)  // earlier samples, nearest first
            sum += in[j - k];
        for (std::size_t k = 0; k <= h; ++k)  // sample j, then the later ones
            sum += in[j + k];
        out[j] = sum / divisor;
    }
}

void SavitzkyGolay(const float* in, std::size_t count, int window, int order, float* out)
{
    const int* c = nullptr;
    int normaliser = 0;
    if (!in || !out || !SavitzkyGolayCoefficients(window, order, &c, &normaliser))
        return;
    const std::size_t k = static_cast<std::size_t>(window) + 1;
    const std::size_t points = 2 * k + 1;
    // This must precede the edge copies: count - k is unsigned and would wrap for a short series.
    if (count < points) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
        return;
    }
    for (std::size_t i = 0; i < k; ++i)
        out[i] = in[i];
    for (std::size_t i = count - k; i < count; ++i)
        out[i] = in[i];
    const float n = static_cast<float>(normaliser);
    // Window 3 has k = 4, so i = 4 reads in[0] to in[8]. Adding p before subtracting k keeps the
    // unsigned index from passing below zero.
    for (std::size_t i = k; i + k < count; ++i) {
        float acc = 0.0f;
        for (std::size_t p = 0; p < points; ++p)
            acc += static_cast<float>(c[p]) * in[i + p - k];
        out[i] = acc / n;
    }
}

void Smooth(float* samples, std::size_t count, int mode, const tagSMOOTH_PARAM* param)
{
    // Ten is the widest moving average, so a full window fits in either mode from here on.
    if (!samples || count < 10)
        return;
    if (mode != 0 && !(mode == 1 && param))
        return;
    std::vector<float> scratch;
    try {
        scratch.resize(count);
    } catch (const std::bad_alloc&) {
        return;  // no scratch, no filtering: the samples stay as they are
    }
    if (mode == 0)
        SavitzkyGolay(samples, count, 3, 0, scratch.data());
    else
        MovingAverage(samples, count, param->width, scratch.data());
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = scratch[i];
}

}  // namespace pelmora::filters
