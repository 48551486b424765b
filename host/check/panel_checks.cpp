#include "panel_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "format/names_csv.h"
#include "format/picture_file.h"
#include "groups.h"
#include "life.h"
#include "read/bitmap.h"
#include "read/gauge_model.h"
#include "format/panel_json.h"
#include "run/panel_geometry.h"
#include "run/crash.h"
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
    std::string module_fault;  // why its module file is no gauge module; empty when it is one
    std::string gauge_fault;   // why its gauge is not found; empty when it is, or the module is none
    std::string gauge_name;
    bool sized = false;  // the gauge and its Background were found
    Scale scale;
    int background_w = 0, background_h = 0;
    Box place;
    bool found() const { return module_fault.empty() && gauge_fault.empty(); }
    std::string name() const { return p->field + " '" + p->id + "'"; }
};

// The Background picture's size, from the file.
bool BackgroundSize(const ModuleImage& image, const GaugeInfo& gauge, int& w, int& h) {
    if (gauge.elements.empty()) return false;
    // Type 2 is the bitmap resource type; element 0 is the Background.
    const auto found = FindResource(image, 2, gauge.elements[0].header.image_id);
    if (!found) return false;
    const BitmapInspection b = InspectBitmap(found->data, found->resource.size);
    if (!b.bitmap) return false;
    w = b.bitmap->width;
    h = b.bitmap->height;
    return true;
}

Placed Place(const PanelPlacement& p) {
    Placed s;
    s.p = &p;
    if (!Readable(p.module_path)) {
        s.module_fault = Shown(p.module_path) + ": no such file, or not readable";
        return s;
    }
    std::string error;
    auto image = ModuleImage::FromFile(p.module_path, error);
    if (!image) {
        s.module_fault = Shown(p.module_path) + ": " + error;
        return s;
    }
    if (!image->export_address("ImportTable") || !image->export_address("Linkage")) {
        s.module_fault = Shown(p.module_path) + " is not a gauge module: it does not export ImportTable and Linkage";
        return s;
    }
    const GaugeModel model = WalkModule(*image);
    const GaugeInfo* gauge = PlacedGauge(p, model, s.gauge_fault);
    if (!gauge) return s;
    s.gauge_name = gauge->gauge_name;
    if (!BackgroundSize(*image, *gauge, s.background_w, s.background_h)) return s;
    s.sized = true;
    s.scale = ScaleOfSize(PlacementSize(p, gauge->header.default_width), s.background_w, s.background_h);
    s.place = Box(PlaceOf(p, s.background_w, s.background_h, s.scale));
    return s;
}

// `placement` indexes the panel's placements, and so the Placed vector too; `index` is the
// position in that gauge's own list of mouse areas.
struct Area {
    size_t placement = 0;
    int index = 0;
    Box box;
    uint32_t event = 0;
};

// Where an upper placement's frame, as drawn, is see-through over a lower one's place: the
// lower gauge shows there, but a click reaches the one the click mapping gives.
struct Clear {
    size_t upper = 0, lower = 0;
    Box box;         // the smallest box around those pixels
    int pixels = 0;  // how many
    size_t reach = 0;  // the placement a click on the first of them reaches
};

// What the installed panel shows: its mouse areas and see-through overlaps.
struct Installed {
    std::vector<Area> areas;
    std::vector<Clear> clears;
};

// The installed panel, from a guarded child that installs and draws every gauge; empty with
// `why` set when it could not.
Installed InstallPanel(const std::string& path, std::string& why) {
    std::string output, error;
    ChildOutcome outcome;
    Installed got;
    if (!RunCaptured(std::string(PanelAreasCommand) + " \"" + path + "\"", output, outcome, error)) {
        why = error;
        return got;
    }
    std::istringstream in(output);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Area a;
        Clear c;
        if (std::sscanf(line.c_str(), "area %zu %d %d %d %d %d %x", &a.placement, &a.index, &a.box.x0, &a.box.y0, &a.box.x1, &a.box.y1,
                        &a.event) == 7)
            got.areas.push_back(a);
        else if (std::sscanf(line.c_str(), "clear %zu %zu %d %d %d %d %d %zu", &c.upper, &c.lower, &c.box.x0, &c.box.y0, &c.box.x1,
                             &c.box.y1, &c.pixels, &c.reach) == 8)
            got.clears.push_back(c);
        else if (!line.empty())
            last = line;
    }
    if (outcome.fatal()) why = outcome.line();
    else if (outcome.status != 0) why = last.empty() ? "its process ended with status " + std::to_string(outcome.status) : last;
    if (!why.empty()) got = {};
    return got;
}

