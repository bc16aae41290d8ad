// Formula evaluator: values of the operators and the function library,
// stateful functions over samples and laps, the passes of slip and gear, and
// the bounds of inputs and output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "fake_math_source.h"

namespace {

struct Evaluation {
    int result = -1;
    std::vector<float> out;
};

// Adds a math channel "Out" of n samples to the test, computes it and
// returns its samples.
Evaluation Evaluate(FakeMathSource& test, const std::string& formula, std::size_t n, float periodMs = 10.0f,
                    CQELGestioneMath* engine = nullptr) {
    CQELGestioneMath local;
    CQELGestioneMath& math = engine ? *engine : local;
    if (!engine) math.SetDefaultMathChannels();
    const int channel = test.AddMath(formula, n, periodMs);
    Evaluation e;
    e.result = math.ComputeMathChannel(test, channel);
    e.out = test.channels[static_cast<std::size_t>(channel)].samples;
    return e;
}

float Constant(const std::string& formula) {
    FakeMathSource test;
    test.Add("a", {3.0f, 3.0f, 3.0f});
    test.Add("b", {4.0f, 4.0f, 4.0f});
    test.Add("c", {2.0f, 2.0f, 2.0f});
    Evaluation e = Evaluate(test, formula, 3);
    EXPECT_EQ(e.result, 1) << formula;
    if (!std::isnan(e.out[0])) {
        EXPECT_EQ(e.out[0], e.out[2]) << formula;
    }
    return e.out[0];
}

TEST(MathEvaluator, OperatorsAndFunctionsOnConstants) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* formula;
        float expected;
    } cases[] = {
        {"2^3^2", 64.0f},       {"-2^2", -4.0f},           {"-2+3", 1.0f},
        {"2--3", 5.0f},         {"-a*b+c", -10.0f},        {"a*b/c", 6.0f},
        {"a/b*c", 1.5f},        {"1+2*3", 7.0f},           {"(1+2)*3", 9.0f},
        {"10-4-3", 3.0f},       {"1/0", 0.0f},             {"a/(b-4)", 0.0f},
        {"(1)(2)", 1.0f},       {"sqrt(b)", 2.0f},         {"log(100)", 2.0f},
        {"ln(exp(2))", 2.0f},   {"abs(-a)", 3.0f},         {"min(a,b)", 3.0f},
        {"max(a,b)", 4.0f},     {"med(a,b)", 3.5f},        {"high_pass(3,3)", 0.0f},
        {"high_pass(4,3)", 4.0f}, {"low_pass(a,b)", 3.0f}, {"low_pass(b,a)", 0.0f},
        {"band_pass(2,2,5)", 0.0f}, {"band_pass(3,2,5)", 3.0f}, {"band_pass(5,2,5)", 0.0f},
        {"GT(1,1)", 0.0f},      {"GE(1,1)", 1.0f},         {"LT(1,2)", 1.0f},
        {"LE(2,1)", 0.0f},      {"EQ(a,3)", 1.0f},         {"NE(1,1)", 0.0f},
        {"NE(1,2)", 1.0f},      {"IF(0,a,b)", 4.0f},       {"IF(-2,a,b)", 3.0f},
        {"atan2(0,1)", pi / 2}, {"atan2(1,0)", 0.0f},      {"atan2(-1,0)", pi},
        {"bit_and(GT(b,a),LT(a,b))", 1.0f}, {"bit_or(0,GT(b,a))", 1.0f}, {"bit_xor(1,1)", 0.0f},
        {"sin(0)+cos(0)", 1.0f}, {"KMH2MS*3.6", 1.0f},     {"MI2FT/10", 528.0f},
        {"bike_angle(100,0)", 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Constant(c.formula), c.expected, 1e-5f) << c.formula;
}

TEST(MathEvaluator, DomainErrorsGiveTheLibraryValues) {
    EXPECT_TRUE(std::isnan(Constant("sqrt(-1)")));
    EXPECT_TRUE(std::isnan(Constant("asin(2)")));
    EXPECT_TRUE(std::isinf(Constant("bike_cornrad(10,0)")));
    // Comparisons with not-a-number: 0, NE 1, min and max give B.
    EXPECT_EQ(Constant("GT(sqrt(-1),1)"), 0.0f);
    EXPECT_EQ(Constant("NE(sqrt(-1),sqrt(-1))"), 1.0f);
    EXPECT_EQ(Constant("max(sqrt(-1),2)"), 2.0f);
}

