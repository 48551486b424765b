/*
 * Draws a recorded run as one SVG document, built as text in memory and written out at the end.
 * WritePlot fixes the time span first, since the mapping from seconds to pixels and the time ticks
 * depend on it, then works down the page: needle angles, variables, failure lanes. Each panel
 * carries its own value range and turns values into heights; its frame goes out before its curves
 * because later SVG elements cover earlier ones. Long runs are thinned for the curves, while
 * ranges, unwrapped angles and failure lanes are worked out from all rows.
 */
#include "plot_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "format/output_file.h"
#include "read/text.h"

namespace gaugehost {

namespace {

const char* Colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};
// The index wraps, so a ninth needle (i = 8) takes the first colour again. The count comes from
// the array, so a colour can be added there alone.
const char* Colour(size_t i) { return Colours[i % (sizeof Colours / sizeof *Colours)]; }

// These leave 960 - 78 - 250 = 632 pixels for the plot itself; the right margin holds the needles'
// legend and the failures' names.
constexpr double Width = 960, Left = 78, Right = 250, Top = 56;
constexpr double AnglesHeight = 250, VariableHeight = 96, Gap = 34, LaneHeight = 18, LaneGap = 12;
constexpr size_t MostPoints = 4000;  // a point per update up to this, then every k-th

std::string Num(double v) {
    if (std::fabs(v) < 1e-9) v = 0;  // no "-0" on an axis
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    // The decimal point stops the trimming, so zeros before it survive: "2.50" becomes "2.5", and
    // "100.00" becomes "100." and then loses its point.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

// Round steps (1, 2 or 5 times a power of ten) that split [lo, hi] into about `want` parts.
double Step(double lo, double hi, int want) {
    // `hi` must be above `lo`: at equal ends raw is 0, its logarithm is minus infinity and f comes
    // out as 0 / 0. For 0 to 60 in 10 parts raw is 6, magnitude 1 and f 6, giving steps of 5; for
    // 0 to 130 in 3 parts raw is 43.3, magnitude 10 and f 4.33, giving 50.
    const double raw = (hi - lo) / want;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
}

struct Panel {
    double top, height, lo, hi, step;
    std::string title, unit;
    // SVG's y grows downwards, so `lo` lies at the bottom edge. With top 56, height 250 and a
    // range of 0 to 360, the value 90 lands at 306 - 62.5 = 243.5. Nothing is clamped, so the
    // range must already cover the values.
    double y(double v) const { return top + height - (v - lo) / (hi - lo) * height; }
};

class Svg {
public:
    std::ostringstream out;
    // Set by WritePlot before anything is placed in time. They must differ, as x() divides by
    // their difference.
    double t0 = 0, t1 = 1;
    double plot_width() const { return Width - Left - Right; }
    double x(double t) const { return Left + (t - t0) / (t1 - t0) * plot_width(); }

    // `s` is escaped but `anchor` and `extra` go in as they are, so `extra` must be whole
    // attributes with a leading space.
    void text(double x, double y, const std::string& s, const char* anchor = "start", int size = 12, const char* extra = "") {
        out << "<text x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" font-size=\"" << size << "\" text-anchor=\"" << anchor << "\"" << extra
            << ">" << XmlEscaped(s) << "</text>\n";
    }
    void line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1) {
        out << "<line x1=\"" << Num(x1) << "\" y1=\"" << Num(y1) << "\" x2=\"" << Num(x2) << "\" y2=\"" << Num(y2) << "\" stroke=\"" << stroke
            << "\" stroke-width=\"" << Num(width) << "\"/>\n";
    }
    void frame(const Panel& p, bool time_labels) {
        out << "<rect x=\"" << Num(Left) << "\" y=\"" << Num(p.top) << "\" width=\"" << Num(plot_width()) << "\" height=\"" << Num(p.height)
            << "\" fill=\"#fbfbfd\" stroke=\"#888\"/>\n";
        // Starts at the first multiple of the step inside the range. The small tolerances absorb
        // rounding: without them a quotient a hair above 3 would start at 4, and a sum a hair
        // above `hi` would lose the last grid line.
        for (double v = std::ceil(p.lo / p.step - 1e-9) * p.step; v <= p.hi + p.step * 1e-9; v += p.step) {
            line(Left, p.y(v), Left + plot_width(), p.y(v), "#e2e2e8");
            text(Left - 6, p.y(v) + 4, Num(v), "end", 11);
        }
        // FailureLane works out its ticks the same way, so the labels under the lowest lane line
        // up with the grid lines of the panels above. A run from 3 to 63 seconds gets steps of 5,
        // the first at 5.
        const double ts = Step(t0, t1, 10);
        for (double t = std::ceil(t0 / ts - 1e-9) * ts; t <= t1 + ts * 1e-9; t += ts) {
            line(x(t), p.top, x(t), p.top + p.height, "#e2e2e8");
            if (time_labels) text(x(t), p.top + p.height + 15, Num(t), "middle", 11);
        }
        text(Left + 6, p.top + 15, p.title, "start", 12, " font-weight=\"bold\"");
        // The turn is about the text's own anchor point, so the 18 and the middle height must be
        // the same in both places.
        text(18, p.top + p.height / 2, p.unit, "middle", 11,
             (" transform=\"rotate(-90 18 " + Num(p.top + p.height / 2) + ")\"").c_str());
    }
    // A line through the points, broken at gaps (NaN); `steps` holds each value up to the next.
    void series(const std::vector<std::pair<double, double>>& points, const char* colour, bool steps) {
        std::string d;
        // `last` is the height of the point before, or NaN where the pen is up: at the start and
        // after a gap. The next real point then begins with a move instead of a line.
        double last = NAN;
        for (auto [px, py] : points) {
            if (std::isnan(py)) {
                last = NAN;
                continue;
            }
            const bool jump = std::isnan(last);
            // In steps the old height is carried to the new x before the change: (10, 50), (20,
            // 50), (30, 80) gives M10 50, L20 50, L30 50, L30 80. Equal heights need no corner.
            if (!jump && steps && py != last) d += " L" + Num(px) + " " + Num(last);
            d += (jump ? " M" : " L") + Num(px) + " " + Num(py);
            last = py;
        }
        out << "<path d=\"" << d << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.6\" stroke-linejoin=\"round\"/>\n";
    }
};

// A variable no names file names is a host variable of unknown unit.
const char* const Unnamed = "host variable";
const char* const NoUnit = "value";

Panel VariablePanel(const Trace& t, const NameBook& names, size_t c, double top) {
    const VariableName* n = names.variable(t.tokens[c]);
    // Infinite the wrong way round, so that the first finite value replaces both ends.
    double lo = INFINITY, hi = -INFINITY;
    // The axis spans the variable's range where one is named, and whatever the flight goes to.
    if (n && n->low) lo = hi = *n->low;
    if (n && n->high) hi = *n->high, lo = std::min(lo, *n->high);
    for (const TraceRow& r : t.rows)
        if (std::isfinite(r.variables[c])) {
            lo = std::min(lo, r.variables[c]);
            hi = std::max(hi, r.variables[c]);
        }
    // No named range and no finite value: any range will do, as long as its ends differ.
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    // A flat value would leave no range to divide by. A constant 5 gets 4 to 6, which Step splits
    // by 0.5. The tolerance grows with the value, since rounding noise does too.
    if (hi - lo < 1e-9 * std::max(1.0, std::fabs(hi))) lo -= 1, hi += 1;
    const double step = Step(lo, hi, 3);
    // Both ends move outwards to whole steps, so grid lines fall on the frame's edges: -3 to 130
    // with step 50 becomes -50 to 150.
    return {top, VariableHeight, std::floor(lo / step) * step, std::ceil(hi / step) * step, step,
            "variable " + std::to_string(t.tokens[c]) + ": " + (n ? n->name : Unnamed), n && !n->unit.empty() ? n->unit : NoUnit};
}

// A failure's lane: shaded where the failure is on, its key and name beside it.
void FailureLane(Svg& svg, const Trace& t, const NameBook& names, size_t f, double top, bool time_labels) {
    svg.out << "<rect x=\"" << Num(Left) << "\" y=\"" << Num(top) << "\" width=\"" << Num(svg.plot_width()) << "\" height=\"" << Num(LaneHeight)
            << "\" fill=\"#fbfbfd\" stroke=\"#888\"/>\n";
    // There is no increment here: an off row moves `i` by one, an on row jumps to the end of its
    // stretch. All rows are walked, not the thinned ones, so a failure lasting one update is still
    // found.
    for (size_t i = 0; i < t.rows.size();) {
        if (!t.rows[i].failed[f]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.rows.size() && t.rows[j].failed[f]) ++j;
        // On from its first update until the update that finds it off (or the run's end).
        const double x0 = svg.x(t.rows[i].time), x1 = j < t.rows.size() ? svg.x(t.rows[j].time) : Left + svg.plot_width();
        // At least one pixel wide, or a short failure in a long run would vanish.
        svg.out << "<rect x=\"" << Num(x0) << "\" y=\"" << Num(top + 1) << "\" width=\"" << Num(std::max(x1 - x0, 1.0)) << "\" height=\""
                << Num(LaneHeight - 2) << "\" fill=\"#d62728\" fill-opacity=\"0.75\"/>\n";
        i = j;
    }
    const std::string* name = names.failure(t.failures[f]);
    svg.text(Left + svg.plot_width() + 8, top + LaneHeight / 2 + 4, "failure " + std::to_string(t.failures[f]) + (name ? ": " + *name : ""),
             "start", 11);
    if (!time_labels) return;
    const double ts = Step(svg.t0, svg.t1, 10);
    for (double tt = std::ceil(svg.t0 / ts - 1e-9) * ts; tt <= svg.t1 + ts * 1e-9; tt += ts)
        svg.text(svg.x(tt), top + LaneHeight + 15, Num(tt), "middle", 11);
}

// Each needle's angles made continuous (a turn through 0 goes on past 360 or below 0, as
// the needle does), then moved by whole turns so that the lowest lies in 0 to 360.
std::vector<std::vector<double>> Unwrapped(const Trace& t) {
    std::vector<std::vector<double>> out(t.needles.size());
    for (size_t n = 0; n < t.needles.size(); ++n) {
        std::vector<double>& u = out[n];
        // The remainder is the shorter way round, from -180 to 180, added to the angle before: 350
        // then 10 gives 370, and 10 then 350 gives -10. A needle that turns more than half a
        // circle between two updates is therefore taken to have gone the other way.
        for (const TraceRow& r : t.rows) u.push_back(u.empty() ? r.angles[n] : u.back() + std::remainder(r.angles[n] - u.back(), 360.0));
        // Taken from the lowest angle, so one shift moves the whole curve: 10, -10 has its lowest
        // in turn -1 and becomes 370, 350. There must be at least one row, as the minimum is read
        // without a check.
        const double shift = 360 * std::floor(*std::min_element(u.begin(), u.end()) / 360);
        for (double& a : u) a -= shift;
    }
    return out;
}

}  // namespace

