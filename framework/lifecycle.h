// The seven routines of a gauge's life: query, install, initialize, then update, generate and
// draw for as long as the gauge is shown, and kill at the end. Each hands one static record
// of its gauge to one panel service (panel_services.h) and computes nothing.
//
// A module may hold any number of gauges. The routines take no argument that names a gauge,
// so each gauge gets seven routines of its own: name the gauge's records in a GaugeParts and
// point its header at GaugeLifecycle<parts>:
//
//     extern GaugeHeader DialGauge;
//     static ElementHeader* DialRoot[2] = {&DialBackground.header, nullptr};
//     static ModuleVariable* const DialVariables[2] = {&DialFlags, nullptr};
//     constexpr GaugeParts DialParts = {&DialGauge, DialRoot, DialMouseAreas, DialVariables};
//     using DialLife = GaugeLifecycle<DialParts>;
//
//     constinit GaugeHeader DialGauge = {
//         .header_version = GaugeHeaderVersion,
//         .gauge_name = "MY_PANEL.dial",
//         .elements = DialRoot,
//         .on_query = DialLife::Query,
//         .on_install = DialLife::Install,
//         .on_initialize = DialLife::Initialize,
//         .on_update = DialLife::Update,
//         .on_generate = DialLife::Generate,
//         .on_draw = DialLife::Draw,
//         .on_kill = DialLife::Kill,
//         .default_width = 200,            // the Background's width in pixels
//     };
//
// and list the header in the module's Linkage (module_linkage.h).
//
// Contract of all seven: the host calls them one at a time, after it has bound ImportTable;
// they test nothing, report nothing, keep no state and never write a record; every element
// service gets the root element (the Background), never the root list.
#pragma once

#include "gauge_records.h"
#include "panel_services.h"

// The static records of one gauge that its routines hand to the host. Every pointer names
// static data of the module that lives as long as the module is loaded.
struct GaugeParts {
    GaugeHeader* header;                // the gauge's own header, the one Linkage lists
    ElementHeader** root_list;          // the header's `elements`: the Background, then null
    MouseArea* mouse_areas;             // the gauge's mouse-area list
    ModuleVariable* const* variables;   // the gauge's own variables, null-ended; not the
                                        // needles' sources, which the host binds itself
};

template <const GaugeParts& Parts>
struct GaugeLifecycle {
    // First of the gauge's life. Finds the root through the header, as the host sees it.
    static void GAUGE_CALL Query() { QueryElements(Parts.header->elements[0]); }

    // Installs the tree, then its mouse areas, then registers them. The host loads the
    // pictures through `resource_handle`, passed on unchanged, and points the Background's
    // `image` at the loaded image; the mouse areas take their size from there.
    static void GAUGE_CALL Install(uint32_t resource_handle) {
        ElementHeader* root = Root();
        InstallElements(root, resource_handle);
        InstallMouseAreas(Parts.mouse_areas, Parts.header, LoadedSize(root));
        RegisterMouseAreas(Parts.mouse_areas, Parts.header);
    }

    // Binds the gauge's own variables, in list order, before the tree goes live: value
    // routines refresh them from their first call on.
    static void GAUGE_CALL Initialize() {
        for (ModuleVariable* const* variable = Parts.variables; *variable; ++variable)
            InitializeVariable(*variable);
        InitializeElements(Root());
    }

    // Once a frame each, in this order. The host calls the needles' value routines from
    // within UpdateElements, an element before its children.
    static void GAUGE_CALL Update() { UpdateElements(Root()); }
    static void GAUGE_CALL Generate(uint32_t phase) { GenerateElements(Root(), phase); }
    static void GAUGE_CALL Draw() { DrawElements(Root()); }

    // Last of the gauge's life: the reverse of Install, the mouse areas go before the tree
    // they were sized by.
    static void GAUGE_CALL Kill() {
        UnregisterMouseAreas(Parts.mouse_areas, Parts.header);
        KillElements(Root());
    }

private:
    static ElementHeader* Root() { return Parts.root_list[0]; }

    // The loaded Background image holds its pixel size right after its first 32-bit word.
    static PixelPoint* LoadedSize(ElementHeader* root) {
        StaticImageElement* background = reinterpret_cast<StaticImageElement*>(root);
        return reinterpret_cast<PixelPoint*>(static_cast<char*>(background->image) + 4);
    }
};
