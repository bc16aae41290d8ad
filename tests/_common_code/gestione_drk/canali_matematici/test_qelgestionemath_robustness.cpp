// Random and mutated formulas through lexer, compiler and evaluator: each one
// either computes or fails with one of the formula codes, and nothing reads
// or writes outside its storage (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "fake_math_source.h"

namespace {

// The seed alone fixes the sequence of draws, so adding or removing a draw anywhere changes all
// the cases that come after it.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    // Uniform enough for picking; independent of the library's distributions
    // so that the cases are the same everywhere.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

private:
    std::mt19937 engine_;
};

// Function names carry their opening bracket, so that pieces glued at random often form the start
// of a call. "123456789", "." and "unknown" are there to be refused by the lexer.
const char* const kPieces[] = {
    "Speed #1", "Speed #2", "Engine", "AccLat", "Empty", "Out", "QEL_Time", "KMH2MS", "INTK", "ODDK",
    "0", "1", "2.5", ".", "10000000", "123456789", "9.806", "(", ")", ",", "+", "-", "*", "/", "^", " ",
    "sqrt(", "exp(", "log(", "ln(", "sin(", "asin(", "abs(", "deriv(", "integ(", "lap_integ(", "min(",
    "max(", "med(", "high_pass(", "band_pass(", "bit_and(", "bit_xor(", "time()", "time(", "bike_angle(",
    "gear(", "slip(", "bike_acclat(", "bike_cornrad(", "GT(", "NE(", "IF(", "atan2(", "unknown", "\xE8",
};

// Whole formulas to be damaged by Mutate: a few edits leave most of the structure standing, so
// faults turn up deep inside otherwise sound text.
const char* const kSeeds[] = {
    "max(Speed #1,Speed #2)",
    "deriv(Speed #1 * KMH2MS) / 9.806",
    "slip(Engine, Speed #1)",
    "sqrt((AccLat^2)+(AccLong^2))",
    "gear(Engine, Speed #1, 1, 6)",
    "(0.5 * 1.23 * FRONTSURF * Cx * (Speed #1 * KMH2MS)^3)/1000",
    "lap_integ(Speed #1 * MPH2FTS)",
    "IF(GT(Engine,3000),bike_angle(Speed #1,AccLat),band_pass(Speed #2,1,2))",
    "(1 - ((Engine - Speed #1) / Engine)) * 100",
    "gear(Engine, Speed #1, -3, 400) + slip(Speed #2, Engine) * time()",
};

std::string RandomSoup(Dice& dice) {
    std::string f;
    const std::size_t pieces = 1 + dice.Below(40);
    for (std::size_t i = 0; i < pieces; ++i) {
        // The range is 1 to 255: a zero byte would end the text early wherever it is handled as a
        // C string.
        if (dice.OneIn(15))
            f += static_cast<char>(1 + dice.Below(255));
        else
            f += kPieces[dice.Below(std::size(kPieces))];
    }
    return f;
}

std::string Mutate(Dice& dice, std::string f) {
    const std::size_t edits = 1 + dice.Below(5);
    for (std::size_t e = 0; e < edits; ++e) {
        // The position may equal the size, which is valid for an insertion at the end but not for
        // erasing or replacing a character; those two cases check it and otherwise do nothing.
        const std::size_t at = dice.Below(f.size() + 1);
        switch (dice.Below(4)) {
        case 0:
            if (!f.empty() && at < f.size()) f.erase(at, 1);
            break;
        case 1:
            // The literal has 14 characters, so the index never reaches its terminating zero.
            f.insert(at, 1, "()+-*/^,. #1aZ"[dice.Below(14)]);
            break;
        case 2:
            if (at < f.size()) f[at] = static_cast<char>(1 + dice.Below(255));
            break;
        default:
            f.insert(at, kPieces[dice.Below(std::size(kPieces))]);
            break;
        }
    }
    return f;
}

