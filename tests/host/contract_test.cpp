// gaugehost check on gauge modules built the way other panel builders build theirs
// (tests/fixtures/contract): each legitimate one passes the host's contract, each faulty
// one fails with a line that names the fault, and our own profile stays stricter.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "run_tool.h"

namespace {

struct ContractCase {
    const char* name;
    const char* fixture;
    const char* options;
    unsigned status;
    std::set<std::string> failed;       // the checks that fail
    std::set<std::string> warned;       // the checks that end in a warning
    std::vector<std::string> says;      // words the output holds, on the failing lines
};

std::set<std::string> Checks(const std::string& out, const char* word) {
    std::set<std::string> found;
    const std::regex line(std::string("^  ") + word + R"(\s+(\S+))");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) found.insert(m[1]);
    }
    return found;
}

class Contract : public testing::TestWithParam<ContractCase> {
protected:
    void SetUp() override { SetEnvironmentVariableA("GAUGEHOST_TIME_LIMIT", "3"); }
};

TEST_P(Contract, StatusAndFailingLines) {
    const ContractCase& c = GetParam();
    const ToolRun r = Gaugehost(std::string("check ") + c.options + " \"" + Fixture("contract", c.fixture) + "\"");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(Checks(r.out, "FAILED"), c.failed) << r.out;
    EXPECT_EQ(Checks(r.out, "warning"), c.warned) << r.out;
    for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << "no '" << s << "' in:\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(, Contract, testing::Values(
    // Legitimate modules: they pass, some with a warning an author should hear.
    ContractCase{"FreestandingWithAnEmptyImportDirectory", "plain", "", 0, {}, {}, {}},
    // mingw's C runtime imports GetProcAddress and LoadLibraryA, which hide what it reaches.
    ContractCase{"LinkedWithTheCRuntime", "crt", "", 0, {}, {"outside-imports"},
                 {"imports GetProcAddress from KERNEL32.dll (code loading", "imports LoadLibraryA from KERNEL32.dll (code loading"}},
    ContractCase{"RecordFilledByAConstructor", "constructor", "", 0, {}, {"outside-imports"}, {}},
    ContractCase{"BackgroundOnlyWithNoVariables", "background-only", "", 0, {}, {}, {"the gauge reads no variable, so no value was tried", "no needle to move"}},
    ContractCase{"SeeThroughOverlayOnAStaticImage", "overlay", "", 0, {}, {}, {}},
    ContractCase{"ElementWhollyOffTheBackground", "off-background", "", 0, {}, {"on-background"},
                 {"Linkage.gauges[0]->elements[0]->children[0].position at (500, 15) puts its picture wholly outside the 40 by 30 Background"}},
    ContractCase{"ScaleOf352Points", "long-scale", "", 0, {}, {}, {}},
    ContractCase{"ScaleStepOfThreeQuarters", "half-turn", "", 0, {}, {"scale-steps"},
                 {"Linkage.gauges[0]->elements[0]->children[0]->scale[1] turns the needle 270 degrees clockwise from scale[0]"}},
    ContractCase{"ScaleStepsOfExactlyHalfATurn", "exact-half-turn", "", 0, {}, {}, {"2 steps of half a circle or less"}},
    ContractCase{"PicturesAsAnImageEditorSavesThem", "editor-bitmaps", "", 0, {}, {}, {}},
    ContractCase{"PicturesInTheNeutralLanguage", "neutral-language", "", 0, {}, {"bitmaps", "version-block"},
                 {"0x1000 is found only in the neutral language", "no version resource"}},
    // Delay-loaded DLLs are resolved like imports, where LoadLibrary looks at the first call:
    // not in the module's own folder.
    ContractCase{"DelayLoadsASystemDll", "delay-system", "", 0, {}, {"outside-imports"}, {"version.dll (1 function, delay-loaded)"}},
    ContractCase{"DelayLoadsADllBesideItOnly", "delay-beside", "", 1, {"imports"}, {"outside-imports"},
                 {"qel-delay-helper.dll, delay-loaded by the module, is not found (searched: ",
                  "(the module loads, but its first call into qel-delay-helper.dll fails)"}},
    ContractCase{"DelayLoadsAMissingDll", "delay-missing", "", 1, {"imports"}, {"outside-imports"},
                 {"qel-missing-helper.dll, delay-loaded by the module, is not found"}},
    // A host-managed field the module set: the host writes it before it reads it.
    ContractCase{"HostFieldSetIsAWarning", "previous-position", "", 0, {}, {"host-fields-zero"},
                 {"Linkage.gauges[0]->elements[0]->children[0].previous_position is not (0, 0)"}},
    ContractCase{"HostFieldSetFailsOurProfile", "previous-position", "--profile ours --checks host-fields-zero", 1, {"host-fields-zero"}, {},
                 {"Linkage.gauges[0]->elements[0]->children[0].previous_position is not (0, 0)"}},
    // Faulty modules: each fails with a line that names the fault.
    ContractCase{"SecondGaugeBroken", "two-gauges", "", 1, {"install", "kill"}, {},
                 {"Linkage.gauges[1]->on_install made InstallElements", "Linkage.gauges[0]: 1 variable bound", "2 gauges"}},
    ContractCase{"BadSecondGaugePointer", "bad-gauge-pointer", "", 1, {"gauge-header"}, {},
                 {"Linkage.gauges[1] points at 0xFFFFFFFF, outside the module image", "not run for Linkage.gauges[1]"}},
    ContractCase{"ImportsADllThatDoesNotExist", "missing-dll", "", 1, {"imports"}, {},
                 {"qel-missing-helper.dll, imported by the module, is not found", "not run: the module cannot load",
                  "2 pictures (read from the file: the module was not loaded)"}},
    ContractCase{"ImportsAFunctionKernel32Lacks", "missing-export", "", 1, {"imports"}, {}, {"kernel32.dll", "QelHelperValue"}},
    ContractCase{"CdeclValueRoutine", "cdecl-value", "", 1, {"stack-pointer"}, {},
                 {"Linkage.gauges[0]->elements[0]->children[0].value_callback left 4 bytes on the stack"}},
    // Fourteen findings, one for each ordinary value: the first few, then a count.
    ContractCase{"ValueRoutineReturnsNaN", "nan-value", "", 1, {"frames", "hostile-values"}, {},
                 {"value_callback returned NaN with every variable at 0", "... and 6 more"}},
    ContractCase{"CachedServicesTable", "cached-table", "", 1, {"services-rebind"}, {}, {"ImportTable", "anew for every call"}},
    // Our own profile holds the same legitimate module to our stricter rules.
    ContractCase{"OurProfileIsStricter", "overlay", "--profile ours", 1, {"no-import-directory", "version-values", "draw-flags"}, {},
                 {"the file has an import directory", "StringFileInfo.040904b0.ProductName is missing",
                  "elements[0]->children[0].draw_flags is 3, not 1 for a static image"}}),
    [](const testing::TestParamInfo<ContractCase>& i) { return std::string(i.param.name); });

