// The formula evaluator: the stack machine that runs a compiled program once
// per sample and pass, its input stage and its function library.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "platform/text_codec.h"

using namespace mathcodes;

namespace {

// Reads the low byte first, the order in which EmitIndex wrote it.
std::uint16_t ReadOperand(const std::uint8_t* instruction) {
    return static_cast<std::uint16_t>(instruction[2] | (instruction[3] << 8));
}

// PrepareInputs uses this to replace a channel number by a slot number inside the compiled
// program. The instruction length stays the same, so a walk in progress is not disturbed.
void WriteOperand(std::uint8_t* instruction, std::uint16_t value) {
    instruction[2] = static_cast<std::uint8_t>(value & 0xFF);
    instruction[3] = static_cast<std::uint8_t>(value >> 8);
}

// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0. The logical
// functions work on these bits.
float BitsToFloat(std::uint32_t bits) { return MathValueCell{bits}.AsFloat(); }
std::uint32_t FloatToBits(float f) { return MathValueCell::FromFloat(f).bits; }

// Truncation of a formula argument to a gear number; values outside the int
// range (or not a number) saturate instead of being undefined.
std::int32_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // 2147483520 is the largest float below 2^31, as floats are 128 apart there. It and anything
    // above go to the int maximum, which keeps the cast below in range. In-range values drop their
    // fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Blanks and the control characters from tab to carriage return are cut from both ends. A name
// made up of nothing else becomes an empty string.
std::string TrimmedName(std::string text) {
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    std::size_t skip = 0;
    while (skip < text.size() && isSpace(text[skip])) ++skip;
    return text.substr(skip);
}

}  // namespace

// Declares the variable and leaves the enclosing routine with 0 when the stack is empty, which
// ends the sample's program. The last argument lies on top, so routines name their arguments in
// reverse order.
#define POP(var)                      \
    float var;                        \
    if (!PopValue(&var)) return 0

// --- Loads -------------------------------------------------------------------

int CQELGestioneMath::LoadImmediate(const std::uint8_t* instruction) {
    // DecodeProgram repeats this decoding for the normal run, so a change to the byte layout has
    // to be made in both places and in EmitValue.
    const std::uint32_t bits = static_cast<std::uint32_t>(instruction[2]) | (static_cast<std::uint32_t>(instruction[3]) << 8) |
                               (static_cast<std::uint32_t>(instruction[4]) << 16) |
                               (static_cast<std::uint32_t>(instruction[5]) << 24);
    const MathValueCell cell{bits};
    // An integer is converted to float here because the stack holds floats; beyond 2^24 it may be
    // rounded, as with 16777217, which becomes 16777216.
    return PushValue(instruction[1] == 0 ? static_cast<float>(cell.AsInt()) : cell.AsFloat());
}

int CQELGestioneMath::LoadConstant(const std::uint8_t* instruction) {
    const std::size_t index = ReadOperand(instruction);
    // An index without a definition loads 0 instead of stopping the program, which keeps the stack
    // height what the parser planned for. DecodeProgram gives the same 0.
    if (index >= constantDefs_.size()) return PushValue(0.0f);
    const tagMATH_CONSTANT& k = constantDefs_[index];
    // The type is compared with the character '0', not the number 0; any other type is read as a
    // float.
    return PushValue(k.type == '0' ? static_cast<float>(k.value.AsInt()) : k.value.AsFloat());
}

// The operand must already be a slot number, which it is after PrepareInputs. A missing slot or a
// position past the end of the samples reads as 0, so the load still pushes one value.
int CQELGestioneMath::LoadSlot(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots) {
    const std::size_t slot = ReadOperand(instruction);
    if (slot >= slots.size()) return PushValue(0.0f);
    const tagMATH_INPUT& input = slots[slot];
    return PushValue(input.current < input.samples.size() ? input.samples[input.current] : 0.0f);
}

int CQELGestioneMath::LoadRawCh(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots) {
    return LoadSlot(instruction, slots);
}
int CQELGestioneMath::LoadInputCh(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots) {
    return LoadSlot(instruction, slots);
}
int CQELGestioneMath::LoadMathCh(const std::uint8_t* instruction, const std::vector<tagMATH_INPUT>& slots) {
    return LoadSlot(instruction, slots);
}

// --- Operators ---------------------------------------------------------------

int CQELGestioneMath::ExecuteAdd() { POP(b); POP(a); return PushValue(a + b); }
int CQELGestioneMath::ExecuteSub() { POP(b); POP(a); return PushValue(a - b); }
int CQELGestioneMath::ExecuteMul() { POP(b); POP(a); return PushValue(a * b); }
// A zero divisor gives 0 rather than infinity, so 5/0 writes 0 into the channel. RunBlock repeats
// the same test.
int CQELGestioneMath::ExecuteDiv() { POP(b); POP(a); return PushValue(b == 0.0f ? 0.0f : a / b); }
int CQELGestioneMath::ExecutePow() { POP(b); POP(a); return PushValue(std::pow(a, b)); }

// --- Plain functions ---------------------------------------------------------

