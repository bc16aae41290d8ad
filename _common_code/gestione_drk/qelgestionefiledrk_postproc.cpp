// Channel post-processing of the loaded test (rate, curve and band arrays,
// spectra and rate histograms of the compared laps) and the work areas:
// corrected power and torque, channels aligned with a first channel, and
// understeer. Each operation takes its parameters from a template record.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelfft.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace {

// Derives arrays and lap comparisons from a channel's samples, and fills the work areas for power,
// paired channels and understeer. PostProcessChannel copies a template's parameters into the
// channel's record, allocates, then runs the steps in order of dependence: rate, band, curve, sum,
// spectra, rate histograms. Each step fetches the record through ReadyRecord and leaves early when
// its arrays are not in place. Spectra and histograms also use the compared laps and the analysis
// window held in the object, so they must be run again when either changes. The work areas copy
// their parameters, allocate from the first channel's sample count, and resample the other
// channels to its period.
constexpr float kPiF = 3.1415927f;
constexpr float kGravity = 9.8065f;

using drkcounts::ChannelTotal;
using drkcounts::ValidChannel;

// Factor from the test's speed unit to m/s: miles per hour when the first unit flag is 1,
// otherwise km/h. Without flags km/h is assumed, so 90 becomes 25 m/s.
float SpeedFactor(const CQELGestioneTestDRK& t)
{
    return (t.m_unitFlags && t.m_unitFlags[0] == 1) ? 0.44704f : 0.2777778f;
}

// Samples a window of m values starting at p may read: never past the array
// of that kind.
std::size_t Available(const float* p, const std::vector<float>& array)
{
    // A null pointer, or one outside this array, counts as nothing to read, so callers can pass
    // the result of GetSamplePointer unchecked. With 1000 values and p at index 990 the answer is
    // 10.
    if (!p || array.empty() || p < array.data() || p >= array.data() + array.size())
        return 0;
    return static_cast<std::size_t>(array.data() + array.size() - p);
}

// Allocates `arrays` zeroed arrays of count floats: 1, 0 on failure (all
// emptied), -1 below 2.
int AllocateArrays(CQELGestioneTestDRK::tagQUERY_ARRAY* arrays, int arrayCount, unsigned count, std::uint32_t* stored)
{
    // Swapping with an empty vector gives the memory back at once, which clear() would not do. The
    // old arrays are gone before the new size is checked, so pointers into them end here even when
    // the call fails.
    for (int i = 0; i < arrayCount; ++i)
        std::vector<float>().swap(arrays[i].values);
    *stored = 0;
    if (count < 2)
        return -1;
    try {
        for (int i = 0; i < arrayCount; ++i)
            arrays[i].values.assign(count, 0.0f);
    } catch (const std::bad_alloc&) {
        for (int i = 0; i < arrayCount; ++i)
            std::vector<float>().swap(arrays[i].values);
        return 0;
    }
    *stored = count;
    // The stored count becomes non-zero only after every array has its full size; a count of 0
    // therefore marks an area without data.
    return 1;
}

void SetPeriod(CQELGestioneTestDRK::tagQUERY_ARRAY* arrays, int arrayCount, std::int16_t period)
{
    for (int i = 0; i < arrayCount; ++i)
        arrays[i].periodMs = period;
}

// Standard normal cumulative probabilities for z = -3.4 .. 3.4 by 0.1, with
// the end rows -10 and 10: (z, P, q), q the step of P from the row before.
struct NormalRow {
    // q is the probability between the row before and this one. NormalIntervalProbability
    // interpolates q, not p.
    float z, p, q;
};

// Built once on first use and shared afterwards. Row i holds z = (i - 35) / 10, so row 35 is z = 0
// with P = 0.5 and q = 0.5 - 0.4602 = 0.0398.
const std::array<NormalRow, 71>& NormalTable()
{
    static const std::array<NormalRow, 71> table = [] {
        std::array<NormalRow, 71> t{};
        // Probabilities are rounded to four decimals before they are subtracted, so the q column
        // is a difference of rounded table values and not of exact ones.
        auto p4 = [](double z) { return std::round(0.5 * std::erfc(-z / std::sqrt(2.0)) * 1e4) / 1e4; };
        t[0] = {-10.0f, 0.0f, 0.0f};
        for (int i = 1; i <= 69; ++i) {
            const double z = (i - 35) / 10.0;
            const double p = p4(z);
            // Row 1 takes a fixed step because the row before it is the end row at -10, not one a
            // tenth below.
            const double q = i == 1 ? 0.0002 : std::round((p - p4(z - 0.1)) * 1e4) / 1e4;
            t[static_cast<std::size_t>(i)] = {static_cast<float>(z), static_cast<float>(p), static_cast<float>(q)};
        }
        t[70] = {10.0f, 1.0f, 0.0f};
        return t;
    }();
    return table;
}

}  // namespace

// ---------------------------------------------------------------- processing record

