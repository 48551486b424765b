// @NAME@.gau: the gauges it holds, in the order the host finds them.
#include "gauges.h"

#include "../framework/module_linkage.h"

// Exported by name (module.def): a C symbol. Add a gauge by listing its header here and
// raising the count.
GAUGE_C {
constinit ModuleLinkageOf<1> Linkage = LinkageOf(&DialGauge);
}
