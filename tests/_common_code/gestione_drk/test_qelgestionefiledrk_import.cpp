// Import of foreign data files: Pi Toolbox ASCII data sets and delimited text
// tables become version-600 test files beside the data file, which reopen
// through the normal open; malformed files are refused and leave no test file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "drk_file_builder.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

// Offsets of a version-600 file with c channels (layout of the test file).
constexpr std::size_t kDescProva = 32;
// Offsets count from the start of the file. Each block starts with a 32-byte header, so the data
// of the first block begins at 32.
constexpr std::size_t kSecond = 182;
constexpr std::size_t kParGar = 1088;
// This is 2272, where the first channel's block header starts, plus its 32 bytes. Each further
// channel lies 1056 bytes on, header included.
constexpr std::size_t kChannels = 2304;   // first DESCMISURE, behind its block header
// Block headers of the single lap and run.
std::size_t LapAt(std::size_t c) { return 2272 + 1056 * c; }
// The lap block takes 288 bytes and follows the last channel. With 2 channels the lap header
// starts at 2272 + 2112 = 4384 and the run header at 4672. Both are header positions, so callers
// add 32 to reach the data.
std::size_t RunAt(std::size_t c) { return 2272 + 1056 * c + 288; }

// Packed fields are copied before a check binds a reference to them.
template <typename T>
T Val(T value)
{
    return value;
}