unsigned CQELGestioneTestDRK::NextPowerOfTwo(unsigned n)
{
    // Smallest power of two that is at least n, and never below 2: 1000 gives 1024 and 1024 stays
    // 1024. The bound at 2^31 ends the loop, since one more doubling would wrap to 0 and it would
    // never finish.
    unsigned p = 2;
    while (p < n && p < (1u << 31))
        p *= 2;
    return p;
}

// Unlike the free function of the same name, this returns 0 both for too few samples and for lack
// of memory. Each of the eight compared laps gets a real and an imaginary array of the padded
// length: 1000 samples mean sixteen arrays of 1024 bins.
int CQELGestioneTestDRK::tagMEASURE_PROC::AllocateArrays(unsigned count)
{
    Reset();
    if (count < 2)
        return 0;
    try {
        const unsigned bins = NextPowerOfTwo(count);
        samples.assign(count, 0.0f);
        for (int r = 0; r < 8; ++r) {
            spectrumRe[r].assign(bins, 0.0f);
            spectrumIm[r].assign(bins, 0.0f);
        }
        // The sizes are set last, after all allocations have succeeded, because HasArrays compares
        // the arrays with them.
        n = count;
        b = bins;
    } catch (const std::bad_alloc&) {
        Reset();
        return 0;
    }
    return 1;
}

// True only when the sample copy and all sixteen spectrum arrays match the stored sizes. The
// compute steps index by n and b without further checks, so they rely on this test.
int CQELGestioneTestDRK::tagMEASURE_PROC::HasArrays() const
{
    if (n < 2 || samples.size() != n)
        return 0;
    for (int r = 0; r < 8; ++r)
        if (spectrumRe[r].size() != b || spectrumIm[r].size() != b)
            return 0;
    return 1;
}

// Frees the arrays and zeroes the sizes but leaves the parameters alone. That matters because
// PostProcessChannel copies the template first and then calls AllocateArrays, which begins with
// this reset.
void CQELGestioneTestDRK::tagMEASURE_PROC::Reset()
{
    std::vector<float>().swap(samples);
    for (int r = 0; r < 8; ++r) {
        std::vector<float>().swap(spectrumRe[r]);
        std::vector<float>().swap(spectrumIm[r]);
        spectrumLength[r] = 0;
    }
    n = 0;
    b = 0;
}

// ---------------------------------------------------------------- post-processing

