#pragma once
// A step of the program run in a child process, for what must not happen in
// the test's own process: a crash, an end of the program, a kill.
#include <grp.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace childprocess {

// Runs `body` in a child process, which ends with exit status 0 when `body`
// returns, and gives the child's wait status once the child has ended. A step
// that hangs is ended by the test's own time limit, and the child then ends
// with the test's process instead of staying behind.
inline int StatusOfChild(const std::function<void()>& body)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0) {
        ADD_FAILURE() << "no child process could be started";
        return status;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Everything written to the pipe end `fd` until its last writer closed it;
// the end is closed afterwards.
inline std::string ReadToEnd(int fd)
{
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// What `body` says when an unprivileged user (nobody) runs it, whom the
// permissions of files and folders bind (tests run as root, whom they do
// not); a test run by another user runs it as that user. "child status N"
// when it could not run to its end.
inline std::string SaidAsUnprivilegedUser(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const int status = StatusOfChild([&] {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        const std::string said = body();
        (void)!::write(pipeFds[1], said.data(), said.size());
    });
    ::close(pipeFds[1]);
    std::string said = ReadToEnd(pipeFds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child status " + std::to_string(status);
    return said;
}

}  // namespace childprocess
