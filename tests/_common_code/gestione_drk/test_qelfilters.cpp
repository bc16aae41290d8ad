/*
 * Checks the in-place smoother Smooth and the two filters behind separate output buffers,
 * MovingAverage and SavitzkyGolay. The signals are small enough to work out by hand: spikes,
 * ramps, constants and polynomials. Outputs are often pre-filled with a value the filter would not
 * give, so a sample that was never written shows up. Samples too near an end for a full window are
 * expected to be plain copies of the input, which is why several loops treat the edges apart.
 */
#include "_common_code/gestione_drk/qelfilters.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using pelmora::filters::MovingAverage;
using pelmora::filters::SavitzkyGolay;
using pelmora::filters::Smooth;

// Sample i holds the value i, so an expected mean can be read straight off the indexes.
std::vector<float> Ramp(std::size_t n)
{
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 0.0f);
    return v;
}

TEST(SmoothSamples, NineSamplesStayUnchangedInBothModes)
{
    // Alternating values make filtering visible: a mean of three would turn the inner samples into
    // 3 or 6. Nine samples is the longest input left alone; the next test takes ten.
    const std::vector<float> original = {0, 9, 0, 9, 0, 9, 0, 9, 0};
    tagSMOOTH_PARAM param;
    for (int mode : {0, 1}) {
        std::vector<float> v = original;
        Smooth(v.data(), v.size(), mode, &param);
        EXPECT_EQ(v, original) << "mode " << mode;
    }
}

TEST(SmoothSamples, TenSamplesAreFilteredInBothModes)
{
    const std::vector<float> original = {0, 9, 0, 9, 0, 9, 0, 9, 0, 9};
    tagSMOOTH_PARAM param;
    for (int mode : {0, 1}) {
        std::vector<float> v = original;
        Smooth(v.data(), v.size(), mode, &param);
        EXPECT_NE(v, original) << "mode " << mode;
    }
}

TEST(SmoothSamples, OtherModeOrMissingParameterChangesNothing)
{
    const std::vector<float> original = {0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0};
    tagSMOOTH_PARAM param;
    // Shared by both calls: the second starts from the original data only because the first check
    // proved it untouched.
    std::vector<float> v = original;
    Smooth(v.data(), v.size(), 2, &param);
    EXPECT_EQ(v, original);
    Smooth(v.data(), v.size(), 1, nullptr);
    EXPECT_EQ(v, original);
}

TEST(SmoothSamples, EveryOutputComesFromUnfilteredInput)
{
    // Filtering in place without a scratch array would feed the new value of
    // sample 1 into sample 2: (1 + 0 + 0) / 3 instead of 0.
    std::vector<float> v(12, 0.0f);
    v[0] = 3.0f;
    v[1] = 3.0f;
    tagSMOOTH_PARAM param;
    Smooth(v.data(), v.size(), 1, &param);
    // Means of the input as it was: (3+3+0)/3 = 2, then (3+0+0)/3 = 1. Sample 3 sees only input
    // zeros, so anything else there is a filtered value fed back.
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
}

TEST(MovingAverage, ParameterRecordDefaultsToWidthThree)
{
    EXPECT_EQ(tagSMOOTH_PARAM().width, 3);
}

TEST(MovingAverage, SpikeOfThreeBecomesThreeSamplesOfOne)
{
    std::vector<float> in(12, 0.0f);
    // Only the windows centred on 4, 5 and 6 contain the spike, and each gives 3/3 = 1.
    in[5] = 3.0f;
    std::vector<float> out(in.size(), -1.0f);
    MovingAverage(in.data(), in.size(), 3, out.data());
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_FLOAT_EQ(out[i], (i >= 4 && i <= 6) ? 1.0f : 0.0f) << i;
}

TEST(MovingAverage, ConstantStaysConstant)
{
    std::vector<float> in(20, 7.25f);
    std::vector<float> out(in.size());
    MovingAverage(in.data(), in.size(), 3, out.data());
    for (float x : out)
        EXPECT_FLOAT_EQ(x, 7.25f);
}

