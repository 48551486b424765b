// gaugehost play against the real gauges: the animation's frames, as a PNG library decodes
// them, are the host's pictures at the same states; each format made through ffmpeg can be
// read back; and the runs of the example profiles match their stored traces.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "format/apng.h"
#include "run/gauge_host.h"
#include "format/flight_csv.h"
#include "format/video_pipe.h"
#include "tests/host/run_tool.h"

using namespace gaugehost;

namespace {

std::string Source(const std::string& relative) { return std::string(SOURCE_DIR) + "/" + relative; }

std::string TempFile(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "gaugehost-play-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> Straight(const Canvas& c) {
    std::vector<uint8_t> out;
    for (uint32_t p : c.pixels) {
        const Rgba s = Unpremultiply(p);
        out.insert(out.end(), {s.r, s.g, s.b, s.a});
    }
    return out;
}

std::vector<uint8_t> ReadPng(const std::string& path) {
    int w = 0, h = 0, n = 0;
    uint8_t* p = stbi_load(path.c_str(), &w, &h, &n, 4);
    std::vector<uint8_t> out;
    if (p) out.assign(p, p + size_t(w) * h * 4);
    stbi_image_free(p);
    return out;
}

// Runs tests/play/clip_tool.py (a Linux program: the test runs under Wine); true when it
// ended well.
bool ClipTool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {UnixPath(Source("tests/play/clip_tool.py"))};
    all.insert(all.end(), args.begin(), args.end());
    Program p;
    std::string error;
    return p.start("/usr/bin/python3", all, error) && p.finish();
}

struct Decoded {
    int width = 0, height = 0, written = 0, loop = -1;
    std::vector<std::vector<uint8_t>> frames;  // straight RGBA, one per frame time
};

// An animated PNG as Pillow decodes it.
Decoded Decode(const std::string& png, int fps) {
    const std::string raw = TempFile("decoded.rgba"), info = TempFile("decoded.txt");
    Decoded d;
    if (!ClipTool({"frames", UnixPath(png), std::to_string(fps), UnixPath(raw), UnixPath(info)})) return d;
    std::istringstream(ReadFile(info)) >> d.width >> d.height >> d.written >> d.loop;
    const std::string bytes = ReadFile(raw);
    const size_t size = size_t(d.width) * d.height * 4;
    for (size_t at = 0; size && at + size <= bytes.size(); at += size) d.frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    DeleteFileA(raw.c_str());
    DeleteFileA(info.c_str());
    return d;
}

// A hold, a turn with a step in every variable, the flag bit parking the single pointer
// (a few updates of 30 degrees each) and a last hold: large and small changed rectangles,
// and frames that repeat.
const char* Vor1Profile =
    "time,84,45,25,55\n"
    "0,135,45,54612.6,0\n"
    "1,135,45,54612.6,0\n"
    "2.5,200,100,30000,0\n"
    "2.5,200,100,30000,8\n"
    "4,200,100,30000,8\n";

}  // namespace

// Every frame is the picture the host draws after the update that the frame's time falls
// in (here 10 frames a second over 18 updates), and the held states are what `render`
// draws for them. At its own size a gauge's frames come out smaller unfiltered, enlarged
// filtered: both ways are decoded.
class PlayAnimation : public testing::TestWithParam<int> {};

