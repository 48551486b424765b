// The door every service call of the module comes through.
//
// A module calls a service as __stdcall and may break its contract around the call: a
// damaged one calls with es null or the direction flag set, with the x87 or SSE unit set to
// trap on every inexact result, and, after the return, uses eax, ecx or edx as if they held
// its own values, or reads stack slots below its own stack pointer. Without the gate, the
// host's code would fault on the module's state (and be blamed for it), and the module would
// find pointers into the host's memory in those registers and slots and write through them,
// so that the host crashed later, as itself.
//
// Each slot of each services table is an entry of the gate. It puts ds and es flat, clears
// the direction flag, saves the module's x87 state and MXCSR and loads the host's own, and
// calls the host's function with the module's arguments. On the return it puts back the
// module's x87 state, MXCSR, ds and es and the registers the module keeps (ebx, esi, edi,
// ebp), leaves eax, ecx, edx and xmm0 to xmm7 zero, and fills the 1 KiB below the module's
// stack pointer, where the service's frames lay, with the address of the stray-return trap
// (checked_call.h), as a routine's own call fills it. A call whose stack pointer lies outside
// the thread's stack (a damaged module pointed it into memory of the host's) never reaches
// the host's function: it is reported as the calling routine's crash.
#pragma once

#include <cstdint>
#include <string>

namespace gaugehost {

// Entries of the gate: one per slot of the two services tables.
constexpr int ServiceGateEntries = 128;

// Makes entry `index` call `function`, a __stdcall function of `words` 32-bit arguments, and
// returns the entry's address, for a slot of a services table; `service` names what it calls
// in a report of a call that did not reach it ("QueryElements", "panel service slot 3").
//
// The gate holds each call to the stack of the thread that calls the module, as crash.h
// tells it: a service called with the stack pointer outside that stack, or from another
// thread, is the calling routine's crash, reported before the host's code runs on that
// memory. Until a routine has run, any stack pointer passes.
void* ServiceGate(int index, void* function, uint32_t words, const std::string& service);

}  // namespace gaugehost
