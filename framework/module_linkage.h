// The two records a gauge module exports, by name and as data: `ImportTable` (ordinal 1),
// into which the host writes its PanelServices table, and `Linkage` (ordinal 2), which tells
// the host what the module is and lists its gauges. The framework defines ImportTable, the
// entry routine and the module's start and stop routines; each module defines its Linkage,
// the one record that says which gauges it holds:
//
//     GAUGE_C {
//     constinit ModuleLinkageOf<2> Linkage = LinkageOf(&DialGauge, &KnobGauge);
//     }
//
// and exports both records by a .def file:
//
//     LIBRARY "MY_PANEL.gau"
//     EXPORTS
//         ImportTable @1 DATA
//         Linkage     @2 DATA
#pragma once

#include "gauge_records.h"

struct PanelServices;

GAUGE_RECORDS_BEGIN

// One entry of ImportTable; the table ends with {0, null}.
struct ImportEntry {
    uint32_t import_id;              // 0x0F: the host's PanelServices table; 0 ends the table
    PanelServices* import_pointer;   // host: written when the host binds the module, before
                                     // it calls any routine of the module
};

// `module_start` and `module_stop`: the host may call the first after binding the module and
// the second before unloading it. They take nothing and do nothing.
typedef void(GAUGE_CALL* ModuleRoutine)();

// What the module is and which gauges it holds. Nothing in it changes at run time.
template <unsigned GaugeCount>
struct ModuleLinkageOf {
    uint32_t module_id;              // 0x13, a host code
    ModuleRoutine module_start;
    ModuleRoutine module_stop;
    uint32_t module_flags;           // 0
    uint32_t module_priority;        // 0
    uint32_t module_version;         // 0
    GaugeHeader* gauges[GaugeCount + 1];  // inline: each gauge's header in order, then null
};

GAUGE_RECORDS_END

// A module of one gauge, as both of ours are: 32 bytes.
using ModuleLinkage = ModuleLinkageOf<1>;

constexpr uint32_t PanelServicesImportId = 0x0F;
constexpr uint32_t GaugeModuleId = 0x13;

static_assert(sizeof(ImportEntry) == 8);
static_assert(offsetof(ImportEntry, import_pointer) == 4);
static_assert(sizeof(ModuleLinkage) == 32);
static_assert(offsetof(ModuleLinkage, module_start) == 4);
static_assert(offsetof(ModuleLinkage, module_stop) == 8);
static_assert(offsetof(ModuleLinkage, module_flags) == 12);
static_assert(offsetof(ModuleLinkage, module_priority) == 16);
static_assert(offsetof(ModuleLinkage, module_version) == 20);
static_assert(offsetof(ModuleLinkage, gauges) == 24);

// Defined by the framework in every module.
GAUGE_C ImportEntry ImportTable[2];
void GAUGE_CALL ModuleStart();
void GAUGE_CALL ModuleStop();

// The Linkage of a module holding `gauges`, in the order given: the framework's fixed values,
// the gauges, then the null that ends the list.
template <class... Gauges>
constexpr ModuleLinkageOf<sizeof...(Gauges)> LinkageOf(Gauges*... gauges) {
    static_assert(sizeof...(Gauges) > 0, "a module holds at least one gauge");
    static_assert(sizeof(ModuleLinkageOf<sizeof...(Gauges)>) == 24 + 4 * (sizeof...(Gauges) + 1));
    return {
        .module_id = GaugeModuleId,
        .module_start = ModuleStart,
        .module_stop = ModuleStop,
        .module_flags = 0,
        .module_priority = 0,
        .module_version = 0,
        .gauges = {gauges..., nullptr},
    };
}
