// gaugehost bench: how fast the host draws the gauge as it stands, against a reference
// loop of our own for the same frame. The reference copies the bottom picture's finished
// frame and then draws only the pixels that show something, listed beforehand with their
// samples, through the same sampling and blending as the renderer: what drawing would cost
// if finding those pixels were free. Rounds alternate between the two, and every figure
// is a median over the rounds, so a loaded machine slows both alike.
#include "command.h"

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
    ReferenceLoop(const std::vector<Layer>& layers, const Canvas& frame, int scale) : layers_(layers) {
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
    GaugeHost host;
    Prepare(host, a);
    Load(host, a);
    host.start();
    host.settle();
    ReferenceLoop reference(host.layers(), host.picture(), host.scale());
    reference.draw();
    const bool identical = reference.frame().pixels == host.picture().pixels;

    std::vector<double> update_us, draw_fps, reference_fps, ratios;
    for (int round = 0; round < a.runs; ++round) {
        const double updating = Seconds(a.frames, [&] { host.update(); });
        const double drawing = Seconds(a.frames, [&] { host.draw(); });
        const double referring = Seconds(a.frames, [&] { reference.draw(); });
        update_us.push_back(updating * 1e6 / a.frames);
        draw_fps.push_back(a.frames / drawing);
        reference_fps.push_back(a.frames / referring);
        ratios.push_back(referring / drawing);
    }
    const double draw = Median(draw_fps), refer = Median(reference_fps), ratio = Median(ratios);
    const std::string& name = host.gauge().gauge_name;
    if (a.json) {
        std::printf("{\"gauge\": \"%s\", \"scale\": %d, \"frames\": %d, \"rounds\": %d, \"draw_fps\": %.1f, "
                    "\"reference_fps\": %.1f, \"ratio\": %.4f, \"update_us\": %.3f, \"drawn_pixels\": %zu, "
                    "\"identical\": %s}\n",
                    name.c_str(), host.scale(), a.frames, a.runs, draw, refer, ratio, Median(update_us), reference.drawn(),
                    identical ? "true" : "false");
    } else {
        std::printf("%s at scale %d: draws %.0f frames per second, the reference loop %.0f: %.2f of it\n", name.c_str(),
                    host.scale(), draw, refer, ratio);
        std::printf("  per frame: draw %.1f us, reference %.1f us (%zu pixels drawn over the bottom picture), update %.2f us\n",
                    1e6 / draw, 1e6 / refer, reference.drawn(), Median(update_us));
        std::printf("  medians of %d interleaved rounds of %d frames; draw %.0f to %.0f frames per second\n", a.runs, a.frames,
                    *std::min_element(draw_fps.begin(), draw_fps.end()), *std::max_element(draw_fps.begin(), draw_fps.end()));
    }
    host.stop();
    host.unload();
    if (!identical) {
        std::fprintf(stderr, "gaugehost: %s: the reference loop's frame differs from the renderer's\n", Shown(host.path()).c_str());
        return 1;
    }
    return 0;
}

}  // namespace gaugehost::tool
