// Fourier transforms: every fast transform is checked against its definition
// summed directly, plus known transforms (impulses, a pure sine, Parseval).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "_common_code/gestione_drk/qelfft.h"

namespace {

using Complex = std::complex<double>;
// Builds slow reference sums from the textbook formulas and runs the routines of qelfft.h against
// them under GoogleTest. A typical case draws a seeded random series, computes the expected output
// from it, transforms a copy in place and compares the two element by element. The table-based
// transforms also share a work array and a twiddle table, where work[0] equal to 0 means that
// nothing has been built yet, so a Tables object may serve many calls in a row. The closing tests
// put the table-based transforms into one list and run them after each other, from kept, reset and
// deliberately spoiled arrays, to show that results depend on the input alone.
const double kPi = 4.0 * std::atan(1.0);

// The generator is seeded on each call, so the same n and seed give the same values in [-1, 1) and
// a failure can be reproduced. Callers derive the seed from the length or use a constant.
std::vector<double> RandomSeries(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// Direct complex DFT of interleaved points with exponent sign `sign`.
std::vector<double> DirectComplex(const std::vector<double>& x, int sign)
{
    // Points are stored as re, im pairs, so 16 doubles are 8 points. The library's n for complex
    // transforms counts doubles in the same way, not points.
    const std::size_t points = x.size() / 2;
    std::vector<double> out(x.size());
    for (std::size_t k = 0; k < points; ++k) {
        // A default-constructed complex is zero, so the sum needs no explicit start value.
        Complex s;
        for (std::size_t j = 0; j < points; ++j)
            s += Complex(x[2 * j], x[2 * j + 1]) * std::polar(1.0, sign * 2.0 * kPi * double(j * k) / double(points));
        out[2 * k] = s.real();
        out[2 * k + 1] = s.imag();
    }
    return out;
}

// Direct real DFT, packed.
std::vector<double> DirectRealPacked(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    // A real series has a conjugate-symmetric spectrum, so bins 0 to n/2 carry everything. Bins 0
    // and n/2 have no imaginary part, which frees one slot: out[1] takes the real part of bin n/2.
    // For n = 8 the order is bin 0, bin 4, then re and im of bins 1, 2 and 3, exactly 8 values.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double r = 0, i = 0;
        for (std::size_t j = 0; j < n; ++j) {
            r += x[j] * std::cos(2 * kPi * double(j * k) / double(n));
            // Summing with +sin fixes the positive exponent as the forward direction of the real
            // transform. A reference with -sin would flip the odd slots from out[3] on.
            i += x[j] * std::sin(2 * kPi * double(j * k) / double(n));
        }
        if (k == 0) out[0] = r;
        else if (k == n / 2) out[1] = r;
        else { out[2 * k] = r; out[2 * k + 1] = i; }
    }
    return out;
}

// Type II cosine sum without any scale factor. The output vector starts at zero and is accumulated
// in place, as in the other cosine and sine references below.
std::vector<double> DirectDct2(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) out[k] += x[j] * std::cos(kPi * (double(j) + 0.5) * double(k) / double(n));
    return out;
}

// Type III cosine sum in which x[0] enters with full weight, not one half. That is why the type II
// round trip has to halve element 0 before it calls type III.
std::vector<double> DirectDct3(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) out[k] += x[j] * std::cos(kPi * double(j) * (double(k) + 0.5) / double(n));
    return out;
}

// Type II sine sum. Coefficient 0 would be identically zero, so k runs from 1 to n and coefficient
// n is stored in slot 0. For n = 4 the output order is coefficients 4, 1, 2, 3.
std::vector<double> DirectDst2(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 1; k <= n; ++k) {
        double s = 0;
        for (std::size_t j = 0; j < n; ++j) s += x[j] * std::sin(kPi * (double(j) + 0.5) * double(k) / double(n));
        out[k == n ? 0 : k] = s;
    }
    return out;
}

// Type III sine sum, reading its input in the order DirectDst2 writes: the term for j = n comes
// from x[0], the others from their own index.
std::vector<double> DirectDst3(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 1; j <= n; ++j) {
            const double a = j == n ? x[0] : x[j];
            out[k] += a * std::sin(kPi * double(j) * (double(k) + 0.5) / double(n));
        }
    return out;
}

std::vector<double> DirectDctI(const std::vector<double>& x)  // n + 1 points
{
    const std::size_t n = x.size() - 1;
    std::vector<double> out(n + 1);
    for (std::size_t k = 0; k <= n; ++k)
        for (std::size_t j = 0; j <= n; ++j) out[k] += x[j] * std::cos(kPi * double(j * k) / double(n));
    return out;
}

std::vector<double> DirectDstI(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 1; k < n; ++k)
        for (std::size_t j = 1; j < n; ++j) out[k] += x[j] * std::sin(kPi * double(j * k) / double(n));
    return out;
}

// The ASSERT macros return from this helper, not from the test that called it. One call therefore
// reports at most its first bad element, and the calling test goes on with its next step.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what, int n)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tol) << what << " n=" << n << " i=" << i;
}

// Work and table of the table-based transforms, large enough for n <= 1024.
struct Tables {
    // The zero in work[0] is the required starting state: it tells the first transform to build
    // its tables. Later calls on the same object reuse or extend what is there, so both arrays
    // must be kept together.
    std::vector<int> work = std::vector<int>(64, 0);
    std::vector<double> table = std::vector<double>(2048, 0.0);
};

}  // namespace

// ---------------------------------------------------------------- ComputeFFT

