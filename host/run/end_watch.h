// Watches the ways a module can end the process itself, so that its end is told for what it
// is: "ended the process by calling ExitProcess(0) in Linkage.gauges[0]->on_update", not a
// crash with no stack left to report from.
//
// The module reaches ExitProcess, TerminateProcess (of its own process), exit, _exit, _Exit
// and abort through its import address table; the watch points each such entry at a
// stand-in of the host's that reports the end, with the routine that made it, and ends the
// process as a fault of the module (status 3). A C++ runtime linked into the module says why
// it aborts on stderr first ("terminate called after throwing an instance of ..."), so the
// module's writes to stderr through the C runtime (fputs, fwrite, fprintf, vfprintf) pass
// through a keeper of the last text written, and the report of an abort quotes it.
//
// Usage: WatchProcessEnds(module) once the module's imports are bound (before its entry
// routine runs, and again after LoadLibrary: a second call changes nothing). Only entries
// that hold the very functions of this process's kernel32, msvcrt or ucrtbase are changed.
#pragma once

namespace gaugehost {

void WatchProcessEnds(void* module);

}  // namespace gaugehost
