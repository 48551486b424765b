// The sandbox a command that runs a module's code runs in. A module is a stranger's code: it
// gets its own folder to read, the outputs the command was asked for to write, and nothing
// else of the user's.
//
// On Linux (under Wine) gaugehost, started as the user started it, works out from the
// command line (the command table marks each option's files) what the command reads and
// writes, and starts itself again inside bubblewrap with the same arguments:
//   - a throwaway root: /usr and a few files of /etc read-only, the Wine prefix as an
//     overlay whose changes vanish, a fresh /tmp, no network, the environment cleared to
//     what Wine needs, its own process namespace (nothing it starts outlives it);
//   - each input's folder read-only, at its own path; every output staged: a folder beside
//     the output is mounted in its place, and only the outputs the command declared are
//     moved out of it afterwards, each by a rename, and not at all after a crash or a hang;
//   - sizes capped: the sandbox's own files (its root, /tmp, the prefix's changes) on
//     tmpfs of a fixed size, each file it writes (RLIMIT_FSIZE) and each process's memory
//     (RLIMIT_DATA).
// The outer process reads nothing the inner one says but its exit status and its output, which
// it copies out as it comes; what else reached the sandbox's streams (a Linux program the
// module started) it shows afterwards, each line marked as the module's.
//
// On Windows, and with the sandbox turned off (--no-sandbox, GAUGEHOST_SANDBOX=off), the
// command runs where it was started; a job object still ends whatever the module started.
#pragma once

#include <string>
#include <vector>

namespace gaugehost {

// What a command-line value is to the sandbox.
enum class FileRole {
    None,          // not a file
    Module,        // a module, a panel or a folder of them: its folder is readable
    Input,         // a file the command reads
    InputFolder,   // a folder the command reads
    Output,        // a file the command writes
    OutputFolder,  // a folder the command writes into
};

struct CommandFile {
    FileRole role = FileRole::None;
    std::string path;  // as given on the command line
};

// Set in the inner process's environment; a process that has it is inside.
constexpr const char* InSandboxVariable = "GAUGEHOST_IN_SANDBOX";
// GAUGEHOST_SANDBOX=off runs without the sandbox, as --no-sandbox does.
constexpr const char* SandboxVariable = "GAUGEHOST_SANDBOX";
constexpr const char* NoSandboxOption = "--no-sandbox";

// Where, inside, the module's output is kept: a tmpfs of its own, apart from the scratch space
// the module may fill.
constexpr const char* SandboxOutputFolder = "/run/gaugehost";
constexpr long long SandboxOutputBytes = 64ll << 20;
// Its Windows path inside the sandbox; empty outside.
std::string SandboxOutputPlace();

// Limits inside the sandbox.
constexpr long long SandboxScratchBytes = 512ll << 20;  // its root, /tmp and the prefix's changes, each
constexpr long long SandboxFileBytes = 2ll << 30;       // any one file it writes
constexpr long long SandboxMemoryBytes = 1536ll << 20;  // each process's data

bool InSandbox();
// Inside, called first: this process's standard output and error, and the C runtime's, become
// the streams gaugehost's own output leaves the sandbox by, which the shell that started Wine
// holds and no process the module starts inherits. Wine's own descriptors, which such a process
// does inherit, are the module's output, shown marked once the command ends.
void TakeSandboxStreams();
// Whether the user turned the sandbox off, by GAUGEHOST_SANDBOX=off or --no-sandbox, which
// TurnSandboxOff records in the environment so that the processes this one starts know it.
bool SandboxOff();
void TurnSandboxOff();

// Runs this process's command again inside the sandbox, with `files` its command line's
// files, and returns the status to exit with. `display`: the command opens a window, so the
// X display's socket comes in too. The shell that starts bubblewrap is to begin within
// `start_seconds`; the run itself takes what it takes, each routine of the module held to
// its time limit inside. Prints a line and returns 1 where no sandbox can be made.
int RunInSandbox(int argc, char** argv, const std::vector<CommandFile>& files, bool display, double start_seconds);

// A window's panel file written back while it runs (view PANEL, s) leaves the sandbox
// through a folder of its own: the command writes the whole file there under the panel's
// name, and the process outside takes it, once it reads as the same panel with only its
// placements' positions, sizes and order changed, and writes it over the panel file by a
// rename, before it passes on what the command printed next. Beside it, the file with
// ".disk" added holds the panel file as it is now, which the panel file itself inside may
// not show (one shown alone keeps showing the file it was at the start). Inside the
// sandbox, WriteBackPath gives the written file's Windows path; outside, an empty string.
std::string WriteBackPath(const std::string& panel);

// Whether this platform shuts a module in with bubblewrap (Linux, under Wine).
bool SandboxAvailable();

}  // namespace gaugehost
