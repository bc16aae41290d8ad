#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kVoltsPerCount = 0.001220703125f;  // 5 V over 4096 counts
constexpr float kBarToPsi = 14.5039f;
constexpr float kNoRatio = -666.0f;  // calibration marker: the ratio fields are in use

bool IsOn(unsigned char option) { return option == 1; }

float CelsiusToFahrenheit(float c) { return c * 9.0f / 5.0f + 32.0f; }

template <class Convert>
void ForEachPlainSample(const std::uint16_t* raw, float* physical, unsigned count, Convert convert) {
    for (unsigned i = 0; i < count; ++i) physical[i] = convert(static_cast<std::int16_t>(raw[i]), raw[i]);
}

void FillMarked(const std::uint16_t* raw, float* physical, unsigned count, float value) {
    ForEachMarkedSample(raw, physical, count, [value](std::int16_t, std::uint16_t) { return value; });
}

float Volts(std::int16_t s) { return static_cast<float>(s) * kVoltsPerCount; }

// Sum of c[k] * v^k with every power rounded to float, as the sensor makers' fits expect.
template <std::size_t N>
float Polynomial(float v, const double (&c)[N]) {
    double sum = c[0];
    float power = 1.0f;
    for (std::size_t k = 1; k < N; ++k) {
        power = power * v;
        sum += c[k] * power;
    }
    return static_cast<float>(sum);
}

// --- interpolation tables (raw value, physical value)
constexpr InterpolationPair kTable5[] = {{0, 0},      {132, 40},   {268, 80},    {403, 120},  {667, 200},
                                         {1000, 300}, {1343, 400}, {1691, 500},  {2040, 600}, {2386, 700},
                                         {2726, 800}, {3058, 900}, {3381, 1000}, {4001, 1200}, {4293, 1300}};
constexpr InterpolationPair kTable81[] = {{2071, 12}, {1716, 21}, {1392, 31}, {1103, 41}, {848, 51}, {655, 61},
                                          {511, 70},  {389, 80},  {338, 85},  {289, 91},  {263, 95}, {241, 100}};
constexpr InterpolationPair kTable82[] = {{2200, 14}, {1952, 20}, {1730, 25}, {1513, 30}, {1147, 40},
                                          {999, 45},  {856, 50},  {742, 55},  {634, 60},  {548, 65},
                                          {471, 70},  {409, 75},  {353, 80},  {309, 85},  {268, 90}};
constexpr InterpolationPair kTable88[] = {{1320, 14}, {1171, 20}, {1038, 25}, {908, 30}, {688, 40},
                                          {599, 45},  {513, 50},  {445, 55},  {380, 60}, {329, 65},
                                          {282, 70},  {245, 75},  {212, 80},  {185, 85}, {161, 90}};
constexpr InterpolationPair kTable83[] = {{2634, 0}, {2195, 10}, {1767, 20}, {1568, 25}, {1383, 30},
                                          {1062, 40}, {806, 50},  {608, 60},  {460, 70},  {350, 80}};
constexpr InterpolationPair kTable85[] = {{3136, 0},  {2989, 10}, {2817, 20}, {2579, 30}, {2285, 40}, {1990, 50},
                                          {1695, 60}, {1399, 70}, {1154, 80}, {927, 90},  {747, 100}, {675, 104}};
constexpr InterpolationPair kTable84[] = {{1148, 0}, {1673, 20}, {2122, 40}, {2572, 60}, {2959, 80}, {3321, 100}};
constexpr InterpolationPair kTable87[] = {{1911, 544}, {4058, 1039}};
constexpr InterpolationPair kTable94[] = {{647, -70}, {3891, 70}};
constexpr InterpolationPair kTable97[] = {{724, -70}, {3620, 70}};

template <std::size_t N>
constexpr int LastIndex(const InterpolationPair (&)[N]) { return static_cast<int>(N) - 1; }

float SegmentValue(int x, const InterpolationPair& a, const InterpolationPair& b) {
    if (a.x == b.x) return 0.0f;
    const double p = a.y + static_cast<double>(b.y - a.y) * (static_cast<double>(x) - a.x) / (static_cast<double>(b.x) - a.x);
    return static_cast<float>(p);
}

// --- the inverse table
constexpr tagINVERSE_ROW kInverseTable[] = {
    {0, 4},   {1, 3},   {5, 2},   {38, 3},  {52, 6},  {53, 6},  {89, 6},  {67, 5},  {72, 6},    {73, 6},  {74, 6},
    {77, 7},  {93, 3},  {7, 1},   {8, 1},   {10, 1},  {11, 1},  {12, 1},  {17, 1},  {18, 1},    {30, 1},  {42, 1},
    {45, 1},  {46, 1},  {55, 1},  {58, 1},  {59, 1},  {60, 1},  {61, 1},  {68, 1},  {70, 1},    {75, 1},  {76, 1},
    {78, 1},  {79, 1},  {81, 1},  {82, 1},  {83, 1},  {84, 1},  {85, 1},  {86, 1},  {87, 1},    {88, 1},  {90, 1},
    {91, 1},  {92, 1},  {94, 1},  {95, 1},  {96, 1},  {97, 1},  {1000, 1}};
