// The live view's flight clock and the side panel's wrapping, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/flight.h"
#include "run/view_flight.h"
#include "run/view_window.h"

namespace gaugehost {
namespace {

// What is done to the clock, in order.
struct Op {
    char what;  // r run (x real seconds), t toggle, s step (x updates), k seek (x seconds), f seek to a fraction, + faster, - slower
    double x = 0;
};

struct ClockCase {
    const char* name;
    std::vector<Op> ops;
    int64_t update;
    bool paused;
    double speed = 1;
};

// A 10 s flight from 5 s, at 18 updates a second: updates 0 to 180.
const Profile Flight = ParseProfile("time,84\n5,0\n15,100\n", "flight.csv");

const ClockCase ClockCases[] = {
    {"StartsAtTheFirstUpdateRunningAtOne", {}, 0, false},
    {"RunsRealTimeAtItsSpeed", {{'r', 1}}, 18, false},
    {"RunsFourTimesAfterTwoSpeedsUp", {{'+'}, {'+'}, {'r', 0.5}}, 36, false, 4},
    {"RunsAQuarterAtTheSlowest", {{'-'}, {'-'}, {'r', 4}}, 18, false, 0.25},
    {"SpeedStopsAtEight", {{'+'}, {'+'}, {'+'}, {'+'}, {'+'}, {'+'}}, 0, false, 8},
    {"SpeedStopsAtAQuarter", {{'-'}, {'-'}, {'-'}, {'-'}}, 0, false, 0.25},
    {"PausedDoesNotRun", {{'t'}, {'r', 5}}, 0, true},
    {"StopsPausedAtTheEnd", {{'r', 60}}, 180, true},
    {"RunAtTheEndStartsAgain", {{'r', 60}, {'t'}}, 0, false},
    {"StepPausesAndMovesOneUpdate", {{'r', 1}, {'s', 1}}, 19, true},
    {"StepsBack", {{'r', 1}, {'s', -1}, {'s', -1}}, 16, true},
    {"StepGoesNoFurtherBackThanTheStart", {{'s', -3}}, 0, true},
    {"StepGoesNoFurtherThanTheEnd", {{'k', 15}, {'s', 1}}, 180, true},
    {"StepFromBetweenUpdatesCountsFromTheOneShown", {{'k', 5.03}, {'s', 1}}, 1, true},
    {"SeekKeepsItRunning", {{'f', 0.5}}, 90, false},
    {"SeekKeepsItPaused", {{'t'}, {'f', 0.5}}, 90, true},
    {"SeekHeldWithinTheFlight", {{'f', 1.5}}, 180, false},
    {"SeekBeforeTheStartGoesToIt", {{'r', 2}, {'k', -4}}, 0, false},
};

class ClockTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockTest, StandsWhereItWasSent) {
    const ClockCase& c = GetParam();
    FlightClock clock(Flight, 18);
    for (const Op& op : c.ops) switch (op.what) {
        case 'r': clock.run(op.x); break;
        case 't': clock.toggle(); break;
        case 's': clock.step(int(op.x)); break;
        case 'k': clock.seek(op.x); break;
        case 'f': clock.seek_fraction(op.x); break;
        case '+': clock.faster(); break;
        case '-': clock.slower(); break;
        default: FAIL() << "no op '" << op.what << "'";
    }
    EXPECT_EQ(clock.update(), c.update);
    EXPECT_EQ(clock.paused(), c.paused);
    EXPECT_EQ(clock.speed(), c.speed);
}

INSTANTIATE_TEST_SUITE_P(Flight, ClockTest, testing::ValuesIn(ClockCases), [](const auto& info) { return info.param.name; });

// A step lands on the update's own time, so the values the view shows are the ones play sets
// for that update, not those of a moment between two.
TEST(FlightClock, StepLandsOnTheUpdatesOwnTime) {
    FlightClock clock(Flight, 18);
    clock.seek(5.2);
    clock.step(1);
    EXPECT_EQ(clock.time(), UpdateTime(Flight, 18, 4));
    EXPECT_EQ(UpdateAt(Flight, 18, clock.time()), 4);
}

struct WrapCase {
    const char* name;
    const char* text;
    size_t columns, indent;
    std::vector<std::string> lines;
};

const WrapCase WrapCases[] = {
    {"FitsOnOneLine", "vor1: 84=135", 20, 0, {"vor1: 84=135"}},
    {"BreaksBetweenWords", "vor1: 330.0 315.0 169.9", 12, 0, {"vor1: 330.0", "315.0 169.9"}},
    {"IndentsTheLinesAfterTheFirst", "vor1: 330.0 315.0 169.9", 12, 2, {"vor1: 330.0", "  315.0", "  169.9"}},
    {"KeepsTheSpacesBetweenColumns", "> 84    135", 20, 0, {"> 84    135"}},
    {"DropsTheSpacesAtABreak", "84=135     45=45", 8, 0, {"84=135", "45=45"}},
    {"CutsAWordLongerThanALine", "radalt-small:", 5, 0, {"radal", "t-sma", "ll:"}},
    {"ALineExactlyFull", "abcde fghij", 5, 0, {"abcde", "fghij"}},
};

class WrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, NoLineIsLongerThanItsColumns) {
    const WrapCase& c = GetParam();
    const std::vector<std::string> lines = WrapWords(c.text, c.columns, c.indent);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) EXPECT_LE(line.size(), c.columns) << line;
}

INSTANTIATE_TEST_SUITE_P(SidePanel, WrapTest, testing::ValuesIn(WrapCases), [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace gaugehost
