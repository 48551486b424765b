#include "end_watch.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/crash.h"
#include "run/guard.h"
#include "run/own_streams.h"

namespace gaugehost {

namespace {

// The last text the module wrote to stderr, for quoting when it aborts.
char g_said[2048];
size_t g_said_size = 0;

// Appends to the tail buffer and pushes out the oldest bytes: with 2000 held and 100 new, drop is
// 52, the other 1948 move to the front and the total is 2048 again.
void Keep(const char* text, size_t n) {
    if (n >= sizeof g_said) {
        text += n - sizeof g_said;
        n = sizeof g_said;
    }
    if (g_said_size + n > sizeof g_said) {
        const size_t drop = g_said_size + n - sizeof g_said;
        std::memmove(g_said, g_said + drop, g_said_size - drop);
        g_said_size -= drop;
    }
    std::memcpy(g_said + g_said_size, text, n);
    g_said_size += n;
}

// What the C++ runtime said before it aborted, on one line; else the module's last line on
// stderr; else nothing.
std::string Quote() {
    std::string said(g_said, g_said_size);
    const size_t terminate = said.rfind("terminate called");
    if (terminate != std::string::npos) said = said.substr(terminate);
    std::string line;
    for (char c : said) {
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space && (line.empty() || line.back() == ' ')) continue;
        line += space ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() > 300) line = line.substr(line.size() - 300);
    return line;
}

[[noreturn]] void Ended(const std::string& how) {
    const std::string routine = CurrentRoutine();
    Fatal(routine.empty() ? "the module's own code" : routine, "ended the process by calling " + how, StatusCrashed);
}

// The code is widened to long long so that each caller's type keeps its value: exit(-1) reads
// exit(-1), while ExitProcess given the same bits reads ExitProcess(4294967295).
std::string Call(const char* name, long long code) { return std::string(name) + "(" + std::to_string(code) + ")"; }

// The real functions, where the module's entries pointed.
typedef BOOL(WINAPI* TerminateFn)(HANDLE, UINT);
typedef int(__cdecl* FputsFn)(const char*, FILE*);
typedef size_t(__cdecl* FwriteFn)(const void*, size_t, size_t, FILE*);
typedef int(__cdecl* VfprintfFn)(FILE*, const char*, va_list);
TerminateFn g_terminate = nullptr;
FputsFn g_fputs = nullptr;
FwriteFn g_fwrite = nullptr;
VfprintfFn g_vfprintf = nullptr;

void WINAPI OwnExitProcess(UINT code) { Ended(Call("ExitProcess", code)); }
BOOL WINAPI OwnTerminateProcess(HANDLE process, UINT code) {
    // GetCurrentProcess gives a pseudo handle, so a real handle to this process differs from it
    // and is told by its process ID.
    if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId()) Ended(Call("TerminateProcess", code));
    return g_terminate(process, code);
}
void __cdecl OwnExit(int code) { Ended(Call("exit", code)); }
void __cdecl OwnUnderscoreExit(int code) { Ended(Call("_exit", code)); }
void __cdecl OwnUpperExit(int code) { Ended(Call("_Exit", code)); }
void __cdecl OwnAbort() {
    const std::string said = Quote();
    if (said.rfind("terminate called", 0) == 0)
        Ended("abort(), after a C++ exception escaped it (its C++ runtime said: \"" + said + "\")");
    Ended("abort()" + (said.empty() ? std::string() : " (its last words on stderr: \"" + said + "\")"));
}

// The module's stderr is this process's: both use msvcrt's.
int __cdecl OwnFputs(const char* text, FILE* f) {
    if (f == CrtStream(2) && text) Keep(text, std::strlen(text));
    return g_fputs(text, f);
}
size_t __cdecl OwnFwrite(const void* data, size_t size, size_t count, FILE* f) {
    if (f == CrtStream(2) && data && size && count < sizeof g_said / size) Keep(static_cast<const char*>(data), size * count);
    return g_fwrite(data, size, count, f);
}
int __cdecl OwnVfprintf(FILE* f, const char* format, va_list args) {
    if (f == CrtStream(2) && format) {
        char text[512];
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        if (n > 0) Keep(text, std::strlen(text));
    }
    return g_vfprintf(f, format, args);
}
int __cdecl OwnFprintf(FILE* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = OwnVfprintf(f, format, args);
    va_end(args);
    return n;
}

