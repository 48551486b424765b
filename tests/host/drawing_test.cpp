// What the host draws: frames of the real gauges against a float64 composition of the same
// pictures straight from the geometry, and against the drawing rule taken pixel by pixel;
// angles a hair off an axis; and record values at the ends of their range, on copies of the
// fixture gauge patched where they hold their records.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "run/gauge_host.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

constexpr double Pi = 3.14159265358979323846;

using Sets = std::vector<std::pair<uint32_t, double>>;

// A gauge settled at `sets`, drawn at `scale`.
struct Drawn {
    GaugeHost host;
    Drawn(const std::string& path, const Sets& sets, Scale scale = 1) {
        for (auto [t, v] : sets) host.set(t, v);
        host.set_scale(scale);
        host.load(path);
        host.start();
        host.settle();
    }
    ~Drawn() {
        if (host.started()) host.stop();
        host.unload();
    }
};

using Frame64 = std::vector<std::array<double, 4>>;

// Each frame pixel's centre taken back into each picture (turned back about the pivot),
// sampled bilinearly between texel centres, and laid premultiplied over what lies below.
// Along an axis that shrinks, a frame pixel is instead the mean of the picture over the
// gauge area it covers: supersampled, `density` samples a gauge pixel, at the centres of
// equal parts of the pixel.
Frame64 Compose64(const std::vector<Layer>& layers, int width, int height, Scale scale, int density = 16) {
    Frame64 f(size_t(width) * height, {0, 0, 0, 0});
    const int across = scale.x < 1 ? int(std::ceil(density / scale.x)) : 1;
    const int down = scale.y < 1 ? int(std::ceil(density / scale.y)) : 1;
    for (const Layer& l : layers) {
        const Sprite& s = *l.sprite;
        const int rows = s.height + 2 * Sprite::Pad;
        const double c = std::cos(l.angle * Pi / 180), n = std::sin(l.angle * Pi / 180);
        auto texel = [&](double i, double j, int channel) -> double {
            if (i < 0 || j < 0 || i >= s.stride || j >= rows) return 0;
            return (s.texels[size_t(j) * s.stride + size_t(i)] >> (8 * channel)) & 0xFF;
        };
        // The sample at gauge point (gx, gy).
        auto at = [&](double gx, double gy, std::array<double, 4>& sample) {
            gx -= l.position_x + 0.5, gy -= l.position_y + 0.5;
            // Picture coordinates, texel i covering [i, i + 1); then among the bordered texels' centres.
            const double px = c * gx + n * gy + l.origin_x + 0.5, py = -n * gx + c * gy + l.origin_y + 0.5;
            const double tx = px - 0.5 + Sprite::Pad, ty = py - 0.5 + Sprite::Pad;
            const double i = std::floor(tx), j = std::floor(ty), fx = tx - i, fy = ty - j;
            if (i < -1 || j < -1 || i >= s.stride || j >= rows) return;
            for (int ch = 0; ch < 4; ++ch)
                sample[ch] += (1 - fx) * (1 - fy) * texel(i, j, ch) + fx * (1 - fy) * texel(i + 1, j, ch) +
                              (1 - fx) * fy * texel(i, j + 1, ch) + fx * fy * texel(i + 1, j + 1, ch);
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::array<double, 4> sample{};
                for (int b = 0; b < down; ++b)
                    for (int a = 0; a < across; ++a) at((x + (a + 0.5) / across) / scale.x, (y + (b + 0.5) / down) / scale.y, sample);
                for (double& v : sample) v /= across * down;
                std::array<double, 4>& d = f[size_t(y) * width + x];
                for (int ch = 0; ch < 4; ++ch) d[ch] = sample[ch] + d[ch] * (1 - sample[3] / 255);
            }
    }
    return f;
}

// The frame drawn from each layer's listed samples: the drawing rule pixel by pixel.
Canvas ComposeListed(const std::vector<Layer>& layers, int width, int height, Scale scale) {
    Canvas c;
    c.resize(width, height);
    for (const Layer& l : layers) DrawListed(c, *l.sprite, ListSamples(c, l, scale));
    return c;
}

int Channel(uint32_t pixel, int channel) { return (pixel >> (8 * channel)) & 0xFF; }

struct Difference {
    double worst = 0;
    size_t count = 0;  // channels off by more than the tolerance
    int x = -1, y = -1;
};