static_assert(std::size(kInverseTable) == 51, "the inverse table has 51 rows");

// --- gear sensors
constexpr std::uint16_t kUnusedGear = 9000;
constexpr int kGearReach = 10000;  // gear values farther than this from a sample do not count

// Index of the gear value nearest to s among the first n (first on ties), or -1.
int NearestGear(const std::array<std::uint16_t, 10>& gears, int n, int s, int& distance) {
    int best = -1;
    distance = kGearReach;
    for (int i = 0; i < n; ++i) {
        const int d = std::abs(static_cast<int>(gears[static_cast<std::size_t>(i)]) - s);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

void ConvertGear(const std::uint16_t* raw, float* physical, const tagCALIBRAZIONE_SENSORE& cal, unsigned count,
                 float gain, float offset) {
    const auto gears = GearValues(cal);
    for (unsigned k = 0; k < count; ++k) {
        const int s = static_cast<std::int16_t>(raw[k]);
        float p = 0.0f;  // no gear near the sample: neutral
        if (s == 0) {
            p = 0.0f;
        } else if (s > 4096) {
            p = 10.0f;
        } else {
            int distance = 0;
            const int i = NearestGear(gears, 10, s, distance);
            if (i >= 0) p = static_cast<float>(i);
        }
        physical[k] = p * gain + offset;
    }
}

void ConvertGearWithHold(const std::uint16_t* raw, float* physical, const tagCALIBRAZIONE_SENSORE& cal,
                         unsigned count, float gain, float offset) {
    const auto gears = GearValues(cal);
    int n = 0;
    for (int i = 9; i >= 0; --i) {
        if (gears[static_cast<std::size_t>(i)] != kUnusedGear) {
            n = i + 1;
            break;
        }
    }
    float held = 0.0f;
    int upperGap = kGearReach;
    int lowerGap = kGearReach;
    for (unsigned k = 0; k < count; ++k) {
        const int s = static_cast<std::int16_t>(raw[k]);
        float p = held;
        if (s < 0) {
            p = 0.0f;
        } else {
            int dmin = 0;
            const int i = NearestGear(gears, n, s, dmin);
            if (i >= 0) {
                const int gi = gears[static_cast<std::size_t>(i)];
                bool rejected = false;
                if (s > gi) {
                    if (i < n - 1) upperGap = (gears[static_cast<std::size_t>(i + 1)] - gi) / 4;
                    rejected = upperGap > 0 && dmin > upperGap;
                } else {
                    if (i > 0) lowerGap = (gi - gears[static_cast<std::size_t>(i - 1)]) / 4;
                    rejected = lowerGap > 0 && dmin > lowerGap;
                }
                if (!rejected) p = static_cast<float>(i);
            }
        }
        // The held value is the scaled output, so a repeated sample is scaled once more.
        const float out = p * gain + offset;
        physical[k] = out;
        held = out;
    }
}

// --- inverse conversion helpers

// The raw range that the forward converter of a type can read back.
struct RawRange {
    long lo;
    long hi;
};
constexpr RawRange kFull16Unsigned{0, 0xFFFF};     // the full-range type
constexpr RawRange kFull16Signed{-32768, 0x7FFF};  // the linear type 70

// Truncates toward zero and saturates into the range instead of letting the
// value wrap into an unrelated 16-bit pattern; never yields a missing-value marker.
std::uint16_t ToRaw(double value, RawRange range) {
    double t = std::isnan(value) ? 0.0 : std::trunc(value);
    t = std::clamp(t, static_cast<double>(range.lo), static_cast<double>(range.hi));
    auto word = static_cast<std::uint16_t>(static_cast<long>(t) & 0xFFFF);
    if (IsMissingSample(word)) word = (word == kMissingSampleFirst) ? 0xCFFC : 0xD000;
    return word;
}

// The first step from the type's own one upwards (by tens) that holds every
// value in 16 signed bits; the largest one when none does (values then saturate).
double ChooseStep(const float* physical, int count, double nominal) {
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (std::isfinite(physical[i])) largest = std::max(largest, std::fabs(physical[i]));
    }
    double step = nominal;
    for (int decade = 0; decade < 9; ++decade) {
        if (std::nearbyint(largest / step) <= 32767.0) return step;
        step *= 10.0;
    }
    return step / 10.0;
}

// The step a channel starts from when its own type cannot show its values.
constexpr double kFinestStep = 0.0001;

// Every raw word once, in the order preferred when several give one value: the
// plain positive range, the negative words, then the words that types with
// markers read as the largest value; the missing-value markers never.
const std::vector<std::uint16_t>& PreferredRawWords() {
    static const std::vector<std::uint16_t> words = [] {
        std::vector<std::uint16_t> w;
        w.reserve(0x10000);
        for (unsigned r = 0; r <= 0x7FFF; ++r) w.push_back(static_cast<std::uint16_t>(r));
        for (unsigned r = 0xD000; r <= 0xFFFF; ++r) w.push_back(static_cast<std::uint16_t>(r));
        for (unsigned r = 0x8000; r < kMissingSampleFirst; ++r) w.push_back(static_cast<std::uint16_t>(r));
        return w;
    }();
    return words;
}

// Equal at the precision of a float (two units in the last place).
bool SameAtFloatPrecision(float a, float b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 2.0f * std::numeric_limits<float>::epsilon() * std::max(std::fabs(a), std::fabs(b));
}

// The channel class of the speed sensors.
constexpr std::int16_t kSpeedClass = 3;

// How near a raw word's value must lie to a physical value to stand for it.
enum class Match {
    kShown,    // shown as the value is, to the decimals the channel shows
    kStep,     // within half the type's own step around that word's value
    kNearest,  // the nearest word, however far
};

// A value as a channel shows it with the given decimals; a zero shows
// without a sign whichever side it was rounded from.
std::string ShownText(float value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), static_cast<double>(value));
    std::string shown = text;
    if (shown.size() > 1 && shown[0] == '-' && shown.find_first_not_of("0.", 1) == std::string::npos)
        shown.erase(0, 1);
    return shown;
}

