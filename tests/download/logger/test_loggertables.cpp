// Logger tables and firmware images: the diagnostic and flash-map tables,
// the S-record loaders on record texts made here byte by byte, the image
// check and the USB identity search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "download/logger/loggertables.h"
#include "platform/notifier.h"
#include "tests/support/packed_copy.h"

namespace qeldownload {
namespace {

using pelmora::testing::Copy;

// One S-record: type, address of 2 or 3 bytes, data; the count and the
// checksum (one's complement of the byte sum) worked out here.
std::string Record(char type, std::uint32_t address, const std::vector<std::uint8_t>& data, bool lower = false,
                   int checksumDelta = 0)
{
    // S1 and S9 carry a two-byte address; anything else passed here gets three, which suits S2 and
    // S8.
    const int addressBytes = type == '1' || type == '9' ? 2 : 3;
    // The count covers the address, the data and the checksum byte, but neither itself nor the
    // type. Four data bytes in an S2 record give 4 + 3 + 1 = 8. It is a single byte, so data plus
    // address must stay below 255 or the count wraps.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size() + addressBytes + 1)};
    // The address goes out high byte first: 0xFFC010 becomes FF, C0, 10.
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // The sum runs over count, address and data. For the S8 end record the bytes are 04 00 00 00,
    // so the sum is 4 and the checksum 0xFB. A non-zero checksumDelta spoils only this byte, which
    // leaves the record well formed otherwise and isolates the checksum test.
    bytes.push_back(static_cast<std::uint8_t>(~sum + checksumDelta));
    std::string text = "S";
    text += type;
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text + "\r\n";
}

// The text is "S804000000FB" and a line end. Tests append it after their data records, because a
// text without an end record is answered with 52.
const std::string kEndS8 = Record('8', 0, {});

// Runs one loader over a text with a fixed time, so that the stamp written into the image is
// predictable. The image and the result belong to the caller, which lets a test reuse one image
// over several loads and look at it after a refused load too.
int Load(int loader, const std::string& text, FirmwareImage& image, SRecordResult& result, int imageType = 1)
{
    SRecordOptions options;
    options.loader = loader;
    options.imageType = imageType;
    // Twelve digits that end up as six BCD bytes, 12 30 05 06 20 24, in the block checked by
    // GoodImageIsPlacedSummedAndStamped.
    options.timeText = "123005062024";
    return LoadSRecordImage(text, image, options, result);
}

TEST(LoggerTables, DiagnosticTexts)
{
    EXPECT_EQ(DiagnosticText(53), "ERRORE DI CHECKSUM");
    EXPECT_EQ(DiagnosticText(101), "USB ERROR");
    EXPECT_EQ(DiagnosticText(222), "DRIVER NON COMPATIBILE CON FIRMWARE");
    EXPECT_EQ(DiagnosticText(232), "DATI CONFIGURAZIONE NON PRESENTI\nUsare Molvane");
    EXPECT_EQ(DiagnosticText(239), "INCOMPATIBILITA IDENTIFICAZIONE CON SCHEDA");
    EXPECT_EQ(DiagnosticText(999), "DIAGNOSTICO NON NOTO");
    // These codes have an empty text, unlike an unknown code such as 999, which gets a text of its
    // own. ShowDiagnostic relies on the difference below: it shows nothing for 1, the value that
    // the loaders and searches return on success.
    for (int silent : {1, 5, 0x8000}) EXPECT_EQ(DiagnosticText(silent), "") << silent;
    pelmora::MessageCapture messages;
    ShowDiagnostic(1);
    ShowDiagnostic(57);
    // Two calls but one message: code 1 must leave no trace, so the only entry is that of 57. The
    // ASSERT stops the test before Messages()[0] is read from an empty list.
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "ERRORE  TIME-OUT");
}

TEST(LoggerTables, DiagnosticOfTheTableWarnsAndAnUnknownOneInforms)
{
    pelmora::MessageCapture messages;
    ShowDiagnostic(110);
    ShowDiagnostic(999);
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].text, "ERRORE COLLOQUIO SLAVE");
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
    EXPECT_EQ(messages.Messages()[1].text, "DIAGNOSTICO NON NOTO");
    EXPECT_EQ(messages.Messages()[1].icon, pelmora::MessageIcon::Information);
}

