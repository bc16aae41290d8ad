#pragma once
// General helpers of the analysis program: the program folder and its fixed
// sub-folders, file and folder tests, folder trees, checks and clean-ups of
// names typed by the user, path splitting, the byte checksum of test-file
// blocks and a rounding helper.
//
// Every operation is static and keeps no state. Paths use '/' and come back
// as std::string. Most sub-folder paths create their folder (one level, under
// the program folder) the first time they are asked for; a failure to create
// is ignored and the path is returned anyway.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CQELGestioneUtility {
public:
    virtual ~CQELGestioneUtility() = default;

    // --- Program folder and sub-folders -----------------------------------

    // The folder of the program, never with a trailing '/'.
    static std::string GetProgramFolder();
    // Program folder, "/" and the name (the file need not exist).
    static std::string GetProgramFilePath(std::string_view name);
    // Program folder, then "/" and the name only when the name is not empty.
    static std::string GetProgramSubPath(std::string_view name = {});
    // The program file's name without folder and without extension.
    static std::string GetProgramNameAndFolder();

    // DATA, created when missing.
    static std::string GetDataFolder();
    // DATA, created when missing; when the name is not empty, "/" and the
    // name follow and that folder is created when missing too.
    static std::string GetDataPath(std::string_view name = {});
    // DATA/first/second: DATA and DATA/first are created when missing, the
    // last component is not.
    static std::string GetDataSubPath(std::string_view first, std::string_view second);

    // The folder is created when missing; a non-empty name is appended with
    // "/" and is never created.
    static std::string GetColorsPath(std::string_view name = {});
    static std::string GetContactUsPath(std::string_view name = {});
    static std::string GetEngineAnalysisPath(std::string_view name = {});
    static std::string GetSplitReportPath(std::string_view name = {});
    static std::string GetXYPath(std::string_view name = {});
    static std::string GetChanReportPath(std::string_view name = {});
    static std::string GetWindowsStatusPath(std::string_view name = {});
    static std::string GetTracksPath(std::string_view name = {});
    static std::string GetDashboardPath(std::string_view name = {});
    static std::string GetCarSetupPath(std::string_view name = {});
    static std::string GetTimeComparePath(std::string_view name = {});
    static std::string GetSuspAnalysisPath(std::string_view name = {});

    // DATABASE, created when missing; without and with a trailing '/'.
    static std::string GetDatabaseFolder();
    static std::string GetDatabaseFolderSlash();
    // LANGUAGES, created when missing, with a trailing '/'.
    static std::string GetLanguagesFolder();

    // These never create anything: the folders are installed with the program.
    static std::string GetPicturesPath(std::string_view name = {});
    static std::string GetHelpPath(std::string_view name = {});
    static std::string GetReaderPath(std::string_view name = {});
    // QEL_PRODUCTS/subFolder, then "/" and the name when it is not empty.
    static std::string GetProductsPath(std::string_view name, std::string_view subFolder);

    // --- Files and folders ------------------------------------------------

    // True when the path exists and is not a folder; a path that cannot be
    // examined counts as missing.
    static bool FileExists(std::string_view path);
    // True when the path exists and is a folder; one trailing '/' is ignored.
    static bool FolderExists(std::string_view path);
    // Creates every missing folder along the path; true when the whole path
    // is a folder at the end.
    static bool CreateFolderPath(std::string_view path);
    // Deletes a folder with all its content; true when the folder itself was
    // removed. Symbolic links inside are removed, never followed.
    static bool DeleteFolderTree(std::string_view path);
    // Copies the content of `source` into `destination` (created as needed).
    // With failIfExists set, existing files in the destination are kept.
    // Nothing happens when the destination lies inside the source.
    static void CopyFolderTree(std::string_view source, std::string_view destination, bool failIfExists);
    // Makes a file writable for its owner without touching its times. False
    // when the path cannot be examined, is a folder, or cannot be changed.
    static bool ClearFileAttributes(std::string_view path);

    // --- Names and paths --------------------------------------------------

    // False when the name holds any of \ / : * ? " < > | or '.' (names are
    // typed without their extension).
    static bool IsValidFileName(std::string_view name);
    static bool HasNoApostrophe(std::string_view text);
    // Removes every occurrence of \ * / , ; ' : ? ! ^ " > < + - % & | from
    // the text; true when anything was removed.
    static bool HasSpecialChars(std::string& text);
    // Removes the first occurrence of each of \ / : * ? ' " < > . in turn
    // (the text of a name being edited).
    static void RemoveInvalidNameChars(std::string& text);
    // Replaces every byte 1..31 of the buffer with `replacement`; returns how
    // many were replaced. Bytes 0 and 128..255 are left alone.
    static std::size_t ReplaceControlChars(char* buffer, std::size_t length, char replacement);
    // The same on a text of at most 1023 characters; a longer text is left
    // unchanged and the result is 0.
    static std::size_t ReplaceControlCharsInString(std::string& text, char replacement);
    // Splits a path into drive (always empty here), folder (with its leading
    // and trailing '/'), name without extension, and extension with its dot.
    // Returns 1.
    static int SplitPath(std::string_view path, std::string& drive, std::string& folder,
                         std::string& name, std::string& extension);
    static std::string GetPathFolder(std::string_view path);
    static std::string GetPathTitle(std::string_view path);

    // --- Numbers ----------------------------------------------------------

    // Sum of the buffer's bytes (each 0..255) in 32-bit arithmetic that wraps
    // modulo 2^32; a length of 0 gives 0. The checksum of test-file blocks.
    static void SommaByte(const void* buffer, std::uint32_t length, std::uint32_t& sum);
    // The same sum stored in a signed 32-bit variable (same bits).
    static void SommaByte(const void* buffer, std::uint32_t length, std::int32_t& sum);
    // The value rounded to 0..6 decimals (any other count rounds to 3), as a
    // float; halves move away from zero.
    static float RoundToDecimals(const double* value, unsigned int decimals);
};
