/*
 * Turns finished check results into indented text, a JSON document and JUnit XML. The text and
 * JSON writers print straight to a FILE, while the XML is built up in a string and returned. All
 * three walk a module's results through EachCheck(), so checks come out in table order however the
 * results are kept, and all ask Fails() with the caller's options whether a status counts against
 * the module. Only the XML folds warnings and skips into its failure counts under strict; text and
 * JSON keep the four counts apart and state the module's failure separately.
 */
#include "report.h"

#include <cstdarg>

#include "read/text.h"

namespace gaugehost::check {

namespace {

// printf into a string, as a report is made before it is written whole.
void Append(std::string& out, const char* format, ...) {
    // The arguments are walked twice, to measure and then to write. A va_list cannot be used again
    // once vsnprintf has consumed it, so the copy is made before the first pass.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        // vsnprintf also writes a closing NUL, so the string grows by n + 1 and then drops that
        // byte: adding "ab" to 3 characters makes 6 for the write and 5 after it.
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(&out[at], size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

// Wording for the text output; the JSON uses StatusName(). The switch has no default, so a
// compiler can point out a Status added later, which would print as "skipped" until it gets a
// case.
const char* Word(Status s) {
    switch (s) {
    case Status::Passed: return "passed";
    case Status::Warning: return "warning";
    case Status::Failed: return "FAILED";
    case Status::Skipped: break;
    }
    return "skipped";
}

// A warning among failures says so.
std::string Line(const Detail& d, Status check) {
    std::string s = Joined(d);
    if (d.status == Status::Warning && check != Status::Warning) s = "warning: " + s;
    return s;
}

// The quotes are part of the result, so a format string takes it as a bare %s.
std::string Json(const std::string& s) { return "\"" + JsonEscaped(s) + "\""; }

// Each report's checks in the order of the table.
template <class F>
void EachCheck(const ModuleReport& report, F&& f) {
    // A check with no entry in the results is left out altogether; it is not reported as skipped,
    // which is a status a result has to carry.
    for (const CheckInfo& c : AllChecks()) {
        auto it = report.results.find(c.id);
        if (it != report.results.end()) f(c, it->second);
    }
}

// The leading space and parentheses belong to the result, so it can follow the path directly and
// vanish when there are no gauges. A gauge with a name shows it in quotes, one without shows its
// bare path.
std::string Gauges(const ModuleReport& report) {
    if (report.gauges.empty()) return "";
    std::string s = Count(report.gauges.size(), "gauge") + ":";
    for (size_t i = 0; i < report.gauges.size(); ++i)
        s += (i ? ", " : " ") + (report.gauges[i].name.empty() ? report.gauges[i].path : "\"" + report.gauges[i].name + "\"");
    return " (" + s + ")";
}

}  // namespace

// Counts statuses as recorded, whatever the options say. A module that cannot be opened adds
// nothing for that, so a caller that wants it counted must add it.
Tally Count(const ModuleReport& report) {
    Tally t;
    EachCheck(report, [&](const CheckInfo&, const Result& r) {
        switch (r.status) {
        case Status::Passed: ++t.passed; break;
        case Status::Warning: ++t.warnings; break;
        case Status::Failed: ++t.failed; break;
        case Status::Skipped: ++t.skipped; break;
        }
    });
    return t;
}

std::vector<std::string> DetailLines(const Result& result, size_t most) {
    std::vector<std::string> lines;
    const size_t n = result.details.size();
    const size_t shown = n > most ? most - 2 : n;
    for (size_t i = 0; i < shown; ++i) lines.push_back(Line(result.details[i], result.status));
    if (shown < n) lines.push_back("... and " + std::to_string(n - shown) + " more");
    return lines;
}

bool Failing(const ModuleReport& report, const Options& options) {
    // Without results to walk, the loop below would find no failure, so an unreadable module is
    // settled first.
    if (!report.readable) return true;
    bool failing = false;
    EachCheck(report, [&](const CheckInfo&, const Result& r) { failing |= Fails(r.status, options); });
    return failing;
}

void WriteText(FILE* out, const ModuleReport& report, const Options& options, bool only_failed) {
    // Comes before the only_failed test, and ends the module's output: there is no tally line for
    // a file that was not read.
    if (!report.readable) {
        std::fprintf(out, "%s\n  cannot be opened (no such file, or not readable)\n", Shown(report.path).c_str());
        return;
    }
    // For a human looking for faults, a module without one is not worth a line.
    if (only_failed && !Failing(report, options)) return;
    std::fprintf(out, "%s%s\n", Shown(report.path).c_str(), Gauges(report).c_str());
    EachCheck(report, [&](const CheckInfo& c, const Result& r) {
        if (only_failed && !Fails(r.status, options)) return;
        const std::vector<std::string> lines = DetailLines(r);
        // Runs at least once, so a check without details still gets its row. With three details,
        // the status and name stand on the first row and the other two leave those columns blank.
        for (size_t i = 0; i < std::max<size_t>(1, lines.size()); ++i)
            std::fprintf(out, "  %-8s %-20s %s\n", i ? "" : Word(r.status), i ? "" : c.name, lines.empty() ? "" : lines[i].c_str());
    });
    const Tally t = Count(report);
    // The module is readable here, so with no failed check it can fail only because strict counts
    // a warning or a skip. The note explains a tally such as "4 passed, 0 failed, 1 warning" on a
    // failing module.
    const bool strict_only = t.failed == 0 && Failing(report, options);
    std::fprintf(out, "  %d passed, %d failed, %d warning%s, %d skipped%s\n", t.passed, t.failed, t.warnings, t.warnings == 1 ? "" : "s",
                 t.skipped, strict_only ? ": fails under --strict" : "");
}

void WriteJson(FILE* out, const std::vector<ModuleReport>& reports, const Options& options, int status) {
    // The status is printed as given, not worked out from the reports, so the caller must pass the
    // value it exits with.
    std::fprintf(out, "{\n  \"profile\": \"%s\",\n  \"strict\": %s,\n  \"status\": %d,\n  \"modules\": [", options.ours ? "ours" : "contract",
                 options.strict ? "true" : "false", status);
    for (size_t m = 0; m < reports.size(); ++m) {
        const ModuleReport& report = reports[m];
        const Tally t = Count(report);
        std::fprintf(out, "%s\n    {\n      \"path\": %s,\n      \"readable\": %s,\n      \"fails\": %s,\n      \"gauges\": [", m ? "," : "",
                     Json(Shown(report.path)).c_str(), report.readable ? "true" : "false", Failing(report, options) ? "true" : "false");
        for (size_t i = 0; i < report.gauges.size(); ++i) {
            const GaugeSummary& g = report.gauges[i];
            std::fprintf(out, "%s\n        {\"index\": %d, \"path\": %s, \"name\": %s}", i ? "," : "", g.index, Json(g.path).c_str(),
                         Json(g.name).c_str());
        }
        std::fprintf(out, "%s],\n      \"checks\": [", report.gauges.empty() ? "" : "\n      ");
        // EachCheck() hands over no index, so this flag decides on the comma. If it is still true
        // after the walk, the array is empty and its bracket closes on the same line.
        bool first = true;
        EachCheck(report, [&](const CheckInfo& c, const Result& r) {
            std::fprintf(out, "%s\n        {\"name\": \"%s\", \"level\": \"%s\", \"status\": \"%s\", \"fails\": %s, \"details\": [",
                         first ? "" : ",", c.name, LevelName(c.level), StatusName(r.status), Fails(r.status, options) ? "true" : "false");
            // Every detail is written, without the cut that DetailLines() makes for the text.
            for (size_t i = 0; i < r.details.size(); ++i) {
                const Detail& d = r.details[i];
                std::fprintf(out, "%s\n          {\"status\": \"%s\", \"path\": %s, \"name\": %s, \"text\": %s}", i ? "," : "",
                             StatusName(d.status), Json(d.path).c_str(), Json(d.name).c_str(), Json(d.text).c_str());
            }
            std::fprintf(out, "%s]}", r.details.empty() ? "" : "\n        ");
            first = false;
        });
        // These are the recorded counts: under strict, a lone warning gives "failed": 0 here
        // beside "fails": true above.
        std::fprintf(out, "%s],\n      \"passed\": %d, \"failed\": %d, \"warnings\": %d, \"skipped\": %d\n    }", first ? "" : "\n      ",
                     t.passed, t.failed, t.warnings, t.skipped);
    }
    std::fprintf(out, "%s]\n}\n", reports.empty() ? "" : "\n  ");
}

std::string JUnitReport(const std::vector<ModuleReport>& reports, const Options& options) {
    std::string out;
    // Under --strict a warning or a skip is a failure, and counted as one.
    auto tally = [&](const ModuleReport& report) {
        Tally t = Count(report);
        if (options.strict) {
            // With 5 passed, 1 warning and 2 skipped, strict gives 3 failures and 0 skipped.
            t.failed += t.warnings + t.skipped;
            t.skipped = 0;
        }
        // Matches the extra "open" test case written for a module that cannot be opened.
        t.failed += !report.readable;
        return t;
    };
    // The root element carries the totals and comes first, so all modules are tallied before any
    // is written.
    Tally all;
    size_t tests = 0;
    for (const ModuleReport& report : reports) {
        const Tally t = tally(report);
        all.failed += t.failed;
        all.skipped += t.skipped;
        // Counts every result, while EachCheck() writes those whose id is in the table; the two
        // agree as long as each result's id is there.
        tests += report.results.size() + !report.readable;
    }
    Append(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    Append(out, "<testsuites name=\"gaugehost check\" tests=\"%zu\" failures=\"%d\" skipped=\"%d\">\n", tests, all.failed, all.skipped);
    for (const ModuleReport& report : reports) {
        const Tally t = tally(report);
        const std::string name = XmlEscaped(Shown(report.path));
        Append(out, "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%d\" skipped=\"%d\" errors=\"0\">\n", name.c_str(),
                     report.results.size() + !report.readable, t.failed, t.skipped);
        if (!report.readable)
            Append(out, "    <testcase classname=\"%s\" name=\"open\">\n      <failure message=\"cannot be opened\"/>\n    </testcase>\n",
                         name.c_str());
        EachCheck(report, [&](const CheckInfo& c, const Result& r) {
            Append(out, "    <testcase classname=\"%s\" name=\"%s\">\n", name.c_str(), c.name);
            const std::string first = r.details.empty() ? "" : XmlEscaped(Line(r.details[0], r.status));
            std::string all_lines;
            for (const Detail& d : r.details) all_lines += XmlEscaped(Line(d, r.status)) + "\n";
            // The order of these branches matters. A skip under strict must be caught by Fails()
            // before the Skipped branch, or it would be written as skipped while the counts above
            // call it a failure.
            if (r.status == Status::Failed)
                Append(out, "      <failure message=\"%s\" type=\"%s\">%s</failure>\n", first.c_str(), LevelName(c.level), all_lines.c_str());
            else if (Fails(r.status, options))
                Append(out, "      <failure message=\"%s\" type=\"strict %s\">%s</failure>\n", first.c_str(), StatusName(r.status),
                             all_lines.c_str());
            else if (r.status == Status::Skipped)
                Append(out, "      <skipped message=\"%s\"/>\n", first.c_str());
            else
                Append(out, "      <system-out>%s</system-out>\n", all_lines.c_str());
            Append(out, "    </testcase>\n");
        });
        Append(out, "  </testsuite>\n");
    }
    Append(out, "</testsuites>\n");
    return out;
}

}  // namespace gaugehost::check
