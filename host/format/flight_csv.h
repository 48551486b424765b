// Flight profiles: how the host's variables change over a flight, read from a CSV file.
//
//     time,73,2,fail:1   a header: `time`, then one host variable token per column, and
//     0,350,0,0          a column `fail:KEY` per failure key the flight switches
//     60,2,0,1           rows: seconds, then each column's value
//
// Tokens and failure keys are decimal or 0x hex (`fail:0x0B`). Between two rows every value
// goes linearly with time, except the flag word (token 55) and any value that is not finite,
// which hold the earlier row's value up to the later row's time. A failure column holds 1
// (the failure is on) or 0 (off), likewise held from row to row. Two rows at the same time
// make a step. Before the first row and after the last the values stay at those rows'.
// Blank lines and lines starting with `#` are skipped; fields may have spaces around them.
//
// Every fault of the file is a HostError naming the file, the line and the column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

struct Profile {
    std::string name;               // the file, as errors name it
    std::vector<uint32_t> tokens;   // in column order, after `time`
    std::vector<double> times;      // seconds, never decreasing
    std::vector<std::vector<double>> rows;  // one value per token
    std::vector<uint32_t> failures;         // the failure keys of the `fail:KEY` columns, in column order
    std::vector<std::vector<bool>> failed;  // per row, whether each of them is on
    // Where each header column after `time` goes: a token (its index in `tokens`) or a
    // failure key (-1 - its index in `failures`).
    std::vector<int> columns;

    double start() const { return times.front(); }
    double end() const { return times.back(); }
    // Each token's value at time t, in column order.
    void sample(double t, std::vector<double>& values) const;
    // Whether each failure of `failures` is on at time t.
    std::vector<bool> failed_at(double t) const;
    // The header's column number (from 1, `time` being 1) of a token or a failure key.
    int column_of_token(size_t index) const;
    int column_of_failure(size_t index) const;
};

Profile ParseProfile(const std::string& text, const std::string& name);
Profile ReadProfile(const std::string& path);

}  // namespace gaugehost