TEST(ComputeFFT, PadsToAPowerOfTwoAndIgnoresTooShortSeries)
{
    struct Case { unsigned count; unsigned padded; };
    // The cases cover rounding up (3 to 4, 9 to 16) and lengths that are already powers of two and
    // must not grow (2 and 8).
    for (const Case c : {Case{3, 4}, Case{8, 8}, Case{9, 16}, Case{2, 2}}) {
        std::vector<float> x(c.count, 1.0f);
        // The length is passed by pointer and overwritten with the padded one, so each case works
        // on a copy of its own.
        unsigned count = c.count;
        std::unique_ptr<float[]> re, im;
        ComputeFFT(x.data(), &count, &re, &im);
        EXPECT_EQ(count, c.padded);
        ASSERT_TRUE(re && im);
        // Bin 0 is the plain sum, and padding zeros add nothing to it: three ones padded to four
        // points still give 3, not 4.
        EXPECT_FLOAT_EQ(re[0], float(c.count));  // the sum of the samples
    }
    float one = 1.0f;
    // A single sample is too short to transform. The call must leave the length at 1 and allocate
    // nothing, which shows because both pointers start out null here.
    unsigned count = 1;
    std::unique_ptr<float[]> re, im;
    ComputeFFT(&one, &count, &re, &im);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(re);
    EXPECT_FALSE(im);
    // A null series is refused in the same way, even with a usable length: count keeps its 4 and
    // the real part is still unallocated.
    count = 4;
    ComputeFFT(nullptr, &count, &re, &im);
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(re);
}

TEST(ComputeFFT, ImpulsesGiveThePositiveExponentTransform)
{
    const float first[4] = {1, 0, 0, 0};
    const float second[4] = {0, 1, 0, 0};
    unsigned count = 4;
    std::unique_ptr<float[]> re, im;
    ComputeFFT(first, &count, &re, &im);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(re[k], 1.0f, 1e-6);
        EXPECT_NEAR(im[k], 0.0f, 1e-6);
    }
    count = 4;
    ComputeFFT(second, &count, &re, &im);
    // An impulse at index 1 gives exp(+2*pi*i*k/4), which is 1, i, -1, -i for k = 0 to 3. The
    // impulse at index 0 is flat for either sign, so this second one is what pins the exponent: a
    // negative sign would swap the 1 and -1 in wantIm.
    const float wantRe[4] = {1, 0, -1, 0};
    const float wantIm[4] = {0, 1, 0, -1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(re[k], wantRe[k], 1e-6) << k;
        EXPECT_NEAR(im[k], wantIm[k], 1e-6) << k;
    }
}

TEST(ComputeFFT, MatchesTheDirectTransformOfTheZeroPaddedSeries)
{
    const auto x = RandomSeries(37, 5);
    std::vector<float> samples(x.begin(), x.end());
    unsigned count = 37;
    std::unique_ptr<float[]> re, im;
    ComputeFFT(samples.data(), &count, &re, &im);
    ASSERT_EQ(count, 64u);
    // 128 doubles are 64 complex points. The 37 samples go into the even slots; the odd slots stay
    // zero as imaginary parts and the points from 37 on stay zero as padding.
    std::vector<double> padded(128, 0.0);
    // The reference takes the samples after their conversion to float, not the original doubles,
    // so both sides start from identical values and the tolerance covers the transform's own error
    // alone.
    for (std::size_t i = 0; i < 37; ++i) padded[2 * i] = samples[i];
    const auto want = DirectComplex(padded, +1);
    for (unsigned k = 0; k < 64; ++k) {
        EXPECT_NEAR(re[k], want[2 * k], 1e-4) << k;
        EXPECT_NEAR(im[k], want[2 * k + 1], 1e-4) << k;
    }
}

// ---------------------------------------------------------------- FftFloat and ComputeSpectrum

TEST(FftFloat, EqualsTheDirectForwardTransformOfTheMeanRemovedInput)
{
    // Length 1 is included: there the result is just the sample minus the mean.
    for (int n = 1; n <= 128; n *= 2) {
        const auto x = RandomSeries(std::size_t(n), unsigned(n));
        std::vector<float> in(x.begin(), x.end());
        std::vector<float> re(static_cast<std::size_t>(n));
        std::vector<float> im(static_cast<std::size_t>(n), 0.0f);
        const float mean = 0.25f;
        FftFloat(in.data(), re.data(), im.data(), mean, n);
        std::vector<double> ref(2 * std::size_t(n), 0.0);
        // The subtraction is done in float and widened afterwards, giving the reference a
        // single-precision, mean-free input. The raw series goes to FftFloat, which has to remove
        // the mean itself.
        for (int j = 0; j < n; ++j) ref[2 * std::size_t(j)] = double(in[std::size_t(j)] - mean);
        // The exponent is negative here, the opposite of what ComputeFFT is held to above, so the
        // two routines' imaginary parts have opposite signs for the same input.
        const auto want = DirectComplex(ref, -1);
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(re[std::size_t(k)], want[2 * std::size_t(k)], 2e-4) << n << " " << k;
            ASSERT_NEAR(im[std::size_t(k)], want[2 * std::size_t(k) + 1], 2e-4) << n << " " << k;
        }
    }
}

TEST(ComputeSpectrum, BlockLayoutFollowsTheSeriesLength)
{
    struct Case { int count; int n; int blocks; int offset; };
    const std::vector<float> samples(300, 1.0f);
    // Samples that do not fill a block are split between both ends. For 300 samples two blocks of
    // 128 leave 44, so the first block starts at 22; for 100 samples 36 are left and the start is
    // 18; for 5 samples one is left and integer division gives 0. Note that 300 samples are
    // expected to use 128 although 256 would fit.
    for (const Case c : {Case{300, 128, 2, 22}, Case{100, 64, 1, 18}, Case{128, 128, 1, 0}, Case{5, 4, 1, 0}}) {
        auto record = std::make_unique<tagSPECTRUM>();
        ComputeSpectrum(samples.data(), c.count, 10, record.get());
        EXPECT_EQ(record->blockLength, c.n) << c.count;
        EXPECT_EQ(record->blockCount, c.blocks) << c.count;
        EXPECT_EQ(record->firstOffset, c.offset) << c.count;
        // The record keeps a pointer into the caller's series instead of a copy, so the samples
        // must outlive any use of firstSample.
        EXPECT_EQ(record->firstSample, samples.data() + c.offset);
        // A period argument of 10 is stored as 0.01, so it is given in thousandths of the stored
        // unit. Bin spacing is then 1 / (0.01 * n), the 100 / n tested below: 0.78125 for n = 128.
        EXPECT_FLOAT_EQ(record->period, 0.01f);
        for (int k = 0; k <= c.n / 2; ++k)
            EXPECT_NEAR(record->frequency[k], k * 100.0f / float(c.n), 1e-4) << k;
    }
}

