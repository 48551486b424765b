// The host's panel services, as a module calls them: each call reads the table's address
// from ImportTable anew and calls through its slot (service_slots.h). Every service removes
// its own arguments (callee-cleans) and returns nothing the module reads; none may be called
// before the host has bound ImportTable, and a module calls no slot but these twelve.
//
// The element services take the gauge's root element (its Background), never the root list,
// and act on the whole tree. lifecycle.h makes every call but RefreshVariable; a gauge's own
// code calls only RefreshVariable, from a value routine.
#pragma once

#include "module_linkage.h"
#include "service_slots.h"

// The host's table of routine pointers, as far as a module reads it.
struct PanelServices {
    void* slot[ModuleServiceSlots];
};

namespace panel {

template <class Routine>
inline Routine Service(PanelServiceSlot slot) {
    // Read anew on every call: the host may bind or rebind the table at any time before it
    // calls the module.
    PanelServices* table = *static_cast<PanelServices* volatile*>(&ImportTable[0].import_pointer);
    return reinterpret_cast<Routine>(table->slot[slot]);
}

typedef void(GAUGE_CALL* ElementService)(ElementHeader* root);
typedef void(GAUGE_CALL* ElementServiceWithArgument)(ElementHeader* root, uint32_t argument);
typedef void(GAUGE_CALL* MouseAreaService)(MouseArea* areas, GaugeHeader* gauge);
typedef void(GAUGE_CALL* MouseInstallService)(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size);
typedef void(GAUGE_CALL* VariableService)(ModuleVariable* variable);

}  // namespace panel

// From the gauge's Query routine.
inline void QueryElements(ElementHeader* root) {
    panel::Service<panel::ElementService>(QueryElementsSlot)(root);
}
// Loads every element's picture by `image_id` from the module `resource_handle` names and
// points the Background's `image` at the loaded image before it returns. From Install.
inline void InstallElements(ElementHeader* root, uint32_t resource_handle) {
    panel::Service<panel::ElementServiceWithArgument>(InstallElementsSlot)(root, resource_handle);
}
// From Initialize, after the gauge's own variables are bound.
inline void InitializeElements(ElementHeader* root) {
    panel::Service<panel::ElementService>(InitializeElementsSlot)(root);
}
// Brings each needle's `source` up to date and calls its value routine, an element before
// its children. From Update.
inline void UpdateElements(ElementHeader* root) {
    panel::Service<panel::ElementService>(UpdateElementsSlot)(root);
}
inline void GenerateElements(ElementHeader* root, uint32_t phase) {
    panel::Service<panel::ElementServiceWithArgument>(GenerateElementsSlot)(root, phase);
}
inline void DrawElements(ElementHeader* root) {
    panel::Service<panel::ElementService>(DrawElementsSlot)(root);
}
// Releases the tree and what the host keeps in its records. From Kill, last.
inline void KillElements(ElementHeader* root) {
    panel::Service<panel::ElementService>(KillElementsSlot)(root);
}
// `size`: the loaded Background's pixel size, right after the first word of its image.
// Then Register makes the list live; Unregister, from Kill, withdraws it. `gauge` is the
// gauge's own header.
inline void InstallMouseAreas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
    panel::Service<panel::MouseInstallService>(InstallMouseAreasSlot)(areas, gauge, size);
}
inline void RegisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) {
    panel::Service<panel::MouseAreaService>(RegisterMouseAreasSlot)(areas, gauge);
}
inline void UnregisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) {
    panel::Service<panel::MouseAreaService>(UnregisterMouseAreasSlot)(areas, gauge);
}
// Binds one of the gauge's own variables, from Initialize. Never a needle's `source`: the
// host binds those with the tree.
inline void InitializeVariable(ModuleVariable* variable) {
    panel::Service<panel::VariableService>(InitializeVariableSlot)(variable);
}
// Leaves the host variable's current value in `value` of a variable Initialize bound. The
// one service a value routine may call.
inline void RefreshVariable(ModuleVariable* variable) {
    panel::Service<panel::VariableService>(RefreshVariableSlot)(variable);
}
