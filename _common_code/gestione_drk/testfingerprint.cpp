#include "_common_code/gestione_drk/testfingerprint.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"

namespace pelmora {

namespace {

// The unit options (speed, temperature, pressure) both programs open tests
// with. The oldest versions keep physical values, which their first open turns
// into raw samples through these options; the fingerprint of such a file is
// that of the file its first open writes.
constexpr unsigned char kOpenUnits[3] = {1, 1, 1};

// Bytes read from a file at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

// The 128-bit hash of everything added, in order. Numbers go in as
// little-endian bytes of a fixed width, so the fingerprint is the same on
// every machine.
class Hasher {
public:
    Hasher() : state_(XXH3_createState())
    {
        if (!state_ || XXH3_128bits_reset(state_.get()) == XXH_ERROR) throw std::bad_alloc();
    }
    void Add(const void* data, std::size_t size)
    {
        if (size > 0) XXH3_128bits_update(state_.get(), data, size);
    }
    void AddNumber(std::uint64_t value, int bytes)
    {
        std::uint8_t out[8] = {};
        for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
        Add(out, static_cast<std::size_t>(bytes));
    }
    void AddZeros(std::uint64_t count)
    {
        static const std::array<std::uint8_t, 4096> zeros{};
        while (count > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
            Add(zeros.data(), n);
            count -= n;
        }
    }
    TestFingerprint Value() const
    {
        const XXH128_hash_t hash = XXH3_128bits_digest(state_.get());
        return {hash.high64, hash.low64};
    }

private:
    struct Free {
        void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
    };
    std::unique_ptr<XXH3_state_t, Free> state_;
};

// What opens the fingerprint: the date text the test was recorded with (up
// to its end in the field) and the number of logged channels.
void AddTestStart(Hasher& hasher, const DESCPROVA& header, int logged)
{
    const std::size_t length = strnlen(header.dateText, sizeof header.dateText);
    hasher.AddNumber(length, 1);
    hasher.Add(header.dateText, length);
    hasher.AddNumber(static_cast<std::uint64_t>(logged), 4);
}

// What goes before a logged channel's samples: its rate code and the length
// of its samples in bytes.
void AddChannelStart(Hasher& hasher, const DESCMISURE& channel)
{
    hasher.AddNumber(static_cast<std::uint16_t>(channel.rateCode), 2);
    hasher.AddNumber(RawBytesOf(channel), 8);
}

// A version-600 file read as its open reads it, as far as the logged
// channels' samples; `file` stands after the first record.
std::optional<TestFingerprint> OfFile600(DrkInputFile& file)
{
    if (!file.Seek(0)) return std::nullopt;
    CQELGestioneTestDRK probe;
    int err = DRK_OK;
    if (probe.ReadTables600(file, nullptr, &err) == 0) return std::nullopt;
    // The rest of the open's checks of what these tables describe.
    if (probe.m_descProva.signature != DRK_SIGNATURE || !FloatBuffersFit(probe) || !SampleAreaFits(probe, file))
        return std::nullopt;
    Hasher hasher;
    const int logged = drkcounts::LoggedTotal(probe);
    AddTestStart(hasher, probe.m_descProva, logged);
    // Every byte of it is read into before it is hashed.
    const std::unique_ptr<std::uint8_t[]> chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunk);
    for (int c = 0; c < logged; ++c) {
        const DESCMISURE& channel = probe.m_descMisure[static_cast<std::size_t>(c)];
        AddChannelStart(hasher, channel);
        for (std::uint64_t left = RawBytesOf(channel); left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadChunk));
            if (!file.Read(chunk.get(), n)) return std::nullopt;
            hasher.Add(chunk.get(), n);
            left -= n;
        }
    }
    return hasher.Value();
}

