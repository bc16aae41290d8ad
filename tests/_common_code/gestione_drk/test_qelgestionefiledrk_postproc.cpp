// Channel post-processing and corrected power on small in-memory tests with
// hand-computed results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace {

using Proc = CQELGestioneTestDRK::tagMEASURE_PROC;

// A test of math channels with the given samples (rate code 2 = 10 Hz,
// 100 ms; code 3 = 20 Hz, 50 ms) and one lap from 0 over `lapMs`.
struct SmallTest {
    std::unique_ptr<CQELGestioneTestDRK> t = std::make_unique<CQELGestioneTestDRK>();
    unsigned char units[3] = {0, 0, 0};

    SmallTest(const std::vector<std::vector<float>>& channels, const std::vector<std::int16_t>& codes,
              std::uint32_t lapMs = 10000, unsigned char imperial = 0)
    {
        units[0] = imperial;
        t->m_unitFlags = units;
        t->m_descProva.channelCount = static_cast<std::int16_t>(channels.size());
        t->m_descMisure.assign(channels.size(), DESCMISURE{});
        t->m_measureState.assign(channels.size(), tagMEASURE_STATE{});
        t->m_measureProc.assign(channels.size(), Proc{});   // as the table allocation makes them
        t->m_floatSamples = channels;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            t->m_descMisure[i].rateCode = codes[i];
            t->m_descMisure[i].sampleCount = static_cast<std::uint32_t>(channels[i].size());
        }
        DATIGIRO g{};
        g.lapTimeMs = lapMs;
        t->m_datiGiro.assign(1, g);
        t->m_descProva.lapCount = 1;
    }
};

// Curve with x = i and y = a i + b.
void LinearCurve(CQELGestioneTestDRK::tagCURVE_POINT* c, float a, float b)
{
    for (int i = 0; i < 13; ++i) {
        c[i].x = static_cast<float>(i);
        c[i].y = a * static_cast<float>(i) + b;
    }
}

Proc Template()
{
    Proc p;
    LinearCurve(p.curves[0], 1, 0);   // curve 4 = sqrt(1 / 1) = 1
    LinearCurve(p.curves[1], 2, 0);   // curve 5 = slope 2
    LinearCurve(p.curves[2], 1, 1);
    p.thresholds[0] = 25.0f;
    p.thresholds[1] = -25.0f;
    const float laws[4][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    std::memcpy(p.bandLaws, laws, sizeof(laws));
    p.histogramLow = -100.0f;
    p.histogramHigh = 100.0f;
    return p;
}

}  // namespace