int CQELGestioneMath::FunctionSqrt() { POP(a); return PushValue(std::sqrt(a)); }
int CQELGestioneMath::FunctionExp() { POP(a); return PushValue(std::exp(a)); }
int CQELGestioneMath::FunctionLog() { POP(a); return PushValue(std::log10(a)); }
int CQELGestioneMath::FunctionLn() { POP(a); return PushValue(std::log(a)); }
int CQELGestioneMath::FunctionSin() { POP(a); return PushValue(std::sin(a)); }
int CQELGestioneMath::FunctionCos() { POP(a); return PushValue(std::cos(a)); }
int CQELGestioneMath::FunctionTan() { POP(a); return PushValue(std::tan(a)); }
int CQELGestioneMath::FunctionAsin() { POP(a); return PushValue(std::asin(a)); }
int CQELGestioneMath::FunctionAcos() { POP(a); return PushValue(std::acos(a)); }
int CQELGestioneMath::FunctionAtan() { POP(a); return PushValue(std::atan(a)); }
int CQELGestioneMath::FunctionAbs() { POP(a); return PushValue(std::fabs(a)); }
// A comparison with a value that is not a number is false, so b is returned whenever either
// argument is one. RunBlock uses the same expression and keeps this choice.
int CQELGestioneMath::FunctionMin() { POP(b); POP(a); return PushValue(a < b ? a : b); }
int CQELGestioneMath::FunctionMed() { POP(b); POP(a); return PushValue((a + b) / 2.0f); }
int CQELGestioneMath::FunctionMax() { POP(b); POP(a); return PushValue(a > b ? a : b); }
// Compares the value with a limit sample by sample and keeps no state between samples: with a
// limit of 3, a value of 5 stays 5 while 3 itself becomes 0, as the comparison is strict.
int CQELGestioneMath::FunctionHighP() { POP(b); POP(a); return PushValue(a > b ? a : 0.0f); }
int CQELGestioneMath::FunctionLowP() { POP(b); POP(a); return PushValue(a < b ? a : 0.0f); }
// The arguments are value, lower limit and upper limit. Both limits are excluded: with limits 2
// and 6, a value of 4 passes and a value of 6 gives 0.
int CQELGestioneMath::FunctionBandP() { POP(c); POP(b); POP(a); return PushValue(b < a && a < c ? a : 0.0f); }
// The operation works on the floats' bit patterns. For the 1 and 0 that the comparisons return it
// acts as a logical one: 1 and 1 gives 1, 1 and 0 gives 0. Other numbers do not follow truth
// values: 1 is 0x3F800000 and 2 is 0x40000000, which share no bit, so the result is 0.
int CQELGestioneMath::FunctionAnd() { POP(b); POP(a); return PushValue(BitsToFloat(FloatToBits(a) & FloatToBits(b))); }
int CQELGestioneMath::FunctionOr() { POP(b); POP(a); return PushValue(BitsToFloat(FloatToBits(a) | FloatToBits(b))); }
int CQELGestioneMath::FunctionXor() { POP(b); POP(a); return PushValue(BitsToFloat(FloatToBits(a) ^ FloatToBits(b))); }
int CQELGestioneMath::FunctionNot() { POP(a); return PushValue(BitsToFloat(FloatToBits(a) ^ 0xFFFFu)); }
int CQELGestioneMath::FunctionGT() { POP(b); POP(a); return PushValue(a > b ? 1.0f : 0.0f); }
int CQELGestioneMath::FunctionGE() { POP(b); POP(a); return PushValue(a >= b ? 1.0f : 0.0f); }
int CQELGestioneMath::FunctionLT() { POP(b); POP(a); return PushValue(a < b ? 1.0f : 0.0f); }
int CQELGestioneMath::FunctionLE() { POP(b); POP(a); return PushValue(a <= b ? 1.0f : 0.0f); }
// The comparison is exact, without tolerance. A value that is not a number equals nothing, so EQ
// gives 0 and NE gives 1 for it.
int CQELGestioneMath::FunctionEQ() { POP(b); POP(a); return PushValue(a == b ? 1.0f : 0.0f); }
int CQELGestioneMath::FunctionNE() { POP(b); POP(a); return PushValue(a == b ? 0.0f : 1.0f); }
// Both branches were already computed when this runs, so the integrals and timers in the branch
// not taken advance too. A condition other than 0 selects b, including one that is not a number.
int CQELGestioneMath::FunctionIF() { POP(c); POP(b); POP(a); return PushValue(a == 0.0f ? c : b); }
// The first formula argument is passed as x and the second as y: the arguments 0 and 1 give a
// quarter turn, about 1.571.
int CQELGestioneMath::FunctionAtan2() { POP(b); POP(a); return PushValue(std::atan2(b, a)); }

// --- Functions with per-call state ------------------------------------------

// The entry of the n-th call of one function in the running sample step, or
// -1 once the state arrays are used up (such a call then yields 0).
int CQELGestioneMath::NextCall(int counter) {
    // Counting calls works because a program has no jumps: the n-th call of a function in one
    // sample is the same call in the next, provided the counters are zeroed before each sample.
    // The counter moves on even when no entry is left.
    const int entry = callCounters_[static_cast<std::size_t>(counter)]++;
    return entry < kCallStates ? entry : -1;
}

int CQELGestioneMath::FunctionDeriv() {
    POP(a);
    const int e = NextCall(kCountDeriv);
    if (e < 0) return PushValue(0.0f);
    // The result is the change since the previous sample divided by the period in seconds: from
    // 2.0 to 2.5 in 0.01 s gives 50. Execute sets the previous value to 0 before each pass, so the
    // first sample is measured against 0.
    const float result = (a - derivPrevious_[static_cast<std::size_t>(e)]) / samplePeriod_;
    derivPrevious_[static_cast<std::size_t>(e)] = a;
    return PushValue(result);
}

int CQELGestioneMath::FunctionInteg() {
    POP(a);
    const int e = NextCall(kCountInteg);
    if (e < 0) return PushValue(0.0f);
    float& sum = integSum_[static_cast<std::size_t>(e)];
    // The sum is pushed before the current sample is added, so the result covers the samples
    // before this one. With a constant 10 and a period of 0.1 s the output runs 0, 1, 2.
    const int ok = PushValue(sum);
    sum += a * samplePeriod_;
    return ok;
}

int CQELGestioneMath::FunctionLint() {
    POP(a);
    const int e = NextCall(kCountLint);
    if (e < 0) return PushValue(0.0f);
    // Same scheme as FunctionInteg, but on a separate array that Execute clears at each lap
    // change; the two arrays must stay apart so that the plain integral runs on across laps.
    float& sum = lapIntegSum_[static_cast<std::size_t>(e)];
    const int ok = PushValue(sum);
    sum += a * samplePeriod_;
    return ok;
}

// Takes nothing from the stack. The time is pushed before it advances, so the first sample of a
// lap reads 0 and the next one period.
int CQELGestioneMath::FunctionTime() {
    const int e = NextCall(kCountTime);
    if (e < 0) return PushValue(0.0f);
    float& time = lapTime_[static_cast<std::size_t>(e)];
    const int ok = PushValue(time);
    time += samplePeriod_;
    return ok;
}

namespace {

struct BikeMotion {
    float v;  // m/s
    float w;  // rad/s
};

BikeMotion ToBikeMotion(float speed, float yawRate, const std::uint8_t* unitFlags) {
    BikeMotion m;
    // A flag of 1 means miles per hour; otherwise, and also without flags, the speed is taken as
    // km/h. 100 km/h becomes 27.78 m/s.
    m.v = (unitFlags && unitFlags[0] == 1) ? speed * 1.609344f / 3.6f : speed / 3.6f;
    // Degrees per second become radians per second with 6.28 as the full circle, so 90 gives 1.57.
    // FunctionAngle converts back with the same rounded figure.
    m.w = yawRate * 6.28f / 360.0f;
    return m;
}

}  // namespace

