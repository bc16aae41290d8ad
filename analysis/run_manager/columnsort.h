#pragma once
// Sorting a list's rows by the texts of one column, apart from any widget:
// a recursive quick sort between two rows that moves whole rows, so every
// cell, image, item data and state stays with its row.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The rows as the sort sees them; a list control adapts itself to it.
class SortableRows {
public:
    virtual ~SortableRows() = default;
    virtual int RowCount() const = 0;
    // The number of columns of the list's header.
    virtual int ColumnCount() const = 0;
    virtual std::string Text(int row, int column) const = 0;
    // Exchanges the two rows whole (texts, image, item data and state).
    virtual void SwapRows(int a, int b) = 0;
};

class ColumnSort {
public:
    // How the column's texts compare.
    enum Kind : int {
        kText = 0,     // byte order, case-sensitive
        kInteger = 1,  // the leading whole number ("%d"), 0 when there is none
        kTime = 2,     // minutes, seconds and milliseconds "m.s.ms", 0 when nothing reads
    };

    // Sorts rows low..high (high -1: the last row) by `column`, ascending or
    // descending. Two rows are exchanged only when their texts differ, so rows
    // of equal texts end in no particular order. FALSE, with nothing moved, for
    // a column the header does not have or fewer than two rows in the range.
    static bool SortRows(SortableRows& rows, int column, bool ascending, int kind, int low = 0, int high = -1);

    // The values the numeric kinds compare.
    static std::int64_t IntegerValue(std::string_view text);
    static std::int64_t TimeValue(std::string_view text);

    // A local time as "%a, %b %d, %y  %H:%M:%S" with English day and month
    // names, whatever the process's locale; empty for a time that has no
    // calendar date.
    static std::string FormatTime(std::time_t time);

private:
    static int Compare(std::string_view a, std::string_view b, int kind);
    static void QuickSort(SortableRows& rows, int column, bool ascending, int kind, int low, int high);
};