TEST(LoggerTables, FlashMapAndFrequencies)
{
    tagFLASH_MAP map{};
    // The searches in these tests answer 1 when a row is found and 11 when none is; ASSERT is used
    // because the field checks mean nothing without a row.
    ASSERT_EQ(FindFlashMap(14, map), 1);
    EXPECT_EQ(Copy(map.lowest), 0x0E0000u);
    EXPECT_EQ(Copy(map.highest), 0x0FBFFFu);
    EXPECT_EQ(Copy(map.writeUnit), 2048);
    EXPECT_EQ(Copy(map.areaKind), 1);
    ASSERT_EQ(FindFlashMap(23, map), 1);
    EXPECT_EQ(Copy(map.flag), 1);
    EXPECT_EQ(FindFlashMap(99, map), 11);

    const tagFREQUENCY* f = FrequencyByCode(12);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->hz, 8);
    // The period is the reciprocal of the frequency in milliseconds: 1000 / 8 = 125.
    EXPECT_EQ(f->periodMs, 125);
    EXPECT_STREQ(FrequencyByCode(102)->label, "No_Mem_10");
    EXPECT_EQ(FrequencyByCode(13), nullptr);
    EXPECT_EQ(CodeByFrequency(10), 2);
    // More than one code stands for 0 Hz, so the way back from frequency to code is not unique; 10
    // is the one returned. A frequency without a row, such as 3, gives -1 and not 0, since 0 is
    // itself a code.
    EXPECT_EQ(CodeByFrequency(0), 10);
    EXPECT_EQ(CodeByFrequency(3), -1);
}

TEST(LoggerTables, Sums)
{
    // Read as words with the low byte first, these are 0x0201, 0xFFFF and 0x0010. Their sum is
    // 0x10210, and the carry out of 16 bits is dropped, which leaves 0x0210. The 0xFFFF is there
    // to force that overflow.
    const std::uint8_t words[] = {0x01, 0x02, 0xFF, 0xFF, 0x10, 0x00};
    EXPECT_EQ(SumWords16(words, 3), static_cast<std::uint16_t>(0x0201 + 0xFFFF + 0x0010));
    // The count argument is in words here but in bytes for CheckByteSum below, hence 3 and 6 for
    // the same array. A mismatch gives 53, the code whose text is "ERRORE DI CHECKSUM".
    EXPECT_EQ(CheckSum16(words, 3, 0x0210), 1);
    EXPECT_EQ(CheckSum16(words, 3, 0x0211), 53);
    // The bytes add up to 0x211, of which the low byte 0x11 is compared.
    EXPECT_EQ(CheckByteSum(words, 6, static_cast<std::uint8_t>(0x01 + 0x02 + 0xFF + 0xFF + 0x10)), 1);
    EXPECT_EQ(CheckByteSum(words, 6, 0), 53);
}

TEST(SRecordLoaders, GoodImageIsPlacedSummedAndStamped)
{
    // Four bytes at 0xFFC010: image position 0x7C010; the block 0xFFC000
    // takes the word count and sum at image offset 0x7C000.
    const std::string text = "S00600004844521B\r\n" + Record('2', 0xFFC010, {1, 2, 3, 4}) + kEndS8;
    struct Case {
        int loader;
        std::uint32_t rangeStart;
    };
    // The second and third loaders start the summed range 16 bytes later.
    for (const Case c : {Case{1, 0xFFC010}, Case{2, 0xFFC020}, Case{3, 0xFFC020}}) {
        SCOPED_TRACE(c.loader);
        FirmwareImage image;
        SRecordResult result;
        ASSERT_EQ(Load(c.loader, text, image, result), 1);
        ASSERT_EQ(image.size(), kFirmwareImageSize);
        // The 512 KB image is indexed by the low 19 bits of the address: 0xFFC010 & 0x7FFFF =
        // 0x7C010.
        EXPECT_EQ(image[0x7C010], 1);
        EXPECT_EQ(image[0x7C013], 4);
        EXPECT_EQ(result.lowest, 0xFFC010u);
        EXPECT_EQ(result.rangeStart, c.rangeStart);
        // The range reaches far beyond the last data byte at 0xFFC013, so erased 0xFF bytes take
        // part in the sum.
        EXPECT_EQ(result.rangeEnd, 0xFFC0FFu);
        // For loader 1 the range holds 0xF0 bytes, or 120 words; for the others it holds 0xE0
        // bytes, or 112 words.
        const std::uint32_t words = (0xFFC0FF - c.rangeStart + 1) / 2;
        EXPECT_EQ(image[0x7C000] | (image[0x7C001] << 8), static_cast<int>(words));
        // Loader 1 sums the data words and the erased rest; the others only erased words.
        const std::uint16_t sum = c.loader == 1 ? static_cast<std::uint16_t>(0x0201 + 0x0403 + (words - 2) * 0xFFFF)
                                                : static_cast<std::uint16_t>(words * 0xFFFF);
        EXPECT_EQ(image[0x7C004] | (image[0x7C005] << 8), sum);
        EXPECT_EQ(image[0x7C006], 0);
        EXPECT_EQ(image[0x7C009], 0);
        // The stamp fills the last six bytes of the 16-byte header, directly before the first data
        // byte at 0x7C010. Data placed lower in this block would collide with the count, the sum
        // or the stamp.
        const std::vector<std::uint8_t> bcd(image.begin() + 0x7C00A, image.begin() + 0x7C010);
        EXPECT_EQ(bcd, (std::vector<std::uint8_t>{0x12, 0x30, 0x05, 0x06, 0x20, 0x24}));
    }
}

