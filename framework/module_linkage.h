// The two records a gauge module exports, by name and as data: `ImportTable` (ordinal 1),
// into which the host writes its PanelServices table, and `Linkage` (ordinal 2), which tells
// the host what the module is and lists its gauges.
#pragma once

#include "gauge_records.h"

struct PanelServices;

GAUGE_RECORDS_BEGIN

struct ImportEntry {
    uint32_t import_id;              // 0x0F: the host's PanelServices table; 0 ends the table
    PanelServices* import_pointer;   // host: written when the host binds the module
};

typedef void(GAUGE_CALL* ModuleRoutine)();

struct ModuleLinkage {
    uint32_t module_id;              // 0x13, a host code
    ModuleRoutine module_start;
    ModuleRoutine module_stop;
    uint32_t module_flags;
    uint32_t module_priority;
    uint32_t module_version;
    GaugeHeader* gauges[2];          // the module's one gauge, then null
};

GAUGE_RECORDS_END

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
GAUGE_C ModuleLinkage Linkage;