// The child's side: for each pair of placements whose places meet, the pixels there where
// the lower one shows through the upper one's see-through frame (and through every later one
// there), and the placement a click on them reaches.
void PrintClears(const PanelHost& panel) {
    const auto& placed = panel.placements();
    std::vector<PanelBox> places;
    for (const PlacedGaugeState& p : placed) places.push_back(p.place);
    // Whether placement k's frame is wholly see-through at panel pixel (x, y); a pixel its
    // place does not hold is none of its frame.
    auto clear_at = [&](size_t k, int x, int y) {
        const Canvas& frame = placed[k].host->picture();
        const int fx = x - places[k].x, fy = y - places[k].y;
        return !places[k].holds(x, y) || fx >= frame.width || fy >= frame.height || !(frame.at(fx, fy) >> 24);
    };
    for (size_t j = 0; j < placed.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            const Box m = Box(places[i]).meet(Box(places[j]));
            Box clear{m.x1, m.y1, m.x0, m.y0};
            int pixels = 0, reach = -1;
            for (int y = m.y0; y < m.y1; ++y)
                for (int x = m.x0; x < m.x1; ++x) {
                    if (clear_at(i, x, y)) continue;
                    bool shows = true;
                    for (size_t k = i + 1; k < placed.size() && shows; ++k) shows = clear_at(k, x, y);
                    if (!shows) continue;
                    if (reach < 0) reach = PlaceAt(places, x, y);
                    ++pixels;
                    clear = {std::min(clear.x0, x), std::min(clear.y0, y), std::max(clear.x1, x + 1), std::max(clear.y1, y + 1)};
                }
            if (pixels)
                std::printf("clear %zu %zu %d %d %d %d %d %d\n", j, i, clear.x0, clear.y0, clear.x1, clear.y1, pixels, reach);
        }
}

}  // namespace

// What a panel's checks judge: the panel file, and each placement as the files give it.
struct PanelSubject {
    std::string path;
    PanelFile panel;
    std::vector<Placed> placed;
    bool background_read = true;  // a background picture, when the panel has one, reads
    std::string background_fault;  // why it does not
    int background_w = 0, background_h = 0;
    std::string names_fault;  // why the names file the panel names does not read; empty when it does
};

void JudgePanelFile(const PanelSubject& s, Result& r) {
    r.pass(std::to_string(s.panel.width) + " by " + std::to_string(s.panel.height) + " pixels, " +
           Count(s.panel.placements.size(), "placement"));
}

void JudgePanelModules(const PanelSubject& s, Result& r) {
    for (const Placed& p : s.placed) {
        const std::string field = p.p->field + ".module";
        if (!p.module_fault.empty())
            r.fail(field + ": " + p.module_fault, field);
        else
            r.pass(p.p->field + ": " + Shown(p.p->module_path) + " is a gauge module");
    }
    if (!s.background_read) r.fail("background: " + Shown(s.panel.background_path) + ": " + s.background_fault, "background");
    if (!s.names_fault.empty()) r.fail("names: " + s.names_fault, "names");
}

void JudgePanelGauges(const PanelSubject& s, Result& r) {
    for (const Placed& p : s.placed) {
        if (!p.module_fault.empty()) continue;
        if (!p.gauge_fault.empty())
            r.fail(p.gauge_fault, p.p->field + ".gauge");
        else
            r.pass(p.p->field + ": gauge \"" + p.gauge_name + "\" of " + FileName(p.p->module));
    }
}

