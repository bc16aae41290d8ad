#pragma once
// Folder names in the scripts a Linux disk names folders in, for the tests of
// every store that keeps a folder: letters Windows-1252 lacks, a byte that is
// no UTF-8 (a disk may name a folder so), and, beside them, names Windows-1252
// holds, which every store keeps as its bytes, as earlier versions did.
#include <string>
#include <vector>

namespace pelmora::testing {

struct ForeignFolder {
    const char* what;
    std::string name;  // as the disk names it
};

inline const std::vector<ForeignFolder>& ForeignFolders() {
    static const std::vector<ForeignFolder> folders = {
        {"Cyrillic", "\u0421\u0435\u0437\u043e\u043d"},                     // Сезон
        {"Cyrillic downloads", "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438"},  // Загрузки
        {"Greek", "\u0391\u03b3\u03ce\u03bd\u03b5\u03c2"},                  // Αγώνες
        {"Turkish dotted I", "\u0130zmir"},                                 // İzmir
        {"Polish s acute", "Wy\u015bcigi"},                                 // Wyścigi
        {"Western letters and signs", "Sa\u00f6n \u20ac 'x' \\u{41F} \"q\""},
        {"an INI's signs and a tag beside Cyrillic", "[x] a=b <b>;# \u0421"},
        {"Cyrillic beside escapes written out", "\u041f \\u{41F} \\x{FF} \\n"},
        {"a byte that is no UTF-8", "run\xff" "s"},
        {"a cut character beside Cyrillic", "\xd0 \u0421"},
        {"overlong slashes", "run\xe0\x80\xaf" "s\xf0\x80\x80\xaf"},
    };
    return folders;
}

}  // namespace pelmora::testing
