// The radar altimeter gauge as data. Gauge pixels: the 286 by 291 Background, (0, 0) top left.
#include "radalt_gauge.h"

#include "../framework/lifecycle.h"

namespace {

constexpr uint32_t BackgroundImage = 0x1000;   // 286 by 291
constexpr uint32_t LongNeedleImage = 0x2000;   // 120 by 11
constexpr uint32_t ShortNeedleImage = 0x300F;  // 79 by 8

constexpr uint32_t BackgroundWidth = 286;
constexpr uint32_t BackgroundDrawFlags = 1;
constexpr uint32_t NeedleDrawFlags = 3;

constexpr PixelPoint Pivot = {143, 145};       // both needles turn here

constexpr uint32_t AltitudeToken = 73;         // float64 metres
constexpr uint32_t GroundToken = 2;            // float64, 1/256 m

constexpr int32_t NoCursor = -1;

// Each scale's first point is also its needle's reference.
constexpr PixelPoint LongFiftyPoint = {142, 271};  // 6 o'clock, 126 px out
constexpr PixelPoint ShortZeroPoint = {68, 145};   // 9 o'clock, 75 px out

}  // namespace

// Both scales put 50 straight below the pivot, so the needle whose range the height has left
// rests at 6 o'clock while the other moves.
constinit ScalePoint LongNeedleScale[4] = {
    {LongFiftyPoint, 50.0, {}},
    {{103, 25}, 80.0, {}},
    {{269, 146}, 100.0, {}},
    {{216, 247}, 110.0, {}},
};

constinit ScalePoint ShortNeedleScale[3] = {
    {ShortZeroPoint, 0.0, {}},
    {{167, 74}, 20.0, {}},
    {{142, 221}, 50.0, {}},
};

static ElementHeader* ShortNeedleList[2] = {&ShortNeedle.header, nullptr};
static ElementHeader* LongNeedleList[2] = {&LongNeedle.header, nullptr};
static ElementHeader* RadaltRootList[2] = {&Background.header, nullptr};

constinit FailureEntry RadaltNeedleFailures[2] = {
    {1, 1},
    {0, 0},
};

constinit StaticImageElement Background = {
    .header = {
        .kind = StaticImageKind,
        .image_id = BackgroundImage,
        .position = {0, 0},
        .image_origin = {0, 0},
        .gauge = &RadaltGauge,
        .children = ShortNeedleList,
        .failures = nullptr,
        .draw_flags = BackgroundDrawFlags,
    },
};

constinit NeedleElement ShortNeedle = {
    .header = {
        .kind = NeedleKind,
        .image_id = ShortNeedleImage,
        .position = Pivot,
        .image_origin = {0, 3},
        .gauge = &RadaltGauge,
        .children = LongNeedleList,
        .failures = RadaltNeedleFailures,
        .draw_flags = NeedleDrawFlags,
    },
    .source = {.token = AltitudeToken},
    .value_callback = ShortNeedleValue,
    .reference = ShortZeroPoint,
    .scale = ShortNeedleScale,
    .scale_count = 3,
    .max_step = 0,
};

constinit NeedleElement LongNeedle = {
    .header = {
        .kind = NeedleKind,
        .image_id = LongNeedleImage,
        .position = Pivot,
        .image_origin = {0, 5},
        .gauge = &RadaltGauge,
        .children = nullptr,
        .failures = RadaltNeedleFailures,
        .draw_flags = NeedleDrawFlags,
    },
    .source = {.token = AltitudeToken},
    .value_callback = LongNeedleValue,
    .reference = LongFiftyPoint,
    .scale = LongNeedleScale,
    .scale_count = 4,
    .max_step = 0,
};

// No sub-areas: the gauge shows no cursor of its own, has no help text and sends no event.
constinit MouseArea RadaltMouseAreas[3] = {
    {MouseWholeGauge, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, nullptr},
    {MouseWholeGaugeEnd, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, nullptr},
    {MouseListEnd, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, nullptr},
};

// The host keeps the ground elevation here, float64 in 1/256 m.
constinit ModuleVariable GroundElevation = {.token = GroundToken};

static ModuleVariable* const RadaltVariables[2] = {&GroundElevation, nullptr};

// The records the gauge's seven routines hand to the host.
constexpr GaugeParts RadaltParts = {&RadaltGauge, RadaltRootList, RadaltMouseAreas, RadaltVariables};
using RadaltLife = GaugeLifecycle<RadaltParts>;

constinit GaugeHeader RadaltGauge = {
    .header_version = GaugeHeaderVersion,
    .gauge_name = "QEL_M9R.radalt",
    .elements = RadaltRootList,
    .on_query = RadaltLife::Query,
    .on_install = RadaltLife::Install,
    .on_initialize = RadaltLife::Initialize,
    .on_update = RadaltLife::Update,
    .on_generate = RadaltLife::Generate,
    .on_draw = RadaltLife::Draw,
    .on_kill = RadaltLife::Kill,
    .default_width = BackgroundWidth,
};
