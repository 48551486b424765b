// gaugehost bench: how fast the host draws the gauge as it stands, against a reference
// loop of our own for the same frame. The reference copies the bottom picture's finished
// frame and then draws only the pixels that show something, listed beforehand with their
// samples, through the same sampling and blending as the renderer: what drawing would cost
// if finding those pixels were free. Rounds alternate between the two, and every figure
// is a median over the rounds, so a loaded machine slows both alike. A shrunk frame's pixel
// is a mean of several samples, which the reference does not list: there only drawing is
// measured.
#include "command.h"
#include "given.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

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

}  // namespace

int Bench(const Args& a) {
    Need(a, 1, "one module");
    // A module only (its row): the reference loop is one gauge's layers.
    const std::unique_ptr<Subject> subject = Open(a);
    Load(*subject, a);
    GaugeHost& host = *subject->gauges().front().host;
    host.start();
    host.settle();
    const bool referred = !host.scale().shrinks();
    ReferenceLoop reference(referred ? host.layers() : std::vector<Layer>{}, host.picture(), host.scale());
    reference.draw();
    const bool identical = !referred || reference.frame().pixels == host.picture().pixels;

    std::vector<double> update_us, draw_fps, reference_fps, ratios;
    for (int round = 0; round < a.runs; ++round) {
        const double updating = Seconds(a.frames, [&] { host.update(); });
        const double drawing = Seconds(a.frames, [&] { host.draw(); });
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
    // A number in JSON, or text when the two ways differ.
    const std::string json_scale = host.scale().x == host.scale().y ? scale : "\"" + scale + "\"";
    if (a.json) {
        char figures[96] = "null, \"ratio\": null";
        if (referred) std::snprintf(figures, sizeof figures, "%.1f, \"ratio\": %.4f", refer, ratio);
        std::printf("{\"gauge\": \"%s\", \"scale\": %s, \"frames\": %d, \"rounds\": %d, \"draw_fps\": %.1f, "
                    "\"reference_fps\": %s, \"update_us\": %.3f, \"drawn_pixels\": %zu, "
                    "\"identical\": %s}\n",
                    json_name.c_str(), json_scale.c_str(), a.frames, a.runs, draw, figures, Median(update_us), reference.drawn(),
                    identical ? "true" : "false");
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
