// The host against the fixture gauges of tests/fixtures: the drawing convention on pictures
// whose every pixel is known, and gaugehost itself on modules with one fault each, for the
// one line and the status a user gets, and for the check that names the fault.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/life.h"
#include "run/gauge_host.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

// The 64-bit fixture needs LLVM to build; without it those cases are skipped.
bool Unbuilt(const std::string& text) {
    // The name is searched for, not compared, so the same test takes a whole command line
    // (BadInput's args) and a bare fixture name (CheckCase's fixture). Only x64.gau is let off
    // this way: any other fixture that was not built makes its cases fail instead of skipping
    // them.
    return text.find("x64.gau") != std::string::npos && GetFileAttributesA(Fixture("x64.gau").c_str()) == INVALID_FILE_ATTRIBUTES;
}

// The checks a module gets: all but a panel's own.
size_t ModuleChecks() {
    // Each comparison adds 0 or 1. The GoodModule case builds its expected tally from this count,
    // so a new module check in the registry changes the expectation without an edit there.
    size_t n = 0;
    for (const check::CheckInfo& c : check::AllChecks()) n += c.stage != check::Stage::Panel;
    return n;
}

// The canvas holds premultiplied colour, so it is converted back before the channels are compared.
// The limits take in a range of reds, not one exact colour, and alpha is not looked at.
bool IsRed(const Canvas& c, int x, int y) {
    const Rgba p = Unpremultiply(c.at(x, y));
    return p.r > 150 && p.g < 90 && p.b < 90;
}

// Unlike IsRed this is an exact match, full opacity included: a face pixel with even a little of a
// bar blended into it does not count as face.
bool IsFace(const Canvas& c, int x, int y) {
    const Rgba p = Unpremultiply(c.at(x, y));
    return p.r == 100 && p.g == 100 && p.b == 100 && p.a == 255;
}

// In a DrawCase these are gauge pixels at scale 1. The test maps them to the enlarged picture
// itself, so a case at scale 3 lists the same coordinates as one at scale 1.
struct Pixel {
    int x, y;
};

// One setting of the fixture's variables with the pixels that must then be bar or face. The face
// pixels matter as much as the red ones: they show that the bar has left its old place or did not
// turn the wrong way.
struct DrawCase {
    const char* name;
    double needle_a;    // variable 84: NeedleA's angle
    double needle_b;    // variable 73: NeedleB's value on its scale
    double own;         // variable 2, which NeedleB adds through RefreshVariable
    int scale;
    std::vector<Pixel> red;   // the bar
    std::vector<Pixel> face;  // the dial showing, no bar
};

class FixtureDrawing : public testing::TestWithParam<DrawCase> {};

// NeedleB's scale: 0 at three o'clock, 30 at twelve (three quarters on, clockwise), 40 at
// half past one. NeedleA pointing up (270) keeps clear of the pixels the cases look at.
TEST_P(FixtureDrawing, BarsStandWhereTheHostRulesPutThem) {
    const DrawCase& c = GetParam();
    GaugeHost host;
    // The variables and the scale are set before load and start, so no update of the gauge runs on
    // other values than the case's.
    host.set(84, c.needle_a);
    host.set(73, c.needle_b);
    host.set(2, c.own);
    host.set_scale(c.scale);
    host.load(Fixture("good.gau"));
    host.start();
    host.settle();
    const Canvas& p = host.picture();
    // The fixture gauge is 40 by 30, so scale 3 must give 120 by 90. These are ASSERTs because the
    // pixel positions worked out below hold only for a picture of that size.
    ASSERT_EQ(p.width, 40 * c.scale);
    ASSERT_EQ(p.height, 30 * c.scale);
    // Maps a gauge pixel to the middle of the block it becomes. At scale 3, (20, 25) becomes (61,
    // 76), the centre of its 3 by 3 block; at scale 1 the half is 0 and the pixel stays as it is.
    auto at = [&](Pixel q) { return Pixel{q.x * c.scale + c.scale / 2, q.y * c.scale + c.scale / 2}; };
    for (Pixel q : c.red) EXPECT_TRUE(IsRed(p, at(q).x, at(q).y)) << "bar missing at (" << q.x << ", " << q.y << ")";
    for (Pixel q : c.face) EXPECT_TRUE(IsFace(p, at(q).x, at(q).y)) << "no face at (" << q.x << ", " << q.y << ")";
    host.stop();
    host.unload();
}

