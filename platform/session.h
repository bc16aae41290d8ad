#pragma once
// Where the program runs, as a one-instance guard may name it: the desktop of
// the user's session and the login session the process belongs to.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelmora {

// The desktop of the session (XDG_SESSION_DESKTOP), else the display the
// program shows on (WAYLAND_DISPLAY, then DISPLAY); empty when none is known.
std::string SessionDesktopName();

// The kernel's number of the login session of this process, read from
// sessionFile; none when it cannot be read or the process belongs to no login
// session (a service, a container started without one).
inline constexpr const char* kLoginSessionFile = "/proc/self/sessionid";
std::optional<std::uint32_t> LoginSessionId(const std::filesystem::path& sessionFile = kLoginSessionFile);

}  // namespace pelmora
