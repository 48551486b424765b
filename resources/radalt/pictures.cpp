// Draws the radar altimeter: a dark bezel with four cross-head screws round a black dial with a
// faint blue-violet cast. The outer scale runs from 50 at six o'clock clockwise to 110, the
// inner one from 0 at nine o'clock over the top to 50 at six, both at 5.4 degrees a unit.
// Two warm-white needles, stored pointing right, share the pivot under a dark hub cap.
#include "pictures.h"

#include <cmath>

#include "../draw/stroke_font.h"

using namespace draw;

namespace {

const Vec kLight = Vec{-1, -1} * (1 / std::sqrt(2.0));

namespace dial {

constexpr int kWidth = 286, kHeight = 291;
constexpr PixelPos kPivot{143, 145};

// Bezel: columns 1 to 284 and rows 1 to 290, corners rounded over about 65 pixels at the top
// and 80 at the bottom.
constexpr Box kPlate{1, 1, 285, 291};
const Vec kCornerLegs[4] = {{65, 65}, {65, 65}, {80, 80}, {80, 80}};
constexpr double kCornerExponent = 1.7;
constexpr uint32_t kBezel = 0x292929, kBezelGrain = 0x313131;
constexpr double kTopHighlight = 4;  // depth of the light along the top edge

constexpr PixelPos kScrews[4] = {{32, 31}, {254, 31}, {32, 256}, {254, 256}};
constexpr double kScrewRadius = 7;

constexpr double kFaceRadius = 130, kRimWidth = 1.6;
constexpr uint32_t kFaceCool = 0x181821, kFace = 0x212121, kFaceViolet = 0x292131;

constexpr double kCapRadius = 14;
constexpr double kCapShadowReach = 20;  // below the cap

// Both scales turn clockwise at 5.4 degrees a unit.
constexpr double kDegreesPerUnit = 5.4;
constexpr double kOuterZeroValue = 50, kOuterZeroBearing = 180;  // 50 at six o'clock
constexpr double kInnerZeroBearing = 270;                          // 0 at nine o'clock
double outerBearing(int value) { return kOuterZeroBearing + kDegreesPerUnit * (value - kOuterZeroValue); }
double innerBearing(int value) { return kInnerZeroBearing + kDegreesPerUnit * value; }

constexpr int kOuterFirst = 50, kOuterLast = 110;
constexpr double kOuterTickEnd = 128, kOuterLongTick = 14, kOuterShortTick = 6;
constexpr double kOuterTensWidth = 4, kOuterTickWidth = 2;

constexpr int kInnerFirst = 0, kInnerLast = 50;
constexpr double kInnerArcRadius = 76, kInnerArcWidth = 1;
constexpr double kInnerLongTick = 7, kInnerShortTick = 2.6;
constexpr double kInnerLongWidth = 2, kInnerShortWidth = 1.4;
// The lines that close the inner scale: at 0 along rows 145 and 146, columns 68 to 85; at 50
// along columns 142 to 145, rows 213 to 233.
constexpr Box kInnerStartLine{68, 145, 86, 147};
constexpr Box kInnerEndBar{142.3, 213, 145.7, 234};

constexpr uint32_t kTickWhite = 0xF7F7F7, kTickShade = 0xEFEFEF;
constexpr uint32_t kNumeral = 0xDEDEDE, kNumeralShade = 0xD6D6D6, kLegend = 0xBDBDBD;

// Where each text stands: the box of its bright pixels, first and last column and row.
struct Lettering {
    const char* text;
    int left, right, top, bottom;
    double stroke;
    uint32_t colour;
};
constexpr double kOuterStroke = 2.7, kInnerStroke = 2.5;
constexpr Lettering kLettering[] = {
    {"80", 101, 124, 40, 58, kOuterStroke, kNumeral},     {"90", 187, 210, 53, 71, kOuterStroke, kNumeral},
    {"70", 38, 60, 109, 125, kOuterStroke, kNumeral},     {"100", 222, 254, 136, 154, kOuterStroke, kNumeral},
    {"60", 55, 77, 197, 214, kOuterStroke, kNumeral},     {"50", 133, 155, 238, 255, kOuterStroke, kNumeral},
    {"0", 88, 98, 138, 153, kInnerStroke, kNumeralShade}, {"10", 102, 122, 92, 108, kInnerStroke, kNumeralShade},
    {"20", 151, 171, 85, 100, kInnerStroke, kNumeralShade}, {"30", 185, 206, 118, 134, kInnerStroke, kNumeralShade},
    {"40", 177, 197, 171, 187, kInnerStroke, kNumeralShade}, {"50", 134, 154, 192, 208, kInnerStroke, kNumeralShade},
    {"RADAR ALT", 70, 135, 163, 171, 1.5, kLegend},       {"FEET", 82, 123, 177, 189, 2.0, kLegend},
};

Shape insetPlate(double d) {
    Vec legs[4];
    for (int i = 0; i < 4; ++i) legs[i] = {kCornerLegs[i].x - d, kCornerLegs[i].y - d};
    return roundedPlate(kPlate.grown(-d), legs, kCornerExponent);
}

void drawBezel(CoverageCanvas& c) {
    c.fill(insetPlate(0), [](Vec p) {
        // Crinkle paint: a fine grain of two greys, lighter along the top edge.
        bool grain = hashNoise(int(p.x), int(p.y), 11) < 0.45;
        Rgb base = hex(grain ? kBezelGrain : kBezel);
        double glow = 1 - smoothstep(kPlate.y0, kPlate.y0 + kTopHighlight, p.y);
        return Rgba{mix(base, grey(0x9C), glow * 0.85), 1};
    });
}

void drawScrew(CoverageCanvas& c, Vec at) {
    Vec shadow = at + Vec{1.8, 1.8};
    c.fill(disc(shadow, kScrewRadius + 0.6), [](Vec) { return Rgba{grey(0x0C), 0.75}; });
    c.fill(disc(at, kScrewRadius), [at](Vec p) {
        Vec d = (p - at) * (1 / kScrewRadius);
        double lit = dot(d, kLight);
        double edge = smoothstep(0.75, 1.0, length(d));
        return Rgba{grey((0xA8 + 0x30 * lit) * (1 - 0.45 * edge)), 1};
    });
    // The cross, slot walls in shade.
    double arm = kScrewRadius * 0.72;
    Shape cross = unite({rect(at.x - arm, at.y - 1, at.x + arm, at.y + 1), rect(at.x - 1, at.y - arm, at.x + 1, at.y + arm)});
    c.fill(cross, grey(0x26));
}

void drawFace(CoverageCanvas& c, Vec pivot) {
    c.fill(ring(pivot, kFaceRadius - 1, kFaceRadius + kRimWidth), [pivot](Vec p) {
        Vec d = p - pivot;
        return Rgba{grey(0xA0 + 0x30 * dot(d * (1 / length(d)), kLight)), 1};
    });
    c.fill(disc(pivot, kFaceRadius), [](Vec p) {
        // Mostly neutral black, flecked with a cooler and a warmer shade for the violet cast.
        double n = hashNoise(int(p.x), int(p.y), 23);
        return Rgba{hex(n < 0.22 ? kFaceCool : n < 0.80 ? kFace : kFaceViolet), 1};
    });
}

void drawCapShadow(CoverageCanvas& c, Vec pivot) {
    double ry = kCapRadius + kCapShadowReach / 2;
    Vec at = pivot + Vec{0, kCapShadowReach / 2};
    c.fill(ellipse(at, kCapRadius + 1, ry), [=](Vec p) {
        double u = (p.x - at.x) / (kCapRadius + 1), v = (p.y - at.y) / ry;
        return Rgba{grey(0x04), 0.7 * (1 - smoothstep(0.45, 1.0, std::sqrt(u * u + v * v)))};
    });
}

void drawCap(CoverageCanvas& c, Vec pivot) {
    c.fill(disc(pivot, kCapRadius), [pivot](Vec p) {
        Vec d = p - pivot;
        double r = length(d) / kCapRadius;
        double up = r > 0 ? -d.y / length(d) : 0;
        // A light rim along the upper edge, the rest dark.
        double rim = smoothstep(0.78, 0.95, r) * std::max(0.0, up);
        return Rgba{grey(0x1A + 0x0C * (1 - r) + 0x80 * rim), 1};
    });
}

Paint tickPaint(Vec pivot) {
    return [pivot](Vec p) {
        double lit = dot((p - pivot) * (1 / length(p - pivot)), kLight);
        return Rgba{hex(lit > 0 ? kTickWhite : kTickShade), 1};
    };
}

void drawScales(CoverageCanvas& c, Vec pivot) {
    std::vector<Shape> marks;
    for (int v = kOuterFirst; v <= kOuterLast; ++v) {
        Vec u = bearingVector(outerBearing(v));
        double len = v % 5 == 0 ? kOuterLongTick : kOuterShortTick;
        double width = v % 10 == 0 ? kOuterTensWidth : kOuterTickWidth;
        marks.push_back(bar(pivot + u * (kOuterTickEnd - len), pivot + u * kOuterTickEnd, width));
    }
    double half = kInnerArcWidth / 2;
    marks.push_back(ringSector(pivot, kInnerArcRadius - half, kInnerArcRadius + half, innerBearing(kInnerFirst),
                               innerBearing(kInnerLast)));
    for (int v = kInnerFirst; v <= kInnerLast; ++v) {
        Vec u = bearingVector(innerBearing(v));
        bool five = v % 5 == 0;
        double len = five ? kInnerLongTick : kInnerShortTick;
        marks.push_back(bar(pivot + u * (kInnerArcRadius - len), pivot + u * (kInnerArcRadius + half),
                            five ? kInnerLongWidth : kInnerShortWidth));
    }
    const Box& a = kInnerStartLine;
    const Box& b = kInnerEndBar;
    marks.push_back(rect(a.x0, a.y0, a.x1, a.y1));
    marks.push_back(rect(b.x0, b.y0, b.x1, b.y1));
    c.fill(unite(marks), tickPaint(pivot));
}

void drawLettering(CoverageCanvas& c) {
    for (const Lettering& l : kLettering) {
        double width = l.right - l.left + 1, height = l.bottom - l.top + 1;
        TextStyle style{height, l.stroke, 0};
        style.spacing = spacingForWidth(l.text, style, width);
        Vec centre{(l.left + l.right + 1) / 2.0, (l.top + l.bottom + 1) / 2.0};
        c.fill(textShape(l.text, style, TextFrame::upright(centre)), hex(l.colour));
    }
}

Picture draw() {
    CoverageCanvas c(kWidth, kHeight);
    Vec pivot = pixelCentre(kPivot.x, kPivot.y);
    drawBezel(c);
    for (PixelPos s : kScrews) drawScrew(c, pixelCentre(s.x, s.y));
    drawFace(c, pivot);
    drawCapShadow(c, pivot);
    drawScales(c, pivot);
    drawLettering(c);
    drawCap(c, pivot);
    return {"radalt_background.bmp",
            quantise(c.finish(), {kBezel, kBezelGrain, kFaceCool, kFace, kFaceViolet, kTickWhite, kTickShade, kNumeral,
                                  kNumeralShade, kLegend}),
            kPivot};
}

}  // namespace dial

// ---------------------------------------------------------------------------------------------
// Needles: a marker pixel on the pivot, a gap as wide as the hub cap's radius, then the body.
namespace needle {

constexpr uint32_t kMarker = 0xF7EFE7;
constexpr uint32_t kCore = 0xEFEFEF, kCoreShade = 0xE7E7E7;
constexpr int kBodyStart = 13;  // the cap's edge; columns 1 to 12 stay empty
constexpr int kRootColumns = 4;  // the darker root, columns 13 to 16

struct Design {
    const char* file;
    int width, height;
    PixelPos pivot;
    int lastFullColumn;  // the body's full height ends here
    double apex;         // where the tapering edges meet on the pivot's row, past the image
};
// The long needle loses a row from each side every 4 columns after column 100; the short one
// narrows from column 65, 3 rows above the pivot's row and 4 below, to its point at column 78.
constexpr Design kLong{"radalt_long_needle.bmp", 120, 11, {0, 5}, 100, 121.4};
constexpr Design kShort{"radalt_short_needle.bmp", 79, 8, {0, 3}, 65, 79.9};
// The first narrowed column's outer rows are left just under half covered, so the taper's
// steps fall on whole columns.
constexpr double kTaperLead = 0.525;

Picture draw(const Design& d) {
    CoverageCanvas c(d.width, d.height);
    double axis = d.pivot.y + 0.5;
    double start = kBodyStart, first = d.lastFullColumn + 1.5;
    double topSlope = (axis - kTaperLead) / (d.apex - first);
    double bottomSlope = (d.height - kTaperLead - axis) / (d.apex - first);
    Shape body = polygon({{start, 0},
                          {first - kTaperLead / topSlope, 0},
                          {d.apex, axis},
                          {first - kTaperLead / bottomSlope, double(d.height)},
                          {start, double(d.height)}});
    double above = axis, below = d.height - axis;
    c.fill(body, [=](Vec p) {
        double off = p.y < axis ? (axis - p.y) / above : (p.y - axis) / below;
        double root = 1 - clamp01((p.x - start) / kRootColumns);
        Rgb core = hex(std::fabs(p.y - axis) < 1.2 ? kCore : kCoreShade);
        Rgb colour = mix(core, grey(0x6E), smoothstep(0.4, 1.0, off) * 0.85);
        return Rgba{mix(colour, grey(0x5A), root * 0.75), 1};
    });
    c.setPixel(d.pivot.x, d.pivot.y, hex(kMarker));
    return {d.file, quantise(c.finish(), {kCore, kCoreShade}, {d.pivot}), d.pivot};
}

}  // namespace needle

}  // namespace

std::vector<Picture> drawRadaltPictures() {
    return {dial::draw(), needle::draw(needle::kLong), needle::draw(needle::kShort)};
}
