// The operations that hand work to the desktop's programs: PDF manuals, the
// browser, files and folders, and e-mail.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <fnmatch.h>
#include <unistd.h>

#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace fs = std::filesystem;

namespace {

enum class ManualFolder { Help, Products, Program };

struct ManualKind {
    const char* prefix;
    ManualFolder searched;  // where OpenManual looks
    ManualFolder checked;   // what IsManualFile accepts
};

constexpr ManualKind kManualKinds[15] = {
    {"MVA_", ManualFolder::Help, ManualFolder::Help},
    {"MVC_", ManualFolder::Help, ManualFolder::Help},
    {"MVD_", ManualFolder::Help, ManualFolder::Help},
    {"QelProds_", ManualFolder::Help, ManualFolder::Help},
    {"QelProds_", ManualFolder::Products, ManualFolder::Help},
    {"Installation_", ManualFolder::Program, ManualFolder::Program},
    {"Jx-660_", ManualFolder::Help, ManualFolder::Help},
    {"Telvo_Light_TG_", ManualFolder::Help, ManualFolder::Help},
    {"Jx-660_", ManualFolder::Products, ManualFolder::Help},
    {"InstallationD_", ManualFolder::Program, ManualFolder::Program},
    {"QelProds_", ManualFolder::Products, ManualFolder::Help},
    {"Installation_", ManualFolder::Program, ManualFolder::Program},
    {"Telvo_Bike_MX_", ManualFolder::Help, ManualFolder::Help},
    {"QelProds_", ManualFolder::Products, ManualFolder::Help},
    {"Installation_", ManualFolder::Program, ManualFolder::Program},
};

std::string FolderOf(ManualFolder folder, std::string_view language) {
    switch (folder) {
    case ManualFolder::Help: return CQELGestioneUtility::GetHelpPath();
    case ManualFolder::Products: return CQELGestioneUtility::GetProductsPath({}, language);
    case ManualFolder::Program: break;
    }
    return CQELGestioneUtility::GetProgramSubPath();
}

std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The program the desktop opens a MIME type with; empty when none is set.
std::string DefaultApplication(const char* mimeType) {
    const pelmora::LaunchResult r = pelmora::LaunchProgram({"xdg-mime", "query", "default", mimeType}, true);
    if (!r.started || r.exitCode != 0) return {};
    return Trimmed(r.output);
}

bool DesktopOpen(const std::string& target) { return pelmora::LaunchSucceeded(pelmora::LaunchProgram({"xdg-open", target})); }

// Whether a mail program is there to take a message: the one $MAILER names,
// which the desktop's mail command runs first, or the desktop's program for
// mailto links. Without either that command can still end well with no mail
// program behind it (a browser, or nothing, is handed the link), so its exit
// status alone does not tell.
bool MailProgramSet() {
    const char* mailer = std::getenv("MAILER");
    if (mailer && *mailer) return true;
    return !DefaultApplication("x-scheme-handler/mailto").empty();
}

// The number after the prefix as a "%d" field reads it: optional blanks and
// sign, then digits; false when no digit follows.
bool ReadNumber(std::string_view text, long long& number) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t first = i;
    number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && number < 1'000'000'000'000LL)
        number = number * 10 + (text[i++] - '0');
    if (i == first) return false;
    if (negative) number = -number;
    return true;
}

// Keeps what a mail program must see literally; everything else becomes %XX.
std::string PercentEncoded(std::string_view text, bool address) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || (address && c == '@');
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string JoinedAddresses(const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ';';
        out += PercentEncoded(list[i], true);
    }
    return out;
}

