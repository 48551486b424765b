// A builder's names: the names file's reader, the order the names in force are looked up in,
// and a new user's engine RPM gauge (token 60, failure key 7, none of ours) named by one file
// in every output: info, check, play's plot and reference.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "format/names_csv.h"
#include "format/panel_json.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

const std::string RpmDir = std::string(FIXTURE_DIR) + "\\names";
const std::string Rpm = RpmDir + "\\rpm.gau";

std::string TempFile(const std::string& name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "gaugehost-names-" + std::to_string(GetCurrentProcessId()) + "-" + name;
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

std::string Failure(const std::string& text) {
    try {
        ParseNames(text, "names.csv");
    } catch (const HostError& e) {
        return e.what();
    }
    return "(no error)";
}

constexpr const char* Header = "kind,token,name,unit,low,high\n";

struct FileCase {
    const char* name;
    std::string text;
    const char* says;
};

class NamesFileFaults : public testing::TestWithParam<FileCase> {};

TEST_P(NamesFileFaults, NameTheFileTheLineAndTheField) {
    const std::string got = Failure(GetParam().text);
    EXPECT_NE(got.find(GetParam().says), std::string::npos) << "no '" << GetParam().says << "' in: " << got;
}

INSTANTIATE_TEST_SUITE_P(, NamesFileFaults, testing::Values(
    FileCase{"Empty", "# only a comment\n", "names.csv: no header: a names file starts with the line kind,token,name,unit,low,high"},
    FileCase{"HeaderOfAnotherFile", "time,60\n0,1\n", "names.csv line 1: the header is kind,token,name,unit,low,high, not 'time,60'"},
    FileCase{"HeaderShort", "kind,token,name\n", "names.csv line 1: the header is kind,token,name,unit,low,high, not 'kind,token,name'"},
    FileCase{"KindUnknown", std::string(Header) + "gauge,60,engine RPM\n", "names.csv line 2, column 1 (kind): 'gauge' is neither variable"},
    FileCase{"TokenNotANumber", std::string(Header) + "variable,rpm,engine RPM\n", "names.csv line 2, column 2 (token): 'rpm' is not a host variable token"},
    FileCase{"TokenMissing", std::string(Header) + "variable\n", "names.csv line 2, column 2 (token): '' is not a host variable token"},
    FileCase{"FailureKeyZero", std::string(Header) + "failure,0,engine tachometer\n", "names.csv line 2, column 2 (token): '0' is not a failure key"},
    FileCase{"NameMissing", std::string(Header) + "variable,60,,rpm\n", "names.csv line 2, column 3 (name): missing: each row names its variable"},
    FileCase{"LowNotANumber", std::string(Header) + "variable,60,engine RPM,rpm,idle\n", "names.csv line 2, column 5 (low): 'idle' is not a finite number"},
    FileCase{"HighInfinite", std::string(Header) + "variable,60,engine RPM,rpm,0,inf\n", "names.csv line 2, column 6 (high): 'inf' is not a finite number"},
    FileCase{"RangeUpsideDown", std::string(Header) + "variable,60,engine RPM,rpm,3500,0\n", "names.csv line 2, column 6 (high): 0 is not above the low end, 3500"},
    FileCase{"FailureWithAUnit", std::string(Header) + "failure,7,engine tachometer,rpm\n", "names.csv line 2, column 4 (unit): a failure has a name alone"},
    FileCase{"TooManyFields", std::string(Header) + "variable,60,engine RPM,rpm,0,3500,x\n", "names.csv line 2: 7 fields, but a row has at most 6"},
    FileCase{"TokenTwice", std::string(Header) + "variable,60,engine RPM\n\nvariable,0x3C,engine speed\n",
             "names.csv line 4, column 2 (token): token 0x3C is already named on line 2"},
    FileCase{"FailureTwice", std::string(Header) + "failure,7,tachometer\nfailure,7,generator\n",
             "names.csv line 3, column 2 (token): failure 7 is already named on line 2"}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST(NamesFile, ReadsHexTokensOmittedFieldsAndOneTokenAsVariableAndFailure) {
    const NameList n = ParseNames(std::string("# a builder's names\n") + Header +
                                      " variable , 0x3C , engine RPM , rpm , 0 , 3500 \n"
                                      "variable,73,altitude\n"
                                      "variable,74,oil pressure,psi,,100\n"
                                      "failure,60,engine driven pump\n",
                                  "names.csv");
    ASSERT_EQ(3u, n.variables.size());
    const VariableName& rpm = n.variables.at(60);
    EXPECT_EQ("engine RPM", rpm.name);
    EXPECT_EQ("rpm", rpm.unit);
    EXPECT_EQ(0, rpm.low.value_or(-1));
    EXPECT_EQ(3500, rpm.high.value_or(-1));
    EXPECT_EQ("", n.variables.at(73).unit);
    EXPECT_FALSE(n.variables.at(73).low || n.variables.at(73).high);
    EXPECT_FALSE(n.variables.at(74).low);
    EXPECT_EQ(100, n.variables.at(74).high.value_or(-1));
    EXPECT_EQ("engine driven pump", n.failures.at(60));
}

// The first list given wins, ours only where no other names a token; the built-in file is
// read by the same reader, so a fault in it would stop every command here.
TEST(NameBook, LooksInTheFilesGivenInOrderThenInOurs) {
    NameBook book;
    book.add(ParseNames(std::string(Header) + "variable,84,engine RPM,rpm\n", "given.csv"));
    book.add(ParseNames(std::string(Header) + "variable,84,ignored,x\nvariable,60,beside,b\nfailure,13,pump\n", "beside.csv"));
    EXPECT_EQ("engine RPM, rpm", book.variable_label(84));
    EXPECT_EQ("beside, b", book.variable_label(60));
    EXPECT_EQ("altitude, metres", book.variable_label(73));
    EXPECT_EQ("pump", book.failure_label(13));
    EXPECT_EQ("VOR 1 needles: second key", book.failure_label(11));
    EXPECT_EQ("", book.variable_label(61));
    EXPECT_EQ("", book.failure_label(7));
}

TEST(NameBook, FindsAModulesOwnFileBesideIt) {
    const struct {
        const char* module;
        const char* names;
    } cases[] = {
        {"dist\\ACME.rpm.gau", "dist\\ACME.rpm.names.csv"},
        {"build/mingw/rpm.gau", "build/mingw/rpm.names.csv"},
        {"rpm", "rpm.names.csv"},
        {"my.dir\\rpm", "my.dir\\rpm.names.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.names, NamesBeside(c.module)) << c.module;
}

// A panel names its names file relative to itself.
TEST(PanelNames, FieldIsAFileBesideThePanel) {
    const PanelFile p = ParsePanel(
        "{\"width\": 80, \"height\": 40, \"names\": \"names.csv\", \"placements\": [{\"id\": \"a\", \"module\": \"rpm.gau\", \"position\": [0, 0]}]}",
        "panels\\engine.json");
    EXPECT_EQ("names.csv", p.names);
    EXPECT_EQ("panels\\names.csv", p.names_path);
    try {
        ParsePanel("{\"width\": 80, \"height\": 40, \"names\": 7, \"placements\": [{\"id\": \"a\", \"module\": \"rpm.gau\", \"position\": [0, 0]}]}",
                   "engine.json");
        ADD_FAILURE() << "a names field of a number was taken";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("engine.json: names: wants a non-empty string, not 7"), std::string::npos) << e.what();
    }
}

// The rpm fixture reads token 60 and lists failure key 7; its names sit beside it, and the
// same names given with --names from anywhere else name it the same.
const char* const RpmNames = "kind,token,name,unit,low,high\nvariable,60,engine RPM,rpm,0,3500\nfailure,7,engine tachometer\n";

TEST(RpmGauge, InfoAndCheckNameItsVariableAndFailureByOneFile) {
    const std::string names = TempFile("rpm.csv");
    WriteFile(names, RpmNames);
    for (const std::string& given : {std::string(), " --names " + names}) {
        const ToolRun info = Gaugehost("info " + Rpm + given);
        EXPECT_EQ(0u, info.status) << info.err;
        for (const char* says : {"source token 60 (engine RPM, rpm), value_callback", "key 7 (engine tachometer) action 1;",
                                 "needle sources: token 60 (engine RPM, rpm); token 73 (altitude, metres);"})
            EXPECT_NE(info.out.find(says), std::string::npos) << "info" << given << " does not say " << says << ":\n" << info.out;

        const ToolRun check = Gaugehost("check " + Rpm + given);
        EXPECT_EQ(0u, check.status) << check.out << check.err;
        for (const char* says : {"1 failure list: failure key 7 (engine tachometer)", "(token 2 (ground elevation, 1/256 m), token 60 (engine RPM, rpm), token 73"})
            EXPECT_NE(check.out.find(says), std::string::npos) << "check" << given << " does not say " << says << ":\n" << check.out;
    }
    // Without its names beside it, the gauge's own token is a bare number.
    const std::string copy = TempFile("alone.gau");
    ASSERT_TRUE(CopyFileA(Rpm.c_str(), copy.c_str(), FALSE));
    const ToolRun bare = Gaugehost("info " + copy);
    EXPECT_NE(bare.out.find("source token 60, value_callback"), std::string::npos) << bare.out;
    const ToolRun named = Gaugehost("info " + copy + " --names " + names);
    EXPECT_NE(named.out.find("source token 60 (engine RPM, rpm), value_callback"), std::string::npos) << named.out;
}

// The plot labels the variable's panel by its name, in its unit, over its whole range, and
// shades the failure's lane from the update that finds it on to the one that finds it off.
TEST(RpmGauge, PlotNamesTheVariableAndShowsWhenTheFailureIsOn) {
    const std::string profile = TempFile("rpm-flight.csv"), plot = TempFile("rpm.svg");
    WriteFile(profile, "time,60,fail:7\n0,0,0\n1,1000,1\n2,2000,0\n3,3000,0\n");
    const ToolRun run = Gaugehost("play " + Rpm + " --profile " + profile + " --plot " + plot);
    ASSERT_EQ(0u, run.status) << run.err;
    const std::string svg = ReadFile(plot);
    for (const char* says : {">variable 60: engine RPM</text>", ">rpm</text>", ">failure 7: engine tachometer</text>",
                             // the axis runs over the named 3500, past the flight's 3000
                             ">4000</text>",
                             // on from 1 s to 2 s of 0 to 3 s: a third of the 632 pixels' width from x 78
                             "<rect x=\"288.67\" y=", "width=\"210.67\""})
        EXPECT_NE(svg.find(says), std::string::npos) << "the plot has no " << says;
    EXPECT_EQ(svg.find("host variable"), std::string::npos) << "a name was left out";
}

TEST(RpmGauge, ReferenceListsTheNamesInUse) {
    const std::string names = TempFile("rpm-reference.csv");
    WriteFile(names, RpmNames);
    const ToolRun ours = Gaugehost("reference names");
    EXPECT_EQ(0u, ours.status) << ours.err;
    EXPECT_EQ(ours.out.find("engine RPM"), std::string::npos);
    const ToolRun run = Gaugehost("reference names --names " + names);
    EXPECT_EQ(0u, run.status) << run.err;
    for (const std::string& says : {"| variable | 60 | engine RPM | rpm | 0 to 3500 | `" + names + "` |",
                                   "| failure | 7 | engine tachometer | | | `" + names + "` |", std::string("| variable | 84 | heading | degrees | | ours |")})
        EXPECT_NE(run.out.find(says), std::string::npos) << "no " << says << " in:\n" << run.out;
}

// A panel's names reach every output of the panel; a fault in them names the panel's field
// and the names file's line.
TEST(RpmGauge, PanelNamesReachThePlotAndAFaultNamesTheField) {
    // A folder of its own: the plot is written into the panel's folder, whose every entry the
    // sandbox shows the module.
    const std::string dir = TempFile("panel");
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string panel = dir + "\\engine.json", names = dir + "\\engine-names.csv", profile = dir + "\\engine.csv",
                      plot = dir + "\\engine.svg";
    std::string module = Rpm;
    for (char& c : module)
        if (c == '\\') c = '/';
    WriteFile(panel, "{\"width\": 80, \"height\": 40, \"names\": \"" + names.substr(names.find_last_of('\\') + 1) +
                         "\", \"placements\": [{\"id\": \"engine\", \"module\": \"" + module + "\", \"position\": [0, 0]}]}");
    WriteFile(names, "kind,token,name,unit,low,high\nvariable,60,panel RPM,rpm\n");
    WriteFile(profile, "time,60\n0,0\n1,100\n");
    const ToolRun run = Gaugehost("play " + panel + " --profile " + profile + " --plot " + plot);
    ASSERT_EQ(0u, run.status) << run.err;
    EXPECT_NE(ReadFile(plot).find(">variable 60: panel RPM</text>"), std::string::npos);
    // The panel's names over those beside its module, in the module's report too.
    const ToolRun check = Gaugehost("check " + panel);
    EXPECT_NE(check.out.find("token 60 (panel RPM, rpm)"), std::string::npos) << check.out;

    WriteFile(names, "kind,token,name,unit,low,high\nvariable,60\n");
    const ToolRun bad = Gaugehost("play " + panel + " --profile " + profile + " --plot " + plot);
    EXPECT_NE(bad.status, 0u);
    EXPECT_NE(bad.err.find("engine.json: names: "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("engine-names.csv line 2, column 3 (name): missing"), std::string::npos) << bad.err;
    // check judges the panel all the same, and its panel-modules check names the fault.
    const ToolRun judged = Gaugehost("check " + panel);
    EXPECT_EQ(1u, judged.status) << judged.out << judged.err;
    EXPECT_NE(judged.out.find("names: " + names + " line 2, column 3 (name): missing"), std::string::npos) << judged.out;
}

// A state that differs is told with what it sets, by name.
TEST(RpmGauge, StatesNameWhatADifferingStateSets) {
    const std::string dir = TempFile("states");
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string states = dir + "\\states.csv", stored = dir + "\\stored", drawn = dir + "\\drawn";
    WriteFile(states, "state,60,failures\nrunning,1000,\n");
    const ToolRun store = Gaugehost("states " + Rpm + " --states " + states + " -o " + stored);
    ASSERT_EQ(0u, store.status) << store.out << store.err;
    // Failure 7 freezes the needle where it was installed: the picture differs.
    WriteFile(states, "state,60,failures\nrunning,1000,7\n");
    const ToolRun compare = Gaugehost("states " + Rpm + " --states " + states + " --expect " + stored + " -o " + drawn);
    EXPECT_EQ(6u, compare.status) << compare.out << compare.err;
    EXPECT_NE(compare.out.find("; the state: 60=1000 (engine RPM, rpm), failure 7 (engine tachometer)"), std::string::npos) << compare.out;
}

}  // namespace
