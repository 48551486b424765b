// Every field a module sets, read through the pointers a host follows (Linkage -> header ->
// root list -> Background -> children ...), against each gauge's table; and every
// host-managed field zero when the module has just been loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_under_test.h"

namespace {

struct Point { int32_t x, y; };
struct ScaleEntry { Point point; double value; };

// One row of a gauge's table. The members with defaults come last so that a Background row can
// stop at draw_flags; the chain test reads them only for elements that are not static images.
struct ExpectedElement {
    const char* name;
    uint32_t kind;
    uint32_t image_id;
    Point position;
    Point image_origin;
    bool has_failures;
    uint32_t draw_flags;
    // Needles only.
    uint32_t token = 0;
    Point reference = {};
    int32_t max_step = 0;
    // Left empty, the module must give a null scale pointer and a count of zero. Otherwise the
    // first entry must also equal reference, because the test ties the two together.
    std::vector<ScaleEntry> scale = {};
};

// Has no columns for the routine and its data: both must be null in every entry, so the test
// checks them directly.
struct ExpectedArea {
    uint32_t kind;
    int32_t x, y, width, height;
    int32_t cursor;
    uint32_t help_id, mouse_flags, event_id;
};

struct ExpectedGauge {
    const GaugeModuleFile* file;
    uint32_t default_width;
    std::vector<ExpectedElement> chain;  // root first
    // The terminator is compared like any other entry, so a module list that runs on past its
    // expected end is caught. For Vor1 that means {0, 0} must stand at index 2.
    std::vector<FailureEntry> failures;  // shared by all needles, terminator included
    // Holds the whole list as the host receives it, with the opening entry and the two closing
    // ones around the sub-areas.
    std::vector<ExpectedArea> mouse_areas;
    uint32_t own_variable_token;
};

// Each element is the only child of the one before, so the order of the rows is the depth in the
// tree. The two middle rows of kind 2 in the mouse areas are the sub-areas: 2 of them make a list
// of 5.
const ExpectedGauge Vor1 = {
    &Vor1File, 250,
    {
        {"Background", 0, 0x1000, {0, 0}, {0, 0}, false, 1},
        {"CompassCard", 1, 0x2000, {125, 124}, {107, 107}, true, 3, 84, {230, 124}, 0},
        {"DoublePointer", 1, 0x3000, {125, 124}, {89, 15}, true, 3, 45, {230, 124}, 0},
        {"SinglePointer", 1, 0x2003, {125, 124}, {89, 7}, true, 3, 25, {230, 124}, 30},
    },
    {{13, 1}, {11, 1}, {0, 0}},
    {
        {1, 0, 0, 0, 0, -1, 0xA137, 0, 0},
        {2, 0, 207, 27, 54, 2, 0xA42E, 0x20200000, 0x1007E},
        {2, 28, 207, 27, 54, 1, 0xA42E, 0x20200000, 0x1007F},
        {3, 0, 0, 0, 0, -1, 0, 0, 0},
        {0, 0, 0, 0, 0, -1, 0, 0, 0},
    },
    55,
};

// Both needles read token 73 and divide the range between them: the short one's scale ends at 50,
// where the long one's begins. Each reference repeats the point of its first scale entry, {68,
// 145} and {142, 271}.
const ExpectedGauge Radalt = {
    &RadaltFile, 286,
    {
        {"Background", 0, 0x1000, {0, 0}, {0, 0}, false, 1},
        {"ShortNeedle", 1, 0x300F, {143, 145}, {0, 3}, true, 3, 73, {68, 145}, 0,
         {{{68, 145}, 0}, {{167, 74}, 20}, {{142, 221}, 50}}},
        {"LongNeedle", 1, 0x2000, {143, 145}, {0, 5}, true, 3, 73, {142, 271}, 0,
         {{{142, 271}, 50}, {{103, 25}, 80}, {{269, 146}, 100}, {{216, 247}, 110}}},
    },
    {{1, 1}, {0, 0}},
    {
        {1, 0, 0, 0, 0, -1, 0, 0, 0},
        {3, 0, 0, 0, 0, -1, 0, 0, 0},
        {0, 0, 0, 0, 0, -1, 0, 0, 0},
    },
    2,
};

// Compares bytes, not values, so padding counts too, and a double of negative zero would fail
// because its sign bit is set. A length of zero gives true.
bool AllZero(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// The message is pasted after <<, so it may itself be a chain such as "scale[" << i << "].point".
// The do-while makes the two checks one statement, and both arguments are evaluated twice.
#define EXPECT_POINT(actual, expected, what)         \
    do {                                             \
        EXPECT_EQ((actual).x, (expected).x) << what; \
        EXPECT_EQ((actual).y, (expected).y) << what; \
    } while (0)

// Each test gets a newly loaded module, which the checks for zeroed host fields depend on: a
// module already installed could hold values there.
class GaugeRecords : public testing::TestWithParam<const ExpectedGauge*> {
protected:
    // Must stay declared above module, whose initializer reads it; members are initialized in the
    // order of declaration.
    const ExpectedGauge& expected = *GetParam();
    LoadedModule module{*expected.file};
};

// The test suffix is the gauge's name without its first eight characters. What is left must be a
// valid and unique GoogleTest name, and a name shorter than eight characters would make substr
// throw.
INSTANTIATE_TEST_SUITE_P(BothGauges, GaugeRecords, testing::Values(&Vor1, &Radalt),
                         [](const auto& info) { return std::string(info.param->file->gauge_name).substr(8); });

TEST_P(GaugeRecords, HeaderHoldsTheGaugesValues) {
    GaugeHeader* gauge = module.gauge();
    EXPECT_EQ(gauge->header_version, 610u);
    EXPECT_STREQ(gauge->gauge_name, expected.file->gauge_name);
    ASSERT_NE(gauge->elements, nullptr);
    EXPECT_EQ(gauge->elements[1], nullptr) << "the root list holds one element";
    // The routines have different signatures, so each is cast to void* to give the braced list a
    // single type.
    for (auto routine : {(void*)gauge->on_query, (void*)gauge->on_install, (void*)gauge->on_initialize,
                         (void*)gauge->on_update, (void*)gauge->on_generate, (void*)gauge->on_draw,
                         (void*)gauge->on_kill})
        EXPECT_NE(routine, nullptr);
    EXPECT_EQ(gauge->reserved, nullptr);
    EXPECT_EQ(gauge->default_width, expected.default_width);
    EXPECT_TRUE(AllZero(gauge->host_fields, sizeof gauge->host_fields));
}

TEST_P(GaugeRecords, ElementChainMatchesTheGaugesTable) {
    GaugeHeader* gauge = module.gauge();
    // Set from the first needle met; every later needle must hold the same pointer, not merely an
    // equal list.
    FailureEntry* shared_failures = nullptr;
    ElementHeader* e = gauge->elements[0];
    for (size_t depth = 0; depth < expected.chain.size(); ++depth) {
        const ExpectedElement& x = expected.chain[depth];
        SCOPED_TRACE(x.name);
        // Stops the test here, since everything below reads through e.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, x.kind);
        EXPECT_EQ(e->image_id, x.image_id);
        EXPECT_POINT(e->position, x.position, "position");
        EXPECT_POINT(e->image_origin, x.image_origin, "image_origin");
        EXPECT_EQ(e->gauge, gauge);
        EXPECT_EQ(e->draw_flags, x.draw_flags);
        EXPECT_EQ(e->special_flags, 0u);
        EXPECT_EQ(e->reserved, 0u);
        EXPECT_TRUE(AllZero(&e->previous_position, sizeof e->previous_position));
        EXPECT_EQ(e->previous_element, nullptr);
        if (x.has_failures) {
            ASSERT_NE(e->failures, nullptr);
            if (!shared_failures) shared_failures = e->failures;
            EXPECT_EQ(e->failures, shared_failures) << "all needles share one failure list";
        } else {
            EXPECT_EQ(e->failures, nullptr);
        }
        // The kind decides which larger record begins with this header, so the cast is valid only
        // after this check.
        if (x.kind == StaticImageKind) {
            auto image = reinterpret_cast<StaticImageElement*>(e);
            EXPECT_EQ(image->image, nullptr);
            EXPECT_TRUE(AllZero(image->image_state, sizeof image->image_state));
        } else {
            auto needle = reinterpret_cast<NeedleElement*>(e);
            EXPECT_EQ(needle->source.token, x.token);
            // Skips the 4-byte token at the start of the record; everything after it, the value
            // included, must still be zero.
            EXPECT_TRUE(AllZero(reinterpret_cast<uint8_t*>(&needle->source) + 4, sizeof(ModuleVariable) - 4))
                << "source holds nothing but its token";
            EXPECT_NE(needle->value_callback, nullptr);
            EXPECT_TRUE(AllZero(needle->host_words, sizeof needle->host_words));
            EXPECT_POINT(needle->reference, x.reference, "reference");
            EXPECT_EQ(needle->max_step, x.max_step);
            EXPECT_TRUE(AllZero(needle->needle_state, sizeof needle->needle_state));
            // Stops on a mismatch, because the loop below indexes the module's array by the
            // expected count.
            ASSERT_EQ(needle->scale_count, x.scale.size());
            if (x.scale.empty()) {
                EXPECT_EQ(needle->scale, nullptr);
            } else {
                ASSERT_NE(needle->scale, nullptr);
                EXPECT_POINT(needle->reference, needle->scale[0].point, "reference is the first scale point");
                for (size_t i = 0; i < x.scale.size(); ++i) {
                    EXPECT_POINT(needle->scale[i].point, x.scale[i].point, "scale[" << i << "].point");
                    // An exact comparison is right here: the expected values are small whole
                    // numbers, which a double holds exactly.
                    EXPECT_EQ(needle->scale[i].scale_value, x.scale[i].value) << "scale[" << i << "]";
                    EXPECT_TRUE(AllZero(needle->scale[i].point_state, sizeof needle->scale[i].point_state));
                }
            }
        }
        // Every list holds a single element: the tree is a chain.
        if (depth + 1 < expected.chain.size()) {
            // A child list ends with a null pointer, so one element means entry 0 is set and entry
            // 1 is null. The last element has no list at all, rather than an empty one.
            ASSERT_NE(e->children, nullptr);
            EXPECT_EQ(e->children[1], nullptr);
            e = e->children[0];
        } else {
            EXPECT_EQ(e->children, nullptr);
        }
    }
    // Would still be null if no needle had been visited, and the loop below reads through it.
    ASSERT_NE(shared_failures, nullptr);
    for (size_t i = 0; i < expected.failures.size(); ++i) {
        EXPECT_EQ(shared_failures[i].failure_key, expected.failures[i].failure_key) << "failures[" << i << "]";
        EXPECT_EQ(shared_failures[i].action, expected.failures[i].action) << "failures[" << i << "]";
    }
}

// The mouse-area list and the gauge's own variable reach the host only through the services,
// so they are read from the arguments of GaugeInstall's and GaugeInitialize's calls.
TEST_P(GaugeRecords, MouseAreasAndOwnVariableMatchTheGaugesTable) {
    RecordingHost host;
    // Binding comes first because install and initialize call the host through the bound table,
    // and those recorded calls are all this test has to read.
    module.bind(host);
    // Set before on_install, since the Background's image is pointed at this record during the
    // install.
    host.image() = {0, {expected.file->width, expected.file->height}};
    module.gauge()->on_install(0);
    module.gauge()->on_initialize();
    MouseArea* areas = nullptr;
    ModuleVariable* variable = nullptr;
    for (const ServiceCall& call : host.calls()) {
        // Arguments are recorded as plain words, so the pointer is cast back. If a service were
        // called more than once, the last call would be the one checked.
        if (call.slot == InstallMouseAreasSlot) areas = reinterpret_cast<MouseArea*>(call.args[0]);
        if (call.slot == InitializeVariableSlot) variable = reinterpret_cast<ModuleVariable*>(call.args[0]);
    }
    ASSERT_NE(areas, nullptr);
    // Counts the entries before the end marker, so the marker is added back in the comparison:
    // Vor1 has 4 before it and 5 rows, Radalt 2 and 3.
    size_t count = 0;
    while (areas[count].area_kind != MouseListEnd) ++count;
    EXPECT_EQ(count + 1, expected.mouse_areas.size()) << "n sub-areas make a list of n + 3";
    for (size_t i = 0; i < expected.mouse_areas.size(); ++i) {
        const ExpectedArea& x = expected.mouse_areas[i];
        const MouseArea& a = areas[i];
        SCOPED_TRACE("mouse area " + std::to_string(i));
        EXPECT_EQ(a.area_kind, x.kind);
        EXPECT_EQ(a.box.x, x.x);
        EXPECT_EQ(a.box.y, x.y);
        EXPECT_EQ(a.box.width, x.width);
        EXPECT_EQ(a.box.height, x.height);
        EXPECT_EQ(a.cursor, x.cursor);
        EXPECT_EQ(a.help_id, x.help_id);
        EXPECT_EQ(a.mouse_flags, x.mouse_flags);
        EXPECT_EQ(a.event_id, x.event_id);
        EXPECT_EQ(a.mouse_routine, nullptr);
        EXPECT_EQ(a.routine_data, nullptr);
    }
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->token, expected.own_variable_token);
    // As with a needle's source, only the token may be set. No refresh has been simulated, so the
    // value is still zero.
    EXPECT_TRUE(AllZero(reinterpret_cast<uint8_t*>(variable) + 4, sizeof(ModuleVariable) - 4));
}

}  // namespace
