// Loads @NAME@.gau the way the simulator's panel does and drives each gauge its Linkage lists
// through one life, with a stand-in table of panel services that records every call:
// LoadLibrary, ImportTable bound, then query, install, initialize, update, generate, draw and
// kill. It checks the calls each routine makes, and the value routines on the cases below.
// Prints one line per failure and then "N passed, M failed"; exits 1 on any failure.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "framework/gauge_records.h"
#include "framework/module_linkage.h"
#include "framework/service_slots.h"

namespace {

// What each needle is to show. `needle` counts the gauge's needles in the order the host
// updates them (an element before its children); `value` goes into its source variable.
struct ValueCase {
    const char* gauge;
    int needle;
    double value;
    double expected;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const ValueCase Cases[] = {
    {"@NAME@", 0, 0.0, 135.0},     // 0 at half past seven
    {"@NAME@", 0, 50.0, 270.0},    // 50 straight up
    {"@NAME@", 0, 100.0, 405.0},   // 100 at half past four
    {"@NAME@", 0, -20.0, 135.0},   // below the range: held at 0
    {"@NAME@", 0, 1e9, 405.0},     // above it: held at 100
    {"@NAME@", 0, NaN, 135.0},     // no number: shown as 0
};

int passed = 0, failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

struct Call {
    int slot;
    uintptr_t first = 0, second = 0, third = 0;
    bool operator==(const Call&) const = default;
};

uintptr_t U(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The host's side: its variables, the loaded Background, the calls it saw.
struct StandInHost {
    HMODULE module = nullptr;
    std::map<uint32_t, double> variables;
    struct {
        uint32_t first_word = 0x4D494847;
        PixelPoint size{};
    } background;
    std::vector<Call> calls;
    std::vector<double> values;  // what each needle's value routine returned, in update order
    std::string fault;
} host;

void Record(int slot, const void* a, uintptr_t b = 0, uintptr_t c = 0) { host.calls.push_back({slot, U(a), b, c}); }

const BITMAPINFOHEADER* Bitmap(uint32_t id) {
    HRSRC found = FindResourceA(host.module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
    if (!found) return nullptr;
    return static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(host.module, found)));
}

template <class F>
void Walk(ElementHeader* element, F&& visit) {
    for (; element; element = nullptr) {
        visit(element);
        if (element->children)
            for (ElementHeader** child = element->children; *child; ++child) Walk(*child, visit);
    }
}

void __stdcall QueryElements(ElementHeader* root) { Record(QueryElementsSlot, root); }
void __stdcall InstallElements(ElementHeader* root, uint32_t resource_handle) {
    Record(InstallElementsSlot, root, resource_handle);
    const uint32_t id = root->image_id;
    const BITMAPINFOHEADER* bitmap = Bitmap(id);
    if (!bitmap) {
        host.fault = "the Background's picture " + std::to_string(id) + " is not a bitmap resource of the module";
        return;
    }
    host.background.size = {bitmap->biWidth, bitmap->biHeight};
    reinterpret_cast<StaticImageElement*>(root)->image = &host.background;
}
void __stdcall InitializeElements(ElementHeader* root) { Record(InitializeElementsSlot, root); }
void __stdcall UpdateElements(ElementHeader* root) {
    Record(UpdateElementsSlot, root);
    Walk(root, [](ElementHeader* e) {
        if (e->kind != NeedleKind) return;
        NeedleElement* needle = reinterpret_cast<NeedleElement*>(e);
        needle->source.value.f64 = host.variables[needle->source.token];
        host.values.push_back(needle->value_callback(&needle->source));
    });
}
void __stdcall GenerateElements(ElementHeader* root, uint32_t phase) { Record(GenerateElementsSlot, root, phase); }
void __stdcall DrawElements(ElementHeader* root) { Record(DrawElementsSlot, root); }
void __stdcall KillElements(ElementHeader* root) {
    Record(KillElementsSlot, root);
    reinterpret_cast<StaticImageElement*>(root)->image = nullptr;
}
void __stdcall InstallMouseAreas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
    Record(InstallMouseAreasSlot, areas, U(gauge), U(size));
}
void __stdcall RegisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) { Record(RegisterMouseAreasSlot, areas, U(gauge)); }
void __stdcall UnregisterMouseAreas(MouseArea* areas, GaugeHeader* gauge) { Record(UnregisterMouseAreasSlot, areas, U(gauge)); }
void __stdcall InitializeVariable(ModuleVariable* v) { Record(InitializeVariableSlot, v); }
void __stdcall RefreshVariable(ModuleVariable* v) {
    Record(RefreshVariableSlot, v);
    v->value.f64 = host.variables[v->token];
}
// Any other slot: its arguments are unknown, so the call cannot be returned from.
void __stdcall WrongSlot() {
    std::printf("FAIL the module called a panel service that it must not call\n");
    std::fflush(stdout);
    ExitProcess(1);
}

