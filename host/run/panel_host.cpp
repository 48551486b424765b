/*
 * Runs every placement of a panel file as a gauge host of its own and composes their frames into
 * one canvas. load() reads the background, then picks, prepares and loads each gauge; start() must
 * follow, as only then are the scales and places known that composing and clicks rely on. Values
 * and failures go to every host and are also kept for hosts loaded later. A module placed more
 * than once runs on private copies, which the destructor deletes after freeing the hosts.
 */
#include "panel_host.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "draw/panel_draw.h"
#include "format/picture_file.h"
#include "read/text.h"
#include "run/load.h"
#include "run/panel_geometry.h"
#include "run/search_path.h"

namespace gaugehost {

// The result points into `model`, so it must not be used after the model is gone. A placement that
// names no gauge gets the first one.
const GaugeInfo* PlacedGauge(const PanelPlacement& p, const GaugeModel& model, std::string& why) {
    const std::string file = FileName(p.module);
    std::string names;
    for (const GaugeInfo& g : model.gauges) names += (names.empty() ? "" : ", ") + g.gauge_name;
    if (model.gauges.empty()) {
        why = p.field + ".module: " + file + " lists no gauge in Linkage.gauges";
        return nullptr;
    }
    if (p.gauge.empty()) return &model.gauges[0];
    // The host's one rule for a gauge given in words, a name winning, however the file wrote it.
    if (const GaugeInfo* g = model.find_gauge(p.gauge)) return g;
    if (p.gauge_is_index)
        why = p.field + ".gauge: " + file + " has no gauge at index " + p.gauge + "; it has " + std::to_string(model.gauges.size()) +
              ": " + names;
    else
        why = p.field + ".gauge: " + file + " has no gauge named '" + p.gauge + "'; it has: " + names;
    return nullptr;
}

Canvas PanelBackground(const PanelFile& file) {
    Canvas c;
    c.resize(file.width, file.height);
    if (!file.background_is_picture) {
        const uint32_t rgb = file.background_colour;
        // The colour is split from its high byte to its low: 0x204060 gives 0x20, 0x40 and 0x60.
        FillRect(c, 0, 0, file.width, file.height, PackOpaque(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
        return c;
    }
    Canvas picture;
    std::string error;
    if (!ReadBackground(file.background_path, picture, error))
        throw HostError(Shown(file.path) + ": background: " + Shown(file.background_path) + ": " + error);
    // Black shows wherever the picture, drawn at its own size, does not reach.
    FillRect(c, 0, 0, file.width, file.height, PackOpaque(0, 0, 0));
    DrawResized(c, picture, 0, 0, picture.width, picture.height);
    return c;
}

PanelHost::PanelHost(PanelFile file) : file_(std::move(file)) {}

PanelHost::~PanelHost() {
    // Works in two passes: every host is freed before the first file is deleted, since Windows
    // does not delete a DLL that is still loaded.
    std::vector<std::string> copies;
    for (PlacedGaugeState& p : placed_) {
        p.host.reset();  // frees the module before its file goes
        if (!p.copy.empty()) copies.push_back(p.copy);
    }
    for (const std::string& c : copies) {  // the copy and the DLLs copied beside it
        const std::string dir = c.substr(0, c.find_last_of('\\'));
        WIN32_FIND_DATAA found;
        HANDLE each = FindFirstFileA((dir + "\\*").c_str(), &found);
        if (each != INVALID_HANDLE_VALUE) {
            do
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir + "\\" + found.cFileName).c_str());
            while (FindNextFileA(each, &found));
            FindClose(each);
        }
        // Windows removes only an empty folder, so the files go first, then each copy's folder,
        // and the folder holding them all last.
        RemoveDirectoryA(dir.c_str());
    }
    if (!copies_.empty()) RemoveDirectoryA(copies_.c_str());
}

void PanelHost::set(uint32_t token, double value) {
    // Kept as well as passed on, so that a value set before load() still reaches the hosts made
    // there.
    sets_[token] = value;
    for (PlacedGaugeState& p : placed_) p.host->set(token, value);
}

void PanelHost::fail(uint32_t key, bool failed) {
    fails_[key] = failed;
    for (PlacedGaugeState& p : placed_) p.host->fail(key, failed);
}

std::string PanelHost::name() const { return FileName(Shown(file_.path)); }

std::vector<SubjectGauge> PanelHost::gauges() const {
    std::vector<SubjectGauge> out;
    for (const PlacedGaugeState& p : placed_) out.push_back({p.host.get(), p.placement, p.place});
    return out;
}

namespace {

// The DLLs of `nodes` (and of theirs) that the loader finds in `from`, copied into `to`.
void CopyNeighbours(const std::vector<DependencyNode>& nodes, const std::string& from, const std::string& to) {
    for (const DependencyNode& n : nodes) {
        // Only DLLs lying in the module's own folder are copied, compared without regard to case;
        // those found elsewhere stay where they are. Their dependencies are walked in either case,
        // as one of them may lie beside the module.
        if (n.found == DependencyNode::Found::File && !n.repeated && _stricmp(FolderOf(FullPath(n.path)).c_str(), from.c_str()) == 0)
            CopyFileA(n.path.c_str(), (to + "\\" + FileName(n.path)).c_str(), FALSE);
        CopyNeighbours(n.dependencies, from, to);
    }
}

}  // namespace

// Windows maps a DLL once per process for a given path, so a second placement of the same file
// would share the first one's globals. A copy under another path gets its own.
std::string PanelHost::private_copy(const std::string& module, size_t index) {
    if (copies_.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id and this count keep folders apart between processes and between panels:
        // the first panel to need copies in process 4120 uses gaugehost-panel-4120-1.
        static int panels = 0;
        copies_ = std::string(temp) + "gaugehost-panel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++panels);
        CreateDirectoryA(copies_.c_str(), nullptr);
    }
    // A folder for each placement lets the copy keep its module's file name.
    const std::string dir = copies_ + "\\" + std::to_string(index);
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string copy = dir + "\\" + FileName(module);
    if (!CopyFileA(module.c_str(), copy.c_str(), FALSE))
        throw HostError(Shown(module) + ": cannot be copied to " + copy + " (Windows error " + std::to_string(GetLastError()) + ")");
    // What the module imports from beside itself is found beside its copy too.
    std::string error;
    if (auto image = ModuleImage::FromFile(module, error))
        CopyNeighbours(ResolveOnThisSystem(*image, FullPath(module)).dlls, FolderOf(FullPath(module)), dir);
    return copy;
}

void PanelHost::load() {
    // Comes first, so that a background that cannot be read throws before any module is loaded.
    load_background();
    std::set<std::string> loaded;  // full paths, in lower case, of the modules loaded as they are
    for (const PanelPlacement& p : file_.placements) {
        std::string error;
        auto file = ModuleImage::FromFile(p.module_path, error);
        if (!file) throw HostError(Shown(file_.path) + ": " + p.field + ".module: " + Shown(p.module_path) + ": " + error);
        std::string why;
        const GaugeModel model = WalkModule(*file);
        const GaugeInfo* gauge = PlacedGauge(p, model, why);
        if (!gauge) throw HostError(Shown(file_.path) + ": " + why);
        PlacedGaugeState& s = placed_.emplace_back();
        // Points into file_, which lives as long as this host; its placements must not be added to
        // or removed from after this.
        s.placement = &p;
        s.host = std::make_unique<GaugeHost>();
        // The panel file's values go in first and those given through set() and fail() after them,
        // so the latter win, a cleared failure included.
        for (auto& [token, value] : file_.variables) s.host->set(token, value);
        for (uint32_t key : file_.failures) s.host->fail(key);
        for (auto& [token, value] : sets_) s.host->set(token, value);
        for (auto& [key, failed] : fails_) s.host->fail(key, failed);
        s.host->choose_gauge_at(gauge->index);
        // insert() reports false for a path already taken, whatever its case. Of three placements
        // of one module, the first runs on the file itself and the others on copies in folders 1
        // and 2.
        if (!loaded.insert(Lower(FullPath(p.module_path))).second) s.copy = private_copy(p.module_path, placed_.size() - 1);
        s.host->load(s.copy.empty() ? p.module_path : s.copy, Shown(p.module_path) + " (placement '" + p.id + "')");
        // Sized as a gauge alone is, so that a size it refuses is refused here too.
        s.host->set_size(PlacementSize(p, s.host->gauge().header.default_width));
    }
}

void PanelHost::load_background() {
    // Gives picture() the panel's size even before the first compose().
    canvas_.resize(file_.width, file_.height);
    background_ = PanelBackground(file_);
}

void PanelHost::start() {
    for (PlacedGaugeState& p : placed_) {
        GaugeHost& h = *p.host;
        h.start();
        // Read only after the gauge's start(), which the place depends on. When the size check
        // below throws, this gauge and those before it have already started.
        p.scale = h.scale();
        p.place = PlaceOf(*p.placement, h.width(), h.height(), p.scale);
        if (p.place.width > LargestPanelSide || p.place.height > LargestPanelSide)
            throw HostError(Shown(file_.path) + ": " + p.placement->field + ": the gauge placed at " + std::to_string(p.place.width) +
                            " by " + std::to_string(p.place.height) + " is larger than " + std::to_string(LargestPanelSide) +
                            " pixels a side");
    }
}

void PanelHost::update() {
    // Nothing is drawn or composed here, so picture() stays as it was until draw(), frame() or
    // settle().
    for (PlacedGaugeState& p : placed_) {
        p.host->update();
        p.host->generate(0);
    }
}

void PanelHost::draw() {
    for (PlacedGaugeState& p : placed_) p.host->draw();
    compose();
}

void PanelHost::frame() {
    for (PlacedGaugeState& p : placed_) p.host->frame();
    compose();
}

int PanelHost::settle(int limit) {
    int most = 0;
    // Each gauge settles in turn with the full limit, and the largest count is returned, not the
    // sum: 3, 12 and 7 give 12.
    for (PlacedGaugeState& p : placed_) most = std::max(most, p.host->settle(limit));
    compose();
    return most;
}

void PanelHost::stop() {
    // The check lets stop() follow a start() that threw partway, when some gauges never started.
    for (PlacedGaugeState& p : placed_)
        if (p.host->started()) p.host->stop();
}

void PanelHost::unload() {
    // The hosts and the private copies remain; both go in the destructor.
    for (PlacedGaugeState& p : placed_) p.host->unload();
}

void PanelHost::compose() {
    std::vector<PlacedFrame> frames;
    // Built in placement order, so later gauges cover earlier ones. The pictures are only pointed
    // to, for the length of this call.
    for (const PlacedGaugeState& p : placed_) frames.push_back({&p.host->picture(), p.place});
    ComposePanel(canvas_, background_, frames);
}

SubjectClick PanelHost::click(int x, int y) const {
    SubjectClick c;
    c.inside = x >= 0 && y >= 0 && x < file_.width && y < file_.height;
    std::vector<PanelBox> places;
    for (const PlacedGaugeState& p : placed_) places.push_back(p.place);
    // `places` runs parallel to placed_, so the index found serves for both. A pixel off the panel
    // reaches no gauge, even where a gauge's box hangs over the edge.
    c.gauge = c.inside ? PlaceAt(places, x, y) : -1;
    if (c.gauge < 0) return c;
    const PlacedGaugeState& p = placed_[c.gauge];
    c.pixel = PlacedPixel(p.place, p.scale, p.host->width(), p.host->height(), x, y);
    c.result = p.host->click(c.pixel.x, c.pixel.y);
    return c;
}

}  // namespace gaugehost
