// Calls a routine of the module as __stdcall and measures what it did to the stack pointer.
//
// A __stdcall routine removes its own arguments; one that does not (a __cdecl routine given
// where the host expects __stdcall) or that removes more would leave the host's stack off
// by that many bytes and crash it later, far from the fault. The call goes through a small
// assembly thunk that saves the stack pointer and the registers the routine must keep in
// memory of its own, pushes the arguments, calls, then restores all of them whatever the
// routine did, and returns the difference. The rest of the state the host's code relies on is
// put back too (segment registers, direction flag, x87 and SSE control), so that a routine
// that breaks it is not followed by a fault in the host's code, blamed on the host.
//
// Calls may nest (a value routine runs inside a service called by on_update), but all run
// on one thread.
#pragma once

#include <cstdint>
#include <string>

namespace gaugehost {

struct CheckedCall {
    int32_t left = 0;   // bytes the routine left on the stack: 0 when it kept the contract,
                        // 4 for a __cdecl routine of one 32-bit argument, < 0 when it removed too many
    double value = 0;   // what a value routine returned (x87 st(0)), when asked for
    uint32_t returned = 0;  // eax: what an integer-returning routine (the entry routine) returned
};

// Pushes `count` 32-bit arguments (args[0] last, so it lies nearest the return address),
// calls `routine`, and takes its float64 result when `takes_value`.
CheckedCall CallChecked(const void* routine, const uint32_t* args, uint32_t count, bool takes_value);

// What `routine` did wrong to the stack in call `r`, as a contract fault, when it took `own`
// bytes of arguments; empty when it removed exactly those.
std::string StackFault(const std::string& routine, const CheckedCall& r, uint32_t own);

// A pointer as the 32-bit word a routine of the module is given or gives.
inline uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace gaugehost
