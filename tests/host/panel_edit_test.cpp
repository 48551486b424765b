// Placing by hand: the model the view drives (run/panel_edit.h), its snapping, holding to
// the panel, aspect and undo, and the panel file written back (RewritePanel) with nothing
// but the numbers that moved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/panel_json.h"
#include "run/panel_edit.h"

using namespace gaugehost;

namespace {

// A 600 by 300 panel: a 100 by 100 gauge at (100, 50) and another at (300, 50), drawn as
// they are; a third whose gauge has not given a frame yet.
PanelEdit ThreeOnAPanel() {
    PanelEdit e(600, 300);
    e.add({});
    e.add({});
    e.add({450, 200, 0, 0});
    e.know(0, 100, 100, {100, 50, 100, 100}, 4);
    e.know(1, 100, 100, {300, 50, 100, 100}, 4);
    return e;
}

// One move of the second placement by (dx, dy), grabbed by its middle.
PanelBox Dragged(PanelEdit& e, int dx, int dy) {
    e.press(350, 100);
    e.drag(350 + dx, 100 + dy, false);
    e.release();
    return e.box(1);
}

struct MoveCase {
    const char* name;
    int dx, dy;
    int x, y;                   // where it ends
    std::vector<Guide> guides;  // the lines it then meets
};

class Moves : public testing::TestWithParam<MoveCase> {};

TEST_P(Moves, SnapToEdgesAndCentresNearbyAndStayOnThePanel) {
    const MoveCase& c = GetParam();
    PanelEdit e = ThreeOnAPanel();
    const PanelBox b = Dragged(e, c.dx, c.dy);
    EXPECT_EQ(b, (PanelBox{c.x, c.y, 100, 100}));
    EXPECT_EQ(e.guides(), c.guides);
}

INSTANTIATE_TEST_SUITE_P(, Moves, testing::Values(
    // Its left edge 3 pixels from the other's right: onto it. Both tops at 50 meet too.
    MoveCase{"LeftEdgeOntoNeighboursRight", -97, 0, 200, 50, {{true, 200}, {true, 300}, {false, 50}, {false, 100}, {false, 150}}},
    MoveCase{"SixPixelsAwayStaysPut", -94, 0, 206, 50, {{false, 50}, {false, 100}, {false, 150}}},
    MoveCase{"CentreOntoPanelCentre", -48, 0, 250, 50, {{true, 300}, {false, 50}, {false, 100}, {false, 150}}},
    MoveCase{"RightEdgeOntoPanelEdge", 197, 0, 500, 50, {{true, 600}, {false, 50}, {false, 100}, {false, 150}}},
    MoveCase{"TopNearlyLevelSnapsLevel", 60, 2, 360, 50, {{false, 50}, {false, 100}, {false, 150}}},
    MoveCase{"BottomOntoPanelBottom", 60, 147, 360, 200, {{false, 300}}},
    // Far past an edge, it stops at the edge.
    MoveCase{"HeldAtLeftAndTop", -900, -900, 0, 0, {{true, 0}, {true, 100}, {false, 0}, {false, 50}, {false, 100}}},
    MoveCase{"HeldAtRightAndBottom", 900, 900, 500, 200, {{true, 600}, {false, 300}}}
), [](const auto& info) { return std::string(info.param.name); });

TEST(PanelEdit, NudgesMoveExactlyWithoutSnappingAndStopAtTheEdge) {
    PanelEdit e = ThreeOnAPanel();
    e.select(1);
    EXPECT_TRUE(e.nudge(-96, 0));  // 4 from the neighbour's edge: a nudge does not snap
    EXPECT_EQ(e.box(1).x, 204);
    EXPECT_TRUE(e.nudge(296, 0));
    EXPECT_EQ(e.box(1).x, 500);
    EXPECT_FALSE(e.nudge(1, 0));   // at the edge already: no step
    EXPECT_EQ(e.box(1).x, 500);
}

TEST(PanelEdit, BoxLargerThanThePanelKeepsItsTopLeftCorner) {
    PanelEdit e(100, 80);
    e.add({});
    e.know(0, 250, 262, {5, 5, 250, 262}, 4);
    e.select(0);
    e.nudge(3, 3);
    EXPECT_EQ(e.box(0), (PanelBox{0, 0, 250, 262}));
}

struct ResizeCase {
    const char* name;
    PanelBox start;          // of a gauge whose Background is 200 by 100
    int press_x, press_y;    // on a corner
    int to_x, to_y;
    bool free;
    PanelBox end;
};

class Resizes : public testing::TestWithParam<ResizeCase> {};

TEST_P(Resizes, FromACornerKeepTheAspectUnlessFreeAndKeepToThePanelAndScales) {
    const ResizeCase& c = GetParam();
    PanelEdit e(1000, 600);
    e.add({});
    e.know(0, 200, 100, c.start, 4);
    e.select(0);
    ASSERT_TRUE(e.press(c.press_x, c.press_y));
    EXPECT_NE(e.grip_at(c.press_x, c.press_y), PanelEdit::Grip::Move);
    e.drag(c.to_x, c.to_y, c.free);
    EXPECT_TRUE(e.release());
    EXPECT_EQ(e.box(0), c.end);
}

INSTANTIATE_TEST_SUITE_P(, Resizes, testing::Values(
    ResizeCase{"BottomRightWiderKeepsProportions", {100, 100, 200, 100}, 299, 199, 399, 199, false, {100, 100, 300, 150}},
    // Dragged further down than across, for its size: the height leads.
    ResizeCase{"BottomRightTallerKeepsProportions", {100, 100, 200, 100}, 299, 199, 309, 259, false, {100, 100, 320, 160}},
    // Only across, narrower: the height follows, and does not hold the width.
    ResizeCase{"BottomRightNarrowerAcrossAlone", {100, 100, 200, 100}, 299, 199, 199, 199, false, {100, 100, 100, 50}},
    ResizeCase{"TopLeftKeepsTheOppositeCorner", {100, 100, 200, 100}, 100, 100, 180, 140, false, {180, 140, 120, 60}},
    ResizeCase{"ShiftResizesEachWayAlone", {100, 100, 200, 100}, 299, 199, 399, 219, true, {100, 100, 300, 120}},
    // A stretched box keeps its own proportions, not the gauge's.
    ResizeCase{"StretchedKeepsItsOwn", {100, 100, 200, 50}, 299, 149, 499, 149, false, {100, 100, 400, 100}},
    // The panel's bottom stops it, and the width follows the height it may have.
    ResizeCase{"HeldByThePanelEdge", {100, 400, 200, 100}, 299, 499, 999, 499, false, {100, 400, 400, 200}},
    // The view's scales: a quarter to four times the Background.
    ResizeCase{"NoSmallerThanAQuarter", {100, 100, 200, 100}, 299, 199, 101, 101, false, {100, 100, 50, 25}},
    ResizeCase{"NoLargerThanFourTimes", {0, 0, 200, 100}, 199, 99, 999, 99, false, {0, 0, 800, 400}}
), [](const auto& info) { return std::string(info.param.name); });

TEST(PanelEdit, AResizeSnapsTheDraggedCornerToAnotherPlacementsEdge) {
    PanelEdit e = ThreeOnAPanel();
    e.select(0);
    e.press(199, 149);                  // the first's bottom-right corner
    e.drag(396, 149, true);             // its right edge 3 short of the second's right
    e.release();
    EXPECT_EQ(e.box(0).width, 300);
    EXPECT_EQ(e.box(0).height, 100);
}

TEST(PanelEdit, PressSelectsTheTopmostAndOutsideDeselects) {
    PanelEdit e(600, 300);
    for (int i = 0; i < 2; ++i) e.add({});
    e.know(0, 100, 100, {0, 0, 100, 100}, 4);
    e.know(1, 100, 100, {50, 50, 100, 100}, 4);
    EXPECT_TRUE(e.press(75, 75));
    e.release();
    EXPECT_EQ(e.selected(), 1);         // drawn last, so on top
    EXPECT_TRUE(e.lower());
    EXPECT_EQ(e.order(), (std::vector<int>{1, 0}));
    EXPECT_EQ(e.placement_at(75, 75), 0);
    EXPECT_FALSE(e.lower());            // at the bottom already
    EXPECT_FALSE(e.press(500, 250));
    EXPECT_EQ(e.selected(), -1);
}

TEST(PanelEdit, TabCyclesThroughPlacementsThatTakePart) {
    PanelEdit e = ThreeOnAPanel();      // the third has no size yet
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        e.select_next(1);
        seen.push_back(e.selected());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 1}));
    e.select_next(-1);
    EXPECT_EQ(e.selected(), 0);
}

