// The gauges' pictures inside the built modules, found the way the host finds them: format,
// palette, the pixels the gauges' geometry rests on, and how the art sits against the original.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "gauge_picture.h"

namespace {

constexpr const char* Vor1 = "QEL_M9R.vor1.gau";
constexpr const char* Radalt = "QEL_M9R.radalt.gau";

enum class Palette { Colours, GreyRamp };

// What one stored bitmap must look like. bytes is the whole resource: a 40-byte header, 256
// palette entries of 4 bytes, then the padded rows. For the 187 by 14 SinglePointer a row takes
// 188 bytes, so 1064 + 188 * 14 = 3696.
struct PictureCase {
    const char* module;
    const char* element;
    WORD id;
    int width, height;
    DWORD bytes;
    int empty_pixels;  // entry-0 pixels of the original art
    Palette palette;
};

const PictureCase Pictures[] = {
    {Vor1, "Background", 0x1000, 250, 262, 67088, 5262, Palette::Colours},
    {Vor1, "CompassCard", 0x2000, 214, 214, 47288, 41105, Palette::GreyRamp},
    {Vor1, "SinglePointer", 0x2003, 187, 14, 3696, 1226, Palette::Colours},
    {Vor1, "DoublePointer", 0x3000, 182, 30, 6584, 3788, Palette::Colours},
    {Radalt, "Background", 0x1000, 286, 291, 84872, 6542, Palette::Colours},
    {Radalt, "LongNeedle", 0x2000, 120, 11, 2384, 244, Palette::Colours},
    {Radalt, "ShortNeedle", 0x300F, 79, 8, 1704, 153, Palette::Colours},
};

// GoogleTest finds this through the parameter's namespace and prints its text in failure messages
// in place of the struct's raw bytes, so it has to stay in the same namespace as PictureCase.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.module << " " << c.element; }

std::string CaseName(const testing::TestParamInfo<PictureCase>& info) {
    // Compares pointers, not text, which works because the table's rows are filled from the same
    // Vor1 constant. The prefix is needed to keep the names unique, since both modules have a
    // Background.
    return std::string(info.param.module == Vor1 ? "Vor1" : "Radalt") + info.param.element;
}

class Picture : public testing::TestWithParam<PictureCase> {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test reads the header
    // through a null pointer.
    void SetUp() override { ASSERT_TRUE(picture.found()) << "no bitmap " << std::hex << GetParam().id << " in US English"; }
    GaugePicture picture{GetParam().module, GetParam().id};
};

INSTANTIATE_TEST_SUITE_P(BothModules, Picture, testing::ValuesIn(Pictures), CaseName);

TEST_P(Picture, IsStoredInUsEnglishOnly) {
    // Comparing the whole list fails both when the bitmap is absent and when a second language is
    // stored next to US English.
    EXPECT_EQ(BitmapLanguages(GetParam().module, GetParam().id), std::vector<WORD>{UsEnglish});
}

TEST_P(Picture, IsAnUncompressed8BitBottomUpDibOfItsSize) {
    const PictureCase& c = GetParam();
    const BITMAPINFOHEADER& h = picture.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);  // positive: bottom row first
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(h.biSizeImage, DWORD(picture.stride() * c.height));
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 256u);
    EXPECT_EQ(picture.size(), c.bytes);
    // The line above compares with the table; this one compares with the layout computed from the
    // picture's own stride, so a wrong table entry and trailing bytes can be told apart.
    EXPECT_EQ(picture.size(), DWORD(1064 + picture.stride() * c.height)) << "nothing after the last row";
}

TEST_P(Picture, PadsEveryRowWithZeroBytes) {
    // Rows are padded to a multiple of four bytes: a width of 250 gives a stride of 252 and two
    // bytes to check. For a width that is already a multiple of four, such as 120, the inner loop
    // does nothing.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width(); x < picture.stride(); ++x) ASSERT_EQ(picture.at(x, y), 0) << "row " << y;
}