// The pivot is at (20, 15). In ScaleStepTurnsClockwise the value is 5 + 10 = 15, half of the step
// from 0 to 30, so the bar turns 135 of the 270 degrees and passes (12, 22), 8 left of the pivot
// and 7 below it. In the two held cases -5 is drawn as 0, at three o'clock, and 45 as 40, at half
// past one. The lambda's names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, FixtureDrawing, testing::Values(
    // As stored: the bar to the right of the pivot; the gap pixels (entry 0) show the face.
    DrawCase{"AngleZeroDrawsAsStored", 0, 30, 0, 1, {{23, 15}, {30, 15}, {35, 14}, {35, 16}}, {{21, 15}, {22, 15}, {20, 25}}},
    DrawCase{"PositiveAngleTurnsClockwise", 90, 30, 0, 1, {{20, 18}, {20, 25}, {19, 29}}, {{30, 15}, {20, 16}, {10, 15}}},
    // 15 lies halfway round the 270-degree step: down-left, not up-right the short way.
    DrawCase{"ScaleStepTurnsClockwise", 270, 5, 10, 1, {{12, 22}, {15, 20}}, {{27, 7}, {28, 22}}},
    DrawCase{"ValueHeldToTheFirstEntry", 270, -5, 0, 1, {{30, 15}, {34, 15}}, {{27, 7}, {10, 15}}},
    DrawCase{"ValueHeldToTheLastEntry", 270, 45, 0, 1, {{27, 7}, {25, 10}}, {{30, 15}, {12, 22}}},
    DrawCase{"EnlargedThreeTimes", 90, 30, 0, 3, {{20, 25}, {20, 18}}, {{30, 15}, {21, 15}}}),
    [](const testing::TestParamInfo<DrawCase>& i) { return std::string(i.param.name); });

// A background's entry 0 is drawn, black and opaque: its draw_flags lack the see-through bit.
TEST(FixtureDrawingFlags, BackgroundEntryZeroIsOpaqueBlack) {
    GaugeHost host;
    host.load(Fixture("good.gau"));
    host.start();
    host.settle();
    // A pixel near the corner, outside the round face. Alpha is checked apart from the colour,
    // because a wholly transparent pixel could also come out as black.
    const Rgba corner = Unpremultiply(host.picture().at(1, 1));
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    EXPECT_EQ(corner.a, 255);
    host.stop();
    host.unload();
}

// ---------------------------------------------------------------------------------------
// gaugehost as a user runs it.

