#include "module_linkage.h"

#include "lifecycle.h"

static void GAUGE_CALL ModuleStart() {}
static void GAUGE_CALL ModuleStop() {}

constinit ImportEntry ImportTable[2] = {
    {PanelServicesImportId, nullptr},
    {0, nullptr},
};

constinit ModuleLinkage Linkage = {
    .module_id = GaugeModuleId,
    .module_start = ModuleStart,
    .module_stop = ModuleStop,
    .module_flags = 0,
    .module_priority = 0,
    .module_version = 0,
    .gauges = {&ModuleGauge, nullptr},
};

// Windows calls this on process and thread attach and detach. There is nothing to set up or
// tear down, and the module keeps no copy of its handle: the host passes it to GaugeInstall.
GAUGE_C int GAUGE_CALL DllMain(void* module, uint32_t reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}

#if defined(_MSC_VER)
// The MSVC ABI marks every object that uses floating point with a reference to this symbol,
// which the C runtime would define; a module without a runtime defines it itself.
GAUGE_C int _fltused = 0;
#endif