TEST_P(Picture, KeepsEntryZeroBlackAndTheColoursBelowEntry128) {
    auto rgb = [&](int i) {
        const RGBQUAD& q = picture.entry(i);
        return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    };
    // The rgb lambda leaves out the reserved byte, so it is checked separately here.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(picture.entry(i).rgbReserved, 0) << "entry " << i;
    EXPECT_EQ(rgb(0), 0u);
    if (GetParam().palette == Palette::GreyRamp) {
        // Multiplying by 0x010101 copies the entry number into all three channels: entry 0x80 must
        // be 0x808080. The CompassCard helpers rely on this when they compare stored bytes as
        // brightness.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(rgb(i), uint32_t(i) * 0x010101u) << "entry " << i;
        return;
    }
    // Entry 0 means empty, so no other entry in the coloured half may look the same as it.
    for (int i = 1; i < 128; ++i) EXPECT_NE(rgb(i), 0u) << "entry " << i << " is black";
    for (int i = 128; i < 256; ++i) EXPECT_EQ(rgb(i), 0u) << "entry " << i;
    // A black pixel within a shape is entry 128, so entries above it stay unused.
    for (int i = 129; i < 256; ++i) EXPECT_EQ(picture.uses(uint8_t(i)), 0) << "entry " << i;
}

TEST_P(Picture, TopLeftPixelIsEmpty) { EXPECT_EQ(picture.at(0, 0), 0); }

TEST_P(Picture, EmptyPixelsNumberWithinFivePercentOfTheOriginal) {
    int empty = picture.uses(0);
    int expected = GetParam().empty_pixels;
    // The tolerance scales with the picture: for an expected 5262 it is 263.1, which accepts 4999
    // to 5525, while for 153 it accepts 146 to 160. The check is non-fatal, so the figures below
    // are printed either way.
    EXPECT_NEAR(empty, expected, expected * 0.05);
    std::printf("%s %s: %d empty pixels, the original %d (%+.1f%%)\n", GetParam().module, GetParam().element, empty,
                expected, 100.0 * (empty - expected) / expected);
}

// ---------------------------------------------------------------------------------------------
// The pixel each turning picture sits on the pivot with.

enum class Pivot { Empty, DarkHub, OwnMarker };

// Ties an element's origin to what must be drawn there. The origin is in picture coordinates with
// y counted from the top row, as at() expects.
struct PivotCase {
    const char* element;
    const char* module;
    WORD id;
    POINT origin;  // the element's image origin
    Pivot pivot;
};

const PivotCase Pivots[] = {
    {"CompassCard", Vor1, 0x2000, {107, 107}, Pivot::Empty},
    {"SinglePointer", Vor1, 0x2003, {89, 7}, Pivot::DarkHub},
    {"DoublePointer", Vor1, 0x3000, {89, 15}, Pivot::DarkHub},
    {"LongNeedle", Radalt, 0x2000, {0, 5}, Pivot::OwnMarker},
    {"ShortNeedle", Radalt, 0x300F, {0, 3}, Pivot::OwnMarker},
};

void PrintTo(const PivotCase& c, std::ostream* os) { *os << c.element; }

class PivotPixel : public testing::TestWithParam<PivotCase> {};

INSTANTIATE_TEST_SUITE_P(BothModules, PivotPixel, testing::ValuesIn(Pivots),
                         [](const auto& info) { return std::string(info.param.element); });

