#include "platform/session.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/temp_folder.h"

namespace {

// Sets or clears a variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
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
        const auto file = dir.Path() / ("sessionid" + std::to_string(n++));
        if (c.content) std::ofstream(file) << c.content;
        EXPECT_EQ(pelmora::LoginSessionId(file), c.expected) << (c.content ? c.content : "(no file)");
    }
}

}  // namespace
