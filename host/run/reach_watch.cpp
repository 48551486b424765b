#include "reach_watch.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "read/reach_table.h"
#include "read/text.h"
#include "run/crash.h"

namespace gaugehost {

namespace {

// What a thunk hands the entry: the bytes the function removes first, where the entry finds
// them.
struct Slot {
    uint32_t removes;
    void* real;
    const ReachFunction* row;
    void* thunk;
};
static_assert(offsetof(Slot, removes) == 0, "the entry reads a slot's removes at its start");

}  // namespace

}  // namespace gaugehost

extern "C" uint64_t __cdecl GhReachCall(gaugehost::Slot* slot, const uint32_t* frame);
extern "C" void GhReachEntry();

// The entry every thunk jumps to, with its slot in eax and the module's return address on the
// stack. It keeps what the module's call must find unchanged (ebx, esi, edi, ebp, the flags,
// ds and es), gives the host's code a clear direction flag and the stack's segment, and on the
// way back moves its saved words and the return address up over the arguments, by as many
// bytes as the function removes, so that a plain `ret` leaves the stack as the function would.
// Its frame, from ebp: +0 ds, +2 es, +4 edi, +8 esi, +12 ebx, +16 ebp, +20 the flags, +24 the
// return address, +28 the first argument.
#if defined(__GNUC__)
asm(".text\n"
    ".balign 16\n"
    ".globl _GhReachEntry\n"
    "_GhReachEntry:\n"
    "  pushfl\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  subl $4, %esp\n"
    "  movw %ds, (%esp)\n"
    "  movw %es, 2(%esp)\n"
    "  movl %esp, %ebp\n"
    "  movl %ss, %ecx\n"
    "  movw %cx, %ds\n"
    "  movw %cx, %es\n"
    "  cld\n"
    "  movl %eax, %ebx\n"
    "  leal 24(%ebp), %ecx\n"
    "  pushl %ecx\n"
    "  pushl %ebx\n"
    "  call _GhReachCall\n"
    "  movl (%ebx), %ecx\n"
    "  movl 24(%ebp), %esi\n"
    "  movl %esi, 24(%ebp,%ecx)\n"
    "  movl 20(%ebp), %esi\n"
    "  movl %esi, 20(%ebp,%ecx)\n"
    "  movl 16(%ebp), %esi\n"
    "  movl %esi, 16(%ebp,%ecx)\n"
    "  movl 12(%ebp), %esi\n"
    "  movl %esi, 12(%ebp,%ecx)\n"
    "  movl 8(%ebp), %esi\n"
    "  movl %esi, 8(%ebp,%ecx)\n"
    "  movl 4(%ebp), %esi\n"
    "  movl %esi, 4(%ebp,%ecx)\n"
    "  movl (%ebp), %esi\n"
    "  movl %esi, (%ebp,%ecx)\n"
    "  leal (%ebp,%ecx), %esp\n"
    "  movw (%esp), %ds\n"
    "  movw 2(%esp), %es\n"
    "  addl $4, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  popfl\n"
    "  ret\n");
#elif defined(_MSC_VER)
extern "C" __declspec(naked) void GhReachEntry() {
    __asm {
        pushfd
        push ebp
        push ebx
        push esi
        push edi
        sub esp, 4
        mov word ptr [esp], ds
        mov word ptr [esp + 2], es
        mov ebp, esp
        mov ecx, ss
        mov ds, cx
        mov es, cx
        cld
        mov ebx, eax
        lea ecx, [ebp + 24]
        push ecx
        push ebx
        call GhReachCall
        mov ecx, [ebx]
        mov esi, [ebp + 24]
        mov [ebp + ecx + 24], esi
        mov esi, [ebp + 20]
        mov [ebp + ecx + 20], esi
        mov esi, [ebp + 16]
        mov [ebp + ecx + 16], esi
        mov esi, [ebp + 12]
        mov [ebp + ecx + 12], esi
        mov esi, [ebp + 8]
        mov [ebp + ecx + 8], esi
        mov esi, [ebp + 4]
        mov [ebp + ecx + 4], esi
        mov esi, [ebp]
        mov [ebp + ecx], esi
        lea esp, [ebp + ecx]
        mov ds, word ptr [esp]
        mov es, word ptr [esp + 2]
        add esp, 4
        pop edi
        pop esi
        pop ebx
        pop ebp
        popfd
        ret
    }
}
#endif

