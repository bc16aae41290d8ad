// Formula lexer and compiler: tokens, error codes with their positions, and
// the programs the compiler emits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "fake_math_source.h"

using namespace mathcodes;

namespace {

// An engine with channels "Speed #1", "Speed #2", "Engine" in its symbol
// table and the built-in constants.
struct Lexed {
    CQELGestioneMath math;
    FakeMathSource test;
    // The starting value -99 is none of the codes or positions the tests expect, so a Tokenize
    // that leaves an output unwritten makes the comparison fail.
    int result = -99, position = -99, length = -99;
    int ok = 0;

    // Definitions and symbol table come before the text, because Tokenize resolves names through
    // that table. Each channel gets a single zero sample: these tests look at names and emitted
    // code, not at computed values. A channel's place in the list becomes its index, so "Speed #2"
    // is 1.
    explicit Lexed(const std::string& formula, std::vector<std::string> channels = {"Speed #1", "Speed #2", "Engine"}) {
        for (auto& name : channels) test.Add(name, {0.0f});
        math.SetDefaultMathChannels();
        math.BuildSymbolTable(&test, &math.ChannelDefs());
        math.SetFormulaText(formula);
        ok = math.Tokenize(result, position, &length);
    }
    // The list includes the closing kEnd token, so an empty formula still gives one code.
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const auto& t : math.Tokens()) codes.push_back(t.code);
        return codes;
    }
    // Works on the token list the constructor left behind, so it means something only when ok is
    // 1.
    int Compile(int& error, int& at) { return math.Parse(error, at); }
};

// The bare numbers are function codes: 80 is max, 88 is time and 90 is gear. "1.5.2" is no error
// for the lexer: the second point ends the first number, and 1.5 and .2 come out as two reals side
// by side.
TEST(MathLexer, TokenCodesOfTypicalFormulas) {
    struct Case {
        const char* formula;
        std::vector<int> codes;
    } cases[] = {
        {"", {kEnd}},
        {"max(Speed #1,Speed #2)", {80, kOpen, kChannel, kComma, kChannel, kClose, kEnd}},
        {"1+2.5-3*4/5^6", {kInteger, kPlus, kReal, kMinus, kInteger, kTimes, kInteger, kDivide, kInteger, kPower, kInteger, kEnd}},
        {"KMH2MS * .5", {kRealConstant, kTimes, kReal, kEnd}},
        {"1.5.2", {kReal, kReal, kEnd}},
        {"QEL_Time + time()", {kMathChannel, kPlus, 88, kOpen, kClose, kEnd}},
        {"gear(Engine, Speed #1, 1, 6)", {90, kOpen, kChannel, kComma, kChannel, kComma, kInteger, kComma, kInteger, kClose, kEnd}},
    };
    for (const auto& c : cases) {
        Lexed lx(c.formula);
        EXPECT_EQ(lx.ok, 1) << c.formula;
        EXPECT_EQ(lx.result, 0) << c.formula;
        // On success the position is the number of tokens with the end token counted, not the
        // place of a fault: 1 for the empty formula, 7 for the max call.
        EXPECT_EQ(lx.position, static_cast<int>(c.codes.size())) << c.formula;
        EXPECT_EQ(lx.Codes(), c.codes) << c.formula;
    }
}

TEST(MathLexer, PositionsLeaveOutTrailingBlanks) {
    Lexed lx("max(Speed #1,Speed #2)");
    ASSERT_EQ(lx.math.Tokens().size(), 7u);
    // The unary plus passes a promoted copy of the field, so the macro compares and prints an
    // ordinary number.
    EXPECT_EQ(+lx.math.Tokens()[0].argumentCount, 2);
    // Offsets are zero-based characters and last is inclusive: the second name starts after
    // "max(Speed #1," (13 characters) and its eight characters end at 20.
    EXPECT_EQ(+lx.math.Tokens()[4].first, 13);
    EXPECT_EQ(+lx.math.Tokens()[4].last, 20);
    EXPECT_EQ(+lx.math.Tokens()[4].index, 1);

    // A name may hold blanks inside, so the scan has to pass the blank at offset 8 before the star
    // shows that the name is over. That blank must not count: last stays at 7.
    Lexed star("Speed #1 * 2");
    ASSERT_EQ(star.Codes(), (std::vector<int>{kChannel, kTimes, kInteger, kEnd}));
    EXPECT_EQ(+star.math.Tokens()[0].first, 0);
    EXPECT_EQ(+star.math.Tokens()[0].last, 7);
    EXPECT_EQ(star.math.Tokens()[2].value.AsInt(), 2);
}

