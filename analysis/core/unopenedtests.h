#pragma once
// Test files of the test database that the program's own reading cannot open
// (the runs of a new test read from its file, a handed-over test): each is
// told once per cause, not at every start and every refill of the grid,
// until the file opens again or fails for another cause. Kept in the main
// settings file, so that a new start remembers what was told.
#include <string>

namespace unopened_tests {

// True when the file's failure with this cause was told before; otherwise
// notes it as told now and returns false (the caller tells it).
bool TellOnce(const std::string& path, int cause);
// The file opened: a later failure of it is told again.
void Forget(const std::string& path);

}  // namespace unopened_tests
