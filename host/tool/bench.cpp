// gaugehost bench: how fast the host draws the gauge as it stands, against a reference
// loop of our own for the same frame. The reference copies the bottom picture's finished
// frame and then draws only the pixels that show something, listed beforehand with their
// samples, through the same sampling and blending as the renderer: what drawing would cost
// if finding those pixels were free. Rounds alternate between the two, and every figure
// is a median over the rounds, so a loaded machine slows both alike. A shrunk frame's pixel
// is a mean of several samples, which the reference does not list: there only drawing is
// measured. With a flight (--profile) every frame first takes the flight's next update, so
// the needles turn as they do in a played or viewed flight and nothing drawn for one frame
// serves the next: only drawing is measured there too.
#include "command.h"
#include "given.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "format/flight_csv.h"

namespace gaugehost::tool {

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double Seconds(int frames, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The frame as the renderer should leave it, drawn from lists made once.
class ReferenceLoop {
public:
    ReferenceLoop(const std::vector<Layer>& layers, const Canvas& frame, Scale scale) : layers_(layers) {
        background_.resize(frame.width, frame.height);
        if (!layers_.empty()) DrawListed(background_, *layers_[0].sprite, ListSamples(background_, layers_[0], scale));
        for (size_t i = 1; i < layers_.size(); ++i) {
            lists_.push_back(ListSamples(background_, layers_[i], scale));
            drawn_ += lists_.back().size();
        }
        frame_ = background_;
    }
    void draw() {
        std::memcpy(frame_.pixels.data(), background_.pixels.data(), sizeof(uint32_t) * frame_.pixels.size());
        for (size_t i = 0; i < lists_.size(); ++i) DrawListed(frame_, *layers_[i + 1].sprite, lists_[i]);
    }
    const Canvas& frame() const { return frame_; }
    size_t drawn() const { return drawn_; }

private:
    std::vector<Layer> layers_;
    Canvas background_, frame_;
    std::vector<std::vector<ListedSample>> lists_;
    size_t drawn_ = 0;
};

// The flight's updates at the simulator's rate, one a frame, from its start again after its end.
class Flight {
public:
    explicit Flight(const std::string& path) : profile_(ReadProfile(path)) {
        updates_ = std::max<int64_t>(1, int64_t(std::floor((profile_.end() - profile_.start()) * SimulatorRate + 1e-9)) + 1);
    }
    void next(GaugeHost& host) {
        const double time = profile_.start() + double(at_) / SimulatorRate;
        at_ = (at_ + 1) % updates_;
        profile_.sample(time, values_);
        for (size_t c = 0; c < profile_.tokens.size(); ++c) host.set(profile_.tokens[c], values_[c]);
        const std::vector<bool> failed = profile_.failed_at(time);
        for (size_t f = 0; f < profile_.failures.size(); ++f) host.fail(profile_.failures[f], failed[f]);
    }
    const std::string& name() const { return profile_.name; }

private:
    Profile profile_;
    int64_t updates_ = 1, at_ = 0;
    std::vector<double> values_;
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int Bench(const Args& a) {
    Need(a, 1, "one module");
    // A module only (its row): the reference loop is one gauge's layers.
    const std::unique_ptr<Subject> subject = Open(a);
    Load(*subject, a);
    GaugeHost& host = *subject->gauges().front().host;
    host.start();
    host.settle();
    std::unique_ptr<Flight> flight = a.profile.empty() ? nullptr : std::make_unique<Flight>(a.profile);
    const bool referred = !host.scale().shrinks() && !flight;
    ReferenceLoop reference(referred ? host.layers() : std::vector<Layer>{}, host.picture(), host.scale());
    reference.draw();
    const bool identical = !referred || reference.frame().pixels == host.picture().pixels;

    std::vector<double> update_us, draw_fps, reference_fps, ratios;
    for (int round = 0; round < a.runs; ++round) {
        double updating = 0, drawing = 0;
        if (flight) {
            for (int i = 0; i < a.frames; ++i) {
                const Clock::time_point t0 = Clock::now();
                flight->next(host);
                host.update();
                host.generate(0);
                const Clock::time_point t1 = Clock::now();
                host.draw();
                updating += std::chrono::duration<double>(t1 - t0).count();
                drawing += Since(t1);
            }
        } else {
            updating = Seconds(a.frames, [&] { host.update(); });
            drawing = Seconds(a.frames, [&] { host.draw(); });
        }
        const double referring = referred ? Seconds(a.frames, [&] { reference.draw(); }) : 0;
        update_us.push_back(updating * 1e6 / a.frames);
        draw_fps.push_back(a.frames / drawing);
        reference_fps.push_back(a.frames / referring);
        ratios.push_back(referring / drawing);
    }
    const double draw = Median(draw_fps), refer = Median(reference_fps), ratio = Median(ratios);
    const std::string& name = host.gauge().gauge_name;
    const std::string json_name = JsonEscaped(name);
    const std::string scale = ScaleText(host.scale());
    const std::string turning = flight ? ", turning through " + flight->name() : "";
    // A number in JSON, or text when the two ways differ.
    const std::string json_scale = host.scale().x == host.scale().y ? scale : "\"" + scale + "\"";
    if (a.json) {
        char figures[96] = "null, \"ratio\": null";
        if (referred) std::snprintf(figures, sizeof figures, "%.1f, \"ratio\": %.4f", refer, ratio);
        std::printf("{\"gauge\": \"%s\", \"scale\": %s, \"frames\": %d, \"rounds\": %d, \"draw_fps\": %.1f, "
                    "\"reference_fps\": %s, \"update_us\": %.3f, \"drawn_pixels\": %zu, "
                    "\"identical\": %s, \"turning\": %s}\n",
                    json_name.c_str(), json_scale.c_str(), a.frames, a.runs, draw, figures, Median(update_us), reference.drawn(),
                    identical ? "true" : "false", flight ? "true" : "false");
    } else if (flight) {
        std::printf("%s at scale %s%s: draws %.0f frames per second\n", name.c_str(), scale.c_str(), turning.c_str(), draw);
        std::printf("  per frame: draw %.1f us, update %.2f us (the flight's values set, update and generate)\n", 1e6 / draw,
                    Median(update_us));
        std::printf("  medians of %d rounds of %d frames; draw %.0f to %.0f frames per second\n", a.runs, a.frames,
                    *std::min_element(draw_fps.begin(), draw_fps.end()), *std::max_element(draw_fps.begin(), draw_fps.end()));
    } else if (!referred) {
        std::printf("%s at scale %s: draws %.0f frames per second (shrunk: no reference loop)\n", name.c_str(), scale.c_str(), draw);
        std::printf("  per frame: draw %.1f us, update %.2f us\n", 1e6 / draw, Median(update_us));
    } else {
        std::printf("%s at scale %s: draws %.0f frames per second, the reference loop %.0f: %.2f of it\n", name.c_str(),
                    scale.c_str(), draw, refer, ratio);
        std::printf("  per frame: draw %.1f us, reference %.1f us (%zu pixels drawn over the bottom picture), update %.2f us\n",
                    1e6 / draw, 1e6 / refer, reference.drawn(), Median(update_us));
        std::printf("  medians of %d interleaved rounds of %d frames; draw %.0f to %.0f frames per second\n", a.runs, a.frames,
                    *std::min_element(draw_fps.begin(), draw_fps.end()), *std::max_element(draw_fps.begin(), draw_fps.end()));
    }
    host.stop();
    host.unload();
    if (!identical) {
        std::fprintf(stderr, "gaugehost: %s: the reference loop's frame differs from the renderer's\n", Shown(host.path()).c_str());
        return StatusBadInput;
    }
    return 0;
}

}  // namespace gaugehost::tool
