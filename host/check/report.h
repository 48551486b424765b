// The checker's results written out: as text for a person, as one JSON document for scripts,
// and as JUnit XML, one test case per check, for CI systems.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "checker.h"

namespace gaugehost::check {

struct Tally {
    int passed = 0, failed = 0, warnings = 0, skipped = 0;
};
Tally Count(const ModuleReport& report);

// A check's details as text lines, a long list cut to its first few and "and N more".
std::vector<std::string> DetailLines(const Result& result, size_t most = 10);

// Whether the module fails the run: it cannot be opened, or a check of it fails (under
// --strict, warns or is skipped as well).
bool Failing(const ModuleReport& report, const Options& options);

// Each output says what the exit status says: under --strict a warning or a skipped check
// is shown as failing the module, in the text's tally, the JSON and as a JUnit failure.
void WriteText(FILE* out, const ModuleReport& report, const Options& options, bool only_failed);
void WriteJson(FILE* out, const std::vector<ModuleReport>& reports, const Options& options, int status);
// The JUnit XML, for the caller to write whole.
std::string JUnitReport(const std::vector<ModuleReport>& reports, const Options& options);

}  // namespace gaugehost::check
