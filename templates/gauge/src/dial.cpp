// The gauge "@NAME@": one needle on a round dial, showing host variable ShownToken from
// 0 to 100 over three quarters of a turn, 0 at half past seven, 100 at half past four.
//
// Everything the host reads is a static record below, in field order; only DialGauge is
// seen outside this file, so a second gauge starts as a copy of it with DialGauge renamed.
// Gauge pixels are those of the Background picture (resources/background.bmp), (0, 0) at its
// top-left pixel, x to the right, y downward.
#include "gauges.h"

#include "../framework/lifecycle.h"

namespace {

constexpr uint32_t BackgroundImage = 0x1000;  // resources/background.bmp, 200 by 200
constexpr uint32_t NeedleImage = 0x2000;      // resources/needle.bmp, 84 by 9

constexpr uint32_t BackgroundWidth = 200;
constexpr PixelPoint Pivot = {100, 100};         // the dial's centre, where the needle turns
constexpr PixelPoint NeedlePivotPixel = {0, 4};  // the needle picture's pixel on the pivot

// The host variable the needle shows: the host's token, read as a float64. Replace it with
// the token of the variable your gauge shows.
constexpr uint32_t ShownToken = 40;

// The needle's value routine. Clamps the variable to the dial's range, then turns it into
// an angle: degrees, clockwise on screen, 0 drawing the needle as stored (pointing right).
// A NaN fails `v >= Lowest` and so shows as the lowest value.
constexpr double Lowest = 0.0;
constexpr double Highest = 100.0;
constexpr double DegreesPerUnit = 2.7;  // 270 degrees over the range
constexpr double AngleAtLowest = 135.0; // from three o'clock to half past seven

double GAUGE_CALL NeedleAngle(const ModuleVariable* source) {
    double v = source->value.f64;
    if (v > Highest) v = Highest;
    if (!(v >= Lowest)) v = Lowest;
    double a = v * DegreesPerUnit;
    a = a + AngleAtLowest;
    return a;
}

extern StaticImageElement Background;
extern NeedleElement Needle;

ElementHeader* RootList[2] = {&Background.header, nullptr};
ElementHeader* BackgroundChildren[2] = {&Needle.header, nullptr};

constinit StaticImageElement Background = {
    .header = {
        .kind = StaticImageKind,
        .image_id = BackgroundImage,
        .position = {0, 0},
        .image_origin = {0, 0},
        .gauge = &DialGauge,
        .children = BackgroundChildren,
        .failures = nullptr,
        .draw_flags = 1,  // drawn, entry 0 opaque
    },
};

constinit NeedleElement Needle = {
    .header = {
        .kind = NeedleKind,
        .image_id = NeedleImage,
        .position = Pivot,
        .image_origin = NeedlePivotPixel,
        .gauge = &DialGauge,
        .children = nullptr,
        .failures = nullptr,
        .draw_flags = 3,  // drawn, entry 0 see-through
    },
    .source = {.token = ShownToken},
    .value_callback = NeedleAngle,
    .reference = {190, 100},  // straight right of the pivot: the zero direction
    .scale = nullptr,
    .scale_count = 0,
    .max_step = 0,  // no limit on how far the needle turns in one update
};

// The whole gauge, no sub-areas: no cursor of its own, no help text, no event.
constinit MouseArea MouseAreas[3] = {
    {MouseWholeGauge, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MouseWholeGaugeEnd, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MouseListEnd, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

// The gauge's own variables, bound by Initialize; none here but the end of the list. A value
// routine that needs a second variable lists it here and reads it after RefreshVariable.
ModuleVariable* const OwnVariables[1] = {nullptr};

constexpr GaugeParts Parts = {&DialGauge, RootList, MouseAreas, OwnVariables};
using Life = GaugeLifecycle<Parts>;

}  // namespace

constinit GaugeHeader DialGauge = {
    .header_version = GaugeHeaderVersion,
    .gauge_name = "@NAME@",
    .elements = RootList,
    .on_query = Life::Query,
    .on_install = Life::Install,
    .on_initialize = Life::Initialize,
    .on_update = Life::Update,
    .on_generate = Life::Generate,
    .on_draw = Life::Draw,
    .on_kill = Life::Kill,
    .default_width = BackgroundWidth,
};
