// Flight profiles: what a bad file is told, and the values a good one gives between its rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/gauge_host.h"
#include "format/flight_csv.h"

using namespace gaugehost;

namespace {

struct BadProfile {
    const char* name;
    const char* text;
    const char* error;  // the whole message after "flight.csv"
};

const BadProfile BadProfiles[] = {
    {"Empty", "# only a comment\n\n", ": no header: a profile starts with a line such as time,73,2"},
    {"FirstColumnNotTime", "seconds,73\n0,1\n", " line 1, column 1 (time): the first column is 'time', the seconds of each row, not 'seconds'"},
    {"NoVariables", "time\n0\n", " line 1: no variable columns: name a host variable token after time, for example time,73"},
    {"UnknownTokenFormat", "time,73,alt\n0,1,2\n",
     " line 1, column 3 (header): 'alt' is not a host variable token (a whole number such as 73, or hex such as 0x49), nor a failure "
     "(fail:KEY)"},
    {"NegativeToken", "time,-73\n0,1\n",
     " line 1, column 2 (header): '-73' is not a host variable token (a whole number such as 73, or hex such as 0x49), nor a failure "
     "(fail:KEY)"},
    {"TokenTwice", "time,73,0x49\n0,1,2\n", " line 1, column 3 (token 73): the token is already column 2"},
    {"NoRows", "time,73\n", ": no rows after the header"},
    {"FailureWithoutAKey", "time,fail:x\n0,1\n",
     " line 1, column 2 (header): 'fail:x' names no failure key (a whole number above 0 such as fail:1, or hex such as fail:0x0B)"},
    {"FailureKeyZero", "time,73,fail:0\n0,1,1\n",
     " line 1, column 3 (header): 'fail:0' names no failure key (a whole number above 0 such as fail:1, or hex such as fail:0x0B)"},
    {"FailureTwice", "time,fail:11,73,fail:0xB\n0,1,2,0\n", " line 1, column 4 (fail:0xB): the failure is already column 2"},
    {"FailureNeitherOnNorOff", "time,73,fail:11\n0,1,0\n5,1,0.5\n", " line 3, column 3 (fail:11): '0.5' is neither 1 (the failure is on) nor 0 (off)"},
    {"FailureMissing", "time,fail:11\n0,\n", " line 2, column 2 (fail:11): missing value"},
    {"MissingValue", "time,73,2\n0,1,2\n1,5\n", " line 3, column 3 (token 2): missing value"},
    {"EmptyValue", "time,73,2\n0,1,\n", " line 2, column 3 (token 2): missing value"},
    {"MissingTime", "time,73\n,5\n", " line 2, column 1 (time): missing value"},
    {"TooManyFields", "time,73\n0,1,2\n", " line 2: 3 fields, but the header has 2 columns"},
    {"NotANumber", "time,73\n0,1O0\n", " line 2, column 2 (token 73): '1O0' is not a number"},
    {"TimeNotFinite", "time,73\ninf,1\n", " line 2, column 1 (time): 'inf' is not a finite number of seconds"},
    {"UnsortedTimes", "time,73\n0,1\n# a comment keeps its line number\n5,2\n4,3\n",
     " line 5, column 1 (time): 4 s comes before the 5 s of line 4: rows go in order of time"},
    {"FlagWordFraction", "time,55\n0,8.5\n", " line 2, column 2 (token 55, the flag word): '8.5' is not a whole number from 0 to 4294967295"},
    {"FlagWordNegative", "time,84,55\n0,1,-8\n", " line 2, column 3 (token 55, the flag word): '-8' is not a whole number from 0 to 4294967295"},
};

class ProfileError : public testing::TestWithParam<BadProfile> {};

TEST_P(ProfileError, NamesTheLineColumnAndFault) {
    const BadProfile& c = GetParam();
    try {
        ParseProfile(c.text, "flight.csv");
        FAIL() << "no error for " << c.name;
    } catch (const HostError& e) {
        EXPECT_EQ(std::string("flight.csv") + c.error, e.what());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileError, testing::ValuesIn(BadProfiles),
                         [](const testing::TestParamInfo<BadProfile>& i) { return std::string(i.param.name); });

// Altitude goes linearly, the flag word and a value with a non-finite end hold the earlier
// row's value, two rows at one time make a step, and the ends hold. The file has CRLF line
// ends, spaces, hex and comments, as hand-written files do.
TEST(Profile, InterpolatesValuesAndHoldsTheFlagWord) {
    const Profile p = ParseProfile(
        "# approach\r\n"
        " time , 73 , 55 , 0x2\r\n"
        "0, 100, 0, 0\r\n"
        "\r\n"
        "10, 200, 0x8, nan\r\n"
        "10, 300, 1, 0\r\n"
        "20, 300, 1, 0\r\n",
        "flight.csv");
    EXPECT_EQ((std::vector<uint32_t>{73, 55, 2}), p.tokens);
    struct At {
        double t;
        double altitude, flags, ground;
    };
    const At cases[] = {
        {-5, 100, 0, 0},      // before the first row: the first row
        {0, 100, 0, 0},
        {2.5, 125, 0, 0},
        {9.999, 199.99, 0, 0},  // the flag word still 0, ground held before its NaN
        {10, 300, 1, 0},      // the later of two rows at one time
        {15, 300, 1, 0},
        {99, 300, 1, 0},      // after the last row: the last row
    };
    std::vector<double> v;
    for (const At& c : cases) {
        p.sample(c.t, v);
        EXPECT_NEAR(c.altitude, v[0], 1e-9) << "t = " << c.t;
        EXPECT_EQ(c.flags, v[1]) << "t = " << c.t;
        EXPECT_EQ(c.ground, v[2]) << "t = " << c.t;
    }
    // A failure column: each row's state held up to the next row's time, two rows at one time a step.
    const Profile failures = ParseProfile("time,73,fail:11,fail:0x0D\n0,1,0,1\n10,2,1,1\n10,2,1,0\n20,2,0,0\n", "flight.csv");
    EXPECT_EQ((std::vector<uint32_t>{73}), failures.tokens);
    EXPECT_EQ((std::vector<uint32_t>{11, 13}), failures.failures);
    EXPECT_EQ(3, failures.column_of_failure(0));
    const struct {
        double t;
        std::vector<bool> on;
    } states[] = {{-1, {false, true}}, {9.99, {false, true}}, {10, {true, false}}, {19.99, {true, false}}, {20, {false, false}}, {99, {false, false}}};
    for (const auto& c : states) EXPECT_EQ(c.on, failures.failed_at(c.t)) << "t = " << c.t;
    // The row with the NaN: held from its own time up to the next row's.
    const Profile held = ParseProfile("time,2\n0,nan\n10,5\n", "flight.csv");
    held.sample(5, v);
    EXPECT_TRUE(std::isnan(v[0]));
}

}  // namespace
