// The running host against modules that break its contract at run time
// (tests/fixtures/runtime): each fault ends in one report line that names the routine and
// the party at fault, with the exit status of its kind, in every command; a module that
// keeps the contract runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "read/text.h"
#include "run/gauge_host.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

// Quoted from a named string: `"\"" + Fixture(...)` trips GCC 12's false -Wrestrict here.
std::string Module(const std::string& name) {
    const std::string path = Fixture(name + ".gau");
    return "\"" + path + "\"";
}
std::string Out() { return " -o \"" + Fixture("runtime-out.png") + "\""; }
std::string Render(const std::string& name) { return "render " + Module(name) + Out(); }

std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

struct RuntimeCase {
    const char* name;
    std::string args;
    DWORD status;
    std::vector<std::string> says;  // in the last line of stderr (stdout for check)
    const char* env = nullptr;      // a variable set for this run only
};

class RuntimeFault : public testing::TestWithParam<RuntimeCase> {
protected:
    void SetUp() override { SetEnvironmentVariableA("GAUGEHOST_TIME_LIMIT", "3"); }
    void TearDown() override {
        if (GetParam().env) SetEnvironmentVariableA(GetParam().env, nullptr);
    }
};

TEST_P(RuntimeFault, IsReportedInOneLineWithItsStatus) {
    const RuntimeCase& c = GetParam();
    if (c.env) SetEnvironmentVariableA(c.env, "1");
    const ToolRun r = Gaugehost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    const bool check = c.args.rfind("check", 0) == 0;
    const std::string& text = check ? r.out : r.err;
    const std::string line = check ? text : LastLine(text);
    for (const std::string& s : c.says) EXPECT_NE(line.find(s), std::string::npos) << "no '" << s << "' in: " << line;
}

const std::string OnUpdate = "Linkage.gauges[0]->on_update";
const std::string Entry = "in the module's entry routine (DllMain)";