TEST(PanelEdit, UndoGoesBackOneStepAtATime) {
    PanelEdit e = ThreeOnAPanel();
    const PanelBox first = e.box(1);
    Dragged(e, 20, 20);
    const PanelBox moved = e.box(1);
    e.nudge(1, 0);
    e.nudge(1, 0);
    e.select(0);
    e.raise();
    // A press that does not move is no step.
    e.press(150, 100);
    e.release();
    EXPECT_EQ(e.order(), (std::vector<int>{1, 0, 2}));
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.order(), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.box(1).x, moved.x + 1);
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.box(1), moved);
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.box(1), first);
    EXPECT_FALSE(e.undo());
}

TEST(PanelEdit, NaturalHeightIsThePanelsOwnForAWidth) {
    PanelEdit e(600, 300);
    e.add({});
    e.know(0, 250, 262, {0, 0, 250, 262}, 4);
    EXPECT_EQ(e.natural_height(0, 180), 189);  // as the panel sizes a width of 180 alone
    EXPECT_EQ(e.natural_height(0, 125), 131);
}

// ---------------------------------------------------------------------------------------
// The file written back.

struct WriteCase {
    const char* name;
    std::string text;
    std::vector<PlacementWrite> writes;
    std::vector<int> order;
    std::string written;
};

