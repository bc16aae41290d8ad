/*
 * Checks how the desktop name, the login session number and the names of one-instance objects are
 * derived from the environment, a session file and the user database. InstanceName is tried with
 * scopes 0 to 3, and the scope decides which of these sources ends up in the name. Environment
 * variables are shared by the whole process, so ScopedVariable guards set them for one block and
 * restore them after it.
 */
#include "platform/session.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/number_text.h"
#include "tests/platform/temp_folder.h"

namespace {

// Sets or clears a variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Copied before the variable is changed, because setenv or unsetenv may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        // An empty optional means the variable did not exist, which differs from an existing empty
        // value.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SessionDesktopName, TheSessionsDesktopElseTheDisplay) {
    struct Case {
        const char* sessionDesktop;
        const char* wayland;
        const char* x11;
        std::string expected;
    };
    // An empty variable counts like an unset one: the third row passes over two empty strings and
    // yields ":1".
    const Case cases[] = {
        {"gnome", "wayland-0", ":1", "gnome"},
        {nullptr, "wayland-0", ":1", "wayland-0"},
        {"", "", ":1", ":1"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        const ScopedVariable a("XDG_SESSION_DESKTOP", c.sessionDesktop);
        const ScopedVariable b("WAYLAND_DISPLAY", c.wayland);
        const ScopedVariable d("DISPLAY", c.x11);
        EXPECT_EQ(pelmora::SessionDesktopName(), c.expected) << c.expected;
    }
}

TEST(LoginSessionId, ReadFromTheKernelsFileNoneOutsideALogin) {
    pelmora::testing::TempFolder dir;
    struct Case {
        const char* content;  // null: no file
        std::optional<std::uint32_t> expected;
    };
    // 4294967294 is the largest number accepted; 99999999999 does not fit in 32 bits.
    const Case cases[] = {
        {"42", 42u},
        {"7\n", 7u},
        {"4294967294", 4294967294u},
        {"4294967295", std::nullopt},  // the kernel's "no login session"
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"c2", std::nullopt},
        {nullptr, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each row, so the null row finds no file from an earlier one.
        const auto file = dir.Path() / ("sessionid" + std::to_string(n++));
        // The temporary stream closes at the end of this statement, so the content is on file
        // before it is read.
        if (c.content) std::ofstream(file) << c.content;
        EXPECT_EQ(pelmora::LoginSessionId(file), c.expected) << (c.content ? c.content : "(no file)");
    }
}

// Both programs name their one-instance objects through InstanceName.
TEST(InstanceName, DesktopScopeNamesTheSessionsDesktopElseTheDisplay) {
    struct Case {
        const char* sessionDesktop;
        const char* display;
        const char* expected;
    };
    const Case cases[] = {
        {"xfce", ":3", "Base-xfce"},
        {nullptr, ":3", "Base-:3"},
        {nullptr, nullptr, "Base-Win9x"},  // no desktop to tell apart
    };
    // WAYLAND_DISPLAY is preferred to DISPLAY, so a value from the running desktop would spoil the
    // last two rows.
    const ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    for (const Case& c : cases) {
        const ScopedVariable a("XDG_SESSION_DESKTOP", c.sessionDesktop);
        const ScopedVariable b("DISPLAY", c.display);
        EXPECT_EQ(pelmora::InstanceName("Base", 1), c.expected);
    }
}

TEST(InstanceName, LoginSessionScopeIsTheSessionNumberInHex) {
    // 0x2A is padded to sixteen hex digits, the upper eight being zero.
    EXPECT_EQ(pelmora::InstanceName("Base", 2, 0x2A), "Base-000000000000002a");
    EXPECT_EQ(pelmora::InstanceName("Base", 2, 0xFFFFFFFEu), "Base-00000000fffffffe");
    EXPECT_EQ(pelmora::InstanceName("Base", 2, std::nullopt), "Base");  // outside a login session
    // Only the login-session scope carries the number.
    EXPECT_EQ(pelmora::InstanceName("Base", 0, 0x2A), "Base");
}

// Without the number given, the login-session scope takes the process's own;
// a process outside a login session gets the base name alone.
TEST(InstanceName, LoginSessionScopeTakesTheProcesssLoginSession) {
    const std::optional<std::uint32_t> session = pelmora::LoginSessionId();
    const std::string expected =
        session ? "Base-" + pelmora::FormatC("%08x%08x", 0u, static_cast<unsigned>(*session)) : std::string("Base");
    EXPECT_EQ(pelmora::InstanceName("Base", 2), expected);
}

TEST(InstanceName, UserScopeKeepsAnUnsetDomainAsItsPlaceholderAndCutsLongParts) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_name);
    // Cut to 63 characters, the limit the name applies to each part.
    const std::string user = std::string(pw->pw_name).substr(0, 63);
    {
        const ScopedVariable domain("USERDOMAIN", nullptr);
        EXPECT_EQ(pelmora::InstanceName("Base", 3), "Base-%USERDOMAIN%-" + user);
    }
    const std::string longDomain(80, 'D');
    const ScopedVariable domain("USERDOMAIN", longDomain.c_str());
    EXPECT_EQ(pelmora::InstanceName("Base", 3), "Base-" + std::string(63, 'D') + "-" + user);
}

}  // namespace
