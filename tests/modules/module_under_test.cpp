/*
 * Plays the host to a gauge module loaded as a DLL: a table of service functions records each
 * permitted call with its arguments, and the module's import table is pointed at it. The services
 * get no pointer to their host, so they find it through RecordingHost::current, and a host must
 * exist whenever the module runs. LoadedModule loads the file and finds its exported tables.
 * InstalledGauge joins the two and takes the gauge through query, install and initialize, so a
 * test can start from there.
 */
#include "module_under_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

const GaugeModuleFile Vor1File = {"QEL_M9R.vor1.gau", "QEL_M9R.vor1", 250, 262};
const GaugeModuleFile RadaltFile = {"QEL_M9R.radalt.gau", "QEL_M9R.radalt", 286, 291};

// Without GAUGE_MODULE_DIR the modules are looked for in the working directory.
std::string ModulePath(const char* file) {
    const char* dir = std::getenv("GAUGE_MODULE_DIR");
    return std::string(dir ? dir : ".") + "\\" + file;
}

RecordingHost* RecordingHost::current = nullptr;

namespace {

void Record(int slot, std::vector<uintptr_t> args) {
    RecordingHost::current->calls().push_back({slot, std::move(args)});
}

// The slot is a template argument because the module passes none: each slot gets a function of its
// own, which knows its number.
template <int Slot>
void __stdcall ElementService(ElementHeader* root) {
    Record(Slot, {reinterpret_cast<uintptr_t>(root)});
}

template <int Slot>
void __stdcall ElementServiceWithArgument(ElementHeader* root, uint32_t argument) {
    Record(Slot, {reinterpret_cast<uintptr_t>(root), argument});
}

// Besides recording, this sets the root's image, because on_install next takes the address of the
// gauge's size from it. The root must therefore be a StaticImageElement.
void __stdcall InstallElements(ElementHeader* root, uint32_t resource_handle) {
    Record(InstallElementsSlot, {reinterpret_cast<uintptr_t>(root), resource_handle});
    reinterpret_cast<StaticImageElement*>(root)->image = &RecordingHost::current->image();
}

void __stdcall KillElements(ElementHeader* root) {
    Record(KillElementsSlot, {reinterpret_cast<uintptr_t>(root)});
    reinterpret_cast<StaticImageElement*>(root)->image = nullptr;
}

// The size is kept as an address, not copied, so a test can check both where it points and what is
// there.
void __stdcall InstallMouseAreas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
    Record(InstallMouseAreasSlot, {reinterpret_cast<uintptr_t>(areas), reinterpret_cast<uintptr_t>(gauge),
                reinterpret_cast<uintptr_t>(size)});
}

template <int Slot>
void __stdcall MouseAreaService(MouseArea* areas, GaugeHeader* gauge) {
    Record(Slot, {reinterpret_cast<uintptr_t>(areas), reinterpret_cast<uintptr_t>(gauge)});
}

void __stdcall InitializeVariable(ModuleVariable* variable) {
    Record(InitializeVariableSlot, {reinterpret_cast<uintptr_t>(variable)});
}

// The call is recorded before the optional on_refresh runs, so the callback already finds it in
// the list.
void __stdcall RefreshVariable(ModuleVariable* variable) {
    Record(RefreshVariableSlot, {reinterpret_cast<uintptr_t>(variable)});
    if (RecordingHost::current->on_refresh) RecordingHost::current->on_refresh(variable);
}

// Declared without arguments whatever the slot really takes; that does no harm, since it ends the
// process and never returns to the module. _Exit flushes no streams, hence the fflush before it.
template <int Slot>
void __stdcall Forbidden() {
    std::fprintf(stderr, "FAILED: the module called service slot %d, which it must not use\n", Slot);
    std::fflush(stderr);
    std::_Exit(3);
}

// Entry i of the table is Forbidden<i>, so the message names the very slot that was called.
template <int... Slots>
std::vector<void*> ForbiddenTable(std::integer_sequence<int, Slots...>) {
    return {reinterpret_cast<void*>(&Forbidden<Slots>)...};
}

}  // namespace

