/*
 * Collects text labels in a map keyed by row and column and turns them into the bytes of a
 * worksheet. SetText checks the position, converts and cuts the text, and reports what was lost.
 * Bytes then writes the records in a fixed order: start, code page, dimensions, one label for each
 * cell, end. Because the map is sorted, labels come out row by row whatever order they were set
 * in. Write passes the finished bytes to the atomic file writer.
 */
#include "_common_code/xlistctrl/cminiexcel.h"

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cerrno>

namespace {

// Record identifiers of a BIFF2 worksheet.
constexpr std::uint16_t kDimensions = 0x0000;
constexpr std::uint16_t kLabel = 0x0004;
constexpr std::uint16_t kBof = 0x0009;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kBiff2 = 0x0002;
constexpr std::uint16_t kWorksheet = 0x0010;
constexpr std::uint16_t kWindows1252 = 1252;
constexpr int kMaxRows = CMiniExcel::kMaxRows;
constexpr int kMaxColumns = CMiniExcel::kMaxColumns;

// Low byte first, and bits above the sixteenth are dropped: 1252 is written as E4 04.
void Put16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Identifier, body length, body. The largest label body is 8 + 255 bytes, well within the 16-bit
// length.
void Record(std::string& out, std::uint16_t id, const std::string& body)
{
    Put16(out, id);
    Put16(out, static_cast<std::uint32_t>(body.size()));
    out += body;
}

}  // namespace

CMiniExcel::LabelLoss CMiniExcel::SetText(int row, int column, const std::string& utf8Text)
{
    LabelLoss loss;
    if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns) {
        loss.outside = true;
        return loss;
    }
    // Taken from the UTF-8 text, because the converted bytes no longer tell which letters were
    // replaced.
    loss.letters = pelmora::CharactersWithoutCp1252Form(utf8Text);
    std::string bytes = pelmora::Utf8ToCp1252(utf8Text);
    // Windows-1252 uses one byte a letter, so the cut cannot split one.
    if (bytes.size() > kMaxLabelBytes) {
        loss.length = bytes.size();
        bytes.resize(kMaxLabelBytes);
        loss.cut = true;
    }
    // A second text for the same cell replaces the first.
    cells_[{row, column}] = std::move(bytes);
    return loss;
}

const std::string* CMiniExcel::GetText(int row, int column) const
{
    const auto it = cells_.find({row, column});
    return it == cells_.end() ? nullptr : &it->second;
}

std::string CMiniExcel::Bytes() const
{
    std::string out;
    std::string body;
    Put16(body, kBiff2);
    Put16(body, kWorksheet);
    Record(out, kBof, body);

    body.clear();
    Put16(body, kWindows1252);
    Record(out, kCodePage, body);

    // The starting values lie outside the sheet, so the first cell replaces all four.
    int lastRow = -1, firstColumn = kMaxColumns, lastColumn = -1, firstRow = kMaxRows;
    for (const auto& [key, text] : cells_) {
        firstRow = std::min(firstRow, key.first);
        lastRow = std::max(lastRow, key.first);
        firstColumn = std::min(firstColumn, key.second);
        lastColumn = std::max(lastColumn, key.second);
    }
    body.clear();
    if (cells_.empty()) {
        Put16(body, 0);
        Put16(body, 0);
        Put16(body, 0);
        Put16(body, 0);
    } else {
        // First indexes are written as they are, last ones plus one: rows 0 to 4 become 0 and 5.
        Put16(body, static_cast<std::uint32_t>(firstRow));
        Put16(body, static_cast<std::uint32_t>(lastRow + 1));
        Put16(body, static_cast<std::uint32_t>(firstColumn));
        Put16(body, static_cast<std::uint32_t>(lastColumn + 1));
    }
    Record(out, kDimensions, body);

    for (const auto& [key, text] : cells_) {
        body.clear();
        Put16(body, static_cast<std::uint32_t>(key.first));
        Put16(body, static_cast<std::uint32_t>(key.second));
        body.append(3, '\0');  // cell attributes: unlocked, default format and font
        // The length has a single byte, which is why SetText must hold labels to 255.
        body.push_back(static_cast<char>(text.size()));
        body += text;
        Record(out, kLabel, body);
    }
    Record(out, kEof, {});
    return out;
}

bool CMiniExcel::Write(const std::filesystem::path& path, int* error) const
{
    if (path.empty()) {
        if (error)
            *error = ENOENT;
        return false;
    }
    return pelmora::WriteFileAtomically(path, Bytes(), error);
}
