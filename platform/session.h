#pragma once
// Where the program runs, as a one-instance guard or a crash report may name
// it: the user, the desktop of the user's session and the login session the
// process belongs to.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The login name of the user the process runs as, else the USER variable;
// empty when neither tells.
std::string LoginName();

// The desktop of the session (XDG_SESSION_DESKTOP), else the display the
// program shows on (WAYLAND_DISPLAY, then DISPLAY); empty when none is known.
std::string SessionDesktopName();

// The kernel's number of the login session of this process, read from
// sessionFile; none when it cannot be read or the process belongs to no login
// session (a service, a container started without one).
inline constexpr const char* kLoginSessionFile = "/proc/self/sessionid";
std::optional<std::uint32_t> LoginSessionId(const std::filesystem::path& sessionFile = kLoginSessionFile);

// The name of a one-instance object of the program family: `base` and a
// suffix by scope. 0: none. 1: "-" and the session's desktop (as
// SessionDesktopName), "-Win9x" when none is known. 2: "-%08x%08x" of the
// login session's number (high part 0), none outside a login session.
// 3: "-" domain "-" user: USERDOMAIN (its placeholder "%USERDOMAIN%" when
// unset) and the login name (else USER), each at most 63 characters; none
// when no user name can be read. Others: none.
std::string InstanceName(std::string_view base, int scope);
// The same with the login session's number given (none: outside a login
// session).
std::string InstanceName(std::string_view base, int scope, std::optional<std::uint32_t> loginSession);

}  // namespace pelmora
