#pragma once
// The math-channel engine of one loaded test: the user's channel and constant
// definitions with their ".QMC" files, and the formula language (lexer,
// compiler to a small stack-machine program, evaluator with its function
// library) that computes a math channel's samples from the other channels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath_input.h"

class CQELGestioneTestDRK;

#pragma pack(push, 1)

// A 4-byte cell that holds either a 32-bit integer or a 32-bit float,
// depending on a flag or type kept beside it. Packed, so that it can sit at
// any offset of the packed records below.
struct MathValueCell {
    std::uint32_t bits = 0;

    float AsFloat() const { float f; std::memcpy(&f, &bits, 4); return f; }
    std::int32_t AsInt() const { std::int32_t i; std::memcpy(&i, &bits, 4); return i; }
    static MathValueCell FromFloat(float f) { MathValueCell c; std::memcpy(&c.bits, &f, 4); return c; }
    static MathValueCell FromInt(std::int32_t i) { MathValueCell c; std::memcpy(&c.bits, &i, 4); return c; }
};
static_assert(sizeof(MathValueCell) == 4 && alignof(MathValueCell) == 1);

// One math-channel definition ("Math Channel %d" section of a definition file).
struct tagMATH_CHANNEL {
    char name[20];
    char unit[10];
    std::int32_t insert;
    std::int32_t correct;
    std::int32_t speedRef;
    std::int32_t qel;
    std::int16_t filter;
    std::int16_t category;
    std::int16_t frequency;
    float zero;
    float span;
    char formula[256];
    char secondText[256];
    std::int32_t secondValue;

    tagMATH_CHANNEL() { std::memset(this, 0, sizeof(*this)); }
};
static_assert(sizeof(tagMATH_CHANNEL) == 20 + 10 + 16 + 6 + 8 + 256 + 256 + 4);

// One named constant ("Math Constant %d" section). type '0' (48) is an
// integer constant, any other byte a real one.
struct tagMATH_CONSTANT {
    char type;
    char name[33];
    MathValueCell value;

    tagMATH_CONSTANT() : type(0), value() { std::memset(name, 0, sizeof(name)); }
};
static_assert(sizeof(tagMATH_CONSTANT) == 38);

struct tagMATH_MSG_ENTRY {
    std::int32_t code;
    char key[20];
    char text[100];
};

struct tagMATH_TOKEN {
    std::int8_t code = 0;
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::int16_t index = 0;
    std::int16_t argumentCount = 0;
    MathValueCell value;
};
static_assert(sizeof(tagMATH_TOKEN) == 13);

struct tagMATH_FUNCTION {
    std::int8_t code;
    char name[33];
    std::int16_t argumentCount;
    char prototype[100];
};
static_assert(sizeof(tagMATH_FUNCTION) == 136);

struct tagMATH_SYMBOL {
    std::uint8_t kind;
    char name[33];
    std::uint16_t index;
};
static_assert(sizeof(tagMATH_SYMBOL) == 36);

// One entry of the opcode table: opcode, total instruction length, name.
struct tagMATH_OPCODE {
    std::uint8_t opcode;
    std::uint8_t length;
    char name[16];
};
static_assert(sizeof(tagMATH_OPCODE) == 18);

#pragma pack(pop)

// One input of an evaluation: a channel resampled to the computed channel's
// period and length. `current` is the index of the element the running
// sample step reads.
struct tagMATH_INPUT {
    std::vector<float> samples;
    std::size_t current = 0;
};

extern const tagMATH_MSG_ENTRY MSG_TABLE_MATH[13];
extern const tagMATH_FUNCTION MATH_FUNCTION_TABLE[38];
extern const tagMATH_OPCODE MATH_OPCODE_TABLE[52];

namespace mathcodes {
// Token codes.
constexpr std::int8_t kEnd = 1, kComma = 2, kOpen = 3, kClose = 4;
constexpr std::int8_t kInteger = 16, kReal = 17;
constexpr std::int8_t kPlus = 32, kMinus = 33, kTimes = 34, kDivide = 35, kPower = 36;
constexpr std::int8_t kIntConstant = 48, kRealConstant = 49, kRawChannel = 50;
constexpr std::int8_t kChannel = 51, kMathChannel = 52;
constexpr std::int8_t kUnknownName = 126, kNotFound = 127;
// Opcodes.
constexpr std::uint8_t opNop = 0, opLoadImmediate = 4, opLoadConstant = 5, opLoadRawCh = 6,
                       opLoadInputCh = 7, opLoadMathCh = 8, opAdd = 9, opSub = 10, opMul = 11,
                       opDiv = 12, opPow = 13, opFirstFunction = 14, opGear = 40, opSlip = 41,
                       opAtan2 = 51, opCount = 52;
// Result codes of the lexer and the compiler.
constexpr int kOk = 0, kUnknownSymbol = 100, kNoMemory = 101, kUnknownIdentifier = 102,
              kBracketsOpen = 103, kBracketUnopened = 104, kWrongArgumentCount = 105,
              kNeedOpenBracket = 106, kNeedCloseBracket = 107, kBadElement = 108,
              kNeedComma = 109, kEmptyFormula = 110;
}  // namespace mathcodes

