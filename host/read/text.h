// Numbers as gaugehost writes and reads them in text: hex in messages, and tokens and values
// as the command line, flight profiles and traces give them; and paths as the user wrote
// them. Portable, no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

// "0x1A2B"; with `digits`, zero-padded to at least that many hex digits ("0x00001A2B").
std::string Hex(uint32_t v, int digits = 0);

// A token or number as the user writes it: decimal, or hex with 0x. A token is an unsigned
// 32-bit integer; a number a float64 (hex numbers are whole, at most 32 bits).
bool ParseToken(const std::string& text, uint32_t& token);
bool ParseNumber(const std::string& text, double& value);

// The one token whose variable is not a float64: the flag word, an unsigned 32-bit integer,
// so every file of variables holds it to a whole number from 0 to 0xFFFFFFFF.
constexpr uint32_t FlagWordToken = 55;

// A path as the user wrote it, for every message, title and JSON field; the path itself, in
// the Windows form, is what the host opens. On Linux the wrapper ./gaugehost hands Wine an
// absolute Linux path /x as Z:/x, the drive under which Wine shows the Linux root, and names
// that drive in GAUGEHOST_LINUX_ROOT: a path on it (one the user gave, or one the host made
// from it) is shown as the Linux path again, every separator '/'. Every other path is shown
// as it is.
std::string Shown(const std::string& path);

// A line of a CSV file as profiles and states files write it: `s` without the blanks around
// it, and a line cut at each comma into fields so trimmed (no quoting: no field holds one).
std::string Trimmed(const std::string& s);
std::vector<std::string> CommaFields(const std::string& line);
constexpr const char* LinuxRootVariable = "GAUGEHOST_LINUX_ROOT";

}  // namespace gaugehost
