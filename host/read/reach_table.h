// The Windows functions through which a module reaches past the panel's services: files, the
// network, other processes, the registry, the clipboard, and code loaded by name. One table,
// read by the file's check of the imports (check/reach_checks.cpp) and by the watch on the
// calls at run time (run/reach_watch.h).
//
//     const ReachFunction* f = FindReach("KERNEL32.dll", "CreateFileW");  // by the import's names
//     f->kind, f->arguments();                                           // ReachKind::File, 7
//
// Each row names its DLL as the system exports it, its calling convention and one letter per
// 32-bit argument, which says how the watch shows it (ArgumentShape below) and so also gives
// the number of arguments a __stdcall function removes. A DLL is matched by its family: the
// system's other names for the same functions (kernelbase.dll and the api-ms-win-core API
// sets for kernel32.dll, the C runtimes and api-ms-win-crt for msvcrt.dll, wsock32.dll for
// ws2_32.dll) count as the DLL itself.
//
// Portable C++: no Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

enum class ReachKind { File, Network, Process, Registry, Clipboard, CodeLoading };
const char* ReachKindName(ReachKind kind);  // "file", "network", ..., "code loading"

enum class CallingConvention { Stdcall, Cdecl };

// How the function tells a refusal: by its return value, the error then from GetLastError
// unless the value is the error itself.
enum class Refusal {
    Zero,           // 0 (FALSE, a null handle or pointer)
    MinusOne,       // -1 (INVALID_HANDLE_VALUE, SOCKET_ERROR, INVALID_FILE_ATTRIBUTES)
    Status,         // anything but 0, which is the error itself (registry, getaddrinfo)
    ThirtyTwoOrLess,  // 32 or less, which is the error itself (ShellExecute)
};

// One letter per argument, in order:
//   -  not shown          a  an ANSI text        w  a UTF-16 text
//   A  an ANSI path       W  a UTF-16 path (a text judged for the module's own folder)
//   K  where the call writes a registry key it opens: not shown, the key named after it
//   f  a file access mask (read, write)          k  a registry key (HKEY_CURRENT_USER, ...)
//   r  a registry access mask (read, write)      n  a number         x  a number in hex
//   s  a socket address, its length the next argument
//   m  a module handle, shown by its DLL         p  a function's name, or #ordinal
using ArgumentShape = char;

struct ReachFunction {
    std::string dll;        // lower case, as the system exports it: "kernel32.dll"
    std::string name;
    ReachKind kind;
    CallingConvention convention;
    Refusal refusal;
    std::string shapes;     // ArgumentShape letters, one per 32-bit argument
    uint16_t ordinal = 0;   // the DLL's ordinal for it, when modules import it by one (ws2_32)

    size_t arguments() const { return shapes.size(); }
    // Bytes a __stdcall function takes off the stack on return; 0 for __cdecl.
    uint32_t removes() const { return convention == CallingConvention::Stdcall ? uint32_t(4 * arguments()) : 0; }
};

// Every watched function, each at its index for as long as the process runs.
const std::vector<ReachFunction>& ReachFunctions();
// The DLLs of a family, the table's own name first, that may export its functions.
std::vector<std::string> ReachFamilyMembers(const std::string& family);

// The family a DLL name belongs to, as the table names it ("kernel32.dll" for
// "KERNELBASE.dll" or "api-ms-win-core-file-l1-1-0.dll"); the name in lower case otherwise.
std::string ReachFamily(const std::string& dll);

// The row for an import of `dll` by name or, when `name` is empty, by `ordinal`; null when the
// function is not watched.
const ReachFunction* FindReach(const std::string& dll, const std::string& name, uint32_t ordinal = 0);

// GetProcAddress and LoadLibrary*: what a module finds through them is not in its imports.
bool HidesWhatFollows(const ReachFunction& f);

}  // namespace gaugehost