int CQELGestioneMath::FunctionAngle() {
    POP(b);
    POP(a);
    const BikeMotion m = ToBikeMotion(a, b, unitFlags_);
    // Speed times yaw rate is the lateral acceleration; divided by 9.806 it is in g, and its
    // arctangent in degrees is the angle the polynomial starts from.
    const float u = std::atan(m.w * m.v / 9.806f) * 360.0f / 6.28f;
    const float x = std::fabs(u);
    // The polynomial is evaluated on the absolute angle and the sign is put back afterwards, which
    // makes left and right symmetrical. For u = 10 the terms are 0.023 - 0.511 + 3.449 - 6.548 +
    // 6.076, giving about 2.49; for u = -10 the result is -2.49.
    const float p = 2.339e-7f * std::pow(x, 5.0f) - 5.105e-5f * std::pow(x, 4.0f) + 0.003449f * x * x * x -
                    0.06548f * x * x + 0.6076f * x;
    float result = u > 0.0f ? p : -p;
    if (result > 70.0f) result = 70.0f;
    if (result < -70.0f) result = -70.0f;
    return PushValue(result);
}

// Gives the lateral acceleration in g, signed like the yaw rate: 100 km/h and 20 degrees per
// second are 27.78 m/s and 0.349 rad/s, which gives about 0.99.
int CQELGestioneMath::FunctionBikAL() {
    POP(b);
    POP(a);
    const BikeMotion m = ToBikeMotion(a, b, unitFlags_);
    return PushValue(m.w * m.v / 9.806f);
}

int CQELGestioneMath::FunctionBikCR() {
    POP(b);
    POP(a);
    const BikeMotion m = ToBikeMotion(a, b, unitFlags_);
    // The radius is speed over yaw rate and takes the sign of the yaw rate: 27.78 m/s and 0.349
    // rad/s give about 79.6 m. With the unit flag set it is converted to feet below.
    float radius = m.v / m.w;
    if (unitFlags_ && unitFlags_[0] == 1) radius /= 0.3048f;
    return PushValue(radius);
}

// Runs over two passes: the first averages rpm over speed for the whole channel, the later ones
// divide each sample's ratio by that mean. The mean survives in between because Execute clears it
// in pass 0 and leaves it alone afterwards.
int CQELGestioneMath::FunctionSlip() {
    POP(speed);
    POP(rpm);
    const int e = NextCall(kCountSlip);
    if (e < 0) return PushValue(0.0f);
    float& mean = slipRatio_[static_cast<std::size_t>(e)];
    if (pass_ == 0) {
        const float ratio = (rpm > 100.0f && speed > 0.1f) ? rpm / speed : 0.0f;
        const float i = static_cast<float>(sampleIndex_);
        // The running mean needs no sample count of its own but depends on sampleIndex_ being the
        // true sample number: ratios 40 and 50 give (0*0+40)/1 = 40 and then (1*40+50)/2 = 45.
        // Samples below the limits enter as 0 and lower the mean.
        mean = (i * mean + ratio) / (i + 1.0f);
        return PushValue(ratio);
    }
    // With a mean of 45, a ratio of 50 gives about 1.11. The tests on speed and mean keep both
    // divisions away from zero.
    return PushValue(speed > 0.1f && mean > 0.0f ? rpm / speed / mean : 0.0f);
}

// Needs three passes: pass 0 finds the range of speed over rpm, pass 1 counts the ratios in a
// histogram, ComputeGearCentres turns its peaks into one centre per gear, and pass 2 assigns a
// gear to each sample. The values returned in the first two passes are ratios, overwritten by the
// last pass.
int CQELGestioneMath::FunctionGear() {
    POP(maxGear);
    POP(minGear);
    POP(speed);
    POP(rpm);
    const int e = NextCall(kCountGear);
    if (e < 0) return PushValue(0.0f);
    const auto k = static_cast<std::size_t>(e);
    // Low engine or road speeds give no usable ratio and count as 0. That 0 also enters the range,
    // so such samples normally end up in bin 0, which ComputeGearCentres discards.
    const float r = (rpm > 1500.0f && speed > 7.0f) ? speed / rpm : 0.0f;
    if (pass_ == 0) {
        if (r < ratioMin_[k]) ratioMin_[k] = r;
        if (r > ratioMax_[k]) ratioMax_[k] = r;
        // The limits are stored anew for each sample, so the values at the last sample are the
        // ones the later steps use.
        gearMin_[k] = TruncateToInt(minGear);
        gearMax_[k] = TruncateToInt(maxGear);
        return PushValue(r);
    }
    if (pass_ == 1) {
        // The top ratio would fall one past the last bin, and a run whose
        // ratio never varies has no bin width: both are kept inside the bins.
        int bin = 0;
        // The width is computed in double, and a ratio is placed by its share of the range: a
        // ratio halfway between the smallest and largest falls at half of kHistogramBins.
        const double width = static_cast<double>(ratioMax_[k]) - ratioMin_[k];
        if (width > 0.0) {
            const double position = (static_cast<double>(r) - ratioMin_[k]) / width * kHistogramBins;
            if (position >= kHistogramBins - 1)
                bin = kHistogramBins - 1;
            else if (position > 0.0)
                bin = static_cast<int>(position);
        }
        ++gearHistogram_[k][static_cast<std::size_t>(bin)];
        return PushValue(r);
    }
    // The difference is taken in 64 bits because two saturated gear limits can be further apart
    // than an int can hold. The cap keeps centre[i + 1] inside the array.
    const long long span = static_cast<long long>(gearMax_[k]) - gearMin_[k];
    const int limit = static_cast<int>(std::min<long long>(span, kMaxGears - 1));
    const auto& centre = gearCentre_[k];
    int i = 0;
    // The border between two gears is the midpoint of their centres, so the centres have to be in
    // ascending order. With gears 1 to 3 and centres 0.005, 0.010 and 0.015, a ratio of 0.008 is
    // not below 0.0075 but is below 0.0125, so i stops at 1 and the gear is 2.
    while (i < limit && !(r < (centre[static_cast<std::size_t>(i)] + centre[static_cast<std::size_t>(i) + 1]) / 2.0f))
        ++i;
    return PushValue(static_cast<float>(static_cast<long long>(gearMin_[k]) + i));
}

