// The records of every gauge of Linkage.gauges, as the walk found them: each fault of the
// walk is a failure of the check it names; what the walk could not reach is skipped with the
// fault that stopped it.
#include <set>

#include "groups.h"

namespace gaugehost::check {

namespace {

}  // namespace

// Why a check of the gauges' records judged nothing: where the walk stopped, and the check
// that tells why.
std::string Unreached(const GaugeModel& model) {
    if (const RecordFault* f = model.first_fatal()) return "not judged: the walk stopped at " + f->path + " (" + f->check + ")";
    return "not judged: Linkage lists no gauge";
}

namespace {

std::string Names(const GaugeModel& model) {
    std::string s;
    for (const GaugeInfo& g : model.gauges)
        if (g.header_address && g.header.header_version == GaugeHeaderVersion)
            s += (s.empty() ? "\"" : ", \"") + g.gauge_name + "\"";
    return s;
}

// Contract: draw_flags bits this host knows; a host draws an element whose bit 0 is set.
void DrawFlags(const ElementInfo& e, Result& r) {
    const uint32_t f = e.header.draw_flags;
    if (f & ~3u) r.warn("is " + Hex(f) + ": bits other than 0 (draw) and 1 (see-through) mean nothing to this host", e.path + ".draw_flags");
    if (!(f & 1)) r.warn("is " + std::to_string(f) + ": without bit 0 the element is never drawn", e.path + ".draw_flags");
}

}  // namespace

void RecordChecks(const ModuleImage&, const GaugeModel& model, const std::string& source, Results& r) {
    for (const RecordFault& f : model.faults)
        if (f.check != "exports") r[f.check].fail(f.what + source, f.path);

    size_t headers = 0, elements = 0, needles = 0, scales = 0;
    std::set<uint32_t> failure_lists;
    for (const GaugeInfo& g : model.gauges) {
        headers += g.header_address && g.header.header_version == GaugeHeaderVersion;
        elements += g.elements.size();
        for (const ElementInfo& e : g.elements) {
            needles += e.needle;
            scales += !e.scale.empty();
            if (e.failures_address) failure_lists.insert(e.failures_address);
            DrawFlags(e, r["element-fields"]);
        }
    }
    const std::string why = Unreached(model);
    auto settle = [&](const char* check, bool reached, const std::string& detail) {
        if (reached)
            r[check].pass(detail + source);
        else
            r[check].skip(why);
    };
    settle("import-table", model.import_table != 0, "panel services entry, then {0, null}");
    settle("linkage", !model.gauges.empty(), "module id 0x13, " + Count(model.gauges.size(), "gauge"));
    if (model.gauges.size() > 1)
        r["linkage-values"].fail("lists " + Count(model.gauges.size(), "gauge") + "; our modules hold one", "Linkage.gauges");
    settle("linkage-values", model.linkage != 0, "flags, priority and version 0; one gauge");
    settle("gauge-header", headers > 0, Names(model) + ", version 610");
    settle("element-tree", elements > 0, Count(elements, "element") + (needles == 0 ? ", no needle" : ", " + std::to_string(needles) + " of them " + (needles == 1 ? "a needle" : "needles")));
    settle("element-fields", elements > 0, Count(elements, "element") + " judged");
    settle("draw-flags", elements > 0, "1 for static images, 3 for needles");
    settle("host-fields-zero", elements > 0, "headers, elements, sources, scales and ImportTable");
    settle("scales", elements > 0, Count(scales, "scale"));
    settle("failure-lists", elements > 0, Count(failure_lists.size(), "failure list"));
}

}  // namespace gaugehost::check
