#include "platform/session.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "platform/number_text.h"

namespace pelmora {

namespace {

// The number the kernel gives a process outside any login session.
constexpr std::uint64_t kNoLoginSession = std::numeric_limits<std::uint32_t>::max();

// The domain and the user name each fill a buffer of 64 characters.
constexpr std::size_t kNamePartLimit = 63;

const char* NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

std::string LoginName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* name = NonEmptyVariable("USER")) return name;
    return {};
}

std::string SessionDesktopName() {
    for (const char* name : {"XDG_SESSION_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* value = NonEmptyVariable(name)) return value;
    return {};
}

std::optional<std::uint32_t> LoginSessionId(const std::filesystem::path& sessionFile) {
    std::ifstream in(sessionFile);
    std::string text;
    if (!in || !std::getline(in, text) || text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (id >= kNoLoginSession) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

std::string InstanceName(std::string_view base, int scope) {
    return InstanceName(base, scope, scope == 2 ? LoginSessionId() : std::nullopt);
}

std::string InstanceName(std::string_view base, int scope, std::optional<std::uint32_t> loginSession) {
    std::string name(base);
    switch (scope) {
    case 1: {
        // Every start on the same desktop shares the name; without a desktop
        // to tell apart, all share one.
        const std::string desktop = SessionDesktopName();
        name += desktop.empty() ? std::string("-Win9x") : "-" + desktop;
        break;
    }
    case 2:
        if (loginSession) name += FormatC("-%08x%08x", 0u, static_cast<unsigned>(*loginSession));
        break;
    case 3: {
        const std::string user = LoginName();
        if (user.empty()) break;
        // A domain that is not set stays in the name as its placeholder, as
        // an unexpanded variable does: still one name for every start of the user.
        const char* domain = NonEmptyVariable("USERDOMAIN");
        const std::string domainText = domain ? domain : "%USERDOMAIN%";
        name += "-" + domainText.substr(0, kNamePartLimit) + "-" + user.substr(0, kNamePartLimit);
        break;
    }
    default: break;
    }
    return name;
}

}  // namespace pelmora