TEST(MathLexer, NumberValues) {
    // Ten million is the largest integer accepted; one more is refused in the error table below.
    // Token 1 is the plus, so the two halves of "1.5.2" are tokens 2 and 3.
    Lexed lx("10000000 + 1.5.2");
    ASSERT_EQ(lx.result, 0);
    EXPECT_EQ(lx.math.Tokens()[0].value.AsInt(), 10000000);
    EXPECT_FLOAT_EQ(lx.math.Tokens()[2].value.AsFloat(), 1.5f);
    EXPECT_FLOAT_EQ(lx.math.Tokens()[3].value.AsFloat(), 0.2f);

    // An unknown name does not cut the list short: it keeps its own token and the end token still
    // follows.
    Lexed digitsThenName("2abc");
    EXPECT_EQ(digitsThenName.Codes(), (std::vector<int>{kInteger, kUnknownName, kEnd}));
    EXPECT_EQ(digitsThenName.result, kUnknownIdentifier);
    EXPECT_EQ(digitsThenName.position, 1);
}

// The position has two units. For kUnknownSymbol it is a character offset and the length counts
// characters: in "3 + 10000001" the number starts at character 4 and is 8 long. For the other
// codes it is a token index with length 1: in "1 + nosuch * 2" the name is token 2, though it
// starts at character 4.
TEST(MathLexer, ErrorCodesWithPositionAndLength) {
    struct Case {
        const char* formula;
        int code, position, length;
    } cases[] = {
        {"1 +\t2", kUnknownSymbol, 3, 1},         // a tab is not allowed
        {"Speed #1 $ 2", kUnknownSymbol, 9, 1},
        {"3 + 10000001", kUnknownSymbol, 4, 8},   // above ten million
        {"123456789", kUnknownSymbol, 0, 9},      // nine digits refused before reading
        {"2 * .", kUnknownSymbol, 4, 1},          // a lone point
        {"SQRT(4)", kUnknownIdentifier, 0, 1},    // names keep their case
        {"1 + nosuch * 2", kUnknownIdentifier, 2, 1},
        {"sqrt((4)", kBracketsOpen, 5, 1},        // index of the end token
        {"sqrt(4))", kBracketUnopened, 4, 1},
        {"max(1)", kWrongArgumentCount, 0, 1},
        {"1+time(1)", kWrongArgumentCount, 2, 1},
        {"sqrt(1,2)", kWrongArgumentCount, 0, 1},
    };
    for (const auto& c : cases) {
        Lexed lx(c.formula);
        EXPECT_EQ(lx.ok, 0) << c.formula;
        EXPECT_EQ(lx.result, c.code) << c.formula;
        EXPECT_EQ(lx.position, c.position) << c.formula;
        EXPECT_EQ(lx.length, c.length) << c.formula;
    }
}

// Passing here does not make a formula valid. "max(1,)" and "sqrt+1" get through the lexer and are
// refused by the compiler, at tokens 4 and 1. In the nested max the inner comma must count for the
// inner call only, or the outer one would seem to have three arguments.
TEST(MathLexer, ArgumentCheckLooksOnlyAtCommas) {
    for (const char* formula : {"time()", "max(1,)", "max(max(1,2),3)", "sqrt+1"}) {
        Lexed lx(formula);
        EXPECT_EQ(lx.result, 0) << formula;
    }
}