TEST(MathEvaluator, IntegerAndRealConstants) {
    CQELGestioneMath math;
    tagMATH_CONSTANT seven;
    seven.type = '0';
    std::strcpy(seven.name, "SEVEN");
    seven.value = MathValueCell::FromInt(7);
    tagMATH_CONSTANT half;
    half.type = '1';
    std::strcpy(half.name, "TWOHALF");
    half.value = MathValueCell::FromFloat(2.5f);
    tagMATH_CONSTANT untyped;  // type byte 0, as read from a section without "Type"
    std::strcpy(untyped.name, "UNTYPED");
    untyped.value = MathValueCell::FromFloat(12.0f);
    tagMATH_CONSTANT edited;  // a hand-edited type byte that is also the ')' token code
    edited.type = 4;
    std::strcpy(edited.name, "EDITED");
    edited.value = MathValueCell::FromFloat(0.25f);
    math.ConstantDefs() = {seven, half, untyped, edited};
    FakeMathSource test;
    EXPECT_EQ(Evaluate(test, "SEVEN", 1, 10, &math).out[0], 7.0f);
    EXPECT_EQ(Evaluate(test, "TWOHALF", 1, 10, &math).out[0], 2.5f);
    EXPECT_EQ(Evaluate(test, "UNTYPED + 1", 1, 10, &math).out[0], 13.0f);
    // Read as a real constant, and the stored byte is kept.
    EXPECT_EQ(Evaluate(test, "max(EDITED, 0)", 1, 10, &math).out[0], 0.25f);
    EXPECT_EQ(+math.ConstantDefs()[3].type, 4);
}

TEST(MathEvaluator, DerivAndIntegOverSamples) {
    FakeMathSource test;
    const auto deriv = Evaluate(test, "deriv(5)", 4, 10.0f).out;
    EXPECT_NEAR(deriv[0], 500.0f, 1e-3f);
    EXPECT_EQ(deriv[1], 0.0f);
    EXPECT_EQ(deriv[3], 0.0f);

    const auto integ = Evaluate(test, "integ(1)", 4, 100.0f).out;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(integ[static_cast<std::size_t>(i)], 0.1f * static_cast<float>(i), 1e-6f);

    // Two calls of one function keep separate histories.
    test.Add("ramp", {0.0f, 1.0f, 2.0f, 3.0f}, 100.0f);
    const auto two = Evaluate(test, "deriv(ramp) - deriv(2*ramp)", 4, 100.0f).out;
    EXPECT_NEAR(two[2], 10.0f - 20.0f, 1e-4f);
}

TEST(MathEvaluator, CallsBeyondTheStateEntriesGiveZero) {
    // Fifty deriv calls in one sample step have their own histories; a
    // hand-made program with more gets 0 from the extra calls instead of
    // state that belongs to nothing.
    CQELGestioneMath math;
    const std::vector<tagMATH_INPUT> noSlots;
    for (int call = 0; call < 60; ++call) {
        ASSERT_EQ(math.PushValue(2.0f), 1);
        ASSERT_EQ(math.ExecuteInstruction(25, nullptr, noSlots), 1);
        float v = -1.0f;
        ASSERT_EQ(math.PopValue(&v), 1);
        if (call < CQELGestioneMath::kCallStates)
            EXPECT_NE(v, 0.0f) << call;  // 2 / a period of 0
        else
            EXPECT_EQ(v, 0.0f) << call;
    }
}