class CQELGestioneMath {
public:
    static constexpr std::size_t kCodeSize = 2048;
    static constexpr int kCallStates = 50;   // per-call state entries of each stateful function
    static constexpr int kHistogramBins = 50;
    static constexpr int kMaxGears = 10;
    static constexpr unsigned kStackCapacity = 128;

    explicit CQELGestioneMath(const std::uint8_t* unitFlags = nullptr);
    virtual ~CQELGestioneMath();
    CQELGestioneMath(const CQELGestioneMath&) = delete;
    CQELGestioneMath& operator=(const CQELGestioneMath&) = delete;

    // --- Definitions and files -------------------------------------------
    void SetUnitFlags(const std::uint8_t* unitFlags) { unitFlags_ = unitFlags; }
    void SetStackCapacity(unsigned count);

    // Rewrites the defaults file and creates the user file when it is
    // missing; 1 when it created the user file, 0 otherwise.
    int InitMathFiles();
    void ReadMathFile();
    void WriteMathFile(std::string_view name);
    void SetDefaultMathChannels();
    std::string GetMathFilePath(std::string_view name) const;
    std::string GetDefaultsFilePath() const;
    static void GetMathMessage(int code, std::string& message, std::string& key, std::string& tableName);

    int ReadMathFileFrom(const std::string& path, std::vector<tagMATH_CHANNEL>& channels,
                         std::vector<tagMATH_CONSTANT>& constants) const;
    // 1 when the file was written, 0 when it could not be (the old file is
    // then left as it was).
    int WriteMathFileTo(const std::string& path, const std::vector<tagMATH_CHANNEL>& channels,
                        const std::vector<tagMATH_CONSTANT>& constants) const;

    int CopyChannelDefsFrom(const std::vector<tagMATH_CHANNEL>& source);
    int CopyConstantDefsFrom(const std::vector<tagMATH_CONSTANT>& source);
    int CopyChannelDefsTo(std::vector<tagMATH_CHANNEL>& target) const;
    int CopyConstantDefsTo(std::vector<tagMATH_CONSTANT>& target) const;
    int FindFirstInserted(int& position, tagMATH_CHANNEL& channel) const;
    int FindNextInserted(int& position, tagMATH_CHANNEL& channel, int previous) const;

    std::vector<tagMATH_CHANNEL>& ChannelDefs() { return channelDefs_; }
    const std::vector<tagMATH_CHANNEL>& ChannelDefs() const { return channelDefs_; }
    std::vector<tagMATH_CONSTANT>& ConstantDefs() { return constantDefs_; }
    const std::vector<tagMATH_CONSTANT>& ConstantDefs() const { return constantDefs_; }

    // --- Lexer --------------------------------------------------------------
    // Copies a formula into the lexer's input, cut at 255 characters.
    void SetFormulaText(std::string_view formula);
    const char* FormulaText() const { return formulaText_; }
    int Tokenize(int& result, int& position, int* length);
    void FreeTokens() { tokens_.clear(); }
    const std::vector<tagMATH_TOKEN>& Tokens() const { return tokens_; }
    // The compiler's input; the lexer appends to it.
    std::vector<tagMATH_TOKEN>& TokenList() { return tokens_; }

    static int IsFunctionCode(std::int8_t code) { return code >= 64 && code <= 101 ? 1 : 0; }
    static std::int8_t FindFunction(std::string_view name, std::int16_t& argumentCount);
    static std::int8_t GetFunctionPrototype(std::int8_t code, std::string& prototype);
    static std::int8_t FindFunctionPrototype(std::int8_t code, std::string& prototype);
    static void AppendFunctionArgs(std::string& text);
    static bool IsAlphaExt(unsigned char c);
    static bool IsAlnumExt(unsigned char c);
    static void Trim(char* text);
    static void TrimLeft(char* text);
    static void TrimRight(char* text);

