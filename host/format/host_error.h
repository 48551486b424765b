// The error gaugehost stops with on bad input or a faulty module: one line, for the user,
// naming the file (and where in it) or the record at fault. Every reader of a file from
// outside throws it, and so does everything built on them; the command prints its line.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace gaugehost {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fault on a line of a file of comma-separated fields, said alike by every such reader:
// "FILE line L: what", or with the field "FILE line L, column C (FIELD): what". `column`
// counts from 0, the message from 1.
inline HostError LineError(const std::string& file, int line, const std::string& what) {
    return HostError(file + " line " + std::to_string(line) + ": " + what);
}
inline HostError FieldError(const std::string& file, int line, size_t column, const std::string& field, const std::string& what) {
    return HostError(file + " line " + std::to_string(line) + ", column " + std::to_string(column + 1) + " (" + field + "): " + what);
}

}  // namespace gaugehost