TEST(MathLexer, ConstantHidesChannelAndChannelHidesFunction) {
    CQELGestioneMath math;
    FakeMathSource test;
    test.Add("Engine", {0.0f});
    test.Add("gear", {0.0f});
    test.Add("Speed #1", {0.0f});
    tagMATH_CONSTANT k;
    k.type = '1';
    std::strcpy(k.name, "Engine");
    // The constant has to be in the list before BuildSymbolTable runs, since the table is what
    // decides which of two equal names wins.
    math.ConstantDefs().push_back(k);
    math.BuildSymbolTable(&test, &math.ChannelDefs());
    math.SetFormulaText("gear(Engine, Speed #1, 1, 6)");
    int result = 0, position = 0;
    // The length output is optional, hence the null pointer. The result is not checked because
    // only the choice of symbol matters: "gear" is now a channel followed by a bracket.
    math.Tokenize(result, position, nullptr);
    ASSERT_GE(math.Tokens().size(), 3u);
    EXPECT_EQ(+math.Tokens()[0].code, kChannel);
    EXPECT_EQ(+math.Tokens()[2].code, kRealConstant);
}

// A hex escape takes in every hex digit after it, so each one here is followed by a blank or the
// closing quote. A letter such as "a" right after it would change the byte.
TEST(MathLexer, HighBytesAreLetters) {
    // Windows-1252 names: 0xE8 (e grave) and 0xB0 (degree sign).
    Lexed lx("Temp\xB0 + Vel\xE8", {"Temp\xB0", "Vel\xE8"});
    EXPECT_EQ(lx.result, 0);
    EXPECT_EQ(lx.Codes(), (std::vector<int>{kChannel, kPlus, kChannel, kEnd}));
    EXPECT_TRUE(CQELGestioneMath::IsAlphaExt(0xE8));
    EXPECT_FALSE(CQELGestioneMath::IsAlphaExt('1'));
}

TEST(MathLexer, FunctionTableHelpers) {
    std::int16_t count = -1;
    EXPECT_EQ(CQELGestioneMath::FindFunction("band_pass", count), 83);
    EXPECT_EQ(count, 3);
    // The count is reset so that the failed lookup can be seen to leave it alone; the prototype
    // text below obeys the same rule.
    count = -1;
    EXPECT_EQ(CQELGestioneMath::FindFunction("Not", count), kNotFound);
    EXPECT_EQ(count, -1);
    std::string prototype = "untouched";
    EXPECT_EQ(CQELGestioneMath::GetFunctionPrototype(87, prototype), kNotFound);
    EXPECT_EQ(prototype, "untouched");
    EXPECT_EQ(CQELGestioneMath::GetFunctionPrototype(90, prototype), 90);
    EXPECT_EQ(prototype, "(RPM,SPEED,minGearN,maxGearN)");
    // The text gains one comma fewer than the function has arguments, so gear with four gets
    // three. One argument, none, and an unknown name all give a bare pair of brackets.
    for (auto [in, out] : {std::pair{"max", "max(,)"}, {"gear", "gear(,,,)"}, {"sqrt", "sqrt()"}, {"time", "time()"}, {"nope", "nope()"}}) {
        std::string text = in;
        CQELGestioneMath::AppendFunctionArgs(text);
        EXPECT_EQ(text, out);
    }
    // Trim works in place and needs a writable array; the blank between the letters stays.
    char text[] = "  a b  ";
    CQELGestioneMath::Trim(text);
    EXPECT_STREQ(text, "a b");
}

// --- Compiler ---------------------------------------------------------------

std::vector<std::uint8_t> Program(const std::string& formula, int* errorOut = nullptr, int* positionOut = nullptr) {
    Lexed lx(formula);
    // This check does not stop the helper: after a lexer failure the compile step still runs on
    // whatever tokens there are.
    EXPECT_EQ(lx.result, 0) << formula;
    int error = -99, position = -99;
    const int ok = lx.Compile(error, position);
    if (errorOut) *errorOut = error;
    if (positionOut) *positionOut = position;
    // A refused formula gives an empty vector, so callers that expect a refusal read the code and
    // position through the pointers.
    if (!ok) return {};
    // The bytes are copied out because the engine that owns them is destroyed on return.
    return std::vector<std::uint8_t>(lx.math.Code(), lx.math.Code() + lx.math.CodeLength());
}

