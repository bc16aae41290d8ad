/*
 * Turns the command line of the download program into switches and records the program's names and
 * folders. The caller sets the command line first and then runs InitInstance, which has
 * InitAppBase split the text into m_tokens and fill the path members, and afterwards walks the
 * tokens to set the flags. A command line set later has no effect until the split runs again. The
 * path helpers and the machine query are static and use no instance state.
 */
#include "download/qelwinapp.h"

#include <strings.h>
#include <sys/utsname.h>

#include <atomic>
#include <cctype>
#include <filesystem>

#include "platform/program_folder.h"
#include "platform/session.h"

namespace qeldownload {

namespace {

// The sizes are compared first because a string_view need not end in a zero: strncasecmp then
// stays within both texts.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

XWinApp_KZV::XWinApp_KZV() = default;
XWinApp_KZV::~XWinApp_KZV() = default;

void XWinApp_KZV::SplitCmdLine(std::string_view text, TokenArray& tokens, int maximum, std::string_view separator) {
    if (maximum > kMaxTokens) maximum = kMaxTokens;
    // Entries below the maximum lose their old text; entries from the maximum on keep theirs.
    for (int i = 0; i < maximum; ++i) tokens[static_cast<std::size_t>(i)].clear();
    if (text.empty()) return;
    if (separator.empty()) separator = " ";
    int filled = 0;
    while (!text.empty() && filled < maximum) {
        std::string_view piece;
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            piece = text;
            text = {};
        } else {
            piece = text.substr(0, at);
            text.remove_prefix(at + separator.size());
        }
        // Empty pieces take no entry, so the filled entries have no gaps: with the separator
        // "[#]", "CONTROL[#][#]QEL800" gives CONTROL and QEL800 in entries 0 and 1. InitInstance
        // relies on this when it stops at the first empty token.
        if (!piece.empty()) tokens[static_cast<std::size_t>(filled++)] = std::string(piece);
    }
}

void XWinApp_KZV::SetCmdLineSeparator(std::string_view text) { m_separator = text.empty() ? " " : std::string(text); }

std::string XWinApp_KZV::GetCmdLineToken(int index) const {
    if (index < 0 || index >= kMaxTokens) return {};
    return m_tokens[static_cast<std::size_t>(index)];
}

int XWinApp_KZV::InitAppBase(const std::string& separator) {
    SetCmdLineSeparator(separator);
    SplitCmdLine(m_commandLine, m_tokens, kMaxTokens, m_separator);
    m_appName = "QelDownload";
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    m_modulePath = ec ? std::string() : exe.generic_string();
    // A program folder of "/" gives an empty directory here, and the line below makes "/" of it
    // again.
    m_programDir = RemoveTrailingBackslash(pelmora::ProgramFolder().generic_string());
    m_programFolder = m_programDir + "/";
    m_exeName = ec ? std::string("QelDownload") : exe.stem().string();
    return 1;
}

void XWinApp_KZV::SplitPath(std::string_view path, std::string& drive, std::string& folder, std::string& name,
                            std::string& extension) {
    drive.clear();
    const std::size_t slash = path.find_last_of('/');
    folder = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The dot is sought after the last slash only, so "/a.b/run" has no extension.
    // "/data/run.old.drk" gives "/data/", "run.old" and ".drk", while ".drk" alone gives an empty
    // name.
    const std::size_t dot = file.find_last_of('.');
    if (dot == std::string_view::npos) {
        name = std::string(file);
        extension.clear();
    } else {
        name = std::string(file.substr(0, dot));
        extension = std::string(file.substr(dot));
    }
}

std::string XWinApp_KZV::RemoveTrailingBackslash(std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

int XWinApp_KZV::IsNative64BitWindows() {
    static std::atomic<int> cached{-1};
    int answer = cached.load();
    if (answer >= 0) return answer;
    utsname info{};
    if (uname(&info) != 0) return 1;  // as the failed version query: 1, asked again next time
    answer = std::string_view(info.machine) == "x86_64" ? 1 : 0;
    cached.store(answer);
    return answer;
}

XQELWinApp_KZV::XQELWinApp_KZV() = default;

std::string XQELWinApp_KZV::BuildInstanceName(std::string_view base, int scope) {
    return pelmora::InstanceName(base, scope);
}

int XQELWinApp_KZV::InitInstance() {
    const int result = InitAppBase(m_separatorText);
    for (int i = 0; i < kMaxTokens; ++i) {
        const std::string token = GetCmdLineToken(i);
        if (token.empty()) break;
        if (SameNoCase(token, "CONTROL")) {
            m_control = 1;
        } else if (SameNoCase(token, "RECOVERDAT") || SameNoCase(token, "RECOVERIMD")) {
            m_downloadEnabled = 0;
        } else if (SameNoCase(token, "DO_NOT_ERASE")) {
            m_doNotErase = 1;
        } else if (token.size() >= 4 && SameNoCase(std::string_view(token).substr(0, 4), "-VER")) {
            // Only the first four characters are matched: "-ver12" stores "12", and a bare "-VER"
            // stores an empty text.
            m_versionSwitch = token.substr(4);
        } else if (SameNoCase(token, "NEWDRIVER")) {
            m_newDriver = 1;
        } else if (SameNoCase(token, "QEL1024")) {
            m_windowSize = 1024;
        } else if (SameNoCase(token, "QEL800")) {
            m_windowSize = 800;
        }
    }
    // Done after the walk, so the result does not depend on where the switches stand in the
    // command line.
    if (m_control || !m_downloadEnabled) m_doNotErase = 1;
    return result;
}

}  // namespace qeldownload
