/*
 * Starts a helper program and reports whether it ran, how it ended and, on request, what it
 * printed. A call goes to the installed launcher if there is one, otherwise to the default, which
 * spawns the process, collects its output and then polls for its exit. Both waits share one
 * deadline, after which a helper that still runs is left to a background thread. The installed
 * launcher is one object for the whole process without a lock, so install it before other threads
 * launch.
 */
#include "_common_code/gestione_utilita/desktop_launcher.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora {

namespace {

ProgramLauncher& Installed() {
    static ProgramLauncher launcher;
    return launcher;
}

// A helper that opens a viewer usually returns at once; one that keeps
// running is left to finish on its own and reaped in the background.
constexpr auto kWaitLimit = std::chrono::seconds(10);

LaunchResult DefaultLaunch(const std::vector<std::string>& argv, bool captureOutput) {
    LaunchResult result;
    if (argv.empty()) return result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy on descriptor 1 does not inherit close-on-exec, so the helper keeps it while the
    // original pipe ends close.
    if (captureOutput) ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the read below could never see end of file.
    if (captureOutput) ::close(pipeFds[1]);
    if (rc != 0) {
        if (captureOutput) ::close(pipeFds[0]);
        // posix_spawnp returns the error number itself, so errno is not consulted here.
        result.error = rc;
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    if (captureOutput) {
        char buffer[4096];
        for (;;) {
            // Recomputed on each pass, so a helper that keeps printing cannot extend the total
            // wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{pipeFds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Death by a signal becomes 128 plus its number: signal 9 gives 137.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return result;
        }
        // The exit status cannot be had, so exitCode stays -1, which LaunchSucceeded accepts.
        if (done < 0 && errno != EINTR) return result;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The pid is captured by value because the thread outlives this call; its wait keeps the ended
    // helper from staying a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result;
}

}  // namespace

void SetProgramLauncher(ProgramLauncher launcher) { Installed() = std::move(launcher); }

LaunchResult LaunchProgram(const std::vector<std::string>& argv, bool captureOutput) {
    if (Installed()) return Installed()(argv, captureOutput);
    return DefaultLaunch(argv, captureOutput);
}

}  // namespace pelmora