// Has to run after the histogram pass and before the gear pass. It reduces the bins to isolated
// peaks, takes the highest ones, sorts them by position and converts them to ratios. The histogram
// is altered on the way, so it cannot be used again without being refilled.
void CQELGestioneMath::ComputeGearCentres() {
    for (std::size_t e = 0; e < kCallStates; ++e) {
        auto& bins = gearHistogram_[e];
        // Bin 0 collects the samples without a usable ratio, often a large count, and would
        // otherwise win as a false gear. A zero here also makes it the neutral starting point of
        // the peak search.
        bins[0] = 0;
        // Walking upward keeps a bin only if it is higher than its right neighbour, which has not
        // yet been changed at that moment. Counts of 0 2 5 3 4 1 become 0 0 5 0 4 1.
        for (std::size_t j = 0; j + 1 < kHistogramBins; ++j)
            if (!(bins[j] > bins[j + 1])) bins[j] = 0;
        // Walking downward then does the same against the left neighbour: 0 0 5 0 4 1 becomes 0 0
        // 5 0 4 0. Of two equal neighbouring bins the right one survives, as the upward walk has
        // cleared the left.
        for (std::size_t j = kHistogramBins - 1; j >= 1; --j)
            if (!(bins[j] > bins[j - 1])) bins[j] = 0;

        // More than ten gears cannot be told apart: the peak list has ten entries.
        const long long span = static_cast<long long>(gearMax_[e]) - gearMin_[e];
        // g is the number of gears less one, so the entries from 0 to g are searched, sorted and
        // later read.
        const long long g = std::min<long long>(span, kMaxGears - 1);
        std::array<std::size_t, kMaxGears> peak{};
        std::uint32_t threshold = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t s = 0; s < kMaxGears; ++s) {
            peak[s] = 0;
            if (static_cast<long long>(s) > g) continue;
            // Looks for the highest bin below the threshold, the lowest position winning among
            // equals. When no peak is left the entry stays at bin 0 and sorts to the front.
            for (std::size_t j = 0; j < kHistogramBins; ++j)
                if (bins[j] < threshold && bins[j] > bins[peak[s]]) peak[s] = j;
            // Raising the chosen bin by one and using the new height as threshold excludes that
            // bin from the next search but still admits another of the same original height. With
            // counts of 5 in bins 2 and 7, bin 2 is taken and becomes 6; bin 7, still 5, is below
            // 6 and is found next.
            threshold = ++bins[peak[s]];
        }
        std::size_t s = 0;
        while (static_cast<long long>(s) < g) {
            // Neighbours are swapped until the positions ascend, starting over after each swap.
            // Peaks were found by height, whereas FunctionGear needs them by ratio. Stopping at g
            // keeps s + 1 within the ten entries.
            if (peak[s] > peak[s + 1]) {
                std::swap(peak[s], peak[s + 1]);
                s = 0;
            } else {
                ++s;
            }
        }
        // The added 0.5 puts the centre in the middle of its bin rather than at its lower edge.
        // Entries that no gear call used are computed too, from their start values, but no call
        // reads them.
        for (std::size_t t = 0; t < kMaxGears; ++t)
            gearCentre_[e][t] = ratioMin_[e] + (ratioMax_[e] - ratioMin_[e]) *
                                                   (static_cast<float>(peak[t]) + 0.5f) / kHistogramBins;
    }
}

#undef POP

// --- Dispatch ----------------------------------------------------------------

int CQELGestioneMath::ExecuteInstruction(std::int8_t opcode, const std::uint8_t* instruction,
                                         const std::vector<tagMATH_INPUT>& slots) {
    switch (opcode) {
    // The no-operation and the three store opcodes do nothing and let the program go on; the
    // result is stored by Execute.
    case 0: case 1: case 2: case 3: return 1;
    case 4: return LoadImmediate(instruction);
    case 5: return LoadConstant(instruction);
    case 6: return LoadRawCh(instruction, slots);
    case 7: return LoadInputCh(instruction, slots);
    case 8: return LoadMathCh(instruction, slots);
    case 9: return ExecuteAdd();
    case 10: return ExecuteSub();
    case 11: return ExecuteMul();
    case 12: return ExecuteDiv();
    case 13: return ExecutePow();
    case 14: return FunctionSqrt();
    case 15: return FunctionExp();
    case 16: return FunctionLog();
    case 17: return FunctionLn();
    case 18: return FunctionSin();
    case 19: return FunctionCos();
    case 20: return FunctionTan();
    case 21: return FunctionAsin();
    case 22: return FunctionAcos();
    case 23: return FunctionAtan();
    case 24: return FunctionAbs();
    case 25: return FunctionDeriv();
    case 26: return FunctionInteg();
    case 27: return FunctionLint();
    case 28: return FunctionMin();
    case 29: return FunctionMed();
    case 30: return FunctionMax();
    case 31: return FunctionHighP();
    case 32: return FunctionLowP();
    case 33: return FunctionBandP();
    case 34: return FunctionAnd();
    case 35: return FunctionOr();
    case 36: return FunctionXor();
    case 37: return FunctionNot();
    case 38: return FunctionTime();
    case 39: return FunctionAngle();
    case 40: return FunctionGear();
    case 41: return FunctionSlip();
    case 42: return FunctionBikAL();
    case 43: return FunctionBikCR();
    case 44: return FunctionGT();
    case 45: return FunctionGE();
    case 46: return FunctionLT();
    case 47: return FunctionLE();
    case 48: return FunctionEQ();
    case 49: return FunctionNE();
    case 50: return FunctionIF();
    case 51: return FunctionAtan2();
    // An unknown opcode returns 0, which callers treat as the end of the sample's program.
    default: return 0;
    }
}

// Passes no instruction and no slots, so it must not be used for the load opcodes, which read
// both. The operators and functions work from the stack and the state arrays alone.
int CQELGestioneMath::RunFunction(std::uint8_t opcode) {
    static const std::vector<tagMATH_INPUT> kNoSlots;
    return ExecuteInstruction(static_cast<std::int8_t>(opcode), nullptr, kNoSlots);
}

void CQELGestioneMath::RunProgram(const std::vector<DecodedInstruction>& program, std::size_t i) {
    // Sample by sample, every operator and function runs through its own
    // routine, so this is the reference the block evaluation is held to. A
    // routine result of 0 (a pop that found the stack empty, a push that
    // found it full) ends the sample's program.
    for (const DecodedInstruction& d : program) {
        int goOn = 1;
        switch (d.opcode) {
        case opNop: case 1: case 2: case 3: break;
        case opLoadImmediate:
        // Immediates and constants were already turned into floats by DecodeProgram, so the
        // program bytes are not read again for each sample.
        case opLoadConstant: goOn = PushValue(d.value); break;
        case opLoadRawCh:
        case opLoadInputCh:
        // The sample is addressed by i directly, not through the slot's current position. A load
        // without an input pushes 0.
        case opLoadMathCh: goOn = PushValue(d.input ? d.input[i] : 0.0f); break;
        default: goOn = RunFunction(d.opcode); break;
        }
        if (!goOn) return;
    }
}

namespace {

// Values a function takes from the stack (it always leaves one).
int FunctionArity(std::uint8_t opcode) {
    // These counts must equal the number of pops in the routines: PlanBlocks derives the stack
    // height from them, and RunBlock copies this many values before calling a routine. A new
    // function with other than two arguments needs an entry here.
    switch (opcode) {
    case 38: return 0;
    case 33: case 50: return 3;
    case 40: return 4;
    default: return (opcode >= 14 && opcode <= 27) || opcode == 37 ? 1 : 2;
    }
}

}  // namespace

