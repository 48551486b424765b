// The services table's numbers, counted the same by modules and hosts: the slot of each panel
// service, how many slots a module's view of the table holds, and how many a host's table
// has. Numbers only, so that a stand-in host (a test, a project's own load test) takes them
// without the rest of the framework.
#pragma once

enum PanelServiceSlot : int {
    QueryElementsSlot = 24,
    InstallElementsSlot = 25,
    InitializeElementsSlot = 26,
    UpdateElementsSlot = 27,
    GenerateElementsSlot = 28,
    DrawElementsSlot = 29,
    KillElementsSlot = 31,
    InstallMouseAreasSlot = 32,
    RegisterMouseAreasSlot = 33,
    UnregisterMouseAreasSlot = 34,
    InitializeVariableSlot = 38,
    RefreshVariableSlot = 40,
};

// A module calls no slot past the last service: its view of the table ends there.
constexpr int ModuleServiceSlots = RefreshVariableSlot + 1;
// A host's table is longer, every slot without a service a trap, since a call with unknown
// arguments cannot be returned from.
constexpr int ServiceSlots = 64;
static_assert(ServiceSlots >= ModuleServiceSlots, "a host's table holds every slot a module calls");
