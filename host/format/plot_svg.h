// The plot of a run as SVG: the needles' angles over time in the top panel, each variable of
// the profile in a panel of its own below, then a lane for each failure showing when it is
// on, all on one time axis, with a legend. Variables and failures are labelled by the names
// in force (format/names_csv.h), each variable's axis in its unit and spanning its range.
#pragma once

#include <cstdint>
#include <string>

#include "format/names_csv.h"
#include "format/trace_csv.h"

namespace gaugehost {

void WritePlot(const Trace& trace, const NameBook& names, const std::string& path);  // HostError naming it

}  // namespace gaugehost