// An immediate load takes six bytes: opcode 4, a type byte (0 integer, 1 float) and four value
// bytes, lowest first. The float -1 is 0xBF800000 and so reads 00 00 80 BF. Loads by index take
// four: opcode, type byte and a two-byte index, again lowest first.
TEST(MathCompiler, EmitsPostfixProgram) {
    // 1+2*3: load 1, load 2, load 3, mul, add.
    EXPECT_EQ(Program("1+2*3"), (std::vector<std::uint8_t>{4, 0, 1, 0, 0, 0, 4, 0, 2, 0, 0, 0, 4, 0, 3, 0, 0, 0, 11, 9}));
    EXPECT_EQ(Program("time()"), (std::vector<std::uint8_t>{38, 0}));
    // A leading minus multiplies the first term by the float -1.
    EXPECT_EQ(Program("-2"), (std::vector<std::uint8_t>{4, 0, 2, 0, 0, 0, 4, 1, 0x00, 0x00, 0x80, 0xBF, 11}));
    // Speed #2 is channel 1; KMH2MS the real constant 2; QEL_Time definition 11.
    EXPECT_EQ(Program("max(Speed #2, KMH2MS) - QEL_Time"),
              (std::vector<std::uint8_t>{7, 1, 1, 0, 5, 1, 2, 0, 30, 2, 8, 1, 11, 0, 10}));
}

// The opcode table: each record's opcode is its place, and its name field
// holds the name padded with blanks to 14 characters, then zero bytes.
TEST(MathCompiler, OpcodeTableNamesFillTheirFields) {
    const std::pair<int, const char*> some[] = {
        {0, "No Operations"}, {4, "Load Immediate"}, {9, "Execute Add"}, {17, "Function Ln"}, {51, "Function Atan2"}};
    for (int op = 0; op < 52; ++op) {
        const tagMATH_OPCODE& record = MATH_OPCODE_TABLE[op];
        SCOPED_TRACE(op);
        EXPECT_EQ(record.opcode, op);
        // Building the string with an explicit length keeps any zero byte inside it, so a name
        // that ends early is found. Without the length the string would simply stop there.
        EXPECT_EQ(std::string(record.name, 14).find('\0'), std::string::npos);
        EXPECT_EQ(record.name[14], '\0');
        EXPECT_EQ(record.name[15], '\0');
        EXPECT_NE(record.name[0], ' ');
    }
    for (const auto& [op, name] : some) {
        std::string field(MATH_OPCODE_TABLE[op].name, 14);
        // "Execute Add" has 11 characters and needs three blanks; "Load Immediate" has exactly 14
        // and needs none.
        EXPECT_EQ(field, std::string(name) + std::string(14 - std::strlen(name), ' '));
    }
}

TEST(MathCompiler, ChannelWinsOverDefinitionOfTheSameName) {
    Lexed lx("QEL_Gear * 2", {"Speed #1", "QEL_Gear"});
    int error = 0, position = 0;
    ASSERT_EQ(lx.Compile(error, position), 1);
    EXPECT_EQ(lx.math.Code()[0], opLoadInputCh);
    // Byte 2 is the low byte of the channel index, and "QEL_Gear" is the second input, hence 1.
    EXPECT_EQ(lx.math.Code()[2], 1);
}

