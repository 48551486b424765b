#include "entry_watch.h"

#include <windows.h>

#include "run/checked_call.h"
#include "run/crash.h"
#include "run/end_watch.h"
#include "read/text.h"

namespace gaugehost {

const std::string EntryRoutine = "the module's entry routine (DllMain)";

namespace {

// The loader's own records, as its DLL notification and entry lookup hand them over.
struct LoaderText {
    USHORT length, capacity;  // bytes
    const wchar_t* text;
};
struct LoadedDll {
    ULONG flags;
    const LoaderText* full_name;
    const LoaderText* base_name;
    void* base;
    ULONG size;
};
typedef void(CALLBACK* DllNotification)(ULONG reason, const LoadedDll* dll, void* context);
typedef LONG(NTAPI* RegisterDllNotification)(ULONG flags, DllNotification notify, void* context, void** cookie);
typedef LONG(NTAPI* FindEntryForAddress)(void* address, void** entry);
constexpr uint32_t EntryPointOffset = 0x1C;  // of the loader's 32-bit record of a module
constexpr ULONG DllLoaded = 1;

FindEntryForAddress g_find_entry = nullptr;
bool g_armed = false;        // a watched load runs
std::wstring g_wanted;       // the file name of the module it loads
void* g_real_entry = nullptr;
std::string g_entry_fault;   // what the entry routine did to the stack, told after loading

BOOL WINAPI EntryThunk(HINSTANCE module, DWORD reason, LPVOID reserved) {
    typedef BOOL(WINAPI * Entry)(HINSTANCE, DWORD, LPVOID);
    if (reason != DLL_PROCESS_ATTACH || !g_armed) return reinterpret_cast<Entry>(g_real_entry)(module, reason, reserved);
    // Its imports are bound by now: an ExitProcess in the entry routine is told as such too.
    WatchProcessEnds(module);
    const uint32_t args[3] = {Address(module), reason, Address(reserved)};
    const CheckedCall r = CallChecked(g_real_entry, args, 3, false);
    g_entry_fault = StackFault(EntryRoutine, r, sizeof args);
    return BOOL(r.returned);
}

void CALLBACK OnDllLoaded(ULONG reason, const LoadedDll* dll, void*) {
    if (reason != DllLoaded || !g_armed || !dll || !dll->base_name || !g_find_entry) return;
    const int n = int(g_wanted.size());
    if (dll->base_name->length != g_wanted.size() * 2 ||
        CompareStringOrdinal(dll->base_name->text, n, g_wanted.c_str(), n, TRUE) != CSTR_EQUAL)
        return;
    void* entry = nullptr;
    if (g_find_entry(dll->base, &entry) != 0 || !entry) return;
    void** entry_point = reinterpret_cast<void**>(static_cast<char*>(entry) + EntryPointOffset);
    if (!*entry_point) return;
    g_real_entry = *entry_point;
    *entry_point = reinterpret_cast<void*>(&EntryThunk);
}

void RegisterOnce() {
    static const bool registered = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        auto reg = reinterpret_cast<RegisterDllNotification>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        g_find_entry = reinterpret_cast<FindEntryForAddress>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrFindEntryForAddress")));
        void* cookie = nullptr;
        return reg && g_find_entry && reg(0, OnDllLoaded, nullptr, &cookie) == 0;
    }();
    (void)registered;
}

}  // namespace

EntryWatch::EntryWatch(const std::string& path) {
    g_entry_fault.clear();
    RegisterOnce();
    const std::string name = FileName(path);
    g_wanted.assign(name.begin(), name.end());
    g_armed = true;
}

EntryWatch::~EntryWatch() { g_armed = false; }

const std::string& EntryWatch::fault() const { return g_entry_fault; }

}  // namespace gaugehost