TEST(PostProcessing, NextPowerOfTwo)
{
    const unsigned cases[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048}};
    for (const auto& c : cases) EXPECT_EQ(CQELGestioneTestDRK::NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(PostProcessing, InterpolateCurve)
{
    CQELGestioneTestDRK::tagCURVE_POINT c[13];
    LinearCurve(c, 2, 1);
    EXPECT_FLOAT_EQ(CQELGestioneTestDRK::InterpolateCurve(3.5f, c), 8.0f);
    EXPECT_FLOAT_EQ(CQELGestioneTestDRK::InterpolateCurve(20.0f, c), 41.0f);   // past the last point
    EXPECT_FLOAT_EQ(CQELGestioneTestDRK::InterpolateCurve(-2.0f, c), -3.0f);   // before the first
    CQELGestioneTestDRK::tagCURVE_POINT falling[13];
    for (int i = 0; i < 13; ++i) falling[i] = {static_cast<float>(12 - i), static_cast<float>(i)};
    EXPECT_FLOAT_EQ(CQELGestioneTestDRK::InterpolateCurve(10.5f, falling), 1.5f);
    for (auto& p : c) p.x = 4.0f;
    EXPECT_EQ(CQELGestioneTestDRK::InterpolateCurve(4.0f, c), 0.0f);           // all x equal
    LinearCurve(c, 1, 0);
    c[5].x = 1.0f;
    EXPECT_EQ(CQELGestioneTestDRK::InterpolateCurve(3.0f, c), 0.0f);           // not monotonic
}

TEST(PostProcessing, NormalIntervalProbability)
{
    struct Case { float x, mean, sd, want; };
    const Case cases[] = {
        {5.0f, 5.0f, 2.0f, 0.0398f},    // z = 0
        {0.05f, 0.0f, 1.0f, 0.0398f},   // inside the interval from 0
        {-1.0f, 0.0f, 1.0f, 0.023f},
        {1.0f, 0.0f, 1.0f, 0.0254f},
        {3.4f, 0.0f, 1.0f, 0.0002f},
        {10.0f, 0.0f, 1.0f, 0.0f},
        {-10.0f, 0.0f, 1.0f, 0.0f},
        {1.0f, 1.0f, 0.0f, 0.0f},       // sd 0: no NaN
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CQELGestioneTestDRK::NormalIntervalProbability(c.x, c.mean, c.sd), c.want, 1e-5) << c.x;
}

TEST(PostProcessing, RateCurveBandAndSumArrays)
{
    SmallTest s({{0, 1, 3, 6, 10, 15, 21, 28}}, {2});
    s.t->PostProcessChannel(0, Template());
    const auto& rate = s.t->m_procArrays[0][0];
    const auto& curve = s.t->m_procArrays[1][0];
    const auto& band = s.t->m_procArrays[2][0];
    const auto& sum = s.t->m_procArrays[3][0];
    ASSERT_EQ(rate.size(), 8u);
    const float wantRate[8] = {10, 20, 30, 40, 50, 60, 70, 0};
    // band: q = 2 |v|; v > 25 -> law 1 (gain 1), 0 < v <= 25 -> law 2 (gain 2), v = 0 -> law 3: 0.
    const float wantBand[8] = {40, 80, 60, 80, 100, 120, 140, 0};
    const float s0[8] = {0, 1, 3, 6, 10, 15, 21, 28};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(rate[std::size_t(i)], wantRate[i]) << i;
        EXPECT_FLOAT_EQ(curve[std::size_t(i)], 2 * s0[i] + 1) << i;   // 1 x (2 s + 1)
        EXPECT_FLOAT_EQ(band[std::size_t(i)], wantBand[i]) << i;
        EXPECT_FLOAT_EQ(sum[std::size_t(i)], wantBand[i] + 2 * s0[i] + 1) << i;
    }
    // Sample kinds 1 to 4 read them back.
    EXPECT_FLOAT_EQ(s.t->GetValueAt(0, 0, 150, 1), 25.0f);
    // Rate sign flag negates the rate used for the bands.
    Proc negated = Template();
    negated.rateSign = 1;
    s.t->PostProcessChannel(0, negated);
    EXPECT_FLOAT_EQ(s.t->m_procArrays[2][0][0], 60.0f);   // v = -10: third law (gain 3), q = 20
}

TEST(PostProcessing, SpectrumAndHistogramOfTheComparedLap)
{
    SmallTest s({{0, 1, 3, 6, 10, 15, 21, 28}}, {2});
    s.t->m_lapCompare[0] = {1, 0};
    s.t->m_windowStartMs = 0;
    s.t->m_windowEndMs = 800;
    s.t->PostProcessChannel(0, Template());
    const Proc& rec = s.t->m_measureProc[0];
    EXPECT_EQ(rec.spectrumLength[0], 4u);
    EXPECT_FLOAT_EQ(rec.spectrumLengthF[0], 4.0f);
    EXPECT_EQ(rec.spectrumLength[1], 0u);   // slot not in use
    EXPECT_FLOAT_EQ(rec.spectrumRe[0][0], 84.0f);   // sum of the samples
    EXPECT_FLOAT_EQ(rec.spectrumIm[0][0], 0.0f);
    EXPECT_NEAR(rec.spectrumMax, 38.4856f, 1e-3);
    // Histogram of the rates 10..70 and 0 over (-100, 100): eight bins of 12.5 %.
    const auto& h = rec.histograms[0];
    for (int bin : {15, 16, 18, 19, 21, 22, 24, 25}) EXPECT_FLOAT_EQ(h.bins[bin], 12.5f) << bin;
    EXPECT_FLOAT_EQ(h.bins[17], 0.0f);
    EXPECT_FLOAT_EQ(h.mean, 35.0f);
    EXPECT_NEAR(h.standardDeviation, 24.4949f, 1e-4);
    EXPECT_FLOAT_EQ(rec.histogramMax, 12.5f);
    EXPECT_GT(h.normal[16], 0.0f);

    // Smoothing keeps bins 0 and 29: with the range (-100, 60) two rates fall into bin 29.
    Proc smooth = Template();
    smooth.histogramHigh = 60.0f;
    smooth.smoothing = 1;
    s.t->PostProcessChannel(0, smooth);
    const auto& hs = s.t->m_measureProc[0].histograms[0];
    EXPECT_FLOAT_EQ(hs.bins[29], 25.0f);
    EXPECT_FLOAT_EQ(hs.bins[28], (0.0f + 12.5f + 25.0f) / 3.0f);
    EXPECT_FLOAT_EQ(hs.bins[0], 0.0f);

    // A window past the channel's end is cut at its last sample; one of
    // fewer than four samples leaves the slot empty.
    s.t->m_windowEndMs = 100000;
    s.t->PostProcessChannel(0, Template());
    EXPECT_EQ(s.t->m_measureProc[0].spectrumLength[0], 4u);
    s.t->m_windowEndMs = 300;
    s.t->PostProcessChannel(0, Template());
    EXPECT_EQ(s.t->m_measureProc[0].spectrumLength[0], 0u);
    // An empty histogram range does not crash: everything lands in bin 0.
    Proc flat = Template();
    flat.histogramLow = flat.histogramHigh = 5.0f;
    s.t->PostProcessChannel(0, flat);
}

