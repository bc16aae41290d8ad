// Formula evaluator speed: one math channel of a million samples computed
// from logged channels, per formula. The "per_sample" counter is the CPU
// time of a whole ComputeMathChannel (compile, input copies, every pass)
// divided by the sample count, shown in seconds with its prefix (ns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"

namespace {

// Times the formula evaluator on synthetic data held in memory. BenchSource makes the input
// channels once and serves them through the MathInputSource interface; its last channel carries
// the formula under test. Each benchmark argument picks one formula, and every timed pass stores
// it in that channel and asks CQELGestioneMath to compute the channel by index. The source is
// shared by all formulas, while the evaluator is made anew for each benchmark call.
constexpr std::size_t kSamples = 1000000;

class BenchSource : public MathInputSource {
public:
    struct Channel {
        std::string name;
        std::string formula;
        std::vector<float> samples;
    };

    BenchSource() {
        std::vector<float> driveshaft(kSamples), engine(kSamples), speed(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) {
            const float t = static_cast<float>(i) * 0.001f;
            // The squared sine keeps this between 2000 and 8000, and the engine stays between 3000
            // and 8000, so the formulas dividing by either never meet a zero.
            driveshaft[i] = 2000.0f + 6000.0f * std::sin(t * 0.01f) * std::sin(t * 0.01f);
            engine[i] = 3000.0f + 5000.0f * std::fabs(std::sin(t * 0.05f));
            speed[i] = driveshaft[i] * 0.02f;
        }
        channels.push_back({"Driveshaft", "", driveshaft});
        channels.push_back({"Engine", "", engine});
        channels.push_back({"Speed #1", "", speed});
        channels.push_back({"Out", "", std::vector<float>(kSamples)});
        laps = {{0, 400000}, {400000, 600000}};
    }

    // The output must stay the last channel: with four channels the index passed is 3, and the
    // evaluator gets the formula text back through ChannelFormula(3).
    int Compute(CQELGestioneMath& math, const std::string& formula) {
        channels.back().formula = formula;
        return math.ComputeMathChannel(*this, static_cast<int>(channels.size()) - 1);
    }

    int ChannelCount() const override { return static_cast<int>(channels.size()); }
    std::string ChannelName(int c) const override { return channels[static_cast<std::size_t>(c)].name; }
    std::string ChannelFormula(int c) const override { return channels[static_cast<std::size_t>(c)].formula; }
    std::size_t SampleCount(int c) const override { return channels[static_cast<std::size_t>(c)].samples.size(); }
    // One millisecond matches the 0.001 s step of t in the constructor, so a million samples span
    // 1000 s.
    float SamplePeriodMs(int) const override { return 1.0f; }
    float* Samples(int c) const override { return const_cast<float*>(channels[static_cast<std::size_t>(c)].samples.data()); }
    int LapCount() const override { return static_cast<int>(laps.size()); }
    MathLap Lap(int lap) const override { return laps[static_cast<std::size_t>(lap)]; }

    std::vector<Channel> channels;
    std::vector<MathLap> laps;
};

// The four channels a drag test gets after every open (driveshaft gearing
// 18/80, a 1524 mm wheel), and a long formula with many calls.
const char* const kFormulas[] = {
    "(Driveshaft / 60000) * 18 * 1524 * 2.2369 / 80",
    "Engine / Driveshaft",
    "(1 - ((Engine - Driveshaft) / Engine)) * 100",
    "(deriv((((Driveshaft / 60000) * 18) * 1524) / 80) * 0.1020)",
    "IF(GT(Engine,4000),max(Speed #1,Driveshaft*0.02),min(Speed #1,2)) + sqrt(abs(deriv(Speed #1 * KMH2MS))) "
    "* lap_integ(Speed #1 * MPH2FTS) - atan2(Engine, Driveshaft)^2 + band_pass(Engine/1000,3,7) * time() / 9.806",
};

void BM_MathChannel(benchmark::State& state) {
    static BenchSource source;
    CQELGestioneMath math;
    math.SetDefaultMathChannels();
    const std::string formula = kFormulas[state.range(0)];
    for (auto _ : state) {
        if (source.Compute(math, formula) != 1) state.SkipWithError("formula refused");
        benchmark::DoNotOptimize(source.channels.back().samples.data());
    }
    state.SetLabel(formula.substr(0, 40));
    // The rate counts kSamples for every iteration and the inversion turns it into time per
    // sample: 5 ms an iteration gives 5 ns.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(kSamples),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
// The range ends are indices into kFormulas, which nothing checks; they must change with the
// number of formulas.
BENCHMARK(BM_MathChannel)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