// Whether two values show alike with the given decimals. The text of a value is
// the value rounded to that many decimals, so two values that both lie clear
// of a halfway point show alike when they round to one count of the last
// decimal (a zero from either side shows as zero); only values at or near a
// halfway point, or too large, are compared by their texts.
bool ShowAlike(float a, float b, int decimals) {
    if (a == b) return true;
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scale = kScale[std::clamp(decimals, 0, 9)];
    const double ya = static_cast<double>(a) * scale;
    const double yb = static_cast<double>(b) * scale;
    // Below 1e9 the product is off by far less than the margin.
    constexpr double kLargest = 1e9, kMargin = 1e-6;
    if (std::fabs(ya) < kLargest && std::fabs(yb) < kLargest) {
        const double ra = std::nearbyint(ya), rb = std::nearbyint(yb);
        if (std::fabs(std::fabs(ya - ra) - 0.5) > kMargin && std::fabs(std::fabs(yb - rb) - 0.5) > kMargin)
            return ra == rb;
    }
    return ShownText(a, decimals) == ShownText(b, decimals);
}

// The values the raw words of a type give, in ascending order, each with its
// word; among words of one value the preferred one comes first, and words whose
// value is not a number are left out. Sorting by value leaves nothing to the
// shape of the type's scale: a curve that turns back or has steps of unequal
// width sorts as well as a straight line.
struct WordsByValue {
    std::vector<float> values;
    std::vector<std::uint16_t> words;
};