void JudgePanelPlacements(const PanelSubject& s, Result& r) {
    for (const Placed& p : s.placed)
        if (p.found() && !p.sized)
            r.note(p.p->field + ": not judged: its gauge's Background picture cannot be read (see the module's bitmaps check)");
    const PanelFile& panel = s.panel;
    if (panel.background_is_picture && s.background_read && (s.background_w != panel.width || s.background_h != panel.height))
        r.warn("background: " + panel.background + " is " + std::to_string(s.background_w) + " by " + std::to_string(s.background_h) +
                   ", the panel " + std::to_string(panel.width) + " by " + std::to_string(panel.height) +
                   "; it is drawn at the top-left corner as it is",
               "background");
    const Box whole{0, 0, panel.width, panel.height};
    for (const Placed& p : s.placed) {
        if (!p.sized) continue;
        char factor[64];
        std::snprintf(factor, sizeof factor, "%.4g by %.4g", p.scale.x, p.scale.y);
        const bool sensible = InScaleRange(p.scale);
        const std::string size_field = p.p->field + (p.p->width ? ".width" : p.p->height ? ".height" : "");
        if (!sensible)
            r.fail(size_field + ": '" + p.p->id + "' draws its " + std::to_string(p.background_w) + " by " + std::to_string(p.background_h) +
                       " gauge " + factor + " times its size, outside " + ScaleRange(),
                   size_field);
        const Box inside = p.place.meet(whole);
        if (!(inside.x0 == p.place.x0 && inside.x1 == p.place.x1 && inside.y0 == p.place.y0 && inside.y1 == p.place.y1))
            r.fail(p.p->field + ".position: '" + p.p->id + "' at " + p.place.text() + (inside.empty() ? " lies wholly outside" : " leaves") +
                       " the " + std::to_string(panel.width) + " by " + std::to_string(panel.height) + " panel",
                   p.p->field + ".position");
        else if (sensible)
            r.pass(p.name() + " at " + p.place.text() + ", " + factor + " times its gauge's size");
    }
}

void JudgePanelOverlaps(const PanelSubject& s, Result& out) {
    const std::vector<Placed>& placed = s.placed;
    // The mouse areas and what a frame leaves see-through exist only once every gauge is
    // installed and drawn: not while one is not found.
    bool runnable = s.background_read;
    for (const Placed& p : placed) runnable &= p.found();
    std::string why;
    const Installed installed = runnable ? InstallPanel(s.path, why) : Installed{};
    for (size_t j = 0; j < placed.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            if (!placed[i].sized || !placed[j].sized) continue;
            const Box m = placed[i].place.meet(placed[j].place);
            if (m.empty()) continue;
            std::string clear;
            for (const Clear& c : installed.clears)
                if (c.upper == j && c.lower == i && c.reach < placed.size())
                    clear = "; but " + Count(size_t(c.pixels), "pixel") + " of its frame there, within " + c.box.text() +
                            (c.pixels == 1 ? ", is" : ", are") + " see-through as drawn: " + placed[i].name() +
                            " shows through them, yet a click there reaches '" +
                            placed[c.reach].p->id + "', not '" + placed[i].p->id + "'";
            out.warn(placed[j].name() + " covers " + placed[i].name() + " at " + m.text() + ": it draws over it there" + clear,
                     placed[j].p->field);
        }
    if (!runnable) {
        out.note("mouse areas not judged: a module or gauge of the panel is not found");
    } else {
        for (const Area& a : installed.areas) {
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

ModuleReport CheckPanel(const std::string& path, const Options& options) {
    ModuleReport report;
    report.path = path;
    if (!Readable(path)) {
        report.readable = false;
        return report;
    }
    Results& r = report.results;
    PanelSubject s;
    s.path = path;
    std::string unread;
    try {
        s.panel = ReadPanel(path);
    } catch (const std::exception& e) {
        unread = e.what();
    }
    if (unread.empty()) {
        for (size_t i = 0; i < s.panel.placements.size(); ++i)
            report.gauges.push_back({int(i), s.panel.placements[i].field, s.panel.placements[i].id, ""});
        for (const PanelPlacement& p : s.panel.placements) s.placed.push_back(Place(p));
        if (s.panel.background_is_picture) {
            Canvas picture;
            s.background_read = ReadBackground(s.panel.background_path, picture, s.background_fault);
            s.background_w = picture.width;
            s.background_h = picture.height;
        }
        if (!s.panel.names.empty()) {
            try {
                (void)ReadNames(s.panel.names_path);
            } catch (const HostError& e) {
                s.names_fault = e.what();
            }
        }
    }
    for (const CheckInfo& c : AllChecks()) {
        if (c.stage != Stage::Panel || !Selected(c, options)) continue;
        // The panel file's own check says why it does not read; every other needs the file.
        if (unread.empty())
            c.panel(s, r[c.id]);
        else if (c.id == CheckId::PanelFile)
            r[c.id].fail(unread);
        else
            r[c.id].skip("not run: the panel file does not read");
        r[c.id].skip("not run: an earlier step failed");
    }
    return report;
}

int RunPanelAreas(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "gaugehost: %s wants PANEL\n", PanelAreasCommand);
        return StatusUsage;
    }
    UseTimeLimit(CheckTimeLimit);
    try {
        PanelHost panel(ReadPanel(argv[0]));
        panel.load();
        panel.start();
        panel.settle();
        PrintClears(panel);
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
        return StatusBadInput;
    }
    return StatusSuccess;
}

}  // namespace gaugehost::check
