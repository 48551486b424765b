// The host driving the two real gauges: where the needles stand and what the picture shows
// there, how turn limits, NaN and failures hold needles, what clicks yield, and what kill
// leaves in the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/gauge_host.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

constexpr double Pi = 3.14159265358979323846;

const char* Vor1 = "QEL_M9R.vor1.gau";
const char* Radalt = "QEL_M9R.radalt.gau";

struct Gauge {
    GaugeHost host;
    Gauge(const char* file, std::vector<std::pair<uint32_t, double>> sets = {}) {
        for (auto [t, v] : sets) host.set(t, v);
        host.load(ModuleFile(file));
        host.start();
    }
    ~Gauge() {
        if (host.started()) host.stop();
        host.unload();
    }
    double angle(int needle) { return host.needles().at(needle).angle; }
};

// Clockwise from straight right, the host's angle convention.
double Direction(PixelPoint from, PixelPoint to) { return std::atan2(to.y - from.y, to.x - from.x) * 180 / Pi; }

double AngleGap(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

int Brightness(const Canvas& c, double x, double y) {
    const Rgba p = Unpremultiply(c.at(int(x), int(y)));
    return p.r + p.g + p.b;
}

// Altitude in metres that gives a radar height in tens of feet, over ground at 0.
double Altitude(double tens_of_feet) { return tens_of_feet * 10 / 3.28084 + 2; }

}  // namespace

struct ScaleCase {
    const char* name;
    double altitude;
    int needle;  // 0 ShortNeedle, 1 LongNeedle
    PixelPoint point;
};

class RadaltScalePoint : public testing::TestWithParam<ScaleCase> {};

// A value on a scale entry puts the needle on that entry's point, and the picture shows the
// needle along that ray (brighter there than with the needle parked elsewhere).
TEST_P(RadaltScalePoint, NeedleLiesOnThePointOfItsValue) {
    const ScaleCase& c = GetParam();
    const PixelPoint pivot{143, 145};
    Gauge at(Radalt, {{73, c.altitude}});
    at.host.settle();
    EXPECT_LT(AngleGap(at.angle(c.needle), Direction(pivot, c.point)), 0.05) << c.name;

    // The same needle pointing the opposite way leaves the ray dark.
    Gauge away(Radalt, {{73, c.needle == 1 ? Altitude(c.point.x > 143 ? 60 : 100) : Altitude(c.point.x < 143 ? 35 : 2)}});
    away.host.settle();
    // Within the needle, clear of the numerals and of the inner scale's end lines.
    const double reach = c.needle == 1 ? 90 : 35;
    const double d = Direction(pivot, c.point) * Pi / 180;
    const double x = pivot.x + 0.5 + reach * std::cos(d), y = pivot.y + 0.5 + reach * std::sin(d);
    EXPECT_GT(Brightness(at.host.picture(), x, y) - Brightness(away.host.picture(), x, y), 150)
        << c.name << " at pixel (" << int(x) << ", " << int(y) << ")";
}

INSTANTIATE_TEST_SUITE_P(, RadaltScalePoint, testing::Values(
    ScaleCase{"LongAt80", Altitude(80), 1, {103, 25}},
    ScaleCase{"LongAt100", Altitude(100), 1, {269, 146}},
    ScaleCase{"LongHeldAt110", 500, 1, {216, 247}},
    ScaleCase{"ShortAt0", 2, 0, {68, 145}},
    ScaleCase{"ShortAt20", Altitude(20), 0, {167, 74}}),
    [](const testing::TestParamInfo<ScaleCase>& i) { return std::string(i.param.name); });

// Between two entries the direction turns clockwise from the lower to the higher: 90 lies
// past twelve o'clock, halfway round the 108.9 degrees from 80 to 100.
TEST(RadaltScale, BetweenEntriesTheNeedleTurnsClockwiseInProportion) {
    Gauge g(Radalt, {{73, Altitude(90)}});
    g.host.settle();
    const PixelPoint pivot{143, 145};
    const double from = Direction(pivot, {103, 25}), to = Direction(pivot, {269, 146});
    double sweep = std::fmod(to - from + 360, 360);
    EXPECT_LT(AngleGap(g.angle(1), from + sweep / 2), 0.05);
    EXPECT_GT(std::remainder(g.angle(1) - from, 360), 0);  // clockwise of 80
}