// Every slot starts out forbidden and the permitted ones are then replaced, so a service not
// listed here stops the run with its number.
RecordingHost::RecordingHost() : slots_(ForbiddenTable(std::make_integer_sequence<int, ServiceSlots>())) {
    slots_[QueryElementsSlot] = reinterpret_cast<void*>(&ElementService<QueryElementsSlot>);
    slots_[InstallElementsSlot] = reinterpret_cast<void*>(&InstallElements);
    slots_[InitializeElementsSlot] = reinterpret_cast<void*>(&ElementService<InitializeElementsSlot>);
    slots_[UpdateElementsSlot] = reinterpret_cast<void*>(&ElementService<UpdateElementsSlot>);
    slots_[GenerateElementsSlot] = reinterpret_cast<void*>(&ElementServiceWithArgument<GenerateElementsSlot>);
    slots_[DrawElementsSlot] = reinterpret_cast<void*>(&ElementService<DrawElementsSlot>);
    slots_[KillElementsSlot] = reinterpret_cast<void*>(&KillElements);
    slots_[InstallMouseAreasSlot] = reinterpret_cast<void*>(&InstallMouseAreas);
    slots_[RegisterMouseAreasSlot] = reinterpret_cast<void*>(&MouseAreaService<RegisterMouseAreasSlot>);
    slots_[UnregisterMouseAreasSlot] = reinterpret_cast<void*>(&MouseAreaService<UnregisterMouseAreasSlot>);
    slots_[InitializeVariableSlot] = reinterpret_cast<void*>(&InitializeVariable);
    slots_[RefreshVariableSlot] = reinterpret_cast<void*>(&RefreshVariable);
    current = this;
}

RecordingHost::~RecordingHost() {
    // A host made later may have taken over current; only a host's own address is cleared.
    if (current == this) current = nullptr;
}

LoadedModule::LoadedModule(const GaugeModuleFile& file) : file_(file) {
    std::string path = ModulePath(file.file);
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_) {
        ADD_FAILURE() << "LoadLibrary(" << path << ") failed, error " << GetLastError();
        std::_Exit(2);  // nothing below can run without the module
    }
}

LoadedModule::~LoadedModule() {
    if (handle_) FreeLibrary(handle_);
}

// ImportTable is exported data, not a function, so the address found is the table itself. It holds
// only while the module stays loaded.
ImportEntry* LoadedModule::import_table() const {
    return reinterpret_cast<ImportEntry*>(GetProcAddress(handle_, "ImportTable"));
}

ModuleLinkage* LoadedModule::linkage() const {
    return reinterpret_cast<ModuleLinkage*>(GetProcAddress(handle_, "Linkage"));
}

// Follows the first child at each level: depth 0 is the root, depth 2 its first child's first
// child. A chain that ends sooner gives null.
ElementHeader* LoadedModule::element(int depth) const {
    ElementHeader* e = root();
    for (int i = 0; i < depth && e; ++i) e = e->children ? e->children[0] : nullptr;
    return e;
}

// Has to come before any gauge routine, since entry 0 is where the module finds its services.
void LoadedModule::bind(RecordingHost& host) {
    import_table()[0].import_pointer = static_cast<PanelServices*>(host.table());
}

InstalledGauge::InstalledGauge(const GaugeModuleFile& file) : module(file) {
    module.bind(host);
    // Set before on_install, which hands on the address of this size.
    host.image() = {0xFEEDFACE, {file.width, file.height}};
    GaugeHeader* gauge = module.gauge();
    gauge->on_query();
    gauge->on_install(reinterpret_cast<uintptr_t>(module.handle()));
    gauge->on_initialize();
    // The variable's address is known only from the recorded call, so it is picked out before the
    // list is cleared. Tests then begin with an empty record.
    for (const ServiceCall& call : host.calls())
        if (call.slot == InitializeVariableSlot) own_variable = reinterpret_cast<ModuleVariable*>(call.args[0]);
    host.calls().clear();
}