TEST(MovingAverage, EvenWidthPutsExtraSampleLater)
{
    const std::vector<float> in = Ramp(10);
    std::vector<float> out(in.size(), -1.0f);
    // With width 4 the window of sample i runs from i-1 to i+2, so one sample at the start and two
    // at the end lack a full window.
    MovingAverage(in.data(), in.size(), 4, out.data());
    EXPECT_FLOAT_EQ(out[0], 0.0f);  // copied
    EXPECT_FLOAT_EQ(out[1], 1.5f);  // (0+1+2+3)/4
    EXPECT_FLOAT_EQ(out[7], 7.5f);  // (6+7+8+9)/4
    EXPECT_FLOAT_EQ(out[8], 8.0f);  // copied
    EXPECT_FLOAT_EQ(out[9], 9.0f);  // copied
}

// A spike of height 60 at index 20: the output around it is 60 / w over the
// window, so the number of non-zero samples is the width actually used.
TEST(MovingAverage, WidthIsClampedToThreeToTen)
{
    struct Case
    {
        int requested;
        int used;
    };
    for (const Case c : {Case{-5, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{7, 7}, Case{10, 10},
                         Case{11, 10}, Case{40, 10}}) {
        std::vector<float> in(40, 0.0f);
        // Far enough from both ends that even the widest window, 10, fits on either side. Width 3
        // gives three samples of 20, width 10 gives ten of 6.
        in[20] = 60.0f;
        std::vector<float> out(in.size());
        MovingAverage(in.data(), in.size(), c.requested, out.data());
        int nonZero = 0;
        for (float x : out) {
            if (x != 0.0f) {
                ++nonZero;
                EXPECT_FLOAT_EQ(x, 60.0f / static_cast<float>(c.used));
            }
        }
        EXPECT_EQ(nonZero, c.used) << "requested width " << c.requested;
    }
}

// The published convolution tables, typed independently of the filter.
struct PublishedTable
{
    // Window w spans w + 1 samples on each side: 5 points for 1, 13 points for 5.
    int window;
    // 0 smooths, 1 and 2 give the first and second derivative per sample step.
    int order;
    std::vector<int> coefficients;
    // Divides the weighted sum. For order 0 it equals the sum of the coefficients (-3+12+17+12-3 =
    // 35), so a constant passes unchanged; the derivative tables sum to 0.
    int normaliser;
};

const std::vector<PublishedTable>& Published()
{
    static const std::vector<PublishedTable> tables = {
        {1, 0, {-3, 12, 17, 12, -3}, 35},
        {2, 0, {-2, 3, 6, 7, 6, 3, -2}, 21},
        {3, 0, {-21, 14, 39, 54, 59, 54, 39, 14, -21}, 231},
        {4, 0, {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36}, 429},
        {5, 0, {-11, 0, 9, 16, 21, 24, 25, 24, 21, 16, 9, 0, -11}, 143},
        {1, 1, {-2, -1, 0, 1, 2}, 10},
        {2, 1, {-3, -2, -1, 0, 1, 2, 3}, 28},
        {3, 1, {-4, -3, -2, -1, 0, 1, 2, 3, 4}, 60},
        {4, 1, {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5}, 110},
        {5, 1, {-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6}, 182},
        {1, 2, {2, -1, -2, -1, 2}, 7},
        {2, 2, {5, 0, -3, -4, -3, 0, 5}, 42},
        {3, 2, {28, 7, -8, -17, -20, -17, -8, 7, 28}, 462},
        {4, 2, {15, 6, -1, -6, -9, -10, -9, -6, -1, 6, 15}, 429},
        {5, 2, {22, 11, 2, -5, -10, -13, -14, -13, -10, -5, 2, 11, 22}, 1001},
    };
    return tables;
}

// Output i is sum c[n] * in[i + n - k] / N; with a unit impulse at m the
// output at i = m + k - n is c[n] / N, so the impulse response spells out the
// table backwards.
TEST(SavitzkyGolay, ImpulseResponseMatchesPublishedTables)
{
    for (const PublishedTable& t : Published()) {
        const int k = t.window + 1;
        std::vector<float> in(40, 0.0f);
        // The widest table has k = 6, so the samples checked, 13 to 27 at most, all lie clear of
        // the copied edges.
        const int m = 20;
        in[m] = 1.0f;
        std::vector<float> out(in.size(), 99.0f);
        SavitzkyGolay(in.data(), in.size(), t.window, t.order, out.data());
        for (int n = 0; n <= 2 * k; ++n) {
            // For window 1, order 1, point 0 this is out[22] = -2/10. The first-derivative tables
            // change sign when reversed, so a filter running backwards fails here.
            EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(m + k - n)],
                            static_cast<float>(t.coefficients[static_cast<std::size_t>(n)]) /
                                static_cast<float>(t.normaliser))
                << "window " << t.window << " order " << t.order << " point " << n;
        }
        // One sample beyond each end of the response must be 0, which proves the window is no
        // wider than 2k + 1.
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(m + k + 1)], 0.0f);
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(m - k - 1)], 0.0f);
    }
}