void WritePlot(const Trace& t, const NameBook& names, const std::string& path) {
    Svg svg;
    svg.t0 = t.rows.front().time;
    // A run with one update has no duration; the added millisecond keeps x() and Step from
    // dividing by zero. The rows must not be empty, as the first and last are read.
    svg.t1 = std::max(t.rows.back().time, svg.t0 + 1e-3);
    const double lanes_top = Top + AnglesHeight + Gap + t.tokens.size() * (VariableHeight + Gap);
    // The final 56 leaves room for the time labels and the axis title. Two variables and one
    // failure give 56 + 250 + 260 + 30 + 56 = 652.
    const double height = Top + AnglesHeight + t.tokens.size() * (VariableHeight + Gap) + t.failures.size() * (LaneHeight + LaneGap) + 56;
    svg.out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(Width) << "\" height=\"" << Num(height) << "\" viewBox=\"0 0 "
            << Num(Width) << " " << Num(height) << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    svg.out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg.text(Left, 24, t.gauge + " playing " + t.profile, "start", 16, " font-weight=\"bold\"");
    svg.text(Left, 42, std::to_string(t.rows.size()) + " updates at " + std::to_string(t.rate) + " a second", "start", 12,
             " fill=\"#555\"");

    // Rounded up, so no curve exceeds MostPoints: 4000 rows give a stride of 1, and 4001 give 2,
    // hence 2001 points.
    const size_t stride = (t.rows.size() + MostPoints - 1) / MostPoints;
    // Unwrapped before thinning: between two kept points a needle may turn more than half a
    // circle, and the direction would be lost.
    const std::vector<std::vector<double>> turns = Unwrapped(t);
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& u : turns)
        for (double a : u) lo = std::min(lo, a), hi = std::max(hi, a);
    const double angle_step = hi - lo > 720 ? 180 : 90;
    // The range is at least one step high. A needle resting at 90 has floor and ceiling both 1, so
    // the top is raised to 2 steps and the axis runs from 90 to 180.
    const Panel angles{Top, AnglesHeight, std::floor(lo / angle_step) * angle_step, std::max(std::ceil(hi / angle_step), std::floor(lo / angle_step) + 1) * angle_step,
                       angle_step, "needle angles, unwrapped", "degrees clockwise, 0 as stored"};
    svg.frame(angles, false);
    for (size_t n = 0; n < t.needles.size(); ++n) {
        std::vector<std::pair<double, double>> points;
        for (size_t i = 0; i < t.rows.size(); i += stride) points.push_back({svg.x(t.rows[i].time), angles.y(turns[n][i])});
        svg.series(points, Colour(n), false);
        const double ly = Top + 14 + 34 * n, lx = Width - Right + 14;
        svg.line(lx, ly, lx + 22, ly, Colour(n), 3);
        const TraceNeedle& needle = t.needles[n];
        svg.text(lx + 28, ly + 4, needle.name + ", source token " + std::to_string(needle.token));
        const VariableName* source = names.variable(needle.token);
        svg.text(lx + 28, ly + 18, source ? source->name : Unnamed, "start", 10, " fill=\"#555\"");
    }
    for (size_t c = 0; c < t.tokens.size(); ++c) {
        const Panel p = VariablePanel(t, names, c, Top + AnglesHeight + Gap + c * (VariableHeight + Gap));
        // Time labels go under the lowest item alone: the last variable panel if there are no
        // failures, else the last lane.
        svg.frame(p, c + 1 == t.tokens.size() && t.failures.empty());
        std::vector<std::pair<double, double>> points;
        // A NaN value stays NaN through y(), which is what makes series() break the line there.
        for (size_t i = 0; i < t.rows.size(); i += stride) points.push_back({svg.x(t.rows[i].time), p.y(t.rows[i].variables[c])});
        // The flag word is held until it changes; a slope between two of its values would show
        // values it did not have.
        svg.series(points, "#333", t.tokens[c] == FlagWordToken);
    }
    // lanes_top counts a full Gap after the last panel, so that is swapped for the smaller
    // LaneGap. With two variables the last panel ends at 566 and the first lane starts at 600 - 34
    // + 12 = 578.
    for (size_t f = 0; f < t.failures.size(); ++f)
        FailureLane(svg, t, names, f, lanes_top - Gap + LaneGap + f * (LaneHeight + LaneGap), f + 1 == t.failures.size());
    svg.text(Left + svg.plot_width() / 2, height - 14, "time (s)", "middle", 12);
    svg.out << "</svg>\n";

    // The file is touched once the whole document is ready, so an exception while drawing leaves
    // it as it was.
    WriteOutputFile(path, svg.out.str());
}

}  // namespace gaugehost