// Goes through the program once, tracking only the stack height. Without jumps the height at an
// instruction is the same for each sample, so one walk settles it for the whole channel. False
// means that the stack would run empty or over its capacity; Execute then falls back to
// RunProgram, which stops at that instruction.
bool CQELGestioneMath::PlanBlocks(const std::vector<DecodedInstruction>& program, std::vector<BlockStep>& steps,
                                  unsigned& depth, unsigned& finalTop) const {
    steps.clear();
    std::array<int, kCounters> calls{};
    unsigned top = 0;
    depth = 0;
    for (const DecodedInstruction& d : program) {
        // The step records the height before its own pops, from which RunBlock finds its operands.
        // For a+b the loads have tops 0 and 1 and the addition has top 2; depth ends as 2 and
        // finalTop as 1.
        BlockStep step{d.opcode, 0, static_cast<std::uint16_t>(top), -1, 0, d.value, d.input};
        int pops = 0;
        int pushes = 0;
        if (d.opcode <= 3) {
        } else if (d.opcode <= opLoadMathCh) {
            pushes = 1;
        } else if (d.opcode <= opPow) {
            pops = 2;
            pushes = 1;
        } else {
            pops = FunctionArity(d.opcode);
            pushes = 1;
            int counter = -1;
            switch (d.opcode) {
            case 25: counter = kCountDeriv; break;
            case 26: counter = kCountInteg; break;
            case 27: counter = kCountLint; break;
            case 38: counter = kCountTime; break;
            case 41: counter = kCountSlip; break;
            case 40: counter = kCountGear; break;
            default: break;
            }
            if (counter >= 0) {
                step.counter = static_cast<std::int16_t>(counter);
                // The entry is fixed here, once, in the same order in which NextCall would hand it
                // out for each sample. The cap keeps the number within 16 bits.
                step.entry = static_cast<std::int16_t>(std::min(calls[static_cast<std::size_t>(counter)]++, 1000));
            }
        }
        step.arity = static_cast<std::uint8_t>(pops);
        // The test must precede the subtraction, as top is unsigned and would wrap to a huge
        // height.
        if (top < static_cast<unsigned>(pops)) return false;
        top = top - static_cast<unsigned>(pops) + static_cast<unsigned>(pushes);
        if (top > stackCapacity_) return false;
        depth = std::max(depth, top);
        steps.push_back(step);
    }
    finalTop = top;
    return true;
}

// Runs each step over a whole block of samples before the next step, with one row of kBlockSize
// floats per stack level. This matches the sample-wise run because a state entry belongs to one
// call and its samples are still taken in order. State carries over from block to block, so blocks
// must be run in sequence.
void CQELGestioneMath::RunBlock(const std::vector<BlockStep>& steps, std::size_t first, std::size_t count,
                                const std::uint8_t* lapReset) {
    float* const base = blockStack_.data();
    // Row t holds, for each sample of the block, the value that stack cell t would hold.
    auto level = [base](unsigned t) { return base + static_cast<std::size_t>(t) * kBlockSize; };
    const float T = samplePeriod_;
// The result replaces the left operand's row, which is the new top of the stack. Both operands are
// read before the write. The closing break leaves the switch, so the macro must be used directly
// under a case label.
#define BLOCK_BINARY(expr)                                  \
    {                                                       \
        float* A = level(st.top - 2u);                      \
        const float* B = level(st.top - 1u);                \
        for (std::size_t j = 0; j < count; ++j) {           \
            const float a = A[j], b = B[j];                 \
            A[j] = (expr);                                  \
        }                                                   \
        break;                                              \
    }
#define BLOCK_UNARY(expr)                                   \
    {                                                       \
        float* A = level(st.top - 1u);                      \
        for (std::size_t j = 0; j < count; ++j) {           \
            const float a = A[j];                           \
            A[j] = (expr);                                  \
        }                                                   \
        break;                                              \
    }
    for (const BlockStep& st : steps) {
        // A call numbered beyond the state arrays has no entry. It drops through to the default
        // branch, where its routine finds no entry either and yields 0.
        const bool hasEntry = st.counter >= 0 && st.entry < kCallStates;
        const auto e = static_cast<std::size_t>(hasEntry ? st.entry : 0);
        switch (st.opcode) {
        case opNop: case 1: case 2: case 3: break;
        case opLoadImmediate:
        case opLoadConstant: {
            float* R = level(st.top);
            std::fill(R, R + count, st.value);
            break;
        }
        case opLoadRawCh:
        case opLoadInputCh:
        case opLoadMathCh: {
            float* R = level(st.top);
            if (st.input)
                std::copy(st.input + first, st.input + first + count, R);
            else
                std::fill(R, R + count, 0.0f);
            break;
        }
        case opAdd: BLOCK_BINARY(a + b)
        case opSub: BLOCK_BINARY(a - b)
        case opMul: BLOCK_BINARY(a * b)
        case opDiv: BLOCK_BINARY(b == 0.0f ? 0.0f : a / b)
        case opPow: BLOCK_BINARY(std::pow(a, b))
        case 14: BLOCK_UNARY(std::sqrt(a))
        case 24: BLOCK_UNARY(std::fabs(a))
        case 28: BLOCK_BINARY(a < b ? a : b)
        case 29: BLOCK_BINARY((a + b) / 2.0f)
        case 30: BLOCK_BINARY(a > b ? a : b)
        case 31: BLOCK_BINARY(a > b ? a : 0.0f)
        case 32: BLOCK_BINARY(a < b ? a : 0.0f)
        case 44: BLOCK_BINARY(a > b ? 1.0f : 0.0f)
        case 45: BLOCK_BINARY(a >= b ? 1.0f : 0.0f)
        case 46: BLOCK_BINARY(a < b ? 1.0f : 0.0f)
        case 47: BLOCK_BINARY(a <= b ? 1.0f : 0.0f)
        case 48: BLOCK_BINARY(a == b ? 1.0f : 0.0f)
        case 49: BLOCK_BINARY(a == b ? 0.0f : 1.0f)
        case 15: BLOCK_UNARY(std::exp(a))
        case 16: BLOCK_UNARY(std::log10(a))
        case 17: BLOCK_UNARY(std::log(a))
        case 18: BLOCK_UNARY(std::sin(a))
        case 19: BLOCK_UNARY(std::cos(a))
        case 20: BLOCK_UNARY(std::tan(a))
        case 21: BLOCK_UNARY(std::asin(a))
        case 22: BLOCK_UNARY(std::acos(a))
        case 23: BLOCK_UNARY(std::atan(a))
        case 34: BLOCK_BINARY(BitsToFloat(FloatToBits(a) & FloatToBits(b)))
        case 35: BLOCK_BINARY(BitsToFloat(FloatToBits(a) | FloatToBits(b)))
        case 36: BLOCK_BINARY(BitsToFloat(FloatToBits(a) ^ FloatToBits(b)))
        case 51: BLOCK_BINARY(std::atan2(b, a))
        case 33:    // band_pass
        // Both take three rows and leave their result in the lowest. The expressions repeat those
        // of FunctionBandP and FunctionIF and have to change together with them.
        case 50: {  // IF
            float* A = level(st.top - 3u);
            const float* B = level(st.top - 2u);
            const float* C = level(st.top - 1u);
            if (st.opcode == 33)
                for (std::size_t j = 0; j < count; ++j) A[j] = B[j] < A[j] && A[j] < C[j] ? A[j] : 0.0f;
            else
                for (std::size_t j = 0; j < count; ++j) A[j] = A[j] == 0.0f ? C[j] : B[j];
            break;
        }
        case 25:  // deriv
            if (hasEntry) {
                float* A = level(st.top - 1u);
                // The reference carries the last sample into the next block, so a block border
                // does not show in the derivative.
                float& previous = derivPrevious_[e];
                for (std::size_t j = 0; j < count; ++j) {
                    const float a = A[j];
                    A[j] = (a - previous) / T;
                    previous = a;
                }
                break;
            }
            [[fallthrough]];
        case 26:  // integ
        case 27:  // lap_integ
            // The opcode test keeps out a derivative that has fallen through from above; without
            // it, such a call would be integrated.
            if (hasEntry && st.opcode != 25) {
                float* A = level(st.top - 1u);
                float& sum = st.opcode == 26 ? integSum_[e] : lapIntegSum_[e];
                for (std::size_t j = 0; j < count; ++j) {
                    // The sum is cleared before it is output, so the first sample of a new lap
                    // reads 0. The plain integral ignores the lap flags.
                    if (st.opcode == 27 && lapReset[j]) sum = 0.0f;
                    const float a = A[j];
                    A[j] = sum;
                    sum += a * T;
                }
                break;
            }
            [[fallthrough]];
        case 38:  // time
            // Integrals without an entry also arrive here and must pass on to the default branch,
            // hence the test on the opcode.
            if (hasEntry && st.opcode == 38) {
                float* R = level(st.top);
                float& time = lapTime_[e];
                for (std::size_t j = 0; j < count; ++j) {
                    if (lapReset[j]) time = 0.0f;
                    R[j] = time;
                    time += T;
                }
                break;
            }
            [[fallthrough]];
        default: {
            // Every other function (and a call beyond the state entries)
            // through its routine, one sample at a time.
            const unsigned k = st.arity;
            // The result row is also the row of the first argument. That is harmless because all
            // arguments of sample j are copied to the stack before R[j] is written.
            float* R = level(st.top - k);
            for (std::size_t j = 0; j < count; ++j) {
                for (unsigned a = 0; a < k; ++a) stackCells_[a] = level(st.top - k + a)[j];
                stackTop_ = k;
                callCounters_.fill(0);
                // Presetting the counter makes NextCall in the routine return the entry planned
                // for this call, although the calls before it are not repeated here.
                if (st.counter >= 0) callCounters_[static_cast<std::size_t>(st.counter)] = static_cast<std::uint16_t>(st.entry);
                // FunctionSlip weights its mean by the sample number, so it needs the position in
                // the whole channel, not the one within the block.
                sampleIndex_ = static_cast<std::uint32_t>(first + j);
                RunFunction(st.opcode);
                R[j] = stackTop_ > 0 ? stackCells_[stackTop_ - 1] : 0.0f;
            }
            stackTop_ = 0;
            break;
        }
        }
    }
#undef BLOCK_BINARY
#undef BLOCK_UNARY
}