TEST(SRecordLoaders, BadRecordsAreRefusedByEveryLoader)
{
    struct Case {
        const char* what;
        std::string text;
        int code;
    };
    // Sixteen bytes make a count of 20, well under the length limit of the second and third
    // loaders, so that case is refused for its position and not for its length.
    std::vector<std::uint8_t> sixteen(16, 0xAB);
    const std::vector<Case> cases = {
        {"lower-case hexadecimal", Record('2', 0xFFC010, {1, 2}, true) + kEndS8, 54},
        {"wrong checksum", Record('2', 0xFFC010, {1, 2}, false, 1) + kEndS8, 53},
        {"no end record", Record('2', 0xFFC010, {1, 2}), 52},
        {"empty text", "", 52},
        // 0xFFFFF8 is image position 0x7FFF8: 16 bytes would run past the image.
        {"record past the 512 KB image", Record('2', 0xFFFFF8, sixteen) + kEndS8, 51},
        {"not a digit inside a record", "S208FFC010010203G4XX\r\n" + kEndS8, 54},
    };
    // The codes keep the causes apart: 54 for a character that is no upper-case hexadecimal digit,
    // 53 for the checksum, 52 for a missing end record and 51 for data that does not fit.
    for (const Case& c : cases) {
        for (int loader = 1; loader <= 3; ++loader) {
            SCOPED_TRACE(std::string(c.what) + ", loader " + std::to_string(loader));
            FirmwareImage image;
            SRecordResult result;
            EXPECT_EQ(Load(loader, c.text, image, result), c.code);
            // Even a refused or empty text leaves an image of full size, so a caller may index it
            // without looking at the result first.
            EXPECT_EQ(image.size(), kFirmwareImageSize);
        }
    }
}

TEST(SRecordLoaders, LoadersDifferInTheRecordsTheyTake)
{
    // Catches the address messages of the refused loads, so that their text can be checked.
    pelmora::MessageCapture messages;
    FirmwareImage image;
    SRecordResult result;
    // An address outside the accepted windows: refused by the second and third loaders.
    const std::string outside = Record('2', 0x300010, {1, 2}) + kEndS8;
    EXPECT_EQ(Load(2, outside, image, result), 51);
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back().text, "Indirizzo = 0x300010");
    EXPECT_EQ(Load(3, outside, image, result), 51);
    // The first loader moves S2 addresses below 0x20000 up by 0x4000.
    const std::string low = Record('2', 0x0C010, {7, 8}) + kEndS8;
    // The image still belongs to the refused loads above; the check for 0xFF two lines down also
    // needs this load to start from an erased image.
    ASSERT_EQ(Load(1, low, image, result), 1);
    EXPECT_EQ(image[0x10010], 7);
    EXPECT_EQ(image[0x0C010], 0xFF);   // nothing at the record's own address
    // S1 records and the S9 end are the second loader's only.
    const std::string s1 = Record('1', 0xC010, {5, 6}) + Record('9', 0, {});
    // The refusal comes from the range check after the records have been placed, which is why the
    // data is present in the image although the result is 51. A result other than 1 therefore does
    // not mean an untouched image.
    ASSERT_EQ(Load(2, s1, image, result, 1), 51);   // 0xC010 is outside the image type's flash area
    EXPECT_EQ(image[0xC010], 5);
    // Loaders that do not take S9 find no end to the text and answer 52, the same as for a text
    // without any end record.
    EXPECT_EQ(Load(1, s1, image, result), 52);
    EXPECT_EQ(Load(3, s1, image, result), 52);
}