int Lines(const std::string& text) {
    // Counts newline characters, so text after the last newline is not counted: "a\n" is 1 and "a"
    // is 0. The test for one line of error output therefore also wants that line ended.
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The limit goes to the tool through the environment, so it must be set before the tool is
// started. Nothing here puts the old value back, so tests that run later in the same process see 3
// as well. A derived fixture with a SetUp of its own has to call this one, or its hanging modules
// wait out the default.
class ShortTimeLimit : public testing::Test {
protected:
    // A hanging module is given up on after 3 s, not the default 20.
    void SetUp() override { SetEnvironmentVariableA("GAUGEHOST_TIME_LIMIT", "3"); }
};

// One command line that must be refused. In the cases below status 1 goes with a module that
// cannot be used, 2 with a wrong command line, 3 with a crash or a call to an unknown service, and
// 4 with a hang. Every string in says must appear in the error output, in whatever order.
struct BadInput {
    const char* name;
    std::string args;
    DWORD status;
    std::vector<std::string> says;
};

// The parameter comes in through WithParamInterface and not TestWithParam, which derives from
// testing::Test itself: together with ShortTimeLimit that would give the class two Test bases. The
// other parameterized fixtures over ShortTimeLimit are built the same way.
class BadInputGetsOneLine : public ShortTimeLimit, public testing::WithParamInterface<BadInput> {};

TEST_P(BadInputGetsOneLine, AndItsStatus) {
    const BadInput& c = GetParam();
    if (Unbuilt(c.args)) GTEST_SKIP() << "no 64-bit fixture";
    const ToolRun r = Gaugehost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The count is checked apart from the wording, so a message that says the right thing but is
    // followed by a second line still fails.
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << "no '" << s << "' in: " << r.err;
}

// Both paths are quoted, so a fixture folder with spaces in its path stays one argument. More
// options can be appended to the result, as the --scale 16 and --fail 7 cases do. Every call names
// the same out.png, so no test may count on what an earlier render left there.
std::string Render(const std::string& fixture) { return "render \"" + Fixture(fixture) + "\" -o \"" + Fixture("out.png") + "\""; }

// FrameTooLarge: 10240 x 10240 pixels of 4 bytes are 400 MiB, over the limit of 256. UnknownOption
// also lacks its -o, yet the one line must be about the option, so these cases fix which fault is
// told first as well as its wording.
INSTANTIATE_TEST_SUITE_P(, BadInputGetsOneLine, testing::Values(
    BadInput{"MissingFile", Render("no-such-module.gau"), 1, {"no-such-module.gau", "cannot be opened"}},
    BadInput{"NotAModule", Render("not-a-module.gau"), 1, {"not a Windows module"}},
    BadInput{"FrameTooLarge", Render("large-dial.gau") + " --scale 16", 1, {"frame of 10240 x 10240 at scale 16 is larger than 256 MiB"}},
    BadInput{"SixtyFourBit", Render("x64.gau"), 1, {"64-bit"}},
    BadInput{"NoExports", Render("no-exports.gau"), 1, {"does not export ImportTable and Linkage"}},
    BadInput{"BrokenRecord", Render("broken-elements.gau"), 1, {"broken record", "Linkage.gauges[0]->elements", "outside the module image"}},
    BadInput{"UnsortedScale", Render("unsorted-scale.gau"), 1, {"broken record", "->scale[2].scale_value"}},
    BadInput{"MissingBitmap", Render("missing-bitmap.gau"), 1, {"missing bitmap 0x2F00", "elements[0]->children[0].image_id"}},
    BadInput{"MalformedBitmap", Render("malformed-bitmap.gau"), 1, {"malformed bitmap 0x1000", "compression 1 with 24 bits per pixel"}},
    BadInput{"CrashInValueRoutine", Render("crash.gau"), 3, {"crashed", "access violation", "elements[0]->children[0].value_callback"}},
    BadInput{"HangInValueRoutine", Render("hang.gau"), 4, {"hung", "elements[0]->children[0].value_callback"}},
    BadInput{"CallToAnUnknownService", Render("wrong-slot.gau"), 3, {"slot 12", "value_callback"}},
    BadInput{"UnknownCommand", "frobnicate", 2, {"unknown command 'frobnicate'"}},
    BadInput{"UnknownOption", "render \"" + Fixture("good.gau") + "\" --colour red", 2, {"unknown option --colour"}},
    BadInput{"OptionOfAnotherCommand", "info \"" + Fixture("good.gau") + "\" --sweep 84=0:10:1", 2, {"unknown option --sweep"}},
    BadInput{"RenderWithoutOutput", "render \"" + Fixture("good.gau") + "\"", 2, {"-o OUT.png"}},
    BadInput{"BadSetting", "render \"" + Fixture("good.gau") + "\" --set 84 -o x.png", 2, {"TOKEN=VALUE"}}),
    [](const testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// The checker.

// What the checker finds in the fixtures: a check, a module it fails on and the line that
// says why. Each is judged alone, with only its check (EveryCheckFails), and the fixtures
// built the way our own modules are through every check at once (Checker). Every check of
// the registry has one. version-block, on-background, section-access, scale-steps, mouse-events and
// reached-outside only ever warn: the host copes with what they find.
struct FailingCheck {
    // One check with a file that sets it off. Unlike a CheckCase it says nothing of the other
    // checks, so a fixture with several faults, such as two-gauges.gau, can stand in several rows.
    const char* check;
    const char* fixture;
    const char* detail;
    // Rows that leave this out expect a failure; checks that only warn give "warning". The text
    // goes into the pattern as it stands, so it must be spelt as the tool prints it.
    const char* status = "FAILED";
};

const FailingCheck FailingChecks[] = {
    {"module-format", "not-a-module.gau", "no MZ header"},
    {"module-format", "x64.gau", "is a 64-bit module; gauge modules are 32-bit x86"},
    {"section-access", "damaged\\writable-code.gau", "section .text is both writable and executable", "warning"},
    // Execute access is what counts, not the flag that says a section holds code.
    {"section-access", "damaged\\executable-data.gau", "section .data is both writable and executable", "warning"},
    {"exports", "no-exports.gau", "no export named ImportTable"},
    {"export-ordinals", "no-exports.gau", "exports.Something is exported"},
    {"imports", "contract\\missing-dll.gau", "qel-missing-helper.dll, imported by the module, is not found"},
    {"outside-imports", "reach\\file-outside.gau", "imports CreateFileW from KERNEL32.dll (file)"},
    {"no-import-directory", "contract\\overlay.gau", "the file has an import directory"},
    {"version-block", "contract\\neutral-language.gau", "no version resource with id 1", "warning"},
    {"version-values", "contract\\overlay.gau", "StringFileInfo.040904b0.ProductName is missing"},
    {"import-table", "damaged\\import-pointer.gau", "ImportTable[0].import_pointer is not null before the host binds the module"},
    {"linkage", "damaged\\unended-list.gau", "Linkage.gauges has no null end"},
    {"linkage-values", "damaged\\linkage-flags.gau", "Linkage.module_flags module_flags, module_priority and module_version are not all 0"},
    {"linkage-values", "contract\\two-gauges.gau", "Linkage.gauges lists 2 gauges; our modules hold one"},
    {"gauge-header", "contract\\bad-gauge-pointer.gau", "Linkage.gauges[1] points at 0xFFFFFFFF, outside the module image"},
    {"default-width", "default-width.gau", "Linkage.gauges[0]->default_width is 41, but the Background picture is 40 pixels wide"},
    {"element-tree", "broken-elements.gau", "Linkage.gauges[0]->elements points at 0x10"},
    {"element-tree", "shared-element.gau", "Linkage.gauges[0]->elements[0]->children[1] is an element that already stands in another list"},
    {"element-fields", "negative-turn.gau", "Linkage.gauges[0]->elements[0]->children[0].max_step is -5; a turn limit cannot be negative"},
    {"draw-flags", "contract\\overlay.gau", "elements[0]->children[0].draw_flags is 3, not 1 for a static image"},
    {"host-fields-zero", "host-field.gau", "elements[0]->children[0].needle_state is not all zero"},
    {"scales", "unsorted-scale.gau", "elements[0]->children[0]->children[0]->scale[2].scale_value"},
    {"scale-steps", "contract\\half-turn.gau", "children[0]->scale[1] turns the needle 270 degrees clockwise from scale[0]", "warning"},
    {"needle-reference", "turned-reference.gau",
     "Linkage.gauges[0]->elements[0]->children[0].reference is (20, 1), not straight right of the pivot (20, 15), and the needle has no "
     "scale: gaugehost draws angle 0 to the right", "warning"},
    {"failure-lists", "failure-key.gau", "Linkage.gauges[0]->elements[0]->children[0]->failures[1].failure_key is 0 with an action of 2"},
    {"bitmaps", "missing-bitmap.gau", "children[0].image_id 0x2F00: no bitmap resource"},
    {"bitmaps", "malformed-bitmap.gau", "compression 1 with 24 bits per pixel; only uncompressed"},
    {"bitmap-format", "contract\\editor-bitmaps.gau", "children[0].image_id 0x2000: 24 bits per pixel, not 8"},
    {"bitmap-format", "contract\\neutral-language.gau", "elements[0].image_id 0x1000 is in language 0x0, not 0x409"},
    {"palettes", "bad-palette.gau", "colour-table entry 0 is not black"},
    {"image-origins", "origin-outside.gau", "Linkage.gauges[0]->elements[0]->children[0].image_origin (0, 9) lies outside its 16 by 3 picture"},
    {"on-background", "contract\\off-background.gau", "position at (500, 15) puts its picture wholly outside the 40 by 30 Background", "warning"},
    {"loads", "missing-bitmap.gau", "missing bitmap 0x2F00 (Linkage.gauges[0]->elements[0]->children[0].image_id)"},
    {"loads", "malformed-bitmap.gau", "malformed bitmap 0x1000 (Linkage.gauges[0]->elements[0].image_id)"},
    // A crash in the entry routine is the loads step's, whatever the exception.
    {"loads", "damaged\\entry-breakpoint.gau", "crashed (breakpoint at "},
    // Where code has lost its execute access, the records read from the file are not at
    // fault: the fields that point at it say it is the section's.
    {"loads", "damaged\\code-not-executable.gau", "crashed (access violation executing "},
    {"linkage", "damaged\\code-not-executable.gau", "Linkage.module_start points at 0x"},
    {"gauge-header", "damaged\\code-not-executable.gau", "Linkage.gauges[0]->on_update points at 0x"},
    {"element-fields", "damaged\\code-not-executable.gau",
     " in section .text, which has no execute access (read from the file: the module was not loaded)"},
    {"install", "contract\\two-gauges.gau", "Linkage.gauges[1]->on_install made InstallElements"},
    {"mouse-areas", "mouse-list.gau", "Linkage.gauges[0]->MouseAreas[1].area_kind is 2, not 3"},
    {"mouse-boxes", "box-outside.gau", "Linkage.gauges[0]->MouseAreas[1].box (30, 20, 20, 20) leaves the 40 by 30 gauge"},
    {"mouse-events", "silent-area.gau", "Linkage.gauges[0]->MouseAreas[1].mouse_flags is 0, so a click never sends its event_id 0x11", "warning"},
    {"initialize", "no-initialize.gau", "Linkage.gauges[0]->on_initialize made no calls; it should bind its variables, then InitializeElements("},
    {"frames", "crash.gau", "crashed (access violation writing 0x00000000"},
    {"frames", "hang.gau", "hung (no return after 3 s) in Linkage.gauges[0]->elements[0]->children[0].value_callback"},
    {"frames", "wrong-slot.gau", "called panel service slot 12"},
    // Without its variables bound, the first update's RefreshVariable is refused too.
    {"frames", "no-initialize.gau", "RefreshVariable got 0x"},
    {"hostile-values", "contract\\nan-value.gau", "value_callback returned NaN after hostile values, with every variable back at 45"},
    {"records-unchanged", "writes-record.gau", "children[0].source.previous_value in Linkage.gauges[0]->elements[0]->children[0].value_callback"},
    {"records-unchanged", "writes-in-kill.gau", "children[0].max_step in Linkage.gauges[0]->on_kill"},
    {"stack-pointer", "contract\\cdecl-value.gau", "Linkage.gauges[0]->elements[0]->children[0].value_callback left 4 bytes on the stack"},
    {"services-rebind", "contract\\cached-table.gau", "must read ImportTable[0].import_pointer anew for every call"},
    {"reached-outside", "reach\\file-outside.gau", "on_install (Reach) called CreateFileW(\"C:\\qel-reach-outside\\id_rsa\", read): refused", "warning"},
    {"kill", "contract\\two-gauges.gau", "UnregisterMouseAreas got a list that is not registered (during Linkage.gauges[1]->on_kill)"},
    // A panel's own checks, on panel files over the fixtures.
    {"panel-file", "panels\\duplicate-id.json", "placements[1].id: 'a' is the id of placements[0] already"},
    {"panel-modules", "panels\\missing-module.json", "placements[0].module: "},
    {"panel-gauges", "panels\\wrong-gauge.json", "placements[0].gauge: two-gauges.gau has no gauge named 'Runtime'; it has: runtime, second"},
    {"panel-placements", "panels\\outside.json", "placements[0].position: 'edge' at (90, 10), 40 by 30 leaves the 100 by 50 panel"},
    // The upper gauge's see-through corner: the lower one shows there, the click goes to the upper.
    {"panel-overlaps", "panels\\see-through.json",
     "placements[1] 'over' covers placements[0] 'under' at (10, 10), 30 by 20: it draws over it there; but 4 pixels of its frame "
     "there, within (10, 10), 2 by 2, are see-through as drawn: placements[0] 'under' shows through them, yet a click there "
     "reaches 'over', not 'under'", "warning"},
    {"panel-overlaps", "panels\\overlap.json", "placements[0] 'under' MouseAreas[1] (event 0x11) at (0, 20), 10 by 10 lies wholly under placements[1] 'over'", "warning"},
};

class EveryCheckFails : public ShortTimeLimit, public testing::WithParamInterface<FailingCheck> {};

TEST_P(EveryCheckFails, OnAModuleWithItsFault) {
    const FailingCheck& c = GetParam();
    if (Unbuilt(c.fixture)) GTEST_SKIP() << "no 64-bit fixture";
    const ToolRun r = Gaugehost(std::string("check --profile ours --checks ") + c.check + " \"" + Fixture(c.fixture) + "\"");
    EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n  ") + c.status + " +" + c.check + " "))) << r.out << r.err;
    EXPECT_NE(r.out.find(c.detail), std::string::npos) << "no '" << c.detail << "' in:\n" << r.out;
}

// Makes a test name that GoogleTest accepts: "linkage-values" with "contract\\two-gauges.gau"
// gives linkage_values_contract_two_gauges. The fixture's folder stays in the name, and only the
// part from the last dot on is cut.
std::string CaseName(const FailingCheck& c) {
    std::string name = std::string(c.check) + "_" + c.fixture;
    name = name.substr(0, name.rfind('.'));
    // The cast below is needed because isalnum is undefined for a negative char other than EOF.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, EveryCheckFails, testing::ValuesIn(FailingChecks),
                         [](const testing::TestParamInfo<FailingCheck>& i) { return CaseName(i.param); });

// Reads the names of the failed checks back from the tool's printed report, so it depends on that
// layout: two spaces, FAILED, then the name. "  FAILED   mouse-boxes ..." gives "mouse-boxes";
// lines for passed, skipped or warning checks do not match. A check that is listed twice is in the
// set once.
std::set<std::string> FailedChecks(const std::string& out) {
    std::set<std::string> failed;
    std::regex line(R"(^  FAILED\s+(\S+))");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) failed.insert(m[1]);
    }
    return failed;
}

// A fixture built the way our own modules are, so it is held to our profile: exactly the
// checks of its findings in FailingChecks fail, each with its line.
struct CheckCase {
    const char* name;
    const char* fixture;
    std::string detail = "";  // a line of the output beyond the findings
};

class Checker : public ShortTimeLimit, public testing::WithParamInterface<CheckCase> {};

TEST_P(Checker, FailsExactlyTheChecksOfTheFault) {
    const CheckCase& c = GetParam();
    if (Unbuilt(c.fixture)) GTEST_SKIP() << "no 64-bit fixture";
    std::set<std::string> failed;
    std::vector<std::string> details;
    if (!c.detail.empty()) details.push_back(c.detail);
    for (const FailingCheck& f : FailingChecks) {
        if (std::string(f.fixture) != c.fixture) continue;
        if (std::string(f.status) == "FAILED") failed.insert(f.check);
        details.push_back(f.detail);
    }
    ASSERT_FALSE(details.empty()) << c.fixture << " has no finding in FailingChecks";
    const ToolRun r = Gaugehost("check --profile ours \"" + Fixture(c.fixture) + "\"");
    EXPECT_EQ(FailedChecks(r.out), failed) << r.out;
    EXPECT_EQ(r.status, failed.empty() ? 0u : 1u) << r.out << r.err;
    for (const std::string& d : details) EXPECT_NE(r.out.find(d), std::string::npos) << "no '" << d << "' in:\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(, Checker, testing::Values(
    // NeedleB's first step turns three quarters clockwise on purpose (FixtureDrawing), which
    // scale-steps warns of.
    CheckCase{"GoodModule", "good.gau", std::to_string(ModuleChecks() - 1) + " passed, 0 failed, 1 warning, 0 skipped"},
    CheckCase{"NotAModule", "not-a-module.gau"},
    CheckCase{"SixtyFourBit", "x64.gau"},
    CheckCase{"NoExports", "no-exports.gau"},
    CheckCase{"BrokenRecord", "broken-elements.gau"},
    CheckCase{"UnsortedScale", "unsorted-scale.gau"},
    CheckCase{"HostFieldSet", "host-field.gau"},
    CheckCase{"MissingBitmap", "missing-bitmap.gau"},
    CheckCase{"MalformedBitmap", "malformed-bitmap.gau"},
    CheckCase{"PaletteEntryZeroNotBlack", "bad-palette.gau"},
    CheckCase{"MouseListWithoutClosingEntry", "mouse-list.gau"},
    CheckCase{"MouseBoxOutsideTheGauge", "box-outside.gau"},
    CheckCase{"ModuleWritesItsRecord", "writes-record.gau"},
    CheckCase{"ModuleWritesItsRecordInKill", "writes-in-kill.gau"},
    CheckCase{"CrashIsReportedByRoutine", "crash.gau"},
    CheckCase{"HangIsReportedByRoutine", "hang.gau"},
    CheckCase{"UnknownServiceSlot", "wrong-slot.gau"},
    CheckCase{"DefaultWidthNotTheBackgrounds", "default-width.gau"},
    CheckCase{"NegativeTurnLimit", "negative-turn.gau"},
    // A warning alone: the module passes, the reference named.
    CheckCase{"ReferenceNotTheZeroDirection", "turned-reference.gau"},
    CheckCase{"FailureEntryWithoutAKey", "failure-key.gau"},
    CheckCase{"PivotPixelOutsideItsPicture", "origin-outside.gau"},
    CheckCase{"ElementInTwoLists", "shared-element.gau"},
    CheckCase{"InitializeMakesNoCall", "no-initialize.gau"},
    CheckCase{"ImportPointerSetInTheFile", "damaged\\import-pointer.gau"},
    CheckCase{"LinkageFlagsSet", "damaged\\linkage-flags.gau"},
    CheckCase{"BreakpointInTheEntryRoutine", "damaged\\entry-breakpoint.gau"},
    CheckCase{"CodeNotExecutable", "damaged\\code-not-executable.gau"}),
    [](const testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// Holds the table and the registry together in both directions: a row with a misspelt or removed
// check fails in the first loop, a check without a row in the second. It runs no module; that each
// row really sets off its check is shown by EveryCheckFails.
TEST(CheckRegistry, EveryCheckHasAModuleThatFailsIt) {
    std::set<std::string> covered;
    for (const FailingCheck& c : FailingChecks) {
        EXPECT_NE(check::FindCheck(c.check), nullptr) << c.check << " is no check of the registry";
        covered.insert(c.check);
    }
    for (const check::CheckInfo& c : check::AllChecks()) EXPECT_TRUE(covered.count(c.name)) << c.name << " fails in no case of FailingChecks";
}

// The checking process names each finding's check; a name this side does not know fails the
// step it came in, saying the name and the finding, and adds no check of its own.
TEST(CheckingProcess, UnknownCheckFailsTheStepItCameIn) {
    // Three ways to meet an unknown name. "instal" comes after "begin install", so it counts
    // against Install. "lods" comes before any step has begun and counts against Loads. In the
    // last case the step's own name, "frame", is unknown too (the check is "frames"), so the
    // finding stays with Loads.
    const struct {
        std::string lines;
        check::CheckId step;
    } cases[] = {
        {"begin install\nresult instal failed MouseAreas[1]\tis wrong\n", check::CheckId::Install},
        {"result lods failed \tis wrong\n", check::CheckId::Loads},
        {"begin frame\nresult frame failed MouseAreas[1]\tis wrong\n", check::CheckId::Loads},
    };
    for (const auto& c : cases) {
        check::Results r;
        check::ReadChildLines(c.lines, r);
        // Exactly one result shows that the unknown name added no entry of its own. It has to be
        // an ASSERT, since the lines below read the first entry.
        ASSERT_EQ(r.size(), 1u) << c.lines;
        const check::Result& step = r.begin()->second;
        EXPECT_EQ(r.begin()->first, c.step) << c.lines;
        EXPECT_EQ(step.status, check::Status::Failed) << c.lines;
        // Must stop the test when there are no details, because back() on an empty list is
        // undefined.
        ASSERT_FALSE(step.details.empty());
        EXPECT_NE(step.details.back().text.find("does not know"), std::string::npos) << step.details.back().text;
        EXPECT_NE(step.details.back().text.find("is wrong"), std::string::npos) << step.details.back().text;
    }
}

// The fixture crashes in a value routine, which the checker reports under frames. The checks named
// here belong to later steps that were never reached, and a report of passed for them would claim
// something nobody tested.
TEST(CheckerOutput, ChecksAfterACrashAreSkippedNotPassed) {
    const ToolRun r = Gaugehost("check \"" + Fixture("crash.gau") + "\"");
    for (const char* later : {"hostile-values", "records-unchanged", "kill"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("skipped\\s+") + later))) << later << "\n" << r.out;
}

// A crash or hang fails the run whichever checks were chosen: a job that runs some checks
// must not pass a module that crashes in a step it did not ask for.
struct UnchosenEnd {
    const char* fixture;
    const char* checks;
    // Searched for as plain text, with the exact spaces between the columns, so a change to the
    // width of the report's columns has to be made here too.
    const char* line;  // the failure, under the check of the step it happened in
};

class CrashOutsideTheChosenChecks : public ShortTimeLimit, public testing::WithParamInterface<UnchosenEnd> {};

// None of the cases chooses the check that its failure is listed under: crash.gau is run for
// hostile-values alone, yet the report must hold a FAILED line for frames and the run must end
// with 1.
TEST_P(CrashOutsideTheChosenChecks, StillFailsTheRun) {
    const UnchosenEnd& c = GetParam();
    const ToolRun r = Gaugehost(std::string("check --checks ") + c.checks + " \"" + Fixture(c.fixture) + "\"");
    EXPECT_EQ(r.status, 1u) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << "no '" << c.line << "' in:\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(, CrashOutsideTheChosenChecks, testing::Values(
    UnchosenEnd{"crash.gau", "hostile-values", "FAILED   frames               crashed (access violation"},
    UnchosenEnd{"hang.gau", "kill", "FAILED   frames               hung (no return after"},
    UnchosenEnd{"entry-crash.gau", "mouse-*", "FAILED   loads                crashed (access violation"},
    UnchosenEnd{"stack-overflow.gau", "install", "FAILED   frames               crashed (stack overflow"}));

