/*
 * Turns text into strokes in picture coordinates. The glyph functions give centrelines in cap
 * heights, and glyph() serves them from one table built on first use. textCentrelines advances by
 * the same glyphWidth that textWidth sums, so measured and drawn widths agree; textShape then
 * widens the lines and unites them. To fit a text to a width, call spacingForWidth first and put
 * its result in the TextStyle.
 */
#include "stroke_font.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace draw {
namespace {

struct Glyph {
    double width = 0;  // of the centrelines, in cap heights
    std::vector<Polyline> strokes;
};

// Points along an ellipse, angles in degrees measured on screen: 0 right, 90 down, 270 up, so
// that increasing angles run clockwise.
Polyline arc(double cx, double cy, double rx, double ry, double from, double to) {
    Polyline pts;
    // Steps of at most 6 degrees, and at least two of them: a full circle takes 60 steps and 61
    // points.
    int steps = std::max(2, int(std::ceil(std::fabs(to - from) / 6.0)));
    for (int i = 0; i <= steps; ++i) {
        double a = radians(from + (to - from) * i / steps);
        pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return pts;
}

Polyline join(Polyline a, const Polyline& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Glyph turned(const Glyph& g) {  // half a turn about the glyph's centre
    Glyph out = g;
    for (Polyline& s : out.strokes)
        for (Vec& p : s) p = {g.width - p.x, 1 - p.y};
    return out;
}

Glyph zero() {
    double w = 0.52, r = w / 2;
    // Joining the half circles draws the straight sides: the first ends on the right edge at
    // height r, the second starts there at 1 - r, and the repeated first point closes the left.
    Polyline s = join(arc(r, r, r, r, 180, 360), arc(r, 1 - r, r, r, 0, 180));
    s.push_back(s.front());
    return {w, {s}};
}

Glyph one() { return {0.26, {{{0, 0.2}, {0.26, 0}, {0.26, 1}}}}; }

Glyph two() {
    double w = 0.54;
    Polyline s = arc(w / 2, 0.27, w / 2, 0.27, 200, 400);
    s.push_back({0, 1});
    s.push_back({w, 1});
    return {w, {s}};
}

Glyph three() {
    double w = 0.54;
    // Angles past 360 keep the sweep clockwise: 205 to 450 runs over the top and down the right,
    // where 205 to 90 would go back through the left. Both bowls meet at (w / 2, 0.5).
    return {w, {join(arc(w / 2, 0.25, w * 0.46, 0.25, 205, 450), arc(w / 2, 0.75, w / 2, 0.25, 270, 520))}};
}

Glyph four() {
    double w = 0.58;
    return {w, {{{w * 0.74, 1}, {w * 0.74, 0}, {0, 0.68}, {w, 0.68}}}};
}

Glyph five() {
    double w = 0.54;
    Polyline bowl = arc(w / 2, 0.665, w / 2, 0.335, 215, 510);
    Polyline s{{w * 0.92, 0}, {w * 0.1, 0}};
    return {w, {join(s, bowl)}};
}

Glyph six() {
    double w = 0.54;
    Polyline loop = arc(w / 2, 0.665, w / 2, 0.335, 0, 360);
    // The stem's ellipse is centred on the glyph's right edge, so it starts on the loop's leftmost
    // point, (0, 0.665), and ends at about (0.43, 0.01).
    Polyline stem = arc(w, 0.665, w, 0.665, 180, 258);
    return {w, {loop, stem}};
}

Glyph seven() {
    double w = 0.54;
    return {w, {{{0, 0}, {w, 0}, {w * 0.28, 1}}}};
}

Glyph eight() {
    double w = 0.54;
    return {w, {arc(w / 2, 0.255, w * 0.42, 0.255, 0, 360), arc(w / 2, 0.745, w / 2, 0.255, 0, 360)}};
}

Glyph letterN() {
    double w = 0.8;
    return {w, {{{0, 1}, {0, 0}, {w, 1}, {w, 0}}}};
}
Glyph letterE() {
    double w = 0.54;
    return {w, {{{w, 0}, {0, 0}, {0, 1}, {w, 1}}, {{0, 0.5}, {w * 0.85, 0.5}}}};
}
Glyph letterF() {
    double w = 0.52;
    return {w, {{{w, 0}, {0, 0}, {0, 1}}, {{0, 0.5}, {w * 0.85, 0.5}}}};
}
Glyph letterL() {
    double w = 0.5;
    return {w, {{{0, 0}, {0, 1}, {w, 1}}}};
}
Glyph letterT() {
    double w = 0.62;
    return {w, {{{0, 0}, {w, 0}}, {{w / 2, 0}, {w / 2, 1}}}};
}
Glyph letterA() {
    double w = 0.7;
    return {w, {{{0, 1}, {w / 2, 0}, {w, 1}}, {{w * 0.19, 0.64}, {w * 0.81, 0.64}}}};
}
Glyph letterD() {
    double w = 0.62, k = w * 0.42;
    Polyline s{{k, 1}, {0, 1}, {0, 0}, {k, 0}};
    return {w, {join(s, arc(k, 0.5, w - k, 0.5, 270, 450))}};
}
Glyph letterR() {
    double w = 0.6, k = w * 0.55;
    Polyline s{{0, 1}, {0, 0}, {k, 0}};
    s = join(s, arc(k, 0.25, w - k, 0.25, 270, 450));
    s.push_back({0, 0.5});
    return {w, {s, {{k * 0.9, 0.5}, {w, 1}}}};
}
Glyph letterS() {
    double w = 0.58;
    // The upper bowl runs anticlockwise and the lower one clockwise, so the bend reverses at their
    // shared midpoint.
    return {w, {join(arc(w / 2, 0.25, w / 2, 0.25, 335, 90), arc(w / 2, 0.75, w / 2, 0.25, 270, 515))}};
}
Glyph letterW() {
    double w = 0.98;
    return {w, {{{0, 0}, {w * 0.24, 1}, {w * 0.5, 0.22}, {w * 0.76, 1}, {w, 0}}}};
}

const Glyph& glyph(char c) {
    static const std::map<char, Glyph> font = {
        {'0', zero()},    {'1', one()},     {'2', two()},     {'3', three()},   {'4', four()},
        {'5', five()},    {'6', six()}, {'7', seven()}, {'8', eight()},
        {'9', turned(six())}, {'N', letterN()}, {'E', letterE()}, {'S', letterS()},
        {'W', letterW()}, {'R', letterR()}, {'A', letterA()}, {'D', letterD()},
        {'L', letterL()}, {'T', letterT()}, {'F', letterF()}, {' ', {0.42, {}}},
    };
    auto it = font.find(c);
    if (it == font.end()) throw std::runtime_error(std::string("no glyph for '") + c + "'");
    return it->second;
}

// Half a stroke sticks out past the centrelines at top and bottom, so they get what remains:
// height 19 with stroke 2.7 scales by 16.3. The height must exceed the stroke.
double scaleOf(const TextStyle& s) { return s.height - s.stroke; }

// Bright width of one glyph: its centrelines plus the stroke (a space has no stroke).
double glyphWidth(const Glyph& g, const TextStyle& s) {
    return g.width * scaleOf(s) + (g.strokes.empty() ? 0 : s.stroke);
}

}  // namespace

double textWidth(const std::string& text, const TextStyle& style) {
    double w = 0;
    for (char c : text) w += glyphWidth(glyph(c), style);
    return w + style.spacing * (text.size() - 1);
}

double spacingForWidth(const std::string& text, const TextStyle& style, double width) {
    TextStyle tight = style;
    tight.spacing = 0;
    // A single glyph has no gap to adjust, and the check avoids dividing by zero. "80" at height
    // 19 and stroke 2.7 is 22.68 wide without gaps, so a width of 24 gives 1.32; a text already
    // too wide gets a negative spacing.
    return text.size() < 2 ? style.spacing : (width - textWidth(text, tight)) / (text.size() - 1);
}

std::vector<Polyline> textCentrelines(const std::string& text, const TextStyle& style, const TextFrame& frame) {
    double sc = scaleOf(style), half = style.stroke / 2;
    // Text-local coordinates: x from the bright box's left edge, y from its top.
    double x = 0;
    std::vector<Polyline> out;
    double w = textWidth(text, style), h = style.height;
    for (char c : text) {
        const Glyph& g = glyph(c);
        double left = g.strokes.empty() ? x : x + half;
        for (const Polyline& s : g.strokes) {
            Polyline p;
            for (Vec q : s) {
                // Subtracting w / 2 and h / 2 puts the origin at the box's centre, so the frame
                // turns the text about it. `right` and `down` must be unit vectors, or the size
                // changes.
                double u = left + q.x * sc - w / 2, v = half + q.y * sc - h / 2;
                p.push_back(frame.centre + frame.right * u + frame.down * v);
            }
            out.push_back(p);
        }
        x += glyphWidth(g, style) + style.spacing;
    }
    return out;
}

Shape textShape(const std::string& text, const TextStyle& style, const TextFrame& frame, double extra) {
    std::vector<Shape> parts;
    // `extra` is shared by a stroke's two sides, so 2 moves each edge out by 1. Uniting the
    // strokes makes one fill count a crossing once instead of blending it twice.
    for (const Polyline& s : textCentrelines(text, style, frame)) parts.push_back(stroke(s, style.stroke + extra));
    return unite(parts);
}

}  // namespace draw