// Only the second and third loaders limit a record's length (S2 to a count
// of 64, S1 to 32); the first takes a longer S2 record whole, as long as it
// stays inside the image.
TEST(SRecordLoaders, OnlyTheSecondAndThirdLoadersLimitARecordsLength)
{
    std::vector<std::uint8_t> data(80);
    // The values run from 1 to 80, so no byte equals the erased 0xFF and each position has its own
    // value; a shifted or shortened copy would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    const struct {
        std::size_t length;   // data bytes: count = length + 4
        int loader;
        int result;
    } cases[] = {
        {60, 1, 1}, {60, 2, 1}, {60, 3, 1},     // count 64
        {61, 1, 1}, {61, 2, 51}, {61, 3, 51},   // count 65
        {80, 1, 1}, {80, 2, 51}, {80, 3, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, loader " + std::to_string(c.loader));
        const std::vector<std::uint8_t> bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.length));
        FirmwareImage image;
        SRecordResult result;
        ASSERT_EQ(Load(c.loader, Record('2', 0xFFC010, bytes) + kEndS8, image, result), c.result);
        // Only an accepted record has its bytes compared. The comparison covers the whole length,
        // so a loader that cut the 80-byte record at some limit would fail here.
        if (c.result == 1) {
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + 0x7C010));
        }
    }
    // A long record that would run past the image is refused by the first loader too.
    FirmwareImage image;
    SRecordResult result;
    // 0xFFFFD0 is image position 0x7FFD0, with 48 bytes left up to the end at 0x80000, too few for
    // 80.
    EXPECT_EQ(Load(1, Record('2', 0xFFFFD0, data) + kEndS8, image, result), 51);
    // S1 records: the second loader places a count of 32, not one of 33
    // (both images then lie outside the flash area of image type 1).
    pelmora::MessageCapture messages;
    // An S1 count is data + 2 address bytes + 1 checksum byte: 29 data bytes give 32, and the 30
    // used further down give 33.
    const std::vector<std::uint8_t> s1(data.begin(), data.begin() + 29);
    Load(2, Record('1', 0xC010, s1) + Record('9', 0, {}), image, result);
    // Both S1 loads end with 51, so the result cannot tell them apart; the image can. Here the
    // last of the 29 bytes, data[28] = 29, has arrived.
    EXPECT_EQ(image[0xC010 + 28], 29);
    const std::vector<std::uint8_t> s1Long(data.begin(), data.begin() + 30);
    EXPECT_EQ(Load(2, Record('1', 0xC010, s1Long) + Record('9', 0, {}), image, result), 51);
    // The previous load left a 1 at this position. Finding 0xFF shows both that the long record
    // was not placed and that every load here begins by erasing the image it is given.
    EXPECT_EQ(image[0xC010], 0xFF);
}

TEST(FirmwareImages, CheckAgainstTheFlashArea)
{
    pelmora::MessageCapture messages;
    // Image type 3: flash area 0xFF8000..0xFF9FFF, image 0x78000..0x79FFF.
    FirmwareImage image(kFirmwareImageSize, 0xFF);
    // One used byte inside the area is enough for the check to pass, and its position is reported
    // as firstUsed.
    image[0x78100] = 1;
    ImageCheck check;
    EXPECT_EQ(CheckImage(3, image, check), 1);
    EXPECT_EQ(check.firstUsed, 0x78100u);
    // 0x7A000 is the first position behind the area, so this tests the upper limit exactly.
    image[0x7A000] = 2;
    EXPECT_EQ(CheckImage(3, image, check), 51);
    EXPECT_EQ(messages.Messages().back().text, "MAX Address OUT of Range = FA000");
    // The byte above the area must be erased again first; otherwise the MAX error could hide the
    // MIN error tested next.
    image[0x7A000] = 0xFF;
    image[0x77000] = 3;
    EXPECT_EQ(CheckImage(3, image, check), 51);
    EXPECT_EQ(messages.Messages().back().text, "MIN Address OUT of Range = 77000");
    // An erased image has nothing to place.
    EXPECT_EQ(CheckImage(3, FirmwareImage(kFirmwareImageSize, 0xFF), check), 51);

    // Type 2 finds the model in the image: a page of 24 erased bytes, the
    // mark 0x200 and the model id 4 (sub-model table: hardware code 11).
    FirmwareImage identified(kFirmwareImageSize, 0xFF);
    const std::size_t page = 0x71000;
    // The mark 0x0200 is stored low byte first, whereas the firmware number 12 34 56 is stored
    // high byte first. The model id 4 sits between them, in the sixth byte.
    const std::uint8_t header[] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x12, 0x34, 0x56};
    std::copy(std::begin(header), std::end(header), identified.begin() + page + 24);
    std::uint16_t model = 0;
    std::uint32_t firmware = 0;
    ASSERT_EQ(IdentifyImage(identified, model, firmware), 1);
    EXPECT_EQ(model, 4);
    EXPECT_EQ(firmware, 0x00123456u);
    EXPECT_EQ(CheckImage(2, identified, check), 1);
    // The flash map is chosen through the model found in the image, not from the image type alone,
    // so type 2 depends on IdentifyImage succeeding.
    EXPECT_EQ(Copy(check.flashMap.hardwareCode), 11);
    // The image used for type 3 carries no identification page, so type 2 stops with 37 before any
    // question of the flash area.
    EXPECT_EQ(CheckImage(2, image, check), 37);
}

