#include "panel_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "format/picture_file.h"
#include "groups.h"
#include "life.h"
#include "read/bitmap.h"
#include "read/gauge_model.h"
#include "format/panel_json.h"
#include "run/panel_geometry.h"
#include "run/panel_host.h"

namespace gaugehost::check {

namespace {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) by [y0, y1)
    Box() = default;
    Box(int x0, int y0, int x1, int y1) : x0(x0), y0(y0), x1(x1), y1(y1) {}
    explicit Box(const PanelBox& b) : x0(b.x), y0(b.y), x1(b.x + b.width), y1(b.y + b.height) {}
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box meet(const Box& o) const { return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)}; }
    std::string text() const {
        return "(" + std::to_string(x0) + ", " + std::to_string(y0) + "), " + std::to_string(x1 - x0) + " by " + std::to_string(y1 - y0);
    }
};

// A placement as the files give it: its module, its gauge, and its place on the panel.
struct Placed {
    const PanelPlacement* p = nullptr;
    bool sized = false;  // the gauge and its Background were found
    Scale scale;
    int background_w = 0, background_h = 0;
    Box place;
    std::string name() const { return p->field + " '" + p->id + "'"; }
};

// The Background picture's size, from the file.
bool BackgroundSize(const ModuleImage& image, const GaugeInfo& gauge, int& w, int& h) {
    if (gauge.elements.empty()) return false;
    const auto found = FindResource(image, 2, gauge.elements[0].header.image_id);
    if (!found) return false;
    const BitmapInspection b = InspectBitmap(found->data, found->resource.size);
    if (!b.bitmap) return false;
    w = b.bitmap->width;
    h = b.bitmap->height;
    return true;
}

void JudgeModules(const PanelFile& panel, std::vector<Placed>& placed, Results& r) {
    for (const PanelPlacement& p : panel.placements) {
        Placed& s = placed.emplace_back();
        s.p = &p;
        const std::string field = p.field + ".module";
        if (!Readable(p.module_path)) {
            r[CheckId::PanelModules].fail(field + ": " + Shown(p.module_path) + ": no such file, or not readable", field);
            continue;
        }
        std::string error;
        auto image = ModuleImage::FromFile(p.module_path, error);
        if (!image) {
            r[CheckId::PanelModules].fail(field + ": " + Shown(p.module_path) + ": " + error, field);
            continue;
        }
        if (!image->export_address("ImportTable") || !image->export_address("Linkage")) {
            r[CheckId::PanelModules].fail(field + ": " + Shown(p.module_path) + " is not a gauge module: it does not export ImportTable and Linkage", field);
            continue;
        }
        r[CheckId::PanelModules].pass(p.field + ": " + Shown(p.module_path) + " is a gauge module");
        const GaugeModel model = WalkModule(*image);
        std::string why;
        const GaugeInfo* gauge = PlacedGauge(p, model, why);
        if (!gauge) {
            r[CheckId::PanelGauges].fail(why, p.field + ".gauge");
            continue;
        }
        r[CheckId::PanelGauges].pass(p.field + ": gauge \"" + gauge->gauge_name + "\" of " + FileName(p.module));
        if (!BackgroundSize(*image, *gauge, s.background_w, s.background_h)) {
            r[CheckId::PanelPlacements].note(p.field + ": not judged: its gauge's Background picture cannot be read (see the module's bitmaps check)");
            continue;
        }
        s.sized = true;
        s.scale = ScaleOfSize(PlacementSize(p, gauge->header.default_width), s.background_w, s.background_h);
        s.place = Box(PlaceOf(p, s.background_w, s.background_h, s.scale));
    }
    if (panel.background_is_picture) {
        Canvas picture;
        std::string error;
        if (!ReadBackground(panel.background_path, picture, error))
            r[CheckId::PanelModules].fail("background: " + Shown(panel.background_path) + ": " + error, "background");
        else if (picture.width != panel.width || picture.height != panel.height)
            r[CheckId::PanelPlacements].warn("background: " + panel.background + " is " + std::to_string(picture.width) + " by " +
                                             std::to_string(picture.height) + ", the panel " + std::to_string(panel.width) + " by " +
                                             std::to_string(panel.height) + "; it is drawn at the top-left corner as it is",
                                             "background");
    }
}

void JudgePlaces(const PanelFile& panel, const std::vector<Placed>& placed, Results& r) {
    const Box whole{0, 0, panel.width, panel.height};
    Result& out = r[CheckId::PanelPlacements];
    for (const Placed& s : placed) {
        if (!s.sized) continue;
        char factor[64];
        std::snprintf(factor, sizeof factor, "%.4g by %.4g", s.scale.x, s.scale.y);
        const bool sensible = InScaleRange(s.scale);
        const std::string size_field = s.p->field + (s.p->width ? ".width" : s.p->height ? ".height" : "");
        if (!sensible)
            out.fail(size_field + ": '" + s.p->id + "' draws its " + std::to_string(s.background_w) + " by " + std::to_string(s.background_h) +
                         " gauge " + factor + " times its size, outside " + ScaleText(SmallestScale) + " to " + ScaleText(LargestScale),
                     size_field);
        const Box inside = s.place.meet(whole);
        if (!(inside.x0 == s.place.x0 && inside.x1 == s.place.x1 && inside.y0 == s.place.y0 && inside.y1 == s.place.y1))
            out.fail(s.p->field + ".position: '" + s.p->id + "' at " + s.place.text() + (inside.empty() ? " lies wholly outside" : " leaves") +
                         " the " + std::to_string(panel.width) + " by " + std::to_string(panel.height) + " panel",
                     s.p->field + ".position");
        else if (sensible)
            out.pass(s.name() + " at " + s.place.text() + ", " + factor + " times its gauge's size");
    }
}