TEST(MathEvaluator, ValueStackWithoutCellsRefusesPopsOfOldValues) {
    // Values pushed before the stack is given no cells are gone with the
    // cells: a pop finds the stack empty, and a push finds it full.
    CQELGestioneMath math;
    ASSERT_EQ(math.PushValue(1.0f), 1);
    ASSERT_EQ(math.PushValue(2.0f), 1);
    math.SetStackCapacity(0);
    float v = -1.0f;
    EXPECT_EQ(math.PopValue(&v), 0);
    EXPECT_EQ(v, -1.0f);
    EXPECT_EQ(math.PushValue(3.0f), 0);

    // With cells again the stack starts empty and holds its full capacity.
    math.SetStackCapacity(CQELGestioneMath::kStackCapacity);
    EXPECT_EQ(math.PopValue(&v), 0);
    for (unsigned i = 0; i < CQELGestioneMath::kStackCapacity; ++i) ASSERT_EQ(math.PushValue(1.0f), 1) << i;
    EXPECT_EQ(math.PushValue(1.0f), 0);
}

TEST(MathEvaluator, LapFunctionsRestartAtEveryLap) {
    FakeMathSource test;
    test.laps = {{0, 500}, {500, 500}};
    const auto time = Evaluate(test, "time()", 10, 100.0f).out;
    const auto lapInteg = Evaluate(test, "lap_integ(2)", 10, 100.0f).out;
    const auto integ = Evaluate(test, "integ(2)", 10, 100.0f).out;
    for (std::size_t i = 0; i < 10; ++i) {
        const float inLap = 0.1f * static_cast<float>(i % 5);
        EXPECT_NEAR(time[i], inLap, 1e-5f) << i;
        EXPECT_NEAR(lapInteg[i], 2 * inLap, 1e-5f) << i;
        EXPECT_NEAR(integ[i], 0.2f * static_cast<float>(i), 1e-5f) << i;
    }
}

TEST(MathEvaluator, ComparisonsOverChannels) {
    FakeMathSource test;
    std::vector<float> x, y;
    for (int i = 0; i < 8; ++i) {
        x.push_back(static_cast<float>(i));
        y.push_back(static_cast<float>(7 - i) * 0.9f);
    }
    test.Add("x", x);
    test.Add("y", y);
    const auto band = Evaluate(test, "bit_and(GT(x,1),LT(x,5))", 8).out;
    const auto viaIf = Evaluate(test, "IF(GT(x,y),x,y)", 8).out;
    const auto viaMax = Evaluate(test, "max(x,y)", 8).out;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(band[i], (x[i] > 1 && x[i] < 5) ? 1.0f : 0.0f) << i;
        EXPECT_EQ(viaIf[i], viaMax[i]) << i;
    }
}

TEST(MathEvaluator, InputsAreResampledToTheComputedChannel) {
    FakeMathSource test;
    test.Add("slow", {1.0f, 2.0f, 3.0f}, 100.0f);
    const auto out = Evaluate(test, "slow", 6, 50.0f).out;
    EXPECT_EQ(out, (std::vector<float>{1, 1, 2, 2, 3, 3}));
}

TEST(MathEvaluator, OwnChannelReadsItsPreviousSamples) {
    FakeMathSource test;
    const auto out = Evaluate(test, "Out + 1", 3).out;
    for (float v : out) EXPECT_EQ(v, FakeMathSource::kUntouched + 1);
}

TEST(MathEvaluator, MathDefinitionReadsTheTestChannelOfItsName) {
    CQELGestioneMath math;
    math.SetDefaultMathChannels();
    FakeMathSource test;
    // QEL_Time is a definition and no channel of the test: it reads 0.
    EXPECT_EQ(Evaluate(test, "QEL_Time + 1", 2, 10, &math).out, (std::vector<float>{1, 1}));
    // A definition whose name, once trimmed, is a channel of the test reads that channel.
    std::strcpy(math.ChannelDefs()[11].name, "Wheel ");
    test.Add("Wheel", {5.0f, 6.0f});
    EXPECT_EQ(Evaluate(test, "Wheel  + 1", 2, 10, &math).out, (std::vector<float>{6, 7}));
}

TEST(MathEvaluator, OutputStaysInsideTheChannelWhenTheFirstLapStartsLate) {
    FakeMathSource test;
    test.laps = {{500, 1000}};
    const auto out = Evaluate(test, "time()", 10, 100.0f).out;
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], FakeMathSource::kUntouched) << i;
    for (std::size_t i = 5; i < 10; ++i) EXPECT_NEAR(out[i], 0.1f * static_cast<float>(i - 5), 1e-5f) << i;
    // A lap that starts after the channel's end writes nothing at all.
    FakeMathSource late;
    late.laps = {{5000, 1000}};
    for (float v : Evaluate(late, "1", 10, 100.0f).out) EXPECT_EQ(v, FakeMathSource::kUntouched);
}

