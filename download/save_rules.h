#pragma once
// The rules of naming a downloaded test, apart from the dialog: which
// characters a test name and a target path may hold, the proposed name, and
// the test-information blocks handed to the conversion.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace qeldownload {

// Characters a test name may not hold, in the order they are removed.
inline constexpr std::string_view kForbiddenNameChars = "\\/:*?'\"<>.;,";
// Characters the target path may not hold ('/' separates folders here).
inline constexpr std::string_view kForbiddenPathChars = "*?'\"<>;,";

// The text without the forbidden characters; the others keep their order.
std::string StripChars(std::string_view text, std::string_view forbidden);

// "test_%Y%b%d_%I%M%S%p" of the local time, in the C library's default
// locale whatever the user's locale is.
std::string ProposedTestName(std::time_t now);

// The test-information blocks of a saved test. The test name and the comment
// are copied like a bounded string copy (a text as long as its field fills it
// without a final zero); the vehicle, track, driver and championship end
// within their fields (at most 39 bytes and a final zero), as DragPelmora
// writes them. Texts come as UTF-8 and are stored as Windows-1252.
struct TestInfoTexts {
    std::string vehicle, track, driver, testName, comment, championship;
};
void FillTestInfo(const TestInfoTexts& texts, PARGAR& pargar, PARGAR2& pargar2);

}  // namespace qeldownload
