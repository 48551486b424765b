// gaugehost play against the real gauges: the animation's frames are the host's pictures at
// the same states, and the runs of the example profiles match their stored traces.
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

#include "apng_reader.h"
#include "gauge_host.h"
#include "run/profile.h"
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
// draws for them.
TEST(PlayAnimation, FramesAreTheHostsPicturesAtTheSameStates) {
    const std::string profile = TempFile("vor1.csv"), out = TempFile("vor1.png");
    WriteFile(profile, Vor1Profile);
    const ToolRun run = Gaugehost("play \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" --profile \"" + profile + "\" -o \"" + out +
                                  "\" --fps 10 --scale 2");
    ASSERT_EQ(0u, run.status) << run.err;
    std::string error;
    const Animation a = ReadAnimation(out, error);
    ASSERT_EQ("", error);
    EXPECT_EQ(0u, a.plays);
    EXPECT_EQ(uint32_t(a.frames_written), a.declared);
    for (uint32_t den : a.delay_dens) EXPECT_EQ(10u, den);
    ASSERT_EQ(41u, a.frames.size());  // 0 to 4 s at 10 a second
    EXPECT_LT(a.frames_written, 41) << "repeated frames are written once";

    GaugeHost host;
    host.set_scale(2);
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
        const ToolRun r = Gaugehost("render \"" + ModuleFile("QEL_M9R.vor1.gau") + "\" " + h.sets + " --scale 2 -o \"" + still + "\"");
        ASSERT_EQ(0u, r.status) << r.err;
        EXPECT_TRUE(a.frames[h.frame] == ReadPng(still)) << "frame " << h.frame << " against render " << h.sets;
        DeleteFileA(still.c_str());
    }
    DeleteFileA(profile.c_str());
    DeleteFileA(out.c_str());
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