// The single pointer turns at most 30 degrees an update, the short way round; the card and
// the double pointer, without a limit, arrive at once.
TEST(Vor1TurnLimit, SinglePointerTurnsThirtyDegreesAnUpdateTheShortWay) {
    Gauge g(Vor1, {{84, 0}, {45, 0}, {25, 0}});
    g.host.frame();
    // Heading 0: the card stands at 360 = 0, so the single pointer aims at 90.
    EXPECT_NEAR(g.angle(0), 0, 1e-9);
    EXPECT_NEAR(g.angle(2), 30, 1e-9);
    g.host.frame();
    g.host.frame();
    EXPECT_NEAR(g.angle(2), 90, 1e-9);
    g.host.frame();
    EXPECT_NEAR(g.angle(2), 90, 1e-9);

    // Aim 40 degrees counter-clockwise of where it stands (tail on the mark -40, arrowhead
    // at 50): two updates, backwards.
    g.host.set(25, -40 * 182.042);
    g.host.frame();
    EXPECT_NEAR(g.angle(2), 90 - 30, 1e-6);
    g.host.frame();
    EXPECT_NEAR(g.angle(2), 90 - 40, 1e-6);
}

TEST(Vor1FlagWord, FlagBitParksTheSinglePointerAtZero) {
    Gauge g(Vor1, {{84, 135}, {25, 10000}, {55, 8}});
    g.host.settle();
    EXPECT_NEAR(g.angle(2), 0, 1e-9);
    g.host.set(55, 7);  // every bit but bit 3
    g.host.settle();
    EXPECT_GT(AngleGap(g.angle(2), 0), 1);
}

TEST(Vor1NaN, NaNHeadingLeavesEveryNeedleWhereItWas) {
    Gauge g(Vor1, {{84, 100}, {45, 30}, {25, 9000}});
    g.host.settle();
    const std::vector<NeedleState> before = g.host.needles();
    g.host.set(84, std::nan(""));
    g.host.settle();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(std::isnan(g.host.needles()[i].value)) << i;
        EXPECT_EQ(g.host.needles()[i].angle, before[i].angle) << i;
    }
    g.host.set(84, 200);
    g.host.settle();
    EXPECT_NEAR(g.angle(0), 160, 1e-9);
}

TEST(Vor1Failures, AFailureInTheListFreezesTheNeedles) {
    Gauge g(Vor1, {{84, 10}});
    g.host.settle();
    const double card = g.angle(0);
    g.host.fail(13);
    g.host.set(84, 70);
    g.host.settle();
    EXPECT_EQ(g.angle(0), card);
    EXPECT_TRUE(g.host.needles()[0].frozen);
    g.host.fail(13, false);
    g.host.fail(99);  // a key no list names
    g.host.settle();
    EXPECT_NEAR(g.angle(0), 290, 1e-9);
}

struct ClickCase {
    const char* name;
    const char* module;
    int x, y;
    int area;         // -1: outside the gauge
    uint32_t event;   // 0: none
    int32_t cursor;
    double scale = 1;  // (x, y) is a pixel of the frame drawn at this scale
};

class Click : public testing::TestWithParam<ClickCase> {};

TEST_P(Click, FindsTheAreaUnderThePixel) {
    const ClickCase& c = GetParam();
    Gauge g(c.module);
    g.host.set_scale(c.scale);
    const ClickResult r = c.scale == 1 ? g.host.click(c.x, c.y) : g.host.click_frame(c.x, c.y);
    EXPECT_EQ(r.inside, c.area >= 0);
    EXPECT_EQ(r.area, c.area);
    EXPECT_EQ(r.sends_event ? r.record.event_id : 0u, c.event);
    if (c.area >= 0) {
        EXPECT_EQ(r.record.cursor, c.cursor);
    }
}

