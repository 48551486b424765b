// gaugehost's own output, kept apart from the module's. The module and gaugehost may share
// one C runtime (msvcrt.dll) and so one stdout: what gaugehost prints goes through streams
// of its own on copies of the standard handles taken before any module is loaded, while the
// process's standard handles and the C runtime's stdout and stderr are pointed at a file that
// is read back when the command ends, onto gaugehost's stderr, each line marked
// "module output: ". A module's
// line can then never pass for one of gaugehost's: not in a report, not in a --json document,
// not among the checking process's findings.
//
// Every file of gaugehost names its streams through own_stdio.h, which the build puts before
// each of them: stdout and stderr there are OwnStream(1) and OwnStream(2).
#pragma once

#include <cstdio>
#include <string>

namespace gaugehost {

constexpr const char* ModuleOutputMark = "module output: ";

// Call once, before the module is loaded; later calls do nothing. `guarded`: this is a
// guarded child, whose file of the module's output outlives a fatal end for the parent to
// show (run/guard.h); its name is returned, for GuardModuleOutputFile. `place`: the folder
// that file goes in (a Windows path), the temporary folder when empty.
std::string KeepOwnStreams(bool guarded, const std::string& place = "");
// gaugehost's stdout (1) and stderr (2): the C runtime's own until KeepOwnStreams.
FILE* OwnStream(int fd);
// The handle gaugehost's own stream `fd` writes to, for a process it starts that is to
// print as gaugehost does.
void* OwnHandle(int fd);
// What a guarded child's module printed and the child did not show itself (it ended
// fatally), each line marked; the file is removed. Empty when there is none.
std::string TakeModuleOutput(const std::string& file);
// The C runtime's stdout (1) and stderr (2), which a module that uses msvcrt.dll writes to.
FILE* CrtStream(int fd);

}  // namespace gaugehost