    // --- Compiler -----------------------------------------------------------
    int BuildSymbolTable(const MathInputSource* test, const std::vector<tagMATH_CHANNEL>* definitions);
    void FreeSymbolTable() { symbols_.clear(); }
    const std::vector<tagMATH_SYMBOL>& Symbols() const { return symbols_; }
    int Parse(int& error, int& position);
    const std::uint8_t* Code() const { return code_; }
    std::size_t CodeLength() const { return codeLength_; }

    // --- Evaluator ----------------------------------------------------------
    // Why the last ComputeMathChannel could not compile its formula: the
    // lexer's or the compiler's code (0 when it compiled), the character of the
    // formula from 0 where the fault lies, and the text found there (empty at
    // the end of the formula).
    struct FormulaFault {
        int code = 0;
        int offset = 0;
        std::string text;
    };
    const FormulaFault& LastFormulaFault() const { return lastFault_; }
    int ComputeMathChannel(MathInputSource& test, int channel);
    // The same over a loaded test (qelgestionemath_testdrk.cpp).
    int ComputeMathChannel(CQELGestioneTestDRK* test, int channel);
    int RunCode(MathInputSource& test, int channel);
    int PrepareInputs(const MathInputSource& test, int channel, std::vector<tagMATH_INPUT>& slots);
    void Execute(MathInputSource& test, int channel, std::int16_t pass, int slotCount,
                 std::vector<tagMATH_INPUT>& slots);
    // Programs run over blocks of samples when their stack depth can be
    // planned, else sample by sample; both give the same results, and
    // turning blocks off lets the tests compare them.
    void SetBlockEvaluation(bool on) { blockEvaluation_ = on; }
    static int CountPasses(const std::uint8_t* code, std::size_t length);
    static int NeedsInputSmoothing(const std::uint8_t* code, std::size_t length);
    int ExecuteInstruction(std::int8_t opcode, const std::uint8_t* instruction,
                           const std::vector<tagMATH_INPUT>& slots);

    int PushValue(float value) {
        if (stackTop_ >= stackCapacity_) return 0;
        stackCells_[stackTop_++] = value;
        return 1;
    }
    int PopValue(float* out) {
        if (stackTop_ == 0) return 0;
        *out = stackCells_[--stackTop_];
        return 1;
    }

    // One routine per opcode; 1 goes on with the program, 0 ends the sample's program.
    int LoadImmediate(const std::uint8_t* instruction);
    int LoadConstant(const std::uint8_t* instruction);
    int LoadRawCh(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots);
    int LoadInputCh(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots);
    int LoadMathCh(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots);
    int ExecuteAdd();
    int ExecuteSub();
    int ExecuteMul();
    int ExecuteDiv();
    int ExecutePow();
    int FunctionSqrt();
    int FunctionExp();
    int FunctionLog();
    int FunctionLn();
    int FunctionSin();
    int FunctionCos();
    int FunctionTan();
    int FunctionAsin();
    int FunctionAcos();
    int FunctionAtan();
    int FunctionAbs();
    int FunctionDeriv();
    int FunctionInteg();
    int FunctionLint();
    int FunctionMin();
    int FunctionMed();
    int FunctionMax();
    int FunctionHighP();
    int FunctionLowP();
    int FunctionBandP();
    int FunctionAnd();
    int FunctionOr();
    int FunctionXor();
    int FunctionNot();
    int FunctionTime();
    int FunctionAngle();
    int FunctionGear();
    int FunctionSlip();
    int FunctionBikAL();
    int FunctionBikCR();
    int FunctionGT();
    int FunctionGE();
    int FunctionLT();
    int FunctionLE();
    int FunctionEQ();
    int FunctionNE();
    int FunctionIF();
    int FunctionAtan2();

private:
    // Lexer helpers.
    int CheckCharacters(int& position) const;
    int CheckTokens(int& result, int& position) const;
    int FindConstantDef(std::string_view name, std::int16_t& index);
    int FindSymbol(std::string_view name, std::int16_t& index);
    void AppendToken(std::int8_t code, int first, int last, int index, int argumentCount,
                     MathValueCell value);

    // Keeps why the formula in formulaText_ was refused, while its tokens are
    // still there: `position` as the lexer or the compiler gave it.
    void NoteFormulaFault(int code, int position, int length);

