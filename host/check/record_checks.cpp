// The records of every gauge of Linkage.gauges, as the walk found them: each fault of the
// walk is a failure of the check its rule belongs to; what the walk could not reach is
// skipped with the fault that stopped it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "run/gauge_host.h"
#include "groups.h"

namespace gaugehost::check {

// Every rule of the walk is judged by one check; a rule without one does not compile
// cleanly (-Wswitch).
CheckId CheckOf(RecordRule rule) {
    switch (rule) {
    case RecordRule::Exports: return CheckId::Exports;
    case RecordRule::ImportTable: return CheckId::ImportTable;
    case RecordRule::Linkage: return CheckId::Linkage;
    case RecordRule::GaugeHeader: return CheckId::GaugeHeader;
    case RecordRule::ElementTree: return CheckId::ElementTree;
    case RecordRule::ElementFields: return CheckId::ElementFields;
    case RecordRule::HostFields: return CheckId::HostFieldsZero;
    case RecordRule::Scales: return CheckId::Scales;
    case RecordRule::FailureLists: return CheckId::FailureLists;
    case RecordRule::MouseAreas: return CheckId::MouseAreas;
    case RecordRule::MouseBoxes: return CheckId::MouseBoxes;
    }
    return CheckId::ElementTree;
}

// Why a check of the gauges' records judged nothing: where the walk stopped, and the check
// that tells why.
std::string Unreached(const GaugeModel& model) {
    if (const RecordFault* f = model.first_fatal())
        return "not judged: the walk stopped at " + f->path + " (" + CheckName(CheckOf(f->rule)) + ")";
    return "not judged: Linkage lists no gauge";
}

void RecordChecks(const ModuleImage& image, const GaugeModel& model, const std::string& source, Results& r) {
    Subject s;
    s.image = &image;
    s.model = &model;
    s.source = source;
    JudgeStage(Stage::Records, s, r);
}

namespace {

// What the walk reached, over every gauge.
struct Reached {
    size_t headers = 0, elements = 0, needles = 0, scales = 0;
    std::set<uint32_t> failure_lists;
    std::vector<uint32_t> failure_keys;  // each once, in walk order
};

Reached Walked(const GaugeModel& model) {
    Reached n;
    for (const GaugeInfo& g : model.gauges) {
        n.headers += g.header_address && g.header.header_version == GaugeHeaderVersion;
        n.elements += g.elements.size();
        for (const ElementInfo& e : g.elements) {
            n.needles += e.needle;
            n.scales += !e.scale.empty();
            if (e.failures_address) n.failure_lists.insert(e.failures_address);
            for (const FailureEntry& f : e.failures)
                if (f.failure_key && std::find(n.failure_keys.begin(), n.failure_keys.end(), f.failure_key) == n.failure_keys.end())
                    n.failure_keys.push_back(f.failure_key);
        }
    }
    return n;
}

// The walk's faults that break the rule of check `id`.
void Faults(const Subject& s, CheckId id, Result& r) {
    for (const RecordFault& f : s.model->faults)
        if (CheckOf(f.rule) == id) r.fail(f.what + s.source, f.path);
}

// A pass when the walk reached what the check judges; else why it did not.
void Settle(const Subject& s, Result& r, bool reached, const std::string& detail) {
    if (reached)
        r.pass(detail + s.source);
    else
        r.skip(Unreached(*s.model));
}

std::string Names(const GaugeModel& model) {
    std::string s;
    for (const GaugeInfo& g : model.gauges)
        if (g.header_address && g.header.header_version == GaugeHeaderVersion)
            s += (s.empty() ? "\"" : ", \"") + g.gauge_name + "\"";
    return s;
}

// Contract: draw_flags bits this host knows; a host draws an element whose bit 0 is set.
void DrawFlagBits(const ElementInfo& e, Result& r) {
    const uint32_t f = e.header.draw_flags;
    if (f & ~(DrawShownFlag | DrawSeeThroughFlag)) r.warn("is " + Hex(f) + ": bits other than 0 (draw) and 1 (see-through) mean nothing to this host", e.path + ".draw_flags");
    if (!(f & DrawShownFlag)) r.warn("is " + std::to_string(f) + ": without bit 0 the element is never drawn", e.path + ".draw_flags");
}

}  // namespace

void JudgeImportTable(const Subject& s, Result& r) {
    Faults(s, CheckId::ImportTable, r);
    Settle(s, r, s.model->import_table != 0, "panel services entry, then {0, null}");
}

void JudgeLinkage(const Subject& s, Result& r) {
    Faults(s, CheckId::Linkage, r);
    Settle(s, r, !s.model->gauges.empty(), "module id 0x13, " + Count(s.model->gauges.size(), "gauge"));
}

// Ours: the fields the framework sets to 0, and one gauge.
void JudgeLinkageValues(const Subject& s, Result& r) {
    const ModuleLinkage& l = s.model->linkage_record;
    if (l.module_flags || l.module_priority || l.module_version)
        r.fail("module_flags, module_priority and module_version are not all 0" + s.source, "Linkage.module_flags");
    const size_t gauges = s.model->gauges.size();
    if (gauges > 1) r.fail("lists " + Count(gauges, "gauge") + "; our modules hold one", "Linkage.gauges");
    Settle(s, r, s.model->linkage != 0, "flags, priority and version 0; one gauge");
}

void JudgeGaugeHeader(const Subject& s, Result& r) {
    Faults(s, CheckId::GaugeHeader, r);
    Settle(s, r, Walked(*s.model).headers > 0, Names(*s.model) + ", version 610");
}

void JudgeElementTree(const Subject& s, Result& r) {
    Faults(s, CheckId::ElementTree, r);
    const Reached n = Walked(*s.model);
    Settle(s, r, n.elements > 0,
           Count(n.elements, "element") +
               (n.needles == 0 ? ", no needle" : ", " + std::to_string(n.needles) + " of them " + (n.needles == 1 ? "a needle" : "needles")));
}

void JudgeElementFields(const Subject& s, Result& r) {
    Faults(s, CheckId::ElementFields, r);
    for (const GaugeInfo& g : s.model->gauges)
        for (const ElementInfo& e : g.elements) DrawFlagBits(e, r);
    const Reached n = Walked(*s.model);
    Settle(s, r, n.elements > 0, Count(n.elements, "element") + " judged");
}

// Ours: draw_flags exactly 1 for a static image and 3 for a needle, special_flags and
// reserved 0.
void JudgeDrawFlags(const Subject& s, Result& r) {
    for (const GaugeInfo& g : s.model->gauges)
        for (const ElementInfo& e : g.elements) {
            const ElementHeader& h = e.header;
            const uint32_t want = e.needle ? 3 : 1;
            if (h.draw_flags != want)
                r.fail("is " + std::to_string(h.draw_flags) + ", not " + std::to_string(want) + (e.needle ? " for a needle" : " for a static image") +
                           s.source,
                       e.path + ".draw_flags");
            if (h.special_flags) r.fail("is not 0" + s.source, e.path + ".special_flags");
            if (h.reserved) r.fail("is not 0" + s.source, e.path + ".reserved");
        }
    Settle(s, r, Walked(*s.model).elements > 0, "1 for static images, 3 for needles");
}

// Contract: a warning, since the host writes every host-managed field before it reads it;
// the profile ours makes it a failure (profile.cpp).
void JudgeHostFieldsZero(const Subject& s, Result& r) {
    for (const RecordFault& f : s.model->faults)
        if (CheckOf(f.rule) == CheckId::HostFieldsZero) r.warn(f.what + s.source, f.path);
    Settle(s, r, Walked(*s.model).elements > 0, "headers, elements, sources, scales and ImportTable");
}

void JudgeScales(const Subject& s, Result& r) {
    Faults(s, CheckId::Scales, r);
    const Reached n = Walked(*s.model);
    Settle(s, r, n.elements > 0, Count(n.scales, "scale"));
}

// Contract: how far the needle turns, clockwise, from each entry to the next, by the host's
// rule (host/rules.md, Needles); more than half a circle is most likely a scale meant to run
// counter-clockwise.
void JudgeScaleSteps(const Subject& s, Result& r) {
    const double Pi = 3.14159265358979323846;
    size_t steps = 0;
    for (const GaugeInfo& g : s.model->gauges)
        for (const ElementInfo& e : g.elements)
            for (size_t i = 1; i < e.scale.size(); ++i) {
                ++steps;
                const double px = e.header.position.x, py = e.header.position.y;
                const ScalePoint &a = e.scale[i - 1], &b = e.scale[i];
                const double from = std::atan2(a.point.y - py, a.point.x - px), to = std::atan2(b.point.y - py, b.point.x - px);
                double turn = std::fmod(to - from, 2 * Pi) * 180 / Pi;
                if (turn < 0) turn += 360;
                if (turn <= 180 + 1e-9) continue;
                char degrees[32];
                std::snprintf(degrees, sizeof degrees, "%.0f", turn);
                r.warn("turns the needle " + std::string(degrees) + " degrees clockwise from scale[" + std::to_string(i - 1) +
                           "]: the host turns clockwise from entry to entry, so a scale meant to run counter-clockwise is drawn "
                           "the long way round (give it entries at most half a circle apart)" + s.source,
                       e.path + "->scale[" + std::to_string(i) + "]");
            }
    Settle(s, r, Walked(*s.model).elements > 0, Count(steps, "step") + " of half a circle or less");
}

// Contract: without a scale the value is the angle, 0 pointing right; a reference set
// elsewhere reads as a zero direction the host does not have.
void JudgeNeedleReference(const Subject& s, Result& r) {
    size_t judged = 0;
    for (const GaugeInfo& g : s.model->gauges)
        for (const ElementInfo& e : g.elements) {
            if (!e.needle || !e.scale.empty()) continue;
            ++judged;
            const PixelPoint pivot = e.header.position, ref = e.record.reference;
            if (ref.y == pivot.y && ref.x > pivot.x) continue;
            r.warn("is (" + std::to_string(ref.x) + ", " + std::to_string(ref.y) + "), not straight right of the pivot (" +
                       std::to_string(pivot.x) + ", " + std::to_string(pivot.y) +
                       "), and the needle has no scale: gaugehost draws angle 0 to the right, as the picture is stored, and "
                       "ignores reference in drawing, so the value routine alone turns the needle" + s.source,
                   e.path + ".reference");
        }
    Settle(s, r, Walked(*s.model).elements > 0,
           judged ? Count(judged, "needle") + " without a scale, each reference straight right of its pivot" : "every needle has a scale");
}

void JudgeFailureLists(const Subject& s, Result& r) {
    Faults(s, CheckId::FailureLists, r);
    const Reached n = Walked(*s.model);
    // Each key by itself, so that a report can put a builder's name of it beside it.
    std::string keys;
    for (uint32_t k : n.failure_keys) keys += (keys.empty() ? ": " : ", ") + std::string("failure key ") + std::to_string(k);
    Settle(s, r, n.elements > 0, Count(n.failure_lists.size(), "failure list") + keys);
}

}  // namespace gaugehost::check
