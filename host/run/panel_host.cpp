#include "panel_host.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "draw/panel_draw.h"
#include "read/text.h"
#include "run/load.h"
#include "run/search_path.h"

namespace gaugehost {

PlacementScale ScaleOf(const PanelPlacement& p, int background_width, int background_height, uint32_t default_width) {
    const double width = p.width ? double(*p.width) : default_width ? double(default_width) : double(background_width);
    PlacementScale s;
    s.x = width / background_width;
    s.y = p.height ? double(*p.height) / background_height : s.x;
    return s;
}

Scale DrawingScale(const PlacementScale& s) {
    return {std::clamp(s.x, SmallestScale, LargestScale), std::clamp(s.y, SmallestScale, LargestScale)};
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
        FillRect(c, 0, 0, file.width, file.height, PackOpaque(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
        return c;
    }
    Canvas picture;
    std::string error;
    if (!ReadBackground(file.background_path, picture, error))
        throw HostError(Shown(file.path) + ": background: " + Shown(file.background_path) + ": " + error);
    FillRect(c, 0, 0, file.width, file.height, PackOpaque(0, 0, 0));
    DrawResized(c, picture, 0, 0, picture.width, picture.height);
    return c;
}

PanelHost::PanelHost(PanelFile file) : file_(std::move(file)) {}

PanelHost::~PanelHost() {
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
        RemoveDirectoryA(dir.c_str());
    }
    if (!copies_.empty()) RemoveDirectoryA(copies_.c_str());
}

void PanelHost::set(uint32_t token, double value) {
    for (PlacedGaugeState& p : placed_) p.host->set(token, value);
}

void PanelHost::fail(uint32_t key, bool failed) {
    for (PlacedGaugeState& p : placed_) p.host->fail(key, failed);
}

namespace {

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The DLLs of `nodes` (and of theirs) that the loader finds in `from`, copied into `to`.
void CopyNeighbours(const std::vector<DependencyNode>& nodes, const std::string& from, const std::string& to) {
    for (const DependencyNode& n : nodes) {
        if (n.found == DependencyNode::Found::File && !n.repeated && _stricmp(FolderOf(FullPath(n.path)).c_str(), from.c_str()) == 0)
            CopyFileA(n.path.c_str(), (to + "\\" + FileName(n.path)).c_str(), FALSE);
        CopyNeighbours(n.dependencies, from, to);
    }
}

}  // namespace

std::string PanelHost::private_copy(const std::string& module, size_t index) {
    if (copies_.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        static int panels = 0;
        copies_ = std::string(temp) + "gaugehost-panel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++panels);
        CreateDirectoryA(copies_.c_str(), nullptr);
    }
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
        s.placement = &p;
        s.host = std::make_unique<GaugeHost>();
        for (auto& [token, value] : file_.variables) s.host->set(token, value);
        for (uint32_t key : file_.failures) s.host->fail(key);
        s.host->choose_gauge_at(gauge->index);
        std::string full = FullPath(p.module_path);
        for (char& c : full) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!loaded.insert(full).second) s.copy = private_copy(p.module_path, placed_.size() - 1);
        s.host->load(s.copy.empty() ? p.module_path : s.copy, Shown(p.module_path) + " (placement '" + p.id + "')");
    }
}

void PanelHost::load_background() {
    canvas_.resize(file_.width, file_.height);
    background_ = PanelBackground(file_);
}

void PanelHost::start() {
    for (PlacedGaugeState& p : placed_) {
        p.host->start();
        const GaugeHost& h = *p.host;
        p.scale = ScaleOf(*p.placement, h.width(), h.height(), h.gauge().header.default_width);
        p.width = std::max(1, int(std::lround(h.width() * p.scale.x)));
        p.height = std::max(1, int(std::lround(h.height() * p.scale.y)));
        if (p.width > LargestPanelSide || p.height > LargestPanelSide)
            throw HostError(Shown(file_.path) + ": " + p.placement->field + ": the gauge placed at " + std::to_string(p.width) + " by " +
                            std::to_string(p.height) + " is larger than " + std::to_string(LargestPanelSide) + " pixels a side");
        p.host->set_scale(DrawingScale(p.scale));
    }
}

void PanelHost::update() {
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
    for (PlacedGaugeState& p : placed_) most = std::max(most, p.host->settle(limit));
    compose();
    return most;
}

void PanelHost::stop() {
    for (PlacedGaugeState& p : placed_)
        if (p.host->started()) p.host->stop();
}

void PanelHost::unload() {
    for (PlacedGaugeState& p : placed_) p.host->unload();
}

void PanelHost::compose() {
    canvas_.pixels = background_.pixels;
    for (const PlacedGaugeState& p : placed_) {
        const Canvas& frame = p.host->picture();
        if (!frame.pixels.empty()) DrawResized(canvas_, frame, p.placement->x, p.placement->y, p.width, p.height);
    }
}

PanelClick PanelHost::click(int x, int y) const {
    PanelClick c;
    for (size_t i = placed_.size(); i-- > 0;) {
        const PlacedGaugeState& p = placed_[i];
        const int dx = x - p.placement->x, dy = y - p.placement->y;
        if (dx < 0 || dy < 0 || dx >= p.width || dy >= p.height) continue;
        c.placement = int(i);
        c.x = std::min(p.host->width() - 1, int(std::floor((dx + 0.5) / p.scale.x)));
        c.y = std::min(p.host->height() - 1, int(std::floor((dy + 0.5) / p.scale.y)));
        c.result = p.host->click(c.x, c.y);
        return c;
    }
    return c;
}

}  // namespace gaugehost