TEST(ComputeSpectrum, PureSineOfBinFourPeaksThereAt950)
{
    std::vector<float> x(64);
    // Four whole cycles fit into 64 samples, so the sine falls exactly on bin 4 with no leakage
    // into its neighbours. The offset of 3 has to be removed as the mean, otherwise it would show
    // up in bin 0.
    for (int i = 0; i < 64; ++i) x[std::size_t(i)] = 3.0f + std::sin(2.0f * float(kPi) * 4.0f * float(i) / 64.0f);
    auto record = std::make_unique<tagSPECTRUM>();
    ComputeSpectrum(x.data(), 64, 10, record.get());
    EXPECT_NEAR(record->mean, 3.0f, 1e-5);
    // Power is scaled so that the largest bin becomes 950, whatever the amplitude of the input.
    EXPECT_FLOAT_EQ(record->peak, 950.0f);
    EXPECT_NEAR(record->power[4], 950.0f, 1e-3);
    for (int k = 0; k <= 32; ++k)
        if (k != 4) {
            EXPECT_NEAR(record->power[k], 0.0f, 1e-3) << k;
        }
}

TEST(ComputeSpectrum, ZeroPeriodDoesNothingAndAFlatSeriesStaysZero)
{
    const std::vector<float> flat(64, 2.5f);
    auto record = std::make_unique<tagSPECTRUM>();
    // A marker value: if the call with period 0 wrote to the record at all in this field, 77 would
    // be gone.
    record->blockLength = 77;
    ComputeSpectrum(flat.data(), 64, 0, record.get());
    EXPECT_EQ(record->blockLength, 77);

    // Each sample equals the mean, so the power is zero everywhere. Scaling to the peak would then
    // divide zero by zero; the exact comparison with 0 fails on the NaN this would produce.
    ComputeSpectrum(flat.data(), 64, 10, record.get());
    EXPECT_FLOAT_EQ(record->peak, 0.0f);
    for (int k = 0; k <= 32; ++k) EXPECT_FLOAT_EQ(record->power[k], 0.0f);
    // Fewer than two samples: no block, nothing to normalise, no crash.
    ComputeSpectrum(flat.data(), 1, 10, record.get());
    EXPECT_EQ(record->blockCount, 0);
    EXPECT_FLOAT_EQ(record->peak, 0.0f);
    ComputeSpectrum(flat.data(), 0, 10, record.get());
    EXPECT_EQ(record->blockCount, 0);
}

// ---------------------------------------------------------------- ComputeDFT

TEST(ComputeDFT, ForwardMatchesTheDefinitionAndInverseRestores)
{
    auto re = RandomSeries(12, 1);
    auto im = RandomSeries(12, 2);
    // The transform overwrites both arrays, so the originals are kept for the reference and for
    // the round trip.
    const auto re0 = re, im0 = im;
    // The length 12 is not a power of two, which this routine must accept. Its return value is -1
    // for success and 0 for refusal, as the next test shows, so it must not be read as an error
    // code.
    ASSERT_EQ(ComputeDFT(1, 12, re.data(), im.data()), -1);
    std::vector<double> inter(24);
    for (int i = 0; i < 12; ++i) { inter[2 * std::size_t(i)] = re0[std::size_t(i)]; inter[2 * std::size_t(i) + 1] = im0[std::size_t(i)]; }
    const auto want = DirectComplex(inter, -1);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_NEAR(re[k], want[2 * k], 1e-7);
        EXPECT_NEAR(im[k], want[2 * k + 1], 1e-7);
    }
    // Restoring the input with no scaling in the test means that the inverse applies the factor
    // 1/12 itself, unlike the table-based transforms further down.
    ASSERT_EQ(ComputeDFT(-1, 12, re.data(), im.data()), -1);
    ExpectNear(re, re0, 1e-7, "re", 12);
    ExpectNear(im, im0, 1e-7, "im", 12);
}

TEST(ComputeDFT, TooShortZeroesAndNullIsRefused)
{
    double re = 5.0, im = 7.0;
    // One point is refused with 0, yet the data is still changed: both values are cleared. A
    // caller cannot count on its input surviving a return value of 0.
    EXPECT_EQ(ComputeDFT(1, 1, &re, &im), 0);
    EXPECT_EQ(re, 0.0);
    EXPECT_EQ(im, 0.0);
    EXPECT_EQ(ComputeDFT(1, 4, nullptr, &im), 0);
}

TEST(ComputeDFT, EveryDirectionValueIsTakenAsANumber)
{
    // Direction 0 is an inverse of angle 0: every output is the mean.
    std::vector<double> re = {1, 2, 3, 6};
    std::vector<double> im = {0, 0, 0, 4};
    ASSERT_EQ(ComputeDFT(0, 4, re.data(), im.data()), -1);
    for (std::size_t k = 0; k < 4; ++k) {
        // The real parts sum to 12 and the imaginary parts to 4; divided by the 4 points this
        // gives 3 and 1 in each output.
        EXPECT_DOUBLE_EQ(re[k], 3.0);
        EXPECT_DOUBLE_EQ(im[k], 1.0);
    }
    // The most negative direction is not negated in integer arithmetic.
    re = {1, 2, 3, 6};
    im = {0, 0, 0, 4};
    ASSERT_EQ(ComputeDFT(std::numeric_limits<int>::min(), 4, re.data(), im.data()), -1);
    // Only finite results are asked for, since an angle scaled by such a huge direction has no
    // useful reference value.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(re[k]) && std::isfinite(im[k])) << k;
}