struct Area {
    size_t placement = 0;
    int index = 0;
    Box box;
    uint32_t event = 0;
};

// The mouse areas in panel pixels, from a guarded child that installs every gauge; empty
// with `why` set when it could not.
std::vector<Area> MouseAreas(const std::string& path, std::string& why) {
    std::string output, error;
    ChildOutcome outcome;
    std::vector<Area> areas;
    if (!RunCaptured(std::string(PanelAreasCommand) + " \"" + path + "\"", output, outcome, error)) {
        why = error;
        return areas;
    }
    std::istringstream in(output);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Area a;
        if (std::sscanf(line.c_str(), "area %zu %d %d %d %d %d %x", &a.placement, &a.index, &a.box.x0, &a.box.y0, &a.box.x1, &a.box.y1,
                        &a.event) == 7)
            areas.push_back(a);
        else if (!line.empty())
            last = line;
    }
    if (outcome.fatal()) why = outcome.line();
    else if (outcome.status != 0) why = last.empty() ? "its process ended with status " + std::to_string(outcome.status) : last;
    if (!why.empty()) areas.clear();
    return areas;
}

void JudgeOverlaps(const std::string& path, const std::vector<Placed>& placed, bool runnable, Results& r) {
    Result& out = r[CheckId::PanelOverlaps];
    for (size_t j = 0; j < placed.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            if (!placed[i].sized || !placed[j].sized) continue;
            const Box m = placed[i].place.meet(placed[j].place);
            if (!m.empty())
                out.warn(placed[j].name() + " covers " + placed[i].name() + " at " + m.text() + ": it draws over it there",
                         placed[j].p->field);
        }
    if (!runnable) {
        out.note("mouse areas not judged: a module or gauge of the panel is not found");
    } else {
        std::string why;
        for (const Area& a : MouseAreas(path, why)) {
            if (a.placement >= placed.size()) continue;
            for (size_t j = a.placement + 1; j < placed.size(); ++j) {
                const Box m = a.box.meet(placed[j].place);
                if (m.empty()) continue;
                const bool whole = m.x0 == a.box.x0 && m.y0 == a.box.y0 && m.x1 == a.box.x1 && m.y1 == a.box.y1;
                out.warn(placed[a.placement].name() + " " + MouseAreasPath + "[" + std::to_string(a.index) + "] (event " + Hex(a.event) +
                             ") at " + a.box.text() + " lies " + (whole ? "wholly" : "partly") + " under " + placed[j].name() +
                             ": a click there reaches '" + placed[j].p->id + "'",
                         placed[a.placement].p->field);
                break;
            }
        }
        if (!why.empty()) out.note("mouse areas not judged: installing the panel's gauges failed: " + why);
    }
    out.pass("no placement covers another, nor a mouse area of one before it");
}

void Select(const Options& options, Results& r) {
    for (const CheckInfo& c : AllChecks()) {
        if (c.stage != Stage::Panel || !Selected(c, options)) {
            r.erase(c.id);
            continue;
        }
        r[c.id].skip("not run: an earlier step failed");
    }
}

}  // namespace

ModuleReport CheckPanel(const std::string& path, const Options& options) {
    ModuleReport report;
    report.path = path;
    if (!Readable(path)) {
        report.readable = false;
        return report;
    }
    Results& r = report.results;
    PanelFile panel;
    try {
        panel = ReadPanel(path);
    } catch (const std::exception& e) {
        r[CheckId::PanelFile].fail(e.what());
        for (const CheckInfo& c : AllChecks())
            if (c.stage == Stage::Panel && c.id != CheckId::PanelFile) r[c.id].skip("not run: the panel file does not read");
        Select(options, r);
        return report;
    }
    r[CheckId::PanelFile].pass(std::to_string(panel.width) + " by " + std::to_string(panel.height) + " pixels, " +
                               Count(panel.placements.size(), "placement"));
    for (size_t i = 0; i < panel.placements.size(); ++i)
        report.gauges.push_back({int(i), panel.placements[i].field, panel.placements[i].id, ""});
    std::vector<Placed> placed;
    JudgeModules(panel, placed, r);
    JudgePlaces(panel, placed, r);
    const bool runnable = r[CheckId::PanelModules].status != Status::Failed && r[CheckId::PanelGauges].status != Status::Failed;
    JudgeOverlaps(path, placed, runnable, r);
    Select(options, r);
    return report;
}

int RunPanelAreas(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "gaugehost: %s wants PANEL\n", PanelAreasCommand);
        return 2;
    }
    try {
        PanelHost panel(ReadPanel(argv[0]));
        panel.load();
        panel.start();
        for (size_t i = 0; i < panel.placements().size(); ++i) {
            const PlacedGaugeState& p = panel.placements()[i];
            const auto& areas = p.host->mouse_areas().areas;
            for (size_t k = 1; k < areas.size() && areas[k].area_kind == MouseSubArea; ++k) {
                const PanelBox b = FrameBox(areas[k].box, p.scale);
                const int x = p.place.x + b.x, y = p.place.y + b.y;
                std::printf("area %zu %zu %d %d %d %d %X\n", i, k, x, y, x + b.width, y + b.height, areas[k].event_id);
            }
        }
        std::fflush(stdout);
        panel.stop();
        panel.unload();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

}  // namespace gaugehost::check