std::vector<std::string> SplitAddresses(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(",;", start);
        const std::string part = Trimmed(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!part.empty()) out.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// --- The program the desktop opens a kind of file with --------------------------

// The non-empty entries of a colon-separated list of folders ($PATH, the
// XDG lists), or of `fallback` when the variable is unset or empty.
std::vector<std::string> FolderList(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    const std::string list = value && *value ? value : fallback;
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The desktop's shared-data folders, the user's own first, as the desktop
// looks them up: $XDG_DATA_HOME (~/.local/share), then each of
// $XDG_DATA_DIRS (/usr/local/share:/usr/share). A relative entry counts
// for nothing.
std::vector<fs::path> DesktopDataFolders() {
    std::vector<fs::path> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && home[0] == '/') {
        folders.emplace_back(home);
    } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
        folders.push_back(fs::path(user) / ".local" / "share");
    }
    for (const std::string& entry : FolderList("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"))
        if (entry[0] == '/') folders.emplace_back(entry);
    return folders;
}

// The MIME type the desktop gives a file name from the globs of its MIME
// database ("weight:type:glob[:flags]" lines of mime/globs2): the match of
// the highest weight, then of the longest glob; globs compare without
// regard to case unless flagged "cs". A type that a more important folder
// lists as "__NOGLOBS__" takes no glob from the folders after it.
std::string MimeTypeOfFileName(const std::string& name) {
    const std::string lowered = pelmora::AsciiLowered(name);
    std::string best;
    long bestWeight = -1;
    std::size_t bestLength = 0;
    std::set<std::string> cleared;
    for (const fs::path& folder : DesktopDataFolders()) {
        std::ifstream in(folder / "mime" / "globs2");
        std::set<std::string> clearedHere;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const std::size_t typeStart = line.find(':');
            if (typeStart == std::string::npos) continue;
            const std::size_t globStart = line.find(':', typeStart + 1);
            if (globStart == std::string::npos) continue;
            const std::size_t flagsStart = line.find(':', globStart + 1);
            const std::string type = line.substr(typeStart + 1, globStart - typeStart - 1);
            const std::string glob = line.substr(globStart + 1, flagsStart == std::string::npos
                                                                    ? std::string::npos
                                                                    : flagsStart - globStart - 1);
            const std::string flags = flagsStart == std::string::npos ? "" : line.substr(flagsStart + 1);
            if (glob == "__NOGLOBS__") {
                clearedHere.insert(type);
                continue;
            }
            if (type.empty() || glob.empty() || cleared.count(type)) continue;
            const bool caseSensitive = ("," + flags + ",").find(",cs,") != std::string::npos;
            const bool matches = caseSensitive ? ::fnmatch(glob.c_str(), name.c_str(), 0) == 0
                                               : ::fnmatch(pelmora::AsciiLowered(glob).c_str(), lowered.c_str(), 0) == 0;
            if (!matches) continue;
            const long weight = std::strtol(line.c_str(), nullptr, 10);
            if (weight > bestWeight || (weight == bestWeight && glob.size() > bestLength)) {
                best = type;
                bestWeight = weight;
                bestLength = glob.size();
            }
        }
        cleared.insert(clearedHere.begin(), clearedHere.end());
    }
    return best;
}

// The file of a desktop entry by its id: "applications/<id>" in a data
// folder, or in a sub-folder for each dash of the id ("vendor-app.desktop"
// in "applications/vendor/app.desktop"). Empty when there is none.
fs::path DesktopEntryFile(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') return {};
    std::vector<std::string> names{id};
    for (std::string name = id; name.find('-') != std::string::npos;) {
        name[name.find('-')] = '/';
        names.push_back(name);
    }
    std::error_code ec;
    for (const fs::path& folder : DesktopDataFolders())
        for (const std::string& name : names)
            if (fs::is_regular_file(folder / "applications" / name, ec)) return folder / "applications" / name;
    return {};
}

// The value of `key` in the "[Desktop Entry]" group, its escapes (\s, \n,
// \t, \r, \\) undone; empty when missing.
std::string DesktopEntryValue(const fs::path& file, std::string_view key) {
    std::ifstream in(file);
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || Trimmed(std::string_view(line).substr(0, equals)) != key) continue;
        const std::string raw = Trimmed(std::string_view(line).substr(equals + 1));
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            switch (raw[++i]) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            default: value += '\\'; value += raw[i]; break;
            }
        }
        return value;
    }
    return {};
}

