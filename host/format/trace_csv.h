// What `gaugehost play` records of a run, and the files made from it: the trace (CSV), its
// comparison with a stored trace, and the plot (SVG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost::tool {

struct TraceNeedle {
    std::string name;  // needle1, needle2, ... in walk order
    std::string path;  // of its record
    uint32_t token = 0;
};

struct TraceRow {
    double time = 0;
    std::vector<double> variables;  // in the profile's column order
    std::vector<double> values;     // what each needle's value routine returned
    std::vector<double> angles;     // where each needle stands, degrees clockwise
};

struct Trace {
    std::string gauge;
    std::string profile;
    int rate = 0;
    std::vector<uint32_t> tokens;
    std::vector<TraceNeedle> needles;
    std::vector<TraceRow> rows;  // one per update
};

// `update,time,` then the tokens, then `needleN.value,needleN.angle` for each needle.
std::string TraceHeader(const Trace& trace);
void WriteTrace(const Trace& trace, const std::string& path);

// Compares the run with a stored trace: empty when every angle lies within `tolerance`
// degrees of the stored one, else one line naming the first update, needle and angle that
// differ (or what keeps the two from being compared).
std::string CompareTrace(const Trace& trace, const std::string& stored_path, double tolerance);

void WritePlot(const Trace& trace, const std::string& path);

// How the host names a variable in a plot: what the gauges read it as, and its unit.
struct VariableName {
    std::string what, unit;
};
VariableName NameOf(uint32_t token);

}  // namespace gaugehost::tool
