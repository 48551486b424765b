// What the commands of gaugehost share: the command table's row, the parsed command line, its
// errors, and the steps every command that drives a gauge takes. One file per command beside
// this one, and one row for it in commands.cpp.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "run/gauge_host.h"
#include "read/text.h"

namespace gaugehost::tool {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Sweep {
    uint32_t token = 0;
    double from = 0, to = 0, step = 0;
};

struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::pair<uint32_t, double>> sets;
    std::vector<uint32_t> fails;
    std::string output;
    std::string gauge;  // --gauge NAME|INDEX; empty for the first
    int updates = -1;
    GaugeSize size;  // --scale, --width, --height
    int columns = 0;
    int frames = 5000;
    int runs = 7;
    bool json = false;  // bench: one JSON object
    int fps = 30;
    bool have_sweep = false;
    Sweep sweep;
    // play
    std::string profile, trace, plot, expect;
    int rate = 18;  // updates a second, the simulator's (host/rules.md)
    bool have_fps = false;  // play's default differs from view's
    double tolerance = 0.001;  // degrees
    bool have_tolerance = false;
    // picture
    bool ours_palette = false;  // --profile ours
    bool flatten = false;
    // states; --expect goes into `expect` as well, -o into `output`
    std::string states;
    bool help = false;  // --help or -h: the command's help instead
};

// One row of the command table (commands.cpp) for each command: how it is shown, what it
// takes, whether it runs the module in a guarded child (run/guard.h), and its function.
struct Option {
    const char* name;   // "--set"
    const char* value;  // what follows it, "T=V"; empty for a flag
    const char* help;   // one line; wrapped when printed
    // Stores its value in Args, throwing UsageError for a bad one; null for an option of a
    // command that reads its own command line.
    void (*take)(Args& a, const std::string& option, const std::string& value);
};

struct Command {
    const char* name;
    const char* synopsis;  // what follows "gaugehost NAME", one form a line
    const char* summary;   // what it does, under its synopsis in gaugehost --help
    const char* about = "";    // its own help's opening, as printed; empty: the summary
    std::vector<const Option*> options = {};
    const char* details = "";  // its own help's end, after the options, as printed
    bool guarded = false;  // runs the module's code: in a child of its own (run/guard.h)
    bool hidden = false;   // a process the tool starts itself, not shown in the usage
    unsigned takes = 0;    // what its first argument may be, Given bits (run/subject.h); 0: not a file to drive
    int (*run)(const Args& a) = nullptr;              // given the command line as Parse reads it, or
    int (*run_own)(int argc, char** argv) = nullptr;  // given the arguments after its name, to read itself

    const Option* option(const std::string& name) const;  // null for one it does not take
};

// Thrown by a command that reads its own command line and finds --help there: the dispatch
// prints the command's help from the table.
struct HelpWanted {};

const std::vector<Command>& Commands();
// Null for a name that is no command.
const Command* FindCommand(const std::string& name);
// The options gaugehost --help explains, each with the commands that take it.
const std::vector<const Option*>& GeneralOptions();

// gaugehost --help, and one command's help; both from the table.
void PrintUsage();
void PrintHelp(const Command& command);

Args Parse(int argc, char** argv);
void Need(const Args& a, size_t positional, const char* what);
void Save(const Canvas& canvas, const std::string& path);

}  // namespace gaugehost::tool