TEST(FirmwareImages, UsbIdentityIsReplaced)
{
    std::vector<std::uint8_t> image(64, 0);
    // This is the start of a USB device descriptor: length 18, type 1, and from byte 8 on the
    // vendor and product ids, each low byte first.
    const std::uint8_t descriptor[] = {18, 1, 0, 1, 0xDC, 0, 0, 16, 0x8A, 0x3C, 0x01, 0x01};
    // The descriptor starts at 20 rather than 0, so it has to be searched for. Its ids then lie at
    // 20 + 8 = 28 to 31, the positions checked below.
    std::copy(std::begin(descriptor), std::end(descriptor), image.begin() + 20);
    // The four bytes go in as they stand: vendor 0x1234, then product 0x5678.
    const std::uint8_t ids[4] = {0x34, 0x12, 0x78, 0x56};
    ASSERT_EQ(ReplaceUsbIdentity(image.data(), image.size(), ids), 1);
    EXPECT_EQ(image[28], 0x34);
    EXPECT_EQ(image[31], 0x56);
    // The ids now match no logger: a second search finds nothing.
    EXPECT_EQ(ReplaceUsbIdentity(image.data(), image.size(), ids), 11);
}

}  // namespace

// Two frequency codes and the one SelectFrequencyCode must return. All three are codes, not
// frequencies in Hz.
struct SelectionCase {
    int first, second, chosen;
};

TEST(LoggerTables, SelectionOfTwoFrequencyCodesPrefersTheLowerRank)
{
    const SelectionCase cases[] = {
        {2, 3, 2},      // 10 Hz (rank 7) before 20 Hz (rank 9)
        {8, 9, 9},      // 1000 Hz (rank 14) loses to 5 Hz (rank 5)
        {12, 11, 11},   // 8 Hz (rank 6) loses to 4 Hz (rank 4)
        {10, 0, 10},    // "No_Mem" ranks 0
        {2, 102, 2},    // 102 ranks as 102, not as its row's 8
        {110, 0, 0},    // 110 ranks as 110, not as its row's 1
        {110, 102, 102},
        {5, 5, 5},
    };
    for (const SelectionCase& c : cases)
        EXPECT_EQ(SelectFrequencyCode(c.first, c.second), c.chosen) << c.first << " " << c.second;
}

TEST(LoggerTables, MinimumAndLowerFrequency)
{
    // Takes a varying number of arguments and skips the negative ones, so -1 can stand for "no
    // value". Zero counts as a value and wins over 8; with negative arguments only, the result
    // here is -1.
    EXPECT_EQ(MinimumNonNegative(7, 3, 9, 5), 3);
    EXPECT_EQ(MinimumNonNegative(-1, 4), 4);
    EXPECT_EQ(MinimumNonNegative(-5, -1, -2, -3), -1);
    EXPECT_EQ(MinimumNonNegative(0, 8), 0);
    // The first argument is a code, the second a frequency in Hz that acts as an upper limit. Code
    // 3 is 20 Hz, above the limit of 10, so the code for 10 Hz is returned. If the limit has no
    // row or the code is unknown, the code comes back unchanged.
    EXPECT_EQ(LowerFrequencyCode(3, 10), 2);    // 20 Hz becomes 10 Hz
    EXPECT_EQ(LowerFrequencyCode(2, 20), 2);    // never raised
    EXPECT_EQ(LowerFrequencyCode(5, 100), 5);   // the same frequency
    EXPECT_EQ(LowerFrequencyCode(5, 3), 5);     // no row of 3 Hz
    EXPECT_EQ(LowerFrequencyCode(4, 0), 10);    // the first row of 0 Hz
    EXPECT_EQ(LowerFrequencyCode(13, 1), 13);   // unknown code
}

TEST(LoggerTables, CopiesKeepTheirLimits)
{
    char buffer[260];
    // The filling makes any byte written beyond the limit visible.
    std::memset(buffer, 'x', sizeof buffer);
    const std::string longText(300, 'a');
    CopyText250(buffer, longText.c_str());
    // The limit of 250 includes the terminator: 249 characters, the zero at index 249, and index
    // 250 still holds its 'x'.
    EXPECT_EQ(std::strlen(buffer), 249u);
    EXPECT_EQ(buffer[250], 'x');
    CopyText250(buffer, "short");
    EXPECT_STREQ(buffer, "short");
    // Unlike CopyText250, the limit here counts characters alone, so 256 of the 300 remain. A null
    // pointer gives an empty text.
    EXPECT_EQ(MoveText256(longText.c_str()).size(), 256u);
    EXPECT_EQ(MoveText256("abc"), "abc");
    EXPECT_EQ(MoveText256(nullptr), "");
    char small[4];
    CopyStringToBuffer(small, sizeof small, "abcdef");
    // The size passed is that of the whole buffer, so four bytes hold three characters and the
    // terminator.
    EXPECT_STREQ(small, "abc");
    CopyStringToBuffer(small, sizeof small, "");
    EXPECT_STREQ(small, "");
}

