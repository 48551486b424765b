// Panels over the fixture modules: the panel file's faults, one simulation for every gauge,
// a loaded copy of its module per placement, and the panel as the tool draws, clicks and
// checks it, with the two-gauge module as a third party's.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/panel_json.h"
#include "read/gauge_model.h"
#include "read/module_image.h"
#include "run/gauge_host.h"
#include "run/panel_host.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

// A panel file beside the fixture modules, as if it lay in their folder.
const std::string Beside = Fixture("panel.json");

std::string Failure(const std::string& text) {
    try {
        PanelHost panel(ParsePanel(text, Beside));
        panel.load();
    } catch (const HostError& e) {
        return e.what();
    }
    return "(no error)";
}

struct FileCase {
    const char* name;
    const char* text;
    const char* says;  // after "FIXTURE_DIR\panel.json"
};

class PanelFileFaults : public testing::TestWithParam<FileCase> {};

TEST_P(PanelFileFaults, NameTheFileAndTheField) {
    const FileCase& c = GetParam();
    const std::string got = Failure(c.text);
    EXPECT_EQ(got.rfind(Beside, 0), 0u) << got;
    EXPECT_NE(got.find(c.says), std::string::npos) << "no '" << c.says << "' in: " << got;
}

#define TWO_GAUGES(gauge) "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a\", \"module\": \"two-gauges.gau\", \"gauge\": " gauge ", \"position\": [0, 0]}]}"
#define ONE_GAUGE(fields) "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a\", \"module\": \"good.gau\", \"position\": [0, 0]" fields "}]"

