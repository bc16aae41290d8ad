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
    // The longest label a BIFF2 cell holds, in bytes.
    static constexpr std::size_t kMaxLabelBytes = 255;

    // Text in UTF-8; stored as Windows-1252 and cut to 255 bytes.
    void SetText(int row, int column, const std::string& utf8Text);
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