    // Parser levels and emitters.
    const tagMATH_TOKEN& CurrentToken() const;
    int ParseExpression(int& error, int& position, int single);
    int ParseTerm(int& error, int& position, int single);
    int ParsePower(int& error, int& position, int single);
    int ParseOperand(int& error, int& position);
    int ParseFunctionCall(int& error, int& position);
    int Fail(int& error, int& position, int code);
    bool EmitValue(std::uint8_t opcode, std::uint8_t flag, MathValueCell value);
    bool EmitIndex(std::uint8_t opcode, std::uint8_t flag, std::uint16_t index);
    bool EmitShortOperand(std::uint8_t opcode, std::uint8_t flag, std::uint16_t index);
    bool EmitOpcode(std::uint8_t opcode);
    bool EmitCall(std::uint8_t opcode, std::uint8_t argumentCount);

    // Evaluator helpers.
    int LoadSlot(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots);
    // The program of one pass, decoded once: loads carry their value or
    // their input array, so a sample step does no decoding.
    struct DecodedInstruction {
        std::uint8_t opcode;
        float value;
        const float* input;
    };
    void DecodeProgram(const std::vector<tagMATH_INPUT>& slots, std::vector<DecodedInstruction>& program) const;
    // Runs the decoded program for sample i; the stack holds its values after.
    void RunProgram(const std::vector<DecodedInstruction>& program, std::size_t i);
    int RunFunction(std::uint8_t opcode);
    // The same program run instruction by instruction over blocks of
    // samples; used when the program's stack depth is known to stay within
    // the stack, which is so for every program the compiler makes.
    struct BlockStep {
        std::uint8_t opcode;
        std::uint8_t arity;
        std::uint16_t top;     // stack depth before the instruction
        std::int16_t counter;  // which call counter the function uses, -1 none
        std::int16_t entry;    // its per-call state entry
        float value;
        const float* input;
    };
    bool PlanBlocks(const std::vector<DecodedInstruction>& program, std::vector<BlockStep>& steps,
                    unsigned& depth, unsigned& finalTop) const;
    void RunBlock(const std::vector<BlockStep>& steps, std::size_t first, std::size_t count,
                  const std::uint8_t* lapReset);
    static constexpr std::size_t kBlockSize = 256;
    std::vector<float> blockStack_;
    bool blockEvaluation_ = true;
    void ComputeGearCentres();
    int NextCall(int counter);
    int ChannelForDefinition(const MathInputSource& test, std::size_t definition) const;

    // Value stack.
    unsigned stackCapacity_ = 0;
    std::vector<float> stackCells_;
    unsigned stackTop_ = 0;

    const std::uint8_t* unitFlags_ = nullptr;
    std::vector<tagMATH_CHANNEL> channelDefs_;
    std::vector<tagMATH_CONSTANT> constantDefs_;
    char formulaText_[256] = {};
    std::uint8_t code_[kCodeSize] = {};
    std::vector<tagMATH_TOKEN> tokens_;
    std::size_t tokenIndex_ = 0;
    std::size_t tokenCount_ = 0;
    std::size_t codeLength_ = 0;
    bool codeOverflow_ = false;
    std::vector<tagMATH_SYMBOL> symbols_;
    FormulaFault lastFault_;

    // Evaluator state.
    float samplePeriod_ = 0.0f;   // seconds
    std::int16_t pass_ = 0;
    std::uint32_t sampleIndex_ = 0;
    enum { kCountDeriv, kCountInteg, kCountLint, kCountTime, kCountSlip, kCountGear, kCounters };
    std::array<std::uint16_t, kCounters> callCounters_{};
    std::array<float, kCallStates> derivPrevious_{};
    std::array<float, kCallStates> integSum_{};
    std::array<float, kCallStates> lapIntegSum_{};
    std::array<float, kCallStates> lapTime_{};
    std::array<float, kCallStates> slipRatio_{};
    std::array<std::int32_t, kCallStates> gearMin_{};
    std::array<std::int32_t, kCallStates> gearMax_{};
    std::array<float, kCallStates> ratioMin_{};
    std::array<float, kCallStates> ratioMax_{};
    std::array<std::array<std::uint32_t, kHistogramBins>, kCallStates> gearHistogram_{};
    std::array<std::array<float, kMaxGears>, kCallStates> gearCentre_{};
    // Input arrays of earlier evaluations, kept for the next one: a fresh
    // array of a million samples costs more in page faults than the whole
    // evaluation of a short formula.
    std::vector<std::vector<float>> inputPool_;
    static constexpr std::size_t kPooledInputs = 4;
};