// A file of a version before 600: the checks the open makes of its header,
// then the reader of its version, which builds the samples in memory.
std::optional<TestFingerprint> OfOlderFile(const std::string& path, DrkInputFile& file)
{
    DESCPROVA header{};
    DESCPROVA2 second{};
    PARGAR race{};
    PARGAR2 race2{};
    if (!file.Seek(0) || !file.Read(&header, sizeof header)) return std::nullopt;
    const std::uint16_t version = header.version;
    const bool headerWhole = version == 500 || version == 550
                                 ? file.Read(&second, sizeof second) && file.Read(&race, sizeof race) &&
                                       file.Read(&race2, sizeof race2)
                                 : file.Read(&race, sizeof race);
    if (!headerWhole || header.signature != DRK_SIGNATURE || header.fileLength != (file.Length() & 0xFFFFFFFFu) ||
        header.lapCount < 1 || !ChannelCountsValid(header))
        return std::nullopt;
    file.Close();

    CQELGestioneTestDRK probe;
    probe.m_unitFlags = kOpenUnits;
    int converted = 0;
    int err = DRK_OK;
    int read = 0;
    switch (version) {
    case 400: case 450: case 451: read = probe.ReadDRK400(path.c_str(), &converted, 0, &err); break;
    case 500: read = probe.ReadDRK500(path.c_str(), &converted, 0, &err); break;
    case 550: read = probe.ReadDRK550(path.c_str(), &converted, 0, &err); break;
    default:
        // Read without the samples' conversion, which would write the file
        // back: the conversion is made here, in memory, as the open makes it.
        read = probe.ReadDRK100(path.c_str(), &converted, 1, &err);
        if (read == 1) {
            probe.ConvertAllToRaw();
            probe.m_hasRawData = true;
        }
        break;
    }
    if (read != 1) return std::nullopt;
    return FingerprintOfTest(probe);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string TestFingerprint::Hex() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[static_cast<std::size_t>(15 - i)] = kDigits[(high >> (4 * i)) & 0xF];
        text[static_cast<std::size_t>(31 - i)] = kDigits[(low >> (4 * i)) & 0xF];
    }
    return text;
}

std::optional<TestFingerprint> TestFingerprint::FromHex(std::string_view hex)
{
    if (hex.size() != 32) return std::nullopt;
    TestFingerprint fingerprint;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const int digit = HexValue(hex[i]);
        if (digit < 0) return std::nullopt;
        std::uint64_t& half = i < 16 ? fingerprint.high : fingerprint.low;
        half = (half << 4) | static_cast<std::uint64_t>(digit);
    }
    return fingerprint;
}

std::optional<TestFingerprint> FingerprintOfTest(const CQELGestioneTestDRK& test)
{
    if (!test.m_hasRawData) return std::nullopt;
    try {
        Hasher hasher;
        const int logged = drkcounts::LoggedTotal(test);
        AddTestStart(hasher, test.m_descProva, logged);
        for (int c = 0; c < logged; ++c) {
            const auto i = static_cast<std::size_t>(c);
            const DESCMISURE& channel = test.m_descMisure[i];
            AddChannelStart(hasher, channel);
            // As a save stores the channel: its samples to the length its
            // descriptor gives, filled with zeros where the buffer ends sooner.
            const std::uint64_t bytes = RawBytesOf(channel);
            std::uint64_t held = 0;
            if (i < test.m_rawSamples.size()) {
                const std::vector<std::uint16_t>& raw = test.m_rawSamples[i];
                held = std::min<std::uint64_t>(bytes, 2ull * raw.size());
                hasher.Add(raw.data(), static_cast<std::size_t>(held));
            }
            hasher.AddZeros(bytes - held);
        }
        return hasher.Value();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TestFingerprint> FingerprintOfFile(const std::string& path)
{
    try {
        DrkInputFile file;
        if (!file.Open(path)) return std::nullopt;
        DESCPROVA first{};
        if (!file.Read(&first, sizeof first)) return std::nullopt;
        // The version the open goes by: for version 600 that of the first block.
        switch (first.version) {
        case 600:
            return OfFile600(file);
        case 100: case 200: case 320: case 400: case 450: case 451: case 500: case 550:
            return OfOlderFile(path, file);
        default:
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace pelmora
