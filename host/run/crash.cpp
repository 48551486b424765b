#include "crash.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "read/text.h"
#include "run/guard.h"

namespace gaugehost {

namespace {

// What runs in the module now, for crash and hang reports: names that outlive their calls,
// innermost last. Kept without a lock, since it changes on every value routine's call; the
// watchdog and the crash filter only read it when the process is about to end.
constexpr int DeepestCall = 32;
const std::string* g_calls[DeepestCall];
std::atomic<int> g_call_depth{0};
std::atomic<int64_t> g_call_started{0};  // milliseconds since boot when the outermost call began
std::atomic<double> g_time_limit{DefaultTimeLimit};
std::string g_module_name;
uint32_t g_module_base = 0, g_module_size = 0;
ModuleSymbols g_module_symbols;
bool g_in_host = false;        // the host's own code runs on the module's behalf (a service)
bool g_loading = false;        // LoadLibrary runs: the loader, then the entry routine
std::string g_loading_path;    // the full path of the module being loaded
bool g_fault_in_host = false;  // test hook: DrawElements trips over a null pointer
DWORD g_module_thread = 0;     // the thread that calls the module
uint32_t g_module_stack_low = 0, g_module_stack_high = 0;  // and its stack
void (*g_thread_listener)(uint32_t, uint32_t, uint32_t) = nullptr;

int64_t NowMs() { return int64_t(GetTickCount64()); }

void DefaultReporter(const std::string& routine, const std::string& what, int) {
    std::fprintf(stderr, "gaugehost: %s: %s%s%s\n", g_module_name.c_str(), what.c_str(),
                 routine.empty() ? "" : " in ", routine.c_str());
    std::fflush(stderr);
}

FatalReporter g_reporter = DefaultReporter;

// Where an address lies: in the module's image, in gaugehost's, in another module (a system
// DLL), or in no module at all.
struct Place {
    enum Kind { Module, Host, Other, Nowhere } kind;
    std::string text;  // "QEL_M9R.vor1.gau+0x1A2B", "ntdll.dll+0x5F00", "0x00000010"
};

// "Module.gau+0x1055", and "(NeedleAngle+0x15)" after it where a symbol names the routine.
std::string InModule(uint32_t offset) {
    const std::string routine = g_module_symbols.routine_at(offset);
    return g_module_name + "+" + Hex(offset, 4) + (routine.empty() ? "" : " (" + routine + ")");
}

Place PlaceOf(uint32_t address) {
    if (g_module_size && address - g_module_base < g_module_size) return {Place::Module, InModule(address - g_module_base)};
    std::string name;
    if (void* m = ModuleHolding(address, name)) {
        const std::string offset = "+" + Hex(address - uint32_t(uintptr_t(m)), 4);
        if (m == GetModuleHandleA(nullptr)) return {Place::Host, "gaugehost" + offset};
        // While it loads, the module is known to the loader but not yet to the host.
        if (g_loading && lstrcmpiA(name.c_str(), g_loading_path.c_str()) == 0)
            return {Place::Module, InModule(address - uint32_t(uintptr_t(m)))};
        return {Place::Other, FileName(name) + offset};
    }
    return {Place::Nowhere, Hex(address, 8)};
}

std::string Describe(const EXCEPTION_RECORD* r) {
    switch (r->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
        return std::string("access violation ") + (r->ExceptionInformation[0] == 1 ? "writing " : r->ExceptionInformation[0] == 8 ? "executing " : "reading ") +
               Hex(static_cast<uint32_t>(r->ExceptionInformation[1]), 8);
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    }
    const std::string name = ExceptionName(static_cast<uint32_t>(r->ExceptionCode));
    return name.empty() ? "exception " + Hex(static_cast<uint32_t>(r->ExceptionCode), 8) : name;
}

struct Blame {
    std::string routine, what;
    int status;
};

// While loading, the first exception of each code met, with its blame. A module may raise
// and handle any number of its own, so only a few codes are kept.
struct LoadFault {
    DWORD code;
    Blame blame;
};
constexpr size_t KeptLoadFaults = 16;
std::vector<LoadFault> g_load_faults;

// The 32-bit word at `address`, when it lies in committed memory this process can read.
bool ReadWord(uint32_t address, uint32_t& word) {
    MEMORY_BASIC_INFORMATION m;
    if (!VirtualQuery(reinterpret_cast<const void*>(uintptr_t(address)), &m, sizeof m) || m.State != MEM_COMMIT ||
        (m.Protect & (PAGE_NOACCESS | PAGE_GUARD)) || address - uint32_t(uintptr_t(m.BaseAddress)) > m.RegionSize - 4)
        return false;
    word = *reinterpret_cast<const uint32_t*>(uintptr_t(address));
    return true;
}

// Execution at an address in no module is nobody's code: it is blamed on whoever jumped
// there. That is the routine of the module that runs, unless the host's own code runs for it;
// a call leaves its return address on the stack, which tells where the module jumped from,
// or that the module jumped while the host served it.
Blame BlameJump(const EXCEPTION_POINTERS* e, const std::string& routine) {
    const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->ExceptionRecord->ExceptionAddress));
    uint32_t back = 0;
    const bool known = ReadWord(static_cast<uint32_t>(e->ContextRecord->Esp), back);
    const Place from = known ? PlaceOf(back) : Place{Place::Nowhere, ""};
    const std::string jump = "jumped to " + Hex(at, 8) + ", outside every loaded image" +
                             (from.kind == Place::Module ? ", called from " + from.text : std::string());
    if ((!routine.empty() && !g_in_host) || from.kind == Place::Module)
        return {routine.empty() ? "the module's own code" : routine, "crashed (" + jump + ")", StatusCrashed};
    return {"", "gaugehost itself crashed (" + jump + (from.kind == Place::Host ? ", called from " + from.text : std::string()) +
                    "), a fault of the host, not of the module" + (routine.empty() ? std::string() : ", while it served " + routine),
            StatusHostCrashed};
}

