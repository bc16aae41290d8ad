/*
 * Tests a writer of text cells into a small binary Excel file, in two ways. Most content checks
 * write the file to a temporary folder and read it back through a Python script using xlrd, which
 * therefore has to be installed for /usr/bin/python3. The record layout is compared byte by byte
 * in memory, and failed writes are judged by what is left in the folder.
 */
#include "_common_code/xlistctrl/cminiexcel.h"

#include "tests/platform/temp_folder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Reads a spreadsheet with the independent reader and prints "row,col=text"
// lines in UTF-8, or "ERROR ..." when it cannot read the file.
std::string ReadWithXlrd(const std::filesystem::path& file)
{
    // A cell that is neither text nor empty prints "not a label", so a wrong cell type makes the
    // comparison fail too.
    const std::string script =
        "import sys, xlrd\n"
        "try:\n"
        "    book = xlrd.open_workbook(sys.argv[1])\n"
        "    sheet = book.sheet_by_index(0)\n"
        "    for r in range(sheet.nrows):\n"
        "        for c in range(sheet.ncols):\n"
        "            cell = sheet.cell(r, c)\n"
        "            if cell.ctype == xlrd.XL_CELL_TEXT:\n"
        "                sys.stdout.buffer.write(('%d,%d=%s\\n' % (r, c, cell.value)).encode('utf-8'))\n"
        "            elif cell.ctype != xlrd.XL_CELL_EMPTY:\n"
        "                print('%d,%d: not a label' % (r, c))\n"
        "except Exception as e:\n"
        "    print('ERROR', e)\n";
    const std::filesystem::path scriptPath = file.parent_path() / "read.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(scriptPath) << script;
    const std::string command = "/usr/bin/python3 '" + scriptPath.string() + "' '" + file.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // A line longer than 511 bytes arrives in several pieces, which the appending joins again.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(MiniExcel, WritesLabelsThatASpreadsheetReaderOpens)
{
    pelmora::testing::TempFolder folder;
    CMiniExcel sheet;
    sheet.SetText(0, 0, "Run");
    sheet.SetText(0, 2, "Caf\xc3\xa9");  // é: stored as Windows-1252 0xE9
    sheet.SetText(3, 1, "0.250");
    const auto path = folder.Path() / "list.xls";
    ASSERT_TRUE(sheet.Write(path));
    EXPECT_EQ(ReadWithXlrd(path), "0,0=Run\n0,2=Caf\xc3\xa9\n3,1=0.250\n");
}

TEST(MiniExcel, LabelsAreCutTo255Bytes)
{
    pelmora::testing::TempFolder folder;
    CMiniExcel sheet;
    sheet.SetText(1, 1, std::string(300, 'x'));
    // The cut is already visible in the stored text, before anything is written.
    ASSERT_EQ(sheet.GetText(1, 1)->size(), 255u);
    const auto path = folder.Path() / "long.xls";
    ASSERT_TRUE(sheet.Write(path));
    EXPECT_EQ(ReadWithXlrd(path), "1,1=" + std::string(255, 'x') + "\n");
}

TEST(MiniExcel, RecordLayoutOfALabel)
{
    CMiniExcel sheet;
    sheet.SetText(2, 1, "ab");
    // The expected strings carry explicit lengths because they contain zero bytes, where a plain C
    // string would end. The label's 10 bytes are 2 + 2 + 3 + 1 + 2, and with its 4 header bytes
    // the record has 14. Its literal is split before "ab" because the hex escape would otherwise
    // swallow both letters.
    const std::string bytes = sheet.Bytes();
    // BOF: id 9, length 4, version 2, worksheet 0x10.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x09\x00\x04\x00\x02\x00\x10\x00", 8));
    // LABEL: id 4, length 10, row 2, column 1, three attribute bytes, length 2, "ab".
    const std::string label("\x04\x00\x0a\x00\x02\x00\x01\x00\x00\x00\x00\x02" "ab", 14);
    EXPECT_NE(bytes.find(label), std::string::npos);
    // EOF closes the file.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0a\x00\x00\x00", 4));
}

TEST(MiniExcel, FailedWriteLeavesNoFileAndKeepsAnOldOne)
{
    pelmora::testing::TempFolder folder;
    CMiniExcel sheet;
    sheet.SetText(0, 0, "x");
    EXPECT_FALSE(sheet.Write(folder.Path() / "missing-folder" / "list.xls"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // A target that cannot be replaced (a folder of that name) stays as it was.
    std::filesystem::create_directory(folder.Path() / "taken.xls");
    // A folder with something in it cannot be replaced by renaming a file onto it.
    std::ofstream(folder.Path() / "taken.xls" / "inside") << "keep";
    EXPECT_FALSE(sheet.Write(folder.Path() / "taken.xls"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "taken.xls" / "inside"));
    // Counts the entries: "taken.xls" alone may remain, so a leftover temporary file would make it
    // 2.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        (void)entry, ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
