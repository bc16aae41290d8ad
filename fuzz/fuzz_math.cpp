// Lexes, compiles and evaluates any byte string as a math-channel formula over
// a small test with two input channels and two laps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/_common_code/gestione_drk/canali_matematici/fake_math_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 300) return 0;  // formulas are cut at 255 bytes anyway
    FakeMathSource test;
    std::vector<float> rpm(200), shaft(200);
    for (int i = 0; i < 200; ++i) {
        rpm[static_cast<std::size_t>(i)] = 3000.0f + 10.0f * static_cast<float>(i);
        shaft[static_cast<std::size_t>(i)] = static_cast<float>(i % 17) - 3.0f;
    }
    test.Add("RPM", rpm);
    test.Add("SHAFT", shaft, 5.0f);
    test.laps.push_back({0, 1000});
    test.laps.push_back({1000, 990});
    const int channel = test.AddMath(std::string(reinterpret_cast<const char*>(data), size), 150);
    CQELGestioneMath math;
    math.SetDefaultMathChannels();
    math.ComputeMathChannel(test, channel);
    math.SetBlockEvaluation(false);
    math.ComputeMathChannel(test, channel);
    return 0;
}
