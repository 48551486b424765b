/*
 * Holds the table of watched Windows functions and answers which row, if any, an import belongs
 * to. The rows are written in a compact form in which one line can stand for an ANSI and a UTF-16
 * function; on the first call to ReachFunctions they are expanded into the full list, which then
 * stays unchanged. A lookup first reduces the DLL name to its family, then scans that list for the
 * function's name or ordinal. The spelling of a row's DLL and the output of ReachFamily therefore
 * have to agree.
 */
#include "reach_table.h"
#include "text.h"

#include <algorithm>

namespace gaugehost {

namespace {

constexpr auto S = CallingConvention::Stdcall;
constexpr auto C = CallingConvention::Cdecl;
constexpr auto Zero = Refusal::Zero;
constexpr auto MinusOne = Refusal::MinusOne;
constexpr auto Status = Refusal::Status;
constexpr auto ThirtyTwo = Refusal::ThirtyTwoOrLess;

// A row of the table as written: a name ending in "A/W" stands for both, its 't' arguments
// the variant's text and its 'T' arguments the variant's path (ANSI for A, UTF-16 for W); "_[w]" likewise for the C runtime's
// narrow and wide functions (fopen, _wfopen).
struct Written {
    // Must be spelled as ReachFamily returns it, lower case with its extension, or FindReach never
    // matches the row.
    const char* dll;
    const char* name;
    ReachKind kind;
    CallingConvention convention;
    Refusal refusal;
    // The letters 't' and 'T' exist only at this stage: Variant replaces both, so users of
    // ReachFunction::shapes never meet them.
    const char* shapes;
    // 0 means that the function is not looked up by ordinal.
    uint16_t ordinal = 0;
};

using K = ReachKind;

// The length of the shapes string is the argument count, so unshown arguments need their '-' too.
// For a __stdcall row it also fixes the stack bytes: the seven letters of CreateFile give 4 * 7 =
// 28, and a letter too many or too few makes removes() wrong. Pairs that follow neither naming
// pattern, such as getaddrinfo and GetAddrInfoW, have a row each with their final letters.
const Written Rows[] = {
    // Files.
    {"kernel32.dll", "CreateFileA/W", K::File, S, MinusOne, "Tf-----"},
    {"kernel32.dll", "DeleteFileA/W", K::File, S, Zero, "T"},
    {"kernel32.dll", "MoveFileA/W", K::File, S, Zero, "TT"},
    {"kernel32.dll", "MoveFileExA/W", K::File, S, Zero, "TT-"},
    {"kernel32.dll", "CopyFileA/W", K::File, S, Zero, "TT-"},
    {"kernel32.dll", "CreateDirectoryA/W", K::File, S, Zero, "T-"},
    {"kernel32.dll", "RemoveDirectoryA/W", K::File, S, Zero, "T"},
    {"kernel32.dll", "FindFirstFileA/W", K::File, S, MinusOne, "T-"},
    {"kernel32.dll", "FindFirstFileExA/W", K::File, S, MinusOne, "T-----"},
    {"kernel32.dll", "GetFileAttributesA/W", K::File, S, MinusOne, "T"},
    {"kernel32.dll", "GetFileAttributesExA/W", K::File, S, Zero, "T--"},
    {"kernel32.dll", "SetFileAttributesA/W", K::File, S, Zero, "Tx"},
    {"kernel32.dll", "WritePrivateProfileStringA/W", K::File, S, Zero, "tt-T"},
    {"kernel32.dll", "OpenFile", K::File, S, MinusOne, "A-x"},
    {"kernel32.dll", "_lopen", K::File, S, MinusOne, "Ax"},
    {"kernel32.dll", "_lcreat", K::File, S, MinusOne, "Ax"},
    {"msvcrt.dll", "_[w]fopen", K::File, C, Zero, "Tt"},
    {"msvcrt.dll", "_[w]freopen", K::File, C, Zero, "Tt-"},
    {"msvcrt.dll", "_[w]open", K::File, C, MinusOne, "Tx"},
    {"msvcrt.dll", "_[w]remove", K::File, C, MinusOne, "T"},
    {"msvcrt.dll", "_[w]rename", K::File, C, MinusOne, "TT"},
    {"msvcrt.dll", "_[w]unlink", K::File, C, MinusOne, "T"},
    {"msvcrt.dll", "_[w]mkdir", K::File, C, MinusOne, "T"},
    // The network.
    {"ws2_32.dll", "connect", K::Network, S, MinusOne, "-s-", 4},
    {"ws2_32.dll", "sendto", K::Network, S, MinusOne, "---xs-", 20},
    {"ws2_32.dll", "gethostbyname", K::Network, S, Zero, "a", 52},
    {"ws2_32.dll", "WSAConnect", K::Network, S, MinusOne, "-s-----"},
    {"ws2_32.dll", "getaddrinfo", K::Network, S, Status, "aa--"},
    {"ws2_32.dll", "GetAddrInfoW", K::Network, S, Status, "ww--"},
    {"wininet.dll", "InternetOpenUrlA/W", K::Network, S, Zero, "-t----"},
    {"wininet.dll", "InternetConnectA/W", K::Network, S, Zero, "-tn-----"},
    {"urlmon.dll", "URLDownloadToFileA/W", K::Network, S, Status, "-tt--"},
    {"winhttp.dll", "WinHttpConnect", K::Network, S, Zero, "-wn-"},
    // Other processes.
    {"kernel32.dll", "CreateProcessA/W", K::Process, S, Zero, "tt--------"},
    {"kernel32.dll", "WinExec", K::Process, S, ThirtyTwo, "an"},
    {"kernel32.dll", "OpenProcess", K::Process, S, Zero, "x-n"},
    {"shell32.dll", "ShellExecuteA/W", K::Process, S, ThirtyTwo, "-ttt--"},
    {"shell32.dll", "ShellExecuteExA/W", K::Process, S, Zero, "-"},
    {"msvcrt.dll", "_[w]system", K::Process, C, MinusOne, "t"},
    {"msvcrt.dll", "_[w]popen", K::Process, C, Zero, "tt"},
    // The registry.
    {"advapi32.dll", "RegOpenKeyA/W", K::Registry, S, Status, "ktK"},
    {"advapi32.dll", "RegOpenKeyExA/W", K::Registry, S, Status, "kt-rK"},
    {"advapi32.dll", "RegCreateKeyA/W", K::Registry, S, Status, "ktK"},
    {"advapi32.dll", "RegCreateKeyExA/W", K::Registry, S, Status, "kt---r-K-"},
    {"advapi32.dll", "RegSetValueExA/W", K::Registry, S, Status, "kt-n--"},
    {"advapi32.dll", "RegQueryValueExA/W", K::Registry, S, Status, "kt----"},
    {"advapi32.dll", "RegGetValueA/W", K::Registry, S, Status, "ktt----"},
    {"advapi32.dll", "RegDeleteKeyA/W", K::Registry, S, Status, "kt"},
    {"advapi32.dll", "RegDeleteValueA/W", K::Registry, S, Status, "kt"},
    // The clipboard.
    {"user32.dll", "OpenClipboard", K::Clipboard, S, Zero, "-"},
    {"user32.dll", "EmptyClipboard", K::Clipboard, S, Zero, ""},
    {"user32.dll", "GetClipboardData", K::Clipboard, S, Zero, "n"},
    {"user32.dll", "SetClipboardData", K::Clipboard, S, Zero, "n-"},
    // Code loaded by name.
    {"kernel32.dll", "LoadLibraryA/W", K::CodeLoading, S, Zero, "t"},
    {"kernel32.dll", "LoadLibraryExA/W", K::CodeLoading, S, Zero, "t-x"},
    {"kernel32.dll", "GetProcAddress", K::CodeLoading, S, Zero, "mp"},
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Makes one final row. `text` must be the lower-case 'a' or 'w', since the path letter is computed
// from it: with 'w', "Tf-----" becomes "Wf-----" and "tt-T" becomes "ww-W". Letters other than 't'
// and 'T' pass through.
ReachFunction Variant(const Written& w, const std::string& name, char text) {
    ReachFunction f{w.dll, name, w.kind, w.convention, w.refusal, w.shapes, w.ordinal};
    std::replace(f.shapes.begin(), f.shapes.end(), 't', text);
    std::replace(f.shapes.begin(), f.shapes.end(), 'T', char(text - 'a' + 'A'));
    return f;
}

std::vector<ReachFunction> Expanded() {
    std::vector<ReachFunction> out;
    for (const Written& w : Rows) {
        const std::string name = w.name;
        // The size test comes first because size() - 3 would wrap around for a shorter name.
        if (name.size() > 2 && name.compare(name.size() - 3, 3, "A/W") == 0) {
            const std::string stem = name.substr(0, name.size() - 3);
            out.push_back(Variant(w, stem + "A", 'a'));
            out.push_back(Variant(w, stem + "W", 'w'));
        } else if (StartsWith(name, "_[w]")) {
            // The narrow one keeps its plain name where it has one (fopen), the underscore
            // where it has not (_open, _popen).
            const std::string stem = name.substr(4);
            // A new "_[w]" row whose narrow function has no leading underscore must be added to
            // this list. Otherwise it is entered as "_name", and an import of the plain name finds
            // nothing.
            const bool plain = stem == "fopen" || stem == "freopen" || stem == "remove" || stem == "rename" || stem == "system";
            out.push_back(Variant(w, plain ? stem : "_" + stem, 'a'));
            out.push_back(Variant(w, "_w" + stem, 'w'));
        } else {
            // The 'a' has no effect here: the rows with a single name contain neither 't' nor 'T'.
            out.push_back(Variant(w, name, 'a'));
        }
    }
    return out;
}

}  // namespace

const char* ReachKindName(ReachKind kind) {
    switch (kind) {
    case ReachKind::File: return "file";
    case ReachKind::Network: return "network";
    case ReachKind::Process: return "process";
    case ReachKind::Registry: return "registry";
    case ReachKind::Clipboard: return "clipboard";
    // Leaves the switch so that the return below serves both this kind and a value outside the
    // enumeration.
    case ReachKind::CodeLoading: break;
    }
    return "code loading";
}

const std::vector<ReachFunction>& ReachFunctions() {
    // Built once, at the first call, and not changed afterwards, which is why FindReach can hand
    // out pointers into it.
    static const std::vector<ReachFunction> table = Expanded();
    return table;
}

std::string ReachFamily(const std::string& dll) {
    std::string d = Lower(dll);
    // Done before the comparisons, which expect an extension: "KERNEL32" becomes "kernel32.dll".
    if (d.find('.') == std::string::npos) d += ".dll";
    if (d == "kernelbase.dll" || StartsWith(d, "api-ms-win-core-")) return "kernel32.dll";
    // Versioned runtimes are caught by their prefix, so "msvcr120.dll" yields "msvcrt.dll".
    if (d == "ucrtbase.dll" || StartsWith(d, "api-ms-win-crt-") || (StartsWith(d, "msvcr") && d != "msvcrt.dll")) return "msvcrt.dll";
    if (d == "wsock32.dll") return "ws2_32.dll";
    return d;
}

// Expects a family name as ReachFamily returns it. This is not its full inverse: API sets and
// versioned C runtimes map to a family there but are not listed here. A family without aliases is
// its own sole member.
std::vector<std::string> ReachFamilyMembers(const std::string& family) {
    if (family == "kernel32.dll") return {"kernel32.dll", "kernelbase.dll"};
    if (family == "msvcrt.dll") return {"msvcrt.dll", "ucrtbase.dll"};
    if (family == "ws2_32.dll") return {"ws2_32.dll", "wsock32.dll"};
    return {family};
}

// Function names are compared exactly, with case, while the DLL's case does not matter. The
// ordinal counts only when the name is empty: ordinal 4 from "WSOCK32.dll" goes through the family
// ws2_32.dll and finds connect.
const ReachFunction* FindReach(const std::string& dll, const std::string& name, uint32_t ordinal) {
    const std::string family = ReachFamily(dll);
    for (const ReachFunction& f : ReachFunctions()) {
        if (f.dll != family) continue;
        // The test for a nonzero row ordinal keeps a call with neither name nor ordinal from
        // matching the family's first row that has none.
        if (name.empty() ? (f.ordinal && f.ordinal == ordinal) : f.name == name) return &f;
    }
    return nullptr;
}

// Decided by kind alone, so a row added as CodeLoading is included without a change here.
bool HidesWhatFollows(const ReachFunction& f) { return f.kind == ReachKind::CodeLoading; }

}  // namespace gaugehost
