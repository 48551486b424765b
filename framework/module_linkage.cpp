#include "module_linkage.h"

void GAUGE_CALL ModuleStart() {}
void GAUGE_CALL ModuleStop() {}

constinit ImportEntry ImportTable[2] = {
    {PanelServicesImportId, nullptr},
    {0, nullptr},
};

// Windows calls this on process and thread attach and detach. There is nothing to set up or
// tear down, and the module keeps no copy of its handle: the host passes it to each gauge's
// Install routine.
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
