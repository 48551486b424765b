// Every output gaugehost writes is whole or not there: a write that fails (made to fail by
// GAUGEHOST_TEST_WRITE_FAULT, as an I/O error on the N-th write or a disk full after K bytes)
// leaves no half-written file and no unfinished one beside it, keeps the file an earlier run
// left under the name, and says which file and what happened, with a non-zero status.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct WriteFault {
    const char* name;
    const char* command;  // after the module; OUT is the output, DIR its folder
    const char* output;   // the file the fault falls on, in DIR
    const char* fault;    // GAUGEHOST_TEST_WRITE_FAULT
    const char* says;     // after "cannot write DIR\output: "
};

class WriteFaults : public testing::TestWithParam<WriteFault> {
protected:
    void TearDown() override { SetEnvironmentVariableA("GAUGEHOST_TEST_WRITE_FAULT", nullptr); }
};

// The command with OUT and DIR quoted in.
std::string Filled(const std::string& command, const fs::path& out, const fs::path& dir) {
    std::string s;
    for (size_t i = 0; i < command.size(); ++i) {
        const bool is_out = command.compare(i, 3, "OUT") == 0, is_dir = command.compare(i, 3, "DIR") == 0;
        if (!is_out && !is_dir) {
            s += command[i];
            continue;
        }
        s.append(1, '"').append((is_out ? out : dir).string()).append(1, '"');
        i += 2;
    }
    return s;
}

TEST_P(WriteFaults, LeaveNothingHalfWrittenAndKeepTheFileBefore) {
    const WriteFault& c = GetParam();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const fs::path dir = fs::path(temp) / ("gh-write-fault-" + std::to_string(GetCurrentProcessId()) + "-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "flight.csv") << "time,84,73\n0,0,0\n3,270,90\n";
    std::ofstream(dir / "states.csv") << "state,84\nnorth,0\neast,90\nsouth,180\n";
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "over a file an earlier run left" : "a new file");
        const fs::path out = dir / c.output;
        fs::remove(out);
        if (before) std::ofstream(out, std::ios::binary) << "an earlier run's file";
        const std::string command = Filled(c.command, out, dir);
        SetEnvironmentVariableA("GAUGEHOST_TEST_WRITE_FAULT", c.fault);
        const ToolRun r = Gaugehost(command);
        SetEnvironmentVariableA("GAUGEHOST_TEST_WRITE_FAULT", nullptr);
        EXPECT_NE(0u, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.err.find("cannot write " + out.string() + ": " + c.says)) << r.err;
        if (before) EXPECT_EQ("an earlier run's file", Contents(out));
        else EXPECT_FALSE(fs::exists(out)) << out;
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".partial")) << "left behind: " << entry.path();
    }
    fs::remove_all(dir);
}

#define GOOD "\"" FIXTURE_DIR "\\good.gau\""
#define FLIGHT " --profile DIR\\flight.csv"

INSTANTIATE_TEST_SUITE_P(, WriteFaults, testing::Values(
    WriteFault{"RenderPng", "render " GOOD " -o OUT", "frame.png", "1", "input/output error"},
    WriteFault{"RenderPngDiskFull", "render " GOOD " -o OUT", "frame.png", "full:50", "disk full"},
    // The clip's first frames are written before the disk fills.
    WriteFault{"PlayClipDiskFullMidway", "play " GOOD FLIGHT " -o OUT", "flight.apng", "full:3000", "disk full"},
    WriteFault{"PlayClipWriteFailsMidway", "play " GOOD FLIGHT " -o OUT", "flight.png", "40", "input/output error"},
    WriteFault{"PlayTrace", "play " GOOD FLIGHT " --trace OUT", "trace.csv", "1", "input/output error"},
    WriteFault{"PlayPlotDiskFull", "play " GOOD FLIGHT " --plot OUT", "plot.svg", "full:100", "disk full"},
    // The second state's picture: the first is written whole before it.
    WriteFault{"StatesPicture", "states " GOOD " --states DIR\\states.csv -o DIR", "east.png", "2", "input/output error"},
    WriteFault{"CheckJUnitDiskFull", "check " GOOD " --junit OUT", "report.xml", "full:10", "disk full"}),
    [](const testing::TestParamInfo<WriteFault>& i) { return std::string(i.param.name); });

}  // namespace