INSTANTIATE_TEST_SUITE_P(, Click, testing::Values(
    ClickCase{"KnobLeftHalf", Vor1, 10, 230, 1, 0x1007E, 2},
    ClickCase{"KnobRightHalf", Vor1, 40, 230, 2, 0x1007F, 1},
    ClickCase{"KnobLeftHalfLastColumn", Vor1, 26, 207, 1, 0x1007E, 2},
    ClickCase{"GapBetweenHalves", Vor1, 27, 230, 0, 0, -1},
    ClickCase{"BelowTheKnobAreas", Vor1, 10, 261, 0, 0, -1},
    ClickCase{"Face", Vor1, 125, 124, 0, 0, -1},
    ClickCase{"LeftOfTheGauge", Vor1, -1, 230, -1, 0, 0},
    ClickCase{"BelowTheGauge", Vor1, 10, 262, -1, 0, 0},
    // At 0.72 a frame pixel reaches the gauge pixel under its centre: the left half's last
    // column 26 ends in frame column 18, the gap 27 is column 19, the right half (28 to 54)
    // is columns 20 to 39. Frame row 188 is gauge row 261, the last; 189 is past the frame.
    ClickCase{"KnobLeftHalfAt072", Vor1, 0, 170, 1, 0x1007E, 2, 0.72},
    ClickCase{"KnobLeftHalfLastColumnAt072", Vor1, 18, 170, 1, 0x1007E, 2, 0.72},
    ClickCase{"GapBetweenHalvesAt072", Vor1, 19, 170, 0, 0, -1, 0.72},
    ClickCase{"KnobRightHalfFirstColumnAt072", Vor1, 20, 170, 2, 0x1007F, 1, 0.72},
    ClickCase{"KnobRightHalfLastColumnAt072", Vor1, 39, 170, 2, 0x1007F, 1, 0.72},
    ClickCase{"RightOfTheKnobAt072", Vor1, 40, 170, 0, 0, -1, 0.72},
    ClickCase{"KnobTopRowAt072", Vor1, 10, 149, 1, 0x1007E, 2, 0.72},
    ClickCase{"AboveTheKnobAt072", Vor1, 10, 148, 0, 0, -1, 0.72},
    ClickCase{"LastRowAt072", Vor1, 10, 188, 0, 0, -1, 0.72},
    ClickCase{"BelowTheGaugeAt072", Vor1, 10, 189, -1, 0, 0, 0.72},
    ClickCase{"KnobRightHalfAt2p5", Vor1, 70, 600, 2, 0x1007F, 1, 2.5},
    ClickCase{"GapBetweenHalvesAt2p5", Vor1, 69, 600, 0, 0, -1, 2.5},
    ClickCase{"RadaltFace", Radalt, 143, 145, 0, 0, -1},
    ClickCase{"RadaltCorner", Radalt, 285, 290, 0, 0, -1}),
    [](const testing::TestParamInfo<ClickCase>& i) { return std::string(i.param.name); });

// Kill gives back every host-managed field the host wrote; the mouse areas are no longer live.
TEST(Kill, LeavesTheHostManagedFieldsZero) {
    Gauge g(Vor1, {{84, 45}, {55, 8}});
    g.host.settle();
    g.host.stop();
    const GaugeInfo& m = g.host.gauge();
    const StaticImageElement* background = reinterpret_cast<const StaticImageElement*>(uintptr_t(m.elements[0].address));
    EXPECT_EQ(background->image, nullptr);
    for (const ElementInfo& e : m.elements) {
        if (!e.needle) continue;
        const ModuleVariable& s = reinterpret_cast<const NeedleElement*>(uintptr_t(e.address))->source;
        EXPECT_EQ(s.binding[0] | s.binding[1], 0u) << e.path;
        EXPECT_EQ(s.value.f64, 0.0) << e.path;
        EXPECT_EQ(s.previous_value.f64, 0.0) << e.path;
    }
    EXPECT_FALSE(g.host.click(10, 230).live);
}

// The checker's verdict on the real modules: every check passes, by the host's contract and
// by our own stricter profile alike.
TEST(Checker, BothGaugesPassEveryCheckOfBothProfiles) {
    const std::string modules = " \"" + ModuleFile(Vor1) + "\" \"" + ModuleFile(Radalt) + "\"";
    for (const char* profile : {"", "--profile ours "}) {
        const ToolRun r = Gaugehost(std::string("check ") + profile + modules);
        EXPECT_EQ(r.status, 0u) << r.out << r.err;
        size_t passes = 0;
        for (size_t at = r.out.find(" passed, 0 failed, 0 warnings, 0 skipped"); at != std::string::npos;
             at = r.out.find(" passed, 0 failed, 0 warnings, 0 skipped", at + 1))
            ++passes;
        EXPECT_EQ(passes, 2u) << profile << r.out;
        EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    }
}
