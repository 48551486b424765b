// Loads a built gauge module as a host does and binds a recording PanelServices table.
//
// The table records every call of the twelve services a module may use, with its arguments,
// and ends the test program at once if the module calls any other slot: a wrong slot called
// with arguments it does not take would leave the stack unbalanced.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/gauge_records.h"
#include "framework/module_linkage.h"
#include "framework/service_slots.h"

struct GaugeModuleFile {
    const char* file;        // e.g. "QEL_M9R.vor1.gau"
    const char* gauge_name;  // the name in its header
    int32_t width;           // pixel size of its Background
    int32_t height;
};

extern const GaugeModuleFile Vor1File;
extern const GaugeModuleFile RadaltFile;

// Full Windows path of a module of the set under test (GAUGE_MODULE_DIR).
std::string ModulePath(const char* file);

struct ServiceCall {
    int slot;
    std::vector<uintptr_t> args;
    bool operator==(const ServiceCall&) const = default;
};

// The image record the stand-in InstallElements points the Background's `image` at: the
// pixel size follows the first word, as a host's loaded image holds it.
struct StandInImage {
    uint32_t first_word;
    PixelPoint size;
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();

    void* table() { return slots_.data(); }
    std::vector<ServiceCall>& calls() { return calls_; }
    StandInImage& image() { return image_; }
    // Runs inside RefreshVariable, after the call is recorded: a stand-in for the host
    // bringing the variable up to date.
    std::function<void(ModuleVariable*)> on_refresh;

    static RecordingHost* current;

private:
    std::vector<void*> slots_;
    std::vector<ServiceCall> calls_;
    StandInImage image_{};
};

// A module loaded with LoadLibrary, freed when this goes; its state starts fresh each time.
class LoadedModule {
public:
    explicit LoadedModule(const GaugeModuleFile& file);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE handle() const { return handle_; }
    const GaugeModuleFile& file() const { return file_; }
    ImportEntry* import_table() const;
    ModuleLinkage* linkage() const;
    GaugeHeader* gauge() const { return linkage()->gauges[0]; }
    ElementHeader* root() const { return gauge()->elements[0]; }
    // The element `depth` steps down the chain from the root (0 is the Background).
    ElementHeader* element(int depth) const;
    NeedleElement* needle(int depth) const { return reinterpret_cast<NeedleElement*>(element(depth)); }
    void bind(RecordingHost& host);

private:
    const GaugeModuleFile& file_;
    HMODULE handle_ = nullptr;
};

// A whole gauge made ready for its value routines: loaded, bound, installed and initialized,
// with the gauge's own module variable captured from InitializeVariable.
struct InstalledGauge {
    explicit InstalledGauge(const GaugeModuleFile& file);
    RecordingHost host;
    LoadedModule module;
    ModuleVariable* own_variable = nullptr;
};