namespace gaugehost {

namespace {

struct WatchedModule {
    uint32_t base = 0, size = 0;
    std::wstring folder;  // with its final backslash, lower case
    ModuleSymbols symbols;
    std::string beside;   // a DLL beside the module, loaded with it: its file name
};

struct Tally {
    std::mutex lock;
    std::vector<std::unique_ptr<Slot>> slots;
    std::map<std::pair<const ReachFunction*, void*>, Slot*> by_function;
    uint8_t* code = nullptr;  // the thunks, 16 bytes each
    size_t code_used = 0;
    std::list<WatchedModule> modules;  // a caller keeps its pointer while others come and go
    std::vector<ReachedCall> calls;
    std::map<std::string, size_t> by_text;
    std::map<uint32_t, std::string> keys;  // registry keys the module opened, by handle
};

Tally& State() {
    static Tally* tally = new Tally;  // lives as long as the thunks that read it
    return *tally;
}

constexpr size_t ThunkBytes = 16, CodeBytes = 65536;

// The slot of a function at `real`, its thunk made on first use; null when no room is left.
Slot* SlotFor(const ReachFunction* row, void* real) {
    Tally& t = State();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.by_function.find({row, real});
    if (found != t.by_function.end()) return found->second;
    if (!t.code) t.code = static_cast<uint8_t*>(VirtualAlloc(nullptr, CodeBytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!t.code || t.code_used + ThunkBytes > CodeBytes) return nullptr;
    auto slot = std::make_unique<Slot>(Slot{row->removes(), real, row, t.code + t.code_used});
    // mov eax, slot; jmp GhReachEntry
    uint8_t* c = t.code + t.code_used;
    const uint32_t at = uint32_t(uintptr_t(slot.get()));
    const uint32_t jump = uint32_t(uintptr_t(&GhReachEntry)) - uint32_t(uintptr_t(c + 10));
    c[0] = 0xB8;
    std::memcpy(c + 1, &at, 4);
    c[5] = 0xE9;
    std::memcpy(c + 6, &jump, 4);
    for (size_t i = 10; i < ThunkBytes; ++i) c[i] = 0xCC;
    FlushInstructionCache(GetCurrentProcess(), c, ThunkBytes);
    t.code_used += ThunkBytes;
    Slot* s = slot.get();
    t.slots.push_back(std::move(slot));
    t.by_function[{row, real}] = s;
    return s;
}

// Whether [address, address + bytes) is committed memory this process can read.
bool Readable(uint32_t address, uint32_t bytes) {
    while (bytes) {
        MEMORY_BASIC_INFORMATION m;
        if (!VirtualQuery(reinterpret_cast<const void*>(uintptr_t(address)), &m, sizeof m) || m.State != MEM_COMMIT ||
            (m.Protect & (PAGE_NOACCESS | PAGE_GUARD)) || !m.Protect)
            return false;
        const uint32_t end = uint32_t(uintptr_t(m.BaseAddress) + m.RegionSize);
        const uint32_t here = end - address;
        if (here >= bytes) return true;
        address = end;
        bytes -= here;
    }
    return true;
}

bool ReadWord(uint32_t address, uint32_t& word) {
    if (!Readable(address, 4)) return false;
    std::memcpy(&word, reinterpret_cast<const void*>(uintptr_t(address)), 4);
    return true;
}

constexpr size_t LongestText = 300;

// A text the module passed, up to its NUL or LongestText characters; false when its memory
// cannot be read.
bool ReadWide(uint32_t address, std::wstring& out) {
    out.clear();
    for (;; address += 2) {
        if (!Readable(address, 2)) return false;
        wchar_t c;
        std::memcpy(&c, reinterpret_cast<const void*>(uintptr_t(address)), 2);
        if (!c || out.size() == LongestText) return true;
        out += c;
    }
}

bool ReadNarrow(uint32_t address, std::string& out) {
    out.clear();
    for (;; ++address) {
        if (!Readable(address, 1)) return false;
        const char c = *reinterpret_cast<const char*>(uintptr_t(address));
        if (!c || out.size() == LongestText) return true;
        out += c;
    }
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& s) {
    if (s.empty()) return L"";
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::wstring Lower(std::wstring s) {
    if (!s.empty()) CharLowerBuffW(s.data(), DWORD(s.size()));
    return s;
}

// "text", with what cannot be printed as \xNN; NULL, or where it lies when unreadable.
std::string Quoted(const std::string& utf8, bool whole) {
    std::string s = "\"";
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        } else {
            s += char(c);
        }
    }
    return s + (whole ? "\"" : "\"...");
}

// The module's text argument: its characters for the call's line, and as UTF-16 to judge a path.
bool TextArgument(uint32_t value, bool wide, std::string& shown, std::wstring& text) {
    if (!value) {
        shown = "NULL";
        return false;
    }
    bool read;
    if (wide) {
        read = ReadWide(value, text);
    } else {
        std::string narrow;
        read = ReadNarrow(value, narrow);
        text = Wide(narrow);
    }
    if (!read) {
        shown = "<unreadable " + Hex(value, 8) + ">";
        return false;
    }
    shown = Quoted(Utf8(text), text.size() < LongestText);
    return true;
}

// read, write, read/write, or the mask in hex when it names neither.
std::string Access(uint32_t mask, uint32_t read_bits, uint32_t write_bits) {
    const bool read = mask & read_bits, write = mask & write_bits;
    if (read && write) return "read/write";
    if (read) return "read";
    if (write) return "write";
    return mask ? "access " + Hex(mask) : "no access";
}

std::string FileAccess(uint32_t mask) {
    // GENERIC_ALL, GENERIC_READ, FILE_READ_DATA, FILE_EXECUTE; GENERIC_ALL, GENERIC_WRITE,
    // FILE_WRITE_DATA, FILE_APPEND_DATA.
    return Access(mask, 0x10000000u | 0x80000000u | 0x20000000u | 0x0001u | 0x0020u, 0x10000000u | 0x40000000u | 0x0002u | 0x0004u);
}

std::string KeyAccess(uint32_t mask) {
    // KEY_QUERY_VALUE, KEY_ENUMERATE_SUB_KEYS, KEY_NOTIFY, GENERIC_READ, GENERIC_ALL;
    // KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK, GENERIC_WRITE, GENERIC_ALL.
    return Access(mask, 0x0001u | 0x0008u | 0x0010u | 0x80000000u | 0x10000000u, 0x0002u | 0x0004u | 0x0020u | 0x40000000u | 0x10000000u);
}

std::string KeyName(uint32_t key) {
    switch (key) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000004u: return "HKEY_PERFORMANCE_DATA";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    }
    Tally& t = State();
    std::lock_guard<std::mutex> hold(t.lock);
    auto found = t.keys.find(key);
    return found != t.keys.end() ? found->second : "key " + Hex(key);
}

std::string SocketAddress(uint32_t address, uint32_t length) {
    uint8_t a[28] = {};
    if (!address) return "NULL";
    if (length < 8 || !Readable(address, length < sizeof a ? length : sizeof a)) return "<unreadable address " + Hex(address, 8) + ">";
    std::memcpy(a, reinterpret_cast<const void*>(uintptr_t(address)), length < sizeof a ? length : sizeof a);
    const unsigned family = a[0] | a[1] << 8, port = a[2] << 8 | a[3];
    char b[96];
    if (family == 2) {
        std::snprintf(b, sizeof b, "%u.%u.%u.%u:%u", a[4], a[5], a[6], a[7], port);
    } else if (family == 23 && length >= 24) {
        std::string s = "[";
        for (int i = 0; i < 8; ++i) {
            char g[8];
            std::snprintf(g, sizeof g, "%s%x", i ? ":" : "", a[8 + 2 * i] << 8 | a[9 + 2 * i]);
            s += g;
        }
        std::snprintf(b, sizeof b, "%s]:%u", s.c_str(), port);
    } else {
        std::snprintf(b, sizeof b, "address family %u", family);
    }
    return b;
}

std::string ModuleName(uint32_t module) {
    char path[MAX_PATH] = "";
    if (module && GetModuleFileNameA(reinterpret_cast<HMODULE>(uintptr_t(module)), path, MAX_PATH)) return FileName(path);
    return module ? "module " + Hex(module) : "NULL";
}

std::string ModulePath(uint32_t module) {
    char path[MAX_PATH] = "";
    return module && GetModuleFileNameA(reinterpret_cast<HMODULE>(uintptr_t(module)), path, MAX_PATH) ? path : "";
}

// "Windows error 3: The system cannot find the path specified."
std::string WindowsError(DWORD code) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
    return "Windows error " + std::to_string(code) + (n ? std::string(": ") + text : std::string());
}

