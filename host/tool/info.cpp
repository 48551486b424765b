#include "command.h"

#include <cstdio>

namespace gaugehost::tool {

namespace {

void PrintInfo(GaugeHost& host) {
    const GaugeModel& m = host.model();
    const ModuleImage& image = host.image();
    auto rva = [&](uint32_t address) { return Hex(address - image.base()); };
    std::printf("module %s, image %u bytes, loaded at %s\n", host.path().c_str(), image.size(), Hex(image.base()).c_str());
    std::printf("exports:");
    for (const Export& e : image.exports()) std::printf(" %s@%u", e.name.empty() ? "(no name)" : e.name.c_str(), e.ordinal);
    std::printf("\nImportTable at +%s\n", rva(m.import_table).c_str());
    const ModuleLinkage& l = m.linkage_record;
    std::printf("Linkage at +%s: module_id %s, module_flags %u, module_priority %u, module_version %u\n", rva(m.linkage).c_str(),
                Hex(l.module_id).c_str(), l.module_flags, l.module_priority, l.module_version);
    const GaugeInfo& g = host.gauge();
    const GaugeHeader& h = g.header;
    std::printf("%s at +%s: \"%s\", header_version %u, default_width %u\n", g.path.c_str(), rva(g.header_address).c_str(),
                g.gauge_name.c_str(), h.header_version, h.default_width);
    std::printf("\nelement tree (%zu elements, each drawn over the ones before it):\n", g.elements.size());
    for (const ElementInfo& e : g.elements) {
        const ElementHeader& eh = e.header;
        std::printf("%*s%s\n", 2 * e.depth + 2, "", e.path.c_str());
        std::printf("%*s%s image %s, position (%d, %d), image_origin (%d, %d), draw_flags %u\n", 2 * e.depth + 4, "",
                    e.needle ? "needle," : "static image,", Hex(eh.image_id).c_str(), eh.position.x, eh.position.y, eh.image_origin.x,
                    eh.image_origin.y, eh.draw_flags);
        if (e.needle) {
            const NeedleElement& n = e.record;
            std::printf("%*ssource token %u, value_callback +%s, reference (%d, %d), max_step %d\n", 2 * e.depth + 4, "",
                        n.source.token, rva(uint32_t(uintptr_t(n.value_callback))).c_str(), n.reference.x, n.reference.y, n.max_step);
            if (!e.scale.empty()) {
                std::printf("%*sscale, %zu points:", 2 * e.depth + 4, "", e.scale.size());
                for (const ScalePoint& p : e.scale) std::printf(" %s at (%d, %d);", Number(p.scale_value).c_str(), p.point.x, p.point.y);
                std::printf("\n");
            }
        }
        if (!e.failures.empty()) {
            std::printf("%*sfailures at +%s:", 2 * e.depth + 4, "", rva(e.failures_address).c_str());
            for (const FailureEntry& f : e.failures) std::printf(" key %u action %u;", f.failure_key, f.action);
            std::printf("\n");
        }
    }
    const MouseAreaInfo& mouse = host.mouse_areas();
    std::printf("\nmouse areas (the list GaugeInstall installs) at +%s, gauge %d by %d:\n", rva(mouse.address).c_str(), host.width(),
                host.height());
    for (size_t i = 0; i < mouse.areas.size(); ++i) {
        const MouseArea& a = mouse.areas[i];
        std::printf("  %s[%zu] kind %u box (%d, %d, %d, %d) cursor %d help %s flags %s event %s\n", MouseAreasPath, i, a.area_kind,
                    a.box.x, a.box.y, a.box.width, a.box.height, a.cursor, Hex(a.help_id).c_str(), Hex(a.mouse_flags).c_str(),
                    Hex(a.event_id).c_str());
    }
    std::printf("\nvariables the gauge binds (InitializeVariable):");
    bool any = false;
    for (const ServiceCall& c : host.calls())
        if (c.slot == 38) {
            uint32_t token = 0;
            image.read(c.args[0], token);
            std::printf(" token %u at +%s;", token, rva(c.args[0]).c_str());
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
    std::printf("needle sources:");
    for (const ElementInfo& e : g.elements)
        if (e.needle) std::printf(" token %u;", e.record.source.token);
    std::printf("\n");
}

}  // namespace

int Info(const Args& a) {
    Need(a, 1, "one module");
    GaugeHost host;
    host.record_calls(true);
    host.load(a.positional[0]);
    host.start();
    PrintInfo(host);
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
