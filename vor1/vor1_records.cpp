// The VOR 1 gauge as data. Gauge pixels: the 250 by 262 Background, (0, 0) top left.
#include "vor1_gauge.h"

#include "../framework/lifecycle.h"

namespace {

constexpr uint32_t BackgroundImage = 0x1000;     // 250 by 262
constexpr uint32_t CardImage = 0x2000;           // 214 by 214
constexpr uint32_t SinglePointerImage = 0x2003;  // 187 by 14
constexpr uint32_t DoublePointerImage = 0x3000;  // 182 by 30

constexpr uint32_t BackgroundWidth = 250;
constexpr uint32_t BackgroundDrawFlags = 1;
constexpr uint32_t NeedleDrawFlags = 3;

constexpr PixelPoint Pivot = {125, 124};         // the face's centre; all three needles turn here
// On the pivot's row, so the line from pivot to reference is horizontal, the same for all three
// needles.
constexpr PixelPoint Reference = {230, 124};     // 105 px straight right of the pivot

constexpr uint32_t HeadingToken = 84;            // float64 degrees
constexpr uint32_t DoubleBearingToken = 45;      // float64 degrees
// SinglePointerAngle divides this by 182.042 to get degrees: 54612.6 becomes 300.
constexpr uint32_t SingleBearingToken = 25;      // float64, 65536ths of a turn
constexpr uint32_t FlagsToken = 55;              // integer word of flag bits

constexpr int32_t NoCursor = -1;

}  // namespace

// The lists nest the elements: Background holds the card, the card the double pointer, and that
// the single pointer. The order matters, because CompassCardAngle stores the card's angle and both
// pointer routines add it; a pointer updated ahead of the card would use the previous update's
// heading. A null ends each list.
static ElementHeader* CardList[2] = {&CompassCard.header, nullptr};
static ElementHeader* DoublePointerList[2] = {&DoublePointer.header, nullptr};
static ElementHeader* SinglePointerList[2] = {&SinglePointer.header, nullptr};
static ElementHeader* Vor1RootList[2] = {&Background.header, nullptr};

// All three needles share this list, so failure 13 or 11 acts on the card and both pointers
// together. The zero entry ends it, as keys start above 0.
constinit FailureEntry Vor1NeedleFailures[3] = {
    {13, 1},
    {11, 1},
    {0, 0},
};

constinit StaticImageElement Background = {
    .header = {
        .kind = StaticImageKind,
        .image_id = BackgroundImage,
        .position = {0, 0},
        .image_origin = {0, 0},
        .gauge = &Vor1Gauge,
        .children = CardList,
        .failures = nullptr,
        .draw_flags = BackgroundDrawFlags,
    },
};

// The origin is the middle of the 214 by 214 image, so the card turns about its own centre on the
// pivot. The callback gives the angle, so there is no scale table.
constinit NeedleElement CompassCard = {
    .header = {
        .kind = NeedleKind,
        .image_id = CardImage,
        .position = Pivot,
        .image_origin = {107, 107},
        .gauge = &Vor1Gauge,
        .children = DoublePointerList,
        .failures = Vor1NeedleFailures,
        .draw_flags = NeedleDrawFlags,
    },
    .source = {.token = HeadingToken},
    .value_callback = CompassCardAngle,
    .reference = Reference,
    .scale = nullptr,
    .scale_count = 0,
    .max_step = 0,
};

// With heading 135 and bearing 45 the card stands at 225 and this needle at 225 + 45 - 90 = 180,
// pointing left: mark 45 lies a quarter turn left of the heading at the top.
constinit NeedleElement DoublePointer = {
    .header = {
        .kind = NeedleKind,
        .image_id = DoublePointerImage,
        .position = Pivot,
        .image_origin = {89, 15},
        .gauge = &Vor1Gauge,
        .children = SinglePointerList,
        .failures = Vor1NeedleFailures,
        .draw_flags = NeedleDrawFlags,
    },
    .source = {.token = DoubleBearingToken},
    .value_callback = DoublePointerAngle,
    .reference = Reference,
    .scale = nullptr,
    .scale_count = 0,
    .max_step = 0,
};

// The step limit spreads a jump, such as parking, over several updates: 90 degrees take three.
// With heading 135 and a value of 54612.6 the target is 300 + 225 + 90 = 615, brought down to 255.
constinit NeedleElement SinglePointer = {
    .header = {
        .kind = NeedleKind,
        .image_id = SinglePointerImage,
        .position = Pivot,
        .image_origin = {89, 7},
        .gauge = &Vor1Gauge,
        .children = nullptr,
        .failures = Vor1NeedleFailures,
        .draw_flags = NeedleDrawFlags,
    },
    .source = {.token = SingleBearingToken},
    .value_callback = SinglePointerAngle,
    .reference = Reference,
    .scale = nullptr,
    .scale_count = 0,
    .max_step = 30,  // degrees per update
};

// The course knob's halves lie side by side on rows 207 to 260.
constinit MouseArea Vor1MouseAreas[5] = {
    {MouseWholeGauge, {0, 0, 0, 0}, NoCursor, 0xA137, 0, 0, nullptr, nullptr},
    {MouseSubArea, {0, 207, 27, 54}, 2, 0xA42E, 0x20200000, 0x1007E, nullptr, nullptr},
    {MouseSubArea, {28, 207, 27, 54}, 1, 0xA42E, 0x20200000, 0x1007F, nullptr, nullptr},
    {MouseWholeGaugeEnd, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, nullptr},
    {MouseListEnd, {0, 0, 0, 0}, NoCursor, 0, 0, 0, nullptr, nullptr},
};

// Only bit 3 of the word is used: it parks the single pointer.
constinit ModuleVariable SinglePointerFlags = {.token = FlagsToken};

// The flag word is no needle's source, so it is listed here for the gauge; a null ends the list.
static ModuleVariable* const Vor1Variables[2] = {&SinglePointerFlags, nullptr};

// The records the gauge's seven routines hand to the host.
constexpr GaugeParts Vor1Parts = {&Vor1Gauge, Vor1RootList, Vor1MouseAreas, Vor1Variables};
using Vor1Life = GaugeLifecycle<Vor1Parts>;

// The root list appears both here and in Vor1Parts; change the two together. Constant
// initialization fills the record before any code runs, so Linkage can point at it.
constinit GaugeHeader Vor1Gauge = {
    .header_version = GaugeHeaderVersion,
    .gauge_name = "QEL_M9R.vor1",
    .elements = Vor1RootList,
    .on_query = Vor1Life::Query,
    .on_install = Vor1Life::Install,
    .on_initialize = Vor1Life::Initialize,
    .on_update = Vor1Life::Update,
    .on_generate = Vor1Life::Generate,
    .on_draw = Vor1Life::Draw,
    .on_kill = Vor1Life::Kill,
    .default_width = BackgroundWidth,
};
