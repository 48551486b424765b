// Runs gaugehost as a user would, and keeps what it printed and its exit status.
#pragma once

#include <windows.h>

#include <string>

struct ToolRun {
    DWORD status = 0;
    std::string out, err;
};

// `args` as they follow the program's name on a command line.
ToolRun Gaugehost(const std::string& args);
