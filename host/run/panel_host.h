// A panel driven in this process: every placement of a panel file (format/panel_json.h) a
// GaugeHost of its own on a loaded copy of its module of its own, one store of variables and
// failures for all, and the panel composed from their frames. The rules are the host's
// (host/rules.md, "Panels"); where a gauge stands, run/panel_geometry.h. A command drives it
// as a Subject (run/subject.h), the way it drives a gauge alone.
//
//     PanelHost panel(ReadPanel("panel.json"));
//     panel.load();       // every placement; a fault names the placement and field
//     panel.start();      // each gauge's start, in list order, at its placement's size
//     panel.settle();
//     WritePng(panel.picture(), "panel.png");
//     panel.stop();
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/panel_json.h"
#include "run/gauge_host.h"
#include "run/panel_geometry.h"
#include "run/subject.h"

namespace gaugehost {

// The gauge of `model` that the placement names, by the host's one rule for a gauge in words
// (GaugeModel::find_gauge), or null with `why` set: "placements[2].gauge: QEL_M9R.vor1.gau
// has no gauge named 'QEL_M9R.VOR1'; it has: QEL_M9R.vor1".
const GaugeInfo* PlacedGauge(const PanelPlacement& p, const GaugeModel& model, std::string& why);

// The panel's background at its size: its colour, or its picture at the top-left corner over
// black; a picture that cannot be read throws HostError naming it.
Canvas PanelBackground(const PanelFile& file);

struct PlacedGaugeState {
    const PanelPlacement* placement = nullptr;
    std::unique_ptr<GaugeHost> host;
    Scale scale;                // its gauge's, from start() on
    PanelBox place;             // on the panel, from start() on
    std::string copy;           // the private copy it runs on; empty when it runs on the file
};

class PanelHost : public Subject {
public:
    explicit PanelHost(PanelFile file);
    ~PanelHost() override;
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // One simulation: each value reaches every gauge, over the panel file's own.
    void set(uint32_t token, double value) override;
    void fail(uint32_t key, bool failed = true) override;

    void load() override;
    void start() override;
    void frame() override;   // every gauge's update, generate and draw, in list order, then compose()
    void update() override;  // every gauge's update and generate
    void draw() override;    // every gauge's draw, then compose()
    int settle(int limit = 1000) override;
    void stop() override;
    void unload() override;

    const std::string& path() const override { return file_.path; }
    std::string name() const override;
    std::string all_gauges() const override { return "any gauge of " + name(); }
    std::vector<SubjectGauge> gauges() const override;
    const PanelFile* panel() const override { return &file_; }

    const PanelFile& file() const { return file_; }
    const std::vector<PlacedGaugeState>& placements() const { return placed_; }
    GaugeHost& host(size_t i) { return *placed_[i].host; }
    // The background, then every placement's frame over it, in list order.
    void compose();
    const Canvas& picture() const override { return canvas_; }
    // Which placement a panel pixel reaches and what a click there yields.
    SubjectClick click(int x, int y) const override;

private:
    void load_background();
    std::string private_copy(const std::string& module, size_t index);

    PanelFile file_;
    std::vector<PlacedGaugeState> placed_;
    // What set() and fail() gave, for placements loaded after.
    std::map<uint32_t, double> sets_;
    std::map<uint32_t, bool> fails_;
    Canvas background_;
    Canvas canvas_;
    std::string copies_;  // the folder of the private copies
};

}  // namespace gaugehost