// The program of an Exec line: its first word, or its first double-quoted
// text with the quoting's escapes (\", \`, \$, \\) undone.
std::string ProgramOfExecLine(std::string_view exec) {
    std::size_t i = 0;
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    std::string program;
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            program += exec[i];
        }
        return i < exec.size() ? program : std::string();  // an unclosed quote names nothing
    }
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') program += exec[i++];
    return program;
}

// Where a program named in an Exec line lies: the path it gives, or the
// first executable of that name in $PATH; empty when there is none.
fs::path ProgramFile(const std::string& program) {
    std::error_code ec;
    const auto runnable = [&ec](const fs::path& p) {
        return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return program[0] == '/' && runnable(program) ? fs::path(program) : fs::path();
    for (const std::string& folder : FolderList("PATH", "/usr/local/bin:/usr/bin:/bin"))
        if (runnable(fs::path(folder) / program)) return fs::path(folder) / program;
    return {};
}

}  // namespace

// --- Manuals -----------------------------------------------------------------

std::string CQELGestioneUtility::FindNewestManual(std::string_view folder, std::string_view prefix,
                                                  std::string_view language) {
    const std::string suffix = "_" + std::string(language) + ".pdf";
    long long highest = -1;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        long long number = 0;
        if (ReadNumber(std::string_view(name).substr(prefix.size()), number) && number > highest) highest = number;
    }
    if (highest < 1) return {};
    // Rebuilt from the number: a name written with leading zeros names a file
    // that is not there, and the viewer is then not asked.
    return std::string(folder) + "/" + std::string(prefix) + std::to_string(highest) + suffix;
}

int CQELGestioneUtility::OpenManualFile(const std::string& manual) {
    if (!FileExists(manual) || DefaultApplication("application/pdf").empty()) return 1;
    return DesktopOpen(manual) ? 0 : 2;
}

int CQELGestioneUtility::OpenManual(int kind, std::string_view language) {
    if (kind < 1 || kind > 15) return -1;
    const ManualKind& k = kManualKinds[kind - 1];
    const std::string manual = FindNewestManual(FolderOf(k.searched, language), k.prefix, language);
    if (manual.empty()) return 3;
    return OpenManualFile(manual);
}

int CQELGestioneUtility::IsManualFile(int kind, std::string_view path) {
    if (kind < 1 || kind > 15) return -1;
    const ManualKind& k = kManualKinds[kind - 1];
    const std::string start = FolderOf(k.checked, {}) + "/" + k.prefix;
    return path.find(start) != std::string_view::npos ? 1 : 0;
}

// --- Browser and shell ---------------------------------------------------------

int CQELGestioneUtility::OpenInBrowser(const std::string& target) {
    // The desktop answers which browser is set for web pages; no probe file
    // is needed to ask it.
    if (DefaultApplication("text/html").empty()) return 1;
    return DesktopOpen(target) ? 0 : 2;
}

int CQELGestioneUtility::OpenContactUs() { return OpenContactUs(GetContactUsPath("contact_us.htm")); }

std::string CQELGestioneUtility::ContactUsPage() {
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head><meta charset=\"utf-8\"><title>Contact us</title></head>\n"
           "<body>\n"
           "<h1>Contact us</h1>\n"
           "<p>DragPelmora and QelDownload: data analysis and download for drag-racing data loggers.</p>\n"
           "<ul>\n"
           "<li>Web site: <a href=\"http://www.dragpelmora.example\">www.dragpelmora.example</a></li>\n"
           "<li>Analysis support: <a href=\"mailto:analysis.support@dragpelmora.example\">"
           "analysis.support@dragpelmora.example</a></li>\n"
           "<li>Software: <a href=\"mailto:software@dragpelmora.example\">software@dragpelmora.example</a></li>\n"
           "</ul>\n"
           "<p>When you write about a test, please attach its test file (\".drk\") and say which program "
           "release you use.</p>\n"
           "</body>\n"
           "</html>\n";
}

