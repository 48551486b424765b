// The seven gauge routines: each makes exactly its service calls, in order, with the root
// element, the gauge's own header and mouse-area list, and its arguments unchanged.
#include <gtest/gtest.h>

#include <string>

#include "module_under_test.h"

namespace {

uintptr_t U(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Members are built in the order declared, so module has to stand before gauge, root and header,
// which are read from it. SetUp binds the host before a test calls any routine, since the routines
// reach their services through the import table.
class Lifecycle : public testing::TestWithParam<const GaugeModuleFile*> {
protected:
    RecordingHost host;
    LoadedModule module{*GetParam()};
    GaugeHeader* gauge = module.gauge();
    uintptr_t root = U(module.root());
    uintptr_t header = U(gauge);

    void SetUp() override {
        module.bind(host);
        host.image() = {0x12345678, {GetParam()->width, GetParam()->height}};
    }
    // The swap leaves the host's list empty, so each expectation sees only the calls made since
    // the last take.
    std::vector<ServiceCall> take_calls() {
        std::vector<ServiceCall> calls;
        calls.swap(host.calls());
        return calls;
    }
};

// Dropping the first 8 characters, "QEL_M9R.", leaves "vor1" and "radalt"; a test name may not
// contain a dot.
INSTANTIATE_TEST_SUITE_P(BothModules, Lifecycle, testing::Values(&Vor1File, &RadaltFile),
                         [](const auto& info) { return std::string(info.param->gauge_name).substr(8); });

TEST_P(Lifecycle, EachRoutineMakesExactlyItsServiceCallsInOrder) {
    gauge->on_query();
    EXPECT_EQ(take_calls(), (std::vector<ServiceCall>{{QueryElementsSlot, {root}}}));

    uintptr_t areas = 0;
    for (uint32_t handle : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("resource_handle " + std::to_string(handle));
        gauge->on_install(handle);
        std::vector<ServiceCall> calls = take_calls();
        ASSERT_EQ(calls.size(), 3u);
        // The address of the mouse-area list is known only from the first install. The later
        // installs and on_kill are then held to that same address.
        if (!areas) areas = calls[1].args[0];
        // The size is read from the Background's image after InstallElements set it.
        uintptr_t size = U(&host.image()) + 4;
        EXPECT_EQ(calls, (std::vector<ServiceCall>{{InstallElementsSlot, {root, handle}},
                                                   {InstallMouseAreasSlot, {areas, header, size}},
                                                   {RegisterMouseAreasSlot, {areas, header}}}));
        // The recorded argument is an address inside the host's image, so reading through it gives
        // what SetUp put there: 250 by 262 for vor1.
        auto sizes = reinterpret_cast<const PixelPoint*>(calls[1].args[2]);
        EXPECT_EQ(sizes->x, GetParam()->width);
        EXPECT_EQ(sizes->y, GetParam()->height);
    }

    gauge->on_initialize();
    std::vector<ServiceCall> calls = take_calls();
    ASSERT_EQ(calls.size(), 2u) << "one variable of its own, then the tree";
    uintptr_t variable = calls[0].args[0];
    EXPECT_EQ(calls, (std::vector<ServiceCall>{{InitializeVariableSlot, {variable}}, {InitializeElementsSlot, {root}}}));
    // Depth 0 is the root, so the walk starts at its child and ends at the first depth that gives
    // no needle.
    for (int depth = 1; NeedleElement* needle = module.needle(depth); ++depth)
        EXPECT_NE(variable, U(&needle->source)) << "a needle's source is the host's to bind";

    gauge->on_update();
    EXPECT_EQ(take_calls(), (std::vector<ServiceCall>{{UpdateElementsSlot, {root}}}));

    for (uint32_t phase : {0u, 1u, 0xFFFFFFFFu}) {
        gauge->on_generate(phase);
        EXPECT_EQ(take_calls(), (std::vector<ServiceCall>{{GenerateElementsSlot, {root, phase}}})) << "phase " << phase;
    }

    gauge->on_draw();
    EXPECT_EQ(take_calls(), (std::vector<ServiceCall>{{DrawElementsSlot, {root}}}));

    gauge->on_kill();
    EXPECT_EQ(take_calls(), (std::vector<ServiceCall>{{UnregisterMouseAreasSlot, {areas, header}}, {KillElementsSlot, {root}}}));
}

// A service is a plain function given only the root, so it leaves what it saw in a global, cleared
// before the draw under test.
ElementHeader* drawn_through_second_table = nullptr;
void __stdcall SecondDrawElements(ElementHeader* root) { drawn_through_second_table = root; }

TEST_P(Lifecycle, ServicesTableIsReadAnewOnEveryCall) {
    gauge->on_draw();
    EXPECT_EQ(take_calls().size(), 1u);
    void** first = static_cast<void**>(host.table());
    // A copy with one slot changed: a module that had kept the first table's address would still
    // draw through the host, and the call would show in take_calls. The vector has to outlive the
    // draw.
    std::vector<void*> second(first, first + ServiceSlots);
    second[DrawElementsSlot] = reinterpret_cast<void*>(&SecondDrawElements);
    module.import_table()[0].import_pointer = reinterpret_cast<PanelServices*>(second.data());
    drawn_through_second_table = nullptr;
    gauge->on_draw();
    EXPECT_EQ(U(drawn_through_second_table), root);
    EXPECT_TRUE(take_calls().empty());
}

}  // namespace
