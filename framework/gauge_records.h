// The records through which a gauge module describes its gauges to the host.
//
// A gauge is a tree of elements rooted at a fixed Background picture, with needles whose
// value routines turn host variables into angles or scale readings, a mouse-area list and
// the gauge's own variables; a GaugeHeader names it, the module's Linkage lists the headers
// (module_linkage.h), and seven routines per gauge hand the records to the host
// (lifecycle.h).
//
// Every record is static, writable data of the module (the host writes into it, so never
// `const`) that lives as long as the module is loaded: nothing is allocated, copied or freed.
// Fields marked `// host` are host-managed: zero in the module, never written by it, filled
// and kept by the host from InstallElements to KillElements. The module reads only two of
// them: the Background's `image` (in Install) and a ModuleVariable's `value`. Every other
// field is the module's, set in its static initializer and never changed at run time.
// The host reads every record at the exact offsets asserted below, with 32-bit pointers and
// little-endian numbers; a layout that moves a field does not compile.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "compiler.h"

static_assert(sizeof(void*) == 4, "gauge records are laid out for 32-bit x86");

struct GaugeHeader;
struct ModuleVariable;

GAUGE_RECORDS_BEGIN

// A pixel position, x to the right and y downward from the top-left pixel of the image the
// field refers to: the Background for positions on the gauge, the element's own image for
// `image_origin`.
struct PixelPoint {
    int32_t x;
    int32_t y;
};

enum ElementKind : uint32_t {
    StaticImageKind = 0,
    NeedleKind = 1,
};

// One entry of an element's failure list; a list ends with {0, 0}. Several elements may
// share one list.
struct FailureEntry {
    uint32_t failure_key;  // the host's code of a failure
    uint32_t action;       // the host's action code for that failure
};

// The leading fields of every element record. Element lists (a gauge's root list and each
// `children` list) are arrays of element pointers ended by null; each element stands in
// exactly one list, so the records form a tree. A list runs from the bottom layer up: each
// element is drawn over the ones before it, children over their parent.
struct ElementHeader {
    uint32_t kind;                   // ElementKind
    uint32_t image_id;               // bitmap resource id in this module
    PixelPoint position;             // gauge pixel the element sits on; a needle's pivot
    PixelPoint previous_position;    // host
    PixelPoint image_origin;         // pixel of the element's image placed at `position`
    GaugeHeader* gauge;              // header of the gauge that owns the element
    void* previous_element;          // host
    ElementHeader** children;        // null-ended element list, or null
    FailureEntry* failures;          // failure list, or null
    uint32_t draw_flags;             // host drawing bits: 1 for a background, 3 for a needle
    uint32_t special_flags;          // 0
    uint32_t reserved;               // 0
};

// A fixed image: each gauge's Background, the root of its tree. Its picture's pixel grid is
// the gauge's: every position, box and scale point is in Background pixels, (0, 0) top left.
struct StaticImageElement {
    ElementHeader header;            // kind 0
    void* image;                     // host: the loaded image; its pixel size follows its first word
    uint8_t image_state[16];         // host
};

// The current value of a host variable: a float64, or an integer in the first four bytes,
// as the token defines.
union VariableValue {
    double f64;
    uint32_t u32;
};

// Names a host variable by token and carries its value. Stands alone as one of a gauge's own
// variables or embedded as a needle's `source`.
struct ModuleVariable {
    uint32_t token;                  // the host's identifier of the variable
    uint32_t binding[2];             // host
    VariableValue value;             // host: current value, at offset 12, not 16
    VariableValue previous_value;    // host
};

// A needle's value routine.
// Called: by the host from within UpdateElements, once per needle per update, an element
//   before its children, with the needle's own `source` already up to date.
// May: read `source` and the gauge's own variables, refresh those through RefreshVariable,
//   keep module state of its own (a plain static; the host calls one routine at a time).
// Must not: write `source` or any other record, allocate, block, or call another service.
// Returns: a float64; an angle in degrees, clockwise, 0 as the picture is stored, for a
//   needle without a scale; else a reading on the needle's scale.
typedef double(GAUGE_CALL* ValueCallback)(const ModuleVariable* source);

// One entry of a needle's nonlinear scale; a scale is `scale_count` entries in increasing
// order of `scale_value`, with no terminator.
struct ScalePoint {
    PixelPoint point;                // gauge pixel the needle points at for `scale_value`
    double scale_value;
    uint8_t point_state[8];          // host
};

// An image turned about `position` by what `value_callback` returns. Its picture points
// along its rows as stored; `image_origin` is its pivot pixel.
struct NeedleElement {
    ElementHeader header;            // kind 1
    ModuleVariable source;           // module sets `token`; host the rest
    ValueCallback value_callback;
    uint32_t host_words[3];          // host
    PixelPoint reference;            // fixes the zero direction; a scale's first point
    ScalePoint* scale;               // or null
    uint32_t scale_count;            // 0 when `scale` is null
    int32_t max_step;                // largest turn in one update, degrees; 0 for no limit
    uint8_t needle_state[100];       // host
};

struct MouseBox {
    int32_t x;                       // gauge pixels from the gauge's top-left corner
    int32_t y;
    int32_t width;
    int32_t height;
};

enum MouseAreaKind : uint32_t {
    MouseListEnd = 0,
    MouseWholeGauge = 1,
    MouseSubArea = 2,
    MouseWholeGaugeEnd = 3,
};

