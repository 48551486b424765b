// gaugehost: load, see, click and check a gauge module without the simulator. Every command
// is a row of the command table (commands.cpp); this finds the row and runs it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "given.h"
#include "run/crash.h"
#include "run/guard.h"
#include "run/job.h"
#include "run/own_streams.h"
#include "run/sandbox.h"
#include "run/reach_watch.h"

using namespace gaugehost;
using namespace gaugehost::tool;

namespace {

int Run(int argc, char** argv);

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// --no-sandbox, wherever it stands, is no argument of the command's: taken out, it turns the
// sandbox off for this process and those it starts.
int TakeNoSandbox(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (i >= 2 && std::strcmp(argv[i], NoSandboxOption) == 0)
            TurnSandboxOff();
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    return kept;
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (IsHelp(argv[i])) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    argc = TakeNoSandbox(argc, argv);
    TakeSandboxStreams();
    const bool child = AttachGuard();
    const Command* command = argc >= 2 ? FindCommand(argv[1]) : nullptr;
    // A command that runs the module's code runs shut in (run/sandbox.h), unless the user
    // says otherwise, and is told each time.
    if (!child && command && command->sandboxed && !WantsHelp(argc, argv) && !InSandbox()) {
        if (SandboxOff())
            std::fprintf(stderr, "gaugehost: warning: no sandbox (%s or %s=off): the module's code runs with all your rights\n",
                         NoSandboxOption, SandboxVariable);
        else if (SandboxAvailable())
            return RunInSandbox(argc, argv, CommandFiles(*command, argc, argv), command->display, TimeLimit(DefaultTimeLimit));
    }
    // Whatever the module starts ends with the command, sandbox or none.
    if (!child && command && command->sandboxed) EnterJob();
    // A command that runs the module's code does it in a child process, so that even a fault
    // that leaves the process no stack to report from is reported (run/guard.h).
    if (!child && command && command->guarded) return RunSelfGuarded();
    // What the module writes to its standard output and error is kept apart from the
    // command's own, in every process that may run the module's code.
    if (command && (child || command->sandboxed || command->hidden)) GuardModuleOutputFile(KeepOwnStreams(child, SandboxOutputPlace()));
    const int status = Run(argc, argv);
    GuardDone();
    return status;
}

namespace {

std::string KnownCommands() {
    std::string names;
    for (const Command& c : Commands())
        if (!c.hidden) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

int Help(const char* name) {
    const Command* c = FindCommand(name);
    if (!c) throw UsageError("help: no command '" + std::string(name) + "'; the commands are " + KnownCommands());
    PrintHelp(*c);
    return 0;
}

int Run(int argc, char** argv) {
    UseTimeLimit(DefaultTimeLimit);
    const Command* command = argc >= 2 ? FindCommand(argv[1]) : nullptr;
    try {
        if (argc >= 3 && std::strcmp(argv[1], "help") == 0) return Help(argv[2]);
        if (argc >= 2 && (IsHelp(argv[1]) || std::strcmp(argv[1], "help") == 0)) {
            PrintUsage();
            return 0;
        }
        if (command && argc == 3 && IsHelp(argv[2])) {
            PrintHelp(*command);
            return 0;
        }
        if (command && command->run_own) return command->run_own(argc - 2, argv + 2);
        // An unknown command's options are unknown too: Parse says so before this does.
        const Args a = Parse(argc, argv);
        if (!command) throw UsageError("unknown command '" + a.command + "'");
        if (a.help) {
            PrintHelp(*command);
            return 0;
        }
        CheckGiven(*command, a);
        const int status = command->run(a);
        // What the module reached past the panel's services, after the command's own lines.
        TellReached();
        return status;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "gaugehost: %s (see gaugehost --help)\n", e.what());
        return StatusUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gaugehost: %s\n", e.what());
        TellReached();
        return StatusBadInput;
    }
}

}  // namespace