// The call as the module made it: its arguments read before the real function runs.
struct Seen {
    std::vector<std::string> shown;
    std::vector<std::wstring> paths;  // the path arguments, for the own folder
    bool paths_readable = true;
    std::string key_path;             // the key a registry call names: its key and subkey
};

Seen Arguments(const ReachFunction& f, const uint32_t* a) {
    Seen s;
    for (size_t i = 0; i < f.shapes.size(); ++i) {
        const char shape = f.shapes[i];
        std::string shown;
        std::wstring text;
        switch (shape) {
        case 'a':
        case 'w':
            TextArgument(a[i], shape == 'w', shown, text);
            if (i > 0 && f.shapes[i - 1] == 'k' && a[i]) s.key_path = KeyName(a[i - 1]) + "\\" + Utf8(text);
            if (i > 0 && f.shapes[i - 1] == 'k' && !a[i]) s.key_path = KeyName(a[i - 1]);
            break;
        case 'A':
        case 'W':
            if (TextArgument(a[i], shape == 'W', shown, text))
                s.paths.push_back(text);
            else
                s.paths_readable = false;
            break;
        case 'f': shown = FileAccess(a[i]); break;
        case 'r': shown = KeyAccess(a[i]); break;
        case 'k': shown = KeyName(a[i]); break;
        case 'n': shown = std::to_string(a[i]); break;
        case 'x': shown = Hex(a[i]); break;
        case 's': shown = SocketAddress(a[i], i + 1 < f.shapes.size() ? a[i + 1] : 0); break;
        case 'm': shown = ModuleName(a[i]); break;
        case 'p':
            if (a[i] < 0x10000) {
                shown = "#" + std::to_string(a[i]);
            } else {
                std::string name;
                shown = ReadNarrow(a[i], name) ? Quoted(name, name.size() < LongestText) : "<unreadable " + Hex(a[i], 8) + ">";
            }
            break;
        default: continue;  // '-', 'K'
        }
        s.shown.push_back(shown);
    }
    return s;
}

