// gaugehost states against stored pictures: one pixel changed in one stored picture makes that
// state, and only that one, differ, with its difference drawn, and on a panel names the
// placement there; and a states file's faults are named by line and column.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "format/picture_file.h"
#include "draw/raster.h"
#include "format/png.h"
#include "run/gauge_host.h"
#include "format/states_csv.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;
namespace fs = std::filesystem;

namespace {

// Emptied before use, because a picture left by an earlier run could satisfy an existence check or
// break the check that zero.png has no difference.
fs::path Scratch(const char* name) {
    const fs::path dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The fixture's needles read 84 (degrees) and 73.
const char* FixtureStates =
    "# three states of the fixture gauge\n"
    "state, 84, 73, failures\n"
    "zero, 0, 0,\n"
    "turned, 90, 40,\n"
    "failed, 90, 40, 13\n";

// Edits one pixel of a PNG picture, given and left as straight RGBA, opaque or clear.
void EditPixel(const fs::path& png, int x, int y, const std::function<void(uint8_t* rgba)>& edit) {
    EditorPicture p;
    std::string why;
    ASSERT_TRUE(ReadPictureExactly(png.string(), p, why)) << why;
    edit(&p.rgba[(size_t(y) * p.width + x) * 4]);
    Canvas c;
    c.resize(p.width, p.height);
    for (size_t i = 0; i < c.pixels.size(); ++i)
        c.pixels[i] = p.rgba[4 * i + 3] == 255 ? PackOpaque(p.rgba[4 * i], p.rgba[4 * i + 1], p.rgba[4 * i + 2]) : 0;
    ASSERT_NO_THROW(WritePng(c, png.string()));
}

// Changes one pixel of a PNG picture, as an edit of a stored picture would.
void ChangePixel(const fs::path& png, int x, int y) {
    EditPixel(png, x, y, [](uint8_t* px) {
        const bool magenta = px[3] == 255 && px[0] == 255 && px[1] == 0 && px[2] == 255;
        px[0] = magenta ? 0 : 255, px[1] = magenta ? 255 : 0, px[2] = magenta ? 0 : 255, px[3] = 255;
    });
}

TEST(States, OnePixelChangedInAStoredPictureNamesThatStateAlone) {
    const fs::path dir = Scratch("gaugehost-states");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool opens it.
    std::ofstream(dir / "states.csv") << FixtureStates;
    const std::string module = Fixture("good.gau"), states = (dir / "states.csv").string();

    const ToolRun stored = Gaugehost("states " + module + " --states " + states + " -o " + (dir / "stored").string());
    ASSERT_EQ(0u, stored.status) << stored.out << stored.err;
    for (const char* f : {"zero.png", "turned.png", "failed.png", "gallery.png"}) EXPECT_TRUE(fs::exists(dir / "stored" / f)) << f;
    // The comparison below must succeed with only the states' own pictures in the stored folder.
    fs::remove(dir / "stored" / "gallery.png");

    const std::string compare = "states " + module + " --states " + states + " --expect " + (dir / "stored").string() + " -o ";
    const ToolRun same = Gaugehost(compare + (dir / "same").string());
    EXPECT_EQ(0u, same.status) << same.out << same.err;
    EXPECT_NE(std::string::npos, same.out.find("all 3 states")) << same.out;

    // One changed pixel gives a box whose two corners are the same point, (5, 7) to (5, 7).
    ChangePixel(dir / "stored" / "turned.png", 5, 7);
    const ToolRun differs = Gaugehost(compare + (dir / "new").string());
    EXPECT_EQ(6u, differs.status) << differs.out << differs.err;
    EXPECT_NE(std::string::npos, differs.out.find("states: turned (")) << differs.out;
    EXPECT_NE(std::string::npos, differs.out.find("1 pixel differs")) << differs.out;
    EXPECT_NE(std::string::npos, differs.out.find("within (5, 7) to (5, 7)")) << differs.out;
    EXPECT_EQ(std::string::npos, differs.out.find("states: zero (")) << differs.out;
    EXPECT_EQ(std::string::npos, differs.out.find("states: failed (")) << differs.out;
    EXPECT_NE(std::string::npos, differs.out.find("1 of 3 states differ")) << differs.out;
    EXPECT_TRUE(fs::exists(dir / "new" / "diff" / "turned.png"));
    EXPECT_FALSE(fs::exists(dir / "new" / "diff" / "zero.png"));

    // A state whose picture is gone fails too, named.
    fs::remove(dir / "stored" / "zero.png");
    // turned.png is still changed, so status 6 alone would prove nothing about zero; the two text
    // checks do.
    const ToolRun missing = Gaugehost(compare + (dir / "new").string());
    EXPECT_EQ(6u, missing.status);
    EXPECT_NE(std::string::npos, missing.out.find("zero (")) << missing.out;
    EXPECT_NE(std::string::npos, missing.out.find("no stored picture")) << missing.out;

    // Output into the folder compared against is refused with status 2, as wrong usage, rather
    // than 6 for a difference.
    const ToolRun over = Gaugehost(compare + (dir / "stored").string());
    EXPECT_EQ(2u, over.status);
    EXPECT_NE(std::string::npos, over.err.find("the same folder")) << over.err;
}

// A stored pixel that differs in one channel alone, by one level, or in whether it is drawn
// at all, makes its state differ: the fixture's dial is grey (100, 100, 100) at (5, 7) and
// opaque black in its 2 by 2 top-left corner, so that a clear pixel there differs in alpha alone.
TEST(States, EveryChannelOfAStoredPixelCounts) {
    const fs::path dir = Scratch("gaugehost-states-channels");
    std::ofstream(dir / "states.csv") << "state, 84, 73\nzero, 0, 0\n";
    const std::string module = Fixture("good.gau"), states = (dir / "states.csv").string(), stored = (dir / "stored").string();
    const ToolRun made = Gaugehost("states " + module + " --states " + states + " -o " + stored);
    ASSERT_EQ(0u, made.status) << made.out << made.err;
    fs::remove(dir / "stored" / "gallery.png");
    const fs::path zero = dir / "stored" / "zero.png";
    const std::string original = (dir / "original.png").string();
    fs::copy_file(zero, original);

    struct Case {
        const char* name;
        int x, y;
        std::function<void(uint8_t*)> edit;
        const char* says;
    };
    const Case cases[] = {
        {"Red", 5, 7, [](uint8_t* px) { ++px[0]; }, "within (5, 7) to (5, 7), by up to 1 levels"},
        {"Green", 5, 7, [](uint8_t* px) { ++px[1]; }, "within (5, 7) to (5, 7), by up to 1 levels"},
        {"Blue", 5, 7, [](uint8_t* px) { --px[2]; }, "within (5, 7) to (5, 7), by up to 1 levels"},
        {"BlackMadeClear", 0, 0, [](uint8_t* px) { px[3] = 0; }, "within (0, 0) to (0, 0), by up to 255 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(zero);  // mingw's copy_file does not overwrite
        fs::copy_file(original, zero);
        EditPixel(zero, c.x, c.y, c.edit);
        const ToolRun r = Gaugehost("states " + module + " --states " + states + " --expect " + stored + " -o " + (dir / "new").string());
        EXPECT_EQ(6u, r.status) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find("1 pixel differs")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
    }
}

// On a panel a pixel that differs is put to the placement a click there reaches: in
// overlap.json 'over' (0, 15, 40 by 30) lies over 'under' (0, 0, 40 by 30) on a panel of 100
// by 60, so a pixel where both lie is the upper one's alone, and one beside both is neither's.
TEST(States, APanelsStateNamesThePlacementWhosePixelsChanged) {
    const fs::path dir = Scratch("gaugehost-states-panel");
    std::ofstream(dir / "states.csv") << "state, 84, 73\nturned, 90, 40\n";
    const std::string panel = Fixture("panels\\overlap.json"), states = (dir / "states.csv").string(), stored = (dir / "stored").string();
    const ToolRun made = Gaugehost("states " + panel + " --states " + states + " -o " + stored);
    ASSERT_EQ(0u, made.status) << made.out << made.err;
    const fs::path turned = dir / "stored" / "turned.png";
    const std::string original = (dir / "original.png").string();
    fs::copy_file(turned, original);

    struct Case {
        const char* name;
        int x, y;
        const char* says;
        const char* not_named;
    };
    const Case cases[] = {
        {"UnderAlone", 5, 7, "; placements changed: 'under' (1 pixel);", "'over'"},
        {"WhereBothLie", 5, 20, "; placements changed: 'over' (1 pixel);", "'under'"},
        {"BesideBoth", 70, 50, "; placements changed: the panel outside them (1 pixel);", "' ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(turned);  // mingw's copy_file does not overwrite
        fs::copy_file(original, turned);
        ChangePixel(turned, c.x, c.y);
        const ToolRun r = Gaugehost("states " + panel + " --states " + states + " --expect " + stored + " -o " + (dir / "new").string());
        EXPECT_EQ(6u, r.status) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find(c.not_named)) << r.out;
    }
}

TEST(States, FailedStateHoldsTheNeedlesAsInstalled) {
    const std::vector<GaugeState> s = ParseStates(FixtureStates, "states.csv");
    ASSERT_EQ(3u, s.size());
    EXPECT_EQ("failed", s[2].name);
    // Lines count from 1 and include the leading comment: comment 1, header 2, zero 3, turned 4,
    // failed 5.
    EXPECT_EQ(5, s[2].line);
    EXPECT_EQ((std::vector<uint32_t>{13}), s[2].failures);
    // The sets pair each header token with its value in column order; the failures column is kept
    // apart from them.
    EXPECT_EQ((std::vector<std::pair<uint32_t, double>>{{84, 90}, {73, 40}}), s[2].sets);
}

struct BadStates {
    const char* text;
    const char* says;
};

class StatesFile : public testing::TestWithParam<BadStates> {};

TEST_P(StatesFile, FaultIsNamedByLineAndColumn) {
    try {
        // The parser has to throw HostError; returning normally reaches FAIL, and an exception of
        // another type fails the test through googletest.
        ParseStates(GetParam().text, "s.csv");
        FAIL() << "accepted";
    } catch (const HostError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(GetParam().says)) << e.what();
    }
}

// Columns count fields from 1, not characters: in "state,84,84" the repeated token is column 3 and
// the first is column 2. Half and half clash because names are compared without regard to case. A
// wrong field count is told by line alone, and a missing header or missing states by file alone.
INSTANTIATE_TEST_SUITE_P(, StatesFile, testing::Values(
    BadStates{"name,84\na,1\n", "s.csv line 1, column 1 (state): the first column is 'state'"},
    BadStates{"state,84,heading\na,1,2\n", "line 1, column 3 (header): 'heading' is neither"},
    BadStates{"state,84,84\n", "line 1, column 3 (token 84): the token is already column 2"},
    BadStates{"state,84\na b,1\n", "line 2, column 1 (state): 'a b' may not hold ' '"},
    BadStates{"state,84\nup/down,1\n", "may not hold '/'"},
    BadStates{"state,84\nHalf,1\nhalf,2\n", "line 3, column 1 (state): 'half' is already the state of line 2"},
    BadStates{"state,84\na,north\n", "line 2, column 2 (token 84): 'north' is not a number"},
    BadStates{"state,55\na,2.5\n", "(token 55, the flag word): '2.5' is not a whole number"},
    BadStates{"state,84,failures\na,1,13 x\n", "line 2, column 3 (failures): 'x' is not a failure key"},
    BadStates{"state,84\na,1,2\n", "line 2: 3 fields, but the header has 2 columns"},
    BadStates{"# nothing\n", "s.csv: no header"},
    BadStates{"state,84\n", "s.csv: no states after the header"}));

}  // namespace
