#pragma once
// A loaded drag test built field by field from the record layout (no reader,
// no processing), and a text measure with fixed pitch for the plot tests.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/plot_core/plot_frame.h"
#include "analysis/plot_core/plot_scene.h"

namespace pelmora::plot::testing {

// The whole plot window of the tests: W/1250 = 1, H/800 = 1, H/420 = 2.
inline const PlotRect kOuter{0, 0, 1600, 900};

// Every character is half the font height wide; the box is the font height.
class FixedMeasure : public ITextMeasure {
public:
    PlotSize Measure(const PlotFont& font, std::string_view text) const override
    {
        return PlotSize{static_cast<int>(text.size()) * (font.height / 2), font.height};
    }
};

struct ChannelSpec {
    std::string name;
    float plotMin = 0.0f;
    float plotMax = 100.0f;
    std::function<float(std::int64_t)> value;  // of the absolute time in ms
    bool displayed = true;
    int periodMs = 1;
};

struct LapSpec {
    std::uint32_t lengthMs = 0;
    std::uint16_t runNumber = 1;
};

// Builds the test: laps follow each other from time 0; every channel holds
// samples over the whole test. distanceChannel >= 0 adds a distance array
// (feet = seconds x 100 from the first sample) and an ET-prediction output
// (value = 50 everywhere) at that channel's period.
inline void FillTest(CQELGestioneDRKdragster* t, const std::vector<ChannelSpec>& channels,
                     const std::vector<LapSpec>& laps, const std::vector<RUNINFO>& runs, int distanceChannel = -1)
{
    std::uint32_t total = 0;
    for (const LapSpec& l : laps)
        total += l.lengthMs;
    const auto n = static_cast<std::int16_t>(channels.size());
    t->m_descProva.channelCount = n;
    t->m_descProva.loggedCount = n;
    t->m_descProva.lapCount = static_cast<std::int16_t>(laps.size());
    t->m_descProva.durationMs = total;
    t->m_descProva.distanceChannel = static_cast<std::int16_t>(distanceChannel);
    t->m_descProva2.runCount = static_cast<std::uint16_t>(runs.size());
    t->m_descMisure.assign(channels.size(), DESCMISURE{});
    t->m_measureState.assign(channels.size(), tagMEASURE_STATE{});
    t->m_floatSamples.assign(channels.size(), {});
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const ChannelSpec& s = channels[c];
        DESCMISURE& d = t->m_descMisure[c];
        std::strncpy(d.name, s.name.c_str(), sizeof d.name - 1);
        d.plotMin = s.plotMin;
        d.plotMax = s.plotMax;
        d.selected = s.displayed ? 1 : 0;
        d.gain = 1.0f;
        const std::uint32_t count = total / static_cast<std::uint32_t>(s.periodMs) + 1;
        d.sampleCount = count;
        t->m_measureState[c].periodMs = static_cast<std::int16_t>(s.periodMs);
        t->m_measureState[c].rateHz = static_cast<std::int16_t>(1000 / s.periodMs);
        auto& buffer = t->m_floatSamples[c];
        buffer.resize(count);
        for (std::uint32_t i = 0; i < count; ++i)
            buffer[i] = s.value ? s.value(static_cast<std::int64_t>(i) * s.periodMs) : 0.0f;
    }
    std::uint32_t start = 0;
    t->m_datiGiro.assign(laps.size(), DATIGIRO{});
    for (std::size_t i = 0; i < laps.size(); ++i) {
        t->m_datiGiro[i].startMs = start;
        t->m_datiGiro[i].lapTimeMs = laps[i].lengthMs;
        t->m_datiGiro[i].runNumber = laps[i].runNumber;
        t->m_datiGiro[i].lapType = 1;
        t->m_datiGiro[i].enabled = 1;
        start += laps[i].lengthMs;
    }
    t->m_runInfo = runs;
    t->m_runState.assign(runs.size(), tagRUN_STATE{});
    for (tagRUN_STATE& s : t->m_runState)
        s.flag = 1;
    if (distanceChannel >= 0) {
        const int p = channels[static_cast<std::size_t>(distanceChannel)].periodMs;
        const std::uint32_t count = total / static_cast<std::uint32_t>(p) + 1;
        t->m_distance.resize(count);
        t->m_etOutput.assign(count, 50.0f);
        for (std::uint32_t i = 0; i < count; ++i)
            t->m_distance[i] = static_cast<float>(i * p) / 10.0f;
        t->m_distanceCount = count;
    }
    t->m_loaded = 1;
}

inline std::unique_ptr<CQELGestioneDRKdragster> MakeTest(const std::vector<ChannelSpec>& channels,
                                                         const std::vector<LapSpec>& laps,
                                                         const std::vector<RUNINFO>& runs, int distanceChannel = -1)
{
    auto t = std::make_unique<CQELGestioneDRKdragster>();
    FillTest(t.get(), channels, laps, runs, distanceChannel);
    return t;
}

inline RUNINFO MakeRun(std::uint16_t number, std::int32_t startMark)
{
    RUNINFO r;
    r.NUMERO_RUN = number;
    r.RUN_START = startMark;
    return r;
}

// A frame that shows run `runNumber` of slot 0 as the current run.
inline PlotFrame SingleRunFrame(const CQELGestioneDRKdragster* test, int runNumber, Ms windowStart, Ms length,
                                int graphType)
{
    PlotFrame f;
    f.tests[0] = test;
    f.currentSlot = 0;
    f.currentRunNumber = runNumber;
    int index = -1;
    test->FindRun(static_cast<unsigned>(runNumber), &index);
    f.currentRunIndex = index;
    f.current.windowStart = windowStart;
    f.current.cursor = windowStart;
    f.windowLength = length;
    f.graphType = graphType;
    f.settings.traceColor = [](int slot, int channel, int run) {
        return Rgb(10 * slot + 1, 20 * channel + 1, run % 256);
    };
    return f;
}

}  // namespace pelmora::plot::testing