TEST(CheckerOutput, OnlyFailedShowsNothingElse) {
    const ToolRun r = Gaugehost("check --only-failed \"" + Fixture("good.gau") + "\" \"" + Fixture("box-outside.gau") + "\"");
    // The spaces after the word pick out the status column of a check's own line. A module's
    // tally, "... passed, 0 failed", has a comma there and does not match.
    EXPECT_EQ(r.out.find("passed   "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAILED   mouse-boxes"), std::string::npos) << r.out;
    // Not even the name and tally of a module that passed.
    EXPECT_EQ(r.out.find("good.gau"), std::string::npos) << r.out;
    // The tally of the module that passed would hold this text; box-outside.gau has a failure to
    // count.
    EXPECT_EQ(r.out.find("0 failed"), std::string::npos) << r.out;
}

TEST(CheckerOutput, ListNamesEachChecksLevel) {
    const ToolRun r = Gaugehost("check --list");
    // The leading newline makes this match a row's first column, not a mention of the name inside
    // another check's description.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\nbitmaps +contract )"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\npalettes +ours )"))) << r.out;
}

TEST(CheckerOutput, ListNamesEachCheckInKebabCaseWithADescription) {
    const ToolRun r = Gaugehost("check --list");
    EXPECT_EQ(r.status, 0u);
    std::istringstream in(r.out);
    int n = 0;
    // Every line is counted, blank ones too, so the comparison with the registry's size below also
    // rules out a heading or a closing line in the list.
    for (std::string l; std::getline(in, l); ++n) {
        // A carriage return left over from a CRLF line end would make every line fail, because the
        // dot in the pattern does not match it and regex_match wants the whole line.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // The name is groups of lower-case letters and digits joined by single hyphens, so a
        // leading, doubled or trailing hyphen fails. The level and a description that is not blank
        // must follow.
        EXPECT_TRUE(std::regex_match(l, std::regex(R"([a-z0-9]+(-[a-z0-9]+)* +(contract|ours) +\S.*)"))) << l;
    }
    EXPECT_EQ(size_t(n), check::AllChecks().size());
}

// A failure that freezes a needle from its first update leaves it at angle 0: said, not refused.
TEST(RenderTool, WarnsOfANeedleFrozenFromItsFirstUpdate) {
    const ToolRun r = Gaugehost(Render("good.gau") + " --fail 7");
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_NE(r.err.find("warning: Linkage.gauges[0]->elements[0]->children[0] is frozen by failure 7 from its first update"), std::string::npos)
        << r.err;
    // The same render without the failure must not speak of freezing, which shows that the warning
    // comes from --fail 7 and not from the module itself.
    EXPECT_EQ(Gaugehost(Render("good.gau")).err.find("frozen"), std::string::npos);
}

// The point (5, 25) lies in the box at (0, 20), 10 by 10, of the second entry of the mouse list.
// The answer must name that entry and its event, not the first entry of the list.
TEST(ClickTool, ReportsTheEventOfTheSubArea) {
    const ToolRun r = Gaugehost("click \"" + Fixture("good.gau") + "\" 5 25");
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_NE(r.out.find("MouseAreas[1]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("event    0x11"), std::string::npos) << r.out;
}

}  // namespace
