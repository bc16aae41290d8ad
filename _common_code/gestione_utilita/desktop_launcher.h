#pragma once
// Runs a desktop helper program (xdg-open, xdg-mime, xdg-email) from an
// argument vector, never through a shell, so a path, address or subject can
// never change what is run. Tests install their own launcher and see the exact
// arguments; nothing real is started in CI.
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

struct LaunchResult {
    bool started = false;  // the program could be run at all
    // Its exit status once it ended; -1 while it still runs (a helper that
    // stays in the foreground with the opened program counts as started).
    int exitCode = -1;
    std::string output;  // standard output, when asked for
    // The system's error number when the program could not be started.
    int error = 0;
};

// argv[0] is looked up on PATH.
using ProgramLauncher = std::function<LaunchResult(const std::vector<std::string>& argv, bool captureOutput)>;

// Installs the launcher; an empty one restores the default.
void SetProgramLauncher(ProgramLauncher launcher);
LaunchResult LaunchProgram(const std::vector<std::string>& argv, bool captureOutput = false);

// True when the helper ran and did not report a failure.
inline bool LaunchSucceeded(const LaunchResult& r) { return r.started && (r.exitCode == 0 || r.exitCode == -1); }

}  // namespace pelmora
