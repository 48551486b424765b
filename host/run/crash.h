// Who is at fault when the process meets a fault or a hang, and the one line that says so.
//
// The host keeps here what runs now: the module's routines by their record paths (ModuleCall,
// nesting), whether the host's own code runs on the module's behalf (a
// service), and whether the loader is loading the module. From that, a fault is blamed on
// the module, the loader or the host (the rules are in host/rules.md, "Crashes and who is at
// fault"), and a routine that does not return within the time limit is reported as hung by a
// watchdog thread. Either report goes to the guard's parent when there is one (guard.h), else
// to the fatal reporter, and the process ends with the status of its kind.
//
// Everything here is process-wide: one module and one gauge per process, one thread calling
// the module.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "read/symbols.h"

namespace gaugehost {

// Names the routine of the module that runs now, for crash and hang reports; nests. The
// name must outlive the call.
class ModuleCall {
public:
    explicit ModuleCall(const std::string& routine);
    ~ModuleCall();

private:
    bool in_host_;  // whether the host's own code ran when the call began
};

// How a crash or hang in a module routine is reported before the process ends. The default
// prints one line to stderr.
using FatalReporter = std::function<void(const std::string& routine, const std::string& what, int status)>;
void SetFatalReporter(FatalReporter reporter);
// The time limit of every routine of the module, in seconds; UseTimeLimit sets the one
// GAUGEHOST_TIME_LIMIT gives, else `default_seconds` (guard.h, TimeLimit).
void SetCallTimeLimit(double seconds);
void UseTimeLimit(double default_seconds);

// Reports a crash or hang and ends the process with `status` (guard.h).
[[noreturn]] void Fatal(const std::string& routine, const std::string& what, int status);

// The innermost routine of the module that runs now, or empty.
std::string CurrentRoutine();

// Tells `listener` the stack of the thread that calls the module (from the bottom of its
// reserve to the top of the pages in use) and the thread's id: at once when a routine of the
// module has run, and whenever that thread changes. The service gate holds every service
// call to it.
void ListenForModuleThread(void (*listener)(uint32_t low, uint32_t high, uint32_t thread));

// The module as crash reports name it, and where its image lies once it is loaded.
void BlameModule(const std::string& name);
void BlameModuleImage(uint32_t base, uint32_t size);
// The builder's own names of its routines (read/symbols.h): a fault in the module's code is
// told by them too, `Module.gau+0x1055 (NeedleAngle+0x15)`. None: as by offset alone.
void BlameModuleSymbols(ModuleSymbols symbols);

// While one lives, the host's own code runs on the module's behalf (a service): a fault then
// is the host's. Nests.
class HostWork {
public:
    HostWork();
    ~HostWork();
    HostWork(const HostWork&) = delete;
    HostWork& operator=(const HostWork&) = delete;

private:
    bool outer_;
};

// While one lives, the loader loads the module at `full_path` (and calls its entry routine).
// The loader catches what the entry routine raises and fails LoadLibrary with a bare error
// number, so the exceptions met are noted as they happen, each blamed as a crash would be.
class LoadWatch {
public:
    explicit LoadWatch(const std::string& full_path);
    ~LoadWatch();
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;
    // LoadLibrary failed with `error`: when an exception met while loading makes that error,
    // it ended the load, and it is reported as the crash it is (Fatal). Else returns.
    static void stop_on_fault(uint32_t error);
};

// GAUGEHOST_TEST_HOST_FAULT is set: DrawElements is to trip over a null pointer, for the
// tests of the host's own blame only.
bool HostFaultWanted();

// The module of this process whose image holds `address` (its handle, and its full path in
// `path`), or null for an address in no module.
void* ModuleHolding(uint32_t address, std::string& path);

}  // namespace gaugehost