std::vector<void*> Services() {
    std::vector<void*> table(ServiceSlots, reinterpret_cast<void*>(WrongSlot));
    table[QueryElementsSlot] = reinterpret_cast<void*>(QueryElements);
    table[InstallElementsSlot] = reinterpret_cast<void*>(InstallElements);
    table[InitializeElementsSlot] = reinterpret_cast<void*>(InitializeElements);
    table[UpdateElementsSlot] = reinterpret_cast<void*>(UpdateElements);
    table[GenerateElementsSlot] = reinterpret_cast<void*>(GenerateElements);
    table[DrawElementsSlot] = reinterpret_cast<void*>(DrawElements);
    table[KillElementsSlot] = reinterpret_cast<void*>(KillElements);
    table[InstallMouseAreasSlot] = reinterpret_cast<void*>(InstallMouseAreas);
    table[RegisterMouseAreasSlot] = reinterpret_cast<void*>(RegisterMouseAreas);
    table[UnregisterMouseAreasSlot] = reinterpret_cast<void*>(UnregisterMouseAreas);
    table[InitializeVariableSlot] = reinterpret_cast<void*>(InitializeVariable);
    table[RefreshVariableSlot] = reinterpret_cast<void*>(RefreshVariable);
    return table;
}

std::vector<Call> Take() {
    std::vector<Call> calls;
    calls.swap(host.calls);
    return calls;
}

// One life of one gauge: each routine makes exactly its calls, in order.
void Life(GaugeHeader* gauge) {
    host.variables.clear();  // all at 0, whatever the cases of the gauge before set
    const std::string name = gauge->gauge_name ? gauge->gauge_name : "(unnamed)";
    auto check = [&](bool ok, const std::string& what) { Check(ok, name + ": " + what); };
    check(gauge->header_version == GaugeHeaderVersion, "header_version is 610");
    ElementHeader* root = gauge->elements ? gauge->elements[0] : nullptr;
    check(root && root->kind == StaticImageKind, "the root element is a static image, the Background");
    if (!root || root->kind != StaticImageKind) return;
    const BITMAPINFOHEADER* background = Bitmap(root->image_id);
    check(background && uint32_t(background->biWidth) == gauge->default_width, "default_width is the Background picture's width");

    gauge->on_query();
    check(Take() == std::vector<Call>{{QueryElementsSlot, U(root)}}, "query hands the host the root element");

    const uintptr_t handle = U(host.module);
    gauge->on_install(uint32_t(handle));
    std::vector<Call> calls = Take();
    check(host.fault.empty(), host.fault);
    const uintptr_t areas = calls.size() == 3 ? calls[1].first : 0;
    const uintptr_t header = U(gauge), size = U(&host.background.size);
    check(calls == std::vector<Call>{{InstallElementsSlot, U(root), handle},
                                     {InstallMouseAreasSlot, areas, header, size},
                                     {RegisterMouseAreasSlot, areas, header}},
          "install: the tree with the module's handle, then the mouse areas with the Background's size, then registers them");

    gauge->on_initialize();
    calls = Take();
    check(!calls.empty() && calls.back() == Call{InitializeElementsSlot, U(root)}, "initialize: the gauge's own variables, then the tree");

    // Only this update's values: the gauge before may have left a case's (a NaN, say) behind.
    host.values.clear();
    gauge->on_update();
    calls = Take();
    check(!calls.empty() && calls.front() == Call{UpdateElementsSlot, U(root)}, "update hands the host the root element");
    for (double v : host.values) check(std::isfinite(v), "a value routine returns a number for the variables at 0");
    host.values.clear();

    gauge->on_generate(0x12345678);
    check(Take() == std::vector<Call>{{GenerateElementsSlot, U(root), 0x12345678}}, "generate passes its phase on unchanged");
    gauge->on_draw();
    check(Take() == std::vector<Call>{{DrawElementsSlot, U(root)}}, "draw hands the host the root element");
    gauge->on_kill();
    check(Take() == std::vector<Call>{{UnregisterMouseAreasSlot, areas, header}, {KillElementsSlot, U(root)}}, "kill: the mouse areas, then the tree");
}

