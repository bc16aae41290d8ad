#pragma once
// A desktop for the tests of what hands a message to a mail program. Before a
// message goes out, the program asks the desktop whether a mail program is
// set (xdg-mime's program for mailto links, or $MAILER): this answers that
// question, and every other program goes to the test's own launcher, which
// so sees the mail commands alone. $MAILER is cleared while it lives.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "_common_code/gestione_utilita/desktop_launcher.h"

namespace pelmora::testing {

class MailDesktop {
public:
    explicit MailDesktop(ProgramLauncher launcher, std::string program = "mail.desktop")
        : mailProgram(std::move(program))
    {
        if (const char* mailer = std::getenv("MAILER"))
            savedMailer_ = mailer;
        ::unsetenv("MAILER");
        SetProgramLauncher([this, launcher = std::move(launcher)](const std::vector<std::string>& argv,
                                                                  bool capture) {
            if (argv == std::vector<std::string>{"xdg-mime", "query", "default", "x-scheme-handler/mailto"}) {
                ++queries;
                return LaunchResult{true, 0, this->mailProgram.empty() ? "" : this->mailProgram + "\n"};
            }
            return launcher(argv, capture);
        });
    }
    ~MailDesktop()
    {
        SetProgramLauncher({});
        if (savedMailer_)
            ::setenv("MAILER", savedMailer_->c_str(), 1);
    }
    MailDesktop(const MailDesktop&) = delete;
    MailDesktop& operator=(const MailDesktop&) = delete;

    // The desktop entry the desktop names for mailto links; empty when no
    // mail program is set.
    std::string mailProgram;
    // How often the desktop was asked for its mail program.
    int queries = 0;

private:
    std::optional<std::string> savedMailer_;
};

}  // namespace pelmora::testing
