// Drawing the plot window into a 1600x900 image: a full repaint of a tiled
// plot of 8 channels at 1 kHz over a 20 s window, the whole 120 s run in one
// window (the run-history case), and a cursor move over the cached plot.
// Target on the development machine: a full repaint within one frame (16 ms),
// a cursor move under 2 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "bench/bench_qt_app.h"
#include "analysis/plot/plot_painter.h"
#include "analysis/plot_core/plot_cursor.h"
#include "analysis/plot_core/plot_drawer.h"
#include "tests/analysis/plot_core/plot_fixture.h"

using namespace pelmora::plot;
using namespace pelmora::plot::testing;

namespace {

void EnsureGuiApplication()
{
    bench::QtApplication<QGuiApplication>("bench_plot");
}

// 8 channels of 120 s at 1 kHz, every sample different.
const CQELGestioneDRKdragster& LongRun()
{
    static std::unique_ptr<CQELGestioneDRKdragster> test = [] {
        std::vector<ChannelSpec> channels;
        for (int c = 0; c < 8; ++c) {
            channels.push_back(ChannelSpec{"CH" + std::to_string(c), -1.5f, 1.5f, [c](std::int64_t ms) {
                                               return static_cast<float>(std::sin(ms * 0.0031 * (c + 1)) +
                                                                         0.3 * std::sin(ms * 0.29));
                                           }});
        }
        RUNINFO run = MakeRun(1, 3000);
        run.TIME_0060 = 1100;
        run.TIME_0330 = 3600;
        run.TIME_0660 = 5600;
        return MakeTest(channels, {{120000, 1}}, {run}, 0);
    }();
    return *test;
}

PlotFrame Frame(int graphType, Ms start, Ms length)
{
    PlotFrame f;
    f.tests[0] = &LongRun();
    f.currentSlot = 0;
    f.currentRunIndex = 0;
    f.currentRunNumber = 1;
    f.current.windowStart = start;
    f.current.cursor = start + length / 3;
    f.windowLength = length;
    f.graphType = graphType;
    f.settings.traceColor = [](int, int channel, int) { return Rgb(30 * channel, 0, 255 - 30 * channel); };
    return f;
}

void FullRepaint(benchmark::State& state, const PlotFrame& frame)
{
    EnsureGuiApplication();
    QImage image(1600, 900, QImage::Format_RGB32);
    const QtTextMeasure measure;
    for (auto _ : state) {
        CTimeGraphDrawer drawer(frame, measure, false);
        const PlotScene scene = drawer.Draw(PlotRect{0, 0, 1600, 900});
        QPainter painter(&image);
        PaintScene(painter, scene);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_FullRepaintTiled8Channels20s(benchmark::State& state)
{
    FullRepaint(state, Frame(kGraphTiled, 2500, 20000));
}
BENCHMARK(BM_FullRepaintTiled8Channels20s)->Unit(benchmark::kMillisecond);

void BM_FullRepaintWholeRun120s(benchmark::State& state)
{
    FullRepaint(state, Frame(kGraphOverlapped, 0, 120000));
}
BENCHMARK(BM_FullRepaintWholeRun120s)->Unit(benchmark::kMillisecond);

// A cursor move: the read-out and marks computed, the cached plot copied and
// the overlay painted over it.
void BM_CursorMove(benchmark::State& state)
{
    EnsureGuiApplication();
    PlotFrame frame = Frame(kGraphTiled, 2500, 20000);
    const QtTextMeasure measure;
    QImage cache(1600, 900, QImage::Format_RGB32);
    {
        CTimeGraphDrawer drawer(frame, measure, false);
        const PlotScene scene = drawer.Draw(PlotRect{0, 0, 1600, 900});
        QPainter painter(&cache);
        PaintScene(painter, scene);
    }
    QImage screen(1600, 900, QImage::Format_RGB32);
    Ms t = 2500;
    for (auto _ : state) {
        t = t >= 22000 ? 2500 : t + 37;
        frame.current.cursor = t;
        const CursorReadout r = ComputeCursor(frame, measure, PlotRect{0, 0, 1600, 900}, 0.0f);
        QPainter painter(&screen);
        painter.drawImage(0, 0, cache);
        PaintScene(painter, r.overlay);
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The scene of the run-history case alone, without painting it.
void BM_SceneWholeRun120s(benchmark::State& state)
{
    EnsureGuiApplication();
    const PlotFrame frame = Frame(kGraphOverlapped, 0, 120000);
    const QtTextMeasure measure;
    for (auto _ : state) {
        CTimeGraphDrawer drawer(frame, measure, false);
        benchmark::DoNotOptimize(drawer.Draw(PlotRect{0, 0, 1600, 900}));
    }
}
BENCHMARK(BM_SceneWholeRun120s)->Unit(benchmark::kMillisecond);

}  // namespace