TEST(PostProcessing, SpectrumBinsAreSmoothedOverFiveBins)
{
    constexpr int n = 32;
    std::vector<float> samples(n);
    for (int i = 0; i < n; ++i) samples[i] = static_cast<float>((i * i) % 7) + 0.5f * static_cast<float>(i);
    SmallTest s({samples}, {2});
    s.t->m_lapCompare[0] = {1, 0};
    s.t->m_windowStartMs = 0;
    s.t->m_windowEndMs = 100 * n;
    s.t->PostProcessChannel(0, Template());
    const Proc& rec = s.t->m_measureProc[0];
    ASSERT_EQ(rec.spectrumLength[0], 16u);
    // The discrete transform of the window, worked out here.
    std::vector<double> re(n), im(n);
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            const double a = -2.0 * M_PI * k * i / n;
            re[k] += samples[i] * std::cos(a);
            im[k] += samples[i] * std::sin(a);
        }
    }
    // Bins 0, 1, 14 and 15 as transformed; bins 2 to 13 the mean of five.
    for (int k = 0; k < 16; ++k) {
        double r = re[k];
        double i = im[k];
        if (k >= 2 && k <= 13) {
            r = (re[k - 2] + re[k - 1] + re[k] + re[k + 1] + re[k + 2]) / 5.0;
            i = (im[k - 2] + im[k - 1] + im[k] + im[k + 1] + im[k + 2]) / 5.0;
        }
        EXPECT_NEAR(rec.spectrumRe[0][k], r, 1e-3) << k;
        // The sign of the imaginary part is the transform's convention.
        EXPECT_NEAR(std::fabs(rec.spectrumIm[0][k]), std::fabs(i), 1e-3) << k;
    }
}

TEST(PostProcessing, BadChannelsAndShortChannelsComputeNothing)
{
    SmallTest s({{7.0f}, {1, 2}}, {2, 2});
    Proc templ = Template();
    templ.parameterWord = 42;
    s.t->PostProcessChannel(5, templ);
    ASSERT_EQ(s.t->m_measureProc.size(), 2u);
    for (const Proc& rec : s.t->m_measureProc) EXPECT_EQ(rec.parameterWord, 0);
    s.t->PostProcessChannel(0, templ);
    ASSERT_EQ(s.t->m_measureProc.size(), 2u);
    EXPECT_EQ(s.t->m_measureProc[0].parameterWord, 42);   // parameters copied
    EXPECT_EQ(s.t->m_measureProc[0].HasArrays(), 0);
    EXPECT_TRUE(s.t->m_procArrays[0][0].empty());
    s.t->ComputeRateArray(0);
    s.t->ComputeSpectra(0);
}

// ---------------------------------------------------------------- corrected power

TEST(CorrectedPower, AirDensityByAltitude)
{
    const float cases[][2] = {{0, 1.225f}, {500, 1.1673f}, {1000, 1.1117f}, {1500, 1.0581f}, {2000, 1.0066f}};
    for (const auto& c : cases) EXPECT_NEAR(CQELGestioneTestDRK::AirDensity(&c[0]), c[1], 1e-4) << c[0];
}

