// QEL_M9R.vor1.gau holds one gauge, the VOR 1 indicator.
#include "vor1_gauge.h"

#include "../framework/module_linkage.h"

// Exported by name: a C symbol.
GAUGE_C {
constinit ModuleLinkageOf<1> Linkage = LinkageOf(&Vor1Gauge);
}
