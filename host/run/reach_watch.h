// The watch on what a module reaches past the panel's services (host/rules.md, "Reaching
// outside"): each call of it to a function of read/reach_table.h, told by the routine that
// runs, the function, its arguments and what came of it.
//
//     WatchReach(module, full_path, symbols);  // after LoadLibrary: its import tables point at thunks
//     ... the module's routines run ...
//     for (const ReachedCall& c : ReachedCalls()) puts(ReachLine(c).c_str());
//
// A thunk per watched function and real address, in memory of its own, enters the host's
// code with the function's row; the host reads the arguments (only where their memory is
// readable), calls the real function with them as the module's own routine would, and keeps
// the tally. The thunks live as long as the process, so a module freed and loaded again, or
// a second module, shares them. Process-wide, like the crash blame.
#pragma once

#include <string>
#include <vector>

#include "read/symbols.h"

namespace gaugehost {

// Points the import address table and the delay-load one of the module at `module` (its
// file at `full_path`, its own folder being the one that holds it) at the thunks of the
// watched functions they hold, as resolved now; a delay-loaded entry not yet resolved is
// watched through GetProcAddress, which its delay-load helper calls.
void WatchReach(void* module, const std::string& full_path, const ModuleSymbols& symbols);

struct ReachedCall {
    std::string routine;  // `Linkage.gauges[0]->on_install (Install)`
    std::string call;     // `CreateFileW("C:\x", read)`
    std::string result;   // `refused, Windows error 3: The system cannot find the path specified.`
    bool warning = false; // refused, or outside the module's own folder
    int count = 0;
};

// Every distinct call so far, in the order each was first made. When the process is about to
// end on a fault, `wait` false gives none rather than wait for a tally the fault interrupted.
std::vector<ReachedCall> ReachedCalls(bool wait = true);

// `ROUTINE called CALL: RESULT`, and `(N calls)` when it was made more than once.
std::string ReachLine(const ReachedCall& call);

// The warnings among them on stderr, one line each after "gaugehost: warning: ".
void TellReached();
// Those not told yet by this function, each once and without its count: for a process that
// runs until it is ended, the view's gauge process.
void TellNewlyReached();

}  // namespace gaugehost