// The command lines of check, as scripts and CI use it, and of info on the same modules.
struct CommandCase {
    const char* name;
    std::string args;
    unsigned status;                   // AnyStatus: whether the module loads is the system's to say
    std::vector<std::string> says;     // in stdout, or in the JUnit file when there is one
    std::vector<std::string> never;    // nowhere in stdout
    std::string junit;                 // the file --junit writes
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr unsigned AnyStatus = ~0u;

class CheckCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(CheckCommand, StatusAndOutput) {
    const CommandCase& c = GetParam();
    if (!c.junit.empty()) DeleteFileA(c.junit.c_str());
    const ToolRun r = Gaugehost(c.args);
    if (c.status != AnyStatus) {
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
    const std::string text = c.junit.empty() ? r.out + r.err : ReadFile(c.junit);
    for (const std::string& s : c.says) EXPECT_NE(text.find(s), std::string::npos) << "no '" << s << "' in:\n" << text;
    for (const std::string& s : c.never) EXPECT_EQ(r.out.find(s), std::string::npos) << "'" << s << "' in:\n" << r.out;
}

const std::string Two = "\"" + Fixture("contract", "two-gauges") + "\"";

std::string ForwardSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
const std::string Report = std::string(FIXTURE_DIR) + "\\contract\\report.xml";
const std::string OffBackground = "\"" + Fixture("contract", "off-background") + "\"";

INSTANTIATE_TEST_SUITE_P(, CheckCommand, testing::Values(
    CommandCase{"FolderMeansEveryModuleInIt", "check --checks module-format \"" + std::string(FIXTURE_DIR) + "\\contract\"", 0,
                {"plain.gau", "two-gauges.gau", "cached-table.gau"}, {"FAILED"}, ""},
    CommandCase{"FolderWithForwardSlashesKeepsThem", "check --checks module-format \"" + ForwardSlashes(std::string(FIXTURE_DIR) + "\\contract") + "\"", 0,
                {"/contract/plain.gau"}, {"\\plain.gau"}, ""},
    CommandCase{"ChecksSelectedByGlob", "check --checks \"mouse-*\" " + Two, 0, {"mouse-areas", "mouse-boxes"}, {"install", "module-format"}, ""},
    CommandCase{"UnreadableFileIsStatusTwo", "check \"" + Fixture("contract", "no-such-module") + "\"", 2, {"cannot be opened"}, {}, ""},
    CommandCase{"PatternMatchingNoCheckIsStatusTwo", "check --checks nothing-like-this " + Two, 2, {"matches no check"}, {}, ""},
    CommandCase{"UnknownProfileIsStatusTwo", "check --profile strict " + Two, 2, {"--profile wants contract or ours"}, {}, ""},
    CommandCase{"JsonIsOneDocument", "check --json " + Two, 1,
                {"\"status\": 1", "\"profile\": \"contract\"", "\"name\": \"second\"",
                 "{\"name\": \"install\", \"level\": \"contract\", \"status\": \"failed\"",
                 "\"path\": \"Linkage.gauges[1]->on_install\""},
                {"  passed   "}, ""},
    CommandCase{"JUnitHasATestCasePerCheck", "check --junit \"" + Report + "\" " + Two, 1,
                {"<testsuites name=\"gaugehost check\"", "name=\"install\">\n      <failure message=\"Linkage.gauges[1]-&gt;on_install made",
                 "name=\"loads\">\n      <system-out>"},
                {}, Report},
    // A warning passes the run, unless --strict; every output then says the module fails.
    CommandCase{"WarningPassesTheRun", "check " + OffBackground, 0, {"1 warning, 0 skipped"}, {"--strict"}, ""},
    CommandCase{"StrictFailsOnAWarning", "check --strict " + OffBackground, 1, {"1 warning, 0 skipped: fails under --strict"}, {}, ""},
    CommandCase{"StrictFailsOnASkip", "check --strict --checks loads \"" + std::string(FIXTURE_DIR) + "\\not-a-module.gau\"", 1,
                {"skipped  loads", "fails under --strict"}, {}, ""},
    CommandCase{"StrictJsonSaysTheModuleFails", "check --strict --json " + OffBackground, 1,
                {"\"strict\": true", "\"status\": 1", "\"readable\": true,",
                 "{\"name\": \"on-background\", \"level\": \"contract\", \"status\": \"warning\", \"fails\": true"},
                {}, ""},
    CommandCase{"StrictJUnitCountsTheWarningAsAFailure", "check --strict --junit \"" + Report + "\" " + OffBackground, 1,
                {"failures=\"1\" skipped=\"0\"", "name=\"on-background\">\n      <failure message=", "type=\"strict warning\""}, {}, Report},
    CommandCase{"InfoShowsEveryGauge", "info " + Two, 1,
                {"2 gauges", "Linkage.gauges[1] at +", "\"second\"", "driving stopped:", "Linkage.gauges[1]->on_kill"}, {}, ""},
    CommandCase{"InfoNamesABadGaugePointer", "info \"" + Fixture("contract", "bad-gauge-pointer") + "\"", 0,
                {"Linkage.gauges[1] = 0xFFFFFFFF: outside the module image"}, {}, ""},
    CommandCase{"InfoResolvesEachImport", "info \"" + Fixture("contract", "crt") + "\"", 0,
                {"all resolved", "KERNEL32.dll: ", "msvcrt.dll: ", "_initterm"}, {}, ""},
    CommandCase{"InfoMarksADelayLoadedDll", "info \"" + Fixture("contract", "delay-system") + "\"", 0,
                {"  version.dll (delay-loaded: looked for at the first call into it): ", "GetFileVersionInfoSizeA"}, {}, ""},
    CommandCase{"InfoNamesTheMissingDll", "info \"" + Fixture("contract", "missing-dll") + "\"", 1,
                {"1 cannot be resolved", "qel-missing-helper.dll: NOT FOUND", "QelHelperValue"}, {}, ""},
    // Wine loads a module whose function is missing, and fails only the call; Windows refuses it.
    CommandCase{"InfoNamesTheMissingFunction", "info \"" + Fixture("contract", "missing-export") + "\"", AnyStatus,
                {"kernel32.dll: ", "QelHelperValue (MISSING)"}, {}, ""}),
    [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

}  // namespace

// A folder's modules are judged at once, and reported as one at a time would report them.
TEST(CheckFolder, ModulesJudgedAtOnceReportInTheirOrder) {
    const std::string folder = "\"" + std::string(FIXTURE_DIR) + "\\contract\"";
    const ToolRun one = Gaugehost("check -j 1 " + folder), all = Gaugehost("check " + folder), two = Gaugehost("check -j2 " + folder),
                  three = Gaugehost("check --jobs 3 " + folder);
    // Addresses differ from run to run.
    auto text = [](const ToolRun& r) { return std::regex_replace(r.out, std::regex("0x[0-9A-F]+"), "0x"); };
    EXPECT_EQ(one.status, all.status);
    EXPECT_EQ(text(one), text(all));
    EXPECT_EQ(text(one), text(two));
    EXPECT_EQ(text(one), text(three));
    EXPECT_EQ(Gaugehost("check -j 0 " + folder).status, 2u);
}
