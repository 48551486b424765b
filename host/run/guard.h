// Runs a command's work on a module in a child process, so that no fault of the module can
// end the command without its one-line report: not a stack overflow, not a destroyed stack
// pointer, not an entry routine that never returns while it holds the loader's lock.
//
// The child is this same program, started again with an environment variable that names a
// block of memory both processes map. While the child runs a routine of the module, the
// block holds the routine's name and when the outermost call began; when the child meets a
// fatal fault it can still report, it writes the report there and ends. The parent waits:
//   - the child ended normally: its exit status is passed on;
//   - the child wrote a report: the parent prints (or hands back) that report;
//   - the child died without one (its stack was gone): the parent reports the crash by the
//     child's exception status and the routine it had entered last;
//   - a routine ran 2 s past the child's time limit and the child has not ended itself
//     (its watchdog did not run): the parent ends the child and reports the hang. Only
//     then: a child that crashed is never reported as hung.
//
// Usage, parent:
//     GuardedChild child;
//     child.start("__life \"m.gau\"", nullptr, pipe, pipe, error);
//     while (!child.wait(20)) { ... read the pipe ... }
//     ChildOutcome o = child.outcome();  // o.fatal() ? o.line() : ...
// or, for a command that runs the module itself, in main(): `return RunSelfGuarded();`
// when `!AttachGuard()`.
// Child: AttachGuard() once at start; GuardDone() just before a normal exit. ModuleCall and
// the services (crash.h) keep the block up to date; it does nothing when the process is not
// a guarded child.
//
// Why three ways of talking to a child. Each carries something the others cannot:
//   - this block: what runs now, readable after the child has died without a word (its
//     stack gone). So it is fixed-size memory the child writes on every routine call, with
//     no lock and no system call, and the parent reads only when the child has ended.
//   - the checker's lines over a pipe (check/life.h): findings, as many as the module earns,
//     in the order they were found, and each kept even when the child dies right after. A
//     stream of text fits that; a fixed block would bound the findings, and a block written
//     in place would lose what the child wrote last before a crash. The checking process is
//     also a guarded child, so it has both.
//   - the frame server's shared memory (gauge_server.h): a live exchange, the whole state
//     sent and a frame of up to 64 MiB handed back many times a second, with events to wake
//     either side. Neither a pipe (a copy of every frame) nor a report block (one way, read
//     once) would serve. Its crash and hang reports go in that block too, where the viewer looks.
#pragma once

#include <cstdint>
#include <string>

#include "run/exit_status.h"

namespace gaugehost {

// The name of a Windows exception status ("stack overflow"), or empty for one not named here.
std::string ExceptionName(uint32_t code);

struct ChildOutcome {
    enum class End { NotStarted, Finished, Reported, Died, Hung };
    End end = End::NotStarted;
    int status = 0;       // the exit status to pass on
    std::string module;   // the module the child loaded, if any
    std::string routine;  // what ran when the child ended: a routine's record path, or empty
    std::string what;     // for a fatal end: "crashed (stack overflow)", "hung (...)", ...
    std::string unfinished;  // the file GuardUnfinishedFile named last, if any
    bool fatal() const { return end == End::Reported || end == End::Died || end == End::Hung; }
    // "MODULE: what in ROUTINE", the report of a fatal end.
    std::string line() const;
};

class GuardedChild {
public:
    GuardedChild();
    ~GuardedChild();  // ends a child that still runs
    GuardedChild(const GuardedChild&) = delete;
    GuardedChild& operator=(const GuardedChild&) = delete;

    // Starts this program with `arguments` (a command line without the program's name) and
    // the standard handles given (null: this process's own), in `directory` (empty: this
    // process's own) with the CreateProcess `flags` given. On failure sets `error`.
    bool start(const std::string& arguments, void* in, void* out, void* err, std::string& error, const std::string& directory = "",
               unsigned long flags = 0);
    // Starts this program with this process's own command line and standard handles.
    bool start_self(std::string& error);
    // Waits at most `ms` milliseconds; true once the child has ended (or was ended as hung).
    bool wait(unsigned ms);
    ChildOutcome outcome() const;
    void* process() const { return process_; }

private:
    bool launch(std::string command, void* in, void* out, void* err, std::string& error, const std::string& directory = "",
                unsigned long flags = 0);
    void* mapping_ = nullptr;
    struct GuardBlock* block_ = nullptr;
    void* process_ = nullptr;
    bool hung_ = false;
    double limit_ = 0;
};

// Runs this process's command again in a guarded child and returns the status to exit with,
// after printing the child's report when the child could not print it itself.
int RunSelfGuarded();

// The child's side.
bool AttachGuard();  // true when this process is a guarded child; call once, first
void GuardDone();    // the command ends normally: its own status stands
// Kept up to date by the host: the innermost routine of the module that runs (null when
// none), when the outermost call began (milliseconds of GetTickCount64, 0 when none),
// whether the host's own code runs on the module's behalf (a service call).
void GuardCall(const std::string* routine, int64_t started_ms);
void GuardInHost(bool in_host);
void GuardModule(const std::string& path);
// A file the command is writing that is of no use unless the command ends normally (a clip
// written frame by frame): after a fatal end, RunSelfGuarded removes it. Empty: none.
void GuardUnfinishedFile(const std::string& path);
void GuardTimeLimit(double seconds);

// Seconds a routine of the module may run before it is reported hung, by command.
constexpr double DefaultTimeLimit = 20;  // every command without its own
constexpr double CheckTimeLimit = 10;    // check's process: one hang holds up a folder's checks
constexpr double ViewTimeLimit = 5;      // view's gauge process: a hung build is told while its author waits

// The time limit of every routine of the module: GAUGEHOST_TIME_LIMIT when it is a number of
// seconds above 0, else `default_seconds` (each command has its own). TimeLimit only tells
// it, for a process that hands it to a child; UseTimeLimit (crash.h) makes it this process's
// limit.
double TimeLimit(double default_seconds);
// Writes a fatal report for the parent; false when not a guarded child.
bool GuardReport(const std::string& routine, const std::string& what, int status);

}  // namespace gaugehost
