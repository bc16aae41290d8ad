#pragma once
// A small writer of BIFF2 worksheets (the oldest binary spreadsheet format,
// which every spreadsheet program still opens): a sheet of text labels.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

class CMiniExcel {
public:
    // The longest label a BIFF2 cell holds, in bytes (one a letter).
    static constexpr std::size_t kMaxLabelBytes = 255;
    // Rows and columns a BIFF2 sheet can address.
    static constexpr int kMaxRows = 16384;
    static constexpr int kMaxColumns = 256;

    // What a text lost on its way into its cell; nothing when it is held whole.
    struct LabelLoss {
        bool outside = false;    // the cell lies outside the sheet: nothing of it is kept
        bool cut = false;        // longer than kMaxLabelBytes: cut to them
        std::size_t length = 0;  // when cut: the letters of the whole text
        std::string letters;     // letters Windows-1252 lacks (UTF-8, each once), kept as '?'
        bool Any() const { return outside || cut || !letters.empty(); }
    };

    // Text in UTF-8; stored as Windows-1252 and cut to 255 bytes.
    LabelLoss SetText(int row, int column, const std::string& utf8Text);
    const std::string* GetText(int row, int column) const;
    bool Empty() const { return cells_.empty(); }

    // The file's bytes.
    std::string Bytes() const;
    // Replaces the file only once the new one is whole; FALSE when any step
    // fails (*error, when given, gets the system's error number), and then
    // the file is as it was.
    bool Write(const std::filesystem::path& path, int* error = nullptr) const;

private:
    std::map<std::pair<int, int>, std::string> cells_;  // (row, column) -> Windows-1252
};
