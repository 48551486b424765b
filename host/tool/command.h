// What the commands of gaugehost share: the command table's row, the parsed command line, its
// errors, and the steps every command that drives a gauge takes. One file per command beside
// this one, and one row for it in commands.cpp.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "check/check_profile.h"
#include "read/text.h"
#include "run/exit_status.h"
#include "run/gauge_host.h"
#include "run/sandbox.h"

namespace gaugehost::tool {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Sweep {
    uint32_t token = 0;
    double from = 0, to = 0, step = 0;
};

// The defaults the commands take when the command line gives none; their help says them
// from here.
constexpr int SimulatorRate = 18;         // updates a second: the simulator's (host/rules.md, Time)
constexpr int DefaultViewFps = 30;        // view's frames a second
constexpr int DefaultPlayFps = SimulatorRate;  // play's: a frame for each update at the default rate
constexpr double DefaultTolerance = 0.001;    // degrees a played needle may stand off a stored trace
constexpr int DefaultBenchFrames = 5000;  // frames a round of bench
constexpr int DefaultBenchRuns = 7;       // its rounds
// A sheet's and a gallery's renderings a row: a few, a few more for many.
constexpr int DefaultColumns = 4, ManyColumns = 5, ManyRenderings = 8;
inline int ColumnsFor(int renderings) { return renderings <= ManyRenderings ? DefaultColumns : ManyColumns; }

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
    int frames = DefaultBenchFrames;
    int runs = DefaultBenchRuns;
    bool json = false;  // bench, check: one JSON object
    int fps = DefaultViewFps;
    bool have_sweep = false;
    Sweep sweep;
    // play
    std::string profile, trace, plot, expect;
    int rate = SimulatorRate;
    bool have_fps = false;  // play's default differs from view's
    double tolerance = DefaultTolerance;
    bool have_tolerance = false;
    // picture
    bool ours_palette = false;  // --profile ours
    bool flatten = false;
    // states; --expect goes into `expect` as well, -o into `output`
    std::string states;
    // scales
    std::string cases;
    // check
    check::Options checks;  // --profile, --checks, --strict
    bool list = false, only_failed = false;
    std::string junit;
    unsigned jobs = 0;  // modules judged at once; 0: one per core
    // new
    std::string dir;
    bool panel = false;    // --panel: a panel project
    std::string modules;   // --modules DIR: where the modules a new panel places are
    // info, check, play, view, reference, states: a names file over the module's own
    std::string names;
    bool help = false;  // --help or -h: the command's help instead
};

// How an option stands in its command's synopsis lines, which are made from the options.
enum class InSynopsis {
    Optional,      // [--updates N]
    Repeated,      // [--set T=V]...
    Required,      // -o OUT.png
    OrBefore,      // one choice with the option before it: [--scale K|--width W]
    InsideBefore,  // given only with the option before it: [--expect T.csv [--tolerance DEG]]
};

// One row of the command table (commands.cpp) for each command: how it is shown, what it
// takes, whether it runs the module in a guarded child (run/guard.h), and its function.
struct Option {
    const char* name;   // "--set"
    const char* value;  // what follows it, "T=V"; empty for a flag
    std::string help;   // one line; wrapped when printed
    // Stores its value in Args, throwing UsageError for a bad one.
    void (*take)(Args& a, const std::string& option, const std::string& value);
    InSynopsis synopsis = InSynopsis::Optional;
    bool panel = true;             // a panel file takes it too; its placements give --gauge and the sizes
    const char* alias = nullptr;   // another name for it, "--jobs" for -j
    FileRole file = FileRole::None;  // what its value is to the sandbox: a file it reads or writes
};

// One line of a command's synopsis: what comes first (its subject and the other arguments),
// then its options, each as its row shows it, in the row's order.
struct Form {
    enum Takes {
        All,     // every option of the command
        Panel,   // every option a panel file takes
        Listed,  // those listed
    };
    std::string operands;  // "MODULE X Y"
    Takes takes = All;
    std::vector<const Option*> listed = {};
};

struct Command {
    const char* name;
    std::vector<Form> forms;  // what follows "gaugehost NAME", one form a line
    std::string summary;      // what it does, under its synopsis in gaugehost --help
    std::string about = "";   // its own help's opening, as printed; empty: the summary
    std::vector<const Option*> options = {};
    std::string details = "";  // its own help's end, after the options, as printed
    bool guarded = false;  // runs the module's code: in a child of its own (run/guard.h)
    bool sandboxed = false;  // runs the module's code: inside the sandbox (run/sandbox.h), its arguments modules
    bool display = false;    // opens a window: the sandbox lets the X display in
    bool hidden = false;   // a process the tool starts itself, not shown in the usage
    unsigned takes = 0;    // what its first argument may be, Given bits (run/subject.h); 0: not a file to drive
    int (*run)(const Args& a) = nullptr;              // given the command line as Parse reads it, or
    int (*run_own)(int argc, char** argv) = nullptr;  // a process the tool starts, given the arguments after its name

    const Option* option(const std::string& name) const;  // null for one it does not take
};

// "exit status: 0 MEANING,\n             1 MEANING\n": a command's statuses, one a line, for its
// help's end.
std::string ExitStatusText(const std::vector<std::pair<ExitStatus, std::string>>& meanings);
const std::vector<Command>& Commands();
// Null for a name that is no command.
const Command* FindCommand(const std::string& name);
// The options gaugehost --help explains, each with the commands that take it.
const std::vector<const Option*>& GeneralOptions();

// gaugehost --help, and one command's help; both from the table.
void PrintUsage();
void PrintHelp(const Command& command);

Args Parse(int argc, char** argv);
// The files the command line names, by what the command's row says each option's value is;
// its other arguments are modules. What the sandbox lets in and out.
std::vector<CommandFile> CommandFiles(const Command& command, int argc, char** argv);
void Need(const Args& a, size_t positional, const char* what);
void Save(const Canvas& canvas, const std::string& path);

}  // namespace gaugehost::tool