// One entry of a gauge's mouse-area list, which always reads: one MouseWholeGauge entry
// (box all zero: the host takes the gauge's size from the loaded Background), the gauge's
// MouseSubArea entries, if any, then one MouseWholeGaugeEnd and one MouseListEnd entry, both
// with box zero, cursor -1 and every other field zero. The host sends `event_id` when a
// mouse action that `mouse_flags` selects happens in the area.
struct MouseArea {
    uint32_t area_kind;              // MouseAreaKind
    MouseBox box;                    // all zero for the whole gauge and both closing entries
    int32_t cursor;                  // host cursor code; -1 for none
    uint32_t help_id;                // host help text; 0 for none
    uint32_t mouse_flags;            // host bits selecting the mouse actions answered
    uint32_t event_id;               // host event those actions send; 0 for none
    void* mouse_routine;             // null: modules handle no mouse action themselves
    void* routine_data;              // null
};

// The seven routines of a gauge (lifecycle.h provides them). The host calls them one at a
// time, in the order of the header's fields, and only after it has bound ImportTable.
typedef void(GAUGE_CALL* GaugeRoutine)();
typedef void(GAUGE_CALL* GaugeRoutineWithArgument)(uint32_t argument);

// Describes one gauge; `Linkage` lists it. A panel names the gauge by its module file and
// `gauge_name`.
struct GaugeHeader {
    uint32_t header_version;         // 610, the host's number for this format
    const char* gauge_name;          // NUL-ended, e.g. "QEL_M9R.vor1"
    ElementHeader** elements;        // root list: the Background, then null
    GaugeRoutine on_query;
    GaugeRoutineWithArgument on_install;     // argument: resource_handle
    GaugeRoutine on_initialize;
    GaugeRoutine on_update;
    GaugeRoutineWithArgument on_generate;    // argument: phase
    GaugeRoutine on_draw;
    GaugeRoutine on_kill;
    void* reserved;                  // null
    uint32_t default_width;          // width of the Background image, pixels
    uint32_t host_fields[10];        // host
};

GAUGE_RECORDS_END

constexpr uint32_t GaugeHeaderVersion = 610;

static_assert(sizeof(PixelPoint) == 8);
static_assert(sizeof(FailureEntry) == 8);
static_assert(sizeof(ElementHeader) == 60);
static_assert(offsetof(ElementHeader, image_id) == 4);
static_assert(offsetof(ElementHeader, position) == 8);
static_assert(offsetof(ElementHeader, previous_position) == 16);
static_assert(offsetof(ElementHeader, image_origin) == 24);
static_assert(offsetof(ElementHeader, gauge) == 32);
static_assert(offsetof(ElementHeader, previous_element) == 36);
static_assert(offsetof(ElementHeader, children) == 40);
static_assert(offsetof(ElementHeader, failures) == 44);
static_assert(offsetof(ElementHeader, draw_flags) == 48);
static_assert(offsetof(ElementHeader, special_flags) == 52);
static_assert(offsetof(ElementHeader, reserved) == 56);
static_assert(sizeof(StaticImageElement) == 80);
static_assert(offsetof(StaticImageElement, image) == 60);
static_assert(offsetof(StaticImageElement, image_state) == 64);
static_assert(sizeof(ModuleVariable) == 28);
static_assert(offsetof(ModuleVariable, binding) == 4);
static_assert(offsetof(ModuleVariable, value) == 12);
static_assert(offsetof(ModuleVariable, previous_value) == 20);
static_assert(sizeof(ScalePoint) == 24);
static_assert(offsetof(ScalePoint, scale_value) == 8);
static_assert(offsetof(ScalePoint, point_state) == 16);
static_assert(sizeof(NeedleElement) == 224);
static_assert(offsetof(NeedleElement, source) == 60);
static_assert(offsetof(NeedleElement, source.value) == 72);
static_assert(offsetof(NeedleElement, value_callback) == 88);
static_assert(offsetof(NeedleElement, host_words) == 92);
static_assert(offsetof(NeedleElement, reference) == 104);
static_assert(offsetof(NeedleElement, scale) == 112);
static_assert(offsetof(NeedleElement, scale_count) == 116);
static_assert(offsetof(NeedleElement, max_step) == 120);
static_assert(offsetof(NeedleElement, needle_state) == 124);
static_assert(sizeof(MouseArea) == 44);
static_assert(offsetof(MouseArea, box) == 4);
static_assert(offsetof(MouseArea, cursor) == 20);
static_assert(offsetof(MouseArea, help_id) == 24);
static_assert(offsetof(MouseArea, mouse_flags) == 28);
static_assert(offsetof(MouseArea, event_id) == 32);
static_assert(offsetof(MouseArea, mouse_routine) == 36);
static_assert(offsetof(MouseArea, routine_data) == 40);
static_assert(sizeof(GaugeHeader) == 88);
static_assert(offsetof(GaugeHeader, gauge_name) == 4);
static_assert(offsetof(GaugeHeader, elements) == 8);
static_assert(offsetof(GaugeHeader, on_query) == 12);
static_assert(offsetof(GaugeHeader, on_kill) == 36);
static_assert(offsetof(GaugeHeader, reserved) == 40);
static_assert(offsetof(GaugeHeader, default_width) == 44);
static_assert(offsetof(GaugeHeader, host_fields) == 48);