Difference Compare(const Canvas& a, const Frame64& b, double tolerance) {
    Difference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const double gap = std::fabs(Channel(a.at(x, y), ch) - b[size_t(y) * a.width + x][ch]);
                if (gap > tolerance) ++d.count;
                if (gap > d.worst) d.worst = gap, d.x = x, d.y = y;
            }
    return d;
}

Difference Compare(const Canvas& a, const Canvas& b) {
    Frame64 f(b.pixels.size());
    for (size_t i = 0; i < f.size(); ++i)
        for (int ch = 0; ch < 4; ++ch) f[i][ch] = Channel(b.pixels[i], ch);
    return Compare(a, f, 1);
}

}  // namespace

struct State {
    const char* name;
    const char* module;
    Sets sets;
    int scale;
};

class FrameOfState : public testing::TestWithParam<State> {};

// Bearings as the previews use them: the double pointer on card mark 45, the single
// pointer's tail on 300.
const Sets Bearings = {{45, 45}, {25, 54612.6}};
Sets Heading(double h) {
    Sets s = Bearings;
    s.push_back({84, h});
    return s;
}

TEST_P(FrameOfState, IsTheFloat64CompositionToALevel) {
    const State& c = GetParam();
    Drawn g(ModuleFile(c.module), c.sets, c.scale);
    const Canvas& frame = g.host.picture();
    const Difference d = Compare(frame, Compose64(g.host.layers(), frame.width, frame.height, c.scale), 1.0);
    EXPECT_EQ(d.count, 0u) << "worst " << d.worst << " levels at (" << d.x << ", " << d.y << ")";
}

// The renderer skips, clips and steps; the rule it must give is one sample per pixel.
TEST_P(FrameOfState, IsTheDrawingRuleToTheBit) {
    const State& c = GetParam();
    Drawn g(ModuleFile(c.module), c.sets, c.scale);
    const Canvas& frame = g.host.picture();
    const Canvas listed = ComposeListed(g.host.layers(), frame.width, frame.height, c.scale);
    size_t differ = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) differ += frame.pixels[i] != listed.pixels[i];
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(, FrameOfState, testing::Values(
    State{"Vor1Heading0", "QEL_M9R.vor1.gau", Heading(0), 1},
    State{"Vor1Heading45", "QEL_M9R.vor1.gau", Heading(45), 1},
    State{"Vor1Heading135", "QEL_M9R.vor1.gau", Heading(135), 1},
    State{"Vor1Heading200", "QEL_M9R.vor1.gau", Heading(200), 1},
    State{"Vor1Heading135Scale3", "QEL_M9R.vor1.gau", Heading(135), 3},
    State{"Vor1Heading290Scale4", "QEL_M9R.vor1.gau", Heading(290), 4},
    State{"Vor1FlagSet", "QEL_M9R.vor1.gau", {{84, 10}, {55, 8}}, 2},
    State{"Radalt0ft", "QEL_M9R.radalt.gau", {{73, 2}}, 1},
    State{"Radalt500ft", "QEL_M9R.radalt.gau", {{73, 154.4}}, 1},
    State{"Radalt827ftScale4", "QEL_M9R.radalt.gau", {{73, 254}}, 4}),
    [](const testing::TestParamInfo<State>& i) { return std::string(i.param.name); });

// Any size: both gauges turned, shrunk and enlarged, whole and not, and scaled unequally.
struct SizeCase {
    const char* name;
    const char* module;
    Sets sets;
    Scale scale;
};

class AnySize : public testing::TestWithParam<SizeCase> {};

// Shrunk, thin ticks and lettering keep their weight: each pixel is the mean over what it
// covers. Not shrunk, each pixel is the one sample at its centre, which at whole-number
// scales is what the host has always drawn.
TEST_P(AnySize, IsTheSupersampledCompositionToALevel) {
    const SizeCase& c = GetParam();
    Drawn g(ModuleFile(c.module), c.sets, c.scale);
    const Canvas& frame = g.host.picture();
    ASSERT_EQ(frame.width, FrameSide(g.host.width(), c.scale.x));
    ASSERT_EQ(frame.height, FrameSide(g.host.height(), c.scale.y));
    const Difference d = Compare(frame, Compose64(g.host.layers(), frame.width, frame.height, c.scale), 1.0);
    EXPECT_EQ(d.count, 0u) << "worst " << d.worst << " levels at (" << d.x << ", " << d.y << ")";
    if (!c.scale.shrinks()) {
        const Canvas listed = ComposeListed(g.host.layers(), frame.width, frame.height, c.scale);
        EXPECT_EQ(frame.pixels, listed.pixels) << "not one sample a pixel";
    }
}

