/*
 * Answers lookups in constant logger tables and builds a firmware image from S-record text. The
 * lookups scan a table from the top, stop at its end mark or a row limit, and report through a
 * return code or a null pointer. LoadSRecordImage decodes and places the records, has CheckImage
 * compare the used range with the flash map for loaders 2 and 3, and then writes a count and
 * checksum header into the image. Results travel through the callers' arguments, and nothing is
 * kept between calls. Some failures also show a message.
 */
#include "download/logger/loggertables.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "download/logger/imd_download.h"
#include "download/logger/usb_link.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace qeldownload {

namespace {

constexpr std::uint32_t kStyle = 0x1030;

// The rows need no order, since the search is linear and takes the first row with the wanted code.
// The last row's -1 ends the search, so -1 can never have a text of its own, and new rows must go
// above it.
constexpr tagDIAGNOSTIC kDiagnostics[] = {
    {2, "OPERAZIONE ANNULATA", kStyle},
    {5, "DATI PRONTI", kStyle},
    {6, "NUOVO FILE  OK", kStyle},
    {7, "SCRITTURA FILE OK", kStyle},
    {0, "ERRORE", kStyle},
    {3, "FILE NON CARICATO", kStyle},
    {4, "MANCANO DATI PER IL FILE", kStyle},
    {9, "TERMINATO", kStyle},
    {77, "DRIVER ECU CANCELLATO", kStyle},
    {11, "...NON TROVATO", kStyle},
    {12, "IMPOSSIBILE CREARE NUOVO FILE", kStyle},
    {13, "ERRORE CREAZIONE FILE", kStyle},
    {14, "NEW FILE REQUESTED", kStyle},
    {15, "LENGTH FILE ERROR ", kStyle},
    {16, "FILE WRITE ERROR ", kStyle},
    {17, "FILE OPEN ERROR ", kStyle},
    {18, "FILE OVERFLOW", kStyle},
    {19, "FILE TO BE SAVED", kStyle},
    {21, "FILE IS EMPTY", kStyle},
    {22, "FILE TOO LONG", kStyle},
    {23, "FILE TOO SHORT", kStyle},
    {24, "FILE OVERFLOW", kStyle},
    {25, "DRIVER ECU NON TROVATO", kStyle},
    {36, "IMPOSSIBILE TROVARE STRINGA", kStyle},
    {27, "CMD_CONF CHECK ERROR", kStyle},
    {28, "PC_CONF CHECK ERROR", kStyle},
    {29, "ACQUISDESC CHECK ERROR", kStyle},
    {30, "CMD_CONFEXTD CHECK ERROR", kStyle},
    {31, "PC_CONFEXTD CHECK ERROR", kStyle},
    {32, "CANALIFISICI CHECK ERROR", kStyle},
    {33, "EXT FLASH AZZERATA", kStyle},
    {51, "INDIRIZZI CODICE FUORI LIMITI", kStyle},
    {52, "NON TOVATO LA FINE DEL FILE .MHX", kStyle},
    {53, "ERRORE DI CHECKSUM", kStyle},
    {54, "CARATTERE NON ESADECIMALE", kStyle},
    {55, "SELEZIONARE  -USB-", kStyle},
    {56, "ERRORE  COM", kStyle},
    {57, "ERRORE  TIME-OUT", kStyle},
    {42, "CODICE BOOTER NON RICONOSCIUTO", kStyle},
    {45, "TIPO  LOGGER NON  SLAVE", kStyle},
    {46, "OPERAZIONE NON CONSENTITA CON SLAVE", kStyle},
    {47, "TIPO LOGGER NON MASTER", kStyle},
    {61, "ERRORE NEL DATABASE ", kStyle},
    {34, "ERRORE TRASMISSIONE DRIVER", kStyle},
    {101, "USB ERROR", kStyle},
    {102, "USB CTRL_WRITE ERROR (TIME_OUT)", kStyle},
    {103, "USB BULK R/W ERROR", kStyle},
    {104, "USB CTRL_WRITE CONF ERROR", kStyle},
    {105, "ERRORE CANCELLAZIONE DRIVER", kStyle},
    {106, "ERRORE CANCELLAZIONE SENSORI", kStyle},
    {10, "FINITO OK", kStyle},
    {107, "CHECKSUM/LUNGHEZZA ACQUISDESC ERR!!", kStyle},
    {121, "ERRORE CODICE SCHEDA nel BOOT", kStyle},
    {123, "CODICE FIRMWARE  Inesistente", kStyle},
    {108, "CAN SLAVE ERROR!!", kStyle},
    {109, "CAN TIME-OUT ERROR", kStyle},
    {110, "ERRORE COLLOQUIO SLAVE", kStyle},
    {201, "NON Trovato Fine Blocco!", kStyle},
    {202, "ERRORE  Trasmissione FW", kStyle},
    {204, "ERRORE azzeramento FLASH Interna", kStyle},
    {205, "ERRORE azzeramento IDENTITA", kStyle},
    {210, "FINE FILE senza FINE MHX!", kStyle},
    {211, "INDIRIZZO FLASH INESISTENTE!", kStyle},
    {212, "INDIR. FLASH NON CORRETTO!", kStyle},
    {213, "ERRORE Checksum!", kStyle},
    {214, "FW/BOOT/TipoLOG  INCOMPATIBILI", kStyle},
    {226, "SELEZIONE LOGGER ERRATA", kStyle},
    {215, "ERRORE nel Lancio BOOTER", kStyle},
    {216, "CODICE FIRMWARE NON RICONOSCIBILE", kStyle},
    {217, "ERRORE LETTURA IDENTITA", kStyle},
    {218, "INDIRIZZI SCRITTURA FLASH", kStyle},
    {219, "LOGGER DA IDENTIFICARE", kStyle},
    {220, "ERRORE CODICE LOGGER", kStyle},
    {221, "BOOTER IN FUNZIONE!", kStyle},
    {209, "BOOTER MASTER is RUN: AVVIA FW", kStyle},
    {240, "SLAVE  BOOTER  ON", kStyle},
    {222, "DRIVER NON COMPATIBILE CON FIRMWARE", kStyle},
    {223, "ERRORE DATI SCRITTURA FLASH", kStyle},
    {224, "CODICE Driver non valido", kStyle},
    {225, "LOGGER da NON tarare", kStyle},
    {227, "RIAVVIARE IL LOGGER", kStyle},
    {228, "ECU NON PRESENTE", kStyle},
    {229, "COPIA IDENTIFICAZIONE ERRATA", kStyle},
    {230, "ERRORE SCRITTURA IDENTIFICAZIONE", kStyle},
    {122, "ERRORE COPIA DATI TARATURA", kStyle},
    {124, "ERRORE LETTURA DATI TARATURA", kStyle},
    {231, "INDICE CONFIGURAZIONE NON PREVISTO", kStyle},
    {232, "DATI CONFIGURAZIONE NON PRESENTI\nUsare Molvane", kStyle},
    {233, "FILE CONFIGURAZIONE INESISTENTE\nUsare Molvane", kStyle},
    {234, "CONFIGURAZIONE ERRATA\nUsare Molvane", kStyle},
    {235, "PER IDENTIFICARE IL LOGGER OCCORRE AVVIARE IL FIRMWARE", kStyle},
    {236, "LOGGER GIA IDENTIFICATO: IMPOSSIBILE CAMBIARE", kStyle},
    {237, "NUMERO IDENTIFICAZIONE NON CORRETTTO", kStyle},
    {238, "INCOMPATIBILITA IDENTIFICAZIONE CON FIRMWARE", kStyle},
    {239, "INCOMPATIBILITA IDENTIFICAZIONE CON SCHEDA", kStyle},
    {-1, nullptr, 0},
};

// The addresses are device addresses, which CheckImage folds into the 512 KB image by keeping 19
// bits: 0xFE0000 to 0xFF7FFF becomes 0x60000 to 0x77FFF. The row with 0xFFFF must stay last.
constexpr tagFLASH_MAP kFlashMap[] = {
    {10, 0xFE0000, 0xFF7FFF, 4096, 256, 0, 0, 0}, {11, 0xFF0000, 0xFFBFFF, 4096, 256, 0, 0, 0},
    {12, 0xFE0000, 0xFF7FFF, 4096, 256, 0, 0, 0}, {13, 0xFE0000, 0xFFBFFF, 4096, 256, 0, 0, 0},
    {20, 0xFF8000, 0xFF9FFF, 256, 256, 0, 0, 0},  {19, 0xFC0000, 0xFFFFFF, 4096, 256, 3, 0, 0},
    {14, 0x0E0000, 0x0FBFFF, 4096, 2048, 1, 0, 0}, {16, 0x0F8000, 0x0FFFFF, 4096, 256, 1, 0, 0},
    {15, 0x003100, 0x019FFF, 256, 256, 2, 0, 0},  {17, 0xFFC000, 0xFFFFFF, 256, 256, 0, 1, 0},
    {22, 0xDF0000, 0xDF1FFF, 256, 256, 3, 1, 0},  {18, 0x0FC000, 0x0FFFFF, 2048, 2048, 1, 1, 0},
    {23, 0xFF8000, 0xFF9FFF, 256, 256, 0, 1, 0},  {0xFFFF, 0, 0, 0, 0, 0, 0, 0},
};

// Codes do not follow the frequency: code 9 is 5 Hz and code 12 is 8 Hz, so comparisons go through
// the rank. 10 Hz and 0 Hz each appear twice, and a search by frequency finds the earlier row,
// code 2 or code 10.
constexpr tagFREQUENCY kFrequencies[] = {
    {0, 1, 1000, "1 Hz", 2, "1 Hz"},          {1, 2, 500, "2 Hz", 3, "2 Hz"},
    {2, 10, 100, "10 Hz", 7, "10 Hz"},        {3, 20, 50, "20 Hz", 9, "20 Hz"},
    {4, 50, 20, "50 Hz", 10, "50 Hz"},        {5, 100, 10, "100 Hz", 11, "100 Hz"},
    {6, 200, 5, "200 Hz", 12, "200 Hz"},      {7, 500, 2, "500 Hz", 13, "500 Hz"},
    {8, 1000, 1, "1000 Hz", 14, "1000 Hz"},   {9, 5, 200, "5 Hz", 5, "5 Hz"},
    {10, 0, 32000, "No_Mem", 0, "No_Mem"},    {11, 4, 250, "4 Hz", 4, "4 Hz"},
    {12, 8, 125, "8 Hz", 6, "8 Hz"},          {102, 10, 100, "No_Mem", 8, "No_Mem_10"},
    {110, 0, 32000, "No_Mem", 1, "No_Mem_0"},
};

// These limits are larger than the tables, so it is the end mark that stops a search in time.
// Removing a mark would let the loop read past the array.
constexpr std::size_t kDiagnosticSearch = 300;
constexpr std::size_t kFlashMapSearch = 200;

int HexDigit(char c)
{
    // Image files are written in upper case; anything else is not a digit.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* FindDiagnosticText(int code)
{
    for (std::size_t i = 0; i < kDiagnosticSearch && kDiagnostics[i].code != -1; ++i)
        if (kDiagnostics[i].code == code) return kDiagnostics[i].text;
    return nullptr;
}

// Codes 1, 5 and 0x8000 give an empty text, which callers take as nothing to show; for 5 this
// hides the row that the table does have. A code without a row gets the fallback text instead of
// an empty one.
std::string DiagnosticText(int code)
{
    if (code == 1 || code == 5 || code == 0x8000) return {};
    const char* text = FindDiagnosticText(code);
    return text != nullptr ? text : "DIAGNOSTICO NON NOTO";
}

void ShowDiagnostic(int code)
{
    const std::string text = DiagnosticText(code);
    if (text.empty()) return;
    // The table's texts are warnings; a code it does not know is only told.
    const bool known = FindDiagnosticText(code) != nullptr;
    pelmora::ShowMessage(text, known ? pelmora::MessageIcon::Warning : pelmora::MessageIcon::Information);
}

// Copies the row and returns 1, or returns 11 and leaves the record as it was. The code 0xFFFF is
// the end mark and is never found.
int FindFlashMap(std::uint16_t hardwareCode, tagFLASH_MAP& record)
{
    for (std::size_t i = 0; i < kFlashMapSearch && kFlashMap[i].hardwareCode != 0xFFFF; ++i) {
        if (kFlashMap[i].hardwareCode == hardwareCode) {
            record = kFlashMap[i];
            return 1;
        }
    }
    return 11;
}

namespace {

constexpr std::size_t kSegmentTablesMax = 100;
constexpr std::size_t kSegmentRowsMax = 200;
constexpr std::uint16_t kTableEnd = 0xFFFF;
constexpr std::size_t kBooterRowsMax = 100;
constexpr std::size_t kModelRowsByCode = 256;
constexpr std::size_t kModelRowsByText = 100;
constexpr std::size_t kLanguageRowsMax = 200;

// The program ships no segment tables, no model names and no languages of
// its own; each table still carries its end mark.
constexpr tagMODEL kProgramModels[] = {{{}, kTableEnd, {}}};
constexpr tagLANGUAGE kProgramLanguages[] = {{0, nullptr, nullptr}};

// The model search compares the first 8 characters exactly (the code and
// the spaces after it, and the name's first letter), then the rest up to
// character 100 only as far as both texts go.
bool ModelTextMatches(std::string_view given, std::string_view formatted)
{
    // Reading past the end gives 0, like the terminator of a C string, so texts of different
    // lengths can be compared without a separate length check.
    const auto at = [](std::string_view s, std::size_t i) -> int {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    };
    for (std::size_t i = 0; i < 8; ++i) {
        if (at(given, i) != at(formatted, i)) return false;
        if (at(given, i) == 0) return true;
    }
    for (std::size_t i = 8; i < 100; ++i) {
        const int a = at(given, i);
        const int b = at(formatted, i);
        if (a == 0 || b == 0) return true;
        if (a != b) return false;
    }
    return true;
}

// "it_IT.UTF-8@euro" -> "it_IT": the codeset and modifier name no other language.
std::string_view LocaleLanguage(std::string_view name)
{
    return name.substr(0, name.find_first_of(".@"));
}

}  // namespace

// Table numbers count from 1. The first row with the wanted id wins, and kAnySegmentClass lets it
// belong to any class. Returns 1 with the row copied, or 11 with the record untouched.
int FindSegment(SegmentTables tables, int tableNumber, std::uint16_t areaClass, std::uint16_t areaId,
                tagSEGMENT& record)
{
    if (tableNumber < 1 || static_cast<std::size_t>(tableNumber) > kSegmentTablesMax) return 11;
    // The list ends at its first empty table: a later number names nothing.
    const auto wanted = static_cast<std::size_t>(tableNumber - 1);
    for (std::size_t t = 0; t <= wanted; ++t)
        if (t >= tables.size() || tables[t].empty()) return 11;
    const std::span<const tagSEGMENT> table = tables[wanted];
    for (std::size_t i = 0; i < table.size() && i < kSegmentRowsMax && table[i].areaClass != kTableEnd; ++i) {
        const tagSEGMENT& row = table[i];
        if ((areaClass == kAnySegmentClass || row.areaClass == areaClass) && row.areaId == areaId) {
            record = row;
            return 1;
        }
    }
    return 11;
}

// Passes an empty list of tables, so every search through this overload ends in 11.
int FindSegment(int tableNumber, std::uint16_t areaClass, std::uint16_t areaId, tagSEGMENT& record)
{
    return FindSegment(SegmentTables{}, tableNumber, areaClass, areaId, record);
}

// The mode says which of index, code and text is the key. On a match all three are overwritten
// from the row, so the caller gets the two it did not know; without a match they keep their
// values. An unknown mode is answered as not found.
int FindBooter(std::span<const tagBOOTER> table, int mode, int& index, std::uint16_t& code, std::string& text)
{
    for (std::size_t i = 0; i < table.size() && i < kBooterRowsMax && table[i].code != kTableEnd; ++i) {
        const tagBOOTER& row = table[i];
        const std::string rowText = pelmora::FieldToString(row.text, sizeof row.text);
        bool match = false;
        switch (mode) {
        case kSearchByIndex: match = index >= 0 && static_cast<std::size_t>(index) == i; break;
        case kSearchByCode: match = row.code == code; break;
        case kSearchByText: match = rowText == pelmora::FieldToString(text.c_str(), text.size()); break;
        default: return kNameNotFound;
        }
        if (!match) continue;
        index = static_cast<int>(i);
        code = row.code;
        text.assign(rowText);
        return 1;
    }
    return kNameNotFound;
}

// A search by code also writes the text as five digits, a space and the name, so code 16 starts
// with "00016 ". A search by text compares with a different layout, three digits and four spaces,
// and leaves the caller's text alone. The two layouts are not interchangeable.
int FindModel(std::span<const tagMODEL> table, int mode, std::uint16_t code, std::string& text, tagMODEL& record)
{
    if (mode != kSearchByCode && mode != kSearchByText) return kNameNotFound;
    const std::size_t rows = mode == kSearchByCode ? kModelRowsByCode : kModelRowsByText;
    const std::string given = mode == kSearchByText ? pelmora::FieldToString(text.c_str(), text.size()) : std::string();
    for (std::size_t i = 0; i < table.size() && i < rows && table[i].code != kTableEnd; ++i) {
        const tagMODEL& row = table[i];
        const std::string name = pelmora::FieldToString(row.name, sizeof row.name);
        if (mode == kSearchByCode) {
            if (row.code != code) continue;
            text = pelmora::FormatC("%.5u ", static_cast<unsigned>(row.code)) + name;
        } else if (!ModelTextMatches(given, pelmora::FormatC("%.3u    ", static_cast<unsigned>(row.code)) + name)) {
            continue;
        }
        record = row;
        return 1;
    }
    return kNameNotFound;
}

// The built-in table holds only its end mark, so this overload finds nothing; callers with models
// of their own pass a table.
int FindModel(int mode, std::uint16_t code, std::string& text, tagMODEL& record)
{
    return FindModel(kProgramModels, mode, code, text, record);
}

std::string SystemLocaleName()
{
    // The user's choice of language counts even when that locale is not
    // installed, so it is read where the process received it.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty counts as not set, so an empty LC_ALL lets LC_MESSAGES
        // decide.
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// Both names are cut before they are compared, so "de_DE.UTF-8" finds a row "de_DE@euro". The
// country part must still agree: "de" does not find "de_DE". Without a match the code is 0.
std::uint16_t LanguageCode(std::span<const tagLANGUAGE> table, std::string_view localeName)
{
    const std::string_view wanted = LocaleLanguage(localeName);
    for (std::size_t i = 0; i < table.size() && i < kLanguageRowsMax && table[i].locale != nullptr; ++i)
        if (LocaleLanguage(table[i].locale) == wanted) return table[i].code;
    return 0;
}

// With only the end mark in the program's table, the result is 0 for every locale.
std::uint16_t LanguageCode() { return LanguageCode(kProgramLanguages, SystemLocaleName()); }

// The pointer leads into the constant table, so it stays valid and must not be freed. Unknown
// codes give null, which callers have to test.
const tagFREQUENCY* FrequencyByCode(int code)
{
    for (const tagFREQUENCY& f : kFrequencies)
        if (f.code == code) return &f;
    return nullptr;
}

int CodeByFrequency(int hz)
{
    for (const tagFREQUENCY& f : kFrequencies)
        if (f.hz == hz) return f.code;
    return -1;
}

namespace {
// Codes from 100 up rank as their own number and so come after every row's rank: 102 ranks as 102,
// not by its table row. A lower code without a row also ranks as itself.
int RankOf(int code)
{
    if (code >= 100) return code;
    const tagFREQUENCY* row = FrequencyByCode(code);
    return row ? row->rank : code;
}
}  // namespace

// Picks the code with the lower rank, and the first one on a tie. For codes 2 (10 Hz, rank 7) and
// 9 (5 Hz, rank 5) the answer is 9, although 9 is the larger number.
int SelectFrequencyCode(int first, int second)
{
    return RankOf(second) < RankOf(first) ? second : first;
}

// Negative arguments count as absent. (-1, 4, 0, 7) gives 0, and four negative values give -1.
int MinimumNonNegative(int a, int b, int c, int d)
{
    int least = -1;
    for (const int v : {a, b, c, d})
        if (v >= 0 && (least < 0 || v < least)) least = v;
    return least;
}

// Changes the code only if it is known, the table has a row for hz, and hz is really lower. Code 5
// (100 Hz) with 20 Hz becomes 3; with 30 Hz, which has no row, it stays 5. With 0 Hz it becomes
// 10, the first row without a rate.
int LowerFrequencyCode(int code, int hz)
{
    const tagFREQUENCY* own = FrequencyByCode(code);
    const int lower = CodeByFrequency(hz);
    return own && lower >= 0 && hz < own->hz ? lower : code;
}

// The target must have room for 250 characters, of which at most 249 are text. A null text is
// copied as an empty one.
void CopyText250(char* out, const char* text)
{
    CopyStringToBuffer(out, 250, text ? std::string_view(text) : std::string_view());
}

std::string MoveText256(const char* text)
{
    std::string out;
    for (std::size_t i = 0; text && text[i] != '\0' && i < 256; ++i) out.push_back(text[i]);
    return out;
}

// The result is terminated whenever the buffer has any room: "ABCDE" into four characters gives
// "ABC". A size of 0 has no place even for the terminator, so nothing is written. Bytes after the
// terminator keep their old content.
void CopyStringToBuffer(char* out, std::size_t size, std::string_view text)
{
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, out);
    out[n] = '\0';
}

// The count is in words, so 2 * count bytes are read, low byte first. The sum wraps at 65536: the
// bytes 01 02 FF FF give 0x0201 + 0xFFFF = 0x0200.
std::uint16_t SumWords16(const std::uint8_t* data, std::size_t count)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint16_t>(sum + (data[2 * i] | (data[2 * i + 1] << 8)));
    return sum;
}

// The success value is 1 and the failure value is an error code, so the result must be compared
// with 1 and not used as a truth value.
int CheckSum16(const std::uint8_t* data, std::size_t count, std::uint16_t stored)
{
    return SumWords16(data, count) == stored ? 1 : kImageChecksum;
}

// Here the length is in bytes and the sum keeps eight bits: F0 and 20 add up to 10 in hexadecimal.
int CheckByteSum(const std::uint8_t* data, std::size_t length, std::uint8_t stored)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum == stored ? 1 : kImageChecksum;
}