TEST_P(PlayAnimation, FramesAreTheHostsPicturesAtTheSameStates) {
    const int scale = GetParam();
    const std::string profile = TempFile("vor1.csv"), out = TempFile("vor1.png");
    WriteFile(profile, Vor1Profile);
    const ToolRun run = Gaugehost("play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" -o \"" + out +
                                  "\" --fps 10 --scale " + std::to_string(scale));
    ASSERT_EQ(0u, run.status) << run.err;
    const Decoded a = Decode(out, 10);
    EXPECT_EQ(0, a.loop);
    ASSERT_EQ(41u, a.frames.size());  // 0 to 4 s at 10 a second
    EXPECT_LT(a.written, 41) << "repeated frames are written once";

    GaugeHost host;
    host.set_scale(scale);
    const Profile p = ParseProfile(Vor1Profile, "vor1.csv");
    std::vector<double> v;
    auto set = [&](double t) {
        p.sample(t, v);
        for (size_t c = 0; c < p.tokens.size(); ++c) host.set(p.tokens[c], v[c]);
    };
    set(0);
    host.load(ModuleFile("QEL_M9R.vor1.gau"));
    host.start();
    host.settle();
    size_t frame = 0;
    for (int n = 0; n <= 72; ++n) {
        set(n / 18.0);
        host.update();
        host.generate(0);
        host.draw();
        for (; frame < a.frames.size() && frame * 18 / 10 == size_t(n); ++frame)
            ASSERT_TRUE(a.frames[frame] == Straight(host.picture())) << "frame " << frame << " after update " << n;
    }
    EXPECT_EQ(41u, frame);
    host.stop();
    host.unload();

    struct Held {
        size_t frame;
        const char* sets;
    };
    const Held held[] = {{0, "--set 84=135 --set 45=45 --set 25=54612.6"},
                         {40, "--set 84=200 --set 45=100 --set 25=30000 --set 55=8"}};
    for (const Held& h : held) {
        const std::string still = TempFile("still.png");
        const ToolRun r = Gaugehost("render \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" " + h.sets + " --scale " + std::to_string(scale) +
                                    " -o \"" + still + "\"");
        ASSERT_EQ(0u, r.status) << r.err;
        EXPECT_TRUE(a.frames[h.frame] == ReadPng(still)) << "frame " << h.frame << " against render " << h.sets;
        DeleteFileA(still.c_str());
    }
    DeleteFileA(profile.c_str());
    DeleteFileA(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(, PlayAnimation, testing::Values(1, 2), [](const testing::TestParamInfo<int>& i) {
    return "Scale" + std::to_string(i.param);
});

// Blending over the frame before would mix a see-through pixel with what was there: a
// frame whose changes are not all opaque replaces its rectangle instead. Also a change of
// one pixel, and holds in the middle and at the end.
TEST(PlayAnimationWriter, SeeThroughChangesAndSmallOnesDecodeExactly) {
    Canvas c;
    c.resize(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) c.pixels[size_t(y) * 40 + x] = PackOpaque(uint8_t(x * 6), uint8_t(y * 8), uint8_t(x * y));
    std::vector<Canvas> frames = {c};
    FillRect(c, 5, 5, 20, 15, PackOpaque(200, 10, 10));
    frames.insert(frames.end(), {c, c});
    for (int x = 0; x < 12; ++x) c.pixels[size_t(20) * 40 + 10 + x] = uint32_t(128) << 24 | uint32_t(x * 10) << 8 | uint32_t(100);
    c.pixels[0] = 0;  // wholly see-through
    frames.push_back(c);
    c.pixels[size_t(29) * 40 + 39] = PackOpaque(1, 2, 3);
    frames.insert(frames.end(), {c, c, c});

    const std::string out = TempFile("writer.png");
    AnimationWriter w;
    ASSERT_TRUE(w.open(out, 40, 30, 10));
    for (const Canvas& f : frames) ASSERT_TRUE(w.add(f));
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(4, w.frames_written());
    const Decoded d = Decode(out, 10);
    ASSERT_EQ(frames.size(), d.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(d.frames[i] == Straight(frames[i])) << "frame " << i;
    DeleteFileA(out.c_str());
}

// Each format ffmpeg makes holds every frame time (a WebP merges repeated frames into one
// shown longer), at the gauge's size, for the run's length.
struct ClipFormat {
    const char* extension;
    bool merges_repeats;
};

class PlayClip : public testing::TestWithParam<ClipFormat> {};

TEST_P(PlayClip, IsWrittenWithEveryFrameAndReadsBack) {
    const ClipFormat& f = GetParam();
    const std::string profile = TempFile("clip.csv"), out = TempFile((std::string("clip") + f.extension).c_str()), info = TempFile("clip.txt");
    WriteFile(profile, "time,84,45\n0,0,0\n1,90,10\n2,90,10\n");
    SetEnvironmentVariableA("GAUGEHOST_FFMPEG", "/usr/bin/ffmpeg");
    const ToolRun run = Gaugehost("play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" -o \"" + out + "\" --fps 10");
    SetEnvironmentVariableA("GAUGEHOST_FFMPEG", nullptr);
    ASSERT_EQ(0u, run.status) << run.out << run.err;
    ASSERT_TRUE(ClipTool({"probe", UnixPath(out), UnixPath(info)})) << "cannot read " << out;
    int frames = 0, width = 0, height = 0;
    double seconds = 0;
    std::istringstream(ReadFile(info)) >> frames >> width >> height >> seconds;
    if (f.merges_repeats) {
        EXPECT_GE(frames, 11);  // the turn, then the hold
        EXPECT_LT(frames, 21);
    } else {
        EXPECT_EQ(21, frames);  // 0 to 2 s at 10 a second
    }
    EXPECT_EQ(250, width);
    EXPECT_EQ(262, height);
    EXPECT_NEAR(2.1, seconds, 0.05);
    for (const std::string& file : {profile, out, info}) DeleteFileA(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(, PlayClip,
                         testing::Values(ClipFormat{".mp4", false}, ClipFormat{".webm", false}, ClipFormat{".gif", false},
                                         ClipFormat{".webp", true}),
                         [](const testing::TestParamInfo<ClipFormat>& i) { return std::string(i.param.extension + 1); });

// Without ffmpeg a clip is refused in one line that says how to get it, before anything is
// played; the animated PNG does not need it.
TEST(PlayFfmpeg, MissingIsOneLineOnHowToInstallIt) {
    const std::string profile = TempFile("noff.csv"), clip = TempFile("noff.mp4"), png = TempFile("noff.png");
    WriteFile(profile, "time,84\n0,0\n0.5,10\n");
    SetEnvironmentVariableA("GAUGEHOST_FFMPEG", "C:\\nowhere\\ffmpeg.exe");
    const std::string play = "play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" -o ";
    const ToolRun missing = Gaugehost(play + "\"" + clip + "\"");
    const ToolRun animation = Gaugehost(play + "\"" + png + "\"");
    SetEnvironmentVariableA("GAUGEHOST_FFMPEG", nullptr);
    EXPECT_EQ(1u, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("GAUGEHOST_FFMPEG names C:\\nowhere\\ffmpeg.exe, which is not there")) << missing.err;
    EXPECT_NE(std::string::npos, missing.err.find("apt-get install ffmpeg")) << missing.err;
    EXPECT_EQ(missing.err.size() - 1, missing.err.find('\n')) << "one line: " << missing.err;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(clip.c_str()));
    EXPECT_EQ(0u, animation.status) << animation.err;
    for (const std::string& file : {profile, png}) DeleteFileA(file.c_str());
}

struct Example {
    const char* module;
    const char* name;  // of the profile in examples/profiles and its trace in tests/play/traces
};

class StoredTrace : public testing::TestWithParam<Example> {};

// Both toolchains' modules give the same trace, so one stored trace per profile serves both.
TEST_P(StoredTrace, ExampleProfileMatchesIt) {
    const Example& e = GetParam();
    const std::string trace = Source(std::string("tests/play/traces/") + e.name + ".csv");
    const ToolRun r = Gaugehost("play \"" + ModuleFile(e.module) + "\" --profile \"" + Source(std::string("examples/profiles/") + e.name + ".csv") +
                                "\" --expect \"" + trace + "\"");
    EXPECT_EQ(0u, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("agree with")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, StoredTrace,
                         testing::Values(Example{"QEL_M9R.vor1.gau", "vor1-turn"}, Example{"QEL_M9R.radalt.gau", "radalt-approach"}),
                         [](const testing::TestParamInfo<Example>& i) { return std::string(i.param.name).substr(0, 4); });

// A stored trace with one angle moved by half a degree: the run is told apart, with the
// update, the needle and both angles, unless the tolerance takes the difference in.
TEST(PlayExpect, NamesTheFirstUpdateAndNeedleThatDiffer) {
    std::istringstream in(ReadFile(Source("tests/play/traces/vor1-turn.csv")));
    std::string line, changed;
    for (int i = 0; std::getline(in, line); ++i) {
        if (i == 201) {  // update 200; needle2.angle is its 10th field
            size_t at = 0;
            for (int f = 0; f < 9; ++f) at = line.find(',', at) + 1;
            const size_t end = line.find(',', at);
            const double angle = std::atof(line.substr(at, end - at).c_str());
            char b[32];
            std::snprintf(b, sizeof b, "%.6f", angle + 0.5);
            line = line.substr(0, at) + b + line.substr(end);
        }
        changed += line + "\n";
    }
    const std::string stored = TempFile("changed.csv");
    WriteFile(stored, changed);
    const std::string play = "play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + Source("examples/profiles/vor1-turn.csv") +
                             "\" --expect \"" + stored + "\"";
    const ToolRun differs = Gaugehost(play);
    EXPECT_EQ(6u, differs.status) << differs.out << differs.err;
    EXPECT_NE(std::string::npos, differs.out.find("update 200 (11.111111 s) differs from")) << differs.out;
    EXPECT_NE(std::string::npos, differs.out.find(": needle2 (Linkage.gauges[0]->elements[0]->children[0]->children[0], token 45) stands at"))
        << differs.out;
    EXPECT_NE(std::string::npos, differs.out.find("0.500000 apart (tolerance 0.001)")) << differs.out;

    const ToolRun within = Gaugehost(play + " --tolerance 0.6");
    EXPECT_EQ(0u, within.status) << within.out << within.err;
    DeleteFileA(stored.c_str());
}

// Angles are compared the short way round north, and a needle exactly the tolerance off
// still agrees. The vor1 card stands at 360 - heading: a heading of 359.75 puts it at 0.25,
// one of 0.25 at 359.75. Every angle and tolerance here is exact in binary, so the cases at
// the tolerance are decided by the rule, not by rounding.
struct AngleRule {
    const char* name;
    const char* heading;  // held through the run
    const char* card;     // where the run's card stands, as the trace writes it
    const char* stored;   // the card's angle in the stored trace, every update
    const char* tolerance;
    DWORD status;
};

class PlayExpectAngles : public testing::TestWithParam<AngleRule> {};

TEST_P(PlayExpectAngles, AreComparedAcrossNorthWithTheToleranceIncluded) {
    const AngleRule& c = GetParam();
    const std::string profile = TempFile("north.csv"), run = TempFile("north-run.csv"), stored = TempFile("north-stored.csv");
    WriteFile(profile, std::string("time,84\n0,") + c.heading + "\n0.5," + c.heading + "\n");
    const std::string play = "play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\"";
    const ToolRun traced = Gaugehost(play + " --trace \"" + run + "\"");
    ASSERT_EQ(0u, traced.status) << traced.err;

    // The run's own trace, the card's angle (needle1.angle, the fifth field) replaced.
    std::istringstream in(ReadFile(run));
    std::string line, changed;
    std::getline(in, line);
    ASSERT_EQ(0u, line.rfind("update,time,84,needle1.value,needle1.angle,", 0)) << line;
    changed = line + "\n";
    while (std::getline(in, line)) {
        size_t at = 0;
        for (int f = 0; f < 4; ++f) at = line.find(',', at) + 1;
        const size_t end = line.find(',', at);
        ASSERT_EQ(c.card, line.substr(at, end - at)) << "the card does not stand where the case needs it: " << line;
        changed += line.substr(0, at) + c.stored + line.substr(end) + "\n";
    }
    WriteFile(stored, changed);
    const ToolRun r = Gaugehost(play + " --expect \"" + stored + "\" --tolerance " + c.tolerance);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.status ? "needle1 (" : "agree with")) << r.out;
    for (const std::string& f : {profile, run, stored}) DeleteFileA(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(, PlayExpectAngles, testing::Values(
    // 0.25 against 359.875 is 0.375 apart, not 359.625.
    AngleRule{"RunJustEastOfNorth", "359.75", "0.250000", "359.875000", "0.5", 0},
    AngleRule{"RunJustWestOfNorth", "0.25", "359.750000", "0.125000", "0.5", 0},
    AngleRule{"AcrossNorthStillTooFar", "359.75", "0.250000", "359.500000", "0.5", 6},
    AngleRule{"ExactlyTheToleranceOff", "359.75", "0.250000", "0.500000", "0.25", 0},
    AngleRule{"ExactlyTheToleranceOffAcrossNorth", "0.25", "359.750000", "0.000000", "0.25", 0},
    AngleRule{"AHairMoreThanTheTolerance", "359.75", "0.250000", "0.500001", "0.25", 6},
    AngleRule{"AHairMoreAcrossNorth", "0.25", "359.750000", "0.000001", "0.25", 6}),
    [](const testing::TestParamInfo<AngleRule>& i) { return std::string(i.param.name); });

// A bad profile stops the run before anything is written, naming the file's line.
TEST(PlayExpect, BadProfileIsNamed) {
    const std::string profile = TempFile("bad.csv"), out = TempFile("bad.png");
    WriteFile(profile, "time,84\n0,30\n1,\n");
    const ToolRun r = Gaugehost("play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" -o \"" + out + "\"");
    EXPECT_EQ(1u, r.status);
    EXPECT_NE(std::string::npos, r.err.find("bad.csv line 3, column 2 (token 84): missing value")) << r.err;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out.c_str()));
    DeleteFileA(profile.c_str());
}

namespace {

// The angles of one needle of a trace, by update.
std::vector<std::string> TraceColumn(const std::string& trace, const std::string& column) {
    std::istringstream in(trace);
    std::vector<std::string> values;
    int at = -1;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
        if (at < 0) {
            for (size_t i = 0; i < f.size(); ++i)
                if (f[i] == column) at = int(i);
            if (at < 0) return {};
            continue;
        }
        values.push_back(f.at(size_t(at)));
    }
    return values;
}

// A failure column switches the failure on and off during the flight: the needles its key
// names stand still while it is on (updates 18 to 35 here), and move again after.
TEST(PlayFailures, AColumnSwitchesTheFailureDuringTheFlight) {
    const std::string profile = TempFile("fail.csv"), trace = TempFile("fail-trace.csv");
    WriteFile(profile, "time,84,fail:13\n0,0,0\n1,90,1\n2,180,0\n3,270,0\n");
    const ToolRun r = Gaugehost("play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" --trace \"" + trace + "\"");
    ASSERT_EQ(0u, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("warning")) << r.err;
    const std::vector<std::string> angle = TraceColumn(ReadFile(trace), "needle1.angle");
    ASSERT_EQ(angle.size(), 55u);
    EXPECT_NE(angle[16], angle[17]) << "moving before the failure";
    for (int n = 18; n <= 35; ++n) EXPECT_EQ(angle[17], angle[size_t(n)]) << "update " << n << " while failure 13 is on";
    EXPECT_NE(angle[35], angle[37]) << "moving again after it";
    DeleteFileA(profile.c_str());
    DeleteFileA(trace.c_str());
}

// What a flight says of itself on standard error, without stopping: a column the gauge does
// not read, a failure no element lists, a needle a failure froze from the start.
struct FlightWarning {
    const char* name;
    const char* profile;
    std::string says;
};

class PlayWarns : public testing::TestWithParam<FlightWarning> {};

TEST_P(PlayWarns, AndStillPlays) {
    const FlightWarning& c = GetParam();
    const std::string profile = TempFile("warn.csv"), trace = TempFile("warn-trace.csv");
    WriteFile(profile, c.profile);
    const ToolRun r = Gaugehost("play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" --trace \"" + trace + "\"");
    EXPECT_EQ(0u, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    DeleteFileA(profile.c_str());
    DeleteFileA(trace.c_str());
}

INSTANTIATE_TEST_SUITE_P(, PlayWarns, testing::Values(
    FlightWarning{"ColumnNoNeedleReads", "time,84,04\n0,0,1\n1,90,2\n", "warn.csv column 3 (token 4): no needle or variable of Linkage.gauges[0] reads token 4"},
    FlightWarning{"FailureNoElementLists", "time,84,fail:9\n0,0,1\n1,90,0\n", "warn.csv column 3 (fail:9): no failure list of Linkage.gauges[0] names failure 9"},
    FlightWarning{"NeedleFrozenFromTheStart", "time,84,fail:13\n0,0,1\n1,90,0\n",
                  "warning: Linkage.gauges[0]->elements[0]->children[0] is frozen by failure 13 from its first update: it stands at angle 0"}),
    [](const testing::TestParamInfo<FlightWarning>& i) { return std::string(i.param.name); });

}  // namespace
