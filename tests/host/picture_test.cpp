// gaugehost picture as an author uses it: a PNG drawn in an image editor made into a bitmap
// that the host reads and the checker's picture rules pass, back into a PNG, and refused with
// the file's name where the host could not show it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "check/groups.h"
#include "draw/raster.h"
#include "format/png.h"
#include "read/bitmap.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

// Paints small pictures from functions of x and y, saves them as PNGs, runs the picture command on
// them and compares the bitmap it writes with the same functions. A painter thus serves twice, as
// the source of the input and as the expected answer. WriteEditorPng makes the input, Gaugehost
// runs the tool and ReadBmp reads the result back before pixels are compared. Files go to the temp
// folder with the process id in their names, so test processes running at once do not overwrite
// each other's. A failed ASSERT leaves the test before its deletions and the files stay behind.
std::string TempPath(const std::string& name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "gh-picture-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Binary mode keeps carriage returns and line feeds as they are on disk. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Colour channels not yet multiplied by alpha; a runs from 0, clear, to 255, opaque.
struct Straight {
    uint8_t r, g, b, a;
};
using Painter = std::function<Straight(int x, int y)>;

// A PNG as an editor writes one: straight colours with alpha.
std::string WriteEditorPng(const std::string& name, int w, int h, const Painter& paint) {
    Canvas c;
    c.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Straight s = paint(x, y);
            // The canvas holds colours already multiplied by alpha, rounded to the nearest level:
            // 240 at alpha 128 gives (30720 + 127) / 255 = 120. The result is widened to 32 bits
            // so that the shifts below stay unsigned.
            auto pre = [&](uint8_t v) { return uint32_t((v * s.a + 127) / 255); };
            c.pixels[size_t(y) * w + x] = pre(s.r) | pre(s.g) << 8 | pre(s.b) << 16 | uint32_t(s.a) << 24;
        }
    const std::string path = TempPath(name);
    // EXPECT and not ASSERT, here and in ReadBmp: an ASSERT returns without a value, which a
    // function that returns one cannot do.
    EXPECT_NO_THROW(WritePng(c, path)) << path;
    return path;
}

// A bitmap file as the host reads the same picture in a module.
Bitmap ReadBmp(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    EXPECT_GT(b.size(), 14u) << path;
    // A .bmp file opens with a 14-byte file header that a bitmap resource in a module lacks, so
    // the reader is given what follows it.
    const BitmapInspection read = InspectBitmap(b.data() + 14, uint32_t(b.size() - 14));
    EXPECT_TRUE(read.bitmap) << path << (read.malformed.empty() ? "" : ": " + read.malformed[0]);
    EXPECT_TRUE(check::FormatDepartures(read.layout).empty()) << path;
    return read.bitmap ? *read.bitmap : Bitmap{};
}

// A needle as drawn: clear ground; an ivory bar with antialiased rims half and a quarter
// opaque; a black hub; one nearly opaque pixel a resampling left in the bar.
Straight Needle(int x, int y) {
    if (y < 2 || y > 6 || x < 1) return {0, 0, 0, 0};
    // Tested before the rims, so the hub, columns 1 to 3, is opaque black in rows 2 and 6 as well.
    if (x <= 3) return {0, 0, 0, 255};
    if (x == 20 && y == 4) return {200, 190, 180, 250};
    if (y == 2) return {240, 230, 220, 128};
    if (y == 6) return {240, 230, 220, 64};
    // Red changes with the column, from 204 at x = 4 to 239 at x = 39, so a pixel put in the wrong
    // column shows up as a wrong colour.
    return {uint8_t(200 + x), 190, 180, 255};
}

// What the host should draw for Needle's pixel: its colour, or nothing.
bool NeedleDrawn(int x, int y, Rgb& colour) {
    // Leaves colour untouched when it returns false. The cut is at 128: the rim in row 2, alpha
    // exactly 128, is drawn as (120, 115, 110), while the rim in row 6, alpha 64, is not drawn at
    // all. The rounding has to match WriteEditorPng's, since the test compares colours exactly.
    const Straight s = Needle(x, y);
    if (s.a < 128) return false;
    auto over_black = [&](uint8_t v) { return uint8_t((v * s.a + 127) / 255); };
    colour = {over_black(s.r), over_black(s.g), over_black(s.b)};
    return true;
}