// Looks at the start of each 4096-byte page, up to 128 pages or 512 KB, for 24 bytes of 0xFF
// followed by one of two marks. A candidate counts only if its model is known to the hardware code
// lookup; otherwise the search goes on. The outputs are written only on success.
int IdentifyImage(const FirmwareImage& image, std::uint16_t& modelId, std::uint32_t& firmware)
{
    constexpr std::size_t kPage = 4096;
    for (std::size_t page = 0; page < 128 && (page + 1) * kPage <= image.size(); ++page) {
        const std::uint8_t* p = image.data() + page * kPage;
        if (!std::all_of(p, p + 24, [](std::uint8_t b) { return b == 0xFF; })) continue;
        const std::uint32_t mark = p[24] | (p[25] << 8) | (p[26] << 16) | (static_cast<std::uint32_t>(p[27]) << 24);
        if (mark != 0x200 && mark != 0x30100) continue;
        // The model is stored high byte first, unlike the little-endian mark before it. Bytes 28
        // to 32 of 01 02 03 04 05 give model 0x0102 and firmware 0x01030405; byte 29 belongs to
        // the model only.
        const auto model = static_cast<std::uint16_t>(p[28] * 256 + p[29]);
        std::uint16_t code = 0;
        if (CUsbLink::LookupHardwareCode(0, model, code) != 1) continue;
        modelId = model;
        firmware = (static_cast<std::uint32_t>(p[28]) << 24) | (static_cast<std::uint32_t>(p[30]) << 16) |
                   (static_cast<std::uint32_t>(p[31]) << 8) | p[32];
        return 1;
    }
    return 0;
}