// Translates the program bytes once per pass into ready values and sample pointers. The pointers
// refer to the slots' arrays, so these must not be resized or moved while the decoded program is
// in use.
void CQELGestioneMath::DecodeProgram(const std::vector<tagMATH_INPUT>& slots,
                                     std::vector<DecodedInstruction>& program) const {
    program.clear();
    std::size_t pc = 0;
    while (pc < codeLength_) {
        const std::uint8_t opcode = code_[pc];
        // An unknown opcode or an instruction cut off by the end of the code ends the program, and
        // what was decoded before it still runs.
        if (opcode >= opCount) break;
        const std::uint8_t length = MATH_OPCODE_TABLE[opcode].length;
        if (pc + length > codeLength_) break;
        const std::uint8_t* instruction = code_ + pc;
        // Value 0 and a null input are the defaults that remain when a constant or slot number is
        // out of range, so such a load pushes 0, as in LoadConstant and LoadSlot.
        DecodedInstruction d{opcode, 0.0f, nullptr};
        if (opcode == opLoadImmediate) {
            const std::uint32_t bits = static_cast<std::uint32_t>(instruction[2]) |
                                       (static_cast<std::uint32_t>(instruction[3]) << 8) |
                                       (static_cast<std::uint32_t>(instruction[4]) << 16) |
                                       (static_cast<std::uint32_t>(instruction[5]) << 24);
            const MathValueCell cell{bits};
            d.value = instruction[1] == 0 ? static_cast<float>(cell.AsInt()) : cell.AsFloat();
        } else if (opcode == opLoadConstant) {
            const std::size_t index = ReadOperand(instruction);
            if (index < constantDefs_.size()) {
                const tagMATH_CONSTANT& k = constantDefs_[index];
                d.value = k.type == '0' ? static_cast<float>(k.value.AsInt()) : k.value.AsFloat();
            }
        } else if (opcode == opLoadRawCh || opcode == opLoadInputCh || opcode == opLoadMathCh) {
            const std::size_t slot = ReadOperand(instruction);
            if (slot < slots.size()) d.input = slots[slot].samples.data();
        }
        program.push_back(d);
        pc += length;
    }
}

// --- Program analysis ----------------------------------------------------------

namespace {

// Steps by the table's lengths and stops under the same conditions as DecodeProgram, so the
// analyses see exactly the instructions that will run. The length is read before the visit, and
// the visitor may change operands but not opcodes.
template <typename Visit>
void WalkProgram(const std::uint8_t* code, std::size_t length, Visit visit) {
    std::size_t pc = 0;
    while (pc < length) {
        const std::uint8_t opcode = code[pc];
        if (opcode >= opCount) break;
        const std::uint8_t size = MATH_OPCODE_TABLE[opcode].length;
        if (pc + size > length) break;
        visit(opcode, pc);
        pc += size;
    }
}

}  // namespace

int CQELGestioneMath::CountPasses(const std::uint8_t* code, std::size_t length) {
    bool gear = false;
    bool slip = false;
    WalkProgram(code, length, [&](std::uint8_t opcode, std::size_t) {
        gear = gear || opcode == opGear;
        slip = slip || opcode == opSlip;
    });
    // Gear needs range, histogram and assignment; slip needs mean and division. A formula with
    // both runs three passes, and slip then divides by its mean in the second and third.
    return gear ? 3 : slip ? 2 : 1;
}

