// Runs gaugehost as a user would, and keeps what it printed and its exit status.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

struct ToolRun {
    DWORD status = 0;
    std::string out, err;
};

// `args` as they follow the program's name on a command line.
ToolRun Gaugehost(const std::string& args);

// The tool writes text with CR LF line ends; `text` with LF alone.
inline std::string Unix(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// A module of the set under test: the test runs once per set, with GAUGE_MODULE_DIR naming it.
inline std::string ModuleFile(const char* file) {
    const char* dir = std::getenv("GAUGE_MODULE_DIR");
    return std::string(dir ? dir : ".") + "\\" + file;
}