INSTANTIATE_TEST_SUITE_P(, PanelFileFaults, testing::Values(
    FileCase{"BadJson", "{\"width\": 200,\n  \"height\": }", " line 2, column 13: syntax error"},
    FileCase{"NotAnObject", "[1, 2]", ": the file: wants one JSON object"},
    FileCase{"NumberTooLargeForADouble", "{\"width\": 1e999, \"height\": 100}", ": number overflow parsing '1e999'"},
    FileCase{"MisspeltField", "{\"width\": 200, \"hieght\": 100}", ": hieght: no such field (a panel has width, height, background"},
    FileCase{"NoPlacements", "{\"width\": 200, \"height\": 100}", ": placements: is missing its field 'placements'"},
    FileCase{"ZeroWidth", "{\"width\": 0, \"height\": 100, \"placements\": []}", ": width: wants a whole number from 1 to 8192, not 0"},
    FileCase{"ShortColour", ONE_GAUGE("") ", \"background\": \"#12345\"}", ": background: a colour is #RRGGBB, six hex digits, not '#12345'"},
    FileCase{"BackgroundNeitherColourNorPicture", ONE_GAUGE("") ", \"background\": \"panel.gif\"}", ": background: wants a colour (#RRGGBB) or a .bmp or .png"},
    FileCase{"MissingPicture", ONE_GAUGE("") ", \"background\": \"no-such.png\"}", ": background: " FIXTURE_DIR "\\no-such.png: cannot be opened"},
    FileCase{"PositionOfOneNumber", "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a\", \"module\": \"good.gau\", \"position\": [0, 0]}, "
                                    "{\"id\": \"b\", \"module\": \"good.gau\", \"position\": [3]}]}",
             ": placements[1].position: wants [x, y], two whole numbers of panel pixels, not [3]"},
    FileCase{"MisspeltPlacementField", ONE_GAUGE(", \"heigth\": 20") "}", ": placements[0].heigth: no such field (a placement has id, module, gauge"},
    FileCase{"IdWithASpace", "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a b\", \"module\": \"good.gau\", \"position\": [0, 0]}]}",
             ": placements[0].id: 'a b' may hold letters, digits"},
    FileCase{"DuplicateId", "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a\", \"module\": \"good.gau\", \"position\": [0, 0]}, "
                            "{\"id\": \"a\", \"module\": \"good.gau\", \"position\": [50, 0]}]}",
             ": placements[1].id: 'a' is the id of placements[0] already"},
    FileCase{"GaugeOfNeitherKind", ONE_GAUGE(", \"gauge\": true") "}", ": placements[0].gauge: wants a gauge name (a string, exact) or an index"},
    FileCase{"WidthNotWhole", ONE_GAUGE(", \"width\": 80.5") "}", ": placements[0].width: wants a whole number from 1 to 8192, not 80.5"},
    FileCase{"VariableNotAToken", ONE_GAUGE("") ", \"variables\": {\"heading\": 90}}", ": variables.heading: 'heading' is not a token"},
    FileCase{"FlagWordNotWhole", ONE_GAUGE("") ", \"variables\": {\"55\": 1.5}}", ": variables.55: the flag word is a whole number"},
    FileCase{"NamesNotAPath", ONE_GAUGE("") ", \"names\": 7}", ": names: wants a non-empty string, not 7"},
    FileCase{"NegativeFailureKey", ONE_GAUGE("") ", \"failures\": [-1]}", ": failures[0]: wants a failure key"},
    FileCase{"ModuleNotThere", "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a\", \"module\": \"no-such.gau\", \"position\": [0, 0]}]}",
             ": placements[0].module: " FIXTURE_DIR "\\no-such.gau: cannot be opened"},
    FileCase{"GaugeNameNotExact", TWO_GAUGES("\"Runtime\""), ": placements[0].gauge: two-gauges.gau has no gauge named 'Runtime'; it has: runtime, second"},
    FileCase{"GaugeIndexPastTheEnd", TWO_GAUGES("2"), ": placements[0].gauge: two-gauges.gau has no gauge at index 2; it has 2: runtime, second"}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// named-one.gau's gauges are named "1" and "0", in that order. A placement's gauge is found by
// the host's one rule for words, a name first, whether the file writes a number or a string;
// the gauge the checks and the view take it for (PlacedGauge) is the one the panel drives, and
// the one --gauge drives given the same words.
struct PlacedCase {
    const char* name;
    const char* gauge;  // as the panel file writes it
    const char* words;  // as --gauge gives it
    const char* drives;
};

class PlacedGaugeChoice : public testing::TestWithParam<PlacedCase> {};

TEST_P(PlacedGaugeChoice, IsTheGaugeTheNameGivesEverywhere) {
    const PlacedCase& c = GetParam();
    const PanelFile file = ParsePanel(std::string(R"({"width": 100, "height": 40, "placements": [)") +
                                          R"({"id": "a", "module": "named-one.gau", "position": [0, 0], "gauge": )" + c.gauge + "}]}",
                                      Beside);
    std::string error, why;
    const auto image = ModuleImage::FromFile(Fixture("named-one.gau"), error);
    ASSERT_TRUE(image) << error;
    const GaugeModel model = WalkModule(*image);
    const GaugeInfo* judged = PlacedGauge(file.placements[0], model, why);
    ASSERT_TRUE(judged) << why;
    EXPECT_EQ(judged->gauge_name, c.drives);

    PanelHost panel(file);
    panel.load();
    EXPECT_EQ(panel.host(0).gauge().gauge_name, c.drives);
    EXPECT_EQ(panel.host(0).gauge().index, judged->index);
    panel.unload();

    GaugeHost alone;
    alone.choose_gauge(c.words);
    alone.load(Fixture("named-one.gau"));
    EXPECT_EQ(alone.gauge().gauge_name, c.drives);
    alone.unload();
}

INSTANTIATE_TEST_SUITE_P(, PlacedGaugeChoice, testing::Values(
    PlacedCase{"NumberOne", "1", "1", "1"},
    PlacedCase{"StringOne", "\"1\"", "1", "1"},
    PlacedCase{"NumberZero", "0", "0", "0"},
    PlacedCase{"StringZero", "\"0\"", "0", "0"}),
    [](const testing::TestParamInfo<PlacedCase>& i) { return std::string(i.param.name); });

// One panel of two modules that both read variable 84: the fixture's dial (needles on 84
// and 73) and the two-gauge module's first gauge (a needle on 84), at twice its size.
PanelFile TwoModules() {
    return ParsePanel(R"({"width": 200, "height": 100, "background": "#203040", "placements": [
        {"id": "dial", "module": "good.gau", "position": [10, 10]},
        {"id": "runtime", "module": "two-gauges.gau", "gauge": "runtime", "position": [100, 20], "width": 80}],
        "variables": {"84": 90}})", Beside);
}