TEST(MathEvaluator, RejectedFormulaLeavesSamplesUntouched) {
    FakeMathSource test;
    const auto e = Evaluate(test, "max(1,", 3);
    EXPECT_EQ(e.result, 0);
    for (float v : e.out) EXPECT_EQ(v, FakeMathSource::kUntouched);
}

// A refused formula leaves why: the engine's code, the character where the
// fault lies and the text there; a computed one leaves none.
TEST(MathEvaluator, RefusedFormulaTellsItsCodeAndWhere) {
    struct Case {
        const char* formula;
        int code;
        int offset;
        const char* text;
    } cases[] = {
        {"RPM / SHAFT", 0, 0, ""},
        {"TPS (eng) / SHAFT", 102, 0, "TPS"},
        {"RPM / 2nd SHAFT", 102, 7, "nd SHAFT"},
        {"RPM % SHAFT", 100, 4, "%"},
        {"123456789 + RPM", 100, 0, "123456789"},
        {"sqrt((4)", 103, 8, ""},
        {"sqrt(4))", 104, 7, ")"},
        {"max(1)", 105, 0, "max"},
        {"sqrt+1", 106, 4, "+"},
        {"2*-3", 108, 2, "-"},
        {"", 110, 0, ""},
    };
    for (const Case& c : cases) {
        FakeMathSource test;
        test.Add("RPM", {4000.0f, 4000.0f});
        test.Add("SHAFT", {2000.0f, 2000.0f});
        CQELGestioneMath math;
        const int channel = test.AddMath(c.formula, 2);
        EXPECT_EQ(math.ComputeMathChannel(test, channel), c.code == 0 ? 1 : 0) << c.formula;
        const CQELGestioneMath::FormulaFault& fault = math.LastFormulaFault();
        EXPECT_EQ(fault.code, c.code) << c.formula;
        EXPECT_EQ(fault.offset, c.offset) << c.formula;
        EXPECT_EQ(fault.text, c.text) << c.formula;
    }
}

TEST(MathEvaluator, PassCount) {
    struct Case {
        const char* formula;
        int passes;
    } cases[] = {
        {"a+1", 1},
        {"slip(a,b)", 2},
        {"gear(a,b,1,6)", 3},
        {"slip(a,b)+gear(a,b,1,6)", 3},
        {"gear(a,b,1,6)+slip(a,b)", 3},
    };
    for (const auto& c : cases) {
        CQELGestioneMath math;
        FakeMathSource test;
        test.Add("a", {0});
        test.Add("b", {0});
        math.BuildSymbolTable(&test, nullptr);
        math.SetFormulaText(c.formula);
        int error = 0, position = 0;
        ASSERT_TRUE(math.Tokenize(error, position, nullptr) && math.Parse(error, position)) << c.formula;
        EXPECT_EQ(CQELGestioneMath::CountPasses(math.Code(), math.CodeLength()), c.passes) << c.formula;
    }
}

TEST(MathEvaluator, SlipIsTheRatioOverItsRunMean) {
    FakeMathSource test;
    test.Add("Engine", std::vector<float>(40, 3000.0f));
    test.Add("Speed", std::vector<float>(40, 100.0f));
    test.Add("Crawl", std::vector<float>(40, 0.1f));
    for (float v : Evaluate(test, "slip(Engine,Speed)", 40).out) EXPECT_NEAR(v, 1.0f, 1e-5f);
    for (float v : Evaluate(test, "slip(Engine,Crawl)", 40).out) EXPECT_EQ(v, 0.0f);
}

