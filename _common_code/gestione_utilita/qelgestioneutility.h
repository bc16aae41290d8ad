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
#include <vector>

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
    // The path without "." and ".." steps or doubled '/' (a trailing '/'
    // stays), when that form leads where the path leads; as given when it
    // would not (a ".." after a linked folder goes up from the link's target).
    static std::string NormalPath(std::string_view path);

    // --- Numbers ----------------------------------------------------------

    // Sum of the buffer's bytes (each 0..255) in 32-bit arithmetic that wraps
    // modulo 2^32; a length of 0 gives 0. The checksum of test-file blocks.
    static void SommaByte(const void* buffer, std::uint32_t length, std::uint32_t& sum);
    // The same sum stored in a signed 32-bit variable (same bits).
    static void SommaByte(const void* buffer, std::uint32_t length, std::int32_t& sum);
    // The value rounded to 0..6 decimals (any other count rounds to 3), as a
    // float; halves move away from zero.
    static float RoundToDecimals(const double* value, unsigned int decimals);
    // The entry of a table of `size` entries an index names: its remainder
    // by the size, counted from the table's end below zero, so never beside
    // the table (the colour and autoscale blocks index this way).
    static int WrapIndex(long long index, int size);

    // --- Manuals, web pages and e-mail (the desktop's programs) ------------
    // The helpers run through pelmora::LaunchProgram (desktop_launcher.h).

    // Opens the newest manual of kind 1..15 in the language with the PDF
    // viewer: 0 handed over, 1 no viewer for the file, 2 the viewer could not
    // be started, 3 no manual of the kind installed, -1 kind out of range.
    static int OpenManual(int kind, std::string_view language);
    // True (1) when the path holds the kind's checking folder, "/" and its
    // prefix; 0 when not, -1 for a kind outside 1..15.
    static int IsManualFile(int kind, std::string_view path);
    // The newest manual "<folder>/<prefix><n>_<language>.pdf" (n >= 1, read
    // after the prefix) rebuilt from its number; empty when there is none.
    static std::string FindNewestManual(std::string_view folder, std::string_view prefix, std::string_view language);
    // Opens one manual file: 0, 1 or 2 as OpenManual.
    static int OpenManualFile(const std::string& manual);

    // Opens a URL or a local file in the browser: 0 started, 1 no browser,
    // 2 the browser could not be started.
    static int OpenInBrowser(const std::string& target);
    // The same, and when no browser opened it a message box tells where to
    // go: a web page's address (webPage) or the file's path. A caller with a
    // text of its own for a browser that could not open the target passes it
    // (empty: the common text). 1 opened, 0 after the message.
    static int OpenInBrowserOrTell(const std::string& target, bool webPage,
                                   const std::string& browserFailedText = {});
    // CONTACT_US/contact_us.htm in the browser; a failure is told in a message
    // box. 1 opened, 0 after the message.
    static int OpenContactUs();
    // The same for a page the caller names, with the caller's text for a
    // browser that could not open it as OpenInBrowserOrTell; a missing page is
    // first written from ContactUsPage.
    static int OpenContactUs(const std::string& page, const std::string& browserFailedText = {});
    // The contact page that comes with the program (HTML, UTF-8).
    static std::string ContactUsPage();
    // 1 when the path is not an existing folder (file), else 2 when the
    // desktop refused to open it and 0 when it opened it.
    static int OpenFolderOrFile(const std::string& path);
    static int OpenExistingFile(const std::string& path);
    // The folder of the program the desktop opens ".drk" files with, or an
    // empty text: the file type from the desktop's MIME database, its default
    // application (xdg-mime), that application's desktop entry and the
    // program of its Exec line, found on PATH when it names no folder, with
    // links followed.
    static std::string GetDrkHandlerFolder();

    // "mailto:" link: addresses joined with ';', then "?" and the cc, bcc,
    // Subject and Body parameters that are given, joined with '&'. Every text
    // is percent-encoded, so '&', '?', '#' or blanks in a subject or body
    // cannot change what the link says.
    static std::string BuildMailToLink(const std::vector<std::string>* to, const std::vector<std::string>* cc,
                                       const std::vector<std::string>* bcc, std::string_view subject,
                                       std::string_view body);
    // The body that asks the user to attach the files by hand: textBefore,
    // "'  ", each path from the last to the first followed by "; ", "  '",
    // textAfter, ".\n\n" and the body.
    static std::string AttachmentRequestBody(const std::vector<std::string>& attachments,
                                             std::string_view textBefore, std::string_view textAfter,
                                             std::string_view body);
    // Hands a mailto link to the mail program; 1 accepted, 0 not (also when
    // no mail program is set: neither $MAILER nor the desktop's program for
    // mailto links).
    static int OpenMailToLink(const std::string& link);
    // A link with the attachments named in the body (see above); 1 accepted, 0 not.
    static int SendMailTo(const std::vector<std::string>* to, const std::vector<std::string>* cc,
                          const std::vector<std::string>* bcc, std::string_view subject, std::string_view body,
                          const std::vector<std::string>* attachments, std::string_view textBefore,
                          std::string_view textAfter);
    // Hands a message to the user's mail program to compose: the addresses
    // in the texts (separated by ',' or ';'), the subject and the body when
    // given, each file attached. 0 when the program took it; else the
    // launcher's error: the system's error number when the mail program could
    // not be started, its exit status when it failed (-1 when neither tells,
    // and when no mail program is set, as for OpenMailToLink).
    // A failure writes "Couldn't send message!\nError:" and that error into
    // errorText when one is given. Both programs send their mail through it.
    static int ComposeMail(std::string_view to, std::string_view cc, std::string_view bcc, std::string_view subject,
                           std::string_view body, const std::vector<std::string>* attachments,
                           std::string* errorText = nullptr);
    // A message with the files attached, composed in the user's mail program.
    // Addresses in the texts are separated by ',' or ';'. 0 handed over, 1 not;
    // why not goes into errorText when one is given (see ComposeMail).
    static int SendMailMapi(std::string_view to, std::string_view cc, std::string_view bcc,
                            std::string_view subject, std::string_view body,
                            const std::vector<std::string>* attachments, std::string* errorText = nullptr);
    // When no mail program took the message: a box that tells the user to
    // write to `address` and attach by hand the file at `path`, named apart
    // from its folder. `what` names the file ("the test file").
    static void ShowSendByHand(std::string_view what, std::string_view address, const std::string& path);
    // The body sent with the attachments: "\n\n", then "\n" and each path
    // from the last to the first, then "\n\n" and the body.
    static std::string MailBodyWithPaths(const std::vector<std::string>& attachments, std::string_view body);

private:
    // ComposeMail's launch: 0 or the launcher's error.
    static int LaunchMailProgram(std::string_view to, std::string_view cc, std::string_view bcc,
                                 std::string_view subject, std::string_view body,
                                 const std::vector<std::string>* attachments);
};