TEST(CorrectedPower, InertiaFromSpeedWithUnitCorrection)
{
    // Engine speed and speed in mph at 100 ms.
    SmallTest s({{1000, 2000, 0}, {10, 20, 30}}, {2, 2}, 10000, 1);
    CQELGestioneTestDRK::tagPOWER_AREA templ;
    templ.engineChannel = 0;
    templ.speedChannel = 1;
    templ.useSpeed = 1;
    templ.pressure = 990.0f;
    templ.temperature = 298.0f;   // correction factor 1
    templ.mass = 100.0f;
    ASSERT_EQ(s.t->ComputeCorrectedPower(templ), 1);
    const auto& a = s.t->m_sampleKindArrays;
    EXPECT_FLOAT_EQ(a[1].values[1], 20.0f);
    EXPECT_EQ(a[4].periodMs, 100);
    EXPECT_FLOAT_EQ(a[4].values[0], 0.0f);                   // no acceleration on sample 0
    EXPECT_NEAR(a[4].values[1], 39968.95f, 0.5f);            // v m dv/dt
    EXPECT_NEAR(a[5].values[1], 39968.95f / 209.43952f, 0.01f);
    EXPECT_FLOAT_EQ(a[5].values[2], 0.0f);                    // no engine speed: no torque
    EXPECT_NEAR(s.t->m_powerArea.powerMax, 59953.4f, 1.0f);
    EXPECT_FLOAT_EQ(s.t->m_powerArea.powerMin, 0.0f);
}

TEST(CorrectedPower, WeatherCorrectionAndGate)
{
    // km/h speed; acceleration 0; gate open on samples 0 and 2 only.
    SmallTest s({{3000, 3000, 3000}, {10, 10, 10}, {0, 0, 0}, {100, 50, 95}}, {2, 2, 2, 2});
    CQELGestioneTestDRK::tagPOWER_AREA templ;
    templ.engineChannel = 0;
    templ.speedChannel = 1;
    templ.accelerationChannel = 2;
    templ.gateChannel = 3;
    templ.useSpeed = templ.useAcceleration = templ.useGate = 1;
    templ.pressure = 1000.0f;
    templ.humidity = 2.0f;       // p' = 900
    templ.temperature = 310.0f;  // K = (990/900)^1.2 (310/298)^0.6 = 1.14804
    templ.mass = 100.0f;
    templ.rollingG = 0.01f;      // rolling term only: v m g G
    ASSERT_EQ(s.t->ComputeCorrectedPower(templ), 1);
    const auto& power = s.t->m_sampleKindArrays[4].values;
    EXPECT_NEAR(power[0], 31.2730f, 1e-3);
    EXPECT_FLOAT_EQ(power[1], 0.0f);
    EXPECT_NEAR(power[2], 31.2730f, 1e-3);

    // A pressure equal to the humidity term has no correction: no infinite power.
    templ.pressure = 100.0f;
    s.t->ComputeCorrectedPower(templ);
    for (float p : s.t->m_sampleKindArrays[4].values) EXPECT_TRUE(std::isfinite(p));
}

TEST(CorrectedPower, EngineSpeedVariantAerodynamicTermAndMissingChannel)
{
    // c = 2 pi, w/a = 1: v = omega; engine 19.0986 rpm gives omega = 2 rad/s.
    SmallTest s({{19.098593f, 19.098593f}}, {2});
    CQELGestioneTestDRK::tagPOWER_AREA templ;
    templ.engineChannel = 0;
    templ.pressure = 990.0f;
    templ.temperature = 298.0f;
    templ.wheelCircumference = 2.0f * 3.1415927f;
    templ.ratioNumerator = 3.0f;
    templ.ratioDenominator = 3.0f;
    templ.aeroD = 1.0f;
    templ.aeroE = 1.0f;
    ASSERT_EQ(s.t->ComputeCorrectedPower(templ), 1);
    // v^3 x rho/2 = 8 x 0.6125; the speed is steady so no inertia.
    EXPECT_NEAR(s.t->m_sampleKindArrays[4].values[1], 4.9f, 1e-3);
    EXPECT_NEAR(s.t->m_sampleKindArrays[5].values[1], 2.45f, 1e-3);
    templ.ratioDenominator = 0.0f;   // no ratio: no speed, not a division by zero
    s.t->ComputeCorrectedPower(templ);
    EXPECT_FLOAT_EQ(s.t->m_sampleKindArrays[4].values[1], 0.0f);
    templ.engineChannel = 7;
    EXPECT_EQ(s.t->ComputeCorrectedPower(templ), -1);
    EXPECT_TRUE(s.t->m_sampleKindArrays[0].values.empty());
}

