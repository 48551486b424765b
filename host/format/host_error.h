// The error gaugehost stops with on bad input or a faulty module: one line, for the user,
// naming the file (and where in it) or the record at fault. Every reader of a file from
// outside throws it, and so does everything built on them; the command prints its line.
#pragma once

#include <stdexcept>

namespace gaugehost {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace gaugehost