// A key whose unsigned order is the order of the floats; both zeros get one key.
std::uint32_t OrderKey(float value) {
    if (value == 0.0f) value = 0.0f;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

WordsByValue SortWordsByValue(const RawToPhysical& forward, std::int16_t type,
                              const tagCALIBRAZIONE_SENSORE& calibration) {
    const std::vector<std::uint16_t>& preferred = PreferredRawWords();
    std::vector<float> all(preferred.size(), 0.0f);
    forward(type, calibration, preferred.data(), static_cast<unsigned>(preferred.size()), all.data());

    // A stable radix sort by the key, four digits of 8 bits, from the preferred
    // order: linear in the words, where a comparison sort of 65533 words per
    // channel was a good part of an old test's open.
    struct Entry {
        std::uint32_t key;
        std::uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(all.size());
    for (std::uint32_t i = 0; i < all.size(); ++i)
        if (!std::isnan(all[i])) entries.push_back({OrderKey(all[i]), i});
    std::vector<Entry> scratch(entries.size());
    std::array<std::uint32_t, 256> slots{};
    for (const int shift : {0, 8, 16, 24}) {
        slots.fill(0u);
        for (const Entry& e : entries) ++slots[(e.key >> shift) & 0xFF];
        if (std::find(slots.begin(), slots.end(), static_cast<std::uint32_t>(entries.size())) != slots.end())
            continue;  // one digit for all: nothing to move
        std::uint32_t next = 0;
        for (std::uint32_t& slot : slots) next += std::exchange(slot, next);
        for (const Entry& e : entries) scratch[slots[(e.key >> shift) & 0xFF]++] = e;
        entries.swap(scratch);
    }

    WordsByValue sorted;
    sorted.values.reserve(entries.size());
    sorted.words.reserve(entries.size());
    for (const Entry& e : entries) {
        sorted.values.push_back(all[e.index]);
        sorted.words.push_back(preferred[e.index]);
    }
    return sorted;
}

// The first position in [0, n] where isBefore turns false (it holds on a prefix
// of the positions), searched outward from hint: the samples of a channel
// change little from one to the next, so the answer is usually close by.
template <class IsBefore>
std::size_t PartitionPointFrom(std::size_t n, std::size_t hint, IsBefore isBefore) {
    const auto bisect = [&](std::size_t lo, std::size_t hi) {  // the answer lies in [lo, hi]
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (isBefore(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    hint = std::min(hint, n);
    if (hint < n && isBefore(hint)) {
        std::size_t lo = hint + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = lo + step - 1;
            if (probe >= n) return bisect(lo, n);
            if (!isBefore(probe)) return bisect(lo, probe);
            lo = probe + 1;
        }
    }
    std::size_t hi = hint;
    for (std::size_t step = 1; hi > 0; step *= 2) {
        const std::size_t probe = hi >= step ? hi - step : 0;
        if (isBefore(probe)) return bisect(probe + 1, hi);
        hi = probe;
    }
    return 0;
}

// Raw samples whose forward conversion gives every value back; false (raw
// untouched) when some value cannot be given back so. With kNearest and
// kStep each sample is the word whose value is nearest (a value halfway
// between two takes the upper); with kStep that value must lie within half the
// type's own step, the distance to the nearer of the next values the type can
// show below and above it. With kShown each sample is the nearest of the words
// whose value shows as the value does with `decimals`.
//
// The values that show as one text form one stretch of the sorted values, as
// rounding to decimals never changes the order of two values; a stretch that
// holds the value itself reaches one of the two words around it. So only the
// words on either side of a value need to be looked at.
bool FindRawForValues(const RawToPhysical& forward, std::int16_t type, const tagCALIBRAZIONE_SENSORE& calibration,
                      const float* physical, std::uint16_t* raw, int count, Match match, int decimals = 0) {
    if (count <= 0) return true;
    if (!forward) return false;
    const WordsByValue table = SortWordsByValue(forward, type, calibration);
    const std::vector<float>& values = table.values;
    const std::size_t n = values.size();
    if (n == 0) return false;
    const auto lowerBound = [&](float value, std::size_t hint) {
        return PartitionPointFrom(n, hint, [&](std::size_t k) { return values[k] < value; });
    };
    const auto upperBound = [&](float value, std::size_t hint) {
        return PartitionPointFrom(n, hint, [&](std::size_t k) { return !(value < values[k]); });
    };
    // The first position of the value at k: the word preferred for that value.
    const auto firstOfValue = [&](std::size_t k) { return lowerBound(values[k], k); };
    const auto held = [&](std::size_t at, float p) {  // at is the first position of its value
        const float v = values[at];
        if (SameAtFloatPrecision(v, p)) return true;
        double step = std::numeric_limits<double>::infinity();
        if (at > 0) step = static_cast<double>(v) - values[at - 1];
        const std::size_t next = upperBound(v, at);
        if (next < n) step = std::min(step, static_cast<double>(values[next]) - v);
        // A type that shows one value only has no step.
        if (!std::isfinite(step)) return false;
        const double off = std::fabs(static_cast<double>(p) - v);
        return off <= step / 2.0 + 2.0 * std::numeric_limits<float>::epsilon() * std::max(std::fabs(v), std::fabs(p));
    };

    std::vector<std::uint16_t> found(static_cast<std::size_t>(count), 0);
    std::vector<float> chosen(static_cast<std::size_t>(count), 0.0f);
    std::size_t hint = n / 2;
    bool havePrevious = false;
    float previous = 0.0f;
    std::size_t previousChoice = 0;
    for (int i = 0; i < count; ++i) {
        const float p = physical[i];
        if (std::isnan(p)) {
            if (match != Match::kNearest) return false;
            continue;
        }
        std::size_t choice = 0;
        if (havePrevious && std::memcmp(&p, &previous, sizeof p) == 0) {
            choice = previousChoice;  // a value held from the sample before
        } else {
            const std::size_t at = lowerBound(p, hint);
            hint = std::min(at, n - 1);
            // The words on either side; at is the first position of its value.
            const bool hasAbove = at < n;
            const bool hasBelow = at > 0;
            const std::size_t below = hasBelow ? firstOfValue(at - 1) : 0;
            const bool belowIsNearer =
                !hasAbove || (hasBelow && std::fabs(values[at - 1] - p) < std::fabs(values[at] - p));
            choice = belowIsNearer ? below : at;
            if (match == Match::kStep && !held(choice, p)) return false;
            if (match == Match::kShown && !ShowAlike(values[choice], p, decimals)) {
                // The word on the other side, farther off, may show it.
                const bool hasOther = belowIsNearer ? hasAbove : hasBelow;
                if (!hasOther) return false;
                choice = belowIsNearer ? at : below;
                if (!ShowAlike(values[choice], p, decimals)) return false;
            }
            havePrevious = true;
            previous = p;
            previousChoice = choice;
        }
        found[static_cast<std::size_t>(i)] = table.words[choice];
        chosen[static_cast<std::size_t>(i)] = values[choice];
    }
    if (match != Match::kNearest) {
        // A conversion that looks at neighbouring samples must agree on the samples themselves too.
        std::vector<float> back(found.size(), 0.0f);
        forward(type, calibration, found.data(), static_cast<unsigned>(found.size()), back.data());
        for (std::size_t i = 0; i < found.size(); ++i)
            if (!SameAtFloatPrecision(back[i], chosen[i])) return false;
    }
    std::copy(found.begin(), found.end(), raw);
    return true;
}

}  // namespace

std::array<std::uint16_t, 10> GearValues(const tagCALIBRAZIONE_SENSORE& calibration) {
    std::array<std::uint16_t, 10> gears{};
    static_assert(sizeof(gears) == sizeof(calibration));
    std::memcpy(gears.data(), &calibration, sizeof(gears));
    return gears;
}

void SetGearValues(tagCALIBRAZIONE_SENSORE& calibration, const std::array<std::uint16_t, 10>& gears) {
    std::memcpy(&calibration, gears.data(), sizeof(gears));
}

float InterpolateAscending(int x, const InterpolationPair* table, int lastIndex) {
    if (table == nullptr || lastIndex > 31 || lastIndex < 1) return 0.0f;
    const int n = lastIndex;
    int k = n;
    if (x < table[0].x) {
        k = 1;
    } else if (x >= table[n].x) {
        k = n;
    } else {
        for (int j = 1; j <= n; ++j) {
            if (table[j].x > x) {
                k = j;
                break;
            }
        }
    }
    return SegmentValue(x, table[k - 1], table[k]) + 0.049f;
}

float InterpolateDescending(int x, const InterpolationPair* table, int lastIndex) {
    if (table == nullptr || lastIndex > 31 || lastIndex < 1) return 0.0f;
    const int n = lastIndex;
    int k = n;
    if (x > table[0].x) {
        k = 1;
    } else if (x <= table[n].x) {
        k = n;
    } else {
        for (int j = 1; j <= n; ++j) {
            if (table[j].x < x) {
                k = j;
                break;
            }
        }
    }
    return SegmentValue(x, table[k - 1], table[k]) + 0.049f;
}

std::span<const InterpolationPair> InterpolationTable(int sensorType) {
    switch (sensorType) {
        case 5: return kTable5;
        case 81: return kTable81;
        case 82: return kTable82;
        case 83: return kTable83;
        case 84: return kTable84;
        case 85: return kTable85;
        case 87: return kTable87;
        case 88: return kTable88;
        case 94: return kTable94;
        case 97: return kTable97;
        default: return {};
    }
}

int ConvertRawToPhysical(std::int16_t sensorType, const std::uint16_t* raw, float* physical,
                         const tagCALIBRAZIONE_SENSORE* calibration, unsigned count,
                         unsigned char speedOption, unsigned char temperatureOption,
                         unsigned char pressureOption, unsigned char* unknownType, float gain,
                         float offset) {
    if (unknownType != nullptr) *unknownType = 0;
    if (raw == nullptr || physical == nullptr || count == 0) return 1;
    static const tagCALIBRAZIONE_SENSORE kNoCalibration{};
    const tagCALIBRAZIONE_SENSORE& cal = calibration != nullptr ? *calibration : kNoCalibration;
    const float c0 = cal.c[0], c1 = cal.c[1], c2 = cal.c[2], c3 = cal.c[3], c4 = cal.c[4];
    const float g = gain, o = offset;
    const bool mph = IsOn(speedOption);
    const bool fahrenheit = IsOn(temperatureOption);
    const bool psi = IsOn(pressureOption);
    auto temperature = [fahrenheit](float celsius) { return fahrenheit ? CelsiusToFahrenheit(celsius) : celsius; };
    auto pressure = [psi](float bar) { return psi ? bar * kBarToPsi : bar; };

    switch (sensorType) {
        case 999: {
            const float scale = (c1 - c0) / 65535.0f;
            ForEachPlainSample(raw, physical, count,
                               [&](std::int16_t, std::uint16_t u) { return (static_cast<float>(u) * scale + c0) * g + o; });
            break;
        }
        case 0: {
            static constexpr float kRatio[7] = {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 0.5f, 5.0f};
            float k = g;
            // Both ratio indices must lie in the table; an out-of-range c0 leaves the gain alone.
            if (c3 >= 0.0f && c3 <= 6.0f && c2 == kNoRatio && c0 > -1.0f && c0 < 7.0f)
                k = g * kRatio[static_cast<int>(c0)] / kRatio[static_cast<int>(c3)];
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t, std::uint16_t u) { return static_cast<float>(u) * k + o; });
            break;
        }
        case 77: {
            float k = g;
            if (c2 == kNoRatio) k = (c4 == 0.0f) ? 0.0f : g * c1 / c4;
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return static_cast<float>(s) * k + o; });
            break;
        }
        case 1:
        case 93: {
            float k = g;
            if (c4 > 0.0f && c3 > 0.0f && c2 == kNoRatio && c0 != 0.0f) k = g * (c3 / c0 * (c1 / c4));
            if (mph) k *= kKmhToMph;
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t, std::uint16_t u) { return o + (static_cast<float>(u) / 10.0f) * k; });
            break;
        }
        case 7: {
            const float d = (c1 == 0.0f) ? (c2 - c0) : (c2 - c0) / c1;
            if (d == 0.0f) {
                FillMarked(raw, physical, count, o);
                break;
            }
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return o + (static_cast<float>(s) - c0) * g / d; });
            break;
        }
        case 30: {
            if (c2 == 0.0f) {
                FillMarked(raw, physical, count, o);
                break;
            }
            const float k = c1 / c2 * g;
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return o + (static_cast<float>(s) - c0) * k; });
            break;
        }
        case 8: {
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                const float fs = static_cast<float>(s);
                bool upperPoint;  // (c3, c4) when true, (c1, c2) otherwise
                if (fs >= c0)
                    upperPoint = c3 >= c0;
                else
                    upperPoint = !(c3 > c0);
                const float xp = upperPoint ? c3 : c1;
                const float yp = upperPoint ? c4 : c2;
                const float p = (xp == c0) ? 0.0f : (fs - c0) / (xp - c0) * yp;
                return o + g * p;
            });
            break;
        }
        case 38: {
            if (c2 == c0) {
                FillMarked(raw, physical, count, o);
                break;
            }
            float k = g * c3 * 50.4f;
            float t = g * 15.0f;
            if (mph) {
                k *= kKmhToMph;
                t *= kKmhToMph;
            }
            const float ratio = c1 / (c2 - c0);
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                const float m = (static_cast<float>(s) - c0) * ratio;
                float p = k * std::sqrt(std::max(m, 0.0f));
                if (p < t) p = 0.0f;
                return o + p;
            });
            break;
        }
        case 45:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature((static_cast<float>(s) - 2173.0f) / 8.0f - 10.0f);
            });
            break;
        case 75:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature((1040.0f - static_cast<float>(s)) / 4.9152f + 25.0f);
            });
            break;
        case 10:
        case 78:
        case 198:
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return (static_cast<float>(s) - c0) * g / 437.0f + o; });
            break;
        case 11:
        case 79:
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return (static_cast<float>(s) - c0) * g / -431.0f + o; });
            break;
        case 42: {
            const auto k = static_cast<float>(g * 0.001220703125 / 0.028083);
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return (static_cast<float>(s) - c0) * k + o; });
            break;
        }
        case 67:
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t, std::uint16_t u) { return static_cast<float>(u) * g + o; });
            break;
        case 68: {
            const auto k = static_cast<float>(g * 22.5 / 4096.0);
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return static_cast<float>(s) * k + o; });
            break;
        }
        case 76:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return static_cast<float>(s) / 4096.0f * 12.25f * g + o;
            });
            break;
        case 90:
            ConvertGear(raw, physical, cal, count, g, o);
            break;
        case 99:
        case 104:
            ConvertGearWithHold(raw, physical, cal, count, g, o);
            break;
        case 12:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                const float m = Volts(s) * 1000.0f;
                float p;
                if (m < 120.0f)
                    p = Polynomial(m, {1.39803, -0.00850618, 4.44224e-5});
                else if (m < 740.0f)
                    p = Polynomial(m, {0.990601, 0.000150707, -2.59702e-7});
                else
                    p = Polynomial(m, {-3.36867, 0.0124237, -8.88982e-6});
                return o + g * p;
            });
            break;
        case 58:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                const double v = s * 0.001220703125;
                const double p = (v <= 3.0) ? -4.94241 + 14.9779 * v - 5.41755 * v * v + 0.864796 * v * v * v
                                            : 66.1258 - 29.3889 * v - 0.393661 * v * v + 1.48777 * v * v * v;
                return static_cast<float>(p) * g + o;
            });
            break;
        case 89:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * pressure(Polynomial(Volts(s), {-0.1193169, 0.4827723, -0.0135828, 0.00542116}));
            });
            break;
        case 52:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * pressure(Polynomial(Volts(s), {-0.3501648, 1.495566, -0.3378383, 0.1146052, -0.0105788}));
            });
            break;
        case 53:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * pressure(Polynomial(Volts(s), {-0.399594, 1.46812, 0.544192, -0.150724, 0.020045}));
            });
            break;
        case 59:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature(Polynomial(Volts(s), {154.0259, -104.2671, 46.17218, -9.889624, 0.7854}));
            });
            break;
        case 60:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature(Polynomial(Volts(s), {184.6464, -139.0944, 68.66177, -15.35789, 1.223773}));
            });
            break;
        case 61:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature(Polynomial(Volts(s), {217.5816, -173.7124, 100.0006, -25.64879, 2.284663}));
            });
            break;
        case 55:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature(Polynomial(Volts(s), {125.782, -58.3649, 8.83473, -0.104499}));
            });
            break;
        case 17:
        case 72:
        case 46:
        case 74:
        case 18:
        case 73: {
            if (c2 == c0) {
                FillMarked(raw, physical, count, o);
                break;
            }
            float perCount = kVoltsPerCount;
            if (sensorType == 46 || sensorType == 74) perCount = 0.1220703125f;
            if (sensorType == 18 || sensorType == 73) perCount = 0.01220703125f;
            const float slope = (c3 - c1) / (c2 - c0);
            const float intercept = c1 - c0 * slope;
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * (slope * (static_cast<float>(s) * perCount) + intercept);
            });
            break;
        }
        case 19:
        case 20:
        case 70:
            ForEachPlainSample(raw, physical, count,
                               [&](std::int16_t s, std::uint16_t) { return (static_cast<float>(s) * c0) * g + o; });
            break;
        case 5:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t r) {
                const int e = (r & 0x8000) ? -1 : 1;
                const float p = static_cast<float>(e) * InterpolateAscending(e * s, kTable5, LastIndex(kTable5));
                return o + g * temperature(p);
            });
            break;
        case 81:
        case 82:
        case 88:
        case 83:
        case 85: {
            const auto table = InterpolationTable(sensorType);
            const int last = static_cast<int>(table.size()) - 1;
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature(InterpolateDescending(s, table.data(), last));
            });
            break;
        }
        case 84:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * pressure(InterpolateAscending(s, kTable84, LastIndex(kTable84)) / 10.0f);
            });
            break;
        case 87:
            // The table is in millibar and stays in bar whatever the pressure option.
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return InterpolateAscending(s, kTable87, LastIndex(kTable87)) / 1000.0f * g + o;
            });
            break;
        case 94:
        case 97: {
            const auto table = InterpolationTable(sensorType);
            float k = g * 0.001f;
            if (psi) k *= kBarToPsi;
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + InterpolateAscending(s, table.data(), 1) * k;
            });
            break;
        }
        case 86:
        case 1000:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                const float m = static_cast<float>(s) * 1.220703125f;
                const float m2 = m * m, m3 = m2 * m, m4 = m3 * m;
                const float p = c1 * m + c0 + c2 * m2 + c3 * m3 + c4 * m4;
                return p * g + o;
            });
            break;
        case 91:
            ForEachMarkedSample(raw, physical, count,
                                [&](std::int16_t s, std::uint16_t) { return o + g * temperature(static_cast<float>(s)); });
            break;
        case 92:
        case 95:
        case 96:
            ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
                return o + g * temperature(static_cast<float>(s) / 10.0f);
            });
            break;
        case -1:
            ForEachPlainSample(raw, physical, count,
                               [&](std::int16_t, std::uint16_t r) { return static_cast<float>(r) * g + o; });
            break;
        default:
            ForEachPlainSample(raw, physical, count,
                               [&](std::int16_t, std::uint16_t r) { return static_cast<float>(r) * g + o; });
            if (unknownType != nullptr) *unknownType = 1;
            break;
    }
    return 1;
}