TEST(Picture, EditorPngBecomesTheBitmapTheHostDrawsAndComesBack) {
    const std::string png = WriteEditorPng("needle.png", 40, 9, Needle);
    for (const char* profile : {"contract", "ours"}) {
        SCOPED_TRACE(profile);
        const std::string bmp = TempPath(std::string("needle-") + profile + ".bmp");
        const ToolRun made = Gaugehost("picture \"" + png + "\" -o \"" + bmp + "\" --profile " + profile);
        ASSERT_EQ(0u, made.status) << made.err;
        EXPECT_NE(std::string::npos, made.out.find("each kept exactly")) << made.out;

        const Bitmap b = ReadBmp(bmp);
        // The size is asserted first, because the loops below read pixels by fixed coordinates.
        ASSERT_EQ(40, b.width);
        ASSERT_EQ(9, b.height);
        ASSERT_EQ(8, b.bits);
        EXPECT_TRUE(b.palette[0] == (Rgb{0, 0, 0}));
        if (std::string(profile) == "ours") {
            const std::vector<std::string> faults = check::PaletteFaults(b);
            // The message is evaluated only when the expectation fails, so faults[0] is not
            // touched while the list is empty.
            EXPECT_TRUE(faults.empty()) << faults[0];
        }
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x) {
                Rgb want{};
                const bool drawn = NeedleDrawn(x, y, want);
                // Checked both ways: a clear pixel must be outside and a drawn one must not be.
                // The black hub depends on this, as its colour equals that of entry 0 and only the
                // index tells them apart.
                ASSERT_EQ(!drawn, b.outside(x, y)) << "(" << x << ", " << y << ")";
                if (drawn) {
                    ASSERT_TRUE(b.colour(x, y) == want) << "(" << x << ", " << y << ")";
                }
            }
        // Pixel (2, 4) lies in the hub. The entry expected for drawn black depends on the profile:
        // 128 for ours, 255 for contract.
        EXPECT_EQ(std::string(profile) == "ours" ? 128 : 255, b.at(2, 4)) << "drawn black keeps an entry of its own";

        // Back to a PNG to edit, and from that the very same bitmap again.
        const std::string back = TempPath(std::string("back-") + profile + ".png");
        const std::string again = TempPath(std::string("again-") + profile + ".bmp");
        ToolRun r = Gaugehost("picture \"" + bmp + "\" -o \"" + back + "\"");
        ASSERT_EQ(0u, r.status) << r.err;
        r = Gaugehost("picture \"" + back + "\" -o \"" + again + "\" --profile " + profile);
        ASSERT_EQ(0u, r.status) << r.err;
        // Compares whole files, so the order of the palette and the indices must survive the round
        // trip, not just the visible colours.
        EXPECT_EQ(ReadBytes(bmp), ReadBytes(again));
        for (const std::string& f : {bmp, back, again}) DeleteFileA(f.c_str());
    }
    DeleteFileA(png.c_str());
}

// More colours than entries: reduced within our rules, close to the picture.
TEST(Picture, ManyColoursAreReducedWithinThePaletteRules) {
    // Over 64 by 64 pixels the channels reach 252 at most, so nothing wraps, and the 4096 pixels
    // all differ in colour, far more than a palette of 256 can hold.
    const Painter ramp = [](int x, int y) { return Straight{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2), 255}; };
    const std::string png = WriteEditorPng("ramp.png", 64, 64, [&](int x, int y) {
        // The corner is left clear because the ours profile refuses a picture whose pixel (0, 0)
        // is drawn, as the corner.png case below shows.
        return x == 0 && y == 0 ? Straight{0, 0, 0, 0} : ramp(x, y);
    });
    struct Case {
        const char* profile;
        int most_entries;  // colour entries, drawn black included
    };
    for (const Case& c : {Case{"contract", 255}, Case{"ours", 128}}) {
        SCOPED_TRACE(c.profile);
        const std::string bmp = TempPath(std::string("ramp-") + c.profile + ".bmp");
        const ToolRun r = Gaugehost("picture \"" + png + "\" -o \"" + bmp + "\" --profile " + c.profile);
        ASSERT_EQ(0u, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("reduced")) << r.out;
        const Bitmap b = ReadBmp(bmp);
        if (std::string(c.profile) == "ours") {
            EXPECT_TRUE(check::PaletteFaults(b).empty());
        }
        std::vector<bool> used(256);
        double error = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                used[b.at(x, y)] = true;
                // The clear corner has no colour to compare. It is left out of the error, hence
                // the division by 64 * 64 - 1 below.
                if (x == 0 && y == 0) continue;
                const Straight want = ramp(x, y);
                const Rgb got = b.colour(x, y);
                error += std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b);
            }
        int entries = 0;
        // Starts at 1 because entry 0 stands for see-through pixels and is not a colour entry.
        for (int i = 1; i < 256; ++i) entries += used[i];
        EXPECT_LE(entries, c.most_entries);
        // Guards against a reduction that meets the limit by throwing away too much: more than 127
        // entries must be in use for contract, more than 64 for ours.
        EXPECT_GT(entries, c.most_entries / 2) << "the reduction uses the entries it has";
        EXPECT_LT(error / (64 * 64 - 1) / 3, 6.0) << "mean error a channel, in levels";
        DeleteFileA(bmp.c_str());
    }
    DeleteFileA(png.c_str());
}