// The value routines on the table of cases, one update each.
void Values(GaugeHeader* gauge) {
    for (const ValueCase& c : Cases) {
        if (std::string(c.gauge) != gauge->gauge_name) continue;
        std::vector<NeedleElement*> needles;
        Walk(gauge->elements[0], [&](ElementHeader* e) {
            if (e->kind == NeedleKind) needles.push_back(reinterpret_cast<NeedleElement*>(e));
        });
        if (c.needle >= int(needles.size())) {
            Check(false, std::string(c.gauge) + ": has no needle " + std::to_string(c.needle));
            continue;
        }
        host.variables.clear();
        host.variables[needles[c.needle]->source.token] = c.value;
        host.values.clear();
        gauge->on_update();
        Take();
        const double got = host.values.size() > size_t(c.needle) ? host.values[c.needle] : NaN;
        char what[160];
        std::snprintf(what, sizeof what, "%s: needle %d shows %g as %g, not %g", c.gauge, c.needle, c.value, got, c.expected);
        Check(got == c.expected || (std::isnan(got) && std::isnan(c.expected)), what);
    }
}

std::string BesideThisProgram(const char* file) {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
}

}  // namespace

int main() {
    const std::string path = BesideThisProgram(GAUGE_MODULE_FILE);
    host.module = LoadLibraryA(path.c_str());
    if (!host.module) {
        std::printf("FAIL %s does not load (Windows error %lu)\n", path.c_str(), GetLastError());
        return 1;
    }
    auto* import_table = reinterpret_cast<ImportEntry*>(GetProcAddress(host.module, "ImportTable"));
    auto* linkage = reinterpret_cast<ModuleLinkage*>(GetProcAddress(host.module, "Linkage"));
    Check(import_table && linkage, "the module exports ImportTable and Linkage");
    if (!import_table || !linkage) return 1;
    Check(import_table[0].import_id == PanelServicesImportId && !import_table[0].import_pointer, "ImportTable asks for the panel services, unbound");
    Check(linkage->module_id == GaugeModuleId && linkage->gauges[0], "Linkage has module id 0x13 and names a gauge");

    std::vector<void*> services = Services();
    import_table[0].import_pointer = reinterpret_cast<PanelServices*>(services.data());
    for (GaugeHeader** gauge = linkage->gauges; *gauge; ++gauge) {
        Life(*gauge);
        (*gauge)->on_install(uint32_t(U(host.module)));
        (*gauge)->on_initialize();
        Values(*gauge);
        (*gauge)->on_kill();
        Take();
    }
    FreeLibrary(host.module);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