int CQELGestioneUtility::OpenContactUs(const std::string& path, const std::string& browserFailedText) {
    // The page comes with the program: written where it is looked for when it
    // is not there yet (a page the user put there stays as it is).
    if (!FileExists(path)) {
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        pelmora::WriteFileAtomically(path, ContactUsPage());
    }
    return OpenInBrowserOrTell(path, false, browserFailedText);
}

int CQELGestioneUtility::OpenInBrowserOrTell(const std::string& target, bool webPage,
                                             const std::string& browserFailedText) {
    const int result = OpenInBrowser(target);
    if (result == 1) {
        pelmora::ShowMessage(webPage ? "The desktop is unable to locate your default internet browser.\nPlease open "
                                       "the page '" + target + "' in a web browser."
                                     : "The desktop is unable to locate your default internet browser.\nPlease open "
                                       "file '" + target + "'",
                             pelmora::MessageIcon::Warning, pelmora::ButtonsOk);
        return 0;
    }
    if (result == 2) {
        pelmora::ShowMessage(!browserFailedText.empty() ? browserFailedText
                             : webPage ? "Your default internet browser could not be started to open the page '" +
                                             target + "'.\nPlease open it in a web browser."
                                       : "Your default internet browser is unable to open file '" + target +
                                             "'\nPlease try to locate and open the file.",
                             pelmora::MessageIcon::Warning, pelmora::ButtonsOk);
        return 0;
    }
    return 1;
}

int CQELGestioneUtility::OpenFolderOrFile(const std::string& path) {
    if (!FolderExists(path)) return 1;
    return DesktopOpen(path) ? 0 : 2;
}

int CQELGestioneUtility::OpenExistingFile(const std::string& path) {
    if (!FileExists(path)) return 1;
    return DesktopOpen(path) ? 0 : 2;
}

std::string CQELGestioneUtility::GetDrkHandlerFolder() {
    const std::string type = MimeTypeOfFileName("tmp.drk");
    if (type.empty()) return {};
    std::string id = DefaultApplication(type.c_str());
    id = Trimmed(id.substr(0, id.find_first_of(";\n")));
    const fs::path entry = DesktopEntryFile(id);
    if (entry.empty()) return {};
    const fs::path program = ProgramFile(ProgramOfExecLine(DesktopEntryValue(entry, "Exec")));
    if (program.empty()) return {};
    // The folder where the program really lies, not that of a link to it.
    std::error_code ec;
    const fs::path real = fs::canonical(program, ec);
    return (ec ? program : real).parent_path().string();
}

// --- E-mail ----------------------------------------------------------------------

std::string CQELGestioneUtility::BuildMailToLink(const std::vector<std::string>* to,
                                                 const std::vector<std::string>* cc,
                                                 const std::vector<std::string>* bcc, std::string_view subject,
                                                 std::string_view body) {
    std::string link = "mailto:";
    if (to) link += JoinedAddresses(*to);
    link += '?';
    bool first = true;
    const auto parameter = [&](const char* name, const std::string& value) {
        if (!first) link += '&';
        first = false;
        link += name;
        link += '=';
        link += value;
    };
    if (cc) parameter("cc", JoinedAddresses(*cc));
    if (bcc) parameter("bcc", JoinedAddresses(*bcc));
    if (!subject.empty()) parameter("Subject", PercentEncoded(subject, false));
    if (!body.empty()) parameter("Body", PercentEncoded(body, false));
    return link;
}

std::string CQELGestioneUtility::AttachmentRequestBody(const std::vector<std::string>& attachments,
                                                       std::string_view textBefore, std::string_view textAfter,
                                                       std::string_view body) {
    std::string out(textBefore);
    out += "'  ";
    for (auto it = attachments.rbegin(); it != attachments.rend(); ++it) out += *it + "; ";
    out += "  '";
    out += textAfter;
    out += ".\n\n";
    out += body;
    return out;
}