INSTANTIATE_TEST_SUITE_P(, RuntimeFault, testing::Values(
    // Several gauges: the first by default, said so; another by name or index.
    RuntimeCase{"FirstGaugeByDefault", Render("two-gauges"), 0, {"driving Linkage.gauges[0] \"runtime\"", "one of 2 gauges"}},
    RuntimeCase{"GaugeByName", Render("two-gauges") + " --gauge second", 3, {"crashed", "in Linkage.gauges[1]->on_draw"}},
    RuntimeCase{"GaugeByIndex", "sheet " + Module("two-gauges") + " --gauge 1 --sweep 84=0:10:10" + Out(), 3, {"in Linkage.gauges[1]->on_draw"}},
    RuntimeCase{"NoSuchGauge", Render("two-gauges") + " --gauge third", 1, {"has no gauge 'third'", "1 \"second\""}},
    // Imports are resolved before LoadLibrary, and what fails is named.
    RuntimeCase{"ImportOfAMissingDll", Render("contract\\missing-dll"), 1, {"cannot be loaded: qel-missing-helper.dll", "is not found (searched: "}},
    RuntimeCase{"ImportOfAMissingFunction", Render("contract\\missing-export"), 1, {"kernel32.dll", "does not export QelHelperValue"}},
    // ... and so are the imports of the DLLs it imports, with the importer named.
    RuntimeCase{"ImportOfAHelperMissingADll", Render("contract\\helper-missing-dll"), 1,
                {"cannot be loaded: qel-missing-helper.dll, imported by qel-chain-to-missing.dll, is not found"}},
    RuntimeCase{"ImportOfAHelperMissingAFunction", Render("contract\\helper-missing-export"), 1,
                {"cannot be loaded: kernel32.dll", "does not export QelHelperValue, which qel-chain-to-kernel32.dll imports"}},
    // A delay-loaded DLL that is missing keeps no host from loading the module.
    RuntimeCase{"DelayLoadedDllMissing", Render("contract\\delay-missing"), 0, {}},
    // A module that can sit only where gaugehost itself does.
    RuntimeCase{"NoRelocationsAtTheProgramsBase", Render("damaged\\no-relocations"), 1,
                {"cannot be loaded: it has no relocations", "preferred base 0x00400000", "gaugehost itself already lies there",
                 "any host program that uses that address would refuse it"}},
    // Records are read after the entry routine ran.
    RuntimeCase{"RecordFilledAtLoad", Render("ctor-record"), 0, {}},
    // Routines that do not remove exactly their own arguments.
    RuntimeCase{"CdeclRoutine", Render("cdecl-routine"), 1, {"Linkage.gauges[0]->on_generate left 4 bytes on the stack", "__stdcall"}},
    RuntimeCase{"CdeclValueRoutine", Render("cdecl-value"), 1, {"children[0].value_callback left 4 bytes on the stack"}},
    RuntimeCase{"CdeclEntryRoutine", Render("cdecl-entry"), 1, {"the module's entry routine (DllMain) left 12 bytes on the stack"}},
    RuntimeCase{"RoutineRemovingTooMuch", Render("greedy-routine"), 1,
                {"Linkage.gauges[0]->on_generate removed 4 bytes too many from the stack", "its own 4 bytes of arguments and no more"}},
    RuntimeCase{"ValueRoutineRemovingTooMuch", Render("greedy-value"), 1, {"children[0].value_callback removed 4 bytes too many from the stack"}},
    RuntimeCase{"EntryRoutineRemovingTooMuch", Render("greedy-entry"), 1,
                {"the module's entry routine (DllMain) removed 4 bytes too many from the stack", "its own 12 bytes"}},
    // Faults that leave no stack to report from, in every command.
    RuntimeCase{"StackOverflow", Render("stack-overflow"), 3, {"crashed (stack overflow", "in " + OnUpdate}},
    RuntimeCase{"StackOverflowInBench", "bench " + Module("stack-overflow") + " --frames 1 --runs 1", 3, {"stack overflow", OnUpdate}},
    RuntimeCase{"StackPointerDestroyed", Render("smashes-stack"), 3, {"crashed (", "in " + OnUpdate}},
    RuntimeCase{"StackPointerDestroyedInSheet", "sheet " + Module("smashes-stack") + " --sweep 84=0:10:10" + Out(), 3, {"crashed (", OnUpdate}},
    RuntimeCase{"StackPointerDestroyedInCheck", "check " + Module("smashes-stack"), 1, {"FAILED   frames", "crashed (", OnUpdate}},
    // A jump to an address in no image is the jumper's fault: called through a null pointer,
    // from where in the module; jumped to, by the routine that runs.
    RuntimeCase{"CallThroughANullPointer", Render("null-call"), 3,
                {"crashed (jumped to 0x00000000, outside every loaded image, called from ", "null-call.gau+0x", "in Linkage.gauges[0]->elements[0]->children[0].value_callback"}},
    RuntimeCase{"CallThroughANullPointerInCheck", "check " + Module("null-call"), 1, {"FAILED   frames", "crashed (jumped to 0x00000000", "value_callback"}},
    RuntimeCase{"JumpToNowhere", Render("jump-nowhere"), 3, {"crashed (jumped to 0x00000000, outside every loaded image)", "in " + OnUpdate}},
    // A routine whose stack is off when it returns takes its return address from a slot it
    // never wrote: named so, not run on into whatever host code an earlier call left there.
    RuntimeCase{"ReturnWithTheStackOff", Render("stray-return"), 3, {"crashed (returned to an address no call gave it", "in " + OnUpdate}},
    // Segment registers, the direction flag and trapping floating-point control words left
    // by the module do not trip the host, and the module finds its x87 and SSE state back
    // (else it writes to 0x87, a crash).
    RuntimeCase{"ServiceCalledWithBrokenState", Render("breaks-state") + " --set 84=0.1", 0, {}},
    // What a service leaves behind is no pointer into the host: the registers a service need
    // not keep come back zero, and the stack below the module's holds the stray-return trap.
    RuntimeCase{"WriteThroughRegistersAServiceLeft", Render("uses-leftovers"), 3,
                {"crashed (access violation writing 0x00000000 at ", "uses-leftovers.gau+0x", "in " + OnUpdate}},
    RuntimeCase{"ReturnThroughTheServicesStack", Render("stray-after-service"), 3,
                {"crashed (returned to an address no call gave it", "in " + OnUpdate}},
    // A service called on memory that is not the thread's stack never runs there.
    RuntimeCase{"ServiceCalledOnAStackOfItsOwn", Render("foreign-stack"), 3,
                {"crashed (called UpdateElements with its stack pointer at 0x", "outside the thread's stack", "in " + OnUpdate}},
    RuntimeCase{"ServiceCalledOnAStackOfItsOwnInCheck", "check " + Module("foreign-stack"), 1,
                {"FAILED   frames", "crashed (called UpdateElements with its stack pointer at 0x", OnUpdate}},
    RuntimeCase{"ServiceCalledFromAThreadOfTheModules", Render("contract\\other-thread"), 3,
                {"crashed (called UpdateElements from a thread of its own, not the one gaugehost calls the module on", "in " + OnUpdate}},
    // A module that ends the process itself is told so, by the call it made; an abort after
    // a C++ exception escaped quotes what the module's C++ runtime said.
    RuntimeCase{"ExitProcessInAValueRoutine", Render("contract\\exit-process"), 3,
                {"ended the process by calling ExitProcess(0) in Linkage.gauges[0]->elements[0]->children[0].value_callback"}},
    RuntimeCase{"ExitProcessInCheck", "check " + Module("contract\\exit-process"), 1, {"FAILED   frames", "ended the process by calling ExitProcess(0)"}},
    RuntimeCase{"EscapingException", Render("contract\\throws"), 3,
                {"ended the process by calling abort(), after a C++ exception escaped it",
                 "\"terminate called after throwing an instance of 'std::out_of_range' what(): no reading for this value\"",
                 "in Linkage.gauges[0]->elements[0]->children[0].value_callback"}},
    // The entry routine: a crash is told as such, and a hang keeps the same limit everywhere.
    RuntimeCase{"CrashInEntryRoutine", Render("entry-crash"), 3, {"crashed (access violation writing 0x00000000 at", "entry-crash.gau+0x", Entry}},
    RuntimeCase{"CrashInEntryRoutineInInfo", "info " + Module("entry-crash"), 3, {"crashed (access violation", Entry}},
    RuntimeCase{"CrashInEntryRoutineInClick", "click " + Module("entry-crash") + " 5 5", 3, {"crashed (access violation", Entry}},
    RuntimeCase{"HangInEntryRoutine", Render("entry-hang"), 4, {"hung (no return after 3 s)", Entry}},
    RuntimeCase{"HangInEntryRoutineInCheck", "check " + Module("entry-hang"), 1, {"FAILED   loads", "hung (no return after 3 s)", Entry}},
    // A fault in the host's own code, even while it serves the module, is the host's.
    RuntimeCase{"CrashInTheHostIsNotTheModules", Render("runtime-good"), 5,
                {"gaugehost itself crashed (access violation writing 0x00000000 at gaugehost+0x", "not of the module", "Linkage.gauges[0]->on_draw"},
                "GAUGEHOST_TEST_HOST_FAULT"}),
    [](const testing::TestParamInfo<RuntimeCase>& i) { return std::string(i.param.name); });