int GetUnitText(std::int16_t sensorType, std::string& unit, unsigned char temperatureOption,
                unsigned char speedOption, unsigned char pressureOption) {
    switch (sensorType) {
        case 0:
        case 77:
            unit = "rpm";
            break;
        case 1:
        case 38:
        case 93:
            unit = IsOn(speedOption) ? "mph" : "km/h";
            break;
        case 5: case 45: case 55: case 59: case 60: case 61: case 75: case 81:
        case 82: case 83: case 85: case 88: case 91: case 92: case 95: case 96:
            unit = IsOn(temperatureOption) ? "\xB0" "F" : "\xB0" "C";
            break;
        case 10: case 11: case 78: case 79: case 198:
            unit = "g";
            break;
        case 42:
            unit = "\xB0/sec";
            break;
        case 52: case 53: case 84: case 87: case 89: case 94: case 97:
            unit = IsOn(pressureOption) ? "PSI" : "bar";
            break;
        case 67: case 90: case 99: case 104:
            unit = "#";
            break;
        case 68:
        case 76:
            unit = "V";
            break;
        default:
            break;
    }
    return 1;
}

int GetFormatByType(std::int16_t sensorType, std::string& format, int* decimals, unsigned char /*speedOption*/,
                    unsigned char /*temperatureOption*/, unsigned char pressureOption) {
    const bool psi = IsOn(pressureOption);
    int places = 2;
    switch (sensorType) {
        case 1: case 18: case 38: case 42: case 67: case 70: case 73: case 76: case 93: case -1:
            places = 1;
            break;
        case 52: case 53: case 84: case 89:
            places = psi ? 0 : 1;
            break;
        case 0: case 5: case 19: case 20: case 45: case 55: case 59: case 60: case 61: case 75: case 77:
        case 81: case 82: case 83: case 85: case 88: case 90: case 91: case 92: case 95: case 96: case 99:
            places = 0;
            break;
        case 10: case 11: case 17: case 72: case 78: case 79: case 198:
            places = 3;
            break;
        case 87: case 94: case 97:
            places = psi ? 2 : 3;
            break;
        default:
            places = 2;
            break;
    }
    format = "%." + std::to_string(places) + "f";
    if (decimals != nullptr) *decimals = places;
    return 1;
}