namespace {

tagSEGMENT Segment(std::uint16_t areaClass, std::uint16_t areaId, std::uint32_t imageOffset)
{
    // Builds a row whose address fields all follow from imageOffset: offset 0x20 gives addresses
    // 0xFF0020 to 0xFF011F, which is 0x100 bytes. A test can thus recognise the row that was found
    // by its offset alone.
    return tagSEGMENT{areaClass, areaId, imageOffset, 0x100, 0xFF0000 + imageOffset, 0xFF00FF + imageOffset, 7};
}
// Class 0xFFFF marks the end of a table; rows behind it are not searched.
const tagSEGMENT kSegmentEnd{0xFFFF, 0, 0, 0, 0, 0, 0};

TEST(LoggerTables, SegmentIsFoundByClassAndIdInItsTable)
{
    // Id 5 occurs in two classes and id 6 in one, so class and id must both take part in the
    // match. The row behind the end mark exists only to show that it is not reached.
    const tagSEGMENT first[] = {Segment(1, 5, 0x10), Segment(2, 5, 0x20), Segment(2, 6, 0x30), kSegmentEnd,
                                Segment(3, 9, 0x40)};
    const tagSEGMENT second[] = {Segment(4, 5, 0x50), kSegmentEnd};
    // No end mark: the search stops with the table.
    const tagSEGMENT unmarked[] = {Segment(6, 1, 0x70)};
    const tagSEGMENT behindEmpty[] = {Segment(5, 5, 0x60), kSegmentEnd};
    // Tables are numbered from 1, so the empty one is table 4. The spans only refer to the arrays
    // above, which must outlive them.
    const std::span<const tagSEGMENT> tables[] = {first, second, unmarked, {}, behindEmpty};

    struct Case {
        const char* what;
        int table;
        std::uint16_t areaClass, areaId;
        int result;
        std::uint32_t imageOffset;
    };
    const Case cases[] = {
        {"class and id", 1, 2, 5, 1, 0x20},
        {"any class: the first row of the id", 1, kAnySegmentClass, 5, 1, 0x10},
        {"any class, another id", 1, kAnySegmentClass, 6, 1, 0x30},
        {"id of another class", 1, 1, 6, 11, 0},
        {"behind the end mark", 1, 3, 9, 11, 0},
        {"second table", 2, 4, 5, 1, 0x50},
        {"table without end mark", 3, 6, 1, 1, 0x70},
        {"absent from a table without end mark", 3, 6, 2, 11, 0},
        {"the empty table ends the list", 4, kAnySegmentClass, 5, 11, 0},
        {"behind the empty table", 5, 5, 5, 11, 0},
        {"table 0", 0, kAnySegmentClass, 5, 11, 0},
        {"table 101", 101, kAnySegmentClass, 5, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSEGMENT record{};
        ASSERT_EQ(FindSegment(tables, c.table, c.areaClass, c.areaId, record), c.result);
        // After a failed search only the result is checked, so the offset 0 in those rows of the
        // list is a filler.
        if (c.result != 1) continue;
        EXPECT_EQ(Copy(record.imageOffset), c.imageOffset);
        EXPECT_EQ(Copy(record.areaId), c.areaId);
        EXPECT_EQ(Copy(record.lastAddress), 0xFF00FF + c.imageOffset);
        EXPECT_EQ(Copy(record.furtherAddress), 7u);
    }
    // The program has no segment tables of its own.
    tagSEGMENT record{};
    // This overload takes no list of tables and searches the program's own.
    EXPECT_EQ(FindSegment(1, kAnySegmentClass, 5, record), 11);
}

tagBOOTER Booter(std::uint16_t code, const std::string& text)
{
    // The row is cleared first, so the bytes of the text field behind the terminator are zero.
    tagBOOTER row{};
    row.code = code;
    CopyStringToBuffer(row.text, sizeof row.text, text);
    return row;
}

TEST(LoggerTables, BooterIsFoundByIndexCodeOrText)
{
    // Code 0xFFFF ends this table, in the same way as the class does for segments.
    std::vector<tagBOOTER> table = {Booter(10, "BOOTER TEN"), Booter(20, "BOOTER TWENTY"), Booter(0xFFFF, ""),
                                    Booter(30, "BEHIND THE END")};
    struct Case {
        const char* what;
        int mode;
        int index;
        std::uint16_t code;
        std::string text;
        int result;
        int foundIndex;
        std::uint16_t foundCode;
        std::string foundText;
    };
    // Index, code and text are both input and output. The mode picks the one that is searched for,
    // and a hit fills in all three; a failure, answered with 36, leaves all three as they were
    // passed. The cases by code and text start with index -1 to show that it is overwritten.
    const Case cases[] = {
        {"by index", kSearchByIndex, 1, 0, "", 1, 1, 20, "BOOTER TWENTY"},
        {"by code", kSearchByCode, -1, 10, "", 1, 0, 10, "BOOTER TEN"},
        {"by text", kSearchByText, -1, 0, "BOOTER TWENTY", 1, 1, 20, "BOOTER TWENTY"},
        {"index at the end mark", kSearchByIndex, 2, 0, "", 36, 2, 0, ""},
        {"negative index", kSearchByIndex, -1, 0, "", 36, -1, 0, ""},
        {"code behind the end mark", kSearchByCode, 0, 30, "", 36, 0, 30, ""},
        {"a text's beginning is not the text", kSearchByText, 0, 0, "BOOTER", 36, 0, 0, "BOOTER"},
        {"unknown mode", 3, 0, 10, "", 36, 0, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writable copies, because FindBooter changes its arguments while the cases are const.
        int index = c.index;
        std::uint16_t code = c.code;
        std::string text = c.text;
        EXPECT_EQ(FindBooter(table, c.mode, index, code, text), c.result);
        EXPECT_EQ(index, c.foundIndex);
        EXPECT_EQ(code, c.foundCode);
        EXPECT_EQ(text, c.foundText);
    }

    // At most 100 rows are searched, and a text filling its whole field ends there.
    table.clear();
    // The 120 rows have the codes 1000 to 1119 and no end mark, so nothing but the row limit stops
    // the search.
    for (int i = 0; i < 120; ++i) table.push_back(Booter(static_cast<std::uint16_t>(1000 + i), "ROW " + std::to_string(i)));
    // Row 99 is the last one searched. Its text field now has no terminator, so the length of the
    // result must come from the field size of 256 and not from a search for a zero.
    std::memset(table[99].text, 'X', sizeof table[99].text);
    int index = 0;
    std::uint16_t code = 1099;
    std::string text;
    ASSERT_EQ(FindBooter(table, kSearchByCode, index, code, text), 1);
    EXPECT_EQ(index, 99);
    EXPECT_EQ(text, std::string(256, 'X'));
    // Code 1100 is present, but in row 100, just past the limit; the index search below stops at
    // the same row.
    code = 1100;
    EXPECT_EQ(FindBooter(table, kSearchByCode, index, code, text), 36);
    index = 100;
    EXPECT_EQ(FindBooter(table, kSearchByIndex, index, code, text), 36);
}

tagMODEL Model(std::uint16_t code, const std::string& name)
{
    tagMODEL row{};
    row.code = code;
    CopyStringToBuffer(row.name, sizeof row.name, name);
    // The low byte of the code serves as a marker outside code and name: 300 = 0x12C gives 0x2C.
    // It shows that the whole row is copied into the record.
    row.further[0] = static_cast<std::uint8_t>(code);
    return row;
}

TEST(LoggerTables, ModelIsFoundByCodeOrByItsListText)
{
    // "300    " and 92 letters fill characters 0-98; 'A' is character 99.
    const std::string longName = std::string(92, 'L') + "ABCDEFGHIJ";
    const std::string longText = "300    " + std::string(92, 'L');
    const std::vector<tagMODEL> table = {Model(7, "Seven"), Model(42, "Forty-two"), Model(1234, "Wide"),
                                         Model(300, longName), Model(0xFFFF, ""), Model(5, "Behind")};
    struct Case {
        const char* what;
        int mode;
        std::uint16_t code;
        std::string text;
        int result;
        std::uint16_t foundCode;
        std::string textAfter;
    };
    // The two modes use different texts. A search by code writes the code with five digits, one
    // space and the name; a search by text expects at least three digits, four spaces and the
    // name, and leaves the text alone. Writing one and searching with it again would therefore not
    // work.
    const Case cases[] = {
        {"by code", kSearchByCode, 42, "", 1, 42, "00042 Forty-two"},
        {"by code, five digits", kSearchByCode, 1234, "", 1, 1234, "01234 Wide"},
        {"code behind the end mark", kSearchByCode, 5, "", 36, 0, ""},
        {"list text", kSearchByText, 0, "042    Forty-two", 1, 42, "042    Forty-two"},
        {"list text of a four-digit code", kSearchByText, 0, "1234    Wide", 1, 1234, "1234    Wide"},
        {"the shorter text ends the comparison", kSearchByText, 0, "042    Fort", 1, 42, "042    Fort"},
        {"eight characters suffice", kSearchByText, 0, "007    S", 1, 7, "007    S"},
        {"a difference after the eighth character", kSearchByText, 0, "042    Forty-six", 36, 0, "042    Forty-six"},
        {"code not padded to three digits", kSearchByText, 0, "42     Forty-two", 36, 0, "42     Forty-two"},
        {"shorter than eight characters", kSearchByText, 0, "042", 36, 0, "042"},
        {"differences from character 100 on count not", kSearchByText, 0, longText + "Axyz", 1, 300,
         longText + "Axyz"},
        {"a difference at character 99", kSearchByText, 0, longText + "xBCD", 36, 0, longText + "xBCD"},
        {"unknown mode", 0, 42, "", 36, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        tagMODEL record{};
        EXPECT_EQ(FindModel(table, c.mode, c.code, text, record), c.result);
        // A failed search leaves the record untouched, so the code stays at the 0 it was cleared
        // to.
        EXPECT_EQ(Copy(record.code), c.foundCode);
        EXPECT_EQ(text, c.textAfter);
        if (c.result == 1) {
            EXPECT_EQ(record.further[0], static_cast<std::uint8_t>(c.foundCode));
        }
    }

    // By code over 256 rows, by text over 100.
    std::vector<tagMODEL> many;
    // Row i has code i + 1: code 256 is in row 255, the last one searched by code, and code 100 in
    // row 99, the last one searched by text.
    for (int i = 0; i < 300; ++i) many.push_back(Model(static_cast<std::uint16_t>(i + 1), "M" + std::to_string(i + 1)));
    std::string text;
    tagMODEL record{};
    EXPECT_EQ(FindModel(many, kSearchByCode, 256, text, record), 1);
    EXPECT_EQ(text, "00256 M256");
    EXPECT_EQ(FindModel(many, kSearchByCode, 257, text, record), 36);
    text = "100    M100";
    EXPECT_EQ(FindModel(many, kSearchByText, 0, text, record), 1);
    text = "101    M101";
    EXPECT_EQ(FindModel(many, kSearchByText, 0, text, record), 36);

    // The program names no models of its own.
    text.clear();
    EXPECT_EQ(FindModel(kSearchByCode, 7, text, record), 36);
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleVariables {
public:
    LocaleVariables()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The flag keeps an unset variable apart from one set to an empty text, so each can be
            // put back exactly. The value is copied because the pointer from getenv may become
            // invalid once setenv is called; a null pointer must not reach std::string.
            saved_.emplace_back(value != nullptr, value != nullptr ? value : "");
        }
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the process see the
    // original environment.
    ~LocaleVariables()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i].first)
                ::setenv(kNames[i], saved_[i].second.c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    // A null argument removes the variable, while an empty text sets it to empty. The environment
    // belongs to the whole process, so no other thread may be reading it meanwhile.
    void Set(const char* lcAll, const char* lcMessages, const char* lang)
    {
        const char* values[] = {lcAll, lcMessages, lang};
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (values[i] != nullptr)
                ::setenv(kNames[i], values[i], 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    // Set assigns its arguments by position, so this order must match its parameters.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<bool, std::string>> saved_;
};

TEST(LoggerTables, LanguageCodeOfTheSystemLocale)
{
    // The row without a locale name ends the table. Everything from the first '.' or '@' of the
    // locale is left out of the comparison, but language and country must both match; no match
    // gives 0.
    const tagLANGUAGE table[] = {{3, "it_IT", "Italiano"}, {5, "en_US", "English"}, {6, "en_GB", "English"},
                                 {9, "it_IT", "Second row"}, {0, nullptr, nullptr}, {8, "de_DE", "Behind"}};
    struct Case {
        const char* locale;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"it_IT.UTF-8", 3},            // the first row wins; the codeset names no other language
        {"en_GB", 6},
        {"en_US.ISO-8859-1@euro", 5},
        {"en", 0},                     // a language without its country is another locale
        {"de_DE.UTF-8", 0},            // behind the end mark
        {"C", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageCode(table, c.locale), c.code) << c.locale;

    LocaleVariables variables;
    struct Source {
        const char *lcAll, *lcMessages, *lang;
        const char* locale;
    };
    // LC_ALL goes before LC_MESSAGES and that before LANG. SystemLocaleName returns the value with
    // its codeset, which LanguageCode then ignores, and "C" when none of the three is set.
    const Source sources[] = {
        {nullptr, nullptr, "it_IT.UTF-8", "it_IT.UTF-8"},
        {nullptr, "en_GB.UTF-8", "it_IT.UTF-8", "en_GB.UTF-8"},
        {"en_US.UTF-8", "en_GB.UTF-8", "it_IT.UTF-8", "en_US.UTF-8"},
        {"", "", "it_IT.UTF-8", "it_IT.UTF-8"},   // an empty variable is not set
        {nullptr, nullptr, nullptr, "C"},
    };
    for (const Source& s : sources) {
        variables.Set(s.lcAll, s.lcMessages, s.lang);
        EXPECT_EQ(SystemLocaleName(), s.locale);
    }
    // The program's own table lists no language yet.
    variables.Set(nullptr, nullptr, "it_IT.UTF-8");
    EXPECT_EQ(LanguageCode(), 0);
}

}  // namespace

}  // namespace qeldownload
