#include "download/logger/path_functions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "_common_code/gestione_utilita/qelgestioneutility.h"

namespace qeldownload {

namespace {

struct PathParts {
    std::string drive, folder, name, extension;
};

PathParts Split(std::string_view path) {
    PathParts parts;
    CQELGestioneUtility::SplitPath(path, parts.drive, parts.folder, parts.name, parts.extension);
    return parts;
}

// "%d" at the start of the text: blanks, a sign, digits. False when no digit follows.
bool ScanLeadingInt(std::string_view text, int& value) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long number = 0;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        digits = true;
        if (number < INT_MAX) number = number * 10 + (text[at] - '0');
        ++at;
    }
    if (!digits) return false;
    if (negative) number = -number;
    value = static_cast<int>(number > INT_MAX ? INT_MAX : (number < INT_MIN ? INT_MIN : number));
    return true;
}

}  // namespace

void CPathFunctions::GetNameAndExt(std::string_view path, std::string& name, std::string& extension) {
    const PathParts parts = Split(path);
    name = parts.name;
    extension = parts.extension;
}

std::string CPathFunctions::GetFolderPart(std::string_view path) {
    const PathParts parts = Split(path);
    return parts.drive + parts.folder;
}

std::string CPathFunctions::GetFileNamePart(std::string_view path) {
    const PathParts parts = Split(path);
    return parts.name + parts.extension;
}

std::string CPathFunctions::GetDrivePart(std::string_view path) { return Split(path).drive; }
std::string CPathFunctions::GetDirPart(std::string_view path) { return Split(path).folder; }
std::string CPathFunctions::GetNamePart(std::string_view path) { return Split(path).name; }
std::string CPathFunctions::GetExtPart(std::string_view path) { return Split(path).extension; }

std::string CPathFunctions::MergePath(std::string_view base, std::string_view name) {
    const PathParts b = Split(base);
    const PathParts n = Split(name);
    return b.drive + b.folder + (n.name.empty() ? b.name : n.name) + (n.extension.empty() ? b.extension : n.extension);
}

std::string CPathFunctions::ChangeExtension(std::string_view path, std::string_view extension) {
    const PathParts p = Split(path);
    std::string result = p.drive + p.folder + p.name;
    if (!extension.empty() && extension.front() != '.' && !p.extension.empty()) result += '.';
    result += extension;
    return result;
}

int CPathFunctions::FormatNextCounter(std::string_view text, std::string& counterText, int& counter, int width) {
    int value = 0;
    const bool read = ScanLeadingInt(text, value);
    counter = read ? (value == INT_MAX ? value : value + 1) : 1;
    // At least `width` digits, a sign in front of them (-4 gives -004).
    const int digits = width < 0 ? 0 : (width > 20 ? 20 : width);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*d", digits, counter);
    counterText = buffer;
    return read ? 1 : 0;
}

void CPathFunctions::MakeUniqueName(std::string_view path, std::string_view separator, int width,
                                    std::string& newName, std::string& newPath) {
    const PathParts p = Split(path);
    std::string name = p.name;
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::string tail = name.size() > w ? name.substr(name.size() - w) : name;
    bool numbered = true;
    const std::size_t numberedLength = separator.size() + w;
    if (!separator.empty()) {
        const std::string last = name.size() > numberedLength ? name.substr(name.size() - numberedLength) : name;
        numbered = last.compare(0, separator.size(), separator) == 0 && last.size() >= separator.size();
    }
    // A counter is `width` digits: a tail with a sign, a blank or a letter
    // ("run-09" ends in "-09") is part of the name, which then gets the first
    // counter instead of a negative or half-read one.
    const bool counterTail = w > 0 && tail.size() == w && std::all_of(tail.begin(), tail.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    std::string counterText;
    int counter = 0;
    const int read = FormatNextCounter(counterTail ? std::string_view(tail) : std::string_view(), counterText, counter,
                                       width);
    if (numbered && read == 1) name.erase(name.size() > numberedLength ? name.size() - numberedLength : 0);
    newName = name + std::string(separator) + counterText;
    newPath = p.drive + p.folder + newName + p.extension;
}

std::string CPathFunctions::MakeUniqueNameText(std::string_view path, std::string_view separator, int width) {
    std::string name, newPath;
    MakeUniqueName(path, separator, width, name, newPath);
    return name;
}

std::string CPathFunctions::MakeUniquePath(std::string_view path, std::string_view separator, int width) {
    std::string name, newPath;
    MakeUniqueName(path, separator, width, name, newPath);
    return newPath;
}

void CPathFunctions::MakeSplitPartName(std::string_view target, std::string& nextTarget, std::string& counterText) {
    std::string name;
    MakeUniqueName(target, "_", 3, name, nextTarget);
    counterText = name.substr(name.rfind('_') + 1);
}

bool CPathFunctions::FileExists(std::string_view path) { return CQELGestioneUtility::FileExists(path); }

bool CPathFunctions::FolderExists(std::string_view path) {
    std::string folder(path);
    if (!folder.empty() && folder.back() == '/' && folder.size() > 1) folder.pop_back();
    return !folder.empty() && CQELGestioneUtility::FolderExists(folder);
}

bool CPathFunctions::PathOrFolderExists(std::string_view path) {
    if (path.empty()) return false;
    if (CQELGestioneUtility::FileExists(path) || FolderExists(path)) return true;
    return FolderExists(GetFolderPart(path));
}

bool CPathFunctions::ClearFileAttributes(std::string_view path) { return CQELGestioneUtility::ClearFileAttributes(path); }

}  // namespace qeldownload