// ---------------------------------------------------------------- aligned channels and understeer

TEST(WorkAreas, SecondChannelAlignedWithTheFirst)
{
    SmallTest s({{1, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, 3});
    CQELGestioneTestDRK::tagPAIR_AREA2 templ;
    templ.channelA = 0;
    templ.channelB = 1;
    templ.indices[3] = 7;
    templ.values[11] = 2.5f;
    templ.count = 99;   // the area's own, not a parameter
    ASSERT_EQ(s.t->FillWorkArea2(templ), 1);
    EXPECT_EQ(s.t->m_pairArea2.count, 4u);
    EXPECT_EQ(s.t->m_pairArea2.periodMs, 100);
    EXPECT_EQ(s.t->m_pairArea2.indices[3], 7);   // every parameter comes over
    EXPECT_EQ(s.t->m_pairArea2.indices[0], -1);
    EXPECT_FLOAT_EQ(s.t->m_pairArea2.values[11], 2.5f);
    const std::vector<float> b = {0, 2, 4, 6};
    EXPECT_EQ(s.t->m_workArea2[1].values, b);
    EXPECT_EQ(s.t->m_workArea2[5].values, std::vector<float>(4, 0.0f));
    EXPECT_FLOAT_EQ(s.t->GetPairValue(0, 150, 1), 3.0f);
    CQELGestioneTestDRK::tagPAIR_AREA3 templ3;
    templ3.channelA = 0;
    templ3.channelB = 1;
    templ3.values[2] = 4.0f;
    ASSERT_EQ(s.t->FillWorkArea3(templ3), 1);
    EXPECT_FLOAT_EQ(s.t->m_pairArea3.values[2], 4.0f);
    CQELGestioneTestDRK::tagPAIR_AREA4 templ4;
    templ4.channelA = 0;
    templ4.channelB = 1;
    templ4.factors[1] = 0.5f;
    ASSERT_EQ(s.t->FillWorkArea4(templ4), 1);
    EXPECT_FLOAT_EQ(s.t->m_pairArea4.factors[0], 1.0f);
    EXPECT_FLOAT_EQ(s.t->m_pairArea4.factors[1], 0.5f);
    EXPECT_FLOAT_EQ(s.t->GetThirdPairValue(0, 200, 0), 3.0f);
    templ3.channelA = -1;
    EXPECT_EQ(s.t->FillWorkArea3(templ3), -1);
    EXPECT_TRUE(s.t->m_workArea3[0].values.empty());
    EXPECT_EQ(s.t->AllocateWorkArea5(1), -1);
    EXPECT_EQ(s.t->AllocateWorkArea5(3), 1);
}

TEST(WorkAreas, Understeer)
{
    // Speed 10 km/h, lateral 1, steering 18 with k = 1 and L = 2.5.
    SmallTest s({{10, 0, 10}, {1, 1, 0}, {18, 18, 18}}, {2, 2, 2});
    CQELGestioneTestDRK::tagUNDERSTEER_AREA templ;
    templ.speedChannel = 0;
    templ.lateralChannel = 1;
    templ.steeringChannel = 2;
    templ.wheelbase = 2.5f;
    templ.steeringFactor = 1.0f;
    s.t->ComputeUndersteer(templ);
    const auto& u = s.t->m_workArea5[3].values;
    ASSERT_EQ(u.size(), 3u);
    EXPECT_NEAR(u[0], -2.86298f, 1e-4);
    EXPECT_NEAR(u[1], 0.0320376f * 9.806f, 1e-4);   // no speed: g = 0
    EXPECT_NEAR(u[2], -0.324f * 9.806f, 1e-3);      // no lateral acceleration: e = 0
}
