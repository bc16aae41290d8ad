#include "download/save_rules.h"

#include <locale.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/text_codec.h"

namespace qeldownload {

namespace {

template <std::size_t N>
void BoundedCopy(char (&field)[N], const std::string& utf8) {
    pelmora::CopyFillingField(field, pelmora::Utf8ToCp1252(utf8));
}

// A value's name ends within its field, as DragPelmora writes it: a longer
// name (a championship takes 100 characters) keeps its first 39 and an end
// mark, so both programs leave the same bytes for the same value.
template <std::size_t N>
void ValueCopy(char (&field)[N], const std::string& utf8) {
    pelmora::CopyToField(field, pelmora::Utf8ToCp1252(utf8));
}

}  // namespace

std::string StripChars(std::string_view text, std::string_view forbidden) {
    std::string out;
    for (char c : text)
        if (forbidden.find(c) == std::string_view::npos) out += c;
    return out;
}

std::string ProposedTestName(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    strftime_l(text, sizeof text, "test_%Y%b%d_%I%M%S%p", &local, c);
    freelocale(c);
    return text;
}

void FillTestInfo(const TestInfoTexts& texts, PARGAR& pargar, PARGAR2& pargar2) {
    std::memset(&pargar, 0, sizeof pargar);
    std::memset(&pargar2, 0, sizeof pargar2);
    ValueCopy(pargar.vehicle, texts.vehicle);
    ValueCopy(pargar.track, texts.track);
    ValueCopy(pargar.driver, texts.driver);
    BoundedCopy(pargar.testName, texts.testName);
    BoundedCopy(pargar.comments, texts.comment);
    ValueCopy(pargar2.championship, texts.championship);
}

}  // namespace qeldownload
