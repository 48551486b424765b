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

void WriteText(FILE* out, const ModuleReport& report, bool only_failed);
void WriteJson(FILE* out, const std::vector<ModuleReport>& reports, const Options& options, int status);
void WriteJUnit(FILE* out, const std::vector<ModuleReport>& reports);

}  // namespace gaugehost::check
