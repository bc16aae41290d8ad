// The formula compiler: a recursive-descent parser over the token list that
// emits the postfix program of the stack machine while it parses.
#include <cstring>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "platform/text_codec.h"

using namespace mathcodes;

// Each name is padded with blanks to 14 characters; the two bytes after it
// stay zero.
const tagMATH_OPCODE MATH_OPCODE_TABLE[52] = {
    {0, 1, "No Operations "}, {1, 4, "Store Raw Ch  "}, {2, 4, "Store Input Ch"},
    {3, 4, "Store Math Ch "}, {4, 6, "Load Immediate"}, {5, 4, "Load Constant "},
    {6, 4, "Load Raw Ch   "}, {7, 4, "Load Input Ch "}, {8, 4, "Load Math Ch  "},
    {9, 1, "Execute Add   "}, {10, 1, "Execute Sub   "}, {11, 1, "Execute Mul   "},
    {12, 1, "Execute Div   "}, {13, 1, "Execute Pow   "}, {14, 2, "Function Sqrt "},
    {15, 2, "Function Exp  "}, {16, 2, "Function Log  "}, {17, 2, "Function Ln   "},
    {18, 2, "Function Sin  "}, {19, 2, "Function Cos  "}, {20, 2, "Function Tan  "},
    {21, 2, "Function Asin "}, {22, 2, "Function Acos "}, {23, 2, "Function Atan "},
    {24, 2, "Function Abs  "}, {25, 2, "Function Deriv"}, {26, 2, "Function Integ"},
    {27, 2, "Function Lint "}, {28, 2, "Function Min  "}, {29, 2, "Function Med  "},
    {30, 2, "Function Max  "}, {31, 2, "Function HighP"}, {32, 2, "Function LowP "},
    {33, 2, "Function BandP"}, {34, 2, "Function And  "}, {35, 2, "Function Or   "},
    {36, 2, "Function Xor  "}, {37, 2, "Function Not  "}, {38, 2, "Function Time "},
    {39, 2, "Function Angle"}, {40, 2, "Function Gear "}, {41, 2, "Function Slip "},
    {42, 2, "Function BikAL"}, {43, 2, "Function BikCR"}, {44, 2, "Function GT   "},
    {45, 2, "Function GE   "}, {46, 2, "Function LT   "}, {47, 2, "Function LE   "},
    {48, 2, "Function EQ   "}, {49, 2, "Function NE   "}, {50, 2, "Function IF   "},
    {51, 2, "Function Atan2"},
};

// Test channels go in first and definitions after them, with index restarting at 0 for the
// definitions, so kind is needed to tell the two numberings apart. A null test counts as having no
// channels. Entries are appended without clearing, which relies on ComputeMathChannel freeing the
// table after each formula. The result is the number of definitions when a list is given,
// otherwise the number of channels.
int CQELGestioneMath::BuildSymbolTable(const MathInputSource* test, const std::vector<tagMATH_CHANNEL>* definitions) {
    const int channelCount = test ? test->ChannelCount() : 0;
    for (int i = 0; i < channelCount; ++i) {
        tagMATH_SYMBOL s{};
        s.kind = static_cast<std::uint8_t>(kChannel);
        // Channel names are 20-byte fields in the test; a longer name is cut
        // at the symbol's field all the same.
        pelmora::CopyToField(s.name, pelmora::FieldToString(test->ChannelName(i).c_str(), 20));
        s.index = static_cast<std::uint16_t>(i);
        symbols_.push_back(s);
    }
    if (!definitions) return channelCount;
    for (std::size_t i = 0; i < definitions->size(); ++i) {
        tagMATH_SYMBOL s{};
        s.kind = static_cast<std::uint8_t>(kMathChannel);
        pelmora::CopyToField(s.name, pelmora::FieldToString((*definitions)[i].name));
        s.index = static_cast<std::uint16_t>(i);
        symbols_.push_back(s);
    }
    return static_cast<int>(definitions->size());
}

// --- Emitters: every one refuses to write past the program's storage. ----

bool CQELGestioneMath::EmitValue(std::uint8_t opcode, std::uint8_t flag, MathValueCell value) {
    // The assignment sets the overflow flag and its negation returns false in one step; nothing
    // has been written at that point, so the program stays whole up to codeLength_.
    if (codeLength_ + 6 > kCodeSize) return !(codeOverflow_ = true);
    std::uint8_t* p = code_ + codeLength_;
    p[0] = opcode;
    p[1] = flag;
    // The value goes out low byte first, as LoadImmediate and DecodeProgram put it back together:
    // -1.0f has the bits 0xBF800000 and is stored as 00 00 80 BF.
    for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<std::uint8_t>(value.bits >> (8 * i));
    codeLength_ += 6;
    return true;
}

