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

}  // namespace childprocess
