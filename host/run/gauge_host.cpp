#include "gauge_host.h"
#include "run/search_path.h"

#include <windows.h>

#include "read/dependencies.h"
#include "read/text.h"
#include "run/checked_call.h"
#include "run/guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace gaugehost {

namespace {

constexpr double Pi = 3.14159265358979323846;

GaugeHost* g_host = nullptr;  // the one gauge this process drives

// What runs in the module now, for crash and hang reports: names that outlive their calls,
// innermost last. Kept without a lock, since it changes on every value routine's call; the
// watchdog and the crash filter only read it when the process is about to end.
constexpr int DeepestCall = 32;
const std::string* g_calls[DeepestCall];
std::atomic<int> g_call_depth{0};
std::atomic<int64_t> g_call_started{0};  // milliseconds since boot when the outermost call began
std::atomic<double> g_time_limit{20.0};
std::string g_module_name;
uint32_t g_module_base = 0, g_module_size = 0;
bool g_in_host = false;        // the host's own code runs on the module's behalf (a service)
bool g_loading = false;        // LoadLibrary runs: the loader, then the entry routine
std::string g_loading_path;    // the full path of the module being loaded
std::string g_load_fault;      // the first fault met while loading, told as a crash report
bool g_fault_in_host = false;  // test hook: DrawElements trips over a null pointer

int64_t NowMs() { return int64_t(GetTickCount64()); }

std::string CurrentRoutine() {
    const int depth = std::min(g_call_depth.load(), DeepestCall);
    return depth ? *g_calls[depth - 1] : std::string();
}

void DefaultReporter(const std::string& routine, const std::string& what, int) {
    std::fprintf(stderr, "gaugehost: %s: %s%s%s\n", g_module_name.c_str(), what.c_str(),
                 routine.empty() ? "" : " in ", routine.c_str());
    std::fflush(stderr);
}

FatalReporter g_reporter = DefaultReporter;

[[noreturn]] void Fatal(const std::string& routine, const std::string& what, int status) {
    if (!GuardReport(routine, what, status)) g_reporter(routine, what, status);
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);
}

// Where an address lies: in the module's image, in gaugehost's, in another module (a system
// DLL), or in no module at all.
struct Place {
    enum Kind { Module, Host, Other, Nowhere } kind;
    std::string text;  // "QEL_M9R.vor1.gau+0x1A2B", "ntdll.dll+0x5F00", "0x00000010"
};

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Place PlaceOf(uint32_t address) {
    if (g_module_size && address - g_module_base < g_module_size)
        return {Place::Module, g_module_name + "+" + Hex(address - g_module_base, 4)};
    HMODULE m = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(uintptr_t(address)), &m) && m) {
        char name[MAX_PATH] = "";
        GetModuleFileNameA(m, name, MAX_PATH);
        const std::string offset = "+" + Hex(address - uint32_t(uintptr_t(m)), 4);
        if (m == GetModuleHandleA(nullptr)) return {Place::Host, "gaugehost" + offset};
        // While it loads, the module is known to the loader but not yet to the host.
        if (g_loading && lstrcmpiA(name, g_loading_path.c_str()) == 0) return {Place::Module, g_module_name + offset};
        return {Place::Other, BaseName(name) + offset};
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

// Who a fault belongs to. The module, when the faulting address lies in its image, or when
// one of its routines runs and the host's own code does not; the loader, when it faults
// outside the module's code while loading it; else the host.
Blame BlameFor(const EXCEPTION_RECORD* r) {
    const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->ExceptionAddress));
    const Place place = PlaceOf(at);
    const std::string what = Describe(r) + " at " + place.text;
    const std::string routine = CurrentRoutine();
    if (place.kind == Place::Module) return {routine.empty() ? "the module's own code" : routine, "crashed (" + what + ")", StatusCrashed};
    if (place.kind == Place::Host || g_in_host || routine.empty())
        return {"", "gaugehost itself crashed (" + what + "), a fault of the host, not of the module" +
                        (routine.empty() ? std::string() : ", while it served " + routine), StatusHostCrashed};
    if (g_loading)
        return {"", "crashed (" + what + ") in the Windows loader, outside the module's code, while it loaded the module "
                    "(a broken import, TLS or relocation directory?)", StatusCrashed};
    return {routine, "crashed (" + what + (place.kind == Place::Other ? ", a system DLL" : "") + ")", StatusCrashed};
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* e) {
    const Blame b = BlameFor(e->ExceptionRecord);
    Fatal(b.routine, b.what, b.status);
}

