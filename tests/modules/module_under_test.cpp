/*
 * Plays the host's part for a gauge module under test. A RecordingHost owns a table of service
 * pointers; the module calls through it once LoadedModule::bind() has stored its address, and each
 * permitted service appends its slot and arguments to the current host's list. InstalledGauge
 * joins the two and runs the gauge's query, install and initialize routines in that order. The
 * services are plain functions with no context argument, so they find their host through the
 * static RecordingHost::current, which must be set whenever module code runs.
 */
#include "module_under_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

const GaugeModuleFile Vor1File = {"QEL_M9R.vor1.gau", "QEL_M9R.vor1", 250, 262};
const GaugeModuleFile RadaltFile = {"QEL_M9R.radalt.gau", "QEL_M9R.radalt", 286, 291};

// Without GAUGE_MODULE_DIR the path is relative to the working directory, for instance
// ".\QEL_M9R.vor1.gau".
std::string ModulePath(const char* file) {
    const char* dir = std::getenv("GAUGE_MODULE_DIR");
    return std::string(dir ? dir : ".") + "\\" + file;
}

RecordingHost* RecordingHost::current = nullptr;

namespace {

void Record(int slot, std::vector<uintptr_t> args) {
    RecordingHost::current->calls().push_back({slot, std::move(args)});
}

// The slot is a template argument, so each instantiation is a separate function that knows its own
// number. Under __stdcall the callee pops the arguments, so the parameter list must match what the
// module pushes.
template <int Slot>
void __stdcall ElementService(ElementHeader* root) {
    Record(Slot, {reinterpret_cast<uintptr_t>(root)});
}

template <int Slot>
void __stdcall ElementServiceWithArgument(ElementHeader* root, uint32_t argument) {
    Record(Slot, {reinterpret_cast<uintptr_t>(root), argument});
}

// The cast holds only when the root is a static image element, as the Background is.
void __stdcall InstallElements(ElementHeader* root, uint32_t resource_handle) {
    Record(25, {reinterpret_cast<uintptr_t>(root), resource_handle});
    reinterpret_cast<StaticImageElement*>(root)->image = &RecordingHost::current->image();
}

// Undoes the link made by InstallElements, so a killed gauge no longer points at the host's image.
void __stdcall KillElements(ElementHeader* root) {
    Record(31, {reinterpret_cast<uintptr_t>(root)});
    reinterpret_cast<StaticImageElement*>(root)->image = nullptr;
}

void __stdcall InstallMouseAreas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
    Record(32, {reinterpret_cast<uintptr_t>(areas), reinterpret_cast<uintptr_t>(gauge),
                reinterpret_cast<uintptr_t>(size)});
}

template <int Slot>
void __stdcall MouseAreaService(MouseArea* areas, GaugeHeader* gauge) {
    Record(Slot, {reinterpret_cast<uintptr_t>(areas), reinterpret_cast<uintptr_t>(gauge)});
}

void __stdcall InitializeVariable(ModuleVariable* variable) {
    Record(38, {reinterpret_cast<uintptr_t>(variable)});
}

void __stdcall RefreshVariable(ModuleVariable* variable) {
    Record(40, {reinterpret_cast<uintptr_t>(variable)});
    if (RecordingHost::current->on_refresh) RecordingHost::current->on_refresh(variable);
}

// Declared without parameters, since the real ones are unknown; that works only because it never
// returns to the module. _Exit skips the normal stream clean-up, hence the explicit flush.
template <int Slot>
void __stdcall Forbidden() {
    std::fprintf(stderr, "FAILED: the module called service slot %d, which it must not use\n", Slot);
    std::fflush(stderr);
    std::_Exit(3);
}

constexpr int TableSlots = 64;

template <int... Slots>
std::vector<void*> ForbiddenTable(std::integer_sequence<int, Slots...>) {
    return {reinterpret_cast<void*>(&Forbidden<Slots>)...};
}

}  // namespace

// All 64 slots start as Forbidden, then twelve are replaced. The index on the left and the number
// the service records must agree, because tests pick out calls by slot. Slot 30, for example,
// stays forbidden although its neighbours are in use.
RecordingHost::RecordingHost() : slots_(ForbiddenTable(std::make_integer_sequence<int, TableSlots>())) {
    slots_[24] = reinterpret_cast<void*>(&ElementService<24>);
    slots_[25] = reinterpret_cast<void*>(&InstallElements);
    slots_[26] = reinterpret_cast<void*>(&ElementService<26>);
    slots_[27] = reinterpret_cast<void*>(&ElementService<27>);
    slots_[28] = reinterpret_cast<void*>(&ElementServiceWithArgument<28>);
    slots_[29] = reinterpret_cast<void*>(&ElementService<29>);
    slots_[31] = reinterpret_cast<void*>(&KillElements);
    slots_[32] = reinterpret_cast<void*>(&InstallMouseAreas);
    slots_[33] = reinterpret_cast<void*>(&MouseAreaService<33>);
    slots_[34] = reinterpret_cast<void*>(&MouseAreaService<34>);
    slots_[38] = reinterpret_cast<void*>(&InitializeVariable);
    slots_[40] = reinterpret_cast<void*>(&RefreshVariable);
    // The newest host takes over. A test that keeps two alive must set current itself before
    // calling into either module.
    current = this;
}

RecordingHost::~RecordingHost() {
    // Destroying an older host must not disconnect a newer one that has since become current.
    if (current == this) current = nullptr;
}

// Only a reference to the file record is kept, so the record must outlive this object.
LoadedModule::LoadedModule(const GaugeModuleFile& file) : file_(file) {
    std::string path = ModulePath(file.file);
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_) {
        ADD_FAILURE() << "LoadLibrary(" << path << ") failed, error " << GetLastError();
        std::_Exit(2);  // nothing below can run without the module
    }
}

// Pointers into the module's records, such as those from gauge() or element(), are invalid after
// this.
LoadedModule::~LoadedModule() {
    if (handle_) FreeLibrary(handle_);
}

ImportEntry* LoadedModule::import_table() const {
    return reinterpret_cast<ImportEntry*>(GetProcAddress(handle_, "ImportTable"));
}

ModuleLinkage* LoadedModule::linkage() const {
    return reinterpret_cast<ModuleLinkage*>(GetProcAddress(handle_, "Linkage"));
}

// Follows the first child only, and yields null when depth goes beyond the chain.
ElementHeader* LoadedModule::element(int depth) const {
    ElementHeader* e = root();
    for (int i = 0; i < depth && e; ++i) e = e->children ? e->children[0] : nullptr;
    return e;
}

// The module keeps a raw pointer to the host's table, so the host must live as long as module code
// can call services.
void LoadedModule::bind(RecordingHost& host) {
    import_table()[0].import_pointer = static_cast<PanelServices*>(host.table());
}

InstalledGauge::InstalledGauge(const GaugeModuleFile& file) : module(file) {
    // Binding comes first because the gauge routines call services through the table, and the
    // image is filled before on_install so that InstallElements hands out a complete record.
    module.bind(host);
    host.image() = {0xFEEDFACE, {file.width, file.height}};
    GaugeHeader* gauge = module.gauge();
    gauge->on_query();
    gauge->on_install(reinterpret_cast<uintptr_t>(module.handle()));
    gauge->on_initialize();
    for (const ServiceCall& call : host.calls())
        if (call.slot == 38) own_variable = reinterpret_cast<ModuleVariable*>(call.args[0]);
    // Drops the calls made during set-up, so a test sees only those it causes itself.
    host.calls().clear();
}
