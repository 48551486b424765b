#include "command.h"

#include <algorithm>
#include <cstdio>

namespace gaugehost::tool {

int Sheet(const Args& a) {
    Need(a, 1, "one module");
    if (a.output.empty()) throw UsageError("sheet wants -o OUT.png");
    if (!a.have_sweep) throw UsageError("sheet wants --sweep T=FROM:TO:STEP");
    GaugeHost host;
    Prepare(host, a);
    Load(host, a);
    host.start();

    std::vector<double> values;
    for (int i = 0;; ++i) {
        const double v = a.sweep.from + i * a.sweep.step;
        if (v > a.sweep.to + a.sweep.step * 1e-9) break;
        values.push_back(v);
    }
    const int n = int(values.size());
    const int columns = a.columns ? a.columns : std::min(n, n <= 8 ? 4 : 5);
    const int rows = (n + columns - 1) / columns;
    const int zoom = 2, gap = 12;
    const int line = LabelHeight(zoom) + 4;
    const int cell_w = host.width() * a.scale, cell_h = host.height() * a.scale;
    const int title_h = line + gap;
    Canvas sheet;
    sheet.resize(gap + columns * (cell_w + gap), title_h + gap + rows * (cell_h + 2 * line + gap));
    const uint32_t paper = PackOpaque(0x30, 0x30, 0x34), ink = PackOpaque(0xF0, 0xF0, 0xF0), dim = PackOpaque(0xB0, 0xB0, 0xB8);
    FillRect(sheet, 0, 0, sheet.width, sheet.height, paper);
    std::string title = host.gauge().gauge_name + "  sweep " + std::to_string(a.sweep.token) + "=" + Number(a.sweep.from) + ":" +
                        Number(a.sweep.to) + ":" + Number(a.sweep.step);
    for (auto& [token, value] : a.sets) title += "  " + std::to_string(token) + "=" + Number(value);
    DrawLabel(sheet, gap, gap, title, zoom, ink);

    for (int i = 0; i < n; ++i) {
        host.set(a.sweep.token, values[i]);
        host.settle();
        const int x = gap + (i % columns) * (cell_w + gap);
        const int y = title_h + gap + (i / columns) * (cell_h + 2 * line + gap);
        Blit(sheet, host.picture(), x, y);
        DrawLabel(sheet, x, y + cell_h + 4, std::to_string(a.sweep.token) + "=" + Number(values[i]), zoom, ink);
        std::string shown;
        for (const NeedleState& s : host.needles()) shown += (shown.empty() ? "" : "  ") + Number(s.value);
        DrawLabel(sheet, x, y + cell_h + 4 + line, shown, zoom, dim);
    }
    Save(sheet, a.output);
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