std::vector<double> ValuesOf(const GaugeHost& host, uint32_t token) {
    std::vector<double> out;
    for (const NeedleState& n : host.needles())
        if (n.element->record.source.token == token) out.push_back(n.value);
    return out;
}

// What a gauge alone shows with variable 84 at `value`.
std::vector<double> Alone(const std::string& module, const std::string& gauge, double value) {
    GaugeHost host;
    host.set(84, value);
    host.choose_gauge(gauge);
    host.load(Fixture(module));
    host.start();
    host.settle();
    std::vector<double> v = ValuesOf(host, 84);
    host.stop();
    host.unload();
    return v;
}

// Each gauge alone first: a module loaded twice in one process would share its records.
TEST(Panel, OneVariableReachesEveryGaugeThatReadsIt) {
    const auto dial90 = Alone("good.gau", "", 90), dial200 = Alone("good.gau", "", 200);
    const auto runtime90 = Alone("two-gauges.gau", "runtime", 90), runtime200 = Alone("two-gauges.gau", "runtime", 200);
    ASSERT_NE(dial90, dial200);
    ASSERT_NE(runtime90, runtime200);
    PanelHost panel(TwoModules());
    panel.load();
    panel.start();
    panel.settle();
    EXPECT_EQ(ValuesOf(panel.host(0), 84), dial90);
    EXPECT_EQ(ValuesOf(panel.host(1), 84), runtime90);
    panel.set(84, 200);
    panel.frame();
    EXPECT_EQ(ValuesOf(panel.host(0), 84), dial200);
    EXPECT_EQ(ValuesOf(panel.host(1), 84), runtime200);
    panel.stop();
    panel.unload();
}

// Later placements over earlier ones, each at its own size; a click reaches the gauge pixel
// under it.
TEST(Panel, ComposesEachPlacementAtItsSizeAndClicksReachItsGauge) {
    PanelHost panel(TwoModules());
    panel.load();
    panel.start();
    panel.settle();
    const Canvas& p = panel.picture();
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 100);
    EXPECT_EQ(p.at(0, 0), PackOpaque(0x20, 0x30, 0x40));
    const Canvas& dial = panel.host(0).picture();
    const Canvas& twice = panel.host(1).picture();  // drawn at scale 2: exactly its place
    ASSERT_EQ(twice.width, 80);
    // Where a frame is opaque the panel holds its very pixels.
    int opaque = 0;
    auto same = [&](const Canvas& frame, int left, int top) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                if (frame.at(x, y) >> 24 != 255) continue;
                ++opaque;
                ASSERT_EQ(p.at(left + x, top + y), frame.at(x, y)) << x << ", " << y;
            }
    };
    same(dial, 10, 10);
    same(twice, 100, 20);
    EXPECT_GT(opaque, 3000);
    // The dial's knob area: gauge box (0, 20) 10 by 10, event 0x11.
    const SubjectClick knob = panel.click(10 + 5, 10 + 25);
    EXPECT_EQ(knob.gauge, 0);
    EXPECT_EQ(knob.pixel.x, 5);
    EXPECT_EQ(knob.pixel.y, 25);
    EXPECT_TRUE(knob.result.sends_event);
    EXPECT_EQ(knob.result.record.event_id, 0x11u);
    // Twice the size: panel pixels 100 and 101 are both gauge pixel 0.
    EXPECT_EQ(panel.click(101, 21).pixel.x, 0);
    EXPECT_EQ(panel.click(102, 21).pixel.x, 1);
    EXPECT_EQ(panel.click(99, 21).gauge, -1);
    panel.stop();
    panel.unload();
}