// The loader catches faults in the entry routine and fails LoadLibrary with a bare error
// number, so while it runs, the first fault is noted as it happens (before any handler).
LONG WINAPI FirstChance(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if (g_loading && g_load_fault.empty() && (code & 0xF0000000u) == 0xC0000000u) {
        const Blame b = BlameFor(e->ExceptionRecord);
        g_load_fault = b.what + (b.routine.empty() ? "" : " in " + b.routine);
    }
    return EXCEPTION_CONTINUE_SEARCH;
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

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

const std::string EntryRoutine = "the module's entry routine (DllMain)";

// "Windows error 126: The specified module could not be found."
std::string WindowsMessage(DWORD code) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
    return "Windows error " + std::to_string(code) + (n ? std::string(": ") + text : std::string());
}

double Normalize(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    return a;
}

}  // namespace

ModuleCall::ModuleCall(const std::string& routine) {
    static const bool guarded = (InstallGuards(), true);
    (void)guarded;
    const int depth = g_call_depth.load(std::memory_order_relaxed);
    if (depth == 0) g_call_started = NowMs();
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

void SetFatalReporter(FatalReporter reporter) { g_reporter = reporter ? std::move(reporter) : DefaultReporter; }
void SetCallTimeLimit(double seconds) {
    g_time_limit = seconds;
    GuardTimeLimit(seconds);
}

// ---------------------------------------------------------------------------------------
// The services table. Each entry records the call, does its work, and keeps every C++
// exception on the host's side of the module's frames.

// Two equal tables, T 0 and 1, whose entries tell which table a call came through.
struct GaugeHost::Services {
    static const char* Name(int slot) {
        static const std::map<int, const char*> names = {
            {24, "QueryElements"}, {25, "InstallElements"}, {26, "InitializeElements"}, {27, "UpdateElements"},
            {28, "GenerateElements"}, {29, "DrawElements"}, {31, "KillElements"}, {32, "InstallMouseAreas"},
            {33, "RegisterMouseAreas"}, {34, "UnregisterMouseAreas"}, {38, "InitializeVariable"}, {40, "RefreshVariable"}};
        auto it = names.find(slot);
        return it == names.end() ? "a service" : it->second;
    }

    template <class F>
    static void Serve(int table, int slot, std::vector<uint32_t> args, F&& body) {
        GaugeHost* h = g_host;
        if (!h) return;
        const bool outer = g_in_host;
        g_in_host = true;
        GuardInHost(true);
        if (h->record_calls_) h->calls_.push_back({slot, std::move(args)});
        if (table != h->bound_table_)
            h->contract_fault(ContractFault::Kind::ServicesTable, "ImportTable",
                              std::string("ImportTable: ") + Name(slot) + " came through the services table bound before the last rebinding; "
                              "the module must read ImportTable[0].import_pointer anew for every call, not keep a copy");
        try {
            body(*h);
        } catch (const std::exception& e) {
            h->fault(e.what());
        } catch (...) {
            h->fault("an unexpected error in the host");
        }
        g_in_host = outer;
        GuardInHost(outer);
    }

    template <int T>
    static void __stdcall QueryElements(ElementHeader* root) {
        Serve(T, 24, {Address(root)}, [&](GaugeHost& h) { h.is_root(root, "QueryElements"); });
    }
    template <int T>
    static void __stdcall InstallElements(ElementHeader* root, uint32_t handle) {
        Serve(T, 25, {Address(root), handle}, [&](GaugeHost& h) { h.install_elements(root, handle); });
    }
    template <int T>
    static void __stdcall InitializeElements(ElementHeader* root) {
        Serve(T, 26, {Address(root)}, [&](GaugeHost& h) {
            if (h.is_root(root, "InitializeElements") && !h.installed_) h.fault("InitializeElements came before InstallElements");
        });
    }
    template <int T>
    static void __stdcall UpdateElements(ElementHeader* root) {
        Serve(T, 27, {Address(root)}, [&](GaugeHost& h) { h.update_elements(root); });
    }
    template <int T>
    static void __stdcall GenerateElements(ElementHeader* root, uint32_t phase) {
        Serve(T, 28, {Address(root), phase}, [&](GaugeHost& h) { h.is_root(root, "GenerateElements"); });
    }
    template <int T>
    static void __stdcall DrawElements(ElementHeader* root) {
        Serve(T, 29, {Address(root)}, [&](GaugeHost& h) {
            if (g_fault_in_host) *static_cast<volatile int*>(nullptr) = 0;
            h.draw_elements(root);
        });
    }
    template <int T>
    static void __stdcall KillElements(ElementHeader* root) {
        Serve(T, 31, {Address(root)}, [&](GaugeHost& h) { h.kill_elements(root); });
    }
    template <int T>
    static void __stdcall InstallMouseAreas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
        Serve(T, 32, {Address(areas), Address(gauge), Address(size)}, [&](GaugeHost& h) { h.install_mouse_areas(areas, gauge, size); });
    }
    template <int T>
    static void __stdcall RegisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) {
        Serve(T, 33, {Address(areas), Address(gauge)}, [&](GaugeHost& h) {
            if (!h.mouse_installed_ || Address(areas) != h.mouse_.address)
                h.fault("RegisterMouseAreas got a list that InstallMouseAreas did not install");
            else if (Address(gauge) != h.gauge().header_address)
                h.fault("RegisterMouseAreas got " + Hex(Address(gauge), 8) + ", not the gauge's header");
            else
                h.mouse_live_ = true;
        });
    }
    template <int T>
    static void __stdcall UnregisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) {
        Serve(T, 34, {Address(areas), Address(gauge)}, [&](GaugeHost& h) {
            if (!h.mouse_live_ || Address(areas) != h.mouse_.address)
                h.fault("UnregisterMouseAreas got a list that is not registered");
            else if (Address(gauge) != h.gauge().header_address)
                h.fault("UnregisterMouseAreas got " + Hex(Address(gauge), 8) + ", not the gauge's header");
            else
                h.mouse_live_ = false;
        });
    }
    template <int T>
    static void __stdcall InitializeVariable(ModuleVariable* variable) {
        Serve(T, 38, {Address(variable)}, [&](GaugeHost& h) { h.initialize_variable(variable); });
    }
    template <int T>
    static void __stdcall RefreshVariable(ModuleVariable* variable) {
        Serve(T, 40, {Address(variable)}, [&](GaugeHost& h) { h.refresh_variable(variable); });
    }

    // Any other slot: the arguments are unknown, so the call cannot be returned from.
    template <int Slot>
    static void __stdcall Trap() {
        Fatal(CurrentRoutine(), "called panel service slot " + std::to_string(Slot) + ", which this host does not provide", 3);
    }
    template <int... Slots>
    static std::vector<void*> Traps(std::integer_sequence<int, Slots...>) {
        return {reinterpret_cast<void*>(&Trap<Slots>)...};
    }
    template <int T>
    static std::vector<void*> Table() {
        std::vector<void*> t = Traps(std::make_integer_sequence<int, ServiceSlots>());
        t[24] = reinterpret_cast<void*>(&QueryElements<T>);
        t[25] = reinterpret_cast<void*>(&InstallElements<T>);
        t[26] = reinterpret_cast<void*>(&InitializeElements<T>);
        t[27] = reinterpret_cast<void*>(&UpdateElements<T>);
        t[28] = reinterpret_cast<void*>(&GenerateElements<T>);
        t[29] = reinterpret_cast<void*>(&DrawElements<T>);
        t[31] = reinterpret_cast<void*>(&KillElements<T>);
        t[32] = reinterpret_cast<void*>(&InstallMouseAreas<T>);
        t[33] = reinterpret_cast<void*>(&RegisterMouseAreas<T>);
        t[34] = reinterpret_cast<void*>(&UnregisterMouseAreas<T>);
        t[38] = reinterpret_cast<void*>(&InitializeVariable<T>);
        t[40] = reinterpret_cast<void*>(&RefreshVariable<T>);
        return t;
    }
};