std::string CallText(const ReachFunction& f, const Seen& s) {
    std::string call = f.name + "(";
    for (size_t i = 0; i < s.shown.size(); ++i) call += (i ? ", " : "") + s.shown[i];
    return call + ")";
}

// The module whose code made the call, by the address the call returns to; the first one
// watched when none holds it.
const WatchedModule* Caller(uint32_t back) {
    Tally& t = State();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const WatchedModule& m : t.modules)
        if (back - m.base < m.size) return &m;
    return t.modules.empty() ? nullptr : &t.modules.front();
}

bool InFolder(const std::wstring& path, const WatchedModule* m) {
    if (!m || m->folder.empty()) return false;
    wchar_t full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (!n || n >= MAX_PATH * 2) return false;
    const std::wstring f = Lower(std::wstring(full, n));
    return f.size() > m->folder.size() && f.compare(0, m->folder.size(), m->folder) == 0 && f.find(L"\\..", m->folder.size() - 1) == std::wstring::npos;
}

// `Linkage.gauges[0]->on_install (Install)`: the routine that runs, with the builder's own
// name of the function the call came from.
std::string Routine(const std::string& path, uint32_t back, const WatchedModule* m) {
    std::string routine = path.empty() ? "the module's own code" : path;
    if (m && back - m->base < m->size && !m->beside.empty()) return routine + " (in " + m->beside + ")";
    if (m && back - m->base < m->size) {
        std::string name = m->symbols.routine_at(back - m->base);
        const size_t plus = name.find('+');
        if (plus != std::string::npos) name.erase(plus);
        if (!name.empty()) routine += " (" + name + ")";
    }
    return routine;
}

void Keep(ReachedCall call) {
    Tally& t = State();
    std::lock_guard<std::mutex> hold(t.lock);
    const std::string key = call.routine + "\n" + call.call + "\n" + call.result;
    auto found = t.by_text.find(key);
    if (found != t.by_text.end()) {
        ++t.calls[found->second].count;
        return;
    }
    call.count = 1;
    t.by_text[key] = t.calls.size();
    t.calls.push_back(std::move(call));
}