// Where placements overlap, the one drawn last takes the click; at a scale that is no whole
// number, the gauge pixel is the one that holds the panel pixel's centre. "over" is the
// dial at 1.5 times its size (60 by 45), over "under"'s knob (gauge box (0, 20) 10 by 10).
TEST(Panel, ClickReachesTheLastPlacementDrawnAtThePixelsCentre) {
    PanelHost panel(ParsePanel(R"({"width": 100, "height": 60, "placements": [
        {"id": "under", "module": "good.gau", "position": [0, 0]},
        {"id": "over", "module": "good.gau", "position": [5, 10], "width": 60}]})", Beside));
    panel.load();
    panel.start();
    panel.settle();
    struct Case {
        const char* name;
        int x, y;       // panel pixel
        int placement;  // -1 for none
        int gx, gy;     // gauge pixel
        bool event;     // the knob's 0x11
    };
    const Case cases[] = {
        {"UnderAlone", 2, 25, 0, 2, 25, true},
        {"OverTheEarliersKnob", 6, 21, 1, 1, 7, false},
        // (7.5 / 1.5, 4.5 / 1.5): a pixel's corner would give (4, 2).
        {"CentreNotCorner", 5 + 7, 10 + 4, 1, 5, 3, false},
        {"OversOwnKnob", 5 + 1, 10 + 31, 1, 1, 21, true},
        {"OversLastPixel", 5 + 59, 10 + 44, 1, 39, 29, false},
        {"Neither", 70, 5, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubjectClick got = panel.click(c.x, c.y);
        EXPECT_EQ(got.gauge, c.placement);
        if (c.placement < 0) continue;
        EXPECT_EQ(got.pixel.x, c.gx);
        EXPECT_EQ(got.pixel.y, c.gy);
        EXPECT_EQ(got.result.sends_event, c.event);
        if (c.event) {
            EXPECT_EQ(got.result.record.event_id, 0x11u);
        }
    }
    panel.stop();
    panel.unload();
}

// Each placement's records are its own: with one module loaded once, the second install
// would write the first's records, and the first's kill would clear the second's.
TEST(Panel, TwoPlacementsOfOneGaugeKeepTheirOwnRecords) {
    PanelHost panel(ParsePanel(R"({"width": 200, "height": 100, "placements": [
        {"id": "left", "module": "good.gau", "position": [0, 0]},
        {"id": "right", "module": "good.gau", "position": [100, 0], "width": 80}]})", Beside));
    panel.load();
    panel.start();
    panel.settle();
    GaugeHost& left = panel.host(0);
    GaugeHost& right = panel.host(1);
    ASSERT_NE(left.handle(), right.handle());
    auto image_field = [](const GaugeHost& h) {
        uint32_t image = 0;
        h.image().read(h.gauge().elements[0].address + offsetof(StaticImageElement, image), image);
        return image;
    };
    EXPECT_NE(image_field(left), 0u);
    EXPECT_NE(image_field(right), 0u);
    EXPECT_NE(image_field(left), image_field(right));
    const std::vector<uint32_t> before = right.picture().pixels;
    left.stop();
    EXPECT_EQ(image_field(left), 0u);
    EXPECT_NE(image_field(right), 0u);
    right.frame();
    EXPECT_EQ(right.picture().pixels, before);
    EXPECT_TRUE(right.faults().empty());
    right.stop();
    panel.unload();
}

// A later placement's copy of a module lies elsewhere; what the module imports from beside
// itself must be found for it all the same.
TEST(Panel, EveryCopyFindsTheDllsBesideItsModule) {
    PanelHost panel(ParsePanel(R"({"width": 200, "height": 100, "placements": [
        {"id": "first", "module": "helper-beside.gau", "position": [0, 0]},
        {"id": "second", "module": "helper-beside.gau", "position": [100, 0]}],
        "variables": {"84": 90}})", Fixture("contract\\panel.json")));
    panel.load();
    panel.start();
    panel.settle();
    EXPECT_EQ(ValuesOf(panel.host(1), 84), ValuesOf(panel.host(0), 84));
    EXPECT_EQ(ValuesOf(panel.host(1), 84), std::vector<double>{90});
    EXPECT_TRUE(panel.host(1).faults().empty());
    panel.stop();
    panel.unload();
}

