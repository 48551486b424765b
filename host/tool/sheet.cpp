/*
 * Sweeps one variable through a range and lays the settled pictures out as a labelled grid in one
 * image. One loaded subject serves the whole sweep, so each value is set on top of the state the
 * one before it left. The pictures and needle values are all gathered first, because column width
 * and row height depend on the widest label and the largest number of needle lines. Only then is
 * the sheet sized, drawn and saved, and the subject stopped and unloaded.
 */
#include "command.h"
#include "given.h"

#include <algorithm>
#include <cstdio>

namespace gaugehost::tool {

int Sheet(const Args& a) {
    Need(a, 1, "one module or panel");
    if (a.output.empty()) throw UsageError("sheet wants -o OUT.png");
    if (!a.have_sweep) throw UsageError("sheet wants --sweep T=FROM:TO:STEP");
    const std::unique_ptr<Subject> s = Open(a);
    Load(*s, a);
    s->start();

    std::vector<double> values;
    // Each value is computed from its index, so rounding errors do not add up. The small slack
    // keeps the end value: 0 to 0.3 by 0.1 gives 0.30000000000000004 at the fourth step, which a
    // plain comparison would drop.
    for (int i = 0;; ++i) {
        const double v = a.sweep.from + i * a.sweep.step;
        if (v > a.sweep.to + a.sweep.step * 1e-9) break;
        values.push_back(v);
    }
    const int n = int(values.size());
    const int zoom = 2, gap = 12;
    const int line = LabelHeight(zoom) + 4;

    // Every cell first, so that the labels can be laid out for all: each needle's value on a
    // line of its own when they do not fit side by side, and each column as wide as its
    // widest label, so that no label runs into the next.
    struct Cell {
        Canvas picture;
        std::vector<std::string> values;
        std::string joined;
    };
    std::vector<Cell> cells;
    for (double v : values) {
        s->set(a.sweep.token, v);
        s->settle();
        if (cells.empty()) WarnFrozen(*s);
        Cell c{s->picture(), {}, {}};
        for (const SubjectGauge& g : s->gauges())
            for (const NeedleState& n : g.host->needles()) {
                c.values.push_back(Number(n.value));
                c.joined += (c.joined.empty() ? "" : "  ") + c.values.back();
            }
        cells.push_back(std::move(c));
    }
    // The first picture's size stands for all cells; with no cells both are 0.
    const int cell_w = cells.empty() ? 0 : cells[0].picture.width, cell_h = cells.empty() ? 0 : cells[0].picture.height;
    bool side_by_side = true;
    for (const Cell& c : cells) side_by_side &= LabelWidth(c.joined, zoom) <= cell_w;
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

    // A column count from the arguments wins; otherwise there are never more columns than
    // pictures. Rows round up: 7 pictures in 3 columns take (7 + 2) / 3 = 3 rows.
    const int columns = a.columns ? a.columns : std::min(n, ColumnsFor(n));
    const int rows = (n + columns - 1) / columns;
    const int title_h = line + gap;
    const int row_h = cell_h + (1 + value_lines) * line + gap;
    std::string title = s->name() + "  sweep " + std::to_string(a.sweep.token) + "=" + Number(a.sweep.from) + ":" +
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
    s->stop();
    s->unload();
    return 0;
}

}  // namespace gaugehost::tool