// Finds the first and last bytes that are not 0xFF, picks a flash map row by image type, and
// requires the used range to lie inside that row. Returns 1 or an error code. Fields of the result
// filled before a failure keep their values, so they are meaningful only as far as the check got.
int CheckImage(int imageType, const FirmwareImage& image, ImageCheck& result)
{
    if (image.size() < kFirmwareImageSize) return kImageOutOfRange;
    const auto used = [](std::uint8_t b) { return b != 0xFF; };
    const auto first = std::find_if(image.begin(), image.end(), used);
    // An image of nothing but 0xFF has no used byte and is refused here, which also guarantees
    // that the backward search below finds one.
    if (first == image.end() || first - image.begin() > 0x7FFF5) return kImageOutOfRange;
    result.firstUsed = static_cast<std::size_t>(first - image.begin());
    // Distances from the back count one too many: with the last used byte at 0x77FFF the
    // subtraction gives 0x78000, hence the - 1.
    result.lastUsed = static_cast<std::size_t>(image.rend() - std::find_if(image.rbegin(), image.rend(), used)) - 1;

    std::uint16_t key = 0;
    switch (imageType) {
    case 1: key = 17; break;
    case 2:
    // Types 2 and 6 take their hardware code from the identity inside the image, so an image
    // without a readable identity cannot be checked. The other types have a fixed code.
    case 6: {
        if (!IdentifyImage(image, result.modelId, result.firmware)) return kImageNotIdentified;
        if (CUsbLink::LookupHardwareCode(0, result.modelId, key) != 1) return kImageNotIdentified;
        break;
    }
    case 3: key = 20; break;
    case 5: key = 18; break;
    case 7: key = 23; result.modelId = 6; break;
    default: return kImageNotFound;
    }
    const int found = FindFlashMap(key, result.flashMap);
    if (found != 1) return found;
    // Map addresses and image positions are comparable only after this fold to 19 bits, as
    // 0xFF7FFF becomes 0x77FFF.
    const std::size_t highest = result.flashMap.highest & 0x7FFFF;
    const std::size_t lowest = result.flashMap.lowest & 0x7FFFF;
    if (result.lastUsed > highest) {
        pelmora::ShowMessage(pelmora::FormatC("MAX Address OUT of Range = %X", static_cast<unsigned>(result.lastUsed | 0x80000)));
        return kImageOutOfRange;
    }
    if (result.firstUsed < lowest) {
        pelmora::ShowMessage(pelmora::FormatC("MIN Address OUT of Range = %X", static_cast<unsigned>(result.firstUsed)));
        return kImageOutOfRange;
    }
    // The bounds above only look at the two ends of the used range. For this area kind the stretch
    // from 0x70000 to 0x7BFFF must be blank as well, so each byte in it is tested.
    if (result.flashMap.areaKind == 3) {
        for (std::size_t i = 0x70000; i <= 0x7BFFF; ++i) {
            if (image[i] != 0xFF) {
                pelmora::ShowMessage(pelmora::FormatC("Address OUT of Range = %X", static_cast<unsigned>(i)));
                return kImageOutOfRange;
            }
        }
    }
    return 1;
}