const Sets Radalt610ft = {{73, 188}};

INSTANTIATE_TEST_SUITE_P(, AnySize, testing::Values(
    SizeCase{"Vor1At0p5", "QEL_M9R.vor1.gau", Heading(37), 0.5},
    SizeCase{"Vor1At0p72", "QEL_M9R.vor1.gau", Heading(37), 0.72},
    SizeCase{"Vor1At1", "QEL_M9R.vor1.gau", Heading(37), 1},
    SizeCase{"Vor1At1p37", "QEL_M9R.vor1.gau", Heading(37), 1.37},
    SizeCase{"Vor1At2p5", "QEL_M9R.vor1.gau", Heading(37), 2.5},
    SizeCase{"Vor1Across0p72Down1p37", "QEL_M9R.vor1.gau", Heading(37), Scale(0.72, 1.37)},
    SizeCase{"RadaltAt0p5", "QEL_M9R.radalt.gau", Radalt610ft, 0.5},
    SizeCase{"RadaltAt0p72", "QEL_M9R.radalt.gau", Radalt610ft, 0.72},
    SizeCase{"RadaltAt1", "QEL_M9R.radalt.gau", Radalt610ft, 1},
    SizeCase{"RadaltAt1p37", "QEL_M9R.radalt.gau", Radalt610ft, 1.37},
    SizeCase{"RadaltAt2p5", "QEL_M9R.radalt.gau", Radalt610ft, 2.5},
    SizeCase{"RadaltAcross2p5Down0p5", "QEL_M9R.radalt.gau", Radalt610ft, Scale(2.5, 0.5)}),
    [](const testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

struct NearAxis {
    const char* name;
    double heading;  // the card turns to 360 - heading
    double axis;     // the heading on the axis next to it
    int scale;
};

class CardNearAnAxis : public testing::TestWithParam<NearAxis> {};

// These angles once drove the fixed-point spans past the frame.
TEST_P(CardNearAnAxis, DrawsAsOnTheAxis) {
    const NearAxis& c = GetParam();
    Drawn off_axis(ModuleFile("QEL_M9R.vor1.gau"), Heading(c.heading), c.scale);
    Drawn on_axis(ModuleFile("QEL_M9R.vor1.gau"), Heading(c.axis), c.scale);
    const Difference d = Compare(off_axis.host.picture(), on_axis.host.picture());
    EXPECT_EQ(d.count, 0u) << "worst " << d.worst << " levels at (" << d.x << ", " << d.y << ")";
}

INSTANTIATE_TEST_SUITE_P(, CardNearAnAxis, testing::Values(
    NearAxis{"Above0", 1e-8, 0, 1},
    NearAxis{"Above90", 90.000000001, 90, 1},
    NearAxis{"Above180", 180.000000001, 180, 1},
    NearAxis{"Above270", 270.000000001, 270, 1},
    NearAxis{"Below360", 359.9999999999, 360, 1},
    NearAxis{"Above90Scale4", 90.000000001, 90, 4},
    NearAxis{"Below360Scale16", 359.9999999999, 360, 16}),
    [](const testing::TestParamInfo<NearAxis>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Record values at the ends of their range, patched into copies of the fixture gauge.

namespace {

enum class Record { Dial, NeedleA, NeedleB, ScalePoint1 };

struct Patch {
    Record record;
    int offset;     // bytes into the record
    int32_t value;
};

constexpr int PositionX = 8, PositionY = 12, OriginX = 24, OriginY = 28, DrawFlags = 48;
constexpr int32_t Lowest = std::numeric_limits<int32_t>::min(), Highest = std::numeric_limits<int32_t>::max();

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class... T>
std::string Bytes(T... values) {
    std::string out;
    ((out.append(reinterpret_cast<const char*>(&values), sizeof values)), ...);
    return out;
}

// Where each record starts in the fixture's file: its first fields as the source gives them.
size_t Find(const std::string& file, Record r) {
    const std::string needle = Bytes(1u, 0x2000u, 20, 15, 0, 0, 0, 1);
    switch (r) {
    case Record::Dial: return file.find(Bytes(0u, 0x1000u, 0, 0, 0, 0, 0, 0));
    case Record::ScalePoint1: return file.find(Bytes(20, 1, 30.0));
    case Record::NeedleA:
    case Record::NeedleB:
        // The two needles differ first in their source token, 60 bytes in: 84 and 73.
        for (size_t at = file.find(needle); at != std::string::npos; at = file.find(needle, at + 1))
            if (at + 64 <= file.size() && Bytes(r == Record::NeedleA ? 84u : 73u) == file.substr(at + 60, 4)) return at;
        return std::string::npos;
    }
    return std::string::npos;
}

// A copy of the fixture with the patches made, removed again when done; each test program
// that runs at the same time writes its own.
class PatchedFixture {
public:
    PatchedFixture(const std::string& name, const std::vector<Patch>& patches) {
        std::string file = ReadFile(Fixture("good.gau"));
        std::vector<size_t> at;
        for (const Patch& p : patches) at.push_back(Find(file, p.record));
        for (size_t i = 0; i < patches.size(); ++i) {
            if (at[i] == std::string::npos) return;
            file.replace(at[i] + patches[i].offset, 4, Bytes(patches[i].value));
        }
        path_ = Fixture("patched-" + name + "-" + std::to_string(GetCurrentProcessId()) + ".gau");
        std::ofstream(path_, std::ios::binary) << file;
    }
    ~PatchedFixture() {
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }
    const std::string& path() const { return path_; }  // empty when a record was not found

private:
    std::string path_;
};

}  // namespace

struct FarRecord {
    const char* name;
    std::vector<Patch> patches;
    Sets sets;
    std::vector<Patch> like;  // the frame must be that of the fixture patched so
};

class FarRecordValues : public testing::TestWithParam<FarRecord> {};

TEST_P(FarRecordValues, DrawAsTheirPlaceSays) {
    const FarRecord& c = GetParam();
    const PatchedFixture file(c.name, c.patches), like(std::string(c.name) + "-like", c.like);
    ASSERT_FALSE(file.path().empty() || like.path().empty()) << "a record of the fixture was not found in its file";
    Drawn patched(file.path(), c.sets), expected(like.path(), c.sets);
    const Difference d = Compare(patched.host.picture(), expected.host.picture());
    EXPECT_EQ(d.count, 0u) << "worst " << d.worst << " levels at (" << d.x << ", " << d.y << ")";
}

// NeedleA shows variable 84 as its angle; NeedleB variable 73 on its scale, 30 on scale point 1.
INSTANTIATE_TEST_SUITE_P(, FarRecordValues, testing::Values(
    FarRecord{"NeedleFarLeft", {{Record::NeedleA, PositionX, Lowest}}, {{84, 0}}, {{Record::NeedleA, DrawFlags, 0}}},
    FarRecord{"NeedleFarRightTurned", {{Record::NeedleA, PositionX, Highest}}, {{84, 33}}, {{Record::NeedleA, DrawFlags, 0}}},
    FarRecord{"OriginFarRight", {{Record::NeedleA, OriginX, Highest}}, {{84, 0}}, {{Record::NeedleA, DrawFlags, 0}}},
    FarRecord{"OriginFarUpTurned", {{Record::NeedleA, OriginY, Lowest}}, {{84, 300}}, {{Record::NeedleA, DrawFlags, 0}}},
    // The pivot far off, the picture where it always is: only the unturned needle shows.
    FarRecord{"FarPivotUnturned", {{Record::NeedleA, PositionX, Highest}, {Record::NeedleA, OriginX, Highest - 20}}, {{84, 0}}, {}},
    FarRecord{"FarPivotTurned", {{Record::NeedleA, PositionX, Highest}, {Record::NeedleA, OriginX, Highest - 20}}, {{84, 180}},
              {{Record::NeedleA, DrawFlags, 0}}},
    FarRecord{"BackgroundFarRight", {{Record::Dial, PositionX, Highest}}, {{84, 0}}, {{Record::Dial, DrawFlags, 0}}},
    FarRecord{"BackgroundFarDown", {{Record::Dial, PositionY, Lowest}, {Record::Dial, OriginY, Highest}}, {{84, 0}},
              {{Record::Dial, DrawFlags, 0}}},
    // A scale point two billion pixels below the pivot: a hair off straight down.
    FarRecord{"ScalePointFarBelow", {{Record::ScalePoint1, 0, 21}, {Record::ScalePoint1, 4, Highest}}, {{84, 0}, {73, 30}},
              {{Record::ScalePoint1, 0, 20}, {Record::ScalePoint1, 4, 115}}},
    // Two billion pixels above the pivot: its offset from the pivot leaves int32.
    FarRecord{"ScalePointFarAbove", {{Record::ScalePoint1, 0, 21}, {Record::ScalePoint1, 4, Lowest}}, {{84, 0}, {73, 30}},
              {{Record::ScalePoint1, 0, 20}, {Record::ScalePoint1, 4, 1}}}),
    [](const testing::TestParamInfo<FarRecord>& i) { return std::string(i.param.name); });

// The largest Background at the largest scale: 65536 pixels square, which wraps 32 bits.
TEST(FrameSize, LargerThanTheLimitIsRefusedInSixtyFourBits) {
    Canvas c;
    try {
        SizeFrame(c, LargestBitmapSide, LargestBitmapSide, 16);
        FAIL() << "a frame of 65536 x 65536 was made";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "frame of 65536 x 65536 at scale 16 is larger than 256 MiB");
    }
}

// ---------------------------------------------------------------------------------------
// A thin picture, as needles are, at the edges of the frame: tall ones are walked down the
// frame's columns, wide ones along its rows, and lines cut by an edge are clipped exactly.

namespace {

// A bar of `length` by 3 with a gap in the middle and a dot at its pivot end, palettised,
// entry 0 see-through.
Sprite ThinBar(int length) {
    Bitmap b;
    b.width = length;
    b.height = 7;
    b.palette_size = 3;
    b.palette[1] = {250, 240, 200};
    b.palette[2] = {30, 60, 200};
    b.pixels.assign(size_t(b.width) * b.height, 0);
    for (int x = 0; x < length; ++x)
        for (int y = 2; y <= 4; ++y)
            if (x < length / 2 - 2 || x > length / 2 + 2) b.pixels[size_t(y) * b.width + x] = uint8_t(1 + (x + y) % 2);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) b.pixels[size_t(y) * b.width + x] = 2;
    return MakeSprite(b, true);
}

struct EdgeCase {
    const char* name;
    double angle, x, y;  // the pivot's place in a 48 by 40 gauge
    int scale;
};

class ThinPictureAtAnEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(ThinPictureAtAnEdge, IsTheDrawingRuleToTheBit) {
    const EdgeCase& c = GetParam();
    const Sprite bar = ThinBar(61);
    const Layer layer{&bar, 3, 3, c.x, c.y, c.angle};
    Canvas drawn, listed;
    SizeFrame(drawn, 48, 40, c.scale);
    // Something below, so that a pixel drawn with nothing shows as a change.
    for (size_t i = 0; i < drawn.pixels.size(); ++i) drawn.pixels[i] = PackOpaque(uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29));
    listed = drawn;
    const std::vector<uint32_t> below = drawn.pixels;
    DrawLayer(drawn, layer, c.scale);
    DrawListed(listed, bar, ListSamples(listed, layer, c.scale));
    size_t differ = 0;
    for (size_t i = 0; i < drawn.pixels.size(); ++i) differ += drawn.pixels[i] != listed.pixels[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(listed.pixels, below) << "the case draws nothing of the bar";
}

INSTANTIATE_TEST_SUITE_P(, ThinPictureAtAnEdge, testing::Values(
    EdgeCase{"UprightInside", 90, 24, 4, 1},
    EdgeCase{"UprightPastTheBottom", 90.7, 30, 12, 1},
    EdgeCase{"DownPastTheTop", 268.5, 10, 30, 1},
    EdgeCase{"UprightPastTheLeft", 93, -1, 5, 3},
    EdgeCase{"SlantedPastTheRight", 60, 40, 2, 2},
    EdgeCase{"FlatPastTheRight", 1.5, 20, 20, 1},
    EdgeCase{"FlatPastTheLeft", 181, 20, 33, 4},
    EdgeCase{"DiagonalPastTwoEdges", 225, 4, 36, 1}),
    [](const testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

}  // namespace
