// The formula lexer: characters -> tokens, names resolved against the
// constants, the symbols of the current compile and the function table.
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "platform/text_codec.h"

using namespace mathcodes;

// Turns the text in formulaText_ into the token list tokens_ and refuses what cannot be a formula.
// Tokenize checks the characters, then walks the text once as a small state machine, resolving
// each name against constantDefs_, symbols_ and this table, and hands the list to CheckTokens for
// unknown names, brackets and argument counts. The formula, constants and symbols must be in place
// before that, since a name is resolved the moment it is read. The table is searched row by row up
// to its closing row, which must stay last.
const tagMATH_FUNCTION MATH_FUNCTION_TABLE[38] = {
    {64, "sqrt", 1, "(ChanOrValGreaterOrEqualToZero)"},
    {65, "exp", 1, "(ChanOrVal)"},
    {66, "log", 1, "(ChanOrValGreaterThanZero)"},
    {67, "ln", 1, "(ChanOrValGreaterThanZero)"},
    {68, "sin", 1, "(ChanOrValRadians)"},
    {69, "cos", 1, "(ChanOrValRadians)"},
    {70, "tan", 1, "(ChanOrValRadians)"},
    {71, "asin", 1, "(ChanOrValBetweenMinusOneAndPlusOne)"},
    {72, "acos", 1, "(ChanOrValBetweenMinusOneAndPlusOne)"},
    {73, "atan", 1, "(ChanOrValBetweenMinusOneAndPlusOne)"},
    {74, "abs", 1, "(ChanOrVal)"},
    {75, "deriv", 1, "(ChanOrVal)"},
    {76, "integ", 1, "(ChanOrVal)"},
    {77, "lap_integ", 1, "(ChanOrVal)"},
    {78, "min", 2, "(ChanOrVal,ChanOrVal)"},
    {79, "med", 2, "(ChanOrVal,ChanOrVal)"},
    {80, "max", 2, "(ChanOrVal,ChanOrVal)"},
    {81, "high_pass", 2, "(ChanOrVal,LowThreshold)"},
    {82, "low_pass", 2, "(ChanOrVal,HighThreshold)"},
    {83, "band_pass", 3, "(ChanOrVal,LowThreshold,HighThreshold)"},
    {84, "bit_and", 2, "(ChanOrVal,ChanOrVal)"},
    {85, "bit_or", 2, "(ChanOrVal,ChanOrVal)"},
    {86, "bit_xor", 2, "(ChanOrVal,ChanOrVal)"},
    {88, "time", 0, ""},
    {89, "bike_angle", 2, "(SPEED,GYRO)"},
    {90, "gear", 4, "(RPM,SPEED,minGearN,maxGearN)"},
    {91, "slip", 2, "(RPM,SPEED)"},
    {92, "bike_acclat", 2, "(SPEED,GYRO)"},
    {93, "bike_cornrad", 2, "(SPEED,GYRO)"},
    {94, "GT", 2, "(Greater,than)"},
    {95, "GE", 2, "(GreaterOrEqual,to)"},
    {96, "LT", 2, "(Lower,than)"},
    {97, "LE", 2, "(LowerOrEqual,to)"},
    {98, "EQ", 2, "(Equal,to)"},
    {99, "NE", 2, "(Different,from)"},
    {100, "IF", 3, "(condition,ifTrue,ifFalse)"},
    {101, "atan2", 2, "(ChanOrVal_X,ChanOrVal_Y)"},
    {127, "", 0, "()"},
};

