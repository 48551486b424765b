// The checker: named checks of a gauge module, each passed, failed or skipped with details
// that name the record and field at fault.
//
// Checks of the file (format, exports, records, pictures, version block) read the module
// file without running any of it. Checks of the gauge's life run in a child process, the
// same program started with a hidden command, so that a module that crashes or hangs is
// reported as a crash or hang in a named routine; the checks after it are then skipped.
#pragma once

#include <string>
#include <vector>

namespace gaugehost {

// The hidden command that runs one life of a module for the checker.
constexpr const char* LifeCommand = "__life";

struct CheckInfo {
    const char* name;
    const char* description;
    bool in_child;  // calls into the module
};

void ListChecks();
// Prints the results for each module; returns 0 only when every check of every module passed.
int RunChecks(const std::vector<std::string>& modules, bool only_failed);
// The child's side: runs the life checks of one module and writes their results to stdout.
int RunLife(int argc, char** argv);

}  // namespace gaugehost
