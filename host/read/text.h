// Text as gaugehost writes and reads it: hex in messages; tokens and values as the command
// line, flight profiles and traces give them; paths as the user wrote them, and the parts of
// a path; the few escapes its reports need; and a file read whole. Portable, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost {

// "0x1A2B"; with `digits`, zero-padded to at least that many hex digits ("0x00001A2B").
std::string Hex(uint32_t v, int digits = 0);
// A number for people to read, to six significant digits: "135", "0.72", "1e+06".
std::string Number(double v);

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
constexpr const char* LinuxRootVariable = "GAUGEHOST_LINUX_ROOT";

// "name.dll" of "C:\dir\name.dll" or "dir/name.dll"; the path itself when it has no folder.
std::string FileName(const std::string& path);
// "C:\dir" of "C:\dir\name.dll"; empty when the path has no folder.
std::string FolderOf(const std::string& path);

// `s` in lower case, ASCII letters only: file names and keys compared without regard to case.
std::string Lower(std::string s);

// A line of a CSV file as profiles and states files write it: `s` without the blanks around
// it, and a line cut at each comma into fields so trimmed (no quoting: no field holds one).
std::string Trimmed(const std::string& s);
std::vector<std::string> CommaFields(const std::string& line);
// The lines of such a file that hold something, each cut into its fields, with its number
// from 1 for messages; blank lines and lines starting with '#' are passed over.
struct CommaLine {
    int number = 0;
    std::vector<std::string> fields;
};
std::vector<CommaLine> CommaLines(const std::string& text);

// `s` inside a JSON string: quote, backslash and control characters escaped.
std::string JsonEscaped(const std::string& s);
// `s` as XML text or an attribute's value: the markup characters as entities, and a control
// character that XML may not hold (all but tab and newline) as a space.
std::string XmlEscaped(const std::string& s);

// The whole file at `path`, as bytes; nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Whether the file at `path` can be opened for reading.
bool Readable(const std::string& path);

}  // namespace gaugehost
