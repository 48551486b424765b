// Flight profiles: what a bad file is told, and the values a good one gives between its rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gauge_host.h"
#include "run/profile.h"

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
     " line 1, column 3 (header): 'alt' is not a host variable token (a whole number such as 73, or hex such as 0x49)"},
    {"NegativeToken", "time,-73\n0,1\n",
     " line 1, column 2 (header): '-73' is not a host variable token (a whole number such as 73, or hex such as 0x49)"},
    {"TokenTwice", "time,73,0x49\n0,1,2\n", " line 1, column 3 (token 73): the token is already column 2"},
    {"NoRows", "time,73\n", ": no rows after the header"},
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
    // The row with the NaN: held from its own time up to the next row's.
    const Profile held = ParseProfile("time,2\n0,nan\n10,5\n", "flight.csv");
    held.sample(5, v);
    EXPECT_TRUE(std::isnan(v[0]));
}

}  // namespace
