// Draws the VOR 1 indicator: a dark checkered bezel with three dome screws and the course knob,
// a plain near-black face inside a raised rim, a compass card that carries every mark, and two
// ivory pointers on dark hubs. The pointers are stored horizontal, arrowheads to the right; the
// card with N at the top.
#include "pictures.h"

#include <cmath>
#include <string>

#include "../draw/stroke_font.h"

using namespace draw;

namespace {

// Light falls from the upper left, as on a panel lit from above the pilot's shoulder.
const Vec kLight = Vec{-1, -1} * (1 / std::sqrt(2.0));

// ---------------------------------------------------------------------------------------------
// Background: 250 by 262, the face centred on the gauge's pivot.
namespace background {

constexpr int kWidth = 250, kHeight = 262;
constexpr PixelPos kPivot{125, 124};
// The plate runs the full width and down to row 253. Its corner legs end where the outline's
// straight runs begin (full width on rows 66 to 180, full height on columns 80 to 180); the
// exponent sets how much each corner cuts away, matched to the instrument's outline.
constexpr Box kPlate{0, 0, 250, 254};
const Vec kCornerLegs[4] = {{80, 66}, {69, 66}, {69, 73}, {80, 73}};
constexpr double kCornerExponent = 2.05;
constexpr double kPlateEdge = 2.5;  // width of the lighter edge along the outline
constexpr uint32_t kCheckerDark = 0x181818, kCheckerLight = 0x292929;

constexpr double kFaceRadius = 110;
constexpr double kRimRadius = 119;
constexpr double kRimShadow = 1.4;  // black seam where the rim stands off the bezel
constexpr int kFaceDarkest = 0x10, kFaceLightest = 0x18;

constexpr PixelPos kScrews[3] = {{25, 29}, {227, 29}, {227, 217}};
constexpr double kScrewRadius = 8;

// The course knob fills columns 2 to 49 and rows 212 to 259, overhanging the plate's edge.
constexpr Box kKnobBox{2, 212, 50, 260};
constexpr int kKnurlTeeth = 44;

Vec centreOf(Box b) { return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; }

Shape insetPlate(double d) {
    Vec legs[4];
    for (int i = 0; i < 4; ++i) legs[i] = {kCornerLegs[i].x - d, kCornerLegs[i].y - d};
    return roundedPlate(kPlate.grown(-d), legs, kCornerExponent);
}

void drawBezel(CoverageCanvas& c) {
    Shape plate = insetPlate(0);
    c.fill(plate, [](Vec p) {
        bool odd = (int(p.x) + int(p.y)) & 1;
        return Rgba{hex(odd ? kCheckerLight : kCheckerDark), 1};
    });
    // The lighter edge: bright where the outline faces the light, dimmer where it turns away.
    Vec mid = centreOf(kPlate);
    double hw = (kPlate.x1 - kPlate.x0) / 2, hh = (kPlate.y1 - kPlate.y0) / 2;
    c.fill(subtract(plate, insetPlate(kPlateEdge)), [=](Vec p) {
        double qx = (p.x - mid.x) / hw, qy = (p.y - mid.y) / hh;
        Vec n{std::pow(std::fabs(qx), 7) * (qx < 0 ? -1 : 1), std::pow(std::fabs(qy), 7) * (qy < 0 ? -1 : 1)};
        double len = length(n);
        double lit = len > 0 ? dot(n * (1 / len), kLight) : 0;
        return Rgba{grey(0x52 + 0x26 * lit), 1};
    });
}

void drawScrew(CoverageCanvas& c, Vec at) {
    c.fill(disc(at, kScrewRadius + 0.9), grey(0x08));  // the countersink's shadow
    c.fill(disc(at, kScrewRadius), [at](Vec p) {
        Vec d = (p - at) * (1 / kScrewRadius);
        double z = std::sqrt(std::max(0.0, 1 - dot(d, d)));
        // Dome lit from the upper left and a little in front.
        double diffuse = std::max(0.0, -0.55 * d.x - 0.55 * d.y + 0.63 * z);
        Vec hot = at + kLight * (kScrewRadius * 0.42);
        double glint = std::exp(-dot(p - hot, p - hot) / 3.5);
        return Rgba{grey(std::min(255.0, 0x30 + 0x78 * diffuse + 0x90 * glint)), 1};
    });
}

void drawKnob(CoverageCanvas& c) {
    Vec at = centreOf(kKnobBox);
    double r = (kKnobBox.x1 - kKnobBox.x0) / 2;
    double top = r * 0.78;  // the knob's flat top, inside the knurled skirt
    Shape knob = disc(at, r);
    // Its shadow on the bezel, towards the lower right.
    c.fill(intersect(disc(at + Vec{2.5, 2.5}, r + 0.5), insetPlate(0)), [](Vec) { return Rgba{grey(0), 0.6}; });
    c.fill(knob, [=](Vec p) {
        Vec d = p - at;
        double dist = length(d);
        Vec u = dist > 0 ? d * (1 / dist) : Vec{};
        double lit = dot(u, kLight);
        double speck = hashNoise(int(p.x), int(p.y), 7) - 0.5;
        double level;
        if (dist < top) {
            // The top: brushed silver, brighter towards the light.
            level = 0xA8 + 0x34 * dot(d * (1 / r), kLight) + 0x2C * speck;
        } else {
            // The skirt: a knurl of teeth, each lit on its side that faces the light.
            double phase = bearingOf(d) / 360 * kKnurlTeeth;
            double tooth = std::cos(2 * kPi * (phase - std::floor(phase)));
            double edge = smoothstep(r - 1.6, r, dist);  // falls dark at the rim
            level = (0x88 + 0x3C * lit + 0x2A * tooth + 0x20 * speck) * (1 - 0.55 * edge);
            if (dist < top + 1.0) level *= 0.55;  // groove between top and skirt
        }
        return Rgba{grey(std::min(255.0, std::max(0x18 * 1.0, level))), 1};
    });
}

Picture draw() {
    CoverageCanvas c(kWidth, kHeight);
    drawBezel(c);
    Vec pivot = pixelCentre(kPivot.x, kPivot.y);
    for (PixelPos s : kScrews) drawScrew(c, pixelCentre(s.x, s.y));

    c.fill(disc(pivot, kRimRadius + kRimShadow), grey(0));
    c.fill(ring(pivot, kFaceRadius, kRimRadius), [pivot](Vec p) {
        // A raised ring: its outer slope faces the light at the upper left, its inner slope
        // faces it at the lower right, with a flat crown between.
        Vec d = p - pivot;
        double r = length(d);
        double t = (r - kFaceRadius) / (kRimRadius - kFaceRadius);
        double lit = dot(d * (1 / r), kLight);
        double slope = smoothstep(0.15, 0.85, t) * 2 - 1;
        return Rgba{grey(0x6A + 0x3A * lit * slope + 0x0C * (1 - std::fabs(slope))), 1};
    });
    c.fill(disc(pivot, kFaceRadius), [pivot](Vec p) {
        // A shade darker towards the upper left.
        double t = clamp01(0.5 - dot(p - pivot, kLight) / (2 * kFaceRadius));
        return Rgba{grey(std::floor(kFaceDarkest + (kFaceLightest - kFaceDarkest + 0.999) * t)), 1};
    });
    drawKnob(c);

    std::vector<uint32_t> keep{kCheckerDark, kCheckerLight};
    for (int level = kFaceDarkest; level <= kFaceLightest; ++level) keep.push_back(uint32_t(level) * 0x010101);
    return {"vor1_background.bmp", quantise(c.finish(), keep), kPivot};
}

}  // namespace background

// ---------------------------------------------------------------------------------------------
// Compass card: 214 by 214, centred on its pivot pixel, markings only.
namespace card {

constexpr int kSize = 214;
constexpr PixelPos kPivot{107, 107};
constexpr double kEmptyRadius = 77;  // nothing is drawn nearer the centre
constexpr double kEdgeRadius = 107;
constexpr double kLongTickInner = 96.3, kShortTickInner = 101.2;
constexpr double kTickWidth = 2.2;
constexpr double kLabelInner = 78, kLabelOuter = 95.4;
constexpr double kLabelStroke = 2.5;
constexpr double kDarkEdge = 1.0;  // how much wider the dark edge under each stroke is
constexpr uint32_t kStroke = 0xD6D6D6, kStrokeShade = 0xCECECE, kEdge = 0x101010;

struct Label {
    double bearing;
    const char* text;
};
constexpr Label kLabels[12] = {{0, "N"},    {30, "3"},   {60, "6"},   {90, "E"},    {120, "12"}, {150, "15"},
                               {180, "S"},  {210, "21"}, {240, "24"}, {270, "W"},  {300, "30"}, {330, "33"}};

Picture draw() {
    CoverageCanvas c(kSize, kSize);
    Vec centre = pixelCentre(kPivot.x, kPivot.y);
    std::vector<Shape> marks, edges;
    for (int bearing = 0; bearing < 360; bearing += 5) {
        double inner = bearing % 10 == 0 ? kLongTickInner : kShortTickInner;
        Vec u = bearingVector(bearing);
        marks.push_back(bar(centre + u * inner, centre + u * (kEdgeRadius + 2), kTickWidth));
        edges.push_back(bar(centre + u * (inner - kDarkEdge / 2), centre + u * (kEdgeRadius + 2), kTickWidth + kDarkEdge));
    }
    TextStyle style{kLabelOuter - kLabelInner, kLabelStroke, 1.6};
    for (const Label& l : kLabels) {
        TextFrame f = TextFrame::facing(centre + bearingVector(l.bearing) * ((kLabelInner + kLabelOuter) / 2), l.bearing);
        marks.push_back(textShape(l.text, style, f));
        edges.push_back(textShape(l.text, style, f, kDarkEdge));
    }
    Shape onCard = subtract(disc(centre, kEdgeRadius), disc(centre, kEmptyRadius + 0.5));
    c.fill(intersect(unite(edges), onCard), grey(hex(kEdge).r));
    c.fill(intersect(unite(marks), onCard), [centre](Vec p) {
        // Faintly brighter on the side towards the light.
        double t = clamp01(0.5 + dot(p - centre, kLight) / (2 * kEdgeRadius));
        return Rgba{mix(hex(kStrokeShade), hex(kStroke), t), 1};
    });
    return {"vor1_card.bmp", greyRamp(c.finish(), int(hex(kEdge).r)), kPivot};
}

}  // namespace card

// ---------------------------------------------------------------------------------------------
// The pointers: ivory bars with a dark line on their inner side, on a dark hub at the pivot.
constexpr uint32_t kIvory = 0xEFE7DE, kIvoryWarm = 0xEFE7D6, kIvoryShade = 0xDED6CE, kIvoryDeep = 0xADA59C;
constexpr uint32_t kUnderline = 0x3A3835;
constexpr uint32_t kHubDark = 0x212121;

Paint hubPaint(Vec at, double rx, double ry, uint32_t rimColour) {
    return [=](Vec p) {
        double u = (p.x - at.x) / rx, v = (p.y - at.y) / ry;
        double r = std::sqrt(u * u + v * v);
        return Rgba{hex(r > 0.62 ? rimColour : kHubDark), 1};
    };
}

namespace single {

constexpr int kWidth = 187, kHeight = 14;
constexpr PixelPos kPivot{89, 7};
constexpr double kAxis = 7;  // the pointer's centreline, between rows 6 and 7
constexpr int kBarTop = 4, kBarBottom = 9, kUnderlineRow = 10;
constexpr int kHeadBase = 158;
constexpr double kHeadTip = 190;  // beyond the last column, so that column 186 keeps rows 6 and 7
constexpr Box kHub{84, 1, 94, 13};  // columns 84 to 93, rows 1 to 12
constexpr uint32_t kHubRim = 0x292929;

Picture draw() {
    CoverageCanvas c(kWidth, kHeight);
    // The bar: lit from above, deepest on its lowest row, with the dark line beneath.
    const uint32_t rows[6] = {kIvoryShade, kIvory, kIvory, kIvoryWarm, kIvoryShade, kIvoryDeep};
    c.fill(rect(0, kBarTop, kHeadBase, kUnderlineRow + 1), [&](Vec p) {
        int row = int(p.y);
        return Rgba{hex(row == kUnderlineRow ? kUnderline : rows[row - kBarTop]), 1};
    });
    // The arrowhead: two facets meeting along the centreline, the lower one in shade.
    c.fill(polygon({{kHeadBase, 0}, {kHeadTip, kAxis}, {kHeadBase, double(kHeight)}}), [](Vec p) {
        return Rgba{hex(p.y < kAxis ? kIvory : kIvoryShade), 1};
    });
    Vec hub{(kHub.x0 + kHub.x1) / 2, (kHub.y0 + kHub.y1) / 2};
    double rx = (kHub.x1 - kHub.x0) / 2, ry = (kHub.y1 - kHub.y0) / 2;
    c.fill(ellipse(hub, rx, ry), hubPaint(hub, rx, ry, kHubRim));
    return {"vor1_single_pointer.bmp", quantise(c.finish(), {kIvory, kIvoryWarm, kIvoryShade, kIvoryDeep, kHubDark, kHubRim}), kPivot};
}

}  // namespace single

namespace twin {

constexpr int kWidth = 182, kHeight = 30;
constexpr PixelPos kPivot{89, 15};
// The upper arrow; the lower one is its mirror image across the midline (y = 15).
constexpr double kMidline = 15;
constexpr int kBarTop = 4, kUnderlineRow = 7;
constexpr int kBarbBase = 153;
// The barb's outer edge runs from the top of its base down to the point so that the last
// column holds rows 6 and 7 only.
constexpr double kBarbEdgeAtTip = 6.2;  // y of that edge at the centre of the last column
constexpr Box kHub{83, 9, 95, 21};      // columns 83 to 94, rows 9 to 20
constexpr Box kUpperDome{85, 1, 94, 4};  // columns 85 to 93, rows 1 to 3, standing on the bar
constexpr double kDomeProfile = 1.6;     // superellipse exponent of its outline
constexpr uint32_t kHubRim = 0x313131;

Picture draw() {
    CoverageCanvas c(kWidth, kHeight);
    double slope = kBarbEdgeAtTip / (kWidth - 0.5 - kBarbBase);
    double tipX = kWidth + 2.0;
    std::vector<Vec> upper{{0, kBarTop},
                           {kBarbBase, kBarTop},
                           {kBarbBase, 0},
                           {tipX, slope * (tipX - kBarbBase)},
                           {tipX, kUnderlineRow + 1.0},
                           {0, kUnderlineRow + 1.0}};
    std::vector<Vec> lower;
    for (Vec p : upper) lower.push_back({p.x, 2 * kMidline - p.y});
    // Rows counted outward from the dark inner line, so both arrows shade alike.
    auto paint = [](Vec p) {
        double y = p.y < kMidline ? p.y : 2 * kMidline - p.y;
        int row = int(std::floor(y));
        uint32_t colour = row >= kUnderlineRow ? kUnderline : row == kUnderlineRow - 1 ? kIvoryShade
                        : row == kUnderlineRow - 2 ? kIvoryWarm : kIvory;
        return Rgba{hex(colour), 1};
    };
    c.fill(polygon(upper), paint);
    c.fill(polygon(lower), paint);

    Vec hub{(kHub.x0 + kHub.x1) / 2, (kHub.y0 + kHub.y1) / 2};
    double r = (kHub.x1 - kHub.x0) / 2;
    // The domes sit on the bars' outer edges straight above and below the hub.
    double domeX = (kUpperDome.x0 + kUpperDome.x1) / 2, domeRx = (kUpperDome.x1 - kUpperDome.x0) / 2;
    double domeHeight = kUpperDome.y1 - kUpperDome.y0;
    for (double base : {kUpperDome.y1, 2 * kMidline - kUpperDome.y1}) {
        Vec at{domeX, base};
        // A little pointed, so that its tip row stays narrow.
        Shape dome{Box::around(at, domeRx, domeHeight), [=](Vec p) {
                       double u = std::fabs(p.x - at.x) / domeRx, v = std::fabs(p.y - at.y) / domeHeight;
                       bool outside = base < kMidline ? p.y < base : p.y >= base;
                       return outside && std::pow(u, kDomeProfile) + std::pow(v, kDomeProfile) < 1;
                   }};
        c.fill(dome, hubPaint(at, domeRx, domeHeight, kHubRim));
    }
    c.fill(disc(hub, r), hubPaint(hub, r, r, kHubRim));
    return {"vor1_double_pointer.bmp", quantise(c.finish(), {kIvory, kIvoryWarm, kIvoryShade, kIvoryDeep, kHubDark, kHubRim}), kPivot};
}

}  // namespace twin

}  // namespace

std::vector<Picture> drawVor1Pictures() {
    return {background::draw(), card::draw(), single::draw(), twin::draw()};
}