// Who a fault belongs to. The module, when the faulting address lies in its image, or when
// one of its routines runs and the host's own code does not; the loader, when it faults
// outside the module's code while loading it; else the host. A jump to nowhere: BlameJump.
Blame BlameFor(const EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->ExceptionAddress));
    const Place place = PlaceOf(at);
    const std::string what = Describe(r) + " at " + place.text;
    const std::string routine = CurrentRoutine();
    if (place.kind == Place::Nowhere) return BlameJump(e, routine);
    if (place.kind == Place::Module) return {routine.empty() ? "the module's own code" : routine, "crashed (" + what + ")", StatusCrashed};
    // While a routine of the module runs and no service does, the host's code runs on that
    // thread only when the module jumped or returned into it.
    if (place.kind == Place::Host && !routine.empty() && !g_in_host && GetCurrentThreadId() == g_module_thread)
        return {routine, "crashed (" + what + ", which the module reached by a call or jump of its own, not through a service)", StatusCrashed};
    if (place.kind == Place::Host || g_in_host || routine.empty())
        return {"", "gaugehost itself crashed (" + what + "), a fault of the host, not of the module" +
                        (routine.empty() ? std::string() : ", while it served " + routine), StatusHostCrashed};
    if (g_loading)
        return {"", "crashed (" + what + ") in the Windows loader, outside the module's code, while it loaded the module "
                    "(a broken import, TLS or relocation directory?)", StatusCrashed};
    return {routine, "crashed (" + what + (place.kind == Place::Other ? ", a system DLL" : "") + ")", StatusCrashed};
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* e) {
    const Blame b = BlameFor(e);
    Fatal(b.routine, b.what, b.status);
}

// The loader catches what the entry routine raises and fails LoadLibrary with an error number
// made from the exception's code, so while it loads, exceptions are noted as they happen
// (before any handler), and the load's error picks out the one that ended it.
LONG WINAPI FirstChance(EXCEPTION_POINTERS* e) {
    // The loader runs the entry routine on the thread that asked for the load.
    if (!g_loading || GetCurrentThreadId() != g_module_thread) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    // With the stack used up, the loader would overflow it again unwinding the entry routine
    // (Wine then never returns from LoadLibrary): told at once.
    if (code == EXCEPTION_STACK_OVERFLOW) {
        const Blame b = BlameFor(e);
        Fatal(b.routine, b.what, b.status);
    }
    if (g_load_faults.size() >= KeptLoadFaults) return EXCEPTION_CONTINUE_SEARCH;
    for (const LoadFault& f : g_load_faults)
        if (f.code == code) return EXCEPTION_CONTINUE_SEARCH;
    g_load_faults.push_back({code, BlameFor(e)});
    return EXCEPTION_CONTINUE_SEARCH;
}

// The error number LoadLibrary fails with when the load ended with exception `code`.
DWORD LoadErrorOf(DWORD code) {
    typedef ULONG(NTAPI * StatusToError)(LONG status);
    static const auto to_error = reinterpret_cast<StatusToError>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlNtStatusToDosError")));
    return to_error ? to_error(LONG(code)) : code;
}

void Watchdog() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int64_t started = g_call_started.load();
        if (started && double(NowMs() - started) > g_time_limit.load() * 1000.0) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g", g_time_limit.load());
            Fatal(CurrentRoutine(), std::string("hung (no return after ") + limit + " s)", StatusHung);
        }
    }
}

