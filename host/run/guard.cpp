#include "guard.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gaugehost {

constexpr uint32_t GuardMagic = 0x44524147;  // 'GARD'
constexpr const char* GuardVariable = "GAUGEHOST_GUARD";
// Extra time in milliseconds the parent grants beyond the child's own limit: with a limit of 5 s
// it steps in after 7000 ms.
constexpr double BackstopMs = 2000;

// The parent zeroes the block and fills in magic and a first time limit; the rest comes from the
// child. It holds fixed arrays and no pointers, because each process may map it at a different
// address.
struct GuardBlock {
    uint32_t magic;
    volatile LONG depth;           // module calls now running
    volatile LONGLONG started_ms;  // when the outermost began; 0 when none
    volatile LONG in_host;         // the host's own code runs for the module
    volatile LONG done;            // the command ended normally
    volatile LONG reported;        // the child wrote a report
    volatile LONG status;          // the report's exit status
    volatile double time_limit;    // seconds
    char module[512];
    char routine[512];
    char report_routine[512];
    char what[1024];
    char unfinished[1024];         // a file of no use unless the command ends normally
};

// An empty result means the code has no name here; Describe() relies on that to fall back to the
// number.
std::string ExceptionName(uint32_t code) {
    switch (code) {
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    // Floating-point traps: only where the module unmasked them, since the host's own code
    // runs under its own control words.
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "floating-point denormal operand";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INEXACT_RESULT: return "floating-point inexact result";
    case EXCEPTION_FLT_INVALID_OPERATION: return "floating-point invalid operation";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_STACK_CHECK: return "x87 stack overflow or underflow";
    case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
    case 0xC00002B4: return "floating-point faults (SSE)";
    case 0xC00002B5: return "floating-point traps (SSE)";
    // What a delay-load helper raises at the first call into a DLL it cannot load or use.
    case 0xC06D007E: return "a delay-loaded DLL is not found";
    case 0xC06D007F: return "a delay-loaded DLL lacks the function called";
    }
    return "";
}

namespace {

GuardBlock* g_block = nullptr;  // in the child

void Copy(char* to, size_t size, const std::string& from) {
    const size_t n = from.size() < size - 1 ? from.size() : size - 1;
    std::memcpy(to, from.data(), n);
    to[n] = 0;
}

// Stops at the field's size, so a field whose closing null was never written, because the child
// died during the copy, is not read past its end.
std::string Text(const char* from, size_t size) { return std::string(from, strnlen(from, size)); }

// Takes the exit code of a child that left no report: a process ended by an unhandled exception
// has the exception's code as its exit code.
std::string Describe(DWORD code) {
    if (code == 0xC0000409) return "stack buffer overrun";
    const std::string name = ExceptionName(code);
    if (!name.empty()) return name;
    char b[128];
    std::snprintf(b, sizeof b, "no stack left to report from: the stack pointer destroyed? status 0x%08lX", code);
    return b;
}

std::string Seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", s);
    return b;
}

}  // namespace

// Reads like "vor1.gau: crashed (access violation) in" and the routine's name. Without a module
// the line starts with gaugehost, and without a routine the ending is left out.
std::string ChildOutcome::line() const {
    return (module.empty() ? std::string("gaugehost") : module) + ": " + what + (routine.empty() ? "" : " in " + routine);
}

GuardedChild::GuardedChild() = default;

// A child still running is ended here, so dropping the object never leaves one behind.
GuardedChild::~GuardedChild() {
    if (process_) {
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, StatusHung);
        CloseHandle(process_);
    }
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
}

// Quotes the program's own path, so that a directory with spaces stays one argument. The three
// stream handles must be inheritable, or null to pass on this process's own.
bool GuardedChild::start(const std::string& arguments, void* in, void* out, void* err, std::string& error, const std::string& directory,
                         unsigned long flags) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return launch(std::string("\"") + self + "\" " + arguments, in, out, err, error, directory, flags);
}

// Repeats this process's whole command line. The variable that launch() adds is what lets
// AttachGuard() tell the child from its parent.
bool GuardedChild::start_self(std::string& error) { return launch(GetCommandLineA(), nullptr, nullptr, nullptr, error); }

