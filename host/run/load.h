// Loading a module's DLL as the simulator does, and freeing it: the one place that calls
// LoadLibrary and FreeLibrary on a module, for the host (GaugeHost::load) and for the
// checker's reading of the records as loaded alike.
//
// The load runs as a call of the module's entry routine (ModuleCall, so a hang is reported
// as the entry routine's), with the loader's call of the entry routine checked against the
// calling contract (entry_watch.h) and the exceptions met while loading noted (crash.h). A
// load that a fault ended is reported here, as the crash it is, for every caller alike;
// what to make of the entry routine's stack is the caller's: the host stops on it, the
// checker reports it in its life step.
#pragma once

#include <cstdint>
#include <string>

namespace gaugehost {

struct LoadedLibrary {
    void* module = nullptr;   // the module's handle; null when LoadLibrary failed
    uint32_t error = 0;       // Windows' error number, when it failed without a fault
    std::string entry_fault;  // what the entry routine did wrong to the stack; empty when none
};

// `given` as the user gave it, made a full path when it can be (the loader then searches no
// folder for the module itself).
std::string FullPath(const std::string& given);

// Loads the module at `full_path` (FullPath of what the user gave); a fault that ends the
// load ends the process with its crash report.
LoadedLibrary LoadModuleLibrary(const std::string& full_path);
// The module's entry routine runs again here, for the last detach.
void FreeModuleLibrary(void* module);

}  // namespace gaugehost
