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

#include "run/gauge_host.h"
#include "format/panel_json.h"
#include "run/panel_host.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

std::string Fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "\\" + name; }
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
    FileCase{"NegativeFailureKey", ONE_GAUGE("") ", \"failures\": [-1]}", ": failures[0]: wants a failure key"},
    FileCase{"ModuleNotThere", "{\"width\": 200, \"height\": 100, \"placements\": [{\"id\": \"a\", \"module\": \"no-such.gau\", \"position\": [0, 0]}]}",
             ": placements[0].module: " FIXTURE_DIR "\\no-such.gau: cannot be opened"},
    FileCase{"GaugeNameNotExact", TWO_GAUGES("\"Runtime\""), ": placements[0].gauge: two-gauges.gau has no gauge named 'Runtime'; it has: runtime, second"},
    FileCase{"GaugeIndexPastTheEnd", TWO_GAUGES("2"), ": placements[0].gauge: two-gauges.gau has no gauge at index 2; it has 2: runtime, second"}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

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
    const PanelClick knob = panel.click(10 + 5, 10 + 25);
    EXPECT_EQ(knob.placement, 0);
    EXPECT_EQ(knob.x, 5);
    EXPECT_EQ(knob.y, 25);
    EXPECT_TRUE(knob.result.sends_event);
    EXPECT_EQ(knob.result.record.event_id, 0x11u);
    // Twice the size: panel pixels 100 and 101 are both gauge pixel 0.
    EXPECT_EQ(panel.click(101, 21).x, 0);
    EXPECT_EQ(panel.click(102, 21).x, 1);
    EXPECT_EQ(panel.click(99, 21).placement, -1);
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

}  // namespace
