// gaugehost scales on the fixture gauge: cases that agree pass, the first that does not is
// named by line, needle, value and both angles; and a cases file's faults are named by line
// and column.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "format/scale_cases_csv.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;
namespace fs = std::filesystem;

namespace {

// needle1 shows variable 84 as its angle; needle2 shows 73 + 2 on a scale from 0 at three
// o'clock, clockwise three quarters to 30 at twelve, then to 40 at half past one.
struct ScalesRun {
    // Ends the test's name, through the generator that closes the suite, and the temporary file's,
    // so it must be unique among the rows and hold only letters, digits and underscores.
    const char* name;
    const char* cases;
    // Exit status expected: 0 where the cases agree, 6 where one does not, 1 for a missing needle
    // or column. UnreadToken expects 0 together with a message, so the text has to be checked as
    // well.
    DWORD status;
    // A part of what the tool prints, looked for in its output with its error text appended, so a
    // row need not say which stream carries it.
    const char* says;
    // Added at the end of the command line. The default, which needs C++14 in an aggregate, lets
    // rows without options stop after four values.
    const char* options = "";
};

class ScalesCommand : public testing::TestWithParam<ScalesRun> {};

// Runs the tool as a user would: the row's text goes into a file, the file into the command line,
// and the exit status and printed text are judged.
TEST_P(ScalesCommand, JudgesTheFixtureNeedles) {
    const ScalesRun& c = GetParam();
    const fs::path file = fs::temp_directory_path() / (std::string("scales-") + c.name + ".csv");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(file) << c.cases;
    const ToolRun r = Gaugehost("scales \"" + Fixture("good.gau") + "\" --cases \"" + file.string() + "\" " + c.options);
    // EXPECT rather than ASSERT, so that a wrong status still lets the text be checked and the
    // file be removed.
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, Unix(r.out + r.err).find(c.says)) << r.out << r.err;
    fs::remove(file);
}

// Angles follow from the scale above: 35 is halfway from 30 (270 degrees) to 40 (315), hence
// 292.5, which is 2.5 off the 290 of FirstCaseThatDiffers. With variable 2 at 10, a value of 5
// makes 5 + 10 = 15, half of 30, hence 135; with it at 0, 5 is a sixth of 270, hence 45.
INSTANTIATE_TEST_SUITE_P(, ScalesCommand, testing::Values(
    ScalesRun{"Agree",
              "needle,token,value,angle,tolerance\n"
              "needle1,84,90,90,0\n"
              "needle1,84,-30,330,0\n"
              "needle1,84,400,40,0.001\n"
              "needle2,73,35,292.5,0.001\n",
              0, "scales: all 4 cases of 2 needles of fixture agree"},
    // Between 0 and 30 the needle turns clockwise the long way, as the scale says: a host that
    // took the short way round would stand at 315.
    ScalesRun{"ClockwiseBetweenEntries", "needle,token,value,angle,tolerance\nneedle2,73,15,135,0.001\n", 0, "1 case of needle"},
    ScalesRun{"HeldToTheScaleEnds", "needle,token,value,angle,tolerance\nneedle2,73,-5,0,0.001\nneedle2,73,100,315,0.001\n", 0,
              "all 2 cases"},
    // The angle compared the short way round: 359.9995 is 0.0005 from 0.
    ScalesRun{"AcrossZero", "needle,token,value,angle,tolerance\nneedle1,84,0,359.9995,0.001\n", 0, "1 case of needle"},
    ScalesRun{"EmptyTokenIsTheNeedlesOwn", "needle,value,angle,tolerance,token\nneedle2,30,270,0.001,\n", 0, "1 case of needle"},
    // `set` is that case's alone: the next case reads variable 2 at 0 again.
    ScalesRun{"SetHoldsForItsCaseAlone",
              "needle,token,value,angle,tolerance,set\nneedle2,73,5,135,0.001,2=10\nneedle2,73,5,45,0.001,\n", 0, "all 2 cases"},
    ScalesRun{"FirstCaseThatDiffers",
              "needle,token,value,angle,tolerance\n"
              "needle2,73,30,270,0.001\n"
              "needle2,73,35,290,0.5\n"
              "needle2,73,40,0,0.5\n",
              6,
              "line 3: needle2 (Linkage.gauges[0]->elements[0]->children[0]->children[0]) at value 35 (token 73) stands at 292.5 "
              "degrees, not 290 (2.5 off, more than 0.5); its value routine gave 35\n"},
    ScalesRun{"SetOptionUnderEveryCase", "needle,token,value,angle,tolerance\nneedle2,73,5,135,0.001\n", 0, "1 case of needle", "--set 2=10"},
    ScalesRun{"FrozenByAFailure", "needle,token,value,angle,tolerance\nneedle1,84,90,90,0.001\n", 6,
              "stands at 0 degrees, not 90 (90 off, more than 0.001); its value routine gave 90, and a failure froze it", "--fail 7"},
    ScalesRun{"NoSuchNeedle", "needle,token,value,angle,tolerance\nneedle3,84,0,0,0\n", 1,
              "line 2 (needle): Linkage.gauges[0] has no needle 'needle3'; it has needle1 (Linkage.gauges[0]->elements[0]->children[0]), "
              "needle2"},
    ScalesRun{"UnreadToken", "needle,token,value,angle,tolerance\nneedle1,99,0,0,0\n", 0,
              "line 2 (token): no needle or variable of Linkage.gauges[0] reads token 99"},
    ScalesRun{"BadFile", "needle,token,value,angle\n", 1, "line 1: the header has no tolerance column"}),
    [](const testing::TestParamInfo<ScalesRun>& i) { return std::string(i.param.name); });

