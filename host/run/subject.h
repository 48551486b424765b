// What a command drives: one gauge of a module, or every gauge of a panel at once, behind one
// interface, so that a command has one way through for both and a panel keeps every rule
// that a gauge alone keeps (its size, its warnings, its named errors).
//
//     PanelHost panel(ReadPanel("approach.json"));  // or GaugeSubject("QEL_M9R.vor1.gau")
//     Subject* s = &panel;
//     s->set(84, 135.0);   // one simulation: every gauge reads it; before or after load
//     s->load();           // throws HostError with one line naming the file (and placement)
//     s->start();
//     s->settle();
//     WritePng(s->picture(), "out.png");
//     s->stop();
//     s->unload();
//
// GaugeSubject drives one GaugeHost (gauge_host.h); PanelHost (run/panel_host.h) a panel.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "format/panel_json.h"
#include "run/gauge_host.h"
#include "run/panel_geometry.h"

namespace gaugehost {

// What a command may be given, as bits of the kinds it takes.
enum class Given : unsigned { Module = 1, Folder = 2, Panel = 4 };
constexpr unsigned operator|(Given a, Given b) { return unsigned(a) | unsigned(b); }
constexpr unsigned operator|(unsigned a, Given b) { return a | unsigned(b); }

// What `path` names: a panel file by its name (IsPanelPath), a folder if the file system has
// one there, else a module, which loading then judges.
Given WhatIsGiven(const std::string& path);
// "a module", "a folder", "a panel file".
const char* GivenName(Given given);

// One gauge a subject drives, and its placement when it stands on a panel.
struct SubjectGauge {
    GaugeHost* host = nullptr;
    const PanelPlacement* placement = nullptr;  // null for a gauge alone
    PanelBox place;  // where its frame lies in the picture, from start() on
    // What stands before its records' paths in messages: "placements[0] 'vor1' " on a panel.
    std::string where() const;
    // What stands before its needles' names in a trace: "vor1." on a panel.
    std::string prefix() const;
};

struct SubjectClick {
    bool inside = false;  // within the gauge alone, or within the panel
    int gauge = -1;       // the index in gauges() of the gauge the pixel reaches; -1 for none
    PixelPoint pixel{};   // the gauge pixel it reaches there
    ClickResult result;   // what the click yields at that gauge pixel
};

class Subject {
public:
    virtual ~Subject() = default;

    virtual void set(uint32_t token, double value) = 0;
    virtual void fail(uint32_t key, bool failed = true) = 0;
    virtual void load() = 0;
    virtual void start() = 0;
    virtual void update() = 0;  // each gauge's update and generate
    virtual void draw() = 0;    // each gauge's draw, then the picture made of them
    virtual void frame() = 0;   // each gauge's update, generate and draw, then the picture
    // Frames until no needle moves, at most `limit`; returns the most any gauge took.
    virtual int settle(int limit = 1000) = 0;
    virtual void stop() = 0;
    virtual void unload() = 0;

    virtual const std::string& path() const = 0;  // as given
    // What titles its pictures and traces: the gauge's gauge_name, or the panel file's name.
    virtual std::string name() const = 0;
    // How a warning names all of its gauges at once: `Linkage.gauges[0]`, "any gauge of approach.json".
    virtual std::string all_gauges() const = 0;
    // In drawing order; valid from load() on.
    virtual std::vector<SubjectGauge> gauges() const = 0;
    virtual const Canvas& picture() const = 0;
    // What a click at pixel (x, y) of the picture reaches.
    virtual SubjectClick click(int x, int y) const = 0;
    // The panel file, or null for a gauge alone.
    virtual const PanelFile* panel() const { return nullptr; }
};

// Every token any of its gauges reads (GaugeHost::read_tokens).
std::set<uint32_t> ReadTokens(const Subject& subject);
// Every failure key a failure list of any of its gauges names.
std::set<uint32_t> ListedFailures(const Subject& subject);

// A gauge of a module driven on its own: the one `gauge` names (GaugeHost::choose_gauge), at
// `size` (default its own).
class GaugeSubject : public Subject {
public:
    explicit GaugeSubject(std::string path, const std::string& gauge = "", const GaugeSize& size = {});
    GaugeHost& host() const { return *host_; }

    void set(uint32_t token, double value) override { host_->set(token, value); }
    void fail(uint32_t key, bool failed = true) override { host_->fail(key, failed); }
    void load() override { host_->load(path_); }
    void start() override { host_->start(); }
    void update() override;
    void draw() override { host_->draw(); }
    void frame() override { host_->frame(); }
    int settle(int limit = 1000) override { return host_->settle(limit); }
    void stop() override { host_->stop(); }
    void unload() override { host_->unload(); }

    const std::string& path() const override { return path_; }
    std::string name() const override { return host_->gauge().gauge_name; }
    std::string all_gauges() const override { return host_->gauge().path; }
    std::vector<SubjectGauge> gauges() const override;
    const Canvas& picture() const override { return host_->picture(); }
    SubjectClick click(int x, int y) const override;

private:
    std::string path_;
    std::unique_ptr<GaugeHost> host_;
};

}  // namespace gaugehost