std::span<const tagINVERSE_ROW> InverseTable() { return kInverseTable; }

const tagINVERSE_ROW* FindInverseRow(std::int16_t* sensorType) {
    static const tagINVERSE_ROW* const kType70Row = [] {
        for (const auto& row : kInverseTable)
            if (row.sensorType == 70) return &row;
        return &kInverseTable[0];
    }();
    if (sensorType == nullptr) return kType70Row;
    if (*sensorType == 54) *sensorType = 82;
    if (*sensorType == 56) *sensorType = 84;
    for (const auto& row : kInverseTable)
        if (row.sensorType == *sensorType) return &row;
    return kType70Row;
}

int ScaleToRaw16(const float* physical, std::uint16_t* raw, const tagCALIBRAZIONE_SENSORE* calibration,
                 unsigned count) {
    if (physical == nullptr || raw == nullptr || calibration == nullptr) return 1;
    const double c0 = calibration->c[0], c1 = calibration->c[1];
    for (unsigned i = 0; i < count; ++i) {
        if (c0 == c1)
            raw[i] = 0;
        else
            raw[i] = ToRaw((physical[i] - c0) * 65535.0 / (c1 - c0), kFull16Unsigned);
    }
    return 1;
}

int ConvertPhysicalToRaw(std::int16_t* sensorType, std::int16_t* channelClass, const float* physical,
                         std::uint16_t* raw, tagCALIBRAZIONE_SENSORE* calibration, int count,
                         unsigned char speedOption, unsigned char temperatureOption,
                         unsigned char pressureOption) {
    const RawToPhysical forward = [=](std::int16_t type, const tagCALIBRAZIONE_SENSORE& cal, const std::uint16_t* r,
                                      unsigned n, float* out) {
        ConvertRawToPhysical(type, r, out, &cal, n, speedOption, temperatureOption, pressureOption, nullptr, 1.0f,
                             0.0f);
    };
    const DecimalsOfType decimals = [=](std::int16_t type) {
        std::string format;
        int places = 2;
        GetFormatByType(type, format, &places, speedOption, temperatureOption, pressureOption);
        return places;
    };
    return ConvertPhysicalToRaw(sensorType, channelClass, physical, raw, calibration, count, forward, decimals);
}