struct Watched {
    const char* dll;
    const char* function;
    void* own;
    void** real;  // where the real function is kept, when the stand-in calls it
};

const Watched Functions[] = {
    {"kernel32.dll", "ExitProcess", reinterpret_cast<void*>(&OwnExitProcess), nullptr},
    {"kernel32.dll", "TerminateProcess", reinterpret_cast<void*>(&OwnTerminateProcess), reinterpret_cast<void**>(&g_terminate)},
    {"msvcrt.dll", "exit", reinterpret_cast<void*>(&OwnExit), nullptr},
    {"msvcrt.dll", "_exit", reinterpret_cast<void*>(&OwnUnderscoreExit), nullptr},
    {"msvcrt.dll", "_Exit", reinterpret_cast<void*>(&OwnUpperExit), nullptr},
    {"msvcrt.dll", "abort", reinterpret_cast<void*>(&OwnAbort), nullptr},
    {"msvcrt.dll", "fputs", reinterpret_cast<void*>(&OwnFputs), reinterpret_cast<void**>(&g_fputs)},
    {"msvcrt.dll", "fwrite", reinterpret_cast<void*>(&OwnFwrite), reinterpret_cast<void**>(&g_fwrite)},
    {"msvcrt.dll", "fprintf", reinterpret_cast<void*>(&OwnFprintf), nullptr},
    {"msvcrt.dll", "vfprintf", reinterpret_cast<void*>(&OwnVfprintf), reinterpret_cast<void**>(&g_vfprintf)},
    {"ucrtbase.dll", "exit", reinterpret_cast<void*>(&OwnExit), nullptr},
    {"ucrtbase.dll", "_exit", reinterpret_cast<void*>(&OwnUnderscoreExit), nullptr},
    {"ucrtbase.dll", "_Exit", reinterpret_cast<void*>(&OwnUpperExit), nullptr},
    {"ucrtbase.dll", "abort", reinterpret_cast<void*>(&OwnAbort), nullptr},
};

// The watched function an import entry holds, by its address in this process; null if none.
const Watched* WatchedAt(void* address) {
    for (const Watched& w : Functions) {
        HMODULE dll = GetModuleHandleA(w.dll);
        if (dll && reinterpret_cast<void*>(GetProcAddress(dll, w.function)) == address) return &w;
    }
    return nullptr;
}

void Replace(void** entry, const Watched& w) {
    DWORD old = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return;
    // Where a row keeps the real function, it is saved before the entry changes, and the first one
    // saved stays.
    if (w.real && !*w.real) *w.real = *entry;
    *entry = w.own;
    VirtualProtect(entry, sizeof *entry, old, &old);
}

}  // namespace

void WatchProcessEnds(void* module) {
    auto* base = static_cast<uint8_t*>(module);
    if (!base) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const uint32_t size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Written as a subtraction since rva + bytes could wrap: 0xFFFFFFFE + 4 is 2. The first test
    // keeps size - rva from wrapping.
    auto inside = [&](uint32_t rva, uint32_t bytes) { return rva < size && bytes <= size - rva; };
    if (!dir.VirtualAddress) return;
    // The loader has walked this directory already; the bounds only keep a stranger one from
    // taking the host along.
    for (uint32_t d = dir.VirtualAddress; inside(d, sizeof(IMAGE_IMPORT_DESCRIPTOR)); d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + d);
        if (!desc->Name || !desc->FirstThunk) break;
        // FirstThunk is the table the loader fills with addresses, four bytes each in a 32-bit
        // image; a null ends it.
        for (uint32_t t = desc->FirstThunk; inside(t, 4); t += 4) {
            void** entry = reinterpret_cast<void**>(base + t);
            if (!*entry) break;
            if (const Watched* w = WatchedAt(*entry)) Replace(entry, *w);
        }
    }
}

}  // namespace gaugehost