// ---------------------------------------------------------------- transform library

TEST(TransformLibrary, ComplexDftOfEveryFormMatchesTheDefinition)
{
    Tables t;
    // n counts doubles, so n = 2 is a single complex point, which the transform must return
    // unchanged.
    for (int n = 2; n <= 512; n *= 2) {
        for (int direction : {1, -1}) {
            const auto x = RandomSeries(std::size_t(n), unsigned(n + direction));
            const auto want = DirectComplex(x, direction);
            auto a = x;
            FftComplex(n, direction, a.data(), t.work.data(), t.table.data());
            ExpectNear(a, want, 1e-9 * n, "FftComplex", n);
            a = x;
            FftComplexFB(n, direction, a.data(), t.work.data(), t.table.data());
            ExpectNear(a, want, 1e-9 * n, "FftComplexFB", n);
            a = x;
            // The recurrence form takes an angle instead of tables. There are n/2 points, so this
            // is half the step between neighbouring roots: for n = 8 the step is pi/2 and theta is
            // pi/4. The sign of the sine argument selects the direction.
            const double theta = kPi / (n / 2);
            FftComplexRec(n, std::cos(theta), direction * std::sin(theta), a.data());
            ExpectNear(a, want, 1e-9 * n, "FftComplexRec", n);
        }
    }
}

TEST(TransformLibrary, ComplexDftKeepsParsevalAndAPureToneIsOnePeak)
{
    Tables t;
    const int n = 256;  // 128 points
    auto a = RandomSeries(n, 9);
    double energy = 0;
    for (double v : a) energy += v * v;
    FftComplex(n, -1, a.data(), t.work.data(), t.table.data());
    double spectral = 0;
    for (double v : a) spectral += v * v;
    // By Parseval the spectrum of an unscaled transform holds N times the energy of the input,
    // with N = 128 points here, half the number of doubles.
    EXPECT_NEAR(spectral / (n / 2), energy, 1e-9);

    std::vector<double> tone(n);
    for (int j = 0; j < n / 2; ++j) {
        tone[2 * std::size_t(j)] = std::cos(2 * kPi * 5 * j / (n / 2));
        tone[2 * std::size_t(j) + 1] = std::sin(2 * kPi * 5 * j / (n / 2));
    }
    // The tone is exp(+2*pi*i*5*j/128), so the negative exponent cancels it at k = 5 and adds up
    // 128 ones. At the other bins the terms sum to zero.
    FftComplex(n, -1, tone.data(), t.work.data(), t.table.data());
    for (int k = 0; k < n / 2; ++k) {
        const double mag = std::hypot(tone[2 * std::size_t(k)], tone[2 * std::size_t(k) + 1]);
        EXPECT_NEAR(mag, k == 5 ? n / 2 : 0.0, 1e-9) << k;
    }
    // Both directions in turn give N times the input.
    auto b = RandomSeries(n, 10);
    const auto b0 = b;
    FftComplex(n, 1, b.data(), t.work.data(), t.table.data());
    FftComplex(n, -1, b.data(), t.work.data(), t.table.data());
    for (auto& v : b) v /= n / 2;
    ExpectNear(b, b0, 1e-12, "round trip", n);
}

TEST(TransformLibrary, RealDftPacksAndItsInverseReturnsHalfNTimesTheSeries)
{
    Tables t;
    double two[2] = {3.0, 5.0};
    // The smallest case shows the packing: element 0 is the sum 3 + 5 and element 1 is bin n/2,
    // the difference 3 - 5.
    FftReal(2, 1, two, t.work.data(), t.table.data());
    EXPECT_DOUBLE_EQ(two[0], 8.0);
    EXPECT_DOUBLE_EQ(two[1], -2.0);
    for (int n = 2; n <= 512; n *= 2) {
        const auto x = RandomSeries(std::size_t(n), unsigned(3 * n));
        const auto want = DirectRealPacked(x);
        auto a = x;
        FftReal(n, 1, a.data(), t.work.data(), t.table.data());
        ExpectNear(a, want, 1e-9 * n, "FftReal", n);
        // The inverse runs on the packed output just computed, so it also checks that both
        // directions agree about the layout, in particular about element 1.
        FftReal(n, -1, a.data(), t.work.data(), t.table.data());
        for (auto& v : a) v /= n / 2.0;
        ExpectNear(a, x, 1e-12 * n, "FftReal inverse", n);

        auto r = x;
        // The real form expects pi/n, half the angle of the complex form at equal n, and the
        // cosine and sine forms below expect pi/(2n). Mixing them up gives wrong results without
        // any error.
        const double theta = kPi / n;
        FftRealRec(n, std::cos(theta), std::sin(theta), r.data());
        ExpectNear(r, want, 1e-9 * n, "FftRealRec", n);
        FftRealRec(n, std::cos(theta), -std::sin(theta), r.data());
        for (auto& v : r) v /= n / 2.0;
        ExpectNear(r, x, 1e-12 * n, "FftRealRec inverse", n);
    }
}