int ConvertPhysicalToRaw(std::int16_t* sensorType, std::int16_t* channelClass, const float* physical,
                         std::uint16_t* raw, tagCALIBRAZIONE_SENSORE* calibration, int count,
                         const RawToPhysical& forward, const DecimalsOfType& decimals, bool keepType) {
    if (sensorType == nullptr || calibration == nullptr) return 1;
    const tagINVERSE_ROW* row = FindInverseRow(sensorType);
    if (channelClass != nullptr) *channelClass = row->channelClass;
    if (physical == nullptr || raw == nullptr || count < 0) count = 0;
    if (keepType) {
        FindRawForValues(forward, *sensorType, *calibration, physical, raw, count, Match::kNearest);
        return 1;
    }

    // The types whose curve has no inverse become linear with the step of their row.
    double step = 0.0;
    switch (*sensorType) {
        case 3: case 4: case 6:
            // The other thermocouples: the open adds the cold junction to them,
            // and the values stored already hold it.
        case 5: case 14: case 57:
            step = 0.1;
            break;
        case 7: case 30: case 55: case 59: case 60: case 61:
            step = 0.01;
            break;
        case 12: case 52: case 53: case 58:
            step = 0.001;
            break;
        case 99: case 104:
            // The gear detection holds values from sample to sample: no sample has a value of its own.
            break;
        case 0: case 77: case 999:
            // Engine and driveshaft speeds keep their types to their 1-rpm
            // step (the drag processing finds those channels by their type);
            // the full-range linear type keeps its number to half its step.
            if (FindRawForValues(forward, *sensorType, *calibration, physical, raw, count, Match::kStep)) return 1;
            break;
        default:
            // A value comes back as the racer sees it, to the decimals the channel shows.
            if (FindRawForValues(forward, *sensorType, *calibration, physical, raw, count, Match::kShown,
                                 decimals ? decimals(*sensorType) : 2))
                return 1;
            break;
    }
    // Values the type cannot show: the finest decimal step that holds them all.
    step = ChooseStep(physical, count, step > 0.0 ? step : kFinestStep);
    *sensorType = 70;
    // A speed sensor stays a speed channel (its class marks it as one).
    if (channelClass != nullptr && row->channelClass != kSpeedClass) *channelClass = 1;
    *calibration = tagCALIBRAZIONE_SENSORE{{static_cast<float>(step), 0, 0, 0, 0}};
    for (int i = 0; i < count; ++i)
        raw[i] = ToRaw(std::nearbyint(static_cast<double>(physical[i]) / step), kFull16Signed);
    return 1;
}