// A formula of the grammar, with calls of every arity.
std::string RandomExpression(Dice& dice, int depth) {
    static const char* const kOperands[] = {"Speed #1", "Speed #2", "Engine", "AccLat", "Empty", "Out",
                                            "QEL_Time", "KMH2MS", "INTK", "3", "0", "2.5", ".5", "time()"};
    static const std::pair<const char*, int> kCalls[] = {
        {"sqrt", 1}, {"log", 1}, {"tan", 1}, {"acos", 1}, {"deriv", 1}, {"integ", 1}, {"lap_integ", 1},
        {"min", 2}, {"low_pass", 2}, {"bit_or", 2}, {"bike_angle", 2}, {"slip", 2}, {"bike_cornrad", 2},
        {"LE", 2}, {"EQ", 2}, {"atan2", 2}, {"band_pass", 3}, {"IF", 3}, {"gear", 4}};
    // Every recursive call passes a smaller depth, so this test ends the recursion at zero; the
    // one-in-three draw also stops branches early and varies the shapes.
    if (depth <= 0 || dice.OneIn(3)) return kOperands[dice.Below(std::size(kOperands))];
    switch (dice.Below(4)) {
    case 0: {
        const auto& [name, arity] = kCalls[dice.Below(std::size(kCalls))];
        std::string call = std::string(name) + "(";
        for (int a = 0; a < arity; ++a) call += (a ? "," : "") + RandomExpression(dice, depth - 1);
        return call + ")";
    }
    case 1: return "(" + RandomExpression(dice, depth - 1) + ")";
    // The minus can land after an operator, as in "3*-2.5", which the compiler refuses. Not every
    // expression built here is therefore expected to compute.
    case 2: return "-" + RandomExpression(dice, depth - 1);
    default:
        return RandomExpression(dice, depth - 1) + "+-*/^"[dice.Below(5)] + RandomExpression(dice, depth - 1);
    }
}

// A test with inputs of several periods and lengths, awkward values and laps.
FakeMathSource MakeTest(Dice& dice) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FakeMathSource test;
    std::vector<float> speed, engine, acc;
    for (int i = 0; i < 64; ++i) {
        // The speed climbs by 3 and falls back to zero at sample 50, where 150 % 150 is 0, so
        // divisions by this channel meet zeros.
        speed.push_back(static_cast<float>(i * 3 % 150));
        engine.push_back(1000.0f + static_cast<float>(i * 97 % 9000));
    }
    engine[5] = nan;
    engine[9] = inf;
    engine[13] = -inf;
    // This value is close to the largest float, about 3.4e38, so doubling it already overflows to
    // infinity.
    engine[17] = 3e38f;
    // Seven samples from -3 to 3 bring in negative numbers and zero, for functions such as sqrt,
    // log and acos.
    for (int i = 0; i < 7; ++i) acc.push_back(static_cast<float>(i) - 3.0f);
    test.Add("Speed #1", speed, 10.0f);
    test.Add("Speed #2", std::vector<float>(speed.rbegin(), speed.rend()), 5.0f);
    test.Add("Engine", engine, 20.0f);
    test.Add("AccLat", acc, 100.0f);
    // A channel that exists by name but has no samples: formulas using it pass the lexer, and the
    // evaluator has to cope with having nothing to read.
    test.Add("Empty", {}, 10.0f);
    const std::size_t laps = dice.Below(4);
    // Laps follow one another without gaps, and about one test in three may start them later than
    // zero. There can be no laps at all, and a length of 0 gives a lap that ends where it starts.
    std::uint32_t start = dice.OneIn(3) ? static_cast<std::uint32_t>(dice.Below(1000)) : 0;
    for (std::size_t l = 0; l < laps; ++l) {
        const auto length = static_cast<std::uint32_t>(dice.Below(400));
        test.laps.push_back({start, length});
        start += length;
    }
    return test;
}

// Zero means success, and 100 to 110 is the range of formula errors whose messages the lexer tests
// also check.
bool IsFormulaCode(int code) { return code == 0 || (code >= 100 && code <= 110); }