int CQELGestioneUtility::OpenMailToLink(const std::string& link) {
    if (!MailProgramSet()) return 0;
    return pelmora::LaunchSucceeded(pelmora::LaunchProgram({"xdg-email", link})) ? 1 : 0;
}

int CQELGestioneUtility::SendMailTo(const std::vector<std::string>* to, const std::vector<std::string>* cc,
                                    const std::vector<std::string>* bcc, std::string_view subject,
                                    std::string_view body, const std::vector<std::string>* attachments,
                                    std::string_view textBefore, std::string_view textAfter) {
    try {
        const std::string text =
            attachments ? AttachmentRequestBody(*attachments, textBefore, textAfter, body) : std::string(body);
        return OpenMailToLink(BuildMailToLink(to, cc, bcc, subject, text));
    } catch (...) {
        return 0;
    }
}

std::string CQELGestioneUtility::MailBodyWithPaths(const std::vector<std::string>& attachments,
                                                   std::string_view body) {
    std::string out = "\n\n";
    for (auto it = attachments.rbegin(); it != attachments.rend(); ++it) out += "\n" + *it;
    out += "\n\n";
    out += body;
    return out;
}

void CQELGestioneUtility::ShowSendByHand(std::string_view what, std::string_view address, const std::string& path) {
    // The file's name and its folder apart: the name is what to pick, the
    // folder where to look for it, however long it is.
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos
                                 ? "the file '" + path + "'"
                                 : "the file '" + path.substr(slash + 1) + "' from the folder '" +
                                       (slash == 0 ? std::string("/") : path.substr(0, slash)) + "'";
    pelmora::ShowMessage("No mail program could be started to send " + std::string(what) + ".\nPlease write an e-mail to " +
                             std::string(address) + " and attach by hand " + file + ".",
                         pelmora::MessageIcon::Warning);
}

int CQELGestioneUtility::ComposeMail(std::string_view to, std::string_view cc, std::string_view bcc,
                                     std::string_view subject, std::string_view body,
                                     const std::vector<std::string>* attachments, std::string* errorText) {
    const int error = LaunchMailProgram(to, cc, bcc, subject, body, attachments);
    if (error != 0 && errorText) *errorText = pelmora::FormatC("Couldn't send message!\nError:%d", error);
    return error;
}

int CQELGestioneUtility::LaunchMailProgram(std::string_view to, std::string_view cc, std::string_view bcc,
                                           std::string_view subject, std::string_view body,
                                           const std::vector<std::string>* attachments) {
    if (!MailProgramSet()) return -1;
    std::vector<std::string> argv = {"xdg-email", "--utf8"};
    for (const std::string& a : SplitAddresses(cc)) argv.insert(argv.end(), {"--cc", a});
    for (const std::string& a : SplitAddresses(bcc)) argv.insert(argv.end(), {"--bcc", a});
    if (!subject.empty()) argv.insert(argv.end(), {"--subject", std::string(subject)});
    if (!body.empty()) argv.insert(argv.end(), {"--body", std::string(body)});
    if (attachments)
        for (const std::string& path : *attachments) argv.insert(argv.end(), {"--attach", path});
    const std::vector<std::string> recipients = SplitAddresses(to);
    argv.insert(argv.end(), recipients.begin(), recipients.end());

    const pelmora::LaunchResult launched = pelmora::LaunchProgram(argv);
    if (pelmora::LaunchSucceeded(launched)) return 0;
    if (!launched.started) return launched.error != 0 ? launched.error : -1;
    return launched.exitCode;
}

int CQELGestioneUtility::SendMailMapi(std::string_view to, std::string_view cc, std::string_view bcc,
                                      std::string_view subject, std::string_view body,
                                      const std::vector<std::string>* attachments, std::string* errorText) {
    try {
        if (SplitAddresses(to).empty()) return 1;
        const std::string text = attachments ? MailBodyWithPaths(*attachments, body) : std::string(body);
        return ComposeMail(to, cc, bcc, subject, text, attachments, errorText) == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
