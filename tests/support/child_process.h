#pragma once
// A step of the program run in a child process, for what must not happen in
// the test's own process: a crash, an end of the program, a kill.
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

}  // namespace childprocess