class WritesBack : public testing::TestWithParam<WriteCase> {};

TEST_P(WritesBack, OnlyTheNumbersThatMoved) {
    const WriteCase& c = GetParam();
    const std::string written = RewritePanel(c.text, "panel.json", c.writes, c.order);
    EXPECT_EQ(written, c.written);
    // As the sandbox lets a view's panel out.
    EXPECT_TRUE(OnlyPlacesDiffer(ParsePanel(c.text, "panel.json"), ParsePanel(written, "panel.json")));
}

const std::string Laid = R"({
  "height": 300,  "width":600,
  "placements": [
    {"module": "a.gau",   "id": "a", "position": [ 10 ,20 ], "width": 180},
    {
      "id": "b",
      "module": "dir/with, \"quotes\" ]}.gau",
      "position": [300, 0]
    }
  ],
  "variables": {"84": 135.50, "0x37": 8},
  "failures": [13]
}
)";

std::string Swapped(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

const PlacementWrite Unchanged{};

INSTANTIATE_TEST_SUITE_P(, WritesBack, testing::Values(
    WriteCase{"NothingChangedIsTheSameBytes", Laid, {Unchanged, Unchanged}, {0, 1}, Laid},
    WriteCase{"PositionInPlace", Laid, {{std::pair{12, 7}, {}, {}}, Unchanged}, {0, 1},
              Swapped(Laid, "[ 10 ,20 ]", "[ 12 ,7 ]")},
    WriteCase{"WidthReplacedHeightAddedOnItsLine", Laid, {{{}, 200, 210}, Unchanged}, {0, 1},
              Swapped(Laid, "\"width\": 180}", "\"width\": 200, \"height\": 210}")},
    WriteCase{"SizeAddedAsTheFieldsAreLaidOut", Laid, {Unchanged, {{}, 90, {}}}, {0, 1},
              Swapped(Laid, "[300, 0]\n", "[300, 0],\n      \"width\": 90\n")},
    WriteCase{"OrderMovesThePlacementsNotTheirSeparators", R"({"width": 9, "height": 9, "placements": [{"id": "a", "module": "a.gau", "position": [0, 0]},
  {"id": "b", "module": "b.gau", "position": [1, 1]}]})", {Unchanged, {std::pair{2, 2}, {}, {}}}, {1, 0},
              R"({"width": 9, "height": 9, "placements": [{"id": "b", "module": "b.gau", "position": [2, 2]},
  {"id": "a", "module": "a.gau", "position": [0, 0]}]})"},
    // A repeated key: the reader keeps the last, so the last is the one written.
    WriteCase{"RepeatedKeyTheLast", R"({"width": 9, "height": 9, "placements": [{"id": "a", "module": "a.gau", "position": [0, 0], "position": [1, 1]}]})",
              {{std::pair{3, 4}, {}, {}}}, {0},
              R"({"width": 9, "height": 9, "placements": [{"id": "a", "module": "a.gau", "position": [0, 0], "position": [3, 4]}]})"}
), [](const auto& info) { return std::string(info.param.name); });

TEST(WriteBack, RefusesWritesThatDoNotMatchTheFile) {
    EXPECT_THROW(RewritePanel(Laid, "panel.json", {Unchanged}, {0}), HostError);
    EXPECT_THROW(RewritePanel(Laid, "panel.json", {Unchanged, Unchanged}, {0, 0}), HostError);
    // A position the file cannot hold is refused before anything is written.
    EXPECT_THROW(RewritePanel(Laid, "panel.json", {{std::pair{99999, 0}, {}, {}}, Unchanged}, {0, 1}), HostError);
}

// What a module inside the sandbox might write in a view's place: anything but the places
// is kept out.
TEST(WriteBack, OnlyPlacesMayDifferFromThePanelWrittenOver) {
    const PanelFile was = ParsePanel(Laid, "panel.json");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"84\": 135.50", "\"84\": 136"},
             {"\"failures\": [13]", "\"failures\": []"},
             {"\"failures\": [13]", "\"failures\": [13], \"names\": \"our.names.csv\""},
             {"\"module\": \"a.gau\"", "\"module\": \"b.gau\""},
             {"\"id\": \"b\"", "\"id\": \"c\""},
             {"\"width\":600", "\"width\":601"},
         })
        EXPECT_FALSE(OnlyPlacesDiffer(was, ParsePanel(Swapped(Laid, from, to), "panel.json"))) << to;
    EXPECT_TRUE(OnlyPlacesDiffer(was, ParsePanel(Swapped(Laid, "[300, 0]", "[1, 2], \"height\": 40"), "panel.json")));
}

}  // namespace