// memcpy keeps the bit pattern of the four bytes, where a cast from the integer would convert its
// value. Reading by byte offset also suits fields at odd positions, such as run + 15 or run + 593.
float GetF(const Bytes& b, std::size_t at)
{
    const std::uint32_t v = Get32(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Reads up to the first zero byte or to the end of the field, so a field filled to its last byte
// without a terminator still gives its full text.
std::string GetText(const Bytes& b, std::size_t at, std::size_t size)
{
    std::string s;
    for (std::size_t i = 0; i < size && b.at(at + i) != 0; ++i) s.push_back(static_cast<char>(b.at(at + i)));
    return s;
}

// What a channel must look like after the test file is reopened. The sample list must not be
// empty, because ExpectChannels takes its minimum and maximum.
struct ExpectedChannel {
    std::string name;
    std::string unit;
    // The code stands for a sampling period, not a frequency. The tests here use 0 for 1000 ms, 1
    // for 500 ms, 2 for 100 ms, 5 for 10 ms, 6 for 5 ms and 8 for 1 ms.
    std::int16_t rateCode;
    std::vector<float> samples;
};

// Each test writes a data file into the "logs" folder, imports it with a CQELGestioneTestDRK and,
// where the import succeeds, usually reads the result back through a separate
// CQELGestioneDRKdragster. What is checked after reopening therefore comes from the file and not
// from memory left by the import.
class DrkImport : public ConfiguredProgramFolder {
protected:
    void SetUp() override
    {
        ConfiguredProgramFolder::SetUp();
        fs::create_directories(folder_ / "logs");
    }
    fs::path Data(const std::string& text, const std::string& file = "export.txt")
    {
        const fs::path path = folder_ / "logs" / file;
        // Binary mode keeps the line ends exactly as the text has them; a translating stream would
        // spoil the LF and CRLF cases and the later byte comparison. Truncation lets the cases of
        // one test reuse the same file name. The stream closes on return, so the import finds the
        // complete file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return path;
    }
    // Imports the text; the result and the code.
    std::pair<int, int> Import(CQELGestioneTestDRK& test, const std::string& text, const std::string& name = "run1")
    {
        const fs::path path = Data(text);
        // Starts at a value no test expects, so a 0 after success shows that the import wrote the
        // code itself.
        int code = -1;
        const int result = test.ImportDataFile(path.string().c_str(), name.c_str(), &code);
        return {result, code};
    }
    // Names of the test files in the data folder.
    std::vector<std::string> TestFiles() const
    {
        // Looks at the extension only, so the data file and any .bak file are not counted. The
        // order of a directory iterator is unspecified; callers compare with an empty list or a
        // single name.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
            if (entry.path().extension() == ".drk") names.push_back(entry.path().filename().string());
        return names;
    }
    // Opens the imported test as the program opens any test file.
    void Reopen(const std::string& file, CQELGestioneDRKdragster& test)
    {
        test.CreateSensorManager(&db_);
        int err = -1;
        // The file is opened with kImperial, yet the expected units and numbers remain those of
        // the imported text, such as km/h. A failed ASSERT ends only this helper and the calling
        // test goes on, which is why ExpectChannels checks the counts again.
        ASSERT_EQ(1, test.OpenDRKFile((folder_ / "logs" / file).string().c_str(), 1, &err, kImperial)) << "err " << err;
    }
    void ExpectChannels(const CQELGestioneDRKdragster& test, const std::vector<ExpectedChannel>& expected)
    {
        // Both sizes are asserted before the loop, as it indexes the descriptors and the samples
        // by channel. The sample table may have more entries than there are channels.
        ASSERT_EQ(static_cast<int>(expected.size()), Val(test.m_descProva.channelCount));
        ASSERT_GE(test.m_floatSamples.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ExpectedChannel& e = expected[i];
            const DESCMISURE& d = test.m_descMisure[i];
            EXPECT_EQ(e.name, pelmora::FieldToString(d.name, sizeof d.name)) << i;
            EXPECT_EQ(e.unit, pelmora::FieldToString(d.unit, sizeof d.unit)) << i;
            EXPECT_EQ(999, Val(d.sensorType)) << i;
            EXPECT_EQ(e.rateCode, Val(d.rateCode)) << i;
            const std::vector<float>& samples = test.m_floatSamples[i];
            ASSERT_EQ(e.samples.size(), samples.size()) << i;
            // The allowed error follows from the range of the expected samples, as the file stores
            // 16-bit raw values scaled over it.
            const float lo = *std::min_element(e.samples.begin(), e.samples.end());
            const float hi = *std::max_element(e.samples.begin(), e.samples.end());
            // The raw samples hold the values to one step of 1/65535 of the range.
            const float step = (hi - lo) / 65535.0f + 1e-6f;
            // For Speed from 0 to 5 one step is about 0.000076, and 2.5 comes back from raw 32767
            // as about 2.49996. The added 1e-6 keeps the tolerance above zero for a channel whose
            // samples are all equal.
            for (std::size_t k = 0; k < samples.size(); ++k)
                EXPECT_NEAR(e.samples[k], samples[k], step) << "channel " << i << " sample " << k;
        }
    }
};

// ---------------------------------------------------------------- text tables

TEST_F(DrkImport, PipeTableBecomesTestFileThatReopens)
{
    // The same table must give the same test file with either line end; a carriage return left on
    // the last field would show in the unit "km/h".
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CRLF");
        std::string text = "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n0.02|5.0\n";
        std::string withEnds;
        for (char c : text) withEnds += c == '\n' ? lineEnd : std::string(1, c);
        CQELGestioneTestDRK imported;
        const auto [result, code] = Import(imported, withEnds);
        ASSERT_EQ(1, result);
        EXPECT_EQ(0, code);
        EXPECT_EQ(1, imported.IsLoaded());
        // Only the name of the folder that holds the data file is kept, not its path.
        EXPECT_EQ("logs", imported.m_parentFolder);

        const Bytes file = ReadFile(folder_ / "logs" / "run1.drk");
        const std::size_t c = 2;
        // With two channels this is 2272 + 2112 + 288 + 4128 = 8800 bytes before the samples, then
        // 2 channels times 3 rows at two bytes each: 8812 in all.
        EXPECT_EQ(2272 + 1056 * c + 288 + 4128 + 2 * 6, file.size());
        // The header stores the total size of the file, so it has to match what was really
        // written.
        EXPECT_EQ(file.size(), Get32(file, kDescProva + 84));
        EXPECT_EQ(600, Get16(file, kDescProva + 2));
        EXPECT_EQ("run1.drk", GetText(file, kDescProva + 4, 40));
        EXPECT_EQ(30u, Get32(file, kDescProva + 88));          // period 10 ms times 3 rows
        // All six samples counted at four bytes each, 24, while the field at + 121 counts them at
        // the two bytes they take in the file, 12.
        EXPECT_EQ(6u * 4, Get32(file, kDescProva + 92));
        EXPECT_EQ(0xFFFF, Get16(file, kDescProva + 118));
        EXPECT_EQ(0xFF, file.at(kDescProva + 120));
        EXPECT_EQ(6u * 2, Get32(file, kDescProva + 121));
        EXPECT_EQ(1, Get16(file, kSecond + 18));
        EXPECT_EQ(600, Get16(file, kSecond + 24));
        // The caption is the test name as given, whereas the name field above also carries the
        // extension.
        EXPECT_EQ("run1", GetText(file, kParGar + 120, 40));
        // The second descriptor, at 2304 + 1056 = 3360; Time is a channel like any other and takes
        // the first.
        const std::size_t speed = kChannels + 1056;
        EXPECT_EQ(3, Get32(file, speed + 38));
        EXPECT_EQ(8, Get16(file, speed + 68));
        EXPECT_EQ(5, Get16(file, speed + 70));                 // 10 ms
        EXPECT_EQ(3u, Get32(file, speed + 72));
        // The smallest and largest Speed sample, 0 and 5, stand in two pairs of fields, at + 76
        // and + 80 and again at + 92 and + 96.
        EXPECT_FLOAT_EQ(0.0f, GetF(file, speed + 76));
        EXPECT_FLOAT_EQ(5.0f, GetF(file, speed + 80));
        EXPECT_FLOAT_EQ(0.0f, GetF(file, speed + 92));
        EXPECT_FLOAT_EQ(5.0f, GetF(file, speed + 96));
        EXPECT_FLOAT_EQ(1.0f, GetF(file, speed + 132));
        EXPECT_EQ(0xFF, file.at(speed + 660));
        EXPECT_EQ(0xFE, file.at(speed + 661));
        EXPECT_EQ(1u, Get32(file, kChannels + 664));           // the first channel is selected
        EXPECT_EQ(0u, Get32(file, speed + 664));
        const std::size_t lap = LapAt(c) + 32;
        EXPECT_EQ(30u, Get32(file, lap + 4));
        // Samples of both channels together, 2 times 3, not the number of rows.
        EXPECT_EQ(6u, Get32(file, lap + 34));
        EXPECT_EQ(1, file.at(lap + 38));
        EXPECT_EQ(1, Get16(file, lap + 83));
        EXPECT_EQ(1, Get16(file, lap + 112));
        // DATIGIRO2 starts 134 bytes into the lap data, in the same block; + 100 is a field inside
        // it.
        EXPECT_EQ(1u, Get32(file, lap + 134 + 100));            // DATIGIRO2
        const std::size_t run = RunAt(c) + 32;
        EXPECT_EQ(1, Get16(file, run + 0));
        EXPECT_EQ(10u, Get32(file, run + 2));
        EXPECT_EQ(100u, Get32(file, run + 6));
        EXPECT_FLOAT_EQ(1000.0f, GetF(file, run + 10));
        EXPECT_EQ(2, Get16(file, run + 15));
        EXPECT_FLOAT_EQ(200.0f, GetF(file, run + 593));
        // Raw samples of Speed: 0, half and full scale.
        const std::size_t area = RunAt(c) + 4128;
        // The three Time samples fill the first six bytes of the area, so Speed starts at + 6.
        // Half scale is 2.5 / 5 * 65535 = 32767.5 and is stored cut to 32767, not rounded up.
        EXPECT_EQ(0, Get16(file, area + 6));
        EXPECT_EQ(32767, Get16(file, area + 8));
        EXPECT_EQ(65535, Get16(file, area + 10));

        CQELGestioneDRKdragster test;
        Reopen("run1.drk", test);
        ExpectChannels(test, {{"Time", "s", 5, {0.0f, 0.01f, 0.02f}}, {"Speed", "km/h", 5, {0.0f, 2.5f, 5.0f}}});
        EXPECT_EQ(1, Val(test.m_descProva.lapCount));
        EXPECT_EQ(30u, Val(test.m_datiGiro.at(0).lapTimeMs));
        // The second pass imports under the same name, and an import over an existing test file is
        // refused. Removing a file that is not there does not throw, so the .bak need not exist.
        fs::remove(folder_ / "logs" / "run1.drk");
        fs::remove(folder_ / "logs" / "run1.bak");
    }
}

// The first line decides the separator, '|' if it holds one and ',' otherwise, and gives the
// channel names. The second line is taken as units whatever it holds. A column named Time may
// stand anywhere and sets the period from its first two rows; without one, the rows count as 100
// ms apart.
TEST_F(DrkImport, TextTablesReadAsTheirFirstLineSays)
{
    struct Case {
        const char* what;
        std::string text;
        std::int16_t rateCode;
        // Period times number of rows, not last time minus first: three rows at 100 ms give 300. A
        // blank line inside the data counts as a row, so that case has four rows and 400 ms.
        std::uint32_t lengthMs;
        std::vector<ExpectedChannel> channels;
    };
    // Names keep 19 characters and units 9. The times near 86400 need more than float precision:
    // floats there are 1/128 s apart, so a difference of two floats would give about 7.8 ms
    // instead of 10. The degree sign is written as "\xB0" "C" in two literals because a hex escape
    // would otherwise swallow the C.
    const std::vector<Case> cases = {
        {"comma separated, no time column: 10 Hz", "t,Speed\ns,mph\n0,1\n1,2\n2,4\n", 2, 300,
         {{"t", "s", 2, {0, 1, 2}}, {"Speed", "mph", 2, {1, 2, 4}}}},
        {"'|' wins over ',', a time column last", "a,b|Time\nx|s\n1|0.000\n2|0.005\n", 6, 10,
         {{"a,b", "x", 6, {1, 2}}, {"Time", "s", 6, {0.0f, 0.005f}}}},
        {"short rows repeat their last field", "Time|A|B\ns|x|y\n0.00|1|2\n0.01|3\n0.02|5|6\n", 5, 30,
         {{"Time", "s", 5, {0.0f, 0.01f, 0.02f}}, {"A", "x", 5, {1, 3, 5}}, {"B", "y", 5, {2, 3, 6}}}},
        {"a blank line inside the data is a row of zeros, the last line end opens none",
         "Time|A\ns|x\n0.0|1\n0.1|2\n\n0.3|4\n", 2, 400,
         {{"Time", "s", 2, {0.0f, 0.1f, 0.0f, 0.3f}}, {"A", "x", 2, {1, 2, 0, 4}}}},
        {"a units row of numbers is still the units row", "Time|Speed\n0.00|0\n0.01|2.5\n0.02|5\n", 5, 20,
         {{"Time", "0.00", 5, {0.01f, 0.02f}}, {"Speed", "0", 5, {2.5f, 5.0f}}}},
        {"fields that are not numbers read as their leading number or 0",
         "Time|Speed|Gear\ns|km/h|n\n0.00|fast|3rd\n0.01||\n0.02|2.5kmh| 4\n", 5, 30,
         {{"Time", "s", 5, {0.0f, 0.01f, 0.02f}}, {"Speed", "km/h", 5, {0, 0, 2.5f}}, {"Gear", "n", 5, {3, 0, 4}}}},
        {"fields beyond the names row are not read", "Time|Speed\ns|km/h\n0.00|0|7\n0.01|1|8|9\n", 5, 20,
         {{"Time", "s", 5, {0.0f, 0.01f}}, {"Speed", "km/h", 5, {0, 1}}}},
        {"long names and units are cut", "ABCDEFGHIJKLMNOPQRSTUVWXYZ|Time\n0123456789AB|\n-1e3|0\n2.5e2|0.001\n", 8, 2,
         {{"ABCDEFGHIJKLMNOPQRS", "012345678", 8, {-1000, 250}}, {"Time", "", 8, {0.0f, 0.001f}}}},
        {"period from times far from zero", "Time|A\ns|x\n86400.00|1\n86400.01|2\n", 5, 20,
         {{"Time", "s", 5, {86400.0f, 86400.01f}}, {"A", "x", 5, {1, 2}}}},
        {"Windows-1252 unit text kept as bytes", "Temp|Time\n\xB0" "C|s\n20|0.0\n21|0.5\n", 1, 1000,
         {{"Temp", "\xB0" "C", 1, {20, 21}}, {"Time", "s", 1, {0.0f, 0.5f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQELGestioneTestDRK imported;
        const auto [result, code] = Import(imported, c.text);
        ASSERT_EQ(1, result) << "code " << code;
        EXPECT_EQ(c.lengthMs, Val(imported.m_descProva.durationMs));
        CQELGestioneDRKdragster test;
        Reopen("run1.drk", test);
        ExpectChannels(test, c.channels);
        // Clears the name for the next case, which would otherwise be refused because run1.drk
        // exists.
        fs::remove(folder_ / "logs" / "run1.drk");
        fs::remove(folder_ / "logs" / "run1.bak");
    }
}

// ---------------------------------------------------------------- Pi Toolbox

TEST_F(DrkImport, PiToolboxBlocksBecomeChannelsOfTheirLastColumn)
{
    // Fields are split by tabs and use a decimal comma. The widest header has three fields, so the
    // third field of each block becomes its channel and RPM is not imported. The three periods, 10
    // ms, 1 ms and 1000 ms, show that each block keeps its own rate. Neither the line before the
    // first block nor the closing "end" yields a sample.
    const std::string text =
        "PiToolboxASCIIDataSet\r\n"
        "Exported by someone\r\n"
        "{ChannelBlock}\r\n"
        "Time\tRPM\tSpeed\r\n"
        "0,000\t1000\t12,5\r\n"
        "0,010\t1100\t-3,25\r\n"
        "0,020\t1200\t14\r\n"
        "{ChannelBlock}\r\n"          // ends the rows above and opens the next block
        "Time\tTemp\r\n"
        "1,001\t80\r\n"               // 1001 ms, not 1000 (1.001 * 1000 is below 1001 in binary)
        "1,002\t81,5\r\n"
        "\r\n"
        "{ChannelBlock}\r\n"
        "Time\tOil\r\n"
        "1,5\t3\r\n"
        "2,5\t4\r\n"
        "end\r\n";
    CQELGestioneTestDRK imported;
    const auto [result, code] = Import(imported, text, "pi");
    ASSERT_EQ(1, result) << "code " << code;
    // The longest block: 2 rows of 1000 ms.
    EXPECT_EQ(2000u, Val(imported.m_descProva.durationMs));
    // The blocks differ in length, so the total is the sum 3 + 2 + 2.
    EXPECT_EQ(7u, Val(imported.m_datiGiro.at(0).sampleCount));

    CQELGestioneDRKdragster test;
    Reopen("pi.drk", test);
    // Temp's rows have two fields of three: the missing one repeats the value.
    ExpectChannels(test, {{"Speed", "", 5, {12.5f, -3.25f, 14.0f}},
                          {"Temp", "", 8, {80.0f, 81.5f}},
                          {"Oil", "", 0, {3.0f, 4.0f}}});
}

// The column to read is set by the widest header of the whole file, so a header in a later block
// can change what the rows of an earlier one yield.
TEST_F(DrkImport, PiToolboxRowsReadTheirFieldsInColumnOrder)
{
    // The cases below all have two blocks, because a file with a single one is refused with code
    // 22.
    const std::string pi = "PiToolboxASCIIDataSet\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<ExpectedChannel> channels;
    };
    const std::vector<Case> cases = {
        // The widest header has two fields: the third field of A's rows is not read.
        {"rows wider than every header",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\t9\n0,1\t2\n{ChannelBlock}\nTime\tB\n0,0\t1\n0,1\t2\n",
         {{"A", "", 2, {1, 2}}, {"B", "", 2, {1, 2}}}},
        // B's header has three fields: the third field is every block's channel.
        {"rows wider than their own block's header",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\t9\n0,1\t2\t8\n{ChannelBlock}\nTime\tB\tC\n0,0\t1\t2\n0,1\t2\t3\n",
         {{"A", "", 2, {9, 8}}, {"C", "", 2, {2, 3}}}},
        // A field without a comma is a whole number: "2.7" reads as 2.
        {"a decimal point is not the separator",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1.5\n0,1\t2.7\n{ChannelBlock}\nTime\tB\n0,0\t1\n0,1\t2\n",
         {{"A", "", 2, {1, 2}}, {"B", "", 2, {1, 2}}}},
        {"a field that is not a number reads as 0",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n0,1\tx\n{ChannelBlock}\nTime\tB\n0,0\t\n0,1\t2\n",
         {{"A", "", 2, {1, 0}}, {"B", "", 2, {0, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQELGestioneTestDRK imported;
        const auto [result, code] = Import(imported, c.text, "pi");
        ASSERT_EQ(1, result) << "code " << code;
        CQELGestioneDRKdragster test;
        Reopen("pi.drk", test);
        ExpectChannels(test, c.channels);
        fs::remove(folder_ / "logs" / "pi.drk");
        fs::remove(folder_ / "logs" / "pi.bak");
    }
}

// ---------------------------------------------------------------- refusals

TEST_F(DrkImport, MalformedFilesAreRefusedWithTheirCode)
{
    struct Case {
        const char* what;
        std::string text;
        // In these cases 21 means no content, 22 fewer than two channels, 23 too few samples, 24
        // blocks without header fields, 25 no usable period, 26 a MoTeC export and 19 a value that
        // does not fit a float.
        int code;
    };
    const std::string pi = "PiToolboxASCIIDataSet\n";
    // Neighbouring cases mark the borders between codes. Two Pi blocks with one sample in all give
    // 23, while one row in each gives 25, since no block has two times to subtract. A year is
    // 31536000000 ms, more than 32 bits hold, and must still end as 25 rather than wrap to some
    // period. 1e39 lies above the largest float, about 3.4e38.
    const std::vector<Case> cases = {
        {"empty file", "", 21},
        {"one column", "Speed\nkm/h\n1\n2\n", 22},
        {"Pi first line with a trailing blank goes to the text reader", "PiToolboxASCIIDataSet \nx\n1\n2\n", 22},
        {"names row only", "Time|Speed\n", 23},
        {"one data row", "Time|Speed\ns|km/h\n0.0|1\n", 23},
        // A decimal comma ends the number: both times read as 0, no period.
        {"decimal comma in a '|' table", "Time|Speed\ns|km/h\n0,00|0\n0,01|2,5\n", 25},
        {"decimal comma in a ',' table", "Time,Speed\ns,km/h\n0,00,0\n0,01,2,5\n", 25},
        {"a blank line as the second row gives no period", "Time|Speed\ns|km/h\n0.00|0\n\n0.02|1\n", 25},
        {"value beyond a float", "Time|Speed\ns|km/h\n0.00|0\n0.01|1e39\n", 19},
        {"infinite value", "Time|Speed\ns|km/h\n0.00|0\n0.01|inf\n", 19},
        {"times 3 ms apart", "Time|Speed\ns|km/h\n0.000|0\n0.003|1\n", 25},
        {"times going back", "Time|Speed\ns|km/h\n0.01|0\n0.00|1\n", 25},
        {"times a year apart", "Time|Speed\ns|km/h\n0|0\n31536000|1\n", 25},
        {"MoTeC export", "\"Format\",\"MoTeC CSV File\"\nTime,Speed\ns,km/h\n0,1\n1,2\n", 26},
        {"Pi: a single block", pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n0,1\t2\n", 22},
        {"Pi: no block", pi + "Time\tA\n0,0\t1\n", 22},
        {"Pi: one sample in all", pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n{ChannelBlock}\nTime\tB\n", 23},
        {"Pi: no header fields", pi + "{ChannelBlock}\n\n0,0\t1\n0,1\t2\n{ChannelBlock}\n\n0,0\t1\n0,1\t2\n", 24},
        {"Pi: single rows give no period",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n\n{ChannelBlock}\nTime\tB\n0,0\t1\n", 25},
        {"Pi: period not a logger rate",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n0,003\t2\n{ChannelBlock}\nTime\tB\n0,0\t1\n0,1\t2\n", 25},
        {"Pi: value beyond a float",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n0,1\t1e39\n{ChannelBlock}\nTime\tB\n0,0\t1\n0,1\t2\n", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQELGestioneTestDRK test;
        // Data is called directly instead of Import because the path is needed again below to
        // compare the file's content.
        const fs::path path = Data(c.text);
        int code = -1;
        EXPECT_EQ(0, test.ImportDataFile(path.string().c_str(), "run1", &code));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(0, test.IsLoaded());
        EXPECT_TRUE(TestFiles().empty());
        // The data file itself is left as it was.
        const Bytes data = ReadFile(path);
        EXPECT_EQ(c.text, std::string(data.begin(), data.end()));
    }
}

// One object first imports a good table and then fails twice, once through each reader, on times 3
// ms apart. The header and PARGAR of the first import must survive byte for byte, although the
// object no longer counts as loaded.
TEST_F(DrkImport, FailedImportLeavesTheHeaderAsItWas)
{
    CQELGestioneTestDRK test;
    ASSERT_EQ(1, Import(test, "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n").first);
    // Plain copies taken after the good import, so the comparison runs against filled structures
    // and not against their initial state.
    const DESCPROVA before = test.m_descProva;
    const PARGAR parGarBefore = test.m_parGar;
    for (const std::string& text : {std::string("Time|Speed\ns|km/h\n0.000|0\n0.003|1\n"),
                                   std::string("PiToolboxASCIIDataSet\n{ChannelBlock}\nTime\tA\n0,0\t1\n0,003\t2\n"
                                   "{ChannelBlock}\nTime\tB\n0,0\t1\n0,1\t2\n")}) {
        const auto [result, code] = Import(test, text, "other");
        EXPECT_EQ(0, result);
        EXPECT_EQ(25, code);
        EXPECT_EQ(0, std::memcmp(&before, &test.m_descProva, sizeof before));
        EXPECT_EQ(0, std::memcmp(&parGarBefore, &test.m_parGar, sizeof parGarBefore));
        EXPECT_EQ(0, test.IsLoaded());
    }
    // The file of the first import stays, and none was made under the name "other".
    EXPECT_EQ(std::vector<std::string>{"run1.drk"}, TestFiles());
}

TEST_F(DrkImport, ExistingTestFileIsNeverReplaced)
{
    const fs::path existing = folder_ / "logs" / "run1.drk";
    // The content need not be a valid test file: its mere presence makes the import refuse, and
    // the five bytes must be unchanged afterwards.
    const Bytes old = {'R', 'D', 1, 2, 3};
    WriteFile(existing, old);
    CQELGestioneTestDRK test;
    const auto [result, code] = Import(test, "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n");
    EXPECT_EQ(0, result);
    EXPECT_EQ(11, code);
    EXPECT_EQ(old, ReadFile(existing));
}

TEST_F(DrkImport, FailedSaveLeavesNoTestFile)
{
    // The hook receives the offset of a write and makes it fail by returning true. Offset 3000
    // lies behind the file's first blocks, inside the first channel's block, so the save breaks
    // off with part of the file already written.
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t offset, std::size_t) { return offset > 3000; });
    CQELGestioneTestDRK test;
    const auto [result, code] = Import(test, "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n");
    // The hook is static and outlives this test's objects, so it is cleared before the checks and
    // cannot fail the saves of later tests.
    DrkOutputFile::SetWriteFailureHook({});
    EXPECT_EQ(0, result);
    EXPECT_EQ(11, code);
    EXPECT_EQ(0, test.IsLoaded());
    // Lists every entry instead of using TestFiles, so a partial file left under another extension
    // would be noticed too.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"export.txt"}, left);
}

TEST_F(DrkImport, TestNameIsCutForFileNameAndCaption)
{
    const std::string name = "0123456789012345678901234567890123456789";   // 40 characters
    CQELGestioneTestDRK test;
    const auto [result, code] = Import(test, "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n", name);
    ASSERT_EQ(1, result) << "code " << code;
    // 35 characters plus ".drk" make 39, which leaves room for the terminator in the 40-byte name
    // field. The caption has no extension and keeps 39 characters of the name itself.
    const std::string file = name.substr(0, 35) + ".drk";
    ASSERT_TRUE(fs::exists(folder_ / "logs" / file));
    const Bytes bytes = ReadFile(folder_ / "logs" / file);
    EXPECT_EQ(file, GetText(bytes, kDescProva + 4, 40));
    EXPECT_EQ(name.substr(0, 39), GetText(bytes, kParGar + 120, 40));
    CQELGestioneDRKdragster reopened;
    Reopen(file, reopened);
}

TEST_F(DrkImport, BadPathOrNameIsRefused)
{
    CQELGestioneTestDRK test;
    // A valid table, so the name cases can fail only because of the name.
    const fs::path good = Data("Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n");
    struct Case {
        const char* what;
        std::string path;
        std::string name;
        int code;
    };
    // A path that cannot be read as a file gives 20 and an unusable test name gives 18.
    const std::vector<Case> cases = {
        {"missing data file", (folder_ / "logs" / "none.txt").string(), "run1", 20},
        {"a folder", (folder_ / "logs").string(), "run1", 20},
        {"name leaving the folder", good.string(), "../escaped", 18},
        {"empty name", good.string(), "", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int code = -1;
        EXPECT_EQ(0, test.ImportDataFile(c.path.c_str(), c.name.c_str(), &code));
        EXPECT_EQ(c.code, code);
    }
    int code = -1;
    // A null path shares code 18 with the bad names, unlike a path that leads to no file.
    EXPECT_EQ(0, test.ImportDataFile(nullptr, "run1", &code));
    EXPECT_EQ(18, code);
    EXPECT_TRUE(TestFiles().empty());
    // "../escaped" taken from logs would land here, one folder up, where TestFiles does not look.
    EXPECT_FALSE(fs::exists(folder_ / "escaped.drk"));
}

// A refusal's text says what was wrong: the format, the line, the file.
TEST_F(DrkImport, RefusalsSayWhatWasWrong)
{
    const std::string pi = "PiToolboxASCIIDataSet\n";
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        bool testFileExists;
        int code;
        // Pieces that must all occur in the message; the rest of its wording is left open.
        std::vector<std::string> saying;
    };
    const std::vector<Case> cases = {
        {"MoTeC export", "\"Format\",\"MoTeC CSV File\"\nTime,Speed\n", "run1", false, 26,
         {"MoTeC", "does not read"}},
        {"value beyond a float", "Time|Speed\ns|km/h\n0.00|0\n0.01|1e39\n", "run1", false, 19,
         {"Line 4 ", "too large"}},
        {"Pi: value beyond a float",
         pi + "{ChannelBlock}\nTime\tA\n0,0\t1\n0,1\t1e39\n{ChannelBlock}\nTime\tB\n0,0\t1\n0,1\t2\n", "run1", false, 19,
         {"Line 5 ", "too large"}},
        {"name with a folder separator", "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n", "../escaped", false, 18,
         {"\"../escaped\"", "folder separator"}},
        {"test file exists", "Time|Speed\ns|km/h\n0.00|0\n0.01|2.5\n", "run1", true, 11,
         {"run1.drk\"", "already exists"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Done before each case so that run1.drk exists only where the case asks for it. The error
        // code overload reports a failure without throwing.
        fs::remove(folder_ / "logs" / "run1.drk", ec);
        if (c.testFileExists) WriteFile(folder_ / "logs" / "run1.drk", Bytes{'R', 'D'});
        CQELGestioneTestDRK test;
        const auto [result, code] = Import(test, c.text, c.name);
        EXPECT_EQ(0, result);
        ASSERT_EQ(c.code, code);
        std::string text, key, table;
        // Asked of the same object that refused the import, since the detailed text depends on
        // that import and not on the code alone.
        test.GetMessageText(code, text, key, table);
        for (const std::string& part : c.saying) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    // The same codes from elsewhere keep the table's texts.
    CQELGestioneTestDRK test;
    std::string text, key, table;
    // This object has not imported anything, so 19 gives the general text with no line number.
    test.GetMessageText(19, text, key, table);
    EXPECT_EQ(text, "Generic error.");
    test.GetMessageText(26, text, key, table);
    EXPECT_EQ(text, "The import does not read this file's format.");
}

}  // namespace