// Three gears at speed/rpm ratios of 0.01, 0.015 and 0.02, 100 samples each,
// after 20 samples at idle.
void AddGearRun(FakeMathSource& test) {
    std::vector<float> rpm, speed;
    for (int i = 0; i < 20; ++i) {
        rpm.push_back(1000.0f);
        speed.push_back(0.0f);
    }
    for (float ratio : {0.01f, 0.015f, 0.02f}) {
        for (int i = 0; i < 100; ++i) {
            rpm.push_back(3000.0f + 40.0f * static_cast<float>(i));
            speed.push_back(rpm.back() * ratio);
        }
    }
    test.Add("Engine", rpm);
    test.Add("Speed #1", speed);
}

TEST(MathEvaluator, GearFindsTheEngagedGear) {
    FakeMathSource test;
    AddGearRun(test);
    const auto gear = Evaluate(test, "gear(Engine, Speed #1, 1, 3)", 320).out;
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(gear[i], 1.0f) << i;  // under the thresholds
    for (int g = 0; g < 3; ++g)
        for (std::size_t i = 30; i < 110; ++i) EXPECT_EQ(gear[20 + 100 * static_cast<std::size_t>(g) + i - 20], 1.0f + static_cast<float>(g)) << g << " " << i;
    // Slip in the same formula does not disturb the gear passes.
    const auto both = Evaluate(test, "gear(Engine, Speed #1, 1, 3) + 0*slip(Engine, Speed #1)", 320).out;
    EXPECT_EQ(both, gear);
}

TEST(MathEvaluator, GearCountsTheTopRatioInTheLastBin) {
    // Steady gears at speed/rpm 0.01, 0.015 and 0.02 after some idle: the top
    // gear's samples all sit exactly on the largest ratio, which must count
    // in the histogram's last bin like any other.
    FakeMathSource test;
    std::vector<float> rpm(20, 1000.0f), speed(20, 0.0f);
    for (float kmh : {40.0f, 60.0f, 80.0f}) {
        rpm.insert(rpm.end(), 100, 4000.0f);
        speed.insert(speed.end(), 100, kmh);
    }
    test.Add("Engine", rpm);
    test.Add("Speed #1", speed);
    const auto gear = Evaluate(test, "gear(Engine, Speed #1, 1, 3)", 320).out;
    for (std::size_t g = 0; g < 3; ++g)
        for (std::size_t i = 25; i < 100; ++i)
            EXPECT_EQ(gear[20 + 100 * g + i], 1.0f + static_cast<float>(g)) << g << " " << i;
}

TEST(MathEvaluator, GearStaysInsideItsTables) {
    FakeMathSource test;
    AddGearRun(test);
    // More gears than the peak list holds, and a reversed range.
    for (float v : Evaluate(test, "gear(Engine, Speed #1, 1, 40)", 320).out) {
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 10.0f);
    }
    for (float v : Evaluate(test, "gear(Engine, Speed #1, 5, 2)", 320).out) EXPECT_EQ(v, 5.0f);
    // A ratio that never varies has no bin width.
    FakeMathSource flat;
    flat.Add("Engine", std::vector<float>(50, 4000.0f));
    flat.Add("Speed #1", std::vector<float>(50, 80.0f));
    for (float v : Evaluate(flat, "gear(Engine, Speed #1, 1, 6)", 50).out) {
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 6.0f);
    }
}

TEST(MathEvaluator, BikeAngleIsLimited) {
    FakeMathSource test;
    std::vector<float> speed, yaw;
    for (int i = 0; i < 60; ++i) {
        speed.push_back(static_cast<float>(i * 5));
        yaw.push_back(static_cast<float>(i * 20 - 600));
    }
    test.Add("v", speed);
    test.Add("w", yaw);
    for (float v : Evaluate(test, "bike_angle(v,w)", 60).out) {
        EXPECT_GE(v, -70.0f);
        EXPECT_LE(v, 70.0f);
    }
}

TEST(MathEvaluator, UnitFlagsSwitchBikeFunctionsToMiles) {
    std::uint8_t mph = 1;
    CQELGestioneMath math(&mph);
    FakeMathSource test;
    const float kmh = Constant("bike_acclat(36,360)");
    EXPECT_NEAR(Evaluate(test, "bike_acclat(36,360)", 10, 10, &math).out[5], kmh * 1.609344f, 1e-4f);
}

}  // namespace
