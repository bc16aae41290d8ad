#pragma once
// The fingerprint of a test: what tells one test from another, whatever file
// holds it and whatever was edited in it since.
//
// It is a hash of what the logger recorded: the date the test was recorded
// (the header's date text) and, for every logged channel in order, its rate
// code and its raw samples as the file stores them. Nothing an edit of either
// program changes goes in: no name, unit, gain, offset, smoothing or
// calibration, no math channel, no lap or run record, no race parameter, no
// format version, file name or stored length. Every copy of one download, and
// the download after any edit and save (an older version saved as 600
// included), has the same fingerprint; two downloads differ in their date (the
// download program stamps each with the second it was made), and two
// recordings of one date in their samples.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CQELGestioneTestDRK;

namespace pelmora {

struct TestFingerprint {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    // 32 lower-case hex digits, high half first.
    std::string Hex() const;
    // The fingerprint Hex wrote; none for any other text (another length,
    // upper-case or other characters, spaces).
    static std::optional<TestFingerprint> FromHex(std::string_view hex);
    friend bool operator==(const TestFingerprint&, const TestFingerprint&) = default;
};

// The fingerprint of a loaded test (any format version it was opened from);
// none when its samples were not read (a header-only open).
std::optional<TestFingerprint> FingerprintOfTest(const CQELGestioneTestDRK& test);

// The fingerprint of the test file at path (UTF-8, on disk); none when it
// holds no test that can be read. Nothing is written to the file. A
// version-600 file is read once, as far as its logged channels' samples, with
// no sensor conversion and no math channels. The older versions go through
// their readers: a file of versions 100 to 320 is converted in memory as its
// first open converts it, with the unit options both programs open tests with,
// and the raw image of a version-500 file is decoded.
std::optional<TestFingerprint> FingerprintOfFile(const std::string& path);

}  // namespace pelmora
