#pragma once
// A step of the program run in a child process, for what must not happen in
// the test's own process: a crash, an end of the program, a kill.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace childprocess {

// Runs `body` in a child process, which ends with exit status 0 when `body`
// returns, and gives the child's wait status. A child still running after a
// minute is killed, so that a step that hangs fails its test instead of
// stopping the whole run; the status is then that of the kill.
inline int StatusOfChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0) {
        ADD_FAILURE() << "no child process could be started";
        return status;
    }
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 600) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the child did not end";
            break;
        }
        // A poll on the child's state, bounded by the count above.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status;
}

}  // namespace childprocess