// Fields are found by their header names, not by position, and blanks around those names do not
// count.
TEST(ScaleCases, ColumnsInAnyOrderWithTheirSets) {
    const std::vector<ScaleCase> c = ParseScaleCases("# cases\n tolerance , needle,angle,value,token,set\n0.5,needle2,247.5,1250,,84=90 55=8\n",
                                                     "c.csv");
    // Fatal, because the lines below index the first case.
    ASSERT_EQ(1u, c.size());
    // The comment line and the header count as lines, so an editor shows the case at the same
    // number.
    EXPECT_EQ(3, c[0].line);
    EXPECT_EQ("needle2", c[0].needle);
    // The token field is empty here, which stands for the needle's own token.
    EXPECT_TRUE(c[0].own_token);
    EXPECT_EQ(1250, c[0].value);
    // Exact comparison is sound: 247.5 and 0.5 have exact binary forms.
    EXPECT_EQ(247.5, c[0].angle);
    EXPECT_EQ(0.5, c[0].tolerance);
    // Blank-separated pairs, kept in the order written rather than sorted by token.
    EXPECT_EQ((std::vector<std::pair<uint32_t, double>>{{84, 90}, {55, 8}}), c[0].sets);
}

struct BadCases {
    const char* text;
    const char* says;
};

class ScaleCasesFile : public testing::TestWithParam<BadCases> {};

// Parses text directly, with no tool run or module; the file name passed in serves the messages.
TEST_P(ScaleCasesFile, FaultIsNamedByLineAndColumn) {
    try {
        ParseScaleCases(GetParam().text, "c.csv");
        // Returns from the test as a fatal failure, so text that parses without an exception
        // cannot pass.
        FAIL() << "accepted";
    } catch (const HostError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(GetParam().says)) << e.what();
    }
}

// Columns count from 1 in the row's own header, and a repeated column is reported at its second
// place: angle at 4 and 5 gives column 5. A wrong field count names the line alone, and a file
// without header or cases names neither. With no name generator the tests are numbered from 0, so
// inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(, ScaleCasesFile, testing::Values(
    BadCases{"needle,token,value,angle,tolerance,rpm\n", "c.csv line 1, column 6 (header): 'rpm' is none of"},
    BadCases{"needle,token,value,angle,angle,tolerance\n", "line 1, column 5 (header): a second angle column"},
    BadCases{"needle,value,angle,tolerance\n", "c.csv line 1: the header has no token column"},
    BadCases{"needle,token,value,angle,tolerance\n,84,0,0,0\n", "line 2, column 1 (needle): no needle"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,heading,0,0,0\n", "line 2, column 2 (token): 'heading' is not a host variable token"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,84,x,0,0\n", "line 2, column 3 (value): 'x' is not a finite number"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,84,0,,0\n", "line 2, column 4 (angle): empty"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,84,0,inf,0\n", "column 4 (angle): 'inf' is not a finite number"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,84,0,0,-1\n", "line 2, column 5 (tolerance): '-1' is below 0"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,55,2.5,0,0\n", "column 3 (value): '2.5': the flag word (token 55) is a whole number"},
    BadCases{"needle,token,value,angle,tolerance,set\nneedle1,84,0,0,0,84:90\n", "line 2, column 6 (set): '84:90' is not TOKEN=VALUE"},
    BadCases{"needle,token,value,angle,tolerance,set\nneedle1,84,0,0,0,55=-1\n", "column 6 (set): '55=-1': the flag word"},
    BadCases{"needle,token,value,angle,tolerance\nneedle1,84,0,0,0,1\n", "line 2: 6 fields, but the header has 5 columns"},
    BadCases{"# nothing\n", "c.csv: no header"},
    BadCases{"needle,token,value,angle,tolerance\n", "c.csv: no cases after the header"}));

}  // namespace