// Entry 0 is the see-through black whether a pixel uses it or not: an opaque picture of few
// colours keeps each exactly, a drawn black included.
TEST(Picture, FewColoursAreEachKeptWithEntryZeroSetApart) {
    struct Case {
        const char* name;
        Painter paint;
        const char* says;
    };
    const Painter three = [](int x, int) {
        return x < 3 ? Straight{200, 40, 40, 255} : x < 6 ? Straight{40, 200, 40, 255} : Straight{40, 40, 200, 255};
    };
    const Painter black_and_grey = [](int x, int) { return x < 4 ? Straight{0, 0, 0, 255} : Straight{90, 90, 90, 255}; };
    const Case cases[] = {
        {"opaque.png", three, "3 colours, each kept exactly; entry 0, the see-through black, for 0 pixels"},
        {"drawn-black.png", black_and_grey, "2 colours, each kept exactly; entry 0, the see-through black, for 0 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = WriteEditorPng(c.name, 9, 4, c.paint);
        const std::string bmp = TempPath("few.bmp");
        // Runs without --profile. Both pictures are drawn at pixel (0, 0), which the default
        // accepts.
        const ToolRun r = Gaugehost("picture \"" + png + "\" -o \"" + bmp + "\"");
        ASSERT_EQ(0u, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
        const Bitmap b = ReadBmp(bmp);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) {
                const Straight want = c.paint(x, y);
                // For the drawn-black picture this proves that black did not fall into entry 0,
                // where it would vanish.
                ASSERT_FALSE(b.outside(x, y)) << "(" << x << ", " << y << ")";
                ASSERT_TRUE(b.colour(x, y) == (Rgb{want.r, want.g, want.b})) << "(" << x << ", " << y << ")";
            }
        DeleteFileA(png.c_str());
        DeleteFileA(bmp.c_str());
    }
}

TEST(Picture, RefusesWhatTheHostCannotShowNamingTheFile) {
    struct Case {
        const char* name;
        int w, h;
        Painter paint;
        const char* options;
        const char* says;
    };
    // A pane over columns and rows 3 to 16, at alpha 100 throughout. The first pixel reported is
    // (5, 5), so the pane's two outermost rings still pass as an edge.
    const Painter glass = [](int x, int y) {
        return x > 2 && x < 17 && y > 2 && y < 17 ? Straight{200, 200, 255, 100} : Straight{0, 0, 0, 0};
    };
    const Painter opaque = [](int, int) { return Straight{90, 90, 90, 255}; };
    const Case cases[] = {
        {"glass.png", 20, 20, glass, "", "partly see-through away from any edge, the first at (5, 5)"},
        {"wide.png", 4097, 1, opaque, "", "4097 by 1 pixels is larger than the host draws"},
        {"corner.png", 8, 8, opaque, "--profile ours", "pixel (0, 0) is drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = WriteEditorPng(c.name, c.w, c.h, c.paint);
        const std::string out = TempPath("refused.bmp");
        // Clears away a leftover from an earlier run, so that the file's absence after the run
        // shows that this one wrote nothing.
        DeleteFileA(out.c_str());
        const ToolRun r = Gaugehost("picture \"" + in + "\" -o \"" + out + "\" " + c.options);
        EXPECT_EQ(1u, r.status);
        EXPECT_NE(std::string::npos, r.err.find(in + ": ")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out.c_str())) << "nothing written";
        DeleteFileA(in.c_str());
    }

    const std::string text = TempPath("notes.png");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool opens it. The name ends in .png, so the refusal has to come from the contents.
    std::ofstream(text) << "not a picture";
    const ToolRun r = Gaugehost("picture \"" + text + "\" -o \"" + TempPath("notes.bmp") + "\"");
    EXPECT_EQ(1u, r.status);
    EXPECT_NE(std::string::npos, r.err.find(text + ": not a picture")) << r.err;
    DeleteFileA(text.c_str());
}

// --flatten keeps a glass the host cannot show, laid over black: here under half opaque, so
// it is left out.
TEST(Picture, FlattenLaysPartlyClearPixelsOverBlack) {
    const std::string in = WriteEditorPng("glass.png", 20, 20, [](int x, int y) {
        // The pane's left part, columns 3 to 9, has alpha 100 and its right part, columns 10 to
        // 16, alpha 200, one on either side of the cut at 128.
        if (x > 2 && x < 17 && y > 2 && y < 17) return x < 10 ? Straight{200, 200, 255, 100} : Straight{200, 200, 255, 200};
        return Straight{0, 0, 0, 0};
    });
    const std::string out = TempPath("glass.bmp");
    const ToolRun r = Gaugehost("picture \"" + in + "\" -o \"" + out + "\" --flatten");
    ASSERT_EQ(0u, r.status) << r.err;
    const Bitmap b = ReadBmp(out);
    EXPECT_TRUE(b.outside(5, 5));
    // At alpha 200 over black, 200 becomes (40000 + 127) / 255 = 157 and 255 becomes 200.
    EXPECT_TRUE(b.colour(12, 5) == (Rgb{157, 157, 200}));
    DeleteFileA(in.c_str());
    DeleteFileA(out.c_str());
}

}  // namespace