TEST(SavitzkyGolay, SmoothingKeepsACubicAndDerivativesOfAQuadraticAreExact)
{
    std::vector<float> cubic(30), quad(30);
    for (std::size_t i = 0; i < cubic.size(); ++i) {
        // Centring x keeps both polynomials below about 175 in size, so float rounding stays well
        // inside the 1e-3 tolerance.
        const float x = static_cast<float>(i) - 15.0f;
        cubic[i] = 0.01f * x * x * x - 0.5f * x * x + 2.0f * x + 3.0f;
        quad[i] = 0.5f * x * x + 3.0f * x - 1.0f;
    }
    for (int window = 1; window <= 5; ++window) {
        std::vector<float> out(cubic.size());
        // The fit reproduces a cubic and the edges are copies, so every sample can be compared
        // without leaving out the ends.
        SavitzkyGolay(cubic.data(), cubic.size(), window, 0, out.data());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], cubic[i], 1e-3) << "window " << window << " i " << i;

        SavitzkyGolay(quad.data(), quad.size(), window, 1, out.data());
        const std::size_t k = static_cast<std::size_t>(window) + 1;
        // Only samples with a full window hold a derivative: 6 to 23 for window 5. The slope of
        // quad is x + 3, and its second derivative, checked below, is 1.
        for (std::size_t i = k; i + k < out.size(); ++i)
            EXPECT_NEAR(out[i], (static_cast<float>(i) - 15.0f) + 3.0f, 1e-3);
        // The buffer still held the smoothed cubic, about -173.25 here, while quad[0] is 66.5, so
        // this also proves that the edge is written on each call.
        EXPECT_FLOAT_EQ(out[0], quad[0]);  // edges are input copies, not derivatives

        SavitzkyGolay(quad.data(), quad.size(), window, 2, out.data());
        for (std::size_t i = k; i + k < out.size(); ++i)
            EXPECT_NEAR(out[i], 1.0f, 1e-3);
    }
}

TEST(SavitzkyGolay, WindowOrOrderOutOfRangeWritesNothing)
{
    const std::vector<float> in = Ramp(20);
    // Each pair breaks one limit by a single step: window 1 to 5, order 0 to 2.
    for (auto [window, order] : {std::pair{0, 0}, std::pair{6, 0}, std::pair{3, -1}, std::pair{3, 3}}) {
        // The ramp holds 0 to 19, so -7 cannot come from the input: even copying the edges before
        // refusing the arguments would fail.
        std::vector<float> out(in.size(), -7.0f);
        SavitzkyGolay(in.data(), in.size(), window, order, out.data());
        for (float x : out)
            EXPECT_EQ(x, -7.0f);
    }
}

}  // namespace
