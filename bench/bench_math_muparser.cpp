// The same formulas as bench_math, evaluated per sample by muParser (a
// well-known expression library) over the same one million samples, so the
// two figures can be set side by side. muParser works in double and has no
// lap, derivative or filter functions, so only the plain formulas compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <muParser.h>

namespace {

constexpr std::size_t kSamples = 1000000;

struct Inputs {
    std::vector<double> driveshaft, engine;
    Inputs() : driveshaft(kSamples), engine(kSamples)
    {
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double t = static_cast<double>(i) * 0.001;
            driveshaft[i] = 2000.0 + 6000.0 * std::sin(t * 0.01) * std::sin(t * 0.01);
            engine[i] = 3000.0 + 5000.0 * std::fabs(std::sin(t * 0.05));
        }
    }
};

const char* const kFormulas[] = {
    "(Driveshaft / 60000) * 18 * 1524 * 2.2369 / 80",
    "Engine / Driveshaft",
    "(1 - ((Engine - Driveshaft) / Engine)) * 100",
};

void BM_MuParserChannel(benchmark::State& state)
{
    static Inputs inputs;
    std::vector<double> out(kSamples);
    for (auto _ : state) {
        double driveshaft = 0.0, engine = 0.0;
        mu::Parser parser;
        parser.DefineVar("Driveshaft", &driveshaft);
        parser.DefineVar("Engine", &engine);
        parser.SetExpr(kFormulas[state.range(0)]);
        for (std::size_t i = 0; i < kSamples; ++i) {
            driveshaft = inputs.driveshaft[i];
            engine = inputs.engine[i];
            out[i] = parser.Eval();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kFormulas[state.range(0)]);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(kSamples),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_MuParserChannel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