// As a builder runs the tool on a panel holding a third party's two-gauge module.
TEST(PanelTool, RendersClicksAndChecksAPanelOfTwoModules) {
    const std::string panel = Fixture("panels\\good.json");
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string out = std::string(temp) + "gaugehost-panel-test.png";
    const ToolRun render = Gaugehost("render \"" + panel + "\" -o \"" + out + "\"");
    EXPECT_EQ(render.status, 0u) << render.err;
    EXPECT_NE(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(out.c_str());
    const ToolRun click = Gaugehost("click \"" + panel + "\" 15 35");
    EXPECT_EQ(click.status, 0u) << click.err;
    EXPECT_NE(click.out.find("placements[0] 'dial'"), std::string::npos) << click.out;
    EXPECT_NE(click.out.find("event    0x11"), std::string::npos) << click.out;
    const ToolRun check = Gaugehost("check \"" + panel + "\"");
    EXPECT_EQ(check.status, 1u) << check.out;  // the two-gauge module's second gauge crashes
    EXPECT_NE(check.out.find("two-gauges.gau (2 gauges"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("5 passed, 0 failed, 0 warnings, 0 skipped"), std::string::npos) << check.out;
    // One flight through every gauge: the trace's columns named by placement.
    const std::string profile = std::string(temp) + "gaugehost-panel-test.csv", trace = std::string(temp) + "gaugehost-panel-trace.csv";
    FILE* f = std::fopen(profile.c_str(), "wb");
    std::fputs("time,84\n0,0\n1,180\n", f);
    std::fclose(f);
    const ToolRun play = Gaugehost("play \"" + panel + "\" --profile \"" + profile + "\" --trace \"" + trace + "\"");
    EXPECT_EQ(play.status, 0u) << play.err;
    std::ifstream in(trace);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("update,time,84,dial.needle1.value,dial.needle1.angle,dial.needle2.value,dial.needle2.angle,runtime.needle1.value", 0), 0u)
        << header;
    int rows = 0;
    for (std::string line; std::getline(in, line);) ++rows;
    EXPECT_EQ(rows, 19);  // 18 a second, both ends
    in.close();
    DeleteFileA(profile.c_str());
    DeleteFileA(trace.c_str());
    const ToolRun scaled = Gaugehost("render \"" + panel + "\" --scale 2 -o x.png");
    EXPECT_EQ(scaled.status, 2u);
    EXPECT_NE(scaled.err.find("--scale is for a module"), std::string::npos) << scaled.err;
}

// What check judges a mouse area's place by (the checks' own process, __panel-areas) is where
// a click reaches it: at a fractional size, the panel pixels whose centres fall in the box.
TEST(PanelChecks, AMouseAreaLiesWhereAClickReachesIt) {
    // The dial's knob, box (0, 20) 10 by 10, at 29 pixels of its 40: 0.725 times.
    const std::string path = Fixture("panel-fractional.json");
    std::ofstream(path, std::ios::binary) << R"({"width": 60, "height": 40, "placements": [
        {"id": "small", "module": "good.gau", "position": [3, 4], "width": 29}]})";
    const ToolRun areas = Gaugehost("__panel-areas \"" + path + "\"");
    ASSERT_EQ(areas.status, 0u) << areas.out << areas.err;
    int placement = -1, area = -1, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    unsigned event = 0;
    ASSERT_EQ(std::sscanf(areas.out.c_str(), "area %d %d %d %d %d %d %x", &placement, &area, &x0, &y0, &x1, &y1, &event), 7) << areas.out;
    PanelHost panel(ReadPanel(path));
    panel.load();
    panel.start();
    int inside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const SubjectClick c = panel.click(x, y);
            const bool reaches = c.gauge == placement && c.result.area == area;
            const bool boxed = x >= x0 && x < x1 && y >= y0 && y < y1;
            inside += boxed;
            EXPECT_EQ(reaches, boxed) << "panel pixel (" << x << ", " << y << ") of the box (" << x0 << ", " << y0 << ") to (" << x1
                                      << ", " << y1 << ")";
        }
    EXPECT_GT(inside, 25);
    panel.stop();
    panel.unload();
    DeleteFileA(path.c_str());
}

