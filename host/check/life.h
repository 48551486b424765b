// The checking process: the same program started with a hidden command, so that a module
// that crashes or hangs ends only that process and is reported as a crash or hang in a named
// routine. The two ends of its pipe: life_child.cpp runs in the checking process,
// life_parent.cpp in the checker that starts it and reads its lines.
//
//     gaugehost __life MODULE --records    loads the module, walks its records as loaded
//                                          and checks them and their pictures
//     gaugehost __life MODULE --gauge N    drives the life of gauge N of Linkage.gauges
//
// It writes lines of the form, CHECK being a check's name
//     begin CHECK                      before the step of that check
//     result CHECK STATUS PATH<tab>TEXT   one line per finding; PATH may be empty
//     gauge INDEX<tab>NAME<tab>BROKEN   each gauge of Linkage.gauges as loaded; BROKEN says
//                                      why the host cannot drive it, or is empty
//     unloadable TEXT                  the module did not load, so no records were walked
//     fatal TEXT                       a crash or hang, just before the process ends
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "run/guard.h"

namespace gaugehost::check {

constexpr const char* LifeCommand = "__life";

// The child's side; returns its exit status.
int RunLife(int argc, char** argv);

// Runs this program with `arguments` as a guarded child (run/guard.h) with its output in
// a pipe: its time limit is the one its routines have, and a fault it cannot report itself
// is still told in `outcome`. Returns false, with `error`, when it could not start.
bool RunCaptured(const std::string& arguments, std::string& output, ChildOutcome& outcome, std::string& error);

// The parent's side: runs the child with `args` after the module's path, folds its findings
// into `r`, and returns the step it was in when it ended badly (empty when it ended well),
// with what happened in `ended`.
struct ChildEnd {
    std::optional<CheckId> step;  // the step whose check the ending belongs to
    std::string what;      // "crashed (...) in Linkage.gauges[0]->on_update", "hung ..."
    bool unloadable = false;
    bool failed_step = false;  // a step ended with a failure the host refused to go past
    std::vector<GaugeSummary> gauges;  // as the records walk found them
    std::optional<CheckId> begun;      // the last step it began
    size_t module_lines = 0;           // what the module printed, marked, which no report holds
};
// `label`, when not empty, goes before each passing detail ("Linkage.gauges[1]: ...").
ChildEnd RunChild(const std::string& module, const std::string& args, Results& r, const std::string& label = "");
// The lines the checking process wrote, folded into `r`: what RunChild reads before it
// adds how the process ended. A check it names that this side does not know is a failure
// of the step it came in (loads before any), so that nothing it says is lost.
ChildEnd ReadChildLines(const std::string& output, Results& r, const std::string& label = "");

}  // namespace gaugehost::check

namespace gaugehost {
struct GaugeModel;
}
namespace gaugehost::check {
// Each gauge of a walked module, and why the host cannot drive it.
std::vector<GaugeSummary> Summaries(const GaugeModel& model);
}  // namespace gaugehost::check
