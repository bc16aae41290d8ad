#pragma once
// Reads of one sample array by time, shared by the queries of the loaded
// test and the drag-race processing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drksamples {

// A read-only view of one sample array with its period.
struct ArrayView {
    const float* data = nullptr;
    std::size_t count = 0;
    std::uint32_t period = 0;
};

inline ArrayView View(const std::vector<float>& v, std::size_t count, int period)
{
    return ArrayView{v.data(), std::min(count, v.size()), period > 0 ? static_cast<std::uint32_t>(period) : 0u};
}

// Linear interpolation of A at absolute time t (ms). The sample is found
// from the whole time, so a lap that starts between two samples reads the
// two samples around t.
// Clamped arrays: at or past the last sample the value is the last sample, so
// a trace ends flat instead of running the last segment over and over.
// Unclamped arrays: the caller keeps t inside; outside it the value is 0.
inline float Interpolate(const ArrayView& a, std::uint64_t t, bool clamp)
{
    if (!a.data || a.count == 0 || a.period == 0)
        return 0.0f;
    const std::uint64_t k = t / a.period;
    if (a.count == 1)
        return (clamp || k == 0) ? a.data[0] : 0.0f;
    if (k + 1 >= a.count) {  // at or past the last sample
        if (clamp || k + 1 == a.count)
            return a.data[a.count - 1];
        return 0.0f;
    }
    const double a0 = a.data[k];
    const double a1 = a.data[k + 1];
    const double frac = static_cast<double>(t - k * a.period) / a.period;
    return static_cast<float>(a0 + (a1 - a0) * frac);
}

}  // namespace drksamples