int CQELGestioneMath::NeedsInputSmoothing(const std::uint8_t* code, std::size_t length) {
    bool needs = false;
    // Opcodes 39 to 43 are the angle, gear, slip, lateral acceleration and corner radius
    // functions, which derive their results from measured speed, rpm or yaw rate. One of them is
    // enough to have the inputs of the whole formula smoothed.
    WalkProgram(code, length, [&](std::uint8_t opcode, std::size_t) { needs = needs || (opcode >= 39 && opcode <= 43); });
    return needs ? 1 : 0;
}

// A math-channel definition named by a formula is read from the test's
// channel of the same name; a definition that is no channel of the test
// reads as 0.
int CQELGestioneMath::ChannelForDefinition(const MathInputSource& test, std::size_t definition) const {
    if (definition >= channelDefs_.size()) return -1;
    // Both names are trimmed before comparing, so padding does not matter, but upper and lower
    // case do. If several channels share the name, the first one is taken.
    const std::string wanted = TrimmedName(pelmora::FieldToString(channelDefs_[definition].name));
    const int count = test.ChannelCount();
    for (int i = 0; i < count; ++i)
        if (TrimmedName(pelmora::FieldToString(test.ChannelName(i).c_str(), 20)) == wanted) return i;
    return -1;
}

// Gives each distinct channel one slot of samples at the rate of the computed channel and rewrites
// the load operands to slot numbers. It must run once per compiled program: a second run would
// take the slot numbers for channel numbers.
int CQELGestioneMath::PrepareInputs(const MathInputSource& test, int channel, std::vector<tagMATH_INPUT>& slots) {
    std::vector<int> slotChannels;  // test channel of each slot, -1 for a slot of zeros
    const int channelCount = test.ChannelCount();
    WalkProgram(code_, codeLength_, [&](std::uint8_t opcode, std::size_t pc) {
        if (opcode != opLoadRawCh && opcode != opLoadInputCh && opcode != opLoadMathCh) return;
        std::uint8_t* instruction = code_ + pc;
        const std::uint16_t operand = ReadOperand(instruction);
        int source;
        if (opcode == opLoadMathCh)
            source = ChannelForDefinition(test, operand);
        else
            source = operand < channelCount ? operand : -1;
        // Channels are compared with the slots collected so far, so the operands 7, 3, 7 create
        // two slots and become 0, 1, 0. Unresolved loads all share the one slot of zeros.
        auto found = std::find(slotChannels.begin(), slotChannels.end(), source);
        const auto slot = static_cast<std::size_t>(found - slotChannels.begin());
        if (found == slotChannels.end()) slotChannels.push_back(source);
        WriteOperand(instruction, static_cast<std::uint16_t>(slot));
    });

    // Length and period come from the channel being computed, not from the inputs. Having all
    // slots equally long lets one sample number address them all.
    const std::size_t n = test.SampleCount(channel);
    const float periodMs = test.SamplePeriodMs(channel);
    for (int source : slotChannels) {
        tagMATH_INPUT input;
        if (!inputPool_.empty()) {
            // A buffer from the pool keeps its old contents after resize, so it has to be filled
            // in both branches below.
            input.samples = std::move(inputPool_.back());
            inputPool_.pop_back();
        }
        input.samples.resize(n);
        input.current = 0;
        if (source >= 0 && n > 0)
            test.ResampleChannel(source, periodMs, input.samples.data(), n);
        else
            std::fill(input.samples.begin(), input.samples.end(), 0.0f);
        slots.push_back(std::move(input));
    }
    return static_cast<int>(slots.size());
}

// --- Passes ---------------------------------------------------------------------

void CQELGestioneMath::Execute(MathInputSource& test, int channel, std::int16_t pass, int slotCount,
                               std::vector<tagMATH_INPUT>& slots) {
    SetStackCapacity(kStackCapacity);
    derivPrevious_.fill(0.0f);
    integSum_.fill(0.0f);
    lapIntegSum_.fill(0.0f);
    lapTime_.fill(0.0f);
    if (pass == 0) {
        slipRatio_.fill(0.0f);
        gearMin_.fill(0);
        gearMax_.fill(0);
        for (auto& h : gearHistogram_) h.fill(0);
        for (auto& c : gearCentre_) c.fill(0.0f);
        // The range starts reversed, so the first ratio replaces both limits.
        ratioMin_.fill(1e20f);
        ratioMax_.fill(-1e20f);
    }

    const float periodMs = test.SamplePeriodMs(channel);
    // The routines compute in seconds: a period of 10 ms becomes 0.01.
    samplePeriod_ = periodMs / 1000.0f;
    const int lapCount = test.LapCount();
    int lap = 0;
    double elapsedMs = 0.0;
    // Without laps the end lies at infinity, so lap integrals and lap times simply run through.
    double lapEnd = std::numeric_limits<double>::infinity();
    if (lapCount > 0) {
        const MathLap first = test.Lap(0);
        lapEnd = static_cast<double>(first.startMs) + first.lengthMs;
    }

    const std::size_t n = test.SampleCount(channel);
    // Smoothing is applied to the slots' copies, so the test's own input channels stay as they
    // are. It has to come before the program reads the samples.
    if (NeedsInputSmoothing(code_, codeLength_)) {
        for (int s = 0; s < slotCount && s < static_cast<int>(slots.size()); ++s) {
            tagMATH_INPUT& input = slots[static_cast<std::size_t>(s)];
            input.current = 0;
            test.SmoothSamples(input.samples.data(), std::min(n, input.samples.size()), 3);
        }
    }
    for (auto& input : slots) input.current = 0;

    // Results start at the first lap's start; those that would fall past the
    // channel's last sample are dropped rather than written beyond it.
    float* out = test.Samples(channel);
    const std::size_t outStart = test.FirstLapSampleIndex(channel);
    std::vector<DecodedInstruction> program;
    // Decoding comes after the slots are filled, since the instructions take pointers into their
    // arrays.
    DecodeProgram(slots, program);
    // Every input array holds n samples (PrepareInputs), so sample i of each
    // is always there.

    pass_ = pass;
    std::vector<BlockStep> steps;
    unsigned depth = 0;
    unsigned finalTop = 0;
    // Block evaluation is used when it is enabled and the stack height works out for the whole
    // program; otherwise the loop at the end runs sample by sample. Both have to give the same
    // results.
    if (blockEvaluation_ && PlanBlocks(program, steps, depth, finalTop)) {
        blockStack_.resize(static_cast<std::size_t>(std::max(depth, 1u)) * kBlockSize);
        std::uint8_t lapReset[kBlockSize];
        for (std::size_t first = 0; first < n; first += kBlockSize) {
            const std::size_t count = std::min(kBlockSize, n - first);
            for (std::size_t j = 0; j < count; ++j) {
                lapReset[j] = 0;
                // A sample whose interval would end after the lap's end opens the next lap. With a
                // period of 100 ms and an end at 1000, the sample at 900 still belongs to the lap
                // and the one at 1000 starts the new one. At most one lap is advanced per sample,
                // and the last lap is not left.
                if (elapsedMs + periodMs > lapEnd && lap + 1 < lapCount) {
                    ++lap;
                    const MathLap next = test.Lap(lap);
                    lapEnd = static_cast<double>(next.startMs) + next.lengthMs;
                    lapReset[j] = 1;
                }
                elapsedMs += periodMs;
            }
            RunBlock(steps, first, count, lapReset);
            // The block is run even when there is nothing to store; a program that leaves no value
            // does not touch the channel.
            if (finalTop == 0 || !out) continue;
            // The result is the row on top of the stack after the last step, the one PopValue
            // would deliver in the sample loop.
            const float* result = blockStack_.data() + static_cast<std::size_t>(finalTop - 1) * kBlockSize;
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t i = first + j;
                // outStart is compared first because the subtraction is unsigned and would wrap.
                // With 1000 samples and a start at 200, the results for i up to 799 are stored and
                // the remaining 200 are dropped.
                if (outStart < n && i < n - outStart) out[outStart + i] = result[j];
            }
        }
        // Leaves the positions where the sample loop would leave them, at the end of the input.
        for (auto& input : slots) input.current = n;
        stackTop_ = 0;
        return;
    }

    for (std::size_t i = 0; i < n; ++i) {
        sampleIndex_ = static_cast<std::uint32_t>(i);
        // Same lap rule as in the block branch. The lap sums and times are cleared before the
        // program runs, so the first sample of the lap already starts from 0.
        if (elapsedMs + periodMs > lapEnd && lap + 1 < lapCount) {
            ++lap;
            const MathLap next = test.Lap(lap);
            lapEnd = static_cast<double>(next.startMs) + next.lengthMs;
            lapIntegSum_.fill(0.0f);
            lapTime_.fill(0.0f);
        }
        // Each sample starts with call number 0 for each function, so that a call finds the state
        // entry it used in the sample before. An empty stack likewise keeps leftovers of one
        // sample out of the next.
        callCounters_.fill(0);
        pass_ = pass;
        stackTop_ = 0;
        RunProgram(program, i);
        float value;
        // A program that stopped early still delivers whatever value is on top. If the stack is
        // empty, the channel keeps its previous value at this place.
        if (PopValue(&value) && out && outStart < n && i < n - outStart) out[outStart + i] = value;
        for (auto& input : slots) ++input.current;
        elapsedMs += periodMs;
    }
    stackTop_ = 0;
}