TEST(TransformLibrary, CosineAndSineTransformsMatchTheirDefinitions)
{
    Tables t;
    for (int n = 2; n <= 256; n *= 2) {
        const auto x = RandomSeries(std::size_t(n), unsigned(7 * n));
        const double theta = kPi / (2 * n);
        // Pairs the two implementations of one transform with their common reference. The
        // callables capture n, theta and the tables by reference, so the list is rebuilt for each
        // length and not used beyond it.
        struct Form {
            const char* name;
            std::function<void(double*)> table, rec;
            std::vector<double> want;
        };
        // Direction -1 is type II and +1 is type III, for sine as for cosine. The recurrence forms
        // express the same choice through the sign of the sine.
        const std::vector<Form> forms = {
            {"DCT-II", [&](double* a) { FftDct(n, -1, a, t.work.data(), t.table.data()); },
             [&](double* a) { FftDctRec(n, std::cos(theta), -std::sin(theta), a); }, DirectDct2(x)},
            {"DCT-III", [&](double* a) { FftDct(n, 1, a, t.work.data(), t.table.data()); },
             [&](double* a) { FftDctRec(n, std::cos(theta), std::sin(theta), a); }, DirectDct3(x)},
            {"DST-II", [&](double* a) { FftDst(n, -1, a, t.work.data(), t.table.data()); },
             [&](double* a) { FftDstRec(n, std::cos(theta), -std::sin(theta), a); }, DirectDst2(x)},
            {"DST-III", [&](double* a) { FftDst(n, 1, a, t.work.data(), t.table.data()); },
             [&](double* a) { FftDstRec(n, std::cos(theta), std::sin(theta), a); }, DirectDst3(x)},
        };
        for (const Form& f : forms) {
            auto a = x;
            f.table(a.data());
            ExpectNear(a, f.want, 1e-9 * n, f.name, n);
            a = x;
            f.rec(a.data());
            ExpectNear(a, f.want, 1e-9 * n, f.name, n);
        }
        // Inverse of type II: halve element 0, type III, times 2/n.
        auto a = x;
        FftDct(n, -1, a.data(), t.work.data(), t.table.data());
        // Type III gives element 0 full weight while the inverse needs half. With n = 2 and x =
        // {1, 0}, type II gives 1 and 0.7071; after halving, the first output is 0.5 + 0.7071 *
        // 0.7071 = 1 and the second is 0.5 - 0.5 = 0.
        a[0] *= 0.5;
        FftDct(n, 1, a.data(), t.work.data(), t.table.data());
        for (auto& v : a) v *= 2.0 / n;
        ExpectNear(a, x, 1e-12 * n, "DCT inverse", n);
    }
}

TEST(TransformLibrary, DctIAndDstIMatchTheirDefinitions)
{
    Tables t;
    for (int n = 2; n <= 256; n *= 2) {
        const auto x1 = RandomSeries(std::size_t(n) + 1, unsigned(11 * n));
        const double theta = kPi / n;
        std::vector<double> scratch(std::size_t(n) / 2 + 1);
        auto a = x1;
        FftDctI(n, a.data(), scratch.data(), t.work.data(), t.table.data());
        ExpectNear(a, DirectDctI(x1), 1e-9 * n, "DCT-I", n);
        a = x1;
        FftDctIRec(n, std::cos(theta), std::sin(theta), a.data());
        ExpectNear(a, DirectDctI(x1), 1e-9 * n, "DCT-I rec", n);

        const auto x = RandomSeries(std::size_t(n), unsigned(13 * n));
        auto b = x;
        FftDstI(n, b.data(), scratch.data(), t.work.data(), t.table.data());
        ExpectNear(b, DirectDstI(x), 1e-9 * n, "DST-I", n);
        b = x;
        FftDstIRec(n, std::cos(theta), std::sin(theta), b.data());
        ExpectNear(b, DirectDstI(x), 1e-9 * n, "DST-I rec", n);
    }
}

TEST(TransformLibrary, TablesAreReusedAcrossLengthsWithoutChangingResults)
{
    Tables t;
    const auto x = RandomSeries(16, 21);
    auto small = x;
    FftDct(16, -1, small.data(), t.work.data(), t.table.data());
    // A longer transform grows the tables; the shorter one then reuses them.
    auto big = RandomSeries(1024, 22);
    FftComplex(1024, 1, big.data(), t.work.data(), t.table.data());
    // work[0] after the long transform is remembered. If the short transform rebuilt the twiddles
    // for its own length, this value would change and the next long call would have to build them
    // again.
    const int twiddles = t.work[0];
    auto again = x;
    FftDct(16, -1, again.data(), t.work.data(), t.table.data());
    EXPECT_EQ(t.work[0], twiddles);
    ExpectNear(again, small, 1e-12, "reuse", 16);
}

