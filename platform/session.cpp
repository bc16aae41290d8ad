#include "platform/session.h"

#include <cstdlib>
#include <fstream>
#include <limits>

namespace pelmora {

namespace {

// The number the kernel gives a process outside any login session.
constexpr std::uint64_t kNoLoginSession = std::numeric_limits<std::uint32_t>::max();

const char* NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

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

}  // namespace pelmora
