#pragma once
// Path helpers of the download program: parts of a path, a path rebuilt with
// another name or extension, a free numbered name, and existence checks.
// Stateless; any thread. Paths use '/'; there are no drives (the drive part
// is always empty).
#include <string>
#include <string_view>

namespace qeldownload {

class CPathFunctions {
public:
    static void GetNameAndExt(std::string_view path, std::string& name, std::string& extension);
    // Drive and folder, ending in '/' when the path has a folder.
    static std::string GetFolderPart(std::string_view path);
    // Name and extension.
    static std::string GetFileNamePart(std::string_view path);
    static std::string GetDrivePart(std::string_view path);
    static std::string GetDirPart(std::string_view path);
    static std::string GetNamePart(std::string_view path);
    // The extension with its dot.
    static std::string GetExtPart(std::string_view path);
    // Folder of `base`, then the name and the extension of `name`, each taken
    // from `base` where `name` has none.
    static std::string MergePath(std::string_view base, std::string_view name);
    // Folder and name of the path, then the new extension ("." put in front
    // when the new one has none and the path had an extension).
    static std::string ChangeExtension(std::string_view path, std::string_view extension);

    // The number at the start of the text plus 1 (1 and result 0 when there
    // is none), as at least `width` digits with leading zeros.
    static int FormatNextCounter(std::string_view text, std::string& counterText, int& counter, int width);
    // TEST.drk -> TEST_001.drk, TEST_009 -> TEST_010 (separator "_", width 3).
    // Only `width` digits at the end count on: run-09 -> run-09_001.
    static void MakeUniqueName(std::string_view path, std::string_view separator, int width, std::string& newName,
                               std::string& newPath);
    static std::string MakeUniqueNameText(std::string_view path, std::string_view separator, int width);
    static std::string MakeUniquePath(std::string_view path, std::string_view separator, int width);
    // The name of the part of a split copy that follows `target`: the next
    // number after a "_" (at least three digits) before the extension, so
    // RUN.bin is followed by RUN_001.bin, RUN_002.bin, ...; counterText is
    // that number's text.
    static void MakeSplitPartName(std::string_view target, std::string& nextTarget, std::string& counterText);

    // True for an existing path that is not a folder.
    static bool FileExists(std::string_view path);
    // True when the path exists, or else its folder does.
    static bool PathOrFolderExists(std::string_view path);
    // True when the path, less one final '/', is an existing folder.
    static bool FolderExists(std::string_view path);
    static bool ClearFileAttributes(std::string_view path);
};

}  // namespace qeldownload