TEST(TransformLibrary, TwoDimensionalComplexAndRealMatchTheDefinition)
{
    Tables t;
    const int rows = 4, m = 8;  // row length in doubles
    const auto x = RandomSeries(std::size_t(rows * m), 31);
    // The 2D routines take an array of row pointers. These point into the vector's own storage, so
    // the vector must not be resized or reassigned to new storage while they are in use.
    auto rowsOf = [&](std::vector<double>& v) {
        std::vector<double*> p(rows);
        for (int r = 0; r < rows; ++r) p[std::size_t(r)] = v.data() + r * m;
        return p;
    };
    // Complex: m/2 points per row.
    auto a = x;
    auto pa = rowsOf(a);
    Fft2DComplex(rows, m, 1, pa.data(), t.work.data(), t.table.data());
    for (int k1 = 0; k1 < rows; ++k1)
        for (int k2 = 0; k2 < m / 2; ++k2) {
            Complex s;
            for (int j1 = 0; j1 < rows; ++j1)
                for (int j2 = 0; j2 < m / 2; ++j2)
                    s += Complex(x[std::size_t(j1 * m + 2 * j2)], x[std::size_t(j1 * m + 2 * j2 + 1)]) *
                         std::polar(1.0, 2 * kPi * (double(j1 * k1) / rows + double(j2 * k2) / (m / 2)));
            EXPECT_NEAR(a[std::size_t(k1 * m + 2 * k2)], s.real(), 1e-9);
            EXPECT_NEAR(a[std::size_t(k1 * m + 2 * k2 + 1)], s.imag(), 1e-9);
        }
    // One complex column of 4 rows takes 8 doubles, the scratch size handed to the column form.
    std::vector<double> scratch(2 * rows);
    auto c = x;
    auto pc = rowsOf(c);
    // The column form is compared with the result already verified above instead of summing the
    // definition a second time, which allows a much tighter tolerance.
    Fft2DComplexCol(rows, m, 1, pc.data(), scratch.data(), t.work.data(), t.table.data());
    ExpectNear(c, a, 1e-12, "col form", rows);

    // Real: m reals per row, packed as documented.
    auto full = [&](int k1, int k2) {
        Complex s;
        for (int j1 = 0; j1 < rows; ++j1)
            for (int j2 = 0; j2 < m; ++j2)
                s += x[std::size_t(j1 * m + j2)] * std::polar(1.0, 2 * kPi * (double(j1 * k1) / rows + double(j2 * k2) / m));
        return s;
    };
    auto r = x;
    auto pr = rowsOf(r);
    Fft2DReal(rows, m, 1, pr.data(), t.work.data(), t.table.data());
    // Reads r at the moment of the call, so the layout checks have to come before the inverse
    // overwrites the array.
    auto at = [&](int row, int col) { return r[std::size_t(row * m + col)]; };
    for (int k1 = 0; k1 < rows; ++k1)
        for (int k2 = 1; k2 < m / 2; ++k2) {
            EXPECT_NEAR(at(k1, 2 * k2), full(k1, k2).real(), 1e-9);
            EXPECT_NEAR(at(k1, 2 * k2 + 1), full(k1, k2).imag(), 1e-9);
        }
    // Columns 0 and 1 share the bins k2 = 0 and k2 = m/2. In rows 0 and rows/2 both bins are real
    // and fit side by side. For other rows k1 and rows - k1 are conjugates, so one copy is enough:
    // with 4 rows, row 1 holds bin (1, 0) and row 3 holds bin (1, m/2).
    EXPECT_NEAR(at(0, 0), full(0, 0).real(), 1e-9);
    EXPECT_NEAR(at(0, 1), full(0, m / 2).real(), 1e-9);
    EXPECT_NEAR(at(rows / 2, 0), full(rows / 2, 0).real(), 1e-9);
    EXPECT_NEAR(at(rows / 2, 1), full(rows / 2, m / 2).real(), 1e-9);
    EXPECT_NEAR(at(1, 0), full(1, 0).real(), 1e-9);
    EXPECT_NEAR(at(1, 1), full(1, 0).imag(), 1e-9);
    EXPECT_NEAR(at(rows - 1, 0), full(1, m / 2).real(), 1e-9);
    EXPECT_NEAR(at(rows - 1, 1), full(1, m / 2).imag(), 1e-9);
    // The forward pass used the plain form and the inverse uses the column form, so the two must
    // agree on the packing. The pair multiplies the data by rows * m / 2, here 16.
    Fft2DRealCol(rows, m, -1, pr.data(), scratch.data(), t.work.data(), t.table.data());
    for (auto& v : r) v /= rows * m / 2.0;
    ExpectNear(r, x, 1e-12, "2D real round trip", rows);
}

TEST(TransformLibrary, TwoDimensionalDctAndDstAreSeparable)
{
    Tables t;
    const int rows = 8, m = 4;
    const auto x = RandomSeries(std::size_t(rows * m), 41);
    for (int kind = 0; kind < 2; ++kind) {
        auto a = x;
        std::vector<double*> p(rows);
        for (int r = 0; r < rows; ++r) p[std::size_t(r)] = a.data() + r * m;
        // The DCT and DST need a second block of the same shape, with row pointers of its own, as
        // scratch. The result is read from a, not from this block.
        std::vector<double> scratchBlock = a;
        std::vector<double*> s(rows);
        for (int r = 0; r < rows; ++r) s[std::size_t(r)] = scratchBlock.data() + r * m;
        if (kind == 0) Fft2DDct(rows, m, -1, p.data(), s.data(), t.work.data(), t.table.data());
        else Fft2DDst(rows, m, -1, p.data(), s.data(), t.work.data(), t.table.data());
        // Reference: rows, then columns, with the direct sums.
        std::vector<double> ref = x;
        // Applying the 1D reference to rows and then to columns gives the 2D transform because the
        // kernel is a product. For the sine case the slot 0 convention of DirectDst2 thereby
        // applies in both dimensions.
        for (int r = 0; r < rows; ++r) {
            std::vector<double> row(ref.begin() + r * m, ref.begin() + (r + 1) * m);
            row = kind == 0 ? DirectDct2(row) : DirectDst2(row);
            std::copy(row.begin(), row.end(), ref.begin() + r * m);
        }
        for (int c = 0; c < m; ++c) {
            std::vector<double> col(rows);
            for (int r = 0; r < rows; ++r) col[std::size_t(r)] = ref[std::size_t(r * m + c)];
            col = kind == 0 ? DirectDct2(col) : DirectDst2(col);
            for (int r = 0; r < rows; ++r) ref[std::size_t(r * m + c)] = col[std::size_t(r)];
        }
        ExpectNear(a, ref, 1e-9, kind == 0 ? "2D DCT" : "2D DST", rows);
    }
}

