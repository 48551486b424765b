// Checks the loader's call of a module's entry routine against the calling contract.
//
// The loader calls the entry routine itself, and keeps its own stack around the call, so a
// wrong entry routine would pass unseen. Told by the loader (its DLL notification) that the
// module is mapped, before its entry routine runs, the watch puts a checking thunk
// (checked_call.h) in the loader's record of the module's entry point, for the
// process-attach call made while it loads the module. Other calls of the entry routine
// (other threads' attach and detach, the last detach) go straight through.
//
// Usage, around LoadLibrary:
//     EntryWatch watch(full_path);
//     HMODULE m = LoadLibraryA(full_path.c_str());
//     if (!watch.fault().empty()) ...  // "the module's entry routine (DllMain) left 12 bytes ..."
//
// One load at a time, on the thread that calls the module.
#pragma once

#include <string>

namespace gaugehost {

// How reports name the module's entry routine.
extern const std::string EntryRoutine;

class EntryWatch {
public:
    explicit EntryWatch(const std::string& path);  // the module's path; its file name is matched
    ~EntryWatch();
    EntryWatch(const EntryWatch&) = delete;
    EntryWatch& operator=(const EntryWatch&) = delete;
    // What the entry routine did wrong to the stack; empty when it kept the contract or was
    // not seen.
    const std::string& fault() const;
};

}  // namespace gaugehost
