// Flight profiles: how the host's variables change over a flight, read from a CSV file.
//
//     time,73,2          a header: `time`, then one host variable token per column
//     0,350,0            rows: seconds, then each variable's value
//     60,2,0
//
// Tokens are decimal or 0x hex. Between two rows every value goes linearly with time, except
// the flag word (token 55) and any value that is not finite, which hold the earlier row's
// value up to the later row's time. Two rows at the same time make a step. Before the first
// row and after the last the values stay at those rows'. Blank lines and lines starting
// with `#` are skipped; fields may have spaces around them.
//
// Every fault of the file is a HostError naming the file, the line and the column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

struct Profile {
    std::string name;               // the file, as errors name it
    std::vector<uint32_t> tokens;   // in column order, after `time`
    std::vector<double> times;      // seconds, never decreasing
    std::vector<std::vector<double>> rows;  // one value per token

    double start() const { return times.front(); }
    double end() const { return times.back(); }
    // Each token's value at time t, in column order.
    void sample(double t, std::vector<double>& values) const;
};

Profile ParseProfile(const std::string& text, const std::string& name);
Profile ReadProfile(const std::string& path);

}  // namespace gaugehost