bool Refused(const ReachFunction& f, uint32_t value, DWORD& error) {
    switch (f.refusal) {
    case Refusal::Zero: return value == 0;
    case Refusal::MinusOne: return value == 0xFFFFFFFFu;
    case Refusal::Status: error = value; return value != 0;
    case Refusal::ThirtyTwoOrLess: error = value; return value <= 32;
    }
    return false;
}

template <size_t>
using Word = uint32_t;

template <size_t... I>
uint64_t CallStdcall(void* f, const uint32_t* a, std::index_sequence<I...>) {
    return reinterpret_cast<uint64_t(__stdcall*)(Word<I>...)>(f)(a[I]...);
}
template <size_t... I>
uint64_t CallCdecl(void* f, const uint32_t* a, std::index_sequence<I...>) {
    return reinterpret_cast<uint64_t(__cdecl*)(Word<I>...)>(f)(a[I]...);
}

template <size_t N>
uint64_t CallWith(const Slot& s, const uint32_t* a) {
    return s.row->convention == CallingConvention::Stdcall ? CallStdcall(s.real, a, std::make_index_sequence<N>())
                                                           : CallCdecl(s.real, a, std::make_index_sequence<N>());
}

// The real function with the module's own arguments, as the module's call would have made it.
uint64_t CallReal(const Slot& s, const uint32_t* a) {
    switch (s.row->arguments()) {
    case 0: return CallWith<0>(s, a);
    case 1: return CallWith<1>(s, a);
    case 2: return CallWith<2>(s, a);
    case 3: return CallWith<3>(s, a);
    case 4: return CallWith<4>(s, a);
    case 5: return CallWith<5>(s, a);
    case 6: return CallWith<6>(s, a);
    case 7: return CallWith<7>(s, a);
    case 8: return CallWith<8>(s, a);
    case 9: return CallWith<9>(s, a);
    case 10: return CallWith<10>(s, a);
    }
    return 0;
}
constexpr size_t MostArguments = 10;

// What GetProcAddress handed out, when it is watched: its row.
const ReachFunction* WatchedByName(uint32_t module, uint32_t name) {
    std::string function;
    if (name >= 0x10000 && !ReadNarrow(name, function)) return nullptr;
    return FindReach(ModuleName(module), function, name < 0x10000 ? name : 0);
}

// What came of the call, and whether it is a warning: the line's end.
struct Outcome {
    std::string text;
    bool warning = true;
    bool told = true;
};

Outcome Judge(const Slot& s, const Seen& seen, const uint32_t* a, uint64_t& result, DWORD error, const WatchedModule* m) {
    const ReachFunction& f = *s.row;
    const uint32_t value = uint32_t(result);
    Outcome o;
    if (Refused(f, value, error)) {
        // A name GetProcAddress does not find hands out nothing: nothing was reached.
        if (f.name == "GetProcAddress") o.told = false;
        o.text = "refused" + (error ? ", " + WindowsError(error) : std::string());
        return o;
    }
    o.text = "succeeded";
    if (f.name == "GetProcAddress") {
        const ReachFunction* handed = WatchedByName(a[0], a[1]);
        Slot* watched = handed ? SlotFor(handed, reinterpret_cast<void*>(uintptr_t(value))) : nullptr;
        o.told = watched != nullptr;
        if (watched) {
            result = uint32_t(uintptr_t(watched->thunk));
            o.text = "handed out " + handed->name + ", which is watched in turn";
        }
        return o;
    }
    if (f.kind == ReachKind::CodeLoading) {
        const std::string path = ModulePath(value);
        o.warning = !InFolder(Wide(path), m);
        o.text += o.warning ? (path.empty() ? "" : ", " + path) : ", in the module's own folder";
        return o;
    }
    if (f.kind == ReachKind::File && seen.paths_readable && !seen.paths.empty()) {
        bool inside = true;
        for (const std::wstring& p : seen.paths) inside = inside && InFolder(p, m);
        o.warning = !inside;
        if (inside) o.text += ", in the module's own folder";
    }
    // A key opened is named by its path in the calls that use it.
    const size_t out = f.shapes.find('K');
    uint32_t key = 0;
    if (out != std::string::npos && !seen.key_path.empty() && ReadWord(a[out], key) && key) {
        Tally& t = State();
        std::lock_guard<std::mutex> hold(t.lock);
        t.keys[key] = seen.key_path;
    }
    return o;
}

}  // namespace

}  // namespace gaugehost

