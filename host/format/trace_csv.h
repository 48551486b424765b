// The trace of a run, what `gaugehost play` records of it: one row per update, as CSV, and
// the comparison of a run with a stored trace. The numbers are written so that the same run
// gives the same text on every machine: times to the microsecond, angles to the millionth of
// a degree, other values to 9 digits (the flag word whole).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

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
    std::vector<bool> failed;       // whether each failure of the profile is on (plotted, not written)
};

struct Trace {
    std::string gauge;
    std::string profile;
    int rate = 0;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> failures;  // the profile's fail:KEY columns, in column order (plotted, not written)
    std::vector<TraceNeedle> needles;
    std::vector<TraceRow> rows;  // one per update
};

// `update,time,` then the tokens, then `needleN.value,needleN.angle` for each needle.
std::string TraceHeader(const Trace& trace);
void WriteTrace(const Trace& trace, const std::string& path);  // HostError naming it

// Compares the run with a stored trace: empty when every angle lies within `tolerance`
// degrees of the stored one, else one line naming the first update, needle and angle that
// differ (or what keeps the two from being compared). A stored trace that cannot be read is a
// HostError.
std::string CompareTrace(const Trace& trace, const std::string& stored_path, double tolerance);
// The same with the stored trace's text, read from `stored_path` already.
std::string CompareTraceText(const Trace& trace, const std::string& text, const std::string& stored_path, double tolerance);

}  // namespace gaugehost