// The 16-bit operand sits in bytes 2 and 3, low byte first, so 300 becomes 2C 01. PrepareInputs
// later overwrites these two bytes in place, which is why the layout must match ReadOperand and
// WriteOperand.
bool CQELGestioneMath::EmitIndex(std::uint8_t opcode, std::uint8_t flag, std::uint16_t index) {
    if (codeLength_ + 4 > kCodeSize) return !(codeOverflow_ = true);
    std::uint8_t* p = code_ + codeLength_;
    p[0] = opcode;
    p[1] = flag;
    p[2] = static_cast<std::uint8_t>(index & 0xFF);
    p[3] = static_cast<std::uint8_t>(index >> 8);
    codeLength_ += 4;
    return true;
}

bool CQELGestioneMath::EmitShortOperand(std::uint8_t opcode, std::uint8_t flag, std::uint16_t index) {
    return EmitIndex(opcode, flag, index);
}

bool CQELGestioneMath::EmitOpcode(std::uint8_t opcode) {
    if (codeLength_ + 1 > kCodeSize) return !(codeOverflow_ = true);
    code_[codeLength_++] = opcode;
    return true;
}

// The second byte keeps the instruction at the length the opcode table gives. The evaluator takes
// the number of arguments from FunctionArity and the routines' own pops, not from this byte, so a
// token's argumentCount has to agree with them.
bool CQELGestioneMath::EmitCall(std::uint8_t opcode, std::uint8_t argumentCount) {
    if (codeLength_ + 2 > kCodeSize) return !(codeOverflow_ = true);
    code_[codeLength_++] = opcode;
    code_[codeLength_++] = argumentCount;
    return true;
}

// --- Parser ----------------------------------------------------------------

const tagMATH_TOKEN& CQELGestioneMath::CurrentToken() const {
    // Built once and shared, this token lets the parser look beyond the list without testing the
    // index at each place: it matches no operator or bracket, so the caller stops or fails.
    static const tagMATH_TOKEN kEndToken = [] {
        tagMATH_TOKEN t;
        t.code = kEnd;
        return t;
    }();
    return tokenIndex_ < tokens_.size() ? tokens_[tokenIndex_] : kEndToken;
}

// Returns 0 so that a caller can write "return Fail(...)". The position is a token index, which
// NoteFormulaFault turns back into an offset in the formula text.
int CQELGestioneMath::Fail(int& error, int& position, int code) {
    error = code;
    position = static_cast<int>(tokenIndex_);
    return 0;
}

int CQELGestioneMath::Parse(int& error, int& position) {
    tokenCount_ = tokens_.size();
    // A list of fewer than two tokens cannot hold an operand followed by the end token, so it
    // counts as an empty formula.
    if (tokenCount_ < 2) {
        error = kEmptyFormula;
        position = 0;
        return 0;
    }
    std::memset(code_, 0, 256);
    tokenIndex_ = 0;
    codeLength_ = 0;
    codeOverflow_ = false;
    error = 0;
    position = 0;
    if (!ParseExpression(error, position, 0)) return 0;
    // Tokens after one complete expression are not examined: "(1)(2)" is 1.
    error = 0;
    position = static_cast<int>(tokenCount_);
    return 1;
}

// Emitters report a full program as the lexer reports memory trouble.
#define EMIT_OR_FAIL(call)                                         \
    do {                                                           \
        if (!(call)) return Fail(error, position, kNoMemory);      \
    } while (0)

// Parses an optional minus, a term, and then further terms joined by + or -. With single set it
// stops after the first term, which makes the operators group from the left: 8-3-2 emits 8 3 - 2 -
// and gives 3, where a full recursive call on the right side would give 7.
int CQELGestioneMath::ParseExpression(int& error, int& position, int single) {
    bool negate = false;
    if (CurrentToken().code == kMinus) {
        negate = true;
        ++tokenIndex_;
    }
    if (!ParseTerm(error, position, 0)) return 0;
    // The sign is applied after the whole term, as a multiplication by -1, so -2^2 emits 2 2 ^ -1
    // * and gives -4. A minus is accepted here and after + or -, as in 1--2, but a minus token
    // straight after * or / reaches ParseOperand and fails with kBadElement.
    if (negate) {
        EMIT_OR_FAIL(EmitValue(opLoadImmediate, 1, MathValueCell::FromFloat(-1.0f)));
        EMIT_OR_FAIL(EmitOpcode(opMul));
    }
    if (single) return 1;
    for (;;) {
        const std::int8_t op = CurrentToken().code;
        if (op != kPlus && op != kMinus) break;
        ++tokenIndex_;
        if (!ParseExpression(error, position, 1)) return 0;
        EMIT_OR_FAIL(EmitOpcode(op == kPlus ? opAdd : opSub));
    }
    return 1;
}