// An overlap names the pixels where the lower gauge shows through the upper one's see-through
// corner, and the placement a click there reaches by the click mapping; where a later gauge
// draws over that corner, the lower one does not show, and nothing is said of it.
TEST(PanelChecks, SeeThroughPixelsAreNamedWhereTheLowerGaugeShows) {
    const std::string under = R"({"id": "under", "module": "good.gau", "position": [0, 0]})";
    const std::string over = R"({"id": "over", "module": "contract/clear-corner.gau", "position": [10, 10]})";
    const struct {
        const char* name;
        std::string top;  // a third placement over both; empty for none
        std::vector<std::string> says, never;
    } cases[] = {
        {"Corner", "",
         {"placements[1] 'over' covers placements[0] 'under' at (10, 10), 30 by 20: it draws over it there; but 4 pixels of its frame "
          "there, within (10, 10), 2 by 2, are see-through as drawn: placements[0] 'under' shows through them, yet a click there "
          "reaches 'over', not 'under'"},
         {}},
        {"CornerDrawnOver", R"({"id": "top", "module": "good.gau", "position": [10, 10]})",
         {"placements[1] 'over' covers placements[0] 'under' at (10, 10), 30 by 20: it draws over it there\n"},
         {"see-through as drawn"}},
        // Through two see-through corners the click reaches the last placement that holds the pixel.
        {"TwoCorners", R"({"id": "top", "module": "contract/clear-corner.gau", "position": [10, 10]})",
         {"placements[1] 'over' covers placements[0] 'under' at (10, 10), 30 by 20: it draws over it there; but 4 pixels of its "
          "frame there, within (10, 10), 2 by 2, are see-through as drawn: placements[0] 'under' shows through them, yet a click "
          "there reaches 'top', not 'under'",
          "placements[2] 'top' covers placements[0] 'under' at (10, 10), 30 by 20: it draws over it there; but 4 pixels",
          "placements[2] 'top' covers placements[1] 'over' at (10, 10), 40 by 30: it draws over it there\n"},
         {}},
    };
    for (const auto& c : cases) {
        const std::string path = Fixture(std::string("see-through-") + c.name + ".json");
        std::ofstream(path, std::ios::binary) << R"({"width": 100, "height": 60, "placements": [)" << under << ", " << over
                                              << (c.top.empty() ? "" : ", " + c.top) << "]}";
        const ToolRun r = Gaugehost("check --checks panel-overlaps \"" + path + "\"");
        const std::string out = Unix(r.out);
        for (const std::string& s : c.says) EXPECT_NE(out.find(s), std::string::npos) << c.name << ": no '" << s << "' in:\n" << out;
        for (const std::string& s : c.never) EXPECT_EQ(out.find(s), std::string::npos) << c.name << ": '" << s << "' in:\n" << out;
        DeleteFileA(path.c_str());
    }
}

// Every command that drives what it is given drives a panel as it drives a gauge alone: the
// sizes it refuses, the warnings it gives and the notes it makes are the same, each naming the
// placement on a panel.
struct RuleCase {
    const char* name;
    std::string args;
    DWORD status;
    const char* says;  // in stderr, or stdout when it succeeds
};

std::string Quoted(const std::string& name) {
    std::string q = "\"";
    q += Fixture(name);
    return q += "\"";
}
std::string Scratch(const std::string& name) { return " \"" + Fixture("rules-" + name) + "\""; }

// The files the cases name: a panel whose second placement is too narrow for its gauge, one
// that leaves a two-gauge module's gauge to the default, a flight with a column and a failure
// no gauge knows, and two states.
class PanelRules : public testing::TestWithParam<RuleCase> {
protected:
    static void SetUpTestSuite() {
        std::ofstream(Fixture("rules-narrow.json"), std::ios::binary) << R"({"width": 100, "height": 50, "placements": [
            {"id": "wide", "module": "good.gau", "position": [0, 0]},
            {"id": "tiny", "module": "good.gau", "position": [50, 0], "width": 5}]})";
        std::ofstream(Fixture("rules-unchosen.json"), std::ios::binary) << R"({"width": 100, "height": 50, "placements": [
            {"id": "some", "module": "two-gauges.gau", "position": [0, 0]}]})";
        std::ofstream(Fixture("rules-flight.csv"), std::ios::binary) << "time,84,999,fail:77\n0,0,1,0\n1,90,2,1\n";
        std::ofstream(Fixture("rules-states.csv"), std::ios::binary) << "state,84,failures\nnorth,0,\neast,90,7\n";
    }
};