TEST(TransformLibrary, FixedBlockDctsAreOrthonormal)
{
    double block[8][8];
    double* rows[8];
    for (int r = 0; r < 8; ++r) {
        rows[r] = block[r];
        for (int c = 0; c < 8; ++c) block[r][c] = 1.0;
    }
    Dct8x8(-1, rows);
    // With orthonormal scaling each dimension contributes a factor sqrt(1/8) at index 0, so 64
    // ones give 64 / 8 = 8. The energy is kept: 8 squared equals the 64 ones squared and summed.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_NEAR(block[r][c], (r == 0 && c == 0) ? 8.0 : 0.0, 1e-12);
    Dct8x8(1, rows);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_NEAR(block[r][c], 1.0, 1e-12);

    const auto x = RandomSeries(256, 51);
    std::vector<double> b = x;
    double* rows16[16];
    for (int r = 0; r < 16; ++r) rows16[r] = b.data() + r * 16;
    Dct16x16(-1, rows16);
    // One coefficient against the formula.
    double want = 0;
    for (int j1 = 0; j1 < 16; ++j1)
        for (int j2 = 0; j2 < 16; ++j2)
            want += x[std::size_t(j1 * 16 + j2)] * std::cos(kPi * (j1 + 0.5) * 3 / 16) * std::cos(kPi * (j2 + 0.5) * 0 / 16);
    // Each dimension scales by sqrt(2/16), together 2/16, and an index of 0 brings a further
    // sqrt(0.5). Coefficient (3, 0) has one zero index, so that factor appears once; it is stored
    // at 3 * 16 + 0 = 48.
    want *= (2.0 / 16) * 1.0 * std::sqrt(0.5);
    EXPECT_NEAR(b[3 * 16 + 0], want, 1e-12);
    Dct16x16(1, rows16);
    ExpectNear(b, x, 1e-12, "16x16 round trip", 16);
}

// Every table-based transform at every length, whatever the work array and
// the table held before: after an earlier call of any transform on them, after
// the caller started over (work[0] set to 0, a new table, work[1] left as the
// earlier calls left it), and with any value left in work[1] at the start.
// The short lengths need no twiddle entry at all.
namespace {

// Gives transforms with different signatures one shape, so that the test can loop over them. run
// receives n itself, while the array it works on and the input of reference have n + extra
// elements.
struct TableTransform {
    const char* name;
    int extra;  // input length n + extra
    std::function<void(int n, double* a, int* work, double* table)> run;
    std::function<std::vector<double>(const std::vector<double>&)> reference;
};

// The real DFT's inverse straight from its definition: the series times n/2.
std::vector<double> DirectRealInverse(const std::vector<double>& a)
{
    const std::size_t n = a.size();
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Bins 0 and n/2 are packed in a[0] and a[1] and count half, as they have no mirrored
        // partner; the n/2 term alternates in sign with j. For a = {8, -2} this gives 0.5 * (8 -
        // 2) = 3 and 0.5 * (8 + 2) = 5, the series from the two-point test times n/2 = 1.
        double s = 0.5 * (a[0] + ((j & 1) ? -a[1] : a[1]));
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double angle = 2 * kPi * double(j * k) / double(n);
            s += a[2 * k] * std::cos(angle) + a[2 * k + 1] * std::sin(angle);
        }
        out[j] = s;
    }
    return out;
}

std::vector<TableTransform> EveryTableTransform()
{
    using Run = void (*)(int, int, double*, int*, double*);
    using RunI = void (*)(int, double*, double*, int*, double*);
    std::vector<TableTransform> all;
    // Binds a fixed direction to a transform. The function pointer and direction are captured by
    // value because the stored callable outlives this helper.
    const auto directed = [&](const char* name, Run fn, int direction,
                              std::function<std::vector<double>(const std::vector<double>&)> reference) {
        all.push_back({name, 0, [fn, direction](int n, double* a, int* w, double* t) { fn(n, direction, a, w, t); },
                       std::move(reference)});
    };
    const auto once = [&](const char* name, RunI fn, int extra,
                          std::function<std::vector<double>(const std::vector<double>&)> reference) {
        all.push_back({name, extra,
                       [fn](int n, double* a, int* w, double* t) {
                           std::vector<double> scratch(std::size_t(n) / 2 + 1);
                           fn(n, a, scratch.data(), w, t);
                       },
                       std::move(reference)});
    };
    for (const bool fb : {false, true}) {
        directed(fb ? "FftComplexFB +" : "FftComplex +", fb ? FftComplexFB : FftComplex, 1,
                 [](const std::vector<double>& x) { return DirectComplex(x, 1); });
        directed(fb ? "FftComplexFB -" : "FftComplex -", fb ? FftComplexFB : FftComplex, -1,
                 [](const std::vector<double>& x) { return DirectComplex(x, -1); });
        directed(fb ? "FftRealFB +" : "FftReal +", fb ? FftRealFB : FftReal, 1, DirectRealPacked);
        directed(fb ? "FftRealFB -" : "FftReal -", fb ? FftRealFB : FftReal, -1, DirectRealInverse);
        directed(fb ? "FftDctFB +" : "FftDct +", fb ? FftDctFB : FftDct, 1, DirectDct3);
        directed(fb ? "FftDctFB -" : "FftDct -", fb ? FftDctFB : FftDct, -1, DirectDct2);
        directed(fb ? "FftDstFB +" : "FftDst +", fb ? FftDstFB : FftDst, 1, DirectDst3);
        directed(fb ? "FftDstFB -" : "FftDst -", fb ? FftDstFB : FftDst, -1, DirectDst2);
        once(fb ? "FftDctIFB" : "FftDctI", fb ? FftDctIFB : FftDctI, 1, DirectDctI);
        once(fb ? "FftDstIFB" : "FftDstI", fb ? FftDstIFB : FftDstI, 0, DirectDstI);
    }
    return all;
}

// A table whose entries no transform may read before building them.
std::vector<double> UnbuiltTable() { return std::vector<double>(2048, std::numeric_limits<double>::quiet_NaN()); }

}  // namespace

