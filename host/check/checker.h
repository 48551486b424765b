// The checker: named checks of gauge modules, each passed, failed, warned about or skipped,
// with details that name the record and field at fault.
//
// Checks of the file (format, exports, imports, version block) read the module file without
// running any of it. The records and pictures are judged as the simulator sees them, in the
// loaded image after the entry routine has run; when the module does not load, they are
// judged from the file, and every such finding says so. The life of each gauge runs in a
// child process of its own (life.h), so that a module that crashes or hangs is reported as
// a crash or hang in a named routine; the checks after it are then skipped.
#pragma once

#include <string>
#include <vector>

#include "check.h"
#include "check_profile.h"

namespace gaugehost::check {

struct ModuleReport {
    std::string path;
    bool readable = true;  // false: the file could not be opened at all
    std::vector<GaugeSummary> gauges;
    // The selected checks, and the check of any step the module crashed or hung in, chosen
    // or not: a crash or hang always fails the run.
    Results results;
};

ModuleReport CheckModule(const std::string& path, const Options& options);

}  // namespace gaugehost::check
