// The needles' value routines, called through the needle records as the host calls them.
// Where a result is an exact float64 it is compared exactly: the modules compute in SSE2,
// one operation per step, so the host's x87 precision must not change a bit.
#include <gtest/gtest.h>

#include <float.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "module_under_test.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

double Call(NeedleElement* needle, double value) {
    needle->source.value.f64 = value;
    return needle->value_callback(&needle->source);
}

// Same value, NaN included, to the bit where it is a number.
::testing::AssertionResult Same(double actual, double expected) {
    if (std::isnan(expected) ? std::isnan(actual) : actual == expected && std::signbit(actual) == std::signbit(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << actual << " is not " << expected;
}

// ---------------------------------------------------------------------------------------------
// VOR 1

class Vor1Values : public testing::Test {
protected:
    InstalledGauge vor{Vor1File};
    NeedleElement* card = vor.module.needle(1);
    NeedleElement* double_pointer = vor.module.needle(2);
    NeedleElement* single_pointer = vor.module.needle(3);
    uint32_t flags = 0;  // what the stand-in RefreshVariable delivers

    void SetUp() override {
        ASSERT_NE(vor.own_variable, nullptr);
        vor.host.on_refresh = [this](ModuleVariable* v) {
            if (v == vor.own_variable) v->value.u32 = flags;
        };
    }
    // The single pointer's routine, with a stale flag word left in the variable so that a
    // read before the refresh would show.
    double Single(double units, uint32_t word) {
        flags = word;
        vor.own_variable->value.u32 = ~word;
        size_t refreshes = vor.host.calls().size();
        double a = Call(single_pointer, units);
        EXPECT_EQ(vor.host.calls().size(), refreshes + 1);
        EXPECT_EQ(vor.host.calls().back(), (ServiceCall{40, {reinterpret_cast<uintptr_t>(vor.own_variable)}}));
        return a;
    }
};

TEST_F(Vor1Values, CompassCardTurnsAgainstTheHeadingUnreduced) {
    struct Case { double heading, angle; };
    const Case cases[] = {
        {0.0, 360.0}, {90.0, 270.0}, {360.0, 0.0}, {-90.0, 450.0}, {720.0, -360.0},
        {NaN, NaN}, {Inf, -Inf}, {-Inf, Inf},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Same(Call(card, c.heading), c.angle)) << "heading " << c.heading;
        // The card angle just set is the one the double pointer adds its bearing to.
        EXPECT_TRUE(Same(Call(double_pointer, 90.0), (c.angle + 90.0) - 90.0)) << "heading " << c.heading;
    }
}

TEST_F(Vor1Values, DoublePointerPointsAtItsBearingOnTheCard) {
    EXPECT_TRUE(Same(Call(double_pointer, 45.0), -45.0)) << "before the card has run, CardAngle is 0";
    struct Case { double heading, bearing, angle; };
    const Case cases[] = {
        {90.0, 90.0, 270.0},   // mark 90 at the top: pointer straight up
        {0.0, 0.0, 270.0},
        {0.0, 180.0, 450.0},   // unreduced
        {350.0, -400.0, -480.0},
        {0.0, NaN, NaN},
        {NaN, 45.0, NaN},
        {0.0, Inf, Inf},
    };
    for (const Case& c : cases) {
        Call(card, c.heading);
        EXPECT_TRUE(Same(Call(double_pointer, c.bearing), c.angle)) << c.heading << ", " << c.bearing;
    }
}

TEST_F(Vor1Values, SinglePointerTailOnItsBearingReducedAtMostTwice) {
    EXPECT_TRUE(Same(Single(0.0, 0), 90.0)) << "before the card has run, CardAngle is 0";
    struct Case { double heading, units, angle; };
    const Case cases[] = {
        {0.0, 0.0, 90.0},                                   // 450 reduced once
        {360.0, 32768.0, (32768.0 / 182.042 + 0.0) + 90.0}, // about 270.0024, not 270
        {0.0, 65536.0, ((65536.0 / 182.042 + 360.0) + 90.0 - 360.0) - 360.0},  // about 90.0048
        {90.0, 0.0, 0.0},                                   // exactly 360
        {-270.0, 0.0, 0.0},                                 // exactly 720, both subtractions
        {-650.0, 0.0, 380.0},                               // 1100 stays above 360
        {360.0, -32768.0, (-32768.0 / 182.042 + 0.0) + 90.0},  // about -90.0024, unchanged
        {0.0, NaN, NaN},
        {NaN, 0.0, NaN},
        {0.0, Inf, Inf},                                    // inf - 360 is still inf
    };
    for (const Case& c : cases) {
        Call(card, c.heading);
        EXPECT_TRUE(Same(Single(c.units, 0), c.angle)) << c.heading << ", " << c.units;
    }
    EXPECT_NEAR((32768.0 / 182.042) + 90.0, 270.0024, 1e-4);
    EXPECT_NEAR((-32768.0 / 182.042) + 90.0, -90.0024, 1e-4);
}

TEST_F(Vor1Values, SinglePointerParksOnlyOnBitThree) {
    struct Word { uint32_t word; bool parks; };
    const Word words[] = {{0, false}, {7, false}, {8, true}, {~8u, false}, {0xFFFFFFFF, true}};
    const double sources[] = {0.0, 16384.0, NaN, Inf};
    Call(card, 45.0);  // CardAngle 315
    for (const Word& w : words) {
        for (double units : sources) {
            double expected = w.parks ? 0.0 : (units / 182.042 + 315.0) + 90.0;
            if (!w.parks && expected >= 360.0) expected -= 360.0;
            EXPECT_TRUE(Same(Single(units, w.word), expected)) << "flags " << w.word << ", units " << units;
        }
    }
    Call(card, NaN);
    EXPECT_TRUE(Same(Single(0.0, 8), 0.0)) << "parked whatever the card does";
}

// The host updates an element before its children; the pointers then read the card angle of
// the same update, and the card angle outlives a kill and a new install.
TEST_F(Vor1Values, CardAngleIsSharedInTreeOrderAndSurvivesReinstall) {
    const double headings[] = {0.0, 135.0, 359.0, 720.5};
    for (double h : headings) {
        for (int depth = 1; NeedleElement* needle = vor.module.needle(depth); ++depth) {
            double value = depth == 1 ? h : depth == 2 ? 10.0 : 0.0;
            double a = Call(needle, value);
            if (depth == 2) {
                EXPECT_TRUE(Same(a, ((360.0 - h) + 10.0) - 90.0)) << "heading " << h;
            }
        }
    }
    Call(card, 100.0);
    GaugeHeader* gauge = vor.module.gauge();
    gauge->on_kill();
    gauge->on_install(reinterpret_cast<uintptr_t>(vor.module.handle()));
    gauge->on_initialize();
    EXPECT_TRUE(Same(Call(double_pointer, 0.0), 260.0 - 90.0));
}

// ---------------------------------------------------------------------------------------------
// Radar altimeter

// The height in tens of feet, step by step in the order the gauge computes it.
double RadarHeight(double altitude, double ground) {
    double t = ground / 256.0;
    t = altitude - t;
    t = t - 2.0;
    t = t * 3.28084;
    t = t / 10.0;
    return t;
}

// An altitude over ground 0 whose radar height is exactly `height`, or NaN if none is near.
double AltitudeFor(double height) {
    double a = height * 10.0 / 3.28084 + 2.0;
    for (int i = 0; i < 4096; ++i, a = std::nextafter(a, Inf))
        if (RadarHeight(a, 0.0) == height) return a;
    return NaN;
}

class RadaltValues : public testing::Test {
protected:
    InstalledGauge radalt{RadaltFile};
    NeedleElement* short_needle = radalt.module.needle(1);
    NeedleElement* long_needle = radalt.module.needle(2);
    double ground = 0.0;  // what the stand-in RefreshVariable delivers

    void SetUp() override {
        ASSERT_NE(radalt.own_variable, nullptr);
        radalt.host.on_refresh = [this](ModuleVariable* v) {
            if (v == radalt.own_variable) v->value.f64 = ground;
        };
    }
    // A needle's routine, with a stale ground elevation left in the variable so that a read
    // before the refresh would show.
    double Value(NeedleElement* needle, double altitude, double ground_elevation) {
        ground = ground_elevation;
        radalt.own_variable->value.f64 = 1.0e9;
        size_t before = radalt.host.calls().size();
        double v = Call(needle, altitude);
        EXPECT_EQ(radalt.host.calls().size(), before + 1);
        EXPECT_EQ(radalt.host.calls().back(), (ServiceCall{40, {reinterpret_cast<uintptr_t>(radalt.own_variable)}}));
        return v;
    }
};

TEST_F(RadaltValues, NeedlesReadTheHeightEachParkedAtFiftyOutsideItsRange) {
    struct Case { double altitude, ground; double short_value, long_value; double height; };
    const double h100 = RadarHeight(100.0, 0.0), h254 = RadarHeight(254.0, 0.0);
    const Case cases[] = {
        {2.0, 0.0, 0.0, 50.0, 0.0},
        {102.0, 25600.0, 0.0, 50.0, 0.0},          // 100 m of ground
        {100.0, 0.0, h100, 50.0, 32.152232},
        {254.0, 0.0, 50.0, h254, 82.677168},
        {1.0, 0.0, 0.0, 50.0, -0.328084},
        {500.0, 25600.0, 50.0, 110.0, 130.577432},
        {NaN, 0.0, 0.0, 50.0, NaN},
        {0.0, NaN, 0.0, 50.0, NaN},
        {Inf, 0.0, 50.0, 110.0, Inf},
        {-Inf, 0.0, 0.0, 50.0, -Inf},
        {100.0, Inf, 0.0, 50.0, -Inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("altitude " + std::to_string(c.altitude) + ", ground " + std::to_string(c.ground));
        if (std::isfinite(c.height)) {
            EXPECT_NEAR(RadarHeight(c.altitude, c.ground), c.height, 1e-9);
        }
        EXPECT_TRUE(Same(Value(short_needle, c.altitude, c.ground), c.short_value));
        EXPECT_TRUE(Same(Value(long_needle, c.altitude, c.ground), c.long_value));
    }
}

TEST_F(RadaltValues, ABoundItselfPassesUnchanged) {
    for (double height : {0.0, 50.0, 110.0}) {
        double a = AltitudeFor(height);
        if (std::isnan(a)) continue;  // no altitude gives exactly this height
        SCOPED_TRACE("height " + std::to_string(height));
        EXPECT_TRUE(Same(Value(short_needle, a, 0.0), std::min(height, 50.0)));
        EXPECT_TRUE(Same(Value(long_needle, a, 0.0), std::max(height, 50.0)));
    }
}

// A stand-in host whose ground rises on every refresh: each routine refreshes once per call
// and uses what that refresh left, whichever needle ran before it.
TEST_F(RadaltValues, EachCallRefreshesTheGroundBeforeReadingIt) {
    int refreshes = 0;
    radalt.host.on_refresh = [&](ModuleVariable* v) { v->value.f64 = 256.0 * 10.0 * ++refreshes; };
    for (int frame = 1; frame <= 3; ++frame) {
        // Heights chosen to stay inside each needle's range, so every result is the height.
        EXPECT_TRUE(Same(Call(short_needle, 150.0), RadarHeight(150.0, 2560.0 * (2 * frame - 1))));
        EXPECT_TRUE(Same(Call(long_needle, 300.0), RadarHeight(300.0, 2560.0 * (2 * frame))));
    }
    EXPECT_EQ(refreshes, 6);
}

// ---------------------------------------------------------------------------------------------
// Both: the results do not depend on the x87 precision the host process has set.

TEST(ValueRoutinesUnderX87Precision, GiveTheSameBitsAtSinglePrecision) {
    InstalledGauge vor{Vor1File};
    InstalledGauge radalt{RadaltFile};
    auto run = [&] {
        std::vector<double> out;
        RecordingHost::current = &vor.host;
        out.push_back(Call(vor.module.needle(1), 12.345678));
        out.push_back(Call(vor.module.needle(2), 98.7654321));
        out.push_back(Call(vor.module.needle(3), 12345.678));
        RecordingHost::current = &radalt.host;
        radalt.host.on_refresh = [](ModuleVariable* v) { v->value.f64 = 12345.6789; };
        out.push_back(Call(radalt.module.needle(1), 123.456789));
        out.push_back(Call(radalt.module.needle(2), 298.7654321));
        return out;
    };
    std::vector<double> normal = run();
    unsigned int saved = _controlfp(0, 0);
    _controlfp(_PC_24, _MCW_PC);
    std::vector<double> single = run();
    _controlfp(saved, _MCW_PC);
    for (size_t i = 0; i < normal.size(); ++i) EXPECT_TRUE(Same(single[i], normal[i])) << "result " << i;
}

}  // namespace