TEST_P(PivotPixel, IsWhatThePictureTurnsAbout) {
    const PivotCase& c = GetParam();
    GaugePicture picture{c.module, c.id};
    ASSERT_TRUE(picture.found());
    int x = c.origin.x, y = c.origin.y;
    uint8_t e = picture.at(x, y);
    switch (c.pivot) {
    case Pivot::Empty:
        EXPECT_EQ(e, 0) << "the card's centre is left empty";
        break;
    case Pivot::DarkHub:
        EXPECT_NE(e, 0);
        // Luminance runs from 0 to 255, so the hub pixel must be in the darkest quarter. Entry 0
        // was ruled out just above, because an empty pixel would be dark as well.
        EXPECT_LT(picture.luminance(x, y), 0x40) << "not a dark hub colour";
        break;
    case Pivot::OwnMarker:
        EXPECT_NE(e, 0);
        EXPECT_EQ(picture.colour(x, y), 0xF7EFE7u) << "not the warm-white marker";
        // The colour check alone would pass if other pixels shared the entry; the count makes the
        // pivot the only pixel that has it.
        EXPECT_EQ(picture.uses(e), 1) << "the marker's entry is used elsewhere too";
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// As stored, every pointer and needle points right: its point is the only drawn part of its
// last column, and it reaches back to column 0 or starts past the hub cap's gap.

struct PointCase {
    const char* element;
    WORD id;
    const char* module;
    int column;                 // the point's column
    std::vector<int> rows;      // the rows drawn in that column
    bool reaches_column_zero;   // the pointers' tails; the needles start at column 13
};

const PointCase Points[] = {
    {"SinglePointer", 0x2003, Vor1, 186, {6, 7}, true},
    {"DoublePointer", 0x3000, Vor1, 181, {6, 7, 22, 23}, true},
    {"LongNeedle", 0x2000, Radalt, 119, {5}, false},
    {"ShortNeedle", 0x300F, Radalt, 78, {3}, false},
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.element; }

class StoredDirection : public testing::TestWithParam<PointCase> {};

INSTANTIATE_TEST_SUITE_P(BothModules, StoredDirection, testing::ValuesIn(Points),
                         [](const auto& info) { return std::string(info.param.element); });

TEST_P(StoredDirection, PointLiesOnItsRowsInTheLastColumn) {
    const PointCase& c = GetParam();
    GaugePicture picture{c.module, c.id};
    ASSERT_TRUE(picture.found());
    // Keeps the table honest about the picture's width: SinglePointer is 187 wide, so its point is
    // in column 186. It also keeps the reads below out of the row padding.
    ASSERT_EQ(c.column, picture.width() - 1);
    std::vector<int> drawn;
    for (int y = 0; y < picture.height(); ++y)
        if (picture.at(c.column, y) != 0) drawn.push_back(y);
    // Rows are collected from top to bottom, so the table must list them in ascending order, and a
    // missing or an extra pixel both fail. DoublePointer's rows 22 and 23 mirror 7 and 6 in its 30
    // rows, since 29 - 7 = 22 and 29 - 6 = 23.
    EXPECT_EQ(drawn, c.rows);

    bool tail = false;
    for (int y = 0; y < picture.height(); ++y) tail |= picture.at(0, y) != 0;
    // Nothing is asserted in the other case: the needles have their pivot marker in column 0, so
    // tail is true for them although they have no tail.
    if (c.reaches_column_zero) {
        EXPECT_TRUE(tail) << "the tail does not reach column 0";
    }
}

// The needles leave a gap as wide as the hub cap's radius between the marker and the body.
TEST(NeedleGap, ColumnsOneToTwelveAreEmptyAndTheBodyStartsAt13) {
    for (WORD id : {WORD(0x2000), WORD(0x300F)}) {
        SCOPED_TRACE(testing::Message() << "needle 0x" << std::hex << id);
        GaugePicture picture{Radalt, id};
        ASSERT_TRUE(picture.found());
        // Column 0 is left out because it holds the pivot marker.
        for (int x = 1; x <= 12; ++x)
            for (int y = 0; y < picture.height(); ++y) EXPECT_EQ(picture.at(x, y), 0) << "(" << x << ", " << y << ")";
        // Every row must be drawn here, so the body starts at the full height of the picture and
        // not with a tapered end.
        for (int y = 0; y < picture.height(); ++y) EXPECT_NE(picture.at(13, y), 0) << "column 13, row " << y;
    }
}

// ---------------------------------------------------------------------------------------------
// The compass card.

class CompassCard : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(card.found()); }
    GaugePicture card{Vor1, 0x2000};
    // Pixel 107 covers 107 to 108, so its middle is 107.5. The card is 214 wide, which puts its
    // geometric middle at 107.0, half a pixel away; distances are taken from the pivot and not
    // from that middle.
    static constexpr double Centre = 107.5;  // of the pivot pixel

    // The 0.5 measures from the middle of the pixel, so the pivot pixel itself has radius 0.
    double radius(int x, int y) const { return std::hypot(x + 0.5 - Centre, y + 0.5 - Centre); }

    // Inclusive bounds that start inside out, so the first pixel sets all four sides. While right
    // is still -1 the box is empty and width() and height() mean nothing; callers test right
    // before using them.
    struct Box {
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    // Bright pixels of the label band within 15 degrees of a bearing.
    Box label(double bearing) const {
        Box b;
        for (int y = 0; y < card.height(); ++y) {
            for (int x = 0; x < card.width(); ++x) {
                double r = radius(x, y);
                // The arguments are swapped from the usual order and y is flipped, which turns the
                // angle into a compass bearing: 0 is up and it grows clockwise. Pixel (197, 107)
                // gives atan2(90, 0), a bearing of 90.
                double at = std::atan2(x + 0.5 - Centre, Centre - y - 0.5) * 180 / 3.14159265358979;
                // remainder brings the difference into -180 to 180, so bearings on either side of
                // north compare correctly: -5 against 350 differs by -355, which becomes 5.
                double off = std::fabs(std::remainder(at - bearing, 360.0));
                // The card's palette is a grey ramp, so the stored byte is itself the brightness
                // and needs no palette lookup. The radii keep out whatever lies inside or outside
                // the label band.
                if (r < 77 || r > 95.5 || off > 15 || card.at(x, y) < 0x80) continue;
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
        }
        return b;
    }
    // Share of the box's pixels along one of its edges that are bright.
    double lit(const Box& b, bool column, int at) const {
        // With column set, at is an x and the walk goes down the box; otherwise at is a y and the
        // walk goes across. The box must not be empty, as the share is divided by its length.
        int n = 0, all = column ? b.height() : b.width();
        for (int i = 0; i < all; ++i) n += (column ? card.at(at, b.top + i) : card.at(b.left + i, at)) >= 0x80;
        return double(n) / all;
    }
};

TEST_F(CompassCard, LeavesEverythingWithinRadius77Empty) {
    // Uses the same radius of 77 at which label() starts to look, so the label band begins where
    // this empty disc ends.
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            if (radius(x, y) < 77) {
                ASSERT_EQ(card.at(x, y), 0) << "(" << x << ", " << y << ")";
            }
}

TEST_F(CompassCard, ShowsAnUprightNAboveThePivot) {
    Box n = label(0);
    ASSERT_GE(n.right, 0) << "no label at the top";
    // The middle of the box is compared with pixel index 107, not with 107.5, because left and
    // right are pixel indices too.
    EXPECT_NEAR((n.left + n.right) / 2.0, 107, 1.0) << "not straight above the pivot";
    // An N: both its sides are strokes the full height of the letter.
    EXPECT_GT(lit(n, true, n.left), 0.8);
    EXPECT_GT(lit(n, true, n.right), 0.8);
    EXPECT_GT(n.height(), n.width());
}

TEST_F(CompassCard, ShowsAnETurnedTopToTheRimRightOfThePivot) {
    Box e = label(90);
    ASSERT_GE(e.right, 0) << "no label at the right";
    EXPECT_NEAR((e.top + e.bottom) / 2.0, 107, 1.0) << "not straight right of the pivot";
    // Turned a quarter clockwise, the E's upright runs along the top of its box and its arms
    // hang down from it.
    EXPECT_GT(e.width(), e.height());
    EXPECT_GT(lit(e, false, e.top), 0.8);
    // The bottom edge crosses the free ends of the arms, with gaps between them, so a mostly lit
    // edge here would mean the letter is turned another way.
    EXPECT_LT(lit(e, false, e.bottom), 0.6);
}

// ---------------------------------------------------------------------------------------------
// The radar altimeter's lettering: where the bright pixels of each text stand.

struct TextCase {
    const char* name;
    // Edges are inclusive, in the dial's pixels from its top left: Outer80 runs from column 101 to
    // 124, which is 24 columns.
    int left, right, top, bottom;
};

const TextCase Texts[] = {
    {"Outer80", 101, 124, 40, 58},   {"Outer90", 187, 210, 53, 71},    {"Outer70", 38, 60, 109, 125},
    {"Outer100", 222, 254, 136, 154}, {"Outer60", 55, 77, 197, 214},   {"Outer50", 133, 155, 238, 255},
    {"Inner0", 88, 98, 138, 153},    {"Inner10", 102, 122, 92, 108},   {"Inner20", 151, 171, 85, 100},
    {"Inner30", 185, 206, 118, 134}, {"Inner40", 177, 197, 171, 187},  {"Inner50", 134, 154, 192, 208},
    {"RadarAlt", 70, 135, 163, 171}, {"Feet", 82, 123, 177, 189},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RadaltText : public testing::TestWithParam<TextCase> {};

INSTANTIATE_TEST_SUITE_P(Dial, RadaltText, testing::ValuesIn(Texts), [](const auto& info) { return std::string(info.param.name); });

// The box of every bright pixel connected to one inside the expected box: a glyph that strays
// out, or a tick that runs into the text, widens it.
TEST_P(RadaltText, BrightPixelsStandWithinTwoPixelsOfTheirBox) {
    const TextCase& t = GetParam();
    GaugePicture dial{Radalt, 0x1000};
    ASSERT_TRUE(dial.found());
    // The bounds come first because the fill asks about neighbours beyond the picture's edge, and
    // at() does no range check of its own.
    auto bright = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < dial.width() && y < dial.height() && dial.at(x, y) != 0 && dial.luminance(x, y) >= 128;
    };
    std::vector<char> seen(size_t(dial.width()) * dial.height());
    int left = dial.width(), right = -1, top = dial.height(), bottom = -1;
    std::vector<POINT> stack;
    // Every bright pixel in the expected box is a starting point, so digits that don't touch each
    // other are all followed. Bright pixels elsewhere count only if they connect to one of these.
    for (int y = t.top; y <= t.bottom; ++y)
        for (int x = t.left; x <= t.right; ++x)
            if (bright(x, y)) stack.push_back({x, y});
    while (!stack.empty()) {
        POINT p = stack.back();
        stack.pop_back();
        // A pixel can be on the stack several times, pushed as a start and by more than one
        // neighbour. It is marked when popped, and only the first visit pushes neighbours, so the
        // fill ends.
        char& s = seen[size_t(p.y) * dial.width() + p.x];
        if (s) continue;
        s = 1;
        left = std::min<int>(left, p.x), right = std::max<int>(right, p.x);
        top = std::min<int>(top, p.y), bottom = std::max<int>(bottom, p.y);
        // Diagonal neighbours count as connected. The centre pixel is pushed again too, and the
        // mark just set discards it.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (bright(p.x + dx, p.y + dy)) stack.push_back({p.x + dx, p.y + dy});
    }
    ASSERT_GE(right, 0) << "no bright pixels";
    // Each side is checked in both directions, so text that is too small or shifted fails as well
    // as text that spreads.
    EXPECT_NEAR(left, t.left, 2);
    EXPECT_NEAR(right, t.right, 2);
    EXPECT_NEAR(top, t.top, 2);
    EXPECT_NEAR(bottom, t.bottom, 2);
    std::printf("%s: columns %d to %d, rows %d to %d (off by %+d %+d %+d %+d)\n", t.name, left, right, top, bottom,
                left - t.left, right - t.right, top - t.top, bottom - t.bottom);
}

}  // namespace