// Works like ParseExpression one level down: the right side is parsed with single set, so 12/3/2
// emits 12 3 / 2 / and gives 2.
int CQELGestioneMath::ParseTerm(int& error, int& position, int single) {
    if (!ParsePower(error, position, 0)) return 0;
    if (single) return 1;
    for (;;) {
        const std::int8_t op = CurrentToken().code;
        if (op != kTimes && op != kDivide) break;
        ++tokenIndex_;
        if (!ParseTerm(error, position, 1)) return 0;
        EMIT_OR_FAIL(EmitOpcode(op == kTimes ? opMul : opDiv));
    }
    return 1;
}

// Powers also group from the left, since the right side is a single operand: 2^3^2 emits 2 3 ^ 2 ^
// and gives 64, not 512.
int CQELGestioneMath::ParsePower(int& error, int& position, int single) {
    if (!ParseOperand(error, position)) return 0;
    if (single) return 1;
    while (CurrentToken().code == kPower) {
        ++tokenIndex_;
        if (!ParsePower(error, position, 1)) return 0;
        EMIT_OR_FAIL(EmitOpcode(opPow));
    }
    return 1;
}

// A successful return leaves the parser on the token after the operand. Plain operands share the
// increment at the end, while brackets and function calls advance by themselves and return early.
int CQELGestioneMath::ParseOperand(int& error, int& position) {
    const tagMATH_TOKEN& t = CurrentToken();
    const auto index = static_cast<std::uint16_t>(t.index);
    switch (t.code) {
    case kOpen:
        ++tokenIndex_;
        if (!ParseExpression(error, position, 0)) return 0;
        if (CurrentToken().code != kClose) return Fail(error, position, kNeedCloseBracket);
        ++tokenIndex_;
        return 1;
    case kInteger:
        // The flag byte tells the loader how to read the four value bytes: 0 for an integer, 1 for
        // a float. The constants below use the same 0 and 1.
        EMIT_OR_FAIL(EmitValue(opLoadImmediate, 0, t.value));
        break;
    case kReal:
        EMIT_OR_FAIL(EmitValue(opLoadImmediate, 1, t.value));
        break;
    case kIntConstant:
        EMIT_OR_FAIL(EmitIndex(opLoadConstant, 0, index));
        break;
    case kRealConstant:
        EMIT_OR_FAIL(EmitIndex(opLoadConstant, 1, index));
        break;
    case kRawChannel:
        EMIT_OR_FAIL(EmitIndex(opLoadRawCh, 1, index));
        break;
    case kChannel:
        // The token's index is the symbol's position; the program names the
        // channel by its number in the test.
        EMIT_OR_FAIL(EmitIndex(opLoadInputCh, 1, index < symbols_.size() ? symbols_[index].index : index));
        break;
    case kMathChannel:
        // The symbol's own index is the definition's number, which PrepareInputs later resolves by
        // name. The symbol table therefore has to outlive the parse.
        EMIT_OR_FAIL(EmitIndex(opLoadMathCh, 1, index < symbols_.size() ? symbols_[index].index : index));
        break;
    default:
        if (IsFunctionCode(t.code)) return ParseFunctionCall(error, position);
        return Fail(error, position, kBadElement);
    }
    ++tokenIndex_;
    return 1;
}

int CQELGestioneMath::ParseFunctionCall(int& error, int& position) {
    const tagMATH_TOKEN& t = CurrentToken();
    const int n = t.argumentCount;
    // Function token codes lie 50 above their opcodes, so code 64 becomes opcode 14, the square
    // root. Renumbering either side breaks this link.
    const auto opcode = static_cast<std::uint8_t>(t.code - 50);
    ++tokenIndex_;
    if (CurrentToken().code != kOpen) return Fail(error, position, kNeedOpenBracket);
    ++tokenIndex_;
    // Arguments are emitted in order before the call, so the last one ends on top of the stack.
    // With n equal to 0 the loop is skipped, but the pair of brackets is still required.
    for (int i = 0; i < n; ++i) {
        if (!ParseExpression(error, position, 0)) return 0;
        if (i + 1 < n) {
            if (CurrentToken().code != kComma) return Fail(error, position, kNeedComma);
            ++tokenIndex_;
        }
    }
    if (CurrentToken().code != kClose) return Fail(error, position, kNeedCloseBracket);
    ++tokenIndex_;
    EMIT_OR_FAIL(EmitCall(opcode, static_cast<std::uint8_t>(n)));
    return 1;
}

#undef EMIT_OR_FAIL