// Only the 4 KB block of the address matters: 0xFE0010 gives 0x60000, but 0xFE1000 is not listed
// and gives -1. Twenty-bit and 24-bit forms of an address, such as 0xE0000 and 0xFE0000, share one
// offset.
long ImageOffsetOfBlock(std::uint32_t address)
{
    switch (address & 0xFFF000) {
    case 0xFC0000: return 0x40000;
    case 0xE0000:
    case 0xFE0000: return 0x60000;
    case 0xF0000:
    case 0xFF0000: return 0x70000;
    case 0xFF8000: return 0x78000;
    case 0xFFA000: return 0x7A000;
    case 0xFFC000:
    case 0xFC000: return 0x7C000;
    case 0xC000: return 0xC000;
    default: return -1;
    }
}

// Works directly on the caller's image, so after an error it may hold some of the records; only a
// return of 1 means that the image and its header are complete. The result is reset at the start
// and filled along the way.
int LoadSRecordImage(std::string_view text, FirmwareImage& image, const SRecordOptions& options,
                     SRecordResult& result)
{
    result = SRecordResult{};
    // Growing the image fills only the new bytes with 0xFF. Without fillErased the old content
    // stays, and the records are laid over it.
    image.resize(kFirmwareImageSize, 0xFF);
    if (options.fillErased) std::fill(image.begin(), image.end(), std::uint8_t{0xFF});
    const int loader = options.loader;
    constexpr std::size_t kMaxText = 4u << 20;
    bool ended = false;
    std::size_t at = 0;
    const std::size_t limit = std::min(text.size(), kMaxText);
    while (at < limit && !ended) {
        // Searching for the next 'S' skips line ends and other text between the records. A record
        // type the loader does not use is passed over the same way, without checking it.
        const std::size_t start = text.find('S', at);
        if (start == std::string_view::npos || start + 1 >= limit) break;
        at = start + 2;
        const char type = text[start + 1];
        // Loader 2 also accepts the records with 16-bit addresses, S1 and S9; the other loaders
        // know only S2 and S8.
        const bool end = type == '8' || (loader == 2 && type == '9');
        const bool data = type == '2' || (loader == 2 && type == '1');
        if (!end && !data) continue;
        // count, address, data and checksum as hexadecimal pairs
        std::size_t p = start + 2;
        const auto readByte = [&](int& value) {
            if (p + 1 >= text.size()) return kImageNotHex;
            const int hi = HexDigit(text[p]);
            const int lo = HexDigit(text[p + 1]);
            if (hi < 0 || lo < 0) return kImageNotHex;
            value = hi * 16 + lo;
            p += 2;
            return 1;
        };
        int count = 0;
        if (readByte(count) != 1) return kImageNotHex;
        const int addressBytes = type == '1' || type == '9' ? 2 : 3;
        // The count covers address, data and checksum, so anything smaller cannot be a record. The
        // test also keeps the vector from being empty before its last byte is read.
        if (count < addressBytes + 1) return kImageOutOfRange;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            int value = 0;
            if (readByte(value) != 1) return kImageNotHex;
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        }
        at = p;
        // The checksum is the complement of the low byte of the sum of count, address and data. In
        // S804000000FB the sum is 04 and its complement is FB. End records are checked as well.
        std::uint8_t sum = static_cast<std::uint8_t>(count);
        for (int i = 0; i + 1 < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[static_cast<std::size_t>(i)]);
        if (static_cast<std::uint8_t>(~sum) != bytes.back()) return kImageChecksum;
        if (end) {
            ended = true;
            break;
        }
        std::uint32_t address = 0;
        for (int i = 0; i < addressBytes; ++i) address = (address << 8) | bytes[static_cast<std::size_t>(i)];
        const std::size_t dataLength = static_cast<std::size_t>(count - addressBytes - 1);
        // Loaders 2 and 3 limit the record size, to 60 data bytes in an S2 record, and accept S2
        // addresses only from 0xFC0000 up, from 0xE0000 to 0xFFFFF, or below 0x20000.
        if (loader == 2 || loader == 3) {
            if ((type == '2' && count > 64) || (type == '1' && count > 32)) return kImageOutOfRange;
            if (type == '2' && !(address > 0xFBFFFF || (address >= 0xE0000 && address <= 0xFFFFF) || address < 0x20000)) {
                pelmora::ShowMessage(pelmora::FormatC("Indirizzo = 0x%X", static_cast<unsigned>(address)));
                return kImageOutOfRange;
            }
        }
        std::uint32_t placed = address;
        // Loader 1 moves low addresses up by 0x4000 in the image, so 0x1000 is stored at 0x5000.
        // The range kept in the result still uses the address from the file.
        if (loader == 1 && type == '2' && address < 0x20000) placed = address + 0x4000;
        const std::size_t position = placed & 0x7FFFF;
        // Every loader keeps a record inside the 512 KB image.
        if (position + dataLength > kFirmwareImageSize) return kImageOutOfRange;
        std::copy(bytes.begin() + addressBytes, bytes.end() - 1, image.begin() + static_cast<std::ptrdiff_t>(position));
        result.lowest = std::min(result.lowest, address);
        // This is where the highest record starts, not where it ends; the rounding of rangeEnd
        // below covers the rest of its 256-byte page.
        result.highest = std::max(result.highest, address);
    }
    // Text that stops before an end record is treated as cut off, even if every record so far was
    // correct.
    if (!ended) return kImageNoEnd;
    // The lowest address can be above the highest only if no data record was placed, as in a file
    // with nothing but an end record.
    if (result.lowest > result.highest) return kImageNoEnd;
    if (loader == 2 || loader == 3) {
        // The check has to run before the header is written, so that it sees the bytes of the file
        // and not the count and checksum added below.
        const int checked = CheckImage(options.imageType, image, result.check);
        if (checked != 1) return checked;
    }
    // For loaders other than 1 the range starts 16 bytes late to leave the header out of its own
    // checksum. With a lowest address of 0xFE0000 the sum starts at 0xFE0010, image position
    // 0x60010, and the header fills 0x60000 to 0x6000F.
    result.rangeStart = (result.lowest & 0xFFFFF0) + (loader == 1 ? 0 : 16);
    result.rangeEnd = result.highest | 0xFF;
    if (result.rangeEnd < result.rangeStart || result.rangeEnd - result.rangeStart + 1 > kFirmwareImageSize)
        return kImageOutOfRange;
    const std::size_t length = result.rangeEnd - result.rangeStart + 1;
    const std::size_t from = result.rangeStart & 0x7FFFF;
    // The range can be short enough and still cross the 512 KB boundary once its start is folded,
    // which would make the sum read past the image.
    if (from + length > kFirmwareImageSize) return kImageOutOfRange;
    const std::size_t words = length / 2;
    // The sum is taken before the header bytes are stored. For 0xFE0010 to 0xFF7FFF the length is
    // 0x17FF0 bytes, so 0xBFF8 words are added, unused 0xFF bytes included.
    result.sum = SumWords16(image.data() + from, words);
    const long offset = ImageOffsetOfBlock(result.rangeStart);
    if (offset < 0 || static_cast<std::size_t>(offset) + 16 > kFirmwareImageSize) return kImageOutOfRange;
    std::uint8_t* out = image.data() + offset;
    const auto count32 = static_cast<std::uint32_t>(words);
    // The header begins with the word count in four bytes, low byte first, so 0xBFF8 is stored as
    // F8 BF 00 00. The checksum follows in bytes 4 and 5, also low byte first.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(count32 >> (8 * i));
    out[4] = static_cast<std::uint8_t>(result.sum);
    out[5] = static_cast<std::uint8_t>(result.sum >> 8);
    // Without the time stamp, header bytes 6 to 15 keep what the image holds there. With it, bytes
    // 6 to 9 are cleared and the time is written from byte 10.
    if (options.writeTimeStamp) {
        std::fill(out + 6, out + 10, std::uint8_t{0});
        std::string stamp = options.timeText;
        // A time given in the options makes the image repeatable; otherwise the local clock is
        // used, and two runs over the same file can differ.
        if (stamp.empty()) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            stamp = BcdTimeText(local);
        }
        WriteBcdTime(stamp.c_str(), out + 10);
    }
    return 1;
}

// Searches for the start of a USB device descriptor (length 18, type 1) with the expected class
// bytes and one of the accepted identities, then overwrites its vendor and product numbers. The
// four new bytes are copied as they are, so they must be in descriptor order, low byte first. Only
// the first match is changed; without one the result is 11.
int ReplaceUsbIdentity(std::uint8_t* image, std::size_t length, const std::uint8_t ids[4])
{
    // The bound keeps all twelve compared bytes inside the image, and an image shorter than that
    // is not read at all.
    for (std::size_t i = 0; i + 12 <= length; ++i) {
        const std::uint8_t* p = image + i;
        if (p[0] != 18 || p[1] != 1 || p[2] != 0 || p[3] != 1 || p[4] != 0xDC || p[5] != 0 || p[6] != 0 ||
            (p[7] != 16 && p[7] != 8))
            continue;
        if ((p[8] != 0x71 && p[8] != 0x8A) || (p[9] != 0x04 && p[9] != 0x3C)) continue;
        if ((p[10] != 0x22 && p[10] != 0x01) || (p[11] != 0x02 && p[11] != 0x01)) continue;
        std::copy(ids, ids + 4, image + i + 8);
        return 1;
    }
    return 11;
}

}  // namespace qeldownload