namespace {

// This process's environment with `name` set to `value`, as CreateProcess takes it: the
// child's own copy, so that children started at once from several threads each get theirs.
std::string EnvironmentWith(const char* name, const std::string& value) {
    const std::string prefix = std::string(name) + "=";
    std::string block;
    if (char* all = GetEnvironmentStringsA()) {
        // Entries follow one another, each ended by a null, and an empty one ends the list. An old
        // entry of the same name is dropped, compared without case as Windows does; the "=" in the
        // prefix spares longer names that merely begin alike.
        for (const char* e = all; *e; e += std::strlen(e) + 1)
            if (_strnicmp(e, prefix.c_str(), prefix.size()) != 0) block.append(e, std::strlen(e) + 1);
        FreeEnvironmentStringsA(all);
    }
    block += prefix + value;
    block += '\0';
    block += '\0';
    return block;
}

}  // namespace

// On failure returns false with the reason in error. The environment is passed as ANSI text, so
// flags must not include CREATE_UNICODE_ENVIRONMENT.
bool GuardedChild::launch(std::string command, void* in, void* out, void* err, std::string& error, const std::string& directory,
                          unsigned long flags) {
    // Makes the mapping's handle inheritable. An inherited handle has the same value in the child,
    // so its number is all the variable needs to carry.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(GuardBlock), nullptr);
    if (mapping_) block_ = static_cast<GuardBlock*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(GuardBlock)));
    if (!block_) {
        error = "cannot share memory with a child process (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The block must be complete before the child starts, since AttachGuard() refuses one without
    // the magic number. The default limit holds until the child sets its own.
    std::memset(static_cast<void*>(block_), 0, sizeof(GuardBlock));
    block_->magic = GuardMagic;
    block_->time_limit = DefaultTimeLimit;
    char handle[32];
    std::snprintf(handle, sizeof handle, "%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mapping_)));
    std::string environment = EnvironmentWith(GuardVariable, handle);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in ? in : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out ? out : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = err ? err : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Writes out what is still buffered, so this process's earlier output comes before the
    // child's.
    std::fflush(stdout);
    std::fflush(stderr);
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                                        directory.empty() ? nullptr : directory.c_str(), &si, &pi);
    // Read at once, before another Windows call can replace it.
    const DWORD why = GetLastError();
    if (!started) {
        error = "cannot start a child process (Windows error " + std::to_string(why) + ")";
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    return true;
}

// True when the child has ended or there is none; false asks the caller to call again. The time
// limit is checked only after ms has passed, so a caller that wants it enforced must use short
// waits.
bool GuardedChild::wait(unsigned ms) {
    if (!process_) return true;
    if (WaitForSingleObject(process_, ms) == WAIT_OBJECT_0) return true;
    const LONGLONG started = block_->started_ms;
    const double limit = block_->time_limit;
    // The child ends itself at its limit; the parent ends it only when it cannot (its
    // watchdog thread does not run), a little later.
    if (block_->depth > 0 && started && double(LONGLONG(GetTickCount64()) - started) > limit * 1000.0 + BackstopMs) {
        // It may have ended on its own meanwhile; then its own end stands.
        if (TerminateProcess(process_, StatusHung)) hung_ = true;
        // TerminateProcess only starts the ending; the wait makes sure the process is gone before
        // outcome() reads its exit code.
        WaitForSingleObject(process_, INFINITE);
        limit_ = limit;
        return true;
    }
    return false;
}

// Call it after wait() has returned true, as a running process has no final exit code. The order
// of the cases matters: the child's own report comes first, then a normal end, then the parent's
// verdict of a hang, and what remains is a silent death.
ChildOutcome GuardedChild::outcome() const {
    ChildOutcome o;
    if (!process_) return o;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    o.module = Text(block_->module, sizeof block_->module);
    o.unfinished = Text(block_->unfinished, sizeof block_->unfinished);
    if (block_->reported) {
        o.end = ChildOutcome::End::Reported;
        o.status = block_->status;
        o.routine = Text(block_->report_routine, sizeof block_->report_routine);
        o.what = Text(block_->what, sizeof block_->what);
    } else if (block_->done) {
        o.end = ChildOutcome::End::Finished;
        o.status = int(code);
    } else if (hung_) {
        o.end = ChildOutcome::End::Hung;
        o.status = StatusHung;
        o.routine = Text(block_->routine, sizeof block_->routine);
        o.what = "hung (no return after " + Seconds(limit_) + " s)";
    } else {
        // Ended without a word: a fault the child could not report.
        o.end = ChildOutcome::End::Died;
        // The module is blamed only if one of its calls was running and the host's code was not at
        // work inside it. With depth 1, in_host 1 and a stack overflow, the text is "gaugehost
        // itself crashed (stack overflow)", still followed by the routine that was running.
        const bool module_ran = block_->depth > 0 && !block_->in_host;
        o.status = module_ran ? StatusCrashed : StatusHostCrashed;
        o.routine = block_->depth > 0 ? Text(block_->routine, sizeof block_->routine) : std::string();
        o.what = (module_ran ? "crashed (" : "gaugehost itself crashed (") + Describe(code) + ")";
        if (o.routine.empty() && module_ran) o.routine = "the module";
    }
    return o;
}

int RunSelfGuarded() {
    GuardedChild child;
    std::string error;
    if (!child.start_self(error)) {
        std::fprintf(stderr, "gaugehost: %s\n", error.c_str());
        return StatusBadInput;
    }
    while (!child.wait(50)) {
    }
    const ChildOutcome o = child.outcome();
    if (o.fatal() && !o.unfinished.empty()) DeleteFileA(o.unfinished.c_str());
    if (o.fatal()) {
        std::fprintf(stderr, "gaugehost: %s\n", o.line().c_str());
        std::fflush(stderr);
    }
    return o.status;
}

// False when the variable is missing or too long, the handle cannot be mapped, or the block lacks
// the magic number; the process then runs unguarded.
bool AttachGuard() {
    char value[32];
    const DWORD n = GetEnvironmentVariableA(GuardVariable, value, sizeof value);
    if (!n || n >= sizeof value) return false;
    SetEnvironmentVariableA(GuardVariable, nullptr);  // not for this process's own children
    HANDLE mapping = reinterpret_cast<HANDLE>(uintptr_t(std::strtoul(value, nullptr, 10)));
    auto* block = static_cast<GuardBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(GuardBlock)));
    if (!block || block->magic != GuardMagic) return false;
    g_block = block;
    return true;
}