// Damaged copies of the fixture gauge whose entry routine faults at once (tests/fixtures/damaged):
// the loader catches the exception and fails LoadLibrary with a bare number, and whatever its
// kind, every command tells it as the crash it is, at the instruction that raised it; check
// in its loads step, not as broken records.
struct LoadCrash {
    const char* name;
    const char* file;       // in damaged/
    const char* kind;       // how the crash report names the exception
    uint32_t past_entry;    // where it is raised, from the entry routine's start
};

// The entry routine's offset in the module's image, from its own headers.
uint32_t EntryOffset(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS32 nt{};
    in.read(reinterpret_cast<char*>(&dos), sizeof dos);
    in.seekg(dos.e_lfanew);
    in.read(reinterpret_cast<char*>(&nt), sizeof nt);
    return nt.OptionalHeader.AddressOfEntryPoint;
}

class LoadEndedByAFault : public testing::TestWithParam<LoadCrash> {};

TEST_P(LoadEndedByAFault, IsTheEntryRoutinesCrashInEveryCommand) {
    const LoadCrash& c = GetParam();
    const std::string path = Fixture(std::string("damaged\\") + c.file + ".gau");
    const std::string crash = std::string("crashed (") + c.kind;
    const std::string at = " at " + path + "+" + Hex(EntryOffset(path) + c.past_entry, 4) + ") " + Entry;
    for (const std::string command : {"render", "info"}) {
        const ToolRun r = Gaugehost(command + " \"" + path + "\"" + (command == "render" ? Out() : ""));
        EXPECT_EQ(r.status, 3u) << command << ": " << r.err;
        const std::string line = LastLine(r.err);
        EXPECT_EQ(line.rfind("gaugehost: " + path + ": " + crash, 0), 0u) << command << ": " << line;
        EXPECT_TRUE(line.ends_with(at)) << command << ": no '" << at << "' at the end of: " << line;
    }
    const ToolRun r = Gaugehost("check \"" + path + "\"");
    EXPECT_EQ(r.status, 1u) << r.out;
    const std::string text = Unix(r.out);
    const size_t found = text.find("\n  FAILED   loads                " + crash);
    ASSERT_NE(found, std::string::npos) << "no loads step failed with '" << crash << "' in:\n" << text;
    const std::string line = text.substr(found + 1, text.find('\n', found + 1) - found - 1);
    EXPECT_TRUE(line.ends_with(at)) << "no '" << at << "' at the end of: " << line;
    EXPECT_NE(text.find("not run: loading the module crashed"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(, LoadEndedByAFault, testing::Values(
    LoadCrash{"Breakpoint", "entry-breakpoint", "breakpoint", 0},
    LoadCrash{"IllegalInstruction", "entry-illegal", "illegal instruction", 0},
    LoadCrash{"PrivilegedInstruction", "entry-privileged", "privileged instruction", 0},
    LoadCrash{"IntegerDivisionByZero", "entry-divide", "integer division by zero", 2},
    LoadCrash{"FloatingPointTrap", "entry-float", "floating-point division by zero", 12},
    // No stack is left for the loader to unwind it with: told before it tries.
    LoadCrash{"StackOverflow", "entry-stack-overflow", "stack overflow", 0},
    // Its code lies in a section without execute access: the first instruction is the fault.
    LoadCrash{"CodeNotExecutable", "code-not-executable", "access violation executing 0x", 0}),
    [](const testing::TestParamInfo<LoadCrash>& i) { return std::string(i.param.name); });

// The first gauge is said to be chosen only when the user chose none.
TEST(GaugeChoice, IsNotExplainedWhenGiven) {
    const ToolRun r = Gaugehost(Render("two-gauges") + " --gauge 0");
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.err.find("driving"), std::string::npos) << r.err;
}

// named-one.gau's gauges are named "1" and "0", in that order, so each one's index in words
// is the other's name: words find a gauge by name first, and a gauge found (by the checker,
// by info) is driven by its index, never by its index turned back into words.
struct NamedCase {
    const char* name;
    std::string args;
    const char* part;  // where in stdout to look: from this line to the next blank one; "" all
    const char* says;
};

class NamedAsIndexes : public testing::TestWithParam<NamedCase> {};

TEST_P(NamedAsIndexes, EachGaugeIsDrivenAsItself) {
    const NamedCase& c = GetParam();
    const ToolRun r = Gaugehost(c.args);
    const std::string out = Unix(r.out);
    const size_t from = out.find(c.part);
    ASSERT_NE(from, std::string::npos) << "no '" << c.part << "' in:\n" << out << r.err;
    const std::string part = out.substr(from, *c.part ? out.find("\n\n", from) - from : std::string::npos);
    EXPECT_NE(part.find(c.says), std::string::npos) << "no '" << c.says << "' in:\n" << part;
}

const std::string Bench = "bench " + Module("named-one") + " --frames 1 --runs 1 --json";

INSTANTIATE_TEST_SUITE_P(, NamedAsIndexes, testing::Values(
    NamedCase{"GaugeOneIsTheFirst", Bench + " --gauge 1", "", "{\"gauge\": \"1\","},
    NamedCase{"GaugeZeroIsTheSecond", Bench + " --gauge 0", "", "{\"gauge\": \"0\","},
    // The second gauge has no needle, the first one.
    NamedCase{"CheckJudgesTheSecondAsItself", "check " + Module("named-one"), "", "Linkage.gauges[1]: 56 frames, no needle to move"},
    NamedCase{"InfoDrivesTheSecondAsItself", "info " + Module("named-one"), "Linkage.gauges[1] at ", "needle sources: none"},
    NamedCase{"InfoDrivesTheFirstAsItself", "info " + Module("named-one"), "Linkage.gauges[0] at ", "needle sources: token 84"}),
    [](const testing::TestParamInfo<NamedCase>& i) { return std::string(i.param.name); });

// A module that keeps its own copy of the services table still works through the old one,
// so the host binds a second, equal table between frames and watches where calls arrive.
TEST(ServicesTable, CallsThroughAReplacedTableAreAFault) {
    for (const char* name : {"runtime-good", "caches-table"}) {
        GaugeHost host;
        host.stop_on_contract_faults(false);
        host.load(Fixture(std::string(name) + ".gau"));
        host.start();
        host.frame();
        host.rebind_services();
        host.frame();
        const bool caches = std::string(name) == "caches-table";
        ASSERT_EQ(host.contract_faults().size(), caches ? 1u : 0u) << name;
        if (caches) {
            EXPECT_EQ(host.contract_faults()[0].kind, ContractFault::Kind::ServicesTable);
            EXPECT_NE(host.contract_faults()[0].what.find("ImportTable: UpdateElements came through"), std::string::npos)
                << host.contract_faults()[0].what;
        }
        host.stop();
        host.unload();
    }
}

// The checker reads the records from the loaded module too, through the same load, so an
// entry routine that breaks the stack contract is told once, by the life's stack-pointer check.
TEST(EntryRoutineStack, IsOneFindingOfTheChecker) {
    SetEnvironmentVariableA("GAUGEHOST_TIME_LIMIT", "3");
    for (const char* name : {"cdecl-entry", "greedy-entry"}) {
        const ToolRun r = Gaugehost("check " + Module(name));
        EXPECT_EQ(r.status, 1u) << r.out;
        size_t found = 0;
        for (size_t at = r.out.find("the module's entry routine (DllMain)"); at != std::string::npos;
             at = r.out.find("the module's entry routine (DllMain)", at + 1))
            ++found;
        EXPECT_EQ(found, 1u) << name << ": " << r.out;
        EXPECT_NE(r.out.find("FAILED   stack-pointer        the module's entry routine (DllMain)"), std::string::npos) << r.out;
    }
}

// A clip is written frame by frame: a module that crashes midway leaves no broken clip
// behind, and the one an earlier run wrote under the same name as it was.
TEST(PlayInterrupted, LeavesTheEarlierClipAsItWas) {
    SetEnvironmentVariableA("GAUGEHOST_TIME_LIMIT", "3");
    const std::string profile = Fixture("runtime-interrupted.csv");
    {
        std::ofstream csv(profile, std::ios::binary);
        csv << "time,84\n0,-10\n1,-5\n2,5\n";  // the value routine throws from 0 on
    }
    SetEnvironmentVariableA("GAUGEHOST_FFMPEG", "/usr/bin/ffmpeg");
    for (const char* clip : {"interrupted.png", "interrupted.mp4"}) {
        const std::string out = Fixture(clip);
        {
            std::ofstream earlier(out, std::ios::binary);
            earlier << "an earlier clip";
        }
        const ToolRun r = Gaugehost("play " + Module("contract\\throws") + " --profile \"" + profile + "\" -o \"" + out + "\"");
        EXPECT_EQ(r.status, 3u) << clip << ": " << r.err;
        EXPECT_NE(LastLine(r.err).find("after a C++ exception escaped it"), std::string::npos) << r.err;
        std::ifstream in(out, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "an earlier clip") << clip;
        const std::string partial = out.substr(0, out.size() - 4) + ".partial" + out.substr(out.size() - 4);
        EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES) << partial << " is left";
        in.close();
        DeleteFileA(out.c_str());
    }
    SetEnvironmentVariableA("GAUGEHOST_FFMPEG", nullptr);
    DeleteFileA(profile.c_str());
}

// A needle whose turn is limited goes the short way round, and clockwise when both ways are
// half a circle; the first update, from angle 0, is limited too.
struct StepCase {
    const char* name;
    double value;   // the needle's target angle, in degrees
    double angle;   // where it stands after one update, 10 degrees at most away from 0
};

class LimitedTurn : public testing::TestWithParam<StepCase> {};

TEST_P(LimitedTurn, GoesTheShortWayAndClockwiseAtHalfATurn) {
    GaugeHost host;
    host.set(84, GetParam().value);
    host.load(Fixture("max-step.gau"));
    host.start();
    host.frame();
    ASSERT_EQ(host.needles().size(), 1u);
    EXPECT_DOUBLE_EQ(host.needles()[0].angle, GetParam().angle);
    host.stop();
    host.unload();
}

INSTANTIATE_TEST_SUITE_P(, LimitedTurn, testing::Values(
    StepCase{"WithinOneStep", 5, 5},
    StepCase{"QuarterTurnClockwise", 90, 10},
    StepCase{"QuarterTurnBack", -90, 350},
    StepCase{"HalfTurnAhead", 180, 10},
    StepCase{"HalfTurnBehind", -180, 10},
    StepCase{"HalfTurnPastAFullOne", 540, 10}),
    [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

}  // namespace
