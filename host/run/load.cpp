// Loading: the module's DLL (LoadModuleLibrary), and GaugeHost::load's steps from the file to
// a bound gauge.
#include "load.h"

#include <windows.h>

#include "run/gauge_host.h"
#include "read/dependencies.h"
#include "read/text.h"
#include "run/crash.h"
#include "run/end_watch.h"
#include "run/entry_watch.h"
#include "run/guard.h"
#include "run/reach_watch.h"
#include "run/search_path.h"

namespace gaugehost {

std::string FullPath(const std::string& given) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(given.c_str(), MAX_PATH, full, nullptr);
    return n && n < MAX_PATH ? std::string(full) : given;
}

LoadedLibrary LoadModuleLibrary(const std::string& full_path) {
    LoadedLibrary loaded;
    ModuleCall call(EntryRoutine);
    LoadWatch load(full_path);
    EntryWatch entry(full_path);
    // The module's own folder first, as its imports were resolved (run/search_path.h): a
    // plain LoadLibrary would not look beside the module for the DLLs it imports.
    loaded.module = LoadLibraryExA(full_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    loaded.error = GetLastError();
    if (!loaded.module) LoadWatch::stop_on_fault(loaded.error);
    loaded.entry_fault = entry.fault();
    return loaded;
}

void FreeModuleLibrary(void* module) {
    ModuleCall call(EntryRoutine);
    FreeLibrary(static_cast<HMODULE>(module));
}

namespace {

// "Windows error 126: The specified module could not be found."
std::string WindowsMessage(DWORD code) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
    return "Windows error " + std::to_string(code) + (n ? std::string(": ") + text : std::string());
}

// What must be known before any of the module's code runs is told from the file: its format
// and exports here, its imports next. Its records are read after loading, as the simulator
// reads them: the entry routine may fill them in.
ModuleImage ReadGaugeFile(const std::string& path, const std::string& given) {
    std::string error;
    auto file = ModuleImage::FromFile(path, error);
    if (!file) throw HostError(Shown(given) + ": " + error);
    const bool has_import = file->export_address("ImportTable").has_value();
    const bool has_linkage = file->export_address("Linkage").has_value();
    if (!has_import || !has_linkage)
        throw HostError(Shown(given) + ": is not a gauge module: it does not export " +
                        std::string(!has_import && !has_linkage ? "ImportTable and Linkage" : !has_import ? "ImportTable" : "Linkage"));
    return std::move(*file);
}

// An import that cannot be resolved is named, DLL and function, before LoadLibrary would
// only say "error 126".
DependencyTree ResolveImports(const std::string& given, const ModuleImage& file, const std::string& full_path) {
    DependencyTree imports = ResolveOnThisSystem(file, full_path);
    // What a delay-loaded DLL lacks keeps no host from loading the module: its first call
    // into that DLL fails, and is told as a crash then.
    std::vector<Unresolved> unresolved;
    for (Unresolved& u : Problems(imports))
        if (!u.delayed) unresolved.push_back(std::move(u));
    if (!unresolved.empty())
        throw HostError(Shown(given) + ": cannot be loaded: " + unresolved.front().what +
                        (unresolved.size() > 1 ? " (and " + std::to_string(unresolved.size() - 1) + " more)" : ""));
    return imports;
}

// What holds `address` in this process: "gaugehost itself", a DLL's name, or "".
std::string Occupant(uint32_t address) {
    std::string path;
    void* m = ModuleHolding(address, path);
    if (!m) return "";
    return m == GetModuleHandleA(nullptr) ? "gaugehost itself" : FileName(path);
}

// A module without relocations can only sit at its preferred base; Windows says no more
// than "Invalid address" when something is there already.
void StopIfUnrelocatable(const std::string& given, const ModuleImage& file, DWORD error) {
    if (error != ERROR_INVALID_ADDRESS || file.relocatable()) return;
    const std::string occupant = Occupant(file.image_base());
    throw HostError(Shown(given) + ": cannot be loaded: it has no relocations, so it can only sit at its preferred base " +
                    Hex(file.image_base(), 8) + ", and " + (occupant.empty() ? "that address" : occupant) +
                    " already lies there in this process; any host program that uses that address would refuse it "
                    "for the same reason (rebuild it with relocations, as a DLL is by default, or at another base)");
}

// A load that no fault ended but failed all the same: what Windows says.
LoadedLibrary LoadOrStop(const std::string& given, const std::string& full_path, const ModuleImage& file,
                         const DependencyTree& imports) {
    LoadedLibrary loaded = LoadModuleLibrary(full_path);
    if (loaded.module) return loaded;
    StopIfUnrelocatable(given, file, loaded.error);
    std::string known = imports.dlls.empty() ? "it imports nothing" : "its imports resolved before loading:";
    for (const DependencyNode& d : imports.dlls) known += " " + d.name;
    throw HostError(Shown(given) + ": LoadLibrary failed: " + WindowsMessage(loaded.error) + " (" + known + ")");
}

}  // namespace