// Prepares the inputs once and then runs the passes on the same slots, because PrepareInputs
// changes the program. Results of earlier passes are overwritten in the channel by later ones;
// what carries over is the state kept in the object.
int CQELGestioneMath::RunCode(MathInputSource& test, int channel) {
    samplePeriod_ = test.SamplePeriodMs(channel) / 1000.0f;
    const int passes = CountPasses(code_, codeLength_);
    std::vector<tagMATH_INPUT> slots;
    const int slotCount = PrepareInputs(test, channel, slots);
    Execute(test, channel, 0, slotCount, slots);
    if (passes >= 2) Execute(test, channel, 1, slotCount, slots);
    if (passes >= 3) {
        // The centres need the complete histogram from pass 1 and must be ready before pass 2
        // starts to read them.
        ComputeGearCentres();
        Execute(test, channel, 2, slotCount, slots);
    }
    // Sample buffers go back to the pool for the next formula, up to kPooledInputs; the rest are
    // freed with the slots.
    for (auto& input : slots)
        if (inputPool_.size() < kPooledInputs) inputPool_.push_back(std::move(input.samples));
    slots.clear();
    return 1;
}

// Turns an error into a place in the formula text. The token list must still exist, so this has to
// be called before FreeTokens.
void CQELGestioneMath::NoteFormulaFault(int code, int position, int length) {
    const std::string_view formula(formulaText_);
    // The default is an empty piece at the end of the text. It remains for memory trouble, an
    // empty formula, the end token and tokens without a usable range.
    std::size_t first = formula.size();
    std::size_t count = 0;
    if (code == kUnknownSymbol) {
        // A character or a number: its offset in the text.
        first = static_cast<std::size_t>(std::max(position, 0));
        count = static_cast<std::size_t>(std::max(length, 1));
    } else if (code != kNoMemory && code != kEmptyFormula && position >= 0 &&
               static_cast<std::size_t>(position) < tokens_.size()) {
        // The others name a token; the end token lies at the end of the text.
        const tagMATH_TOKEN& token = tokens_[static_cast<std::size_t>(position)];
        const int from = token.first;
        const int to = token.last;
        if (token.code != kEnd && from >= 0 && to >= from) {
            first = static_cast<std::size_t>(from);
            // The last position is inclusive, so a token from 3 to 5 is three characters long.
            count = static_cast<std::size_t>(to - from + 1);
        }
    }
    // substr throws when the start lies past the end of the text, so the offset is limited first;
    // a count that is too large is cut by substr itself.
    first = std::min(first, formula.size());
    // A failure reported without a code is stored as -1, so that it cannot be mistaken for kOk.
    lastFault_.code = code != kOk ? code : -1;
    lastFault_.offset = static_cast<int>(first);
    lastFault_.text = std::string(formula.substr(first, count));
}

// Carries one formula from text to finished samples: symbols, tokens, program, run. Returns 1 when
// the channel was computed and 0 for a bad channel number or a faulty formula. A faulty formula
// leaves its details in lastFault_ and the channel's samples unwritten.
int CQELGestioneMath::ComputeMathChannel(MathInputSource& test, int channel) {
    if (channel < 0 || channel >= test.ChannelCount()) return 0;
    // The symbols must be in place before the text is split into tokens, since channel tokens
    // refer to their positions in this table.
    BuildSymbolTable(&test, &channelDefs_);
    const std::string formula = test.ChannelFormula(channel);
    // Going through c_str ends the formula at its first zero byte, so padding behind the text is
    // not parsed.
    SetFormulaText(std::string_view(formula.c_str()));
    int result = 0;
    int error = 0;
    int position = 0;
    int length = 1;
    // Cleared before the attempt, so a formula that succeeds does not show the fault of the one
    // before it.
    lastFault_ = {};
    if (Tokenize(error, position, &length) && Parse(error, position))
        result = RunCode(test, channel);
    else
        NoteFormulaFault(error, position, length);
    // Tokens and symbols are released on success and failure alike; the next call appends to the
    // symbol table and counts on finding it empty.
    FreeTokens();
    FreeSymbolTable();
    return result;
}