using namespace gaugehost;

// A watched function called by the module: its arguments read, the real function called with
// them under the routine's blame, and the call kept in the tally. `frame` holds the module's
// return address, then its arguments.
extern "C" uint64_t __cdecl GhReachCall(Slot* slot, const uint32_t* frame) {
    const DWORD module_error = GetLastError();
    uint32_t a[MostArguments] = {};
    const uint32_t* given = frame + 1;
    const size_t n = slot->row->arguments();
    for (size_t i = 0; i < n && i < MostArguments; ++i) a[i] = given[i];
    Seen seen;
    {
        HostWork work;
        seen = Arguments(*slot->row, a);
    }
    SetLastError(module_error);
    uint64_t result = CallReal(*slot, a);
    const DWORD error = GetLastError();
    {
        HostWork work;
        const WatchedModule* m = Caller(frame[0]);
        const Outcome o = Judge(*slot, seen, a, result, error, m);
        const std::string path = CurrentRoutine();
        if (o.told) Keep({Routine(path, frame[0], m), CallText(*slot->row, seen), o.text, o.warning, 0});
    }
    SetLastError(error);
    return result;
}

namespace gaugehost {

namespace {

// The watched function at `address` in this process, by the DLLs loaded now.
std::map<void*, const ReachFunction*> WatchedAddresses() {
    std::map<void*, const ReachFunction*> out;
    for (const ReachFunction& f : ReachFunctions())
        for (const std::string& dll : ReachFamilyMembers(f.dll))
            if (HMODULE h = GetModuleHandleA(dll.c_str()))
                if (void* at = reinterpret_cast<void*>(GetProcAddress(h, f.name.c_str()))) out.emplace(at, &f);
    return out;
}

void Point(void** entry, Slot* slot) {
    DWORD old = 0;
    if (!slot || !VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return;
    *entry = slot->thunk;
    VirtualProtect(entry, sizeof *entry, old, &old);
}

// Each entry of the address table from `rva` on, up to its null end, that holds a watched
// function.
void PointTable(uint8_t* base, uint32_t size, uint32_t rva, const std::map<void*, const ReachFunction*>& watched) {
    for (uint32_t t = rva; t && t < size && size - t >= 4; t += 4) {
        void** entry = reinterpret_cast<void**>(base + t);
        if (!*entry) break;
        auto found = watched.find(*entry);
        if (found != watched.end()) Point(entry, SlotFor(found->second, *entry));
    }
}

// The DLLs the delay-load table names that the reach table's functions live in: loaded now,
// so that its watched entries are resolved, and watched, before the module's own helper
// resolves them, however it does that.
void ResolveDelayed(uint8_t* base, uint32_t size, const uint32_t* desc, std::map<void*, const ReachFunction*>& watched) {
    auto at = [&](uint32_t value) { return desc[0] & 1 ? value : value - uint32_t(uintptr_t(base)); };
    auto text = [&](uint32_t rva) -> const char* {
        if (!rva || rva >= size) return nullptr;
        const char* s = reinterpret_cast<const char*>(base + rva);
        return std::memchr(s, 0, size - rva) ? s : nullptr;
    };
    const char* dll = text(at(desc[1]));
    if (!dll) return;
    bool system = false;
    for (const ReachFunction& f : ReachFunctions())
        for (const std::string& member : ReachFamilyMembers(f.dll)) system = system || _stricmp(member.c_str(), dll) == 0;
    if (!system) return;
    HMODULE h = GetModuleHandleA(dll);
    if (!h) {
        h = LoadLibraryA(dll);
        if (h) watched = WatchedAddresses();
    }
    const uint32_t table = at(desc[3]), names = at(desc[4]);
    if (!h || !names) return;
    for (uint32_t i = 0; table + 4 * i < size && names + 4 * i < size && size - table - 4 * i >= 4; ++i) {
        const uint32_t name = *reinterpret_cast<const uint32_t*>(base + names + 4 * i);
        if (!name) break;
        const char* fn = name & 0x80000000u ? nullptr : text(at(name) + 2);
        void* real = fn ? reinterpret_cast<void*>(GetProcAddress(h, fn)) : nullptr;
        auto found = real ? watched.find(real) : watched.end();
        if (found != watched.end()) Point(reinterpret_cast<void**>(base + table + 4 * i), SlotFor(found->second, real));
    }
}

void WatchTables(uint8_t* base, const std::string& full_path, const ModuleSymbols& symbols, const std::string& beside) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const uint32_t size = nt->OptionalHeader.SizeOfImage;
    {
        WatchedModule m;
        m.base = uint32_t(uintptr_t(base));
        m.size = size;
        const std::wstring path = Lower(Wide(full_path));
        const size_t slash = path.find_last_of(L"\\/");
        if (slash != std::wstring::npos) m.folder = path.substr(0, slash + 1);
        m.symbols = symbols;
        m.beside = beside;
        Tally& t = State();
        std::lock_guard<std::mutex> hold(t.lock);
        // A module loaded again at the same place is the one watched there now.
        t.modules.remove_if([&](const WatchedModule& w) { return w.base == m.base; });
        t.modules.push_back(std::move(m));
    }
    auto watched = WatchedAddresses();
    auto inside = [&](uint32_t rva, uint32_t bytes) { return rva < size && bytes <= size - rva; };
    // The loader has walked these directories already; the bounds only keep a stranger one
    // from taking the host along.
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (uint32_t d = imports.VirtualAddress; d && inside(d, sizeof(IMAGE_IMPORT_DESCRIPTOR)); d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + d);
        if (!desc->Name || !desc->FirstThunk) break;
        PointTable(base, size, desc->FirstThunk, watched);
    }
    // The delay-load descriptors: attributes, name, module handle, address table, ... (RVAs
    // when attributes bit 0 is set, else addresses).
    const IMAGE_DATA_DIRECTORY& delayed = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    for (uint32_t d = delayed.VirtualAddress; d && inside(d, 32); d += 32) {
        const auto* desc = reinterpret_cast<const uint32_t*>(base + d);
        if (!desc[1] || !desc[3]) break;
        const uint32_t table = desc[0] & 1 ? desc[3] : desc[3] - uint32_t(uintptr_t(base));
        PointTable(base, size, table, watched);
        if (inside(d, 24)) ResolveDelayed(base, size, desc, watched);
    }
}

}  // namespace