void InstallGuards() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        SetUnhandledExceptionFilter(CrashFilter);
        AddVectoredExceptionHandler(1, FirstChance);
        g_fault_in_host = std::getenv("GAUGEHOST_TEST_HOST_FAULT") != nullptr;
        GuardTimeLimit(g_time_limit.load());
        std::thread(Watchdog).detach();
    });
}

}  // namespace

[[noreturn]] void Fatal(const std::string& routine, const std::string& what, int status) {
    if (!GuardReport(routine, what, status)) g_reporter(routine, what, status);
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);
}

std::string CurrentRoutine() {
    const int depth = std::min(g_call_depth.load(), DeepestCall);
    return depth ? *g_calls[depth - 1] : std::string();
}

void BlameModule(const std::string& name) {
    g_module_name = name;
    GuardModule(name);
}

void BlameModuleSymbols(ModuleSymbols symbols) { g_module_symbols = std::move(symbols); }

void BlameModuleImage(uint32_t base, uint32_t size) {
    g_module_base = base;
    g_module_size = size;
}

HostWork::HostWork() : outer_(g_in_host) {
    g_in_host = true;
    GuardInHost(true);
}

HostWork::~HostWork() {
    g_in_host = outer_;
    GuardInHost(outer_);
}

LoadWatch::LoadWatch(const std::string& full_path) {
    g_loading_path = full_path;
    g_load_faults.clear();
    g_load_faults.reserve(KeptLoadFaults);
    g_loading = true;
}

LoadWatch::~LoadWatch() { g_loading = false; }

void LoadWatch::stop_on_fault(uint32_t error) {
    // Codes the loader turns into the same number: the first met is the likeliest.
    for (const LoadFault& f : g_load_faults)
        if (LoadErrorOf(f.code) == error) Fatal(f.blame.routine, f.blame.what, f.blame.status);
}

bool HostFaultWanted() { return g_fault_in_host; }

void* ModuleHolding(uint32_t address, std::string& path) {
    HMODULE m = nullptr;
    // Asked about address 0, Windows answers with the program's own module: so the answer is
    // taken only when the address lies inside the image it names.
    if (!address || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        reinterpret_cast<LPCSTR>(uintptr_t(address)), &m) || !m)
        return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const char*>(m) + dos->e_lfanew);
    if (address - uint32_t(uintptr_t(m)) >= nt->OptionalHeader.SizeOfImage) return nullptr;
    char name[MAX_PATH] = "";
    GetModuleFileNameA(m, name, MAX_PATH);
    path = name;
    return m;
}

ModuleCall::ModuleCall(const std::string& routine) {
    static const bool guarded = (InstallGuards(), true);
    (void)guarded;
    const int depth = g_call_depth.load(std::memory_order_relaxed);
    if (depth == 0) g_call_started = NowMs();
    if (GetCurrentThreadId() != g_module_thread) {
        g_module_thread = GetCurrentThreadId();
        // This thread's stack, for the service gate: from the bottom of its reserve to the top
        // of the pages in use, which end where the stack begins.
        MEMORY_BASIC_INFORMATION m;
        if (VirtualQuery(&m, &m, sizeof m)) {
            g_module_stack_low = uint32_t(uintptr_t(m.AllocationBase));
            g_module_stack_high = uint32_t(uintptr_t(m.BaseAddress) + m.RegionSize);
            if (g_thread_listener) g_thread_listener(g_module_stack_low, g_module_stack_high, g_module_thread);
        }
    }
    if (depth < DeepestCall) g_calls[depth] = &routine;
    g_call_depth.store(depth + 1);
    in_host_ = g_in_host;
    g_in_host = false;
    GuardInHost(false);
    GuardCall(&routine, g_call_started.load());
}

ModuleCall::~ModuleCall() {
    const int depth = g_call_depth.load(std::memory_order_relaxed) - 1;
    g_call_depth.store(depth);
    if (depth == 0) g_call_started = 0;
    g_in_host = in_host_;
    GuardInHost(in_host_);
    GuardCall(depth ? g_calls[std::min(depth, DeepestCall) - 1] : nullptr, g_call_started.load());
}

void ListenForModuleThread(void (*listener)(uint32_t low, uint32_t high, uint32_t thread)) {
    g_thread_listener = listener;
    if (listener && g_module_stack_high) listener(g_module_stack_low, g_module_stack_high, g_module_thread);
}

void SetFatalReporter(FatalReporter reporter) { g_reporter = reporter ? std::move(reporter) : DefaultReporter; }
void SetCallTimeLimit(double seconds) {
    g_time_limit = seconds;
    GuardTimeLimit(seconds);
}

void UseTimeLimit(double default_seconds) { SetCallTimeLimit(TimeLimit(default_seconds)); }

}  // namespace gaugehost
