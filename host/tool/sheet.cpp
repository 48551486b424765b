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
    const int zoom = 2, gap = 12;
    const int line = LabelHeight(zoom) + 4;
    const int cell_w = FrameSide(host.width(), host.scale().x), cell_h = FrameSide(host.height(), host.scale().y);

    // Every cell first, so that the labels can be laid out for all: each needle's value on a
    // line of its own when they do not fit side by side, and each column as wide as its
    // widest label, so that no label runs into the next.
    struct Cell {
        Canvas picture;
        std::vector<std::string> values;
    };
    std::vector<Cell> cells;
    bool side_by_side = true;
    for (double v : values) {
        host.set(a.sweep.token, v);
        host.settle();
        if (cells.empty()) WarnFrozen(host);
        Cell c{host.picture(), {}};
        std::string joined;
        for (const NeedleState& s : host.needles()) {
            c.values.push_back(Number(s.value));
            joined += (joined.empty() ? "" : "  ") + c.values.back();
        }
        side_by_side &= LabelWidth(joined, zoom) <= cell_w;
        cells.push_back(std::move(c));
    }
    int column_w = cell_w, value_lines = 1;
    for (Cell& c : cells) {
        if (side_by_side && !c.values.empty()) {
            std::string joined;
            for (const std::string& v : c.values) joined += (joined.empty() ? "" : "  ") + v;
            c.values = {joined};
        }
        value_lines = std::max(value_lines, int(c.values.size()));
        for (const std::string& l : c.values) column_w = std::max(column_w, LabelWidth(l, zoom));
    }
    for (int i = 0; i < n; ++i) column_w = std::max(column_w, LabelWidth(std::to_string(a.sweep.token) + "=" + Number(values[i]), zoom));

    const int columns = a.columns ? a.columns : std::min(n, ColumnsFor(n));
    const int rows = (n + columns - 1) / columns;
    const int title_h = line + gap;
    const int row_h = cell_h + (1 + value_lines) * line + gap;
    std::string title = host.gauge().gauge_name + "  sweep " + std::to_string(a.sweep.token) + "=" + Number(a.sweep.from) + ":" +
                        Number(a.sweep.to) + ":" + Number(a.sweep.step);
    for (auto& [token, value] : a.sets) title += "  " + std::to_string(token) + "=" + Number(value);
    Canvas sheet;
    sheet.resize(std::max(gap + columns * (column_w + gap), 2 * gap + LabelWidth(title, zoom)), title_h + gap + rows * row_h);
    const uint32_t paper = PackOpaque(0x30, 0x30, 0x34), ink = PackOpaque(0xF0, 0xF0, 0xF0), dim = PackOpaque(0xB0, 0xB0, 0xB8);
    FillRect(sheet, 0, 0, sheet.width, sheet.height, paper);
    DrawLabel(sheet, gap, gap, title, zoom, ink);

    for (int i = 0; i < n; ++i) {
        const int x = gap + (i % columns) * (column_w + gap);
        const int y = title_h + gap + (i / columns) * row_h;
        Blit(sheet, cells[i].picture, x, y);
        DrawLabel(sheet, x, y + cell_h + 4, std::to_string(a.sweep.token) + "=" + Number(values[i]), zoom, ink);
        for (size_t l = 0; l < cells[i].values.size(); ++l)
            DrawLabel(sheet, x, y + cell_h + 4 + int(1 + l) * line, cells[i].values[l], zoom, dim);
    }
    Save(sheet, a.output);
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