TEST_P(PanelRules, HoldForAPanelAsForAGaugeAlone) {
    const RuleCase& c = GetParam();
    const ToolRun r = Gaugehost(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string& text = c.status == 0 && r.err.find(c.says) == std::string::npos ? r.out : r.err;
    EXPECT_NE(text.find(c.says), std::string::npos) << "no '" << c.says << "' in:\n" << r.out << r.err;
}

const std::string Narrow = Quoted("rules-narrow.json"), Dial = Quoted("good.gau"), Panel = Quoted("panels\\good.json");
const char* const TooNarrow = "a width of 5 pixels is 0.125 times the Background's 40: a width from 10 to 640 pixels will do";
const std::string Flight = " --profile" + Scratch("flight.csv") + " --trace" + Scratch("trace.csv");

INSTANTIATE_TEST_SUITE_P(, PanelRules, testing::Values(
    // A size out of the drawing's range, in every command that draws.
    RuleCase{"RenderRefusesANarrowGauge", "render " + Dial + " --width 5 -o" + Scratch("out.png"), 1, TooNarrow},
    RuleCase{"RenderRefusesANarrowPlacement", "render " + Narrow + " -o" + Scratch("out.png"), 1, TooNarrow},
    RuleCase{"RenderNamesTheNarrowPlacement", "render " + Narrow + " -o" + Scratch("out.png"), 1, "good.gau (placement 'tiny'): "},
    RuleCase{"SheetRefusesANarrowPlacement", "sheet " + Narrow + " --sweep 84=0:90:90 -o" + Scratch("out.png"), 1, TooNarrow},
    RuleCase{"ClickRefusesANarrowPlacement", "click " + Narrow + " 60 10", 1, TooNarrow},
    RuleCase{"PlayRefusesANarrowPlacement", "play " + Narrow + Flight, 1, TooNarrow},
    RuleCase{"StatesRefuseANarrowPlacement", "states " + Narrow + " --states" + Scratch("states.csv") + " -o" + Scratch("states"), 1, TooNarrow},
    // A needle a failure holds at its installed angle from the first update.
    RuleCase{"RenderWarnsOfAFrozenNeedle", "render " + Dial + " --fail 7 -o" + Scratch("out.png"), 0,
             "warning: Linkage.gauges[0]->elements[0]->children[0] is frozen by failure 7"},
    RuleCase{"RenderWarnsOfAFrozenNeedleOnAPanel", "render " + Panel + " --fail 7 -o" + Scratch("out.png"), 0,
             "warning: placements[0] 'dial' Linkage.gauges[0]->elements[0]->children[0] is frozen by failure 7"},
    RuleCase{"SheetWarnsOfAFrozenNeedleOnAPanel", "sheet " + Panel + " --fail 7 --sweep 84=0:90:90 -o" + Scratch("out.png"), 0,
             "warning: placements[0] 'dial' Linkage.gauges[0]->elements[0]->children[0] is frozen by failure 7"},
    // A flight's columns that nothing reads.
    RuleCase{"PlayWarnsOfAnUnreadColumn", "play " + Dial + Flight, 0, "column 3 (token 999): no needle or variable of Linkage.gauges[0] reads token 999"},
    RuleCase{"PlayWarnsOfAnUnreadColumnOnAPanel", "play " + Panel + Flight, 0,
             "column 3 (token 999): no needle or variable of any gauge of good.json reads token 999"},
    RuleCase{"PlayWarnsOfAnUnlistedFailureOnAPanel", "play " + Panel + Flight, 0,
             "column 4 (fail:77): no failure list of any gauge of good.json names failure 77"},
    // Which of a module's several gauges is driven when nothing chose one.
    RuleCase{"RenderNotesTheGaugeTaken", "render " + Quoted("two-gauges.gau") + " -o" + Scratch("out.png"), 0,
             "driving Linkage.gauges[0] \"runtime\", one of 2 gauges (choose with --gauge NAME|INDEX)"},
    RuleCase{"RenderNotesTheGaugeTakenOnAPanel", "render " + Quoted("rules-unchosen.json") + " -o" + Scratch("out.png"), 0,
             "two-gauges.gau (placement 'some'): driving Linkage.gauges[0] \"runtime\", one of 2 gauges (choose with the placement's \"gauge\")"},
    // What a gauge alone is drawn in, a panel is too.
    RuleCase{"SheetOfAPanel", "sheet " + Panel + " --sweep 84=0:90:90 -o" + Scratch("out.png"), 0, ""},
    RuleCase{"StatesOfAPanel", "states " + Panel + " --states" + Scratch("states.csv") + " -o" + Scratch("states"), 0,
             "states: drew 2 states of good.json into "}),
    [](const testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

}  // namespace
