/*
 * Converts numbers to and from text, cuts paths and comma-separated lines, escapes report text and
 * reads files, mostly as independent helpers. Only the comma code forms a chain: CommaLines trims
 * each line, drops blanks and remarks, and hands the rest to CommaFields, which trims each field
 * again. Bad input comes back as false or nullopt, so callers must check the result. Nothing is
 * kept between calls; Shown looks up its environment variable each time.
 */
#include "text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gaugehost {

// The buffer holds "0x", 13 digits and the NUL, so a larger `digits` gives cut-off text.
std::string Hex(uint32_t v, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, v);
    return buffer;
}

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

bool ParseToken(const std::string& text, uint32_t& token) {
    if (text.empty()) return false;
    // Hex after 0x, else decimal: a leading zero does not make it octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull itself accepts blanks or a sign first, so without this test "0x+1" would be read as
    // 1.
    if (hex && !std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // Overflow yields the largest 64-bit value, which the range test refuses. A minus sign needs
    // its own test because strtoull wraps: "-18446744073709551615" would come out as 1.
    if (*end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    token = uint32_t(v);
    return true;
}

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
        if (*end || v > 0xFFFFFFFFull) return false;
        value = double(v);
        return true;
    }
    // Written before the check, so `value` may have changed even when the result is false: "12abc"
    // leaves 12 in it.
    value = std::strtod(text.c_str(), &end);
    return *end == 0;
}

std::string Shown(const std::string& path) {
    const char* root = std::getenv(LinuxRootVariable);
    // Only a letter and a colon, as in "Z:", count as a drive. The tests run left to right and
    // stop at the NUL, so a shorter value is not read past its end.
    if (!root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':' || root[2]) return path;
    if (path.size() < 3 || std::toupper(static_cast<unsigned char>(path[0])) != std::toupper(static_cast<unsigned char>(root[0])) ||
        path[1] != ':' || (path[2] != '/' && path[2] != '\\'))
        return path;
    // Drops the drive but keeps the separator: "Z:\home\a.gau" becomes "/home/a.gau".
    std::string linux_path = path.substr(2);
    for (char& c : linux_path)
        if (c == '\\') c = '/';
    return linux_path;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::vector<std::string> CommaFields(const std::string& line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t comma = line.find(',', from);
        // At the last field `comma` is npos and substr stops at the line's end. Empty fields are
        // kept: "a,,b" gives three, "a," two.
        out.push_back(Trimmed(line.substr(from, comma - from)));
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

std::vector<CommaLine> CommaLines(const std::string& text) {
    std::vector<CommaLine> out;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        out.push_back({number, CommaFields(trimmed)});
    }
    return out;
}

std::string JsonEscaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c < 0x20 && c != '\n' && c != '\t') out += ' ';
        else out += char(c);
    }
    return out;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets failbit on `bytes`, not on `in`, so it gives an empty string rather than
    // nullopt.
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

bool Readable(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace gaugehost