TEST(MathRobustness, RandomAndMutatedFormulasComputeOrFailWithACode) {
    Dice dice(20240611);
    int computed = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string formula;
        switch (round % 5) {
        case 0: formula = RandomSoup(dice); break;
        case 1: formula = Mutate(dice, kSeeds[dice.Below(std::size(kSeeds))]); break;
        case 2: formula = Mutate(dice, RandomSoup(dice) + kSeeds[dice.Below(std::size(kSeeds))]); break;
        case 3: formula = Mutate(dice, RandomExpression(dice, 5)); break;
        default: formula = RandomExpression(dice, 6); break;
        }
        // About one formula in twenty gets 250 to 279 opening brackets in front. This drives
        // nesting very deep and puts the length on both sides of 255 characters.
        if (dice.OneIn(20)) formula = std::string(250 + dice.Below(30), '(') + formula;

        FakeMathSource test = MakeTest(dice);
        CQELGestioneMath math;
        math.SetDefaultMathChannels();
        tagMATH_CONSTANT integer;
        integer.type = '0';
        std::strcpy(integer.name, "INTK");
        integer.value = MathValueCell::FromInt(-7);
        tagMATH_CONSTANT odd;  // a hand-edited type byte that is also a token code
        odd.type = 3;
        std::strcpy(odd.name, "ODDK");
        odd.value = MathValueCell::FromFloat(0.5f);
        math.ConstantDefs().push_back(integer);
        math.ConstantDefs().push_back(odd);

        const float periods[] = {10.0f, 1.0f, 7.5f, 250.0f};
        // The returned index identifies the computed channel in both the test and its later copy.
        // The second argument can be 0.
        const int channel = test.AddMath(formula, dice.Below(80), periods[dice.Below(4)]);

        // The codes first, on the same engine state ComputeMathChannel builds.
        math.BuildSymbolTable(&test, &math.ChannelDefs());
        math.SetFormulaText(formula);
        int code = -1, position = -1, length = -1;
        int ok = math.Tokenize(code, position, &length);
        // The compiler runs only on a token list the lexer accepted; otherwise the code and
        // position of the lexer stay in place for the checks below.
        if (ok) ok = math.Parse(code, position);
        ASSERT_TRUE(IsFormulaCode(code)) << formula << " code " << code;
        // The return value and the code must agree: nonzero exactly when the code is 0.
        ASSERT_EQ(ok != 0, code == 0) << formula;
        if (!ok) {
            // The outputs start at -1, so this also catches a refusal that never wrote its
            // position.
            ASSERT_GE(position, 0) << formula;
        }
        ASSERT_LE(math.CodeLength(), CQELGestioneMath::kCodeSize);
        // The tokens and the symbol table of this trial run are released before ComputeMathChannel
        // does the same work for itself.
        math.FreeTokens();
        math.FreeSymbolTable();

        // The copy must be taken before the first computation, which writes its samples into test;
        // both runs then start from the same data.
        FakeMathSource twin = test;
        const int result = math.ComputeMathChannel(test, channel);
        ASSERT_EQ(result, ok) << formula;
        // The fault kept is the one the lexer or the compiler gave, inside the formula.
        ASSERT_EQ(math.LastFormulaFault().code, code) << formula;
        // The offset may equal the text length, because a fault can lie at the end of the formula,
        // as with a missing operand in "1+".
        ASSERT_LE(static_cast<std::size_t>(math.LastFormulaFault().offset), std::strlen(math.FormulaText())) << formula;
        (result ? computed : refused) += 1;

        // Sample by sample gives the same bits as block by block.
        math.SetBlockEvaluation(false);
        // The same engine computes again with only the evaluation mode changed, so any difference
        // in the result comes from that mode or from state left by the first run.
        ASSERT_EQ(math.ComputeMathChannel(twin, channel), result);
        const auto& blocks = test.channels[static_cast<std::size_t>(channel)].samples;
        const auto& single = twin.channels[static_cast<std::size_t>(channel)].samples;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // Any NaN matches any other NaN, whatever its bits. Other values are compared by bits,
            // which is stricter than ==: 0 and -0 count as different.
            const bool same = std::isnan(blocks[i]) ? std::isnan(single[i])
                                                    : MathValueCell::FromFloat(blocks[i]).bits ==
                                                          MathValueCell::FromFloat(single[i]).bits;
            ASSERT_TRUE(same) << formula << " sample " << i << ": " << blocks[i] << " vs " << single[i];
        }
    }
    // Both outcomes are well represented, so the run exercises the evaluator.
    EXPECT_GT(computed, 300);
    EXPECT_GT(refused, 300);
}

}  // namespace
