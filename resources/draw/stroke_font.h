// A stroke font for instrument lettering: digits and the letters N E S W R A D L T F.
//
// Each glyph is a set of centrelines in units of the cap height (0 at the top, 1 at the
// bottom); drawn with round-ended strokes of one width it gives the uniform-stroke sans-serif
// of panel markings. Sizes are those of the lettering's bright box: `height` runs from the top
// of the highest stroke to the bottom of the lowest, stroke width included, and `spacing` is
// the clear gap between neighbouring glyphs' boxes.
#pragma once

#include <string>
#include <vector>

#include "coverage.h"

namespace draw {

struct TextStyle {
    double height;   // px, bright box of a capital or digit
    double stroke;   // px
    double spacing;  // px between glyph boxes
};

// Where a line of text stands: the centre of its bright box and the box's own axes, so that
// lettering can be turned (a compass card's labels read along their bearings).
struct TextFrame {
    Vec centre;
    Vec right{1, 0};
    Vec down{0, 1};

    static TextFrame upright(Vec centre) { return {centre, {1, 0}, {0, 1}}; }
    // Text whose top faces along the bearing, as on a card whose labels read from the centre.
    static TextFrame facing(Vec centre, double bearing) {
        return {centre, bearingVector(bearing + 90), bearingVector(bearing + 180)};
    }
};

using Polyline = std::vector<Vec>;

// Width in px of the text's bright box.
double textWidth(const std::string& text, const TextStyle& style);
// The spacing that makes the text exactly `width` px wide.
double spacingForWidth(const std::string& text, const TextStyle& style, double width);
// The text's centrelines in picture coordinates.
std::vector<Polyline> textCentrelines(const std::string& text, const TextStyle& style, const TextFrame& frame);
// The lettering as a shape, its strokes widened by `extra` px (for an outline drawn beneath).
Shape textShape(const std::string& text, const TextStyle& style, const TextFrame& frame, double extra = 0);

}  // namespace draw