// ---------------------------------------------------------------------------------------

GaugeHost::GaugeHost() : tables_{Services::Table<0>(), Services::Table<1>()} {}

GaugeHost::~GaugeHost() {
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    if (g_host == this) g_host = nullptr;
}

double GaugeHost::get(uint32_t token) const {
    auto it = store_.find(token);
    return it == store_.end() ? 0.0 : it->second;
}

void GaugeHost::fail(uint32_t key, bool failed) {
    if (failed)
        failed_.insert(key);
    else
        failed_.erase(key);
}

void GaugeHost::set_scale(int scale) {
    if (scale < 1 || scale > 16) throw HostError("scale " + std::to_string(scale) + " is not a whole number from 1 to 16");
    scale_ = scale;
}

uint32_t GaugeHost::handle() const { return Address(module_); }

void GaugeHost::require_loaded(const char* what) const {
    if (!module_) throw HostError(std::string(what) + " needs a loaded module");
}

void GaugeHost::fault(const std::string& what) { faults_.push_back(what); }

void GaugeHost::require_walked(const std::string& given) {
    for (const RecordFault& f : model_.faults)
        if (f.fatal && f.gauge == -1) throw HostError(given + ": broken record: " + f.path + " " + f.what);
    const GaugeInfo* chosen = choice_.empty() ? (model_.gauges.empty() ? nullptr : &model_.gauges[0]) : model_.find_gauge(choice_);
    if (!chosen) {
        std::string names;
        for (const GaugeInfo& g : model_.gauges) names += (names.empty() ? "" : ", ") + std::to_string(g.index) + " \"" + g.gauge_name + "\"";
        throw HostError(given + ": has no gauge " + (choice_.empty() ? std::string("at all") : "'" + choice_ + "'") + "; Linkage.gauges lists " +
                        std::to_string(model_.gauges.size()) + (names.empty() ? "" : ": " + names));
    }
    gauge_index_ = chosen->index;
    if (const RecordFault* f = model_.first_fatal(gauge_index_)) throw HostError(given + ": broken record: " + f->path + " " + f->what);
}