namespace {

struct CharCode {
    std::int8_t code;
    char character;
};

// The walk over these tables stops on the code of the closing row, not on its character: '\0' is
// itself a real entry here, the one that gives kEnd.
const CharCode kSeparators[] = {{kEnd, '\0'}, {kComma, ','}, {kOpen, '('}, {kClose, ')'}, {kNotFound, 0}};
const CharCode kOperators[] = {{kPlus, '+'}, {kMinus, '-'}, {kTimes, '*'}, {kDivide, '/'}, {kPower, '^'},
                               {kNotFound, 0}};

std::int8_t LookUp(const CharCode* table, char c) {
    for (; table->code != kNotFound; ++table)
        if (table->character == c) return table->code;
    return kNotFound;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// White space as the C library's "C" locale classifies it.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsNameStart(unsigned char c) { return CQELGestioneMath::IsAlphaExt(c) || c == '_' || c == '#'; }
// Neither a blank nor a point ends a name, so "Oil temp.1" is read as one name; only an operator,
// a bracket, a comma or the end of the text does.
bool IsNameEnd(unsigned char c) { return c == '\0' || std::strchr("+-*/^(),", c) != nullptr; }

// The blank is the only white space accepted; a tab is refused here although IsSpace knows it.
bool IsAllowed(unsigned char c) {
    return CQELGestioneMath::IsAlnumExt(c) || std::strchr("+-*/^(),. ", c) != nullptr || c == '_' || c == '#';
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Converting a double beyond float's range is undefined, so such a value becomes infinity first.
// Only the upper side needs this, because a literal carries no sign: its minus is a token of its
// own.
float NarrowToFloat(double value) {
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Positions and indexes of a token are 16-bit; a list longer than that can
// only come from a hand-edited file and its later entries cannot be named.
constexpr std::size_t kMaxIndexedEntries = 0x7FFF;

}  // namespace

// Bytes are classified as unsigned: a Windows-1252 letter such as 0xE8 is a
// letter here, never a negative argument to the C classification.
bool CQELGestioneMath::IsAlphaExt(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

bool CQELGestioneMath::IsAlnumExt(unsigned char c) { return IsAlphaExt(c) || IsDigit(c); }

void CQELGestioneMath::TrimRight(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

// Text of blanks alone is left as it is; Trim gets it empty because TrimRight has already run. The
// move includes the terminator and overlaps its source, hence memmove.
void CQELGestioneMath::TrimLeft(char* text) {
    std::size_t skip = 0;
    while (text[skip] != '\0' && IsSpace(static_cast<unsigned char>(text[skip]))) ++skip;
    if (text[skip] == '\0' || skip == 0) return;  // blank only, or nothing to move
    std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void CQELGestioneMath::Trim(char* text) {
    TrimRight(text);
    TrimLeft(text);
}

// The match is exact, case included: "IF" is a function and "if" is not. argumentCount is written
// only when the name is found, so the caller sets its own starting value.
std::int8_t CQELGestioneMath::FindFunction(std::string_view name, std::int16_t& argumentCount) {
    for (const tagMATH_FUNCTION* f = MATH_FUNCTION_TABLE; f->code != kNotFound; ++f) {
        if (name == f->name) {
            argumentCount = f->argumentCount;
            return f->code;
        }
    }
    return kNotFound;
}

std::int8_t CQELGestioneMath::FindFunctionPrototype(std::int8_t code, std::string& prototype) {
    for (const tagMATH_FUNCTION* f = MATH_FUNCTION_TABLE; f->code != kNotFound; ++f) {
        if (f->code == code) {
            prototype = pelmora::FieldToString(f->prototype);
            return code;
        }
    }
    return kNotFound;
}

std::int8_t CQELGestioneMath::GetFunctionPrototype(std::int8_t code, std::string& prototype) {
    return FindFunctionPrototype(code, prototype);
}

// The whole of text must be the function's name when this is called. It writes one comma fewer
// than the arguments: "sqrt" becomes "sqrt()", "IF" becomes "IF(,,)", and an unknown name keeps
// count 0 and gets "()".
void CQELGestioneMath::AppendFunctionArgs(std::string& text) {
    std::int16_t count = 0;
    FindFunction(text, count);
    text += '(';
    for (int i = 1; i < count; ++i) text += ',';
    text += ')';
}

// Clearing the whole buffer and copying at most its size less one leaves a terminator in every
// case, which the scans below rely on to stop. A longer formula is cut without notice.
void CQELGestioneMath::SetFormulaText(std::string_view formula) {
    std::memset(formulaText_, 0, sizeof(formulaText_));
    const std::size_t n = std::min(formula.size(), sizeof(formulaText_) - 1);
    std::memcpy(formulaText_, formula.data(), n);
}

// On refusal position is the byte offset of the first character not allowed; on success it is left
// untouched.
int CQELGestioneMath::CheckCharacters(int& position) const {
    for (std::size_t i = 0; formulaText_[i] != '\0'; ++i) {
        if (!IsAllowed(static_cast<unsigned char>(formulaText_[i]))) {
            position = static_cast<int>(i);
            return 0;
        }
    }
    return 1;
}

// The stored names are trimmed in place as the search passes them, so a look-up changes
// constantDefs_. Of two entries with the same name the first wins, and index is written only on a
// match.
int CQELGestioneMath::FindConstantDef(std::string_view name, std::int16_t& index) {
    const std::size_t count = std::min(constantDefs_.size(), kMaxIndexedEntries);
    for (std::size_t i = 0; i < count; ++i) {
        Trim(constantDefs_[i].name);
        if (name == pelmora::FieldToString(constantDefs_[i].name)) {
            index = static_cast<std::int16_t>(i);
            return 1;
        }
    }
    return 0;
}

// Works as FindConstantDef does, on the symbols of the current compile, and trims their stored
// names in the same way.
int CQELGestioneMath::FindSymbol(std::string_view name, std::int16_t& index) {
    const std::size_t count = std::min(symbols_.size(), kMaxIndexedEntries);
    for (std::size_t i = 0; i < count; ++i) {
        Trim(symbols_[i].name);
        if (name == pelmora::FieldToString(symbols_[i].name)) {
            index = static_cast<std::int16_t>(i);
            return 1;
        }
    }
    return 0;
}

// first and last are the offsets of the token's first and last character in the formula, both
// inclusive. The int arguments are narrowed to 16 bits here.
void CQELGestioneMath::AppendToken(std::int8_t code, int first, int last, int index, int argumentCount,
                                   MathValueCell value) {
    tagMATH_TOKEN t;
    t.code = code;
    t.first = static_cast<std::int16_t>(first);
    t.last = static_cast<std::int16_t>(last);
    t.index = static_cast<std::int16_t>(index);
    t.argumentCount = static_cast<std::int16_t>(argumentCount);
    t.value = value;
    tokens_.push_back(t);
}

// What position means depends on the outcome: a character offset for kUnknownSymbol, a token index
// for the errors CheckTokens finds, and the number of tokens on success. Tokens are appended to
// whatever tokens_ holds, so it must be empty beforehand. length stays 1 except for a refused
// number, where it is the length of the literal.
int CQELGestioneMath::Tokenize(int& result, int& position, int* length) {
    if (length) *length = 1;
    if (!CheckCharacters(position)) {
        result = kUnknownSymbol;
        return 0;
    }
    result = 0;
    position = 0;

    // start is where the current token begins and cur the character being looked at. A number or
    // name is closed by the first character that does not belong to it; that character is not
    // consumed but read again in Idle. So in "12+3" the '+' first ends the integer, then becomes
    // its own token.
    enum class State { Idle, Integer, Real, Name } state = State::Idle;
    int start = 0;
    int cur = 0;
    const char* text = formulaText_;

    auto badNumber = [&](int readLength) {
        result = kUnknownSymbol;
        position = start;
        if (length) *length = readLength;
        return 0;
    };

    try {
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(text[cur]);
            switch (state) {
            case State::Idle: {
                std::int8_t code = LookUp(kSeparators, static_cast<char>(c));
                if (code == kNotFound) code = LookUp(kOperators, static_cast<char>(c));
                if (code != kNotFound) {
                    AppendToken(code, cur, cur, 0, 0, {});
                    // The terminator becomes a kEnd token before the scan stops. A number or name
                    // that runs up to it is closed first, so Idle is the only state that has to
                    // leave the loop; a break would leave just the switch.
                    if (c == '\0') goto scanned;
                    start = cur = cur + 1;
                } else if (IsDigit(c)) {
                    state = State::Integer;
                    ++cur;
                } else if (c == '.') {
                    state = State::Real;
                    ++cur;
                } else if (IsNameStart(c)) {
                    state = State::Name;
                    ++cur;
                } else {
                    // After CheckCharacters, a blank is the only character that reaches this
                    // branch.
                    start = cur = cur + 1;
                }
                break;
            }
            case State::Integer: {
                if (IsDigit(c)) {
                    ++cur;
                    break;
                }
                // start stays on the first digit, so the Real state later converts the whole
                // literal: "12.5" is read from its '1'.
                if (c == '.') {
                    state = State::Real;
                    ++cur;
                    break;
                }
                const int n = cur - start;
                // Counts characters, not magnitude: "00000001" is accepted as 1, while the same
                // value with nine digits is refused. Eight digits always fit the 32-bit value; the
                // test after the conversion then sets the limit, so 10000000 passes and 10000001
                // does not.
                if (n > 8) return badNumber(n);
                std::int32_t value = 0;
                auto [end, ec] = std::from_chars(text + start, text + cur, value);
                if (ec != std::errc() || value > 10000000 || value < -10000000) return badNumber(n);
                AppendToken(kInteger, start, cur - 1, 0, 0, MathValueCell::FromInt(value));
                state = State::Idle;
                start = cur;
                break;
            }
            case State::Real: {
                if (IsDigit(c)) {
                    ++cur;
                    break;
                }
                const int n = cur - start;
                // A literal may start or end with its point ("1." or ".5"); only
                // a lone point has no number in it.
                std::string literal(text + start, static_cast<std::size_t>(n));
                // A lone point is padded to "0.0" and would convert as zero, which is why n, the
                // length before padding, is tested below. The token's last offset also comes from
                // the text, not from the padded copy.
                if (literal.front() == '.') literal.insert(literal.begin(), '0');
                if (literal.back() == '.') literal.push_back('0');
                double value = 0;
                auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
                if (n == 1 || ec != std::errc()) return badNumber(n);
                AppendToken(kReal, start, cur - 1, 0, 0, MathValueCell::FromFloat(NarrowToFloat(value)));
                state = State::Idle;
                start = cur;
                break;
            }
            case State::Name: {
                if (!IsNameEnd(c)) {
                    ++cur;
                    break;
                }
                // The name starts on a character that is no blank, so trimming only drops blanks
                // before the closing character: in "Speed 1 + 2" the name is "Speed 1", and its
                // token covers offsets 0 to 6.
                const std::string_view name =
                    TrimView(std::string_view(text + start, static_cast<std::size_t>(cur - start)));
                const int nameLength = static_cast<int>(name.size());
                std::int16_t index = 0;
                std::int16_t argumentCount = 0;
                std::int8_t code;
                // The order decides which meaning a shared name takes: a constant hides a symbol,
                // and both hide a function. A constant called "sin" makes the function unreachable
                // in formulas.
                if (FindConstantDef(name, index)) {
                    // Any type byte other than '0' is a real constant, as the
                    // evaluator reads it; passing a hand-edited byte on as the
                    // token code could make a constant look like a bracket.
                    code = constantDefs_[static_cast<std::size_t>(index)].type == '0' ? kIntConstant : kRealConstant;
                } else if (FindSymbol(name, index)) {
                    // A symbol's kind serves directly as the token code, with index pointing back
                    // at its entry in symbols_.
                    code = static_cast<std::int8_t>(symbols_[static_cast<std::size_t>(index)].kind);
                } else if ((code = FindFunction(name, argumentCount)) != kNotFound) {
                    index = 0;
                } else {
                    // An unknown name does not stop the scan; it is marked here, and CheckTokens
                    // reports the first one, by token index.
                    code = kUnknownName;
                    index = 0;
                    argumentCount = 0;
                }
                AppendToken(code, start, start + nameLength - 1, index, argumentCount, {});
                state = State::Idle;
                start = cur;
                break;
            }
            }
        }
    scanned:;
    } catch (const std::bad_alloc&) {
        result = kNoMemory;
        position = 0;
        return 0;
    }
    return CheckTokens(result, position);
}

// Two passes: the first finds unknown names and unbalanced brackets, the second counts each
// function's arguments. The order matters, since the second follows brackets to their matching
// close and relies on their being balanced.
int CQELGestioneMath::CheckTokens(int& result, int& position) const {
    int depth = 0;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        const std::int8_t code = tokens_[i].code;
        if (code == kUnknownName) {
            result = kUnknownIdentifier;
            position = static_cast<int>(i);
            return 0;
        }
        if (code == kOpen) ++depth;
        // Depth may not fall below zero at any point, so ")(" is refused at its first token
        // although its brackets add up.
        if (code == kClose && --depth < 0) {
            result = kBracketUnopened;
            position = static_cast<int>(i);
            return 0;
        }
    }
    // Brackets still open have no single token to blame, so the last token is reported.
    if (depth != 0) {
        result = kBracketsOpen;
        position = tokens_.empty() ? 0 : static_cast<int>(tokens_.size() - 1);
        return 0;
    }

    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        if (!IsFunctionCode(tokens_[i].code)) continue;
        const int n = tokens_[i].argumentCount;
        int level = 0;
        int separators = 0;
        int operands = 0;
        // Walks from the function's opening bracket to its matching close, where level is back at
        // 0. Only commas at level 1 separate this function's arguments: in "IF(GT(a,b),1,2)" the
        // comma inside GT is at level 2, which leaves two for IF, as its three arguments require.
        for (std::size_t j = i + 1; j < tokens_.size(); ++j) {
            const std::int8_t code = tokens_[j].code;
            if (code == kOpen)
                ++level;
            else if (code == kClose)
                --level;
            else if (code == kComma) {
                if (level == 1) ++separators;
            } else
                ++operands;
            if (level == 0) break;
        }
        // A function without arguments still needs its brackets: in "time+1" the '+' is the token
        // after the name and counts as an operand, so the formula is refused, while "time()"
        // passes.
        const bool ok = n == 0 ? (separators == 0 && operands == 0) : (separators == n - 1 && operands > 0);
        if (!ok) {
            result = kWrongArgumentCount;
            position = static_cast<int>(i);
            return 0;
        }
    }
    result = kOk;
    position = static_cast<int>(tokens_.size());
    return 1;
}
