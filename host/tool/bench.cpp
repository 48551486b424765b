#include "command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace gaugehost::tool {

int Bench(const Args& a) {
    Need(a, 1, "one module");
    GaugeHost host;
    Prepare(host, a);
    Load(host, a);
    host.start();
    host.settle();
    std::vector<double> rates;
    for (int run = 0; run < a.runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < a.frames; ++i) {
            host.update();
            host.draw();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rates.push_back(a.frames / seconds);
    }
    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: %.0f frames per second (update + draw at 1x, bilinear; median of %d runs of %d frames; %.0f to %.0f)\n",
                host.gauge().gauge_name.c_str(), sorted[sorted.size() / 2], a.runs, a.frames, sorted.front(), sorted.back());
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < a.frames; ++i) host.update();
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < a.frames; ++i) host.draw();
        const auto t2 = std::chrono::steady_clock::now();
        std::printf("  per frame: update %.1f us, draw %.1f us\n", std::chrono::duration<double, std::micro>(t1 - t0).count() / a.frames,
                    std::chrono::duration<double, std::micro>(t2 - t1).count() / a.frames);
    }
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
