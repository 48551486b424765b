// gaugehost info: what the module holds as the host sees it once loaded: exports, imports,
// Linkage and every gauge it lists, each gauge's tree, and, for each gauge the host can drive,
// the mouse areas and variables its routines hand over.
#include "command.h"
#include "given.h"

#include "read/dependencies.h"
#include "run/search_path.h"
#include "run/services.h"

#include <cstdio>
#include <memory>

namespace gaugehost::tool {

namespace {

// Prints what a gauge module holds, first from its records and then from its running code. Info
// loads the module through a GaugeHost, prints exports, imports and Linkage, then goes through the
// gauges of a model it has copied out of that host. Each gauge inside the image gets its element
// tree from the walked records; one without a fatal fault is then started, asked for its mouse
// areas and variables, and stopped. One host serves one gauge, so each further gauge is loaded
// again. If the first load fails, exports and imports are read from the file instead.
struct Rva {
    uint32_t base;
    std::string operator()(uint32_t address) const { return Hex(address - base); }
};

// " (engine RPM, rpm)" after a token or key that a names file names; else nothing.
std::string Beside(const std::string& label) { return label.empty() ? "" : " (" + label + ")"; }

// The builder's own names of records and routines, where the module keeps symbols, and of
// the variables and failure keys, where a names file gives them.
struct Names {
    const GaugeModel& model;
    uint32_t base;
    const ModuleSymbols& symbols;
    const NameBook& book;
    std::string record(const std::string& path) const { return NamedPath(model, base, symbols, path); }
    std::string token(uint32_t t) const { return Beside(book.variable_label(t)); }
    std::string key(uint32_t k) const { return Beside(book.failure_label(k)); }
    std::string routine(uint32_t address) const {
        const std::string name = symbols.routine_at(address - base);
        return name.empty() ? "" : " (" + name + ")";
    }
};

// Prints one DLL and then, one level deeper, the DLLs it imports. Depth 0 is an import of the
// module itself and gets the fuller listing. The name is indented by 2 * depth + 2 and its details
// by two more: 2 and 4 at depth 0, 4 and 6 at depth 1.
void PrintDll(const DependencyNode& n, int depth) {
    const int indent = 2 * depth + 2;
    std::string where;
    // Shown in this switch is the function that prints a path. The constant of the same name
    // declared further down hides it from there on, so that constant cannot move above the switch.
    switch (n.found) {
    case DependencyNode::Found::File: where = Shown(n.path); break;
    case DependencyNode::Found::ApiSet: where = "an API set the system resolves itself"; break;
    case DependencyNode::Found::NotFound: where = "NOT FOUND"; break;
    case DependencyNode::Found::Unreadable: where = Shown(n.path) + ", which " + n.error; break;
    }
    std::printf("%*s%s%s: %s%s\n", indent, "", n.name.c_str(), n.delayed ? " (delay-loaded: looked for at the first call into it)" : "",
                where.c_str(), n.repeated ? " (its imports are listed above)" : "");
    // The functions, missing ones marked; a long list cut to its first few and a count.
    constexpr size_t Shown = 12;
    std::string list;
    size_t missing = 0;
    for (size_t i = 0; i < n.functions.size(); ++i) {
        const FunctionLookup& f = n.functions[i];
        const std::string name = f.function.by_ordinal ? "#" + std::to_string(f.function.ordinal) : f.function.name;
        // A function can be called missing only if the DLL was found as a file and its exports are
        // known. In the other cases f.present is not consulted, so an unresolved DLL does not also
        // mark every function as missing.
        const bool judged = n.found == DependencyNode::Found::File && !n.exports_unknown;
        missing += judged && !f.present;
        // At depth 0 the first twelve names are listed, and a missing function is listed wherever
        // it stands: of 15 functions with index 13 missing, indexes 0 to 11 and 13 appear. Deeper
        // down only missing ones are added.
        if ((i < Shown && depth == 0) || (judged && !f.present)) list += (list.empty() ? "" : ", ") + name + (judged && !f.present ? " (MISSING)" : "");
    }
    if (n.functions.size() > Shown && depth == 0) list += ", ... " + std::to_string(n.functions.size() - Shown) + " more";
    // Below the module's own imports, only what is missing: system DLLs import hundreds.
    if (!list.empty() && (depth == 0 || missing)) std::printf("%*s%s\n", indent + 2, "", list.c_str());
    if (n.exports_unknown && depth == 0) std::printf("%*s(a stand-in DLL of Wine's: its exports are not known, so its functions are not judged)\n", indent + 2, "");
    if (!n.import_fault.empty()) std::printf("%*sits import directory cannot be read: %s\n", indent + 2, "", n.import_fault.c_str());
    for (const DependencyNode& d : n.dependencies) PrintDll(d, depth + 1);
}

// Each imported DLL where the loader would find it, with its functions, and what it imports.
void PrintImports(const ModuleImage& image, const std::string& path) {
    const ImportDirectory& d = image.imports();
    // An empty DLL list that comes with a fault goes on to the resolution below, so that a damaged
    // directory is not passed off as a module without imports.
    if ((!d.present && !d.delayed) || (d.dlls.empty() && d.fault.empty())) {
        std::printf("imports: %s\n", d.present ? "none (an empty import directory)" : "none (no import directory)");
        return;
    }
    const DependencyTree tree = ResolveOnThisSystem(image, path);
    const size_t problems = Problems(tree).size();
    std::printf("imports (found as the Windows loader searches, from the module's own folder; %s):\n",
                problems ? (std::to_string(problems) + " cannot be resolved").c_str() : "all resolved");
    if (!tree.import_fault.empty()) std::printf("  the import directory cannot be read whole: %s\n", tree.import_fault.c_str());
    for (const DependencyNode& n : tree.dlls) PrintDll(n, 0);
}

// Needs only an image, not a running host, so Info can also use it on a file that did not load.
void PrintExports(const ModuleImage& image) {
    std::printf("exports:");
    // A damaged export directory can list thousands: the first few, and a count.
    constexpr size_t Shown = 16;
    const auto& exports = image.exports();
    for (size_t i = 0; i < exports.size() && i < Shown; ++i)
        std::printf(" %s@%u", exports[i].name.empty() ? "(no name)" : exports[i].name.c_str(), exports[i].ordinal);
    if (exports.size() > Shown) std::printf(" ... and %zu more", exports.size() - Shown);
    std::printf("\n");
}

void PrintModule(const GaugeHost& host) {
    const GaugeModel& m = host.model();
    const ModuleImage& image = host.image();
    // Addresses in the report are mostly given as offsets from the load base, so they can be
    // compared between loads at different addresses.
    const Rva rva{image.base()};
    std::printf("module %s, image %u bytes, loaded at %s\n", Shown(host.path()).c_str(), image.size(), Hex(image.base()).c_str());
    PrintExports(image);
    PrintImports(image, host.path());
    std::printf("ImportTable at +%s\n", rva(m.import_table).c_str());
    const ModuleLinkage& l = m.linkage_record;
    std::printf("Linkage at +%s: module_id %s, module_flags %u, module_priority %u, module_version %u, %zu gauge%s\n",
                rva(m.linkage).c_str(), Hex(l.module_id).c_str(), l.module_flags, l.module_priority, l.module_version, m.gauges.size(),
                m.gauges.size() == 1 ? "" : "s");
}

void PrintElement(const ElementInfo& e, const Rva& rva, const Names& names) {
    const ElementHeader& eh = e.header;
    const int indent = 2 * e.depth + 4;
    std::printf("%*s%s\n", indent - 2, "", names.record(e.path).c_str());
    std::printf("%*s%s image %s, position (%d, %d), image_origin (%d, %d), draw_flags %u\n", indent, "",
                e.needle ? "needle," : "static image,", Hex(eh.image_id).c_str(), eh.position.x, eh.position.y, eh.image_origin.x,
                eh.image_origin.y, eh.draw_flags);
    if (e.needle) {
        const NeedleElement& n = e.record;
        const uint32_t callback = uint32_t(uintptr_t(n.value_callback));
        std::printf("%*ssource token %u%s, value_callback +%s%s, reference (%d, %d), max_step %d\n", indent, "", n.source.token,
                    names.token(n.source.token).c_str(), rva(callback).c_str(), names.routine(callback).c_str(), n.reference.x, n.reference.y, n.max_step);
        if (!e.scale.empty()) {
            // A long scale: its ends and a count, not hundreds of points.
            constexpr size_t Shown = 8;
            std::printf("%*sscale, %zu points:", indent, "", e.scale.size());
            for (size_t i = 0; i < e.scale.size(); ++i) {
                if (e.scale.size() > Shown && i == Shown - 2) {
                    std::printf(" ... %zu more ...;", e.scale.size() - Shown + 1);
                    i = e.scale.size() - 1;
                }
                const ScalePoint& p = e.scale[i];
                std::printf(" %s at (%d, %d);", Number(p.scale_value).c_str(), p.point.x, p.point.y);
            }
            std::printf("\n");
        }
    }
    if (!e.failures.empty()) {
        std::printf("%*sfailures at +%s:", indent, "", rva(e.failures_address).c_str());
        for (const FailureEntry& f : e.failures)
            std::printf(" key %u%s action %u;", f.failure_key, f.failure_key ? names.key(f.failure_key).c_str() : "", f.action);
        std::printf("\n");
    }
}

// Works from the walked records alone, so a gauge that cannot be driven still has its tree printed
// before Info says why.
void PrintGauge(const GaugeInfo& g, const Rva& rva, const Names& names) {
    std::printf("\n%s at +%s: \"%s\", header_version %u, default_width %u\n", g.path.c_str(), rva(g.header_address).c_str(),
                g.gauge_name.c_str(), g.header.header_version, g.header.default_width);
    std::printf("  element tree (%zu element%s, each drawn over the ones before it):\n", g.elements.size(), g.elements.size() == 1 ? "" : "s");
    for (const ElementInfo& e : g.elements) PrintElement(e, rva, names);
}

// What the gauge's routines hand the host: its mouse areas and its own variables.
void PrintLife(GaugeHost& host, const Names& names) {
    const ModuleImage& image = host.image();
    const Rva rva{image.base()};
    const MouseAreaInfo& mouse = host.mouse_areas();
    std::printf("  mouse areas (the list on_install installs) at +%s, gauge %d by %d:\n", rva(mouse.address).c_str(), host.width(),
                host.height());
    for (size_t i = 0; i < mouse.areas.size(); ++i) {
        const MouseArea& a = mouse.areas[i];
        std::printf("    %s[%zu] kind %u box (%d, %d, %d, %d) cursor %d help %s flags %s event %s\n", MouseAreasPath, i, a.area_kind,
                    a.box.x, a.box.y, a.box.width, a.box.height, a.cursor, Hex(a.help_id).c_str(), Hex(a.mouse_flags).c_str(),
                    Hex(a.event_id).c_str());
    }
    std::printf("  variables the gauge binds (InitializeVariable):");
    bool any = false;
    for (const ServiceCall& c : host.calls())
        if (c.slot == InitializeVariableSlot) {
            uint32_t token = 0;
            image.read(c.args[0], token);
            std::printf(" token %u%s at +%s;", token, names.token(token).c_str(), rva(c.args[0]).c_str());
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
    std::printf("  needle sources:");
    any = false;
    for (const ElementInfo& e : host.gauge().elements)
        if (e.needle) {
            std::printf(" token %u%s;", e.record.source.token, names.token(e.record.source.token).c_str());
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
}

void Drive(GaugeHost& host, const Names& names) {
    host.start();
    PrintLife(host, names);
    host.stop();
}

// The first gauge the host can drive, by the file's records; the host's own load says why
// when there is none.
// The index of the first gauge the host can drive, or -1 for none.
int FirstDrivable(const std::string& path) {
    std::string error;
    auto file = ModuleImage::FromFile(path, error);
    if (!file) return -1;
    const GaugeModel model = WalkModule(*file);
    for (const GaugeInfo& g : model.gauges)
        if (!model.first_fatal(g.index)) return g.index;
    return -1;
}

}  // namespace

int Info(const Args& a) {
    Need(a, 1, "one module");
    const std::string& path = a.positional[0];
    const NameBook book = NamesFor(a, {path});
    // The first gauge the host can drive is loaded first; it shows the module as loaded.
    auto host = std::make_unique<GaugeHost>();
    host->record_calls(true);
    if (const int first = FirstDrivable(path); first >= 0) host->choose_gauge_at(first);
    try {
        host->load(path);
    } catch (const HostError&) {
        // What the file tells before any of its code runs, then why it does not load.
        std::string error;
        if (auto file = ModuleImage::FromFile(path, error)) {
            std::printf("module %s, image %u bytes, as the file holds it (it did not load)\n", path.c_str(), file->size());
            PrintExports(*file);
            PrintImports(*file, path);
            std::fflush(stdout);
        }
        throw;
    }
    PrintModule(*host);
    const GaugeModel model = host->model();
    const uint32_t base = host->image().base(), size = host->image().size();
    const ModuleSymbols symbols = host->symbols();
    const Names names{model, base, symbols, book};
    int status = 0;
    for (const GaugeInfo& g : model.gauges) {
        if (g.header_address - base >= size) {
            std::printf("\n%s = %s: outside the module image, so not walked\n", g.path.c_str(), Hex(g.header_address).c_str());
            continue;
        }
        PrintGauge(g, {base}, names);
        if (const RecordFault* f = model.first_fatal(g.index)) {
            std::printf("  not driven: broken record %s %s\n", f->path.c_str(), f->what.c_str());
            continue;
        }
        try {
            // The host drives one gauge at a time: every further gauge in a load of its own.
            if (!host) {
                host = std::make_unique<GaugeHost>();
                host->record_calls(true);
                host->choose_gauge_at(g.index);
                host->load(path);
            }
            Drive(*host, names);
        } catch (const HostError& e) {
            std::printf("  driving stopped: %s\n", e.what());
            std::fprintf(stderr, "gaugehost: %s\n", e.what());
            status = StatusBadInput;
        }
        host.reset();
    }
    std::printf("\nWhat each field and code above means to the host: gaugehost reference (for example\n"
                "gaugehost reference mouse).\n");
    return status;
}

}  // namespace gaugehost::tool
