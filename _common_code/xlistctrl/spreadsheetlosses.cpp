/*
 * Adds up what the cells of an export would lose and words the totals as one message for the user.
 * Note takes the LabelLoss of one cell at a time and updates counters, the place of the first case
 * and the list of letters. Text only reads those totals, so it belongs after the last Note. No
 * method resets them, so each export needs a fresh object.
 */
#include "_common_code/xlistctrl/spreadsheetlosses.h"

#include <algorithm>
#include <string>

namespace {

// A box names this many letters and counts the others.
constexpr std::size_t kLettersNamed = 10;

// Where a text stands, as the user counts: from 1, in the list or among the headings.
std::string Place(int row, int column, int listRow)
{
    // A heading has no list row, so its place is given by sheet row instead.
    if (listRow < 0)
        return "the heading at row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
               " of the sheet";
    return "row " + std::to_string(listRow + 1) + ", column " + std::to_string(column + 1) + " of the list";
}

// The length of the first UTF-8 character of a text.
std::size_t FirstCharacterLength(const std::string& text)
{
    // Starts at 1 so that the loop in Note moves on even over a malformed byte; bytes of the form
    // 10xxxxxx belong to the character before them.
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

std::string Count(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void CSpreadsheetLosses::Note(int row, int column, int listRow, const CMiniExcel::LabelLoss& loss)
{
    // A text outside the sheet is counted for its position alone. It can pass the row and the
    // column limit at once.
    if (loss.outside) {
        if (row < 0 || column < 0)
            ++misplaced_;
        // Keeps the furthest row and not a count: index 16999 makes the need 17000.
        if (row >= CMiniExcel::kMaxRows)
            rowsNeeded_ = std::max(rowsNeeded_, row + 1);
        if (column >= CMiniExcel::kMaxColumns)
            columnsNeeded_ = std::max(columnsNeeded_, column + 1);
        return;
    }
    if (loss.cut) {
        // The old count is compared, so only the first cut cell sets the place and length.
        if (cutCells_++ == 0) {
            firstCut_ = Place(row, column, listRow);
            firstCutLength_ = loss.length;
        }
    }
    if (!loss.letters.empty()) {
        if (letterCells_++ == 0)
            firstLetters_ = Place(row, column, listRow);
        for (std::size_t at = 0; at < loss.letters.size();) {
            const std::size_t n = FirstCharacterLength(loss.letters.substr(at));
            const std::string letter = loss.letters.substr(at, n);
            at += n;
            // Each letter is named, or past the named ones counted, once.
            if (!seenLetters_.insert(letter).second)
                continue;
            // The set already holds the new letter, so the tenth is still named and the eleventh
            // is the first to be counted only.
            if (seenLetters_.size() <= kLettersNamed)
                letters_ += (letters_.empty() ? "\"" : " \"") + letter + "\"";
            else
                ++moreLetters_;
        }
    }
}

// The opening sentence is added even when nothing was noted, so the message makes sense only when
// Any() is true.
std::string CSpreadsheetLosses::Text(const std::string& file, int listRows, int headingRows, bool fileKept) const
{
    std::string text = "The spreadsheet '" + file +
                       "' was not written: the list holds more than a spreadsheet of this kind keeps.";
    // With 20000 list rows and one heading row this reads "20001 rows (20000 rows of the list
    // below 1 heading row)".
    if (rowsNeeded_ > 0) {
        text += "\n- Rows: the list needs " + std::to_string(rowsNeeded_) + " rows (" +
                Count(listRows, "row", "rows") + " of the list";
        if (headingRows > 0)
            text += " below " + Count(headingRows, "heading row", "heading rows");
        text += "); the spreadsheet has " + std::to_string(CMiniExcel::kMaxRows) + ".";
    }
    if (columnsNeeded_ > 0)
        text += "\n- Columns: the list needs " + std::to_string(columnsNeeded_) + " columns; the spreadsheet has " +
                std::to_string(CMiniExcel::kMaxColumns) + ".";
    if (misplaced_ > 0)
        text += "\n- Headings: " + Count(misplaced_, "heading lies", "headings lie") +
                " before the sheet's first row or column.";
    if (cutCells_ > 0)
        text += "\n- Cell length: " + Count(cutCells_, "cell has", "cells have") + " more than " +
                std::to_string(CMiniExcel::kMaxLabelBytes) + " characters, the most a cell keeps (" + firstCut_ +
                " has " + std::to_string(firstCutLength_) + ").";
    if (letterCells_ > 0) {
        text += "\n- Letters: " + Count(letterCells_, "cell has", "cells have") +
                " letters that the spreadsheet's Windows-1252 text cannot keep: " + letters_;
        // Twelve different letters show as ten quoted ones "and 2 more".
        if (moreLetters_ > 0)
            text += " and " + std::to_string(moreLetters_) + " more";
        text += " (the first in " + firstLetters_ + ").";
    }
    if (fileKept)
        text += "\nThe file of that name stays as it was.";
    text += "\nWhat to do: export a list that keeps within these limits.";
    return text;
}
