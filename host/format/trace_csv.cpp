/*
 * Writes a run's trace as CSV and compares a run with stored CSV text. Both directions build their
 * lines with TraceHeader and Row, so a change to the layout or to a number's format also makes
 * traces already stored disagree. The comparison goes line by line and stops at the first
 * difference: header, update number, time and variables must match as text, and only angles get a
 * tolerance.
 */
#include "trace_csv.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "format/output_file.h"
#include "read/text.h"

namespace gaugehost {

namespace {

// NaN and infinity are spelled out here because printf's text for them varies between C libraries
// ("nan" or "-nan", for instance).
std::string Format(const char* format, double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char b[40];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string Time(double t) { return Format("%.6f", t); }
std::string Angle(double a) { return Format("%.6f", a); }
std::string Value(double v) { return Format("%.9g", v); }
// Nine digits are too few for a full flag word: 4294967295 would come out as 4.2949673e+09.
std::string Variable(uint32_t token, double v) {
    return token == FlagWordToken ? std::to_string(uint32_t(v)) : Value(v);
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) out.push_back(field);
    // std::getline gives no field after a final comma, so "a,b," would count as two fields instead
    // of three.
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

// The field order must stay that of TraceHeader. Each row needs an entry in `variables` for every
// token, and in `values` and `angles` for every needle.
std::string Row(const Trace& t, size_t i) {
    const TraceRow& r = t.rows[i];
    std::string s = std::to_string(i) + "," + Time(r.time);
    for (size_t c = 0; c < t.tokens.size(); ++c) s += "," + Variable(t.tokens[c], r.variables[c]);
    for (size_t n = 0; n < t.needles.size(); ++n) s += "," + Value(r.values[n]) + "," + Angle(r.angles[n]);
    return s;
}

}  // namespace

std::string TraceHeader(const Trace& trace) {
    std::string s = "update,time";
    for (uint32_t token : trace.tokens) s += "," + std::to_string(token);
    for (const TraceNeedle& n : trace.needles) s += "," + n.name + ".value," + n.name + ".angle";
    return s;
}

void WriteTrace(const Trace& trace, const std::string& path) {
    std::string text = TraceHeader(trace) + '\n';
    for (size_t i = 0; i < trace.rows.size(); ++i) text += Row(trace, i) + '\n';
    WriteOutputFile(path, text);
}

std::string CompareTrace(const Trace& trace, const std::string& stored_path, double tolerance) {
    const std::optional<std::string> text = ReadWholeFile(stored_path);
    if (!text) throw HostError("cannot read the expected trace " + Shown(stored_path));
    return CompareTraceText(trace, *text, stored_path, tolerance);
}

std::string CompareTraceText(const Trace& trace, const std::string& text, const std::string& stored_path, double tolerance) {
    std::istringstream in(text);
    // A stored file with CRLF line ends compares equal to one with LF.
    auto strip = [](std::string& s) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
    };
    std::string line;
    std::getline(in, line);
    strip(line);
    const std::string header = TraceHeader(trace);
    if (line != header)
        return Shown(stored_path) + " line 1: its columns are '" + line + "', this run's '" + header +
               "': another gauge or another profile's variables";
    // The index of the first needle's value; its angle is one further on. With two tokens this is
    // 4, so needle1's angle is field 5 and needle2's is field 7.
    const size_t first_angle = 2 + trace.tokens.size();
    size_t i = 0;
    for (; std::getline(in, line); ++i) {
        strip(line);
        // A blank line ends the stored trace, and nothing after it is read.
        if (line.empty()) break;
        const std::string where = Shown(stored_path) + " line " + std::to_string(i + 2);
        if (i >= trace.rows.size())
            return where + ": the stored trace goes on past this run's last update, " + std::to_string(trace.rows.size() - 1);
        const std::vector<std::string> stored = Split(line);
        const std::vector<std::string> run = Split(Row(trace, i));
        // The fixed indexes used below rely on this count. The needles' stored values are not
        // compared, only their angles.
        if (stored.size() != run.size())
            return where + ": " + std::to_string(stored.size()) + " fields, the header has " + std::to_string(run.size());
        if (stored[0] != run[0] || stored[1] != run[1])
            return where + ": update " + stored[0] + " at " + stored[1] + " s, where this run has update " + run[0] + " at " +
                   run[1] + " s: another --rate or another profile";
        for (size_t c = 0; c < trace.tokens.size(); ++c)
            if (stored[2 + c] != run[2 + c])
                return where + ": update " + run[0] + " (" + run[1] + " s): variable " + std::to_string(trace.tokens[c]) + " is " +
                       run[2 + c] + ", stored " + stored[2 + c] + ": another profile";
        const TraceRow& r = trace.rows[i];
        for (size_t n = 0; n < trace.needles.size(); ++n) {
            const std::string& text = stored[first_angle + 2 * n + 1];
            double expected = 0;
            if (!ParseNumber(text, expected)) return where + ": " + trace.needles[n].name + ".angle '" + text + "' is not a number";
            // The remainder takes the short way round: 359.9 against 0.1 differs by 359.8, which
            // becomes -0.2 and so 0.2 apart. The stored angle is rounded to six decimals and the
            // run's is not, so 1/3 against 0.333333 is already about 0.0000003 apart.
            const double apart = std::fabs(std::remainder(r.angles[n] - expected, 360.0));
            // Negated so that a NaN angle in the run counts as a difference.
            if (!(apart <= tolerance)) {
                const TraceNeedle& needle = trace.needles[n];
                return "update " + run[0] + " (" + run[1] + " s) differs from " + where + ": " + needle.name + " (" + needle.path +
                       ", token " + std::to_string(needle.token) + ") stands at " + Angle(r.angles[n]) + " degrees, stored " + text +
                       ", " + Format("%.6f", apart) + " apart (tolerance " + Number(tolerance) + ")";
            }
        }
    }
    // Here i is the number of updates compared, all of which agreed.
    if (i < trace.rows.size())
        return stored_path + " stops after " + std::to_string(i) + " updates, this run has " + std::to_string(trace.rows.size()) +
               "; the updates both have agree";
    return "";
}

}  // namespace gaugehost