void GaugeHost::load(const std::string& file_path, const std::string& shown) {
    if (module_) throw HostError("a module is loaded already");
    const std::string& given = shown.empty() ? file_path : shown;
    const std::string full_path = FullPath(file_path);
    path_ = given;
    BlameModule(Shown(given));
    const ModuleImage file = ReadGaugeFile(file_path, given);
    symbols_ = ReadModuleSymbols(file_path, file);
    BlameModuleSymbols(symbols_);
    const DependencyTree imports = ResolveImports(given, file, full_path);
    const LoadedLibrary loaded = LoadOrStop(given, full_path, file, imports);
    module_ = loaded.module;
    WatchProcessEnds(module_);
    WatchReach(module_, full_path, symbols_);
    active_ = nullptr;  // blame and serving now go to this module: bind() makes it the active one
    read_loaded(given);
    bind(loaded.entry_fault);
    make_elements();
    if (watch_records_) watch_loaded_records();
}

// The records as loaded, walked before any other routine of the module runs, and every
// picture the gauge shows.
void GaugeHost::read_loaded(const std::string& given) {
    std::string error;
    auto loaded = ModuleImage::FromLoaded(module_, MappedImageBytes(module_), error);
    if (!loaded) throw HostError(Shown(given) + ": as loaded, " + error);
    image_ = std::make_unique<ModuleImage>(std::move(*loaded));
    BlameModuleImage(image_->base(), image_->size());
    model_ = WalkModule(*image_);
    require_walked(given);
    for (const ElementInfo& e : gauge().elements) load_bitmap(e);
}

std::string GaugeHost::named(const std::string& path) const {
    return image_ ? NamedPath(model_, image_->base(), symbols_, path) : path;
}

// The module's own records and the chosen gauge's must be unbroken.
void GaugeHost::require_walked(const std::string& given) {
    for (const RecordFault& f : model_.faults)
        if (f.fatal && f.gauge == -1) throw HostError(Shown(given) + ": broken record: " + named(f.path) + " " + f.what);
    const size_t first = chosen_index_ >= 0 ? size_t(chosen_index_) : 0;
    const GaugeInfo* chosen = choice_.empty() ? (first < model_.gauges.size() ? &model_.gauges[first] : nullptr) : model_.find_gauge(choice_);
    if (!chosen) {
        std::string names;
        for (const GaugeInfo& g : model_.gauges) names += (names.empty() ? "" : ", ") + std::to_string(g.index) + " \"" + g.gauge_name + "\"";
        const std::string which = !choice_.empty() ? "'" + choice_ + "'" : chosen_index_ >= 0 ? "at index " + std::to_string(chosen_index_) : "at all";
        throw HostError(Shown(given) + ": has no gauge " + which + "; Linkage.gauges lists " + std::to_string(model_.gauges.size()) +
                        (names.empty() ? "" : ": " + names));
    }
    gauge_index_ = chosen->index;
    if (const RecordFault* f = model_.first_fatal(gauge_index_)) throw HostError(Shown(given) + ": broken record: " + named(f->path) + " " + f->what);
}

// The panel services entry of ImportTable gets the table; then the entry routine's breach of
// the calling contract, if any, counts like any routine's.
void GaugeHost::bind(const std::string& entry_fault) {
    activate();
    bind_services(0);
    if (!entry_fault.empty()) {
        contract_fault(ContractFault::Kind::Stack, EntryRoutine, entry_fault);
        check_faults(EntryRoutine);
    }
}

void GaugeHost::make_elements() {
    elements_.clear();
    for (const ElementInfo& info : gauge().elements) {
        Element e;
        e.info = &info;
        e.state.element = &info;
        e.routine = info.path + ".value_callback";
        elements_.push_back(std::move(e));
    }
}

void GaugeHost::unload() {
    if (!module_) return;
    if (model_.linkage_record.module_stop)
        call_module("Linkage.module_stop", reinterpret_cast<const void*>(model_.linkage_record.module_stop));
    FreeModuleLibrary(module_);
    module_ = nullptr;
    stop_serving();
    if (active_ == this) active_ = nullptr;
}

}  // namespace gaugehost