void CQELGestioneTestDRK::PostProcessChannel(std::int16_t channel, const tagMEASURE_PROC& templ)
{
    // Every channel of the table has its processing record from the table's allocation.
    if (!ValidChannel(*this, channel) || static_cast<std::size_t>(channel) >= m_measureProc.size())
        return;
    const auto c = static_cast<std::size_t>(channel);
    try {
        // Each kind needs one slot per channel before arrays[c] can be used below. Slots are only
        // added here, so the results of other channels stay. Failure at this point leaves the
        // record untouched.
        for (auto& arrays : m_procArrays)
            if (arrays.size() < m_descMisure.size())
                arrays.resize(m_descMisure.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    tagMEASURE_PROC& rec = m_measureProc[c];
    rec.parameterWord = templ.parameterWord;
    rec.parameterValue = templ.parameterValue;
    rec.histogramLow = templ.histogramLow;
    rec.histogramHigh = templ.histogramHigh;
    std::copy(std::begin(templ.ranges), std::end(templ.ranges), rec.ranges);
    std::copy(std::begin(templ.parameterValues), std::end(templ.parameterValues), rec.parameterValues);
    rec.smoothing = templ.smoothing;
    std::memcpy(rec.curves, templ.curves, sizeof(rec.curves));
    std::copy(std::begin(templ.thresholds), std::end(templ.thresholds), rec.thresholds);
    std::memcpy(rec.bandLaws, templ.bandLaws, sizeof(rec.bandLaws));
    rec.rateSign = templ.rateSign;

    const std::size_t count = ChannelSampleCount(channel);
    // Old results go before the new allocation. A channel that now has fewer than two samples ends
    // with empty arrays instead of values that belong to earlier parameters.
    for (auto& arrays : m_procArrays)
        std::vector<float>().swap(arrays[c]);
    if (rec.AllocateArrays(static_cast<unsigned>(count)) == 0)
        return;
    try {
        for (auto& arrays : m_procArrays)
            arrays[c].assign(count, 0.0f);
    } catch (const std::bad_alloc&) {
        // Without memory for every kind, all kinds of this channel and its record are emptied
        // together, so ReadyRecord never meets a half-allocated channel.
        for (auto& arrays : m_procArrays)
            std::vector<float>().swap(arrays[c]);
        rec.Reset();
        return;
    }
    std::copy_n(m_floatSamples[c].data(), count, rec.samples.data());
    // The order is fixed by what each step reads: band and rate histograms need the rate, and the
    // sum needs band and curve.
    ComputeRateArray(channel);
    ComputeBandArray(channel);
    ComputeCurveArray(channel);
    ComputeSumArray(channel);
    if (c < m_measureState.size())
        std::memcpy(rec.display, m_measureState[c].display + 12, sizeof(rec.display));
    ComputeSpectra(channel);
    ComputeRateHistograms(channel);
}

namespace {

// The processing record and the kind arrays of a channel, when they are ready.
CQELGestioneTestDRK::tagMEASURE_PROC* ReadyRecord(CQELGestioneTestDRK& t, int channel)
{
    // Checks everything the steps index by: a valid channel, a record with its arrays, and kind
    // arrays of exactly rec.n values. Callers can loop up to rec->n over any of these without more
    // tests.
    if (!ValidChannel(t, channel) || static_cast<std::size_t>(channel) >= t.m_measureProc.size())
        return nullptr;
    const auto c = static_cast<std::size_t>(channel);
    CQELGestioneTestDRK::tagMEASURE_PROC& rec = t.m_measureProc[c];
    if (rec.HasArrays() == 0)
        return nullptr;
    for (const auto& arrays : t.m_procArrays)
        if (c >= arrays.size() || arrays[c].size() != rec.n)
            return nullptr;
    return &rec;
}

// Kinds count from 1: 1 rate, 2 curve, 3 band, 4 sum. Kind 0 means the plain samples elsewhere and
// must not be passed here, as it would index before the first array. Call it after ReadyRecord has
// succeeded.
std::vector<float>& Kind(CQELGestioneTestDRK& t, int channel, int kind)
{
    return t.m_procArrays[kind - 1][static_cast<std::size_t>(channel)];
}

// Curve 4: the square root of the inverse slope of curve 1.
void DeriveCurve4(const CQELGestioneTestDRK::tagCURVE_POINT* c1, CQELGestioneTestDRK::tagCURVE_POINT* c4)
{
    // Each point gets the value of the segment that ends at it. A segment from (0, 0) to (10, 40)
    // gives sqrt(10 / 40) = 0.5. Curve 1 has to change in the same direction as its x at each step
    // for the root to be a finite number.
    c4[0].x = c1[0].x;
    for (int i = 1; i < 13; ++i) {
        c4[i].x = c1[i].x;
        c4[i].y = std::sqrt((c1[i].x - c1[i - 1].x) / (c1[i].y - c1[i - 1].y));
    }
    // The first point has no segment before it, so it repeats the second point's value.
    c4[0].y = c4[1].y;
}

}  // namespace

// Forward difference in units per second: samples 2.0 and 2.5 at 10 ms give 0.5 * 1000 / 10 = 50.
// The last sample has no successor, so its rate keeps the zero from the allocation.
void CQELGestioneTestDRK::ComputeRateArray(std::int16_t channel)
{
    tagMEASURE_PROC* rec = ReadyRecord(*this, channel);
    const int p = ChannelPeriodMs(channel);
    if (!rec || p <= 0)
        return;
    std::vector<float>& rate = Kind(*this, channel, 1);
    for (std::size_t i = 0; i + 1 < rec->n; ++i)
        rate[i] = (rec->samples[i + 1] - rec->samples[i]) * 1000.0f / static_cast<float>(p);
}

// For each sample, multiplies the slope of curve 2 by the absolute rate, passes the product
// through one of four linear laws, and scales the result by curve 4. The rate array must have been
// computed before. Curves 4 and 5 of the record are overwritten as derived data, whatever the
// template held there.
void CQELGestioneTestDRK::ComputeBandArray(std::int16_t channel)
{
    tagMEASURE_PROC* rec = ReadyRecord(*this, channel);
    if (!rec)
        return;
    tagCURVE_POINT* c1 = rec->curves[0];
    tagCURVE_POINT* c2 = rec->curves[1];
    tagCURVE_POINT* c4 = rec->curves[3];
    tagCURVE_POINT* c5 = rec->curves[4];
    c5[0].x = c1[0].x;
    for (int i = 1; i < 13; ++i) {
        c5[i].x = c2[i].x;
        // Curve 5 is the slope of curve 2, taken per segment as in curve 4: y going from 10 to 30
        // while x goes from 0 to 5 gives 4.
        c5[i].y = (c2[i].y - c2[i - 1].y) / (c2[i].x - c2[i - 1].x);
    }
    c5[0].y = c5[1].y;
    DeriveCurve4(c1, c4);
    const std::vector<float>& rate = Kind(*this, channel, 1);
    std::vector<float>& band = Kind(*this, channel, 3);
    const float t1 = rec->thresholds[0];
    const float t2 = rec->thresholds[1];
    for (std::size_t i = 0; i < rec->n; ++i) {
        const float s = rec->samples[i];
        // The sign flag only turns the direction around, which decides the law; q uses the
        // absolute value and is not affected.
        const float v = rec->rateSign != 0 ? -rate[i] : rate[i];
        const float q = InterpolateCurve(s, c5) * std::fabs(v);
        // The laws split the signed rate at t1, 0 and t2. With t1 = 50 and t2 = -50, a rate of 60
        // takes law 0, 20 takes law 1, 0 takes law 2 and -50 takes law 3, because each lower bound
        // belongs to the band below it. The order of the tests assumes t1 above 0 and t2 below it.
        int law = 3;
        if (v > t1)
            law = 0;
        else if (v > 0.0f)
            law = 1;
        else if (v > t2)
            law = 2;
        // Each law is a straight line, with its factor first and its offset second. The offset
        // applies even when the rate is zero.
        const float value = q * rec->bandLaws[law][0] + rec->bandLaws[law][1];
        band[i] = InterpolateCurve(s, c4) * value;
    }
}

// The sample goes through curve 2, that result goes through curve 3, and the product with curve 4
// at the original sample is stored.
void CQELGestioneTestDRK::ComputeCurveArray(std::int16_t channel)
{
    tagMEASURE_PROC* rec = ReadyRecord(*this, channel);
    if (!rec)
        return;
    // Derived again here so that this step gives the same result whether or not ComputeBandArray
    // has run.
    DeriveCurve4(rec->curves[0], rec->curves[3]);
    std::vector<float>& curve = Kind(*this, channel, 2);
    for (std::size_t i = 0; i < rec->n; ++i) {
        const float s = rec->samples[i];
        curve[i] = InterpolateCurve(s, rec->curves[3]) *
                   InterpolateCurve(InterpolateCurve(s, rec->curves[1]), rec->curves[2]);
    }
}

// Needs ComputeBandArray and ComputeCurveArray to have run. ReadyRecord only proves that the
// arrays have the right size, and arrays not yet computed would add up as zeros.
void CQELGestioneTestDRK::ComputeSumArray(std::int16_t channel)
{
    tagMEASURE_PROC* rec = ReadyRecord(*this, channel);
    if (!rec)
        return;
    const std::vector<float>& band = Kind(*this, channel, 3);
    const std::vector<float>& curve = Kind(*this, channel, 2);
    std::vector<float>& sum = Kind(*this, channel, 4);
    for (std::size_t i = 0; i < rec->n; ++i)
        sum[i] = band[i] + curve[i];
}

// For each compared lap in use, transforms the samples inside the analysis window, smooths the
// lower half of the bins, and widens one dB range shared by all the laps so that they can be drawn
// on one scale.
void CQELGestioneTestDRK::ComputeSpectra(std::int16_t channel)
{
    tagMEASURE_PROC* rec = ReadyRecord(*this, channel);
    const int p = ChannelPeriodMs(channel);
    if (!rec || p <= 0)
        return;
    // The range starts inverted so that levels found below replace both ends. If no lap yields a
    // level, the maximum stays at -100 and the minimum at 100, which tells a reader that the range
    // is empty.
    float dbMax = -100.0f;
    float dbMin = 100.0f;
    const std::vector<float>& samples = m_floatSamples[static_cast<std::size_t>(channel)];
    for (int r = 0; r < 8; ++r) {
        rec->spectrumLengthF[r] = 0.0f;
        rec->spectrumLength[r] = 0;
        if (m_lapCompare[r].inUse == 0)
            continue;
        // Unsigned subtraction would wrap for an end before the start, so that case counts as an
        // empty window. A window from 1000 to 3000 ms at 10 ms per sample covers 200 samples.
        const std::uint32_t window = m_windowEndMs >= m_windowStartMs ? m_windowEndMs - m_windowStartMs : 0;
        const float* start = GetSamplePointer(channel, m_lapCompare[r].lap, m_windowStartMs, 0);
        // A window reaching past the channel is cut at its last sample; one of
        // fewer than four samples has too few bins to smooth.
        unsigned m = static_cast<unsigned>(std::min<std::size_t>(window / static_cast<unsigned>(p), Available(start, samples)));
        if (m < 4)
            continue;
        std::unique_ptr<float[]> re;
        std::unique_ptr<float[]> im;
        // m is passed by address, so the length is read again from it afterwards and not taken
        // from the window.
        ComputeFFT(start, &m, &re, &im);
        if (!re || !im)
            continue;
        // Only the first half of the bins is kept, and never more than the record's arrays hold.
        const unsigned half = std::min<unsigned>(m / 2, rec->b);
        rec->spectrumLength[r] = half;
        float* outRe = rec->spectrumRe[r].data();
        float* outIm = rec->spectrumIm[r].data();
        // The two bins at each end lack neighbours for a five-point mean and are copied as they
        // are. With half = 8, bins 0, 1, 6 and 7 are copied and 2 to 5 are smoothed.
        for (unsigned k : {0u, 1u, half - 2, half - 1}) {
            outRe[k] = re[k];
            outIm[k] = im[k];
        }
        const unsigned last = std::min(rec->b, half);
        // Written as k + 3 <= last because last - 3 would wrap for a half of 2. Real and imaginary
        // parts are averaged separately from the unsmoothed input, before any magnitude is taken,
        // so neighbours of opposite phase partly cancel.
        for (unsigned k = 2; k + 3 <= last; ++k) {
            float sr = 0.0f;
            float si = 0.0f;
            for (unsigned j = k - 2; j <= k + 2; ++j) {
                sr += re[j];
                si += im[j];
            }
            outRe[k] = sr / 5.0f;
            outIm[k] = si / 5.0f;
        }
        for (unsigned k = 0; k < half; ++k) {
            const float magnitude = std::sqrt(outRe[k] * outRe[k] + outIm[k] * outIm[k]);
            // A bin of no energy has no level in dB; it does not stretch the range to -infinity.
            if (magnitude <= 0.0f)
                continue;
            // Amplitude to decibels: a magnitude of 10 gives 20 dB and 0.1 gives -20 dB.
            const float d = 20.0f * std::log10(magnitude);
            dbMax = std::max(dbMax, d);
            dbMin = std::min(dbMin, d);
        }
        rec->spectrumLengthF[r] = static_cast<float>(half);
    }
    rec->spectrumMax = dbMax;
    rec->spectrumMin = dbMin;
}

// For each compared lap in use, sorts the rates inside the window into 30 bins as percentages, and
// puts a normal curve of the same mean and deviation beside them. It reads the rate array, so
// ComputeRateArray must run first.
void CQELGestioneTestDRK::ComputeRateHistograms(std::int16_t channel)
{
    tagMEASURE_PROC* rec = ReadyRecord(*this, channel);
    const int p = ChannelPeriodMs(channel);
    if (!rec || p <= 0)
        return;
    rec->histogramMax = 0.0f;
    const std::vector<float>& rates = Kind(*this, channel, 1);
    const float low = rec->histogramLow;
    const float high = rec->histogramHigh;
    for (int r = 0; r < 8; ++r) {
        tagHISTOGRAM& h = rec->histograms[r];
        // Cleared before the in-use test, so a slot that is no longer compared does not keep its
        // old histogram.
        h = tagHISTOGRAM{};
        if (m_lapCompare[r].inUse == 0)
            continue;
        const std::uint32_t window = m_windowEndMs >= m_windowStartMs ? m_windowEndMs - m_windowStartMs : 0;
        const float* values = GetSamplePointer(channel, m_lapCompare[r].lap, m_windowStartMs, 1);
        const std::size_t m = std::min<std::size_t>(window / static_cast<unsigned>(p), Available(values, rates));
        // The deviation divides by m - 1, so a single value is not enough.
        if (m <= 1)
            continue;
        float sum = 0.0f;
        for (std::size_t k = 0; k < m; ++k)
            sum += values[k];
        const float mean = sum / static_cast<float>(m);
        float squares = 0.0f;
        for (std::size_t k = 0; k < m; ++k)
            squares += (values[k] - mean) * (values[k] - mean);
        const float sd = std::sqrt(squares / static_cast<float>(m - 1));
        h.mean = mean;
        h.standardDeviation = sd;
        for (std::size_t k = 0; k < m; ++k) {
            // Rates outside the range are counted in the end bins, not dropped, so the unsmoothed
            // percentages add up to 100. With a range of -150 to 150, a rate of 0 falls in bin 15,
            // and 200 gives position 35, which is held at bin 29.
            const float position = (values[k] - low) / (high - low) * 30.0f;
            // An empty range (high = low) gives no finite position: bin 0.
            const float clamped = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 29.0f);
            h.bins[static_cast<int>(clamped)] += 1.0f;
        }
        for (int u = 0; u < 30; ++u) {
            h.bins[u] = h.bins[u] * 100.0f / static_cast<float>(m);
            // The peak is taken over all compared laps from the unsmoothed bins, so after
            // smoothing the tallest bar may stay below it.
            rec->histogramMax = std::max(rec->histogramMax, h.bins[u]);
            // The normal curve is sampled at the middle of the bin: for -150 to 150, bin 15 is
            // centred on -150 + 15.5 * 10 = 5.
            const float centre = low + (static_cast<float>(u) + 0.5f) * (high - low) / 30.0f;
            h.normal[u] = 100.0f * NormalIntervalProbability(centre, mean, sd);
        }
        if (rec->smoothing != 0) {
            // The three-point mean reads from a copy, otherwise each bin would include its already
            // smoothed left neighbour. Bins 0 and 29 keep their values.
            float raw[30];
            std::copy(std::begin(h.bins), std::end(h.bins), raw);
            for (int u = 1; u < 29; ++u)
                h.bins[u] = (raw[u - 1] + raw[u] + raw[u + 1]) / 3.0f;
        }
    }
}

// Linear interpolation over 13 points whose x values run in one direction, up or down. Mixed
// directions, or x values that are all equal, give 0. Outside the curve the first or last segment
// is extended as a line; the result is not held at the end point.
float CQELGestioneTestDRK::InterpolateCurve(float x, const tagCURVE_POINT* curve)
{
    bool rising = true;
    bool falling = true;
    for (int i = 1; i < 13; ++i) {
        rising = rising && curve[i - 1].x <= curve[i].x;
        falling = falling && curve[i - 1].x >= curve[i].x;
    }
    if (rising == falling)
        return 0.0f;
    // Without a match below, x lies at or beyond the last point and the last segment is used. The
    // strict comparison skips segments of zero width for an x inside the curve, which keeps the
    // division below defined there.
    int j = 12;
    for (int i = 1; i < 13; ++i) {
        if (rising ? x < curve[i].x : curve[i].x < x) {
            j = i;
            break;
        }
    }
    const tagCURVE_POINT& a = curve[j - 1];
    const tagCURVE_POINT& b = curve[j];
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// Chance of a value falling in a step of 0.1 standard deviations ending near x, not in a whole
// histogram bin. For z = 1.05 the rows 1.0 and 1.1 hold 0.0254 and 0.0230, so the result is
// 0.0242. Beyond 3.4 deviations it falls in a straight line to 0 at 10.
float CQELGestioneTestDRK::NormalIntervalProbability(float x, float mean, float sd)
{
    const float z = (x - mean) / sd;
    // Also a window whose values are all equal (sd 0, z not a number) lies outside the table.
    if (std::isnan(z) || z <= -10.0f || z >= 10.0f)
        return 0.0f;
    const auto& t = NormalTable();
    std::size_t i = 0;
    for (std::size_t k = 0; k < 70; ++k)
        if (t[k].z <= z && z < t[k + 1].z) {
            i = k;
            break;
        }
    return t[i].q + (z - t[i].z) * (t[i + 1].q - t[i].q) / (t[i + 1].z - t[i].z);
}

// ---------------------------------------------------------------- corrected power

float CQELGestioneTestDRK::AirDensity(const float* altitude)
{
    // Air density in kg/m3 from four straight lines over altitude in metres; a null pointer means
    // sea level. The lines meet at 500, 1000 and 1500 m. At 750 m the result is 1.1673 - 0.0001112
    // * 250 = 1.1395.
    const float h = altitude ? *altitude : 0.0f;
    if (h <= 500.0f)
        return 1.225f - 0.0001154f * h;
    if (h <= 1000.0f)
        return 1.1673f - 0.0001112f * (h - 500.0f);
    if (h <= 1500.0f)
        return 1.1117f - 0.0001072f * (h - 1000.0f);
    return 1.0581f - 0.000103f * (h - 1500.0f);
}

// Gives the six power arrays one common length and records it in the area. The other work areas
// use the same helper and the same results: 1, 0 or -1.
int CQELGestioneTestDRK::AllocatePowerArrays(unsigned count)
{
    return AllocateArrays(m_sampleKindArrays, 6, count, &m_powerArea.count);
}
int CQELGestioneTestDRK::AllocateWorkArea2(unsigned count) { return AllocateArrays(m_workArea2, 6, count, &m_pairArea2.count); }
int CQELGestioneTestDRK::AllocateWorkArea3(unsigned count) { return AllocateArrays(m_workArea3, 2, count, &m_pairArea3.count); }
int CQELGestioneTestDRK::AllocateWorkArea4(unsigned count) { return AllocateArrays(m_workArea4, 2, count, &m_pairArea4.count); }
int CQELGestioneTestDRK::AllocateWorkArea5(unsigned count)
{
    return AllocateArrays(m_workArea5, 4, count, &m_understeerArea.count);
}

// Fills arrays 0 to 3 with engine speed, speed, acceleration and gate, then computes power into 4
// and torque into 5, all at the engine channel's period. Returns the allocation result; anything
// but 1 leaves no data in the arrays, though the parameters have been taken over.
int CQELGestioneTestDRK::ComputeCorrectedPower(const tagPOWER_AREA& templ)
{
    tagPOWER_AREA& w = m_powerArea;
    w.engineChannel = templ.engineChannel;
    w.speedChannel = templ.speedChannel;
    w.accelerationChannel = templ.accelerationChannel;
    w.gateChannel = templ.gateChannel;
    w.useSpeed = templ.useSpeed;
    w.useAcceleration = templ.useAcceleration;
    w.useGate = templ.useGate;
    w.temperature = templ.temperature;
    w.humidity = templ.humidity;
    w.pressure = templ.pressure;
    w.altitude = templ.altitude;
    w.ratioNumerator = templ.ratioNumerator;
    w.ratioDenominator = templ.ratioDenominator;
    w.wheelCircumference = templ.wheelCircumference;
    w.mass = templ.mass;
    w.aeroE = templ.aeroE;
    w.aeroD = templ.aeroD;
    w.rollingG = templ.rollingG;
    w.rollingF = templ.rollingF;

    // Without an engine-speed channel of two samples there is nothing to compute.
    const int engine = w.engineChannel;
    const unsigned count = ValidChannel(*this, engine) ? static_cast<unsigned>(ChannelSampleCount(engine)) : 0u;
    const int allocated = AllocatePowerArrays(count);
    if (allocated != 1)
        return allocated;
    w.periodMs = static_cast<std::int16_t>(ChannelPeriodMs(engine));
    SetPeriod(m_sampleKindArrays, 6, w.periodMs);

    // Copies the plot range and display settings of the source channel, so each input array can be
    // drawn like the channel it came from.
    auto fillDisplay = [&](int slot, int channel) {
        if (!ValidChannel(*this, channel))
            return;
        const auto c = static_cast<std::size_t>(channel);
        w.plotMin[slot] = m_descMisure[c].plotMin;
        w.plotMax[slot] = m_descMisure[c].plotMax;
        if (c < m_measureState.size())
            std::memcpy(w.display[slot], m_measureState[c].display + 12, sizeof(w.display[slot]));
    };
    std::copy_n(m_floatSamples[static_cast<std::size_t>(engine)].data(), count, m_sampleKindArrays[0].values.data());
    fillDisplay(0, engine);
    const int flags[3] = {w.useSpeed, w.useAcceleration, w.useGate};
    const int channels[3] = {w.speedChannel, w.accelerationChannel, w.gateChannel};
    for (int k = 0; k < 3; ++k) {
        // An input that is switched off stays at zero. The acceleration and gate variants still
        // take speed from array 1, so they need useSpeed as well, or the speed and with it the
        // power is 0.
        if (flags[k] == 0)
            continue;
        ResampleChannel(channels[k], w.periodMs, m_sampleKindArrays[k + 1].values.data(), count);
        fillDisplay(k + 1, channels[k]);
    }
    std::fill(m_sampleKindArrays[4].values.begin(), m_sampleKindArrays[4].values.end(), 0.0f);
    std::fill(m_sampleKindArrays[5].values.begin(), m_sampleKindArrays[5].values.end(), 0.0f);
    // Inverted limits, so the first computed sample sets both ends. If the gate rejects every
    // sample they stay as they are.
    w.powerMin = 1e30f;
    w.powerMax = -1e30f;
    w.torqueMin = 1e30f;
    w.torqueMax = -1e30f;
    // The first flag that is set decides, from the most inputs to the fewest: the gate wins over
    // acceleration, acceleration over speed, and engine speed alone is the last choice.
    if (w.useGate != 0)
        PowerWithGate();
    else if (w.useAcceleration != 0)
        PowerFromAcceleration();
    else if (w.useSpeed != 0)
        PowerFromSpeed();
    else
        PowerFromEngineSpeed();
    return 1;
}

namespace {

enum class PowerVariant { EngineSpeed, Speed, Acceleration, Gate };

// Adds the power needed for acceleration, air drag and rolling resistance at each sample, applies
// the atmospheric correction, and divides by the engine's angular speed for torque. Variants
// differ in where speed and acceleration come from and in whether samples can be skipped.
void ComputePower(CQELGestioneTestDRK& t, PowerVariant variant)
{
    CQELGestioneTestDRK::tagPOWER_AREA& w = t.m_powerArea;
    auto& a = t.m_sampleKindArrays;
    const std::size_t count = std::min<std::size_t>(w.count, a[0].values.size());
    for (const auto& array : a)
        if (array.values.size() < count)
            return;
    // The correction is 1 when pressure less 50 times humidity is 990 and temperature is 298.
    // Lower pressure or higher temperature raises it.
    const float corrected = static_cast<float>(std::pow(990.0f / (w.pressure - w.humidity * 50.0f), 1.2f) *
                                               std::pow(w.temperature / 298.0f, 0.6f));
    // A pressure at or below the humidity term has no correction: no power
    // rather than infinite or undefined values.
    const float k = std::isfinite(corrected) ? corrected : 0.0f;
    // Already holds the one half of the drag formula, so the aero term below has no separate 0.5.
    const float rho = CQELGestioneTestDRK::AirDensity(&w.altitude) * 0.5f;
    const float f = SpeedFactor(t);
    const float dt = static_cast<float>(w.periodMs) / 1000.0f;
    float previous = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float omega = a[0].values[i] * 0.10471976f;
        float v = 0.0f;
        if (variant == PowerVariant::EngineSpeed) {
            // No gear ratio denominator, no wheel speed.
            const float turns = w.ratioDenominator != 0.0f ? omega * w.ratioNumerator / w.ratioDenominator : 0.0f;
            // Circumference over 2 pi is the wheel radius. At 6000 rpm omega is 628.3 rad/s; a
            // ratio of 1 to 10 and a circumference of 2 m then give 20 m/s.
            v = (w.wheelCircumference / 2.0f / kPiF) * turns;
        } else {
            v = a[1].values[i] * f;
        }
        // Samples with the gate below 90 keep zero power and torque and do not count towards the
        // minimum and maximum.
        if (variant == PowerVariant::Gate && a[3].values[i] < 90.0f) {
            previous = v;
            continue;
        }
        float inertia = 0.0f;
        if (variant == PowerVariant::Acceleration || variant == PowerVariant::Gate) {
            // The acceleration channel is taken in g, hence the factor. The other variants derive
            // acceleration from the change in speed, so their first sample has no inertia term:
            // 20.0 to 20.1 m/s over 10 ms is 10 m/s2.
            inertia = static_cast<float>(w.mass * (a[2].values[i] * kGravity) * v);
        } else if (i > 0 && dt > 0.0f) {
            const float acc = (v - previous) / dt;
            inertia = static_cast<float>(v * (w.mass * acc));
        }
        previous = v;
        const float aero = static_cast<float>(v * v * v * rho * w.aeroD * w.aeroE);
        const float rolling = static_cast<float>(v * w.mass * kGravity * (w.rollingG + w.rollingF * v * v));
        const float power = k * (inertia + aero + rolling);
        // A stopped engine would mean dividing by zero, so its torque is set to 0.
        const float torque = omega != 0.0f ? power / omega : 0.0f;
        a[4].values[i] = power;
        a[5].values[i] = torque;
        if (power > w.powerMax) w.powerMax = power;
        if (power < w.powerMin) w.powerMin = power;
        if (torque > w.torqueMax) w.torqueMax = torque;
        if (torque < w.torqueMin) w.torqueMin = torque;
    }
}

}  // namespace

void CQELGestioneTestDRK::PowerFromEngineSpeed() { ComputePower(*this, PowerVariant::EngineSpeed); }
void CQELGestioneTestDRK::PowerFromSpeed() { ComputePower(*this, PowerVariant::Speed); }
void CQELGestioneTestDRK::PowerFromAcceleration() { ComputePower(*this, PowerVariant::Acceleration); }
void CQELGestioneTestDRK::PowerWithGate() { ComputePower(*this, PowerVariant::Gate); }

// ---------------------------------------------------------------- aligned channels and understeer

namespace {

// Every parameter of the template comes over; the period and the count are the area's own.
template <typename Area>
int FillPair(CQELGestioneTestDRK& t, Area& area, const Area& templ, CQELGestioneTestDRK::tagQUERY_ARRAY* arrays,
             int arrayCount)
{
    // The template is assigned as a whole, which would also bring in its period and count. Both
    // are put back so that they describe this area's arrays and not the template's.
    const std::int16_t period = area.periodMs;
    const std::uint32_t stored = area.count;
    area = templ;
    area.periodMs = period;
    area.count = stored;
    const int a = area.channelA;
    const unsigned count = ValidChannel(t, a) ? static_cast<unsigned>(t.ChannelSampleCount(a)) : 0u;
    const int allocated = AllocateArrays(arrays, arrayCount, count, &area.count);
    if (allocated != 1)
        return allocated;
    area.periodMs = static_cast<std::int16_t>(t.ChannelPeriodMs(a));
    SetPeriod(arrays, arrayCount, area.periodMs);
    std::copy_n(t.m_floatSamples[static_cast<std::size_t>(a)].data(), count, arrays[0].values.data());
    // The second channel is brought to the first one's period and length. If it is invalid its
    // array stays zero and the fill still returns 1.
    t.ResampleChannel(area.channelB, area.periodMs, arrays[1].values.data(), count);
    return 1;
}

}  // namespace

// Area 2 has six arrays, of which this fills the first two; the other four are left at zero by the
// allocation.
int CQELGestioneTestDRK::FillWorkArea2(const tagPAIR_AREA2& templ) { return FillPair(*this, m_pairArea2, templ, m_workArea2, 6); }
int CQELGestioneTestDRK::FillWorkArea3(const tagPAIR_AREA3& templ) { return FillPair(*this, m_pairArea3, templ, m_workArea3, 2); }
int CQELGestioneTestDRK::FillWorkArea4(const tagPAIR_AREA4& templ) { return FillPair(*this, m_pairArea4, templ, m_workArea4, 2); }

// Steering angle per unit of lateral acceleration, less the wheelbase over speed squared that a
// neutral car would need. It returns nothing, so a count of 0 in the area is the sign that no
// arrays could be made.
void CQELGestioneTestDRK::ComputeUndersteer(const tagUNDERSTEER_AREA& templ)
{
    tagUNDERSTEER_AREA& area = m_understeerArea;
    area.speedChannel = templ.speedChannel;
    area.lateralChannel = templ.lateralChannel;
    area.steeringChannel = templ.steeringChannel;
    std::copy(std::begin(templ.further), std::end(templ.further), area.further);
    area.wheelbase = templ.wheelbase;
    area.steeringFactor = templ.steeringFactor;
    const int speed = area.speedChannel;
    const unsigned count = ValidChannel(*this, speed) ? static_cast<unsigned>(ChannelSampleCount(speed)) : 0u;
    if (AllocateWorkArea5(count) != 1)
        return;
    area.periodMs = static_cast<std::int16_t>(ChannelPeriodMs(speed));
    SetPeriod(m_workArea5, 4, area.periodMs);
    std::copy_n(m_floatSamples[static_cast<std::size_t>(speed)].data(), count, m_workArea5[0].values.data());
    ResampleChannel(area.lateralChannel, area.periodMs, m_workArea5[1].values.data(), count);
    ResampleChannel(area.steeringChannel, area.periodMs, m_workArea5[2].values.data(), count);
    const float f = SpeedFactor(*this);
    for (unsigned i = 0; i < count; ++i) {
        const float v = m_workArea5[0].values[i];
        const float y = m_workArea5[1].values[i];
        const float s = m_workArea5[2].values[i];
        // With 2 degrees after the steering factor, 0.5 g, 20 m/s and a wheelbase of 2.5 m, e is
        // 0.00712 and g is 0.00625, which gives about 0.0085 rad per g. Zero lateral acceleration
        // or zero speed drops its own term only, so the result need not be 0.
        const float e = y != 0.0f ? static_cast<float>(s * area.steeringFactor * kPiF / 180.0f / (y * 9.806f)) : 0.0f;
        const float g = v != 0.0f ? static_cast<float>(area.wheelbase / std::pow(v * f, 2.0f)) : 0.0f;
        m_workArea5[3].values[i] = (e - g) * 9.806f;
    }
}
