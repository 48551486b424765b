// The plot of a run as SVG: the needles' angles over time in the top panel, each variable of
// the profile in a panel of its own below, all on one time axis, with a legend.
#pragma once

#include <cstdint>
#include <string>

#include "format/trace_csv.h"

namespace gaugehost {

void WritePlot(const Trace& trace, const std::string& path);  // HostError naming it

// How the host names a variable in a plot: what the gauges read it as, and its unit.
struct VariableName {
    std::string what, unit;
};
VariableName NameOf(uint32_t token);

}  // namespace gaugehost
