#pragma once
// What an export of a list into a spreadsheet would lose, gathered cell by
// cell, and the message that names each limit the list goes past. A sheet of
// this kind keeps no more rows, columns, letters a cell or kinds of letters
// than CMiniExcel says; an export that cannot keep a list whole writes nothing.
#include <cstddef>
#include <set>
#include <string>

#include "_common_code/xlistctrl/cminiexcel.h"

class CSpreadsheetLosses {
public:
    // The loss of the text bound for sheet cell (row, column): a text of the
    // list's row `listRow` (0-based), or a heading when listRow is -1.
    void Note(int row, int column, int listRow, const CMiniExcel::LabelLoss& loss);
    bool Any() const { return rowsNeeded_ > 0 || columnsNeeded_ > 0 || misplaced_ > 0 || cutCells_ > 0 ||
                              letterCells_ > 0; }
    // Why the file was not written: the file, each limit with what the list
    // needs, what to do. `listRows` and `headingRows` count the list's rows
    // and the headings above them; `fileKept` says that a file of that name
    // stays as it was.
    std::string Text(const std::string& file, int listRows, int headingRows, bool fileKept) const;

private:
    int rowsNeeded_ = 0;     // rows of the sheet the list needs, when more than it has
    int columnsNeeded_ = 0;  // the same for columns
    int misplaced_ = 0;      // headings before the first row or column
    int cutCells_ = 0;
    std::string firstCut_;   // where the first long text stands
    std::size_t firstCutLength_ = 0;
    int letterCells_ = 0;
    std::set<std::string> seenLetters_;  // every letter named or counted
    std::string letters_;    // quoted, the first kLettersNamed of them
    int moreLetters_ = 0;    // the letters past those
    std::string firstLetters_;
};