// Positions are token indexes here. Each formula must pass the lexer, since Program expects that.
// "2*-3" fails at token 2 because a minus sign is taken only at the start of an expression, not
// after an operator.
TEST(MathCompiler, ErrorCodesWithTokenPosition) {
    struct Case {
        const char* formula;
        int code, position;
    } cases[] = {
        {"", kEmptyFormula, 0},
        {"sqrt+1", kNeedOpenBracket, 1},
        {"sqrt(1(2))", kNeedCloseBracket, 3},
        {"2*-3", kBadElement, 2},
        {"max(1,)", kBadElement, 4},
        {"max(1(2),3)", kNeedComma, 3},
        {"1+", kBadElement, 2},
    };
    for (const auto& c : cases) {
        int error = -1, position = -1;
        EXPECT_TRUE(Program(c.formula, &error, &position).empty()) << c.formula;
        EXPECT_EQ(error, c.code) << c.formula;
        EXPECT_EQ(position, c.position) << c.formula;
    }
}

TEST(MathCompiler, TrailingTokensAreIgnored) {
    int error = -1, position = -1;
    const auto program = Program("(1)(2)", &error, &position);
    EXPECT_EQ(error, 0);
    // Parsing stops after the first bracket pair, yet the position reported is 7, the full token
    // count with the end token.
    EXPECT_EQ(position, 7);
    EXPECT_EQ(program, (std::vector<std::uint8_t>{4, 0, 1, 0, 0, 0}));
}

TEST(MathCompiler, ProgramNeverPassesItsStorage) {
    // A token list far longer than any 255-character formula makes:
    // 1+1+1+... compiles to 7 bytes per term.
    CQELGestioneMath math;
    // Tokens are pushed straight into the engine's list, which bypasses the lexer and its limit on
    // formula length.
    auto& tokens = math.TokenList();
    for (int i = 0; i < 400; ++i) {
        tagMATH_TOKEN one;
        one.code = kInteger;
        one.value = MathValueCell::FromInt(1);
        tokens.push_back(one);
        tagMATH_TOKEN plus;
        plus.code = kPlus;
        tokens.push_back(plus);
    }
    // Dropping the last plus leaves 400 ones and 399 additions, a valid sum of 400 * 6 + 399 =
    // 2799 bytes, so running out of room is the only reason to refuse it.
    tokens.pop_back();
    tagMATH_TOKEN end;
    end.code = kEnd;
    tokens.push_back(end);
    int error = 0, position = 0;
    EXPECT_EQ(math.Parse(error, position), 0);
    EXPECT_EQ(error, kNoMemory);
    EXPECT_LE(math.CodeLength(), CQELGestioneMath::kCodeSize);
}

TEST(MathCompiler, LongestFormulasFit) {
    // The worst cases of 255 characters: chains of leading minus signs and of
    // one-digit numbers.
    std::string minus;
    while (minus.size() + 2 <= 255) minus += "1-";
    // The loop stops at 254 characters, and this digit brings the formula to exactly 255: 128
    // numbers and 127 operators. The minus chain compiles to 128 * 6 + 127 = 895 bytes, which must
    // fit in the code storage.
    minus += "1";
    std::string power;
    while (power.size() + 2 <= 255) power += "9^";
    power += "9";
    for (const auto& formula : {minus, power}) {
        int error = -1;
        EXPECT_FALSE(Program(formula, &error).empty());
        EXPECT_EQ(error, 0);
    }
}

TEST(MathMessages, CodesToTexts) {
    std::string text, key, table;
    CQELGestioneMath::GetMathMessage(105, text, key, table);
    EXPECT_EQ(text, "Error: the number of parameters of the function is not correct");
    EXPECT_EQ(key, "ID_MSGAPP_258");
    EXPECT_EQ(table, "MSG_TABLE_MATH");
    // A code outside the formula range, such as 7, gets the general text, whose key 264 comes
    // right after the 263 of code 110.
    CQELGestioneMath::GetMathMessage(7, text, key, table);
    EXPECT_EQ(text, "General error: it is not possible to interpretate the formula");
    EXPECT_EQ(key, "ID_MSGAPP_264");
    for (int code = 100; code <= 110; ++code) {
        CQELGestioneMath::GetMathMessage(code, text, key, table);
        EXPECT_EQ(key, "ID_MSGAPP_" + std::to_string(code + 153));
    }
}

}  // namespace
