// QEL_M9R.radalt.gau holds one gauge, the radar altimeter.
#include "radalt_gauge.h"

#include "../framework/module_linkage.h"

// Exported by name: a C symbol.
GAUGE_C {
constinit ModuleLinkageOf<1> Linkage = LinkageOf(&RadaltGauge);
}
