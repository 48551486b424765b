// Cases of a gauge's needles tested by value: each a value put into a host variable, the
// angle the needle should then stand at, and how far off it may stand, read from a CSV file.
//
//     needle,token,value,angle,tolerance,set     a header naming the columns, in any order
//     needle1,40,0,135,0.01,                     one row a case
//     needle2,,1250,247.5,0.05,84=90 55=8
//
// `needle` is the needle as a trace names it: needle1, needle2, ... in the order the host
// updates them. `token` is the host variable the value goes into, decimal or 0x hex; empty,
// the one the needle's own `source` names. `angle` is in degrees, clockwise from pointing
// right, as the host draws the needle, compared the short way round (370 is 10); `tolerance`
// is degrees, 0 or more. `set` (optional) holds other variables for that case alone,
// TOKEN=VALUE separated by spaces. The flag word (token 55) is a whole number. Blank lines and
// lines starting with `#` are skipped; fields may have spaces around them.
//
// Every fault of the file is a HostError naming the file, the line and the column.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

struct ScaleCase {
    int line = 0;  // where the file gives it
    std::string needle;
    bool own_token = false;  // the needle's own source token: `token` was left empty
    uint32_t token = 0;
    double value = 0;
    double angle = 0;      // degrees, clockwise
    double tolerance = 0;  // degrees
    std::vector<std::pair<uint32_t, double>> sets;
};

std::vector<ScaleCase> ParseScaleCases(const std::string& text, const std::string& name);
std::vector<ScaleCase> ReadScaleCases(const std::string& path);

}  // namespace gaugehost