void GaugeHost::check_faults(const std::string& routine) {
    if (faults_.size() > reported_) {
        const std::string& first = faults_[reported_];
        reported_ = faults_.size();
        throw HostError(path_ + ": " + first + (first.rfind(routine, 0) == 0 ? std::string() : " (during " + routine + ")"));
    }
}

// What a routine did to the stack, as a fault: `left` bytes left, of `own` its own.
static std::string StackFault(const std::string& routine, int32_t left, uint32_t own) {
    const std::string args = own ? "its own " + std::to_string(own) + " bytes of arguments" : std::string("no arguments, since it takes none");
    if (left > 0)
        return routine + " left " + std::to_string(left) + " bytes on the stack: it must remove " + args +
               " on return (__stdcall), as a __cdecl routine does not";
    return routine + " removed " + std::to_string(-left) + " bytes too many from the stack: it must remove " + args + " and no more";
}

// The loader calls the entry routine itself, and keeps its own stack around the call, so a
// wrong entry routine would pass unseen. Told by the loader that the module is mapped,
// before its entry routine runs, the host puts a checking thunk in the loader's record of
// the module's entry point, for the process-attach call made while it loads the module.
namespace {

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
void* g_real_entry = nullptr;
std::string g_entry_fault;  // what the entry routine did to the stack, told after loading

BOOL WINAPI EntryThunk(HINSTANCE module, DWORD reason, LPVOID reserved) {
    typedef BOOL(WINAPI * Entry)(HINSTANCE, DWORD, LPVOID);
    // Other threads' attach and detach calls, and the last detach, go straight through.
    if (reason != DLL_PROCESS_ATTACH || !g_loading) return reinterpret_cast<Entry>(g_real_entry)(module, reason, reserved);
    const uint32_t args[3] = {Address(module), reason, Address(reserved)};
    const CheckedCall r = CallChecked(g_real_entry, args, 3, false);
    if (r.left) g_entry_fault = StackFault(EntryRoutine, r.left, 12);
    return BOOL(r.returned);
}

void CALLBACK OnDllLoaded(ULONG reason, const LoadedDll* dll, void*) {
    if (reason != DllLoaded || !g_loading || !dll || !dll->base_name || !g_find_entry) return;
    const std::string want = BaseName(g_loading_path);
    std::wstring wide(want.begin(), want.end());
    if (dll->base_name->length != wide.size() * 2 || CompareStringOrdinal(dll->base_name->text, int(wide.size()), wide.c_str(), int(wide.size()), TRUE) != CSTR_EQUAL)
        return;
    void* entry = nullptr;
    if (g_find_entry(dll->base, &entry) != 0 || !entry) return;
    void** entry_point = reinterpret_cast<void**>(static_cast<char*>(entry) + EntryPointOffset);
    if (!*entry_point) return;
    g_real_entry = *entry_point;
    *entry_point = reinterpret_cast<void*>(&EntryThunk);
}

void WatchEntryRoutines() {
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

void GaugeHost::contract_fault(ContractFault::Kind kind, const std::string& routine, const std::string& what) {
    for (const ContractFault& f : contract_faults_)
        if (f.kind == kind && f.routine == routine) return;
    contract_faults_.push_back({kind, routine, what});
    if (stop_on_contract_faults_) fault(what);
}

void GaugeHost::call_module(const std::string& routine, const void* address, uint32_t count, uint32_t argument) {
    CheckedCall r;
    {
        ModuleCall call(routine);
        r = CallChecked(address, &argument, count, false);
    }
    if (r.left) contract_fault(ContractFault::Kind::Stack, routine, StackFault(routine, r.left, 4 * count));
    if (watch_records_) compare_watched(routine);
    check_faults(routine);
}

void GaugeHost::bind_services(int table) {
    bound_table_ = table;
    for (uint32_t entry = model_.import_table;; entry += 8) {
        ImportEntry e;
        if (!image_->read(entry, e) || e.import_id == 0) break;
        if (e.import_id == PanelServicesImportId) {
            void* t = tables_[table].data();
            write(entry + 4, &t, 4);
        }
    }
}

void GaugeHost::rebind_services() {
    require_loaded("rebind_services");
    bind_services(1 - bound_table_);
}

Bitmap GaugeHost::load_bitmap(const ElementInfo& e) const {
    const std::string id = Hex(e.header.image_id);
    auto resource = image_->find_resource(2, e.header.image_id);
    if (!resource)
        throw HostError(path_ + ": missing bitmap " + id + " (" + e.path + ".image_id): no bitmap resource " + id +
                        " in any language");
    BitmapInspection found = InspectBitmap(image_->resource_bytes(*resource), resource->size);
    if (!found.bitmap)
        throw HostError(path_ + ": malformed bitmap " + id + " (" + e.path + ".image_id): " + found.malformed.front());
    return std::move(*found.bitmap);
}

void GaugeHost::load(const std::string& given) {
    if (module_) throw HostError("a module is loaded already");
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(given.c_str(), MAX_PATH, full, nullptr);
    path_ = given;
    g_module_name = given;
    GuardModule(given);
    std::string error;
    // What must be known before any of the module's code runs is told from the file: its
    // format, exports and imports. Its records are read after loading, as the simulator
    // reads them: the entry routine may fill them in.
    auto file = ModuleImage::FromFile(given, error);
    if (!file) throw HostError(given + ": " + error);
    {
        const bool has_import = file->export_address("ImportTable").has_value();
        const bool has_linkage = file->export_address("Linkage").has_value();
        if (!has_import || !has_linkage)
            throw HostError(given + ": is not a gauge module: it does not export " +
                            std::string(!has_import && !has_linkage ? "ImportTable and Linkage" : !has_import ? "ImportTable" : "Linkage"));
    }
    // An import that cannot be resolved is named, DLL and function, before LoadLibrary
    // would only say "error 126".
    const DependencyTree imports = ResolveDependencies(*file, DependencySearchPath(n && n < MAX_PATH ? full : given));
    const std::vector<Unresolved> unresolved = Problems(imports);
    if (!unresolved.empty())
        throw HostError(given + ": cannot be loaded: " + unresolved.front().what +
                        (unresolved.size() > 1 ? " (and " + std::to_string(unresolved.size() - 1) + " more)" : ""));

    HMODULE module = nullptr;
    DWORD error_code = 0;
    {
        ModuleCall call(EntryRoutine);
        g_loading_path = n && n < MAX_PATH ? full : given;
        g_load_fault.clear();
        g_entry_fault.clear();
        WatchEntryRoutines();
        g_loading = true;
        module = LoadLibraryA(g_loading_path.c_str());
        error_code = GetLastError();
        g_loading = false;
    }
    if (!module) {
        // A fault while loading is a crash, told by where it happened; else what Windows says.
        if (!g_load_fault.empty()) Fatal("", g_load_fault, g_load_fault.find("gaugehost itself") == 0 ? StatusHostCrashed : StatusCrashed);
        std::string known = imports.dlls.empty() ? "it imports nothing" : "its imports resolved before loading:";
        for (const DependencyNode& d : imports.dlls) known += " " + d.name;
        throw HostError(given + ": LoadLibrary failed: " + WindowsMessage(error_code) + " (" + known + ")");
    }
    module_ = module;
    auto loaded = ModuleImage::FromLoaded(module, MappedImageBytes(module), error);
    if (!loaded) throw HostError(given + ": as loaded, " + error);
    image_ = std::make_unique<ModuleImage>(std::move(*loaded));
    g_module_base = image_->base();
    g_module_size = image_->size();
    model_ = WalkModule(*image_);
    require_walked(given);
    for (const ElementInfo& e : gauge().elements) load_bitmap(e);

    g_host = this;
    // Bind: the panel services entry of ImportTable gets the table.
    bind_services(0);
    if (!g_entry_fault.empty()) {
        contract_fault(ContractFault::Kind::Stack, EntryRoutine, g_entry_fault);
        check_faults(EntryRoutine);
    }

    elements_.clear();
    for (const ElementInfo& info : gauge().elements) {
        Element e;
        e.info = &info;
        e.state.element = &info;
        e.routine = info.path + ".value_callback";
        elements_.push_back(std::move(e));
    }
    if (watch_records_) {
        watched_.clear();
        watch(model_.import_table, 16, RecordKind::ImportEntry, "ImportTable");
        watch(model_.linkage, 32, RecordKind::Linkage, "Linkage");
        watch(gauge().header_address, sizeof(GaugeHeader), RecordKind::Header, gauge().path);
        for (const ElementInfo& e : gauge().elements) {
            watch(e.address, e.needle ? sizeof(NeedleElement) : sizeof(StaticImageElement),
                  e.needle ? RecordKind::Needle : RecordKind::StaticImage, e.path);
            if (!e.scale.empty())
                for (size_t i = 0; i < e.scale.size(); ++i)
                    watch(Address(e.record.scale) + uint32_t(i * sizeof(ScalePoint)), sizeof(ScalePoint), RecordKind::ScalePoint,
                          e.path + "->scale[" + std::to_string(i) + "]");
            for (size_t i = 0; i < e.failures.size(); ++i)
                watch(e.failures_address + uint32_t(8 * i), 8, RecordKind::Failure, e.path + "->failures[" + std::to_string(i) + "]");
        }
    }
}

void GaugeHost::start() {
    module_start();
    query();
    install();
    initialize();
}

void GaugeHost::module_start() {
    require_loaded("start");
    if (model_.linkage_record.module_start)
        call_module("Linkage.module_start", reinterpret_cast<const void*>(model_.linkage_record.module_start));
}

void GaugeHost::query() {
    require_loaded("query");
    call_module(gauge().path + "->on_query", reinterpret_cast<const void*>(gauge().header.on_query));
}

void GaugeHost::install() {
    require_loaded("install");
    call_module(gauge().path + "->on_install", reinterpret_cast<const void*>(gauge().header.on_install), 1, handle());
}

void GaugeHost::initialize() {
    require_loaded("initialize");
    call_module(gauge().path + "->on_initialize", reinterpret_cast<const void*>(gauge().header.on_initialize));
    started_ = true;
}

void GaugeHost::update() {
    require_loaded("update");
    call_module(gauge().path + "->on_update", reinterpret_cast<const void*>(gauge().header.on_update));
}

void GaugeHost::generate(uint32_t phase) {
    require_loaded("generate");
    call_module(gauge().path + "->on_generate", reinterpret_cast<const void*>(gauge().header.on_generate), 1, phase);
}

void GaugeHost::draw() {
    require_loaded("draw");
    call_module(gauge().path + "->on_draw", reinterpret_cast<const void*>(gauge().header.on_draw));
}

void GaugeHost::frame() {
    update();
    generate(0);
    draw();
}

int GaugeHost::settle(int limit) {
    int frames = 0;
    std::vector<double> before;
    while (frames < limit) {
        before.clear();
        for (const Element& e : elements_) before.push_back(e.state.angle);
        frame();
        ++frames;
        bool moved = false;
        for (size_t i = 0; i < elements_.size(); ++i) moved |= elements_[i].state.angle != before[i];
        if (!moved && frames > 1) break;
    }
    return frames;
}

void GaugeHost::stop() {
    require_loaded("stop");
    call_module(gauge().path + "->on_kill", reinterpret_cast<const void*>(gauge().header.on_kill));
    started_ = false;
}

void GaugeHost::unload() {
    if (!module_) return;
    if (model_.linkage_record.module_stop)
        call_module("Linkage.module_stop", reinterpret_cast<const void*>(model_.linkage_record.module_stop));
    {
        ModuleCall call(EntryRoutine);
        FreeLibrary(static_cast<HMODULE>(module_));
    }
    module_ = nullptr;
    if (g_host == this) g_host = nullptr;
}

std::vector<NeedleState> GaugeHost::needles() const {
    std::vector<NeedleState> out;
    for (const Element& e : elements_)
        if (e.info->needle) out.push_back(e.state);
    return out;
}

ClickResult GaugeHost::click(int x, int y) const {
    ClickResult r;
    r.inside = x >= 0 && y >= 0 && x < background_w_ && y < background_h_;
    r.live = mouse_live_;
    if (!r.inside || !r.live || mouse_.areas.empty()) return r;
    const auto& a = mouse_.areas;
    r.area = 0;
    for (size_t i = 1; i < a.size() && a[i].area_kind == MouseSubArea; ++i) {
        const MouseBox& b = a[i].box;
        if (x >= b.x && y >= b.y && int64_t(x) < int64_t(b.x) + b.width && int64_t(y) < int64_t(b.y) + b.height) {
            r.area = int(i);
            break;
        }
    }
    r.record = a[r.area];
    r.sends_event = r.record.event_id != 0 && r.record.mouse_flags != 0;
    return r;
}

// ---------------------------------------------------------------------------------------
// Writing the module's records, and watching them.

void GaugeHost::write(uint32_t address, const void* data, uint32_t size) {
    uint8_t* p = image_->mutable_at(address, size);
    if (!p || !image_->writable(address, size)) throw HostError("the host was to write " + Hex(address, 8) + ", which is not writable data of the module");
    std::memcpy(p, data, size);
    for (Watched& w : watched_) {
        const uint32_t lo = std::max(address, w.address), hi = std::min(address + size, w.address + w.size);
        for (uint32_t a = lo; a < hi; ++a) w.expected[a - w.address] = p[a - address];
    }
}

void GaugeHost::watch(uint32_t address, uint32_t size, RecordKind kind, const std::string& path) {
    const uint8_t* p = image_->at(address, size);
    if (!p) return;
    watched_.push_back({address, size, kind, path, std::vector<uint8_t>(p, p + size)});
}

void GaugeHost::compare_watched(const std::string& routine) {
    for (Watched& w : watched_) {
        const uint8_t* p = image_->at(w.address, w.size);
        if (!p || std::memcmp(p, w.expected.data(), w.size) == 0) continue;
        uint32_t offset = 0;
        while (p[offset] == w.expected[offset]) ++offset;
        std::string what = "the module wrote " + w.path + "." + FieldAt(w.kind, offset) + " in " + routine;
        if (std::find(writes_.begin(), writes_.end(), what) == writes_.end()) writes_.push_back(std::move(what));
        std::memcpy(w.expected.data(), p, w.size);
    }
}

void GaugeHost::write_value(uint32_t variable, uint32_t token) {
    // previous_value <- value, then value <- the store's current value.
    uint8_t old[8];
    std::memcpy(old, image_->at(variable + 12, 8), 8);
    write(variable + 20, old, 8);
    uint8_t now[8] = {};
    const double v = get(token);
    if (token == FlagWordToken) {
        uint32_t word = 0;
        if (v >= 4294967295.0)
            word = 0xFFFFFFFFu;
        else if (v > 0)
            word = uint32_t(v);
        std::memcpy(now, &word, 4);
    } else {
        std::memcpy(now, &v, 8);
    }
    write(variable + 12, now, 8);
}

void GaugeHost::bind_variable(uint32_t address, uint32_t token) {
    const uint32_t binding[2] = {1, 0};
    write(address + 4, binding, 8);
    write_value(address, token);
}

bool GaugeHost::is_root(ElementHeader* root, const char* service) {
    const auto& elements = gauge().elements;
    if (elements.empty() || Address(root) != elements[0].address) {
        fault(std::string(service) + " got " + Hex(Address(root), 8) + ", not the gauge's root element " +
              Hex(elements.empty() ? 0 : elements[0].address, 8));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The services' work.

void GaugeHost::install_elements(ElementHeader* root, uint32_t resource_handle) {
    if (!is_root(root, "InstallElements")) return;
    if (resource_handle != handle()) {
        fault("InstallElements got resource_handle " + Hex(resource_handle, 8) + ", not the module's handle " + Hex(handle(), 8));
        return;
    }
    if (installed_) {
        fault("InstallElements came twice without KillElements");
        return;
    }
    for (Element& e : elements_) {
        const Bitmap bitmap = load_bitmap(*e.info);
        e.width = bitmap.width;
        e.height = bitmap.height;
        e.sprite = MakeSprite(bitmap, e.info->header.draw_flags & 2);
        e.state.angle = 0;
        e.state.value = 0;
        if (e.info->needle) bind_variable(e.info->address + offsetof(NeedleElement, source), e.info->record.source.token);
    }
    background_w_ = elements_[0].width;
    background_h_ = elements_[0].height;
    background_image_ = std::make_unique<HostImage>();
    background_image_->size = {background_w_, background_h_};
    void* image = background_image_.get();
    write(elements_[0].info->address + offsetof(StaticImageElement, image), &image, 4);
    installed_ = true;
}

double GaugeHost::needle_angle(const Element& e, double value) const {
    const auto& scale = e.info->scale;
    if (scale.empty()) return value;
    if (std::isnan(value)) return value;
    const PixelPoint pivot = e.info->header.position;
    // In float64: the difference of two int32 needs 33 bits.
    auto direction = [&](const ScalePoint& p) {
        return std::atan2(double(p.point.y) - double(pivot.y), double(p.point.x) - double(pivot.x)) * 180.0 / Pi;
    };
    if (value <= scale.front().scale_value) return direction(scale.front());
    if (value >= scale.back().scale_value) return direction(scale.back());
    size_t i = 0;
    while (!(value < scale[i + 1].scale_value)) ++i;
    const double t = (value - scale[i].scale_value) / (scale[i + 1].scale_value - scale[i].scale_value);
    const double from = direction(scale[i]);
    const double sweep = Normalize(direction(scale[i + 1]) - from);
    return from + t * sweep;
}

void GaugeHost::update_elements(ElementHeader* root) {
    if (!is_root(root, "UpdateElements")) return;
    if (!installed_) {
        fault("UpdateElements came before InstallElements");
        return;
    }
    for (Element& e : elements_) {
        if (!e.info->needle) continue;
        const uint32_t source = e.info->address + offsetof(NeedleElement, source);
        write_value(source, e.info->record.source.token);
        const std::string& routine = e.routine;
        CheckedCall r;
        {
            ModuleCall call(routine);
            r = CallChecked(reinterpret_cast<const void*>(e.info->record.value_callback), &source, 1, true);
        }
        if (r.left) contract_fault(ContractFault::Kind::Stack, routine, StackFault(routine, r.left, 4));
        const double value = r.value;
        if (watch_records_) compare_watched(routine);
        NeedleState& s = e.state;
        s.value = value;
        s.frozen = false;
        for (const FailureEntry& f : e.info->failures) s.frozen |= failed_.count(f.failure_key) > 0;
        if (s.frozen) continue;
        const double target = needle_angle(e, value);
        if (!std::isfinite(target)) continue;
        const int32_t limit = e.info->record.max_step;
        double turn = std::remainder(target - s.angle, 360.0);
        if (turn == -180.0) turn = 180.0;
        if (limit > 0 && std::fabs(turn) > limit)
            s.angle = Normalize(s.angle + std::copysign(double(limit), turn));
        else
            s.angle = Normalize(target);
    }
}

void GaugeHost::draw_elements(ElementHeader* root) {
    if (!is_root(root, "DrawElements")) return;
    if (!installed_) {
        fault("DrawElements came before InstallElements");
        return;
    }
    SizeFrame(canvas_, background_w_, background_h_, scale_);
    ComposeFrame(canvas_, layers(), scale_);
}

std::vector<Layer> GaugeHost::layers() const {
    std::vector<Layer> out;
    for (const Element& e : elements_) {
        const ElementHeader& hd = e.info->header;
        if (hd.draw_flags & 1)
            out.push_back({&e.sprite, double(hd.image_origin.x), double(hd.image_origin.y), double(hd.position.x),
                           double(hd.position.y), e.info->needle ? e.state.angle : 0.0});
    }
    return out;
}

void GaugeHost::kill_elements(ElementHeader* root) {
    if (!is_root(root, "KillElements")) return;
    if (!installed_) {
        fault("KillElements came without InstallElements");
        return;
    }
    // Everything of a variable but its token: binding, value, previous_value.
    constexpr uint32_t HostPart = sizeof(ModuleVariable) - offsetof(ModuleVariable, binding);
    const uint8_t zero[HostPart] = {};
    void* null = nullptr;
    write(elements_[0].info->address + offsetof(StaticImageElement, image), &null, 4);
    for (Element& e : elements_) {
        e.sprite = Sprite();
        if (e.info->needle) write(e.info->address + offsetof(NeedleElement, source.binding), zero, HostPart);
    }
    for (uint32_t v : own_) write(v + offsetof(ModuleVariable, binding), zero, HostPart);
    own_.clear();
    bound_.clear();
    background_image_.reset();
    installed_ = false;
    mouse_installed_ = false;
}

void GaugeHost::install_mouse_areas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
    if (Address(gauge) != this->gauge().header_address) {
        fault("InstallMouseAreas got " + Hex(Address(gauge), 8) + ", not the gauge's header");
        return;
    }
    if (!background_image_ || size != &background_image_->size) {
        fault("InstallMouseAreas got the size at " + Hex(Address(size), 8) + ", not the one in the Background's image (" +
              (background_image_ ? Hex(Address(&background_image_->size), 8) : std::string("no image installed")) + ")");
        return;
    }
    mouse_faults_.clear();
    mouse_ = WalkMouseAreas(*image_, Address(areas), size->x, size->y, mouse_faults_);
    size_address_ = Address(size);
    for (const RecordFault& f : mouse_faults_)
        if (f.fatal) {
            fault("InstallMouseAreas: " + f.path + " " + f.what);
            return;
        }
    mouse_installed_ = true;
    if (watch_records_)
        for (size_t i = 0; i < mouse_.areas.size(); ++i)
            watch(mouse_.address + uint32_t(i * sizeof(MouseArea)), sizeof(MouseArea), RecordKind::MouseArea,
                  std::string(MouseAreasPath) + "[" + std::to_string(i) + "]");
}

void GaugeHost::initialize_variable(ModuleVariable* variable) {
    const uint32_t a = Address(variable);
    if (!image_->writable(a, sizeof(ModuleVariable))) {
        fault("InitializeVariable got " + Hex(a, 8) + ", not a variable in the module's writable data");
        return;
    }
    uint32_t token = 0;
    image_->read(a, token);
    bind_variable(a, token);
    if (bound_.insert(a).second) {
        own_.push_back(a);
        if (watch_records_) watch(a, sizeof(ModuleVariable), RecordKind::Variable,
                  "InitializeVariable#" + std::to_string(own_.size()) + " (token " + std::to_string(token) + ")");
    }
}

void GaugeHost::refresh_variable(ModuleVariable* variable) {
    const uint32_t a = Address(variable);
    if (!bound_.count(a)) {
        fault("RefreshVariable got " + Hex(a, 8) + ", a variable that InitializeVariable has not bound");
        return;
    }
    uint32_t token = 0;
    image_->read(a, token);
    write_value(a, token);
}

}  // namespace gaugehost
