// The formula engine over a loaded test: the test's channels, laps,
// resampling and smoothing as the evaluator's input, and the test's hooks
// that hand the engine its unit flags, its definition files and its channels.
#include <algorithm>
#include <limits>
#include <memory>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "_common_code/gestione_drk/qelfilters.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/text_codec.h"

namespace {

// Lets the formula engine run on a loaded test and keeps that engine with the test. RunMathEngine
// passes the test to ComputeMathChannel, which wraps it in this adapter for the length of the
// call; the adapter answers the evaluator's questions from the test's descriptors, laps and sample
// buffers. Unit flags, definitions and computations all go through the one engine MathEngine
// returns, so what the first two set up is there when a channel is computed. A refused formula
// ends up in m_refusedFormulas.
class TestDrkMathSource : public MathInputSource {
public:
    explicit TestDrkMathSource(CQELGestioneTestDRK& test) : test_(test) {}

    // Takes the smaller of the declared count and the descriptors present: 12 declared with 10
    // descriptors gives 10, and a negative count gives 0. ChannelName and ChannelFormula index
    // without a check and rely on this bound.
    int ChannelCount() const override {
        const int declared = std::max<int>(test_.m_descProva.channelCount, 0);
        return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(declared), test_.m_descMisure.size()));
    }
    std::string ChannelName(int c) const override {
        return pelmora::FieldToString(test_.m_descMisure[static_cast<std::size_t>(c)].name);
    }
    std::string ChannelFormula(int c) const override {
        return pelmora::FieldToString(test_.m_descMisure[static_cast<std::size_t>(c)].formula);
    }
    std::size_t SampleCount(int c) const override {
        const std::size_t n = test_.ChannelSampleCount(c);
        const auto index = static_cast<std::size_t>(c);
        // Never more than the channel's buffer holds.
        return index < test_.m_floatSamples.size() ? std::min(n, test_.m_floatSamples[index].size()) : 0;
    }
    float SamplePeriodMs(int c) const override { return static_cast<float>(test_.ChannelPeriodMs(c)); }
    // Points into the test's own buffer, so writing through it changes the test, and resizing that
    // buffer invalidates it. A negative channel turns into a huge index and fails the range test.
    float* Samples(int c) const override {
        const auto index = static_cast<std::size_t>(c);
        if (index >= test_.m_floatSamples.size() || test_.m_floatSamples[index].empty()) return nullptr;
        return test_.m_floatSamples[index].data();
    }
    int LapCount() const override {
        return std::clamp<int>(test_.m_descProva.lapCount, 0, static_cast<int>(test_.m_datiGiro.size()));
    }
    // lap is not checked here; it must be below LapCount(), which never exceeds the laps held.
    MathLap Lap(int lap) const override {
        const DATIGIRO& g = test_.m_datiGiro[static_cast<std::size_t>(lap)];
        return {g.startMs, g.lapTimeMs};
    }

    std::size_t FirstLapSampleIndex(int channel) const override {
        const float* base = Samples(channel);
        if (!base || LapCount() == 0) return 0;
        // Asks the test where the first lap starts instead of deriving it from the period as the
        // default does. A pointer before base must not reach the subtraction below, since a
        // negative difference would become a huge index.
        const float* first = test_.GetSamplePointer(channel, 0, 0, 0);
        // A first lap that starts past the channel's samples leaves nothing to write.
        if (!first || first < base) return SampleCount(channel);
        return static_cast<std::size_t>(first - base);
    }

    void ResampleChannel(int channel, float periodMs, float* out, std::size_t count) const override {
        // The test takes whole milliseconds, so the fraction is dropped: 12.5 becomes 12. Clamping
        // comes first because converting a float outside the 16-bit range is undefined.
        const auto period = static_cast<std::int16_t>(
            std::clamp(periodMs, 0.0f, static_cast<float>(std::numeric_limits<std::int16_t>::max())));
        const auto n = static_cast<unsigned>(std::min<std::size_t>(count, std::numeric_limits<unsigned>::max()));
        // When the test cannot resample the channel, the whole of out is zeroed, as the interface
        // promises for a missing channel.
        if (!test_.ResampleChannel(channel, period, out, n)) std::fill(out, out + count, 0.0f);
    }

    void SmoothSamples(float* data, std::size_t count, int width) const override {
        tagSMOOTH_PARAM param;
        param.width = width;
        CQELGestioneTestDRK::SmoothSamples(data, static_cast<unsigned>(count), 1, &param);
    }

private:
    CQELGestioneTestDRK& test_;
};

}  // namespace

int CQELGestioneMath::ComputeMathChannel(CQELGestioneTestDRK* test, int channel) {
    if (!test) return 0;
    TestDrkMathSource source(*test);
    return ComputeMathChannel(source, channel);
}

// --- math channels: the test's side

void CQELGestioneTestDRK::MathEngineDeleter::operator()(CQELGestioneMath* engine) const { delete engine; }

// Made on first use, so the calls below may come in either order and still share one engine.
// make_unique does not fit here, as the pointer has its own deleter.
CQELGestioneMath& CQELGestioneTestDRK::MathEngine() {
    if (!m_mathEngine) m_mathEngine.reset(new CQELGestioneMath(nullptr));
    return *m_mathEngine;
}

void CQELGestioneTestDRK::AttachMathUnitFlags(const unsigned char* unitFlags) {
    MathEngine().SetUnitFlags(unitFlags);
}

void CQELGestioneTestDRK::LoadMathDefinitions() {
    CQELGestioneMath& math = MathEngine();
    math.InitMathFiles();
    math.ReadMathFile();
}

int CQELGestioneTestDRK::RunMathEngine(int channel) {
    CQELGestioneMath& math = MathEngine();
    const int result = math.ComputeMathChannel(this, channel);
    // The fault belongs to the engine's latest run, so it is read right after the computation.
    // Name and formula are copied into the entry, which thus stays valid if the descriptor changes
    // later; each refused run adds another entry.
    const CQELGestioneMath::FormulaFault& fault = math.LastFormulaFault();
    if (fault.code != 0 && channel >= 0 && static_cast<std::size_t>(channel) < m_descMisure.size()) {
        const DESCMISURE& d = m_descMisure[static_cast<std::size_t>(channel)];
        m_refusedFormulas.push_back({pelmora::FieldToString(d.name), pelmora::FieldToString(d.formula), fault.code,
                                     fault.offset, fault.text});
    }
    return result;
}