// Must be called on a normal end: without it and without a report, even a child with exit code 0
// counts as died.
void GuardDone() {
    if (g_block) g_block->done = 1;
}

// A routine marks the start of a module call and null marks its end. started_ms must come from
// GetTickCount64, as wait() compares it with that clock.
void GuardCall(const std::string* routine, int64_t started_ms) {
    if (!g_block) return;
    if (routine) Copy(g_block->routine, sizeof g_block->routine, *routine);
    g_block->started_ms = started_ms;
    // Set last, so that the parent, which looks at depth first, finds the routine and start time
    // of this call already in place.
    g_block->depth = routine ? 1 : 0;
}

void GuardInHost(bool in_host) {
    if (g_block) g_block->in_host = in_host;
}

void GuardModule(const std::string& path) {
    if (g_block) Copy(g_block->module, sizeof g_block->module, path);
}

// RunSelfGuarded() deletes this file if the child ends fatally. An empty path withdraws the mark.
void GuardUnfinishedFile(const std::string& path) {
    if (g_block) Copy(g_block->unfinished, sizeof g_block->unfinished, path);
}

void GuardTimeLimit(double seconds) {
    if (g_block) g_block->time_limit = seconds;
}

// The environment variable wins only when it parses to a positive number: "2.5" gives 2.5, while
// "0", "-1" or plain words give the default.
double TimeLimit(double default_seconds) {
    const char* limit = std::getenv("GAUGEHOST_TIME_LIMIT");
    const double seconds = limit ? std::atof(limit) : 0;
    return seconds > 0 ? seconds : default_seconds;
}

// False means that no guard is attached and nothing was recorded.
bool GuardReport(const std::string& routine, const std::string& what, int status) {
    if (!g_block) return false;
    Copy(g_block->report_routine, sizeof g_block->report_routine, routine);
    Copy(g_block->what, sizeof g_block->what, what);
    g_block->status = status;
    // Set after the texts and status, so a child that dies partway through is treated as one that
    // gave no report.
    InterlockedExchange(&g_block->reported, 1);
    return true;
}

}  // namespace gaugehost
