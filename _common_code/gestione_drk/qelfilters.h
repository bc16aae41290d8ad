// Smoothing filters over channel sample buffers.
//
// Plain functions on float arrays, used by the loaded test (gain/offset pass,
// drag acceleration, formula evaluator). They never change the array length.
#pragma once

#include <cstddef>
#include <cstdint>

// Parameter record of the moving average.
struct tagSMOOTH_PARAM
{
    std::int32_t width = 3;  // number of samples averaged
    tagSMOOTH_PARAM() = default;
};

namespace pelmora::filters {

// Moving average of `width` samples (clamped to 3..10) from `in` into `out`
// (both `count` floats, distinct arrays). For an even width the extra sample
// of the window lies on the later side. The first b and the last h samples,
// whose window would leave the array, are copied unchanged.
void MovingAverage(const float* in, std::size_t count, int width, float* out);

// Savitzky-Golay convolution from `in` into `out` (both `count` floats,
// distinct arrays). window 1..5 selects 5, 7, 9, 11 or 13 points; order 0
// smooths, 1 gives the first and 2 the second derivative per sample step.
// A window or order out of range writes nothing. Samples closer to an end
// than the half-width are copied from the input.
void SavitzkyGolay(const float* in, std::size_t count, int window, int order, float* out);

// Smooths samples[0..count-1] in place: mode 0 Savitzky-Golay over 9 points,
// mode 1 moving average of param->width samples. Fewer than 10 samples, any
// other mode, or mode 1 without a parameter record leave the samples as they
// are. Every output sample is computed from the unfiltered input.
void Smooth(float* samples, std::size_t count, int mode, const tagSMOOTH_PARAM* param);

// Convolution table of one window and order: 2 * window + 3 integer
// coefficients and their normaliser; false for a window or order out of range.
bool SavitzkyGolayCoefficients(int window, int order, const int** coefficients, int* normaliser);

}  // namespace pelmora::filters