TEST(TransformLibrary, EveryLengthGivesTheDefinitionWhateverTheTablesHeldBefore)
{
    const std::vector<TableTransform> transforms = EveryTableTransform();
    const std::vector<int> lengths = {2, 4, 8, 16, 32, 64, 128};
    // Inputs and direct sums are computed once per transform and length. The loops below run 20
    // transforms at 7 lengths after each of the same 140 calls, in two modes, which makes 39200
    // checks; summing the definition each time would be far too slow.
    struct Expected {
        std::vector<double> input, output;
    };
    std::vector<std::vector<Expected>> expected(transforms.size());
    for (std::size_t t = 0; t < transforms.size(); ++t)
        for (int n : lengths) {
            const auto x = RandomSeries(std::size_t(n + transforms[t].extra), unsigned(100 * t + std::size_t(n)));
            expected[t].push_back({x, transforms[t].reference(x)});
        }
    // Runs one transform on the given arrays and reports at most one bad element. The arrays are
    // passed by reference, so what the transform builds in them stays for the caller's next step.
    const auto check = [&](std::size_t t, std::size_t l, std::vector<int>& work, std::vector<double>& table,
                           const std::string& after) {
        std::vector<double> a = expected[t][l].input;
        transforms[t].run(lengths[l], a.data(), work.data(), table.data());
        const std::vector<double>& want = expected[t][l].output;
        // The test is written as not (difference <= tolerance) because comparisons with NaN are
        // false. An entry read from the unbuilt table turns the result into NaN, which a plain
        // difference > tolerance would let pass.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(std::fabs(a[i] - want[i]) <= 1e-9 * lengths[l])) {
                ADD_FAILURE() << transforms[t].name << " n=" << lengths[l] << " i=" << i << " gave " << a[i]
                              << " for " << want[i] << ", " << after;
                return false;
            }
        return true;
    };

    // Whatever work[1] holds when the caller sets work[0] to 0.
    for (const int leftover : {1, 2, 3, 64, 1 << 20, std::numeric_limits<int>::max(), -5})
        for (std::size_t t = 0; t < transforms.size(); ++t)
            for (std::size_t l = 0; l < lengths.size(); ++l) {
                // The whole array gets the leftover value and then work[0] alone is cleared, so a
                // transform that trusts work[1] before building its tables meets a nonsense
                // length, including a negative one.
                std::vector<int> work(64, leftover);
                work[0] = 0;
                std::vector<double> table = UnbuiltTable();
                // A failure leaves the loop over lengths only, so the remaining transforms are
                // still tried with this leftover value.
                if (!check(t, l, work, table, "work[1] " + std::to_string(leftover) + " at the start")) break;
            }

    // After an earlier call on the same arrays, kept or started over.
    for (std::size_t e = 0; e < transforms.size(); ++e)
        for (std::size_t el = 0; el < lengths.size(); ++el)
            for (const bool startOver : {false, true}) {
                // The arrays are created outside the two inner loops. When they are kept, each
                // check therefore sees the traces of the checks before it as well as those of the
                // earlier transform that is run again just ahead of it.
                std::vector<int> work(64, 0);
                std::vector<double> table = UnbuiltTable();
                for (std::size_t t = 0; t < transforms.size(); ++t)
                    for (std::size_t l = 0; l < lengths.size(); ++l) {
                        std::vector<double> a = expected[e][el].input;
                        transforms[e].run(lengths[el], a.data(), work.data(), table.data());
                        // Starting over clears work[0] and supplies a new NaN table but leaves
                        // work[1] as it was. The transform must then rebuild what it needs despite
                        // the old count still standing there.
                        if (startOver) {
                            work[0] = 0;
                            table = UnbuiltTable();
                        }
                        const std::string after = std::string("after ") + transforms[e].name +
                                                  " n=" + std::to_string(lengths[el]) +
                                                  (startOver ? ", started over" : "");
                        // Ends the whole test at the first failure, since damaged arrays would
                        // otherwise repeat it through thousands of later combinations.
                        if (!check(t, l, work, table, after)) return;
                    }
            }
}

// The two-dimensional forms take their tables the same way.
TEST(TransformLibrary, TwoDimensionalShortShapesGiveTheSameWhateverWorkOneHeld)
{
    for (const int rows : {2, 4})
        for (const int m : {2, 4, 8})
            for (int kind = 0; kind < 4; ++kind)
                for (const int direction : {1, -1}) {
                    const auto x = RandomSeries(std::size_t(rows * m), unsigned(rows * 10 + m + kind));
                    // Each run copies the input and sets up its own row pointers and scratch
                    // block, so two runs differ in nothing but the work array and table passed in.
                    auto run = [&](std::vector<int>& work, std::vector<double>& table) {
                        std::vector<double> a = x;
                        std::vector<double*> p(static_cast<std::size_t>(rows));
                        for (int r = 0; r < rows; ++r) p[std::size_t(r)] = a.data() + r * m;
                        std::vector<double> b = x;
                        std::vector<double*> s(static_cast<std::size_t>(rows));
                        for (int r = 0; r < rows; ++r) s[std::size_t(r)] = b.data() + r * m;
                        switch (kind) {
                        case 0: Fft2DComplex(rows, m, direction, p.data(), work.data(), table.data()); break;
                        case 1: Fft2DReal(rows, m, direction, p.data(), work.data(), table.data()); break;
                        case 2: Fft2DDct(rows, m, direction, p.data(), s.data(), work.data(), table.data()); break;
                        default: Fft2DDst(rows, m, direction, p.data(), s.data(), work.data(), table.data()); break;
                        }
                        return a;
                    };
                    // The expected values come from the same routine on zeroed arrays, not from
                    // the definition. This test therefore shows independence from the starting
                    // state, while correctness is covered by the earlier 2D tests.
                    std::vector<int> cleanWork(64, 0);
                    std::vector<double> cleanTable(2048, 0.0);
                    const std::vector<double> want = run(cleanWork, cleanTable);
                    std::vector<int> work(64, 1 << 20);
                    work[0] = 0;
                    std::vector<double> table = UnbuiltTable();
                    // The length shown on failure encodes the shape as rows * 100 + m, so 408
                    // means 4 rows of 8 doubles.
                    ExpectNear(run(work, table), want, 1e-12, "2D with work[1] left over", rows * 100 + m);
                }
}