void WatchReach(void* module, const std::string& full_path, const ModuleSymbols& symbols) {
    auto* base = static_cast<uint8_t*>(module);
    if (!base) return;
    WatchTables(base, full_path, symbols, "");
    // The DLLs beside the module that came in with it: what they reach, they reach for it.
    const std::wstring folder = [&] {
        const std::wstring path = Lower(Wide(full_path));
        const size_t slash = path.find_last_of(L"\\/");
        return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    }();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (folder.empty() || snapshot == INVALID_HANDLE_VALUE) return;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        const std::wstring path = Lower(entry.szExePath);
        const size_t slash = path.find_last_of(L"\\/");
        if (entry.modBaseAddr == base || slash == std::wstring::npos || path.substr(0, slash + 1) != folder) continue;
        WatchTables(entry.modBaseAddr, Utf8(entry.szExePath), ModuleSymbols{}, Utf8(entry.szModule));
    }
    CloseHandle(snapshot);
}

std::vector<ReachedCall> ReachedCalls(bool wait) {
    Tally& t = State();
    std::unique_lock<std::mutex> hold(t.lock, std::defer_lock);
    if (wait)
        hold.lock();
    else if (!hold.try_lock())
        return {};
    return t.calls;
}

std::string ReachLine(const ReachedCall& c) {
    return c.routine + " called " + c.call + ": " + c.result + (c.count > 1 ? " (" + std::to_string(c.count) + " calls)" : "");
}

void TellReached() {
    for (const ReachedCall& c : ReachedCalls())
        if (c.warning) std::fprintf(stderr, "gaugehost: warning: %s\n", ReachLine(c).c_str());
    std::fflush(stderr);
}

void TellNewlyReached() {
    static size_t told = 0;
    const std::vector<ReachedCall> calls = ReachedCalls();
    for (; told < calls.size(); ++told) {
        ReachedCall c = calls[told];
        c.count = 1;
        if (c.warning) std::fprintf(stderr, "gaugehost: warning: %s\n", ReachLine(c).c_str());
    }
    std::fflush(stderr);
}

}  // namespace gaugehost
