/*
 * Orders rows by one column's text through the SortableRows interface. SortRows clips the range
 * and QuickSort partitions it, while Compare turns two texts into -1, 0 or 1, either byte by byte
 * or through the numbers that ReadNumber takes from their start. FormatTime stands apart and
 * builds an English date text.
 */
#include "analysis/run_manager/columnsort.h"

#include <cstdio>
#include <limits>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a whole number as "%d" does: blanks first, then an optional sign and
// at least one digit. Far too many digits stop at the largest int.
bool ReadNumber(std::string_view text, std::size_t& i, std::int64_t& value)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    std::size_t k = i;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-'))
        negative = text[k++] == '-';
    // Without a digit `value` stays as it was and the sign is not consumed, but blanks already
    // skipped stay skipped.
    if (k >= text.size() || text[k] < '0' || text[k] > '9')
        return false;
    constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
    std::int64_t v = 0;
    // v stops growing once it passes the limit, so the product is at most 2147483647 * 10 + 9 and
    // cannot overflow 64 bits.
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
        v = v > kLimit ? v : v * 10 + (text[k] - '0');
    if (v > kLimit)
        v = negative ? kLimit + 1 : kLimit;
    value = negative ? -v : v;
    i = k;
    return true;
}

}  // namespace

std::int64_t ColumnSort::IntegerValue(std::string_view text)
{
    std::size_t i = 0;
    std::int64_t value = 0;
    return ReadNumber(text, i, value) ? value : 0;
}

std::int64_t ColumnSort::TimeValue(std::string_view text)
{
    // "m.s.ms": each part that reads counts; a missing part counts 0.
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (i >= text.size() || text[i] != '.')
                break;
            ++i;
        }
        // A part that does not read ends the scan and leaves the rest at 0: "1..5" gives 60000.
        if (!ReadNumber(text, i, parts[p]))
            break;
    }
    // "1.02.345" gives 60000 + 2000 + 345 = 62345. The last part is a whole number of
    // milliseconds, so "0.0.5" is 5, not 500.
    return parts[0] * 60000 + parts[1] * 1000 + parts[2];
}

int ColumnSort::Compare(std::string_view a, std::string_view b, int kind)
{
    if (kind == kInteger || kind == kTime) {
        const std::int64_t x = kind == kInteger ? IntegerValue(a) : TimeValue(a);
        const std::int64_t y = kind == kInteger ? IntegerValue(b) : TimeValue(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void ColumnSort::QuickSort(SortableRows& rows, int column, bool ascending, int kind, int low, int high)
{
    if (high <= low)
        return;
    // A copy, since the pivot's row may move during the exchanges.
    const std::string pivot = rows.Text(low + (high - low) / 2, column);
    const auto before = [&](const std::string& a, const std::string& b) {
        const int c = Compare(a, b, kind);
        return ascending ? c < 0 : c > 0;
    };
    int lo = low;
    int hi = high;
    while (lo <= hi) {
        while (lo < high && before(rows.Text(lo, column), pivot))
            ++lo;
        while (hi > low && before(pivot, rows.Text(hi, column)))
            --hi;
        if (lo <= hi) {
            // Texts are compared here, not values: under kInteger "1" and "01" rank equal but are
            // still exchanged. Both indices step on either way, which ends the loop.
            if (rows.Text(lo, column) != rows.Text(hi, column))
                rows.SwapRows(lo, hi);
            ++lo;
            --hi;
        }
    }
    // hi is now below lo. Rows up to hi do not come after the pivot and rows from lo do not come
    // before it; a row left between them is in place.
    if (low < hi)
        QuickSort(rows, column, ascending, kind, low, hi);
    if (lo < high)
        QuickSort(rows, column, ascending, kind, lo, high);
}

bool ColumnSort::SortRows(SortableRows& rows, int column, bool ascending, int kind, int low, int high)
{
    if (column < 0 || column >= rows.ColumnCount())
        return false;
    // A range reaching past the rows stops at the last one: rows that do not
    // exist have no text to compare or place to move to.
    const int last = rows.RowCount() - 1;
    if (high == -1 || high > last)
        high = last;
    if (low < 0)
        low = 0;
    // An empty list ends here too: last is -1, so high is below low.
    if (high <= low)
        return false;
    QuickSort(rows, column, ascending, kind, low, high);
    return true;
}

std::string ColumnSort::FormatTime(std::time_t time)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    if (!localtime_r(&time, &t) || t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11)
        return {};
    char text[64];
    // The added 100 keeps the two year digits positive before year 0: tm_year 124 gives 24, -1901
    // gives 99.
    std::snprintf(text, sizeof text, "%s, %s %02d, %02d  %02d:%02d:%02d", kDays[t.tm_wday], kMonths[t.tm_mon],
                  t.tm_mday, ((t.tm_year + 1900) % 100 + 100) % 100, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}
