// Named states of a gauge: what its host variables and failures are in each, read from a CSV
// file beside the flight profiles' kind.
//
//     state,84,45,failures      a header: `state`, host variable tokens, and `failures`
//     north,0,45,               one row a state: its name, each variable's value, and the
//     east,90,45,               failure keys active in it, separated by spaces
//     failed,90,45,13 11
//
// Tokens and keys are decimal or 0x hex; the flag word (token 55) is a whole number. An empty
// value leaves that variable unset in the state (it reads 0); `failures` is optional, in any
// column after `state`. A name is what the state's picture is called (NAME.png): letters,
// digits, '-', '_' and inner dots, unique without regard to case. Blank lines and lines
// starting with `#` are skipped; fields may have spaces around them.
//
// Every fault of the file is a HostError naming the file, the line and the column.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

struct GaugeState {
    std::string name;
    int line = 0;  // where the file gives it
    std::vector<std::pair<uint32_t, double>> sets;
    std::vector<uint32_t> failures;
};

std::vector<GaugeState> ParseStates(const std::string& text, const std::string& name);
std::vector<GaugeState> ReadStates(const std::string& path);

}  // namespace gaugehost
