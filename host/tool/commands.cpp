// The command table: every command of gaugehost, once. Its name, how it is shown, the options
// it takes and where their values go, whether it runs the module in a guarded child, and its
// function all come from its row; the usage, the help, the option check and the dispatch read
// them from here. A new command is a file of its own and a row here.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "check/life.h"
#include "check/panel_checks.h"
#include "command.h"
#include "run/subject.h"
#include "run/gauge_server.h"

namespace gaugehost::tool {

namespace {

// Reads a decimal whole number from lo to hi, both included, and names the option in its error.
// Callers lean on lo: where it is 1, a 0 left in Args can only mean that the option was not given.
int ParseCount(const std::string& option, const std::string& text, int lo, int hi) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // `end` must have reached the closing null, so "12x" and "1.5" are refused. Empty text needs
    // its own test, because strtol leaves `end` at the null there too and returns 0. A number too
    // large for long comes back as the largest long, which is above every hi used here, so the
    // range test refuses it as well.
    if (text.empty() || *end || v < lo || v > hi)
        throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return int(v);
}

// Splits at the first '=': "84=30" gives the token text "84" and the value text "30", and so the
// pair {84, 30.0}. Any later '=' stays in the value text for ParseNumber to judge.
std::pair<uint32_t, double> ParseSet(const std::string& text) {
    const size_t eq = text.find('=');
    uint32_t token = 0;
    double value = 0;
    // The test for a missing '=' has to come first: eq would be npos, and eq + 1 would wrap round
    // to 0 and offer the whole text as the value.
    if (eq == std::string::npos || !ParseToken(text.substr(0, eq), token) || !ParseNumber(text.substr(eq + 1), value))
        throw UsageError("--set wants TOKEN=VALUE, for example 84=30, not '" + text + "'");
    return {token, value};
}

// Takes "84=0:330:30" apart by position: '=' is at 2 and the colons are at 4 and 8, so the token
// is "84", FROM the 1 character from 3, TO the 3 characters from 5 and STEP the rest from 9.
// Whatever comes back has finite ends, FROM at most TO, and a step above 0.
Sweep ParseSweep(const std::string& text) {
    Sweep s;
    const size_t eq = text.find('=');
    // The colons are looked for after the '=', so one inside the token text is not taken for a
    // separator. A missing first colon is passed on as a missing second one; searching from c1 + 1
    // would otherwise wrap to 0 and start again at the front. Testing c2 alone then covers both.
    const size_t c1 = text.find(':', eq == std::string::npos ? 0 : eq);
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    // Written as !(step > 0) rather than step <= 0 so that a NaN is refused too. The ends must be
    // finite because the later tests cannot catch them: infinity minus infinity is NaN, and NaN
    // compares false with both limits.
    if (eq == std::string::npos || c2 == std::string::npos || !ParseToken(text.substr(0, eq), s.token) ||
        !ParseNumber(text.substr(eq + 1, c1 - eq - 1), s.from) || !ParseNumber(text.substr(c1 + 1, c2 - c1 - 1), s.to) ||
        !ParseNumber(text.substr(c2 + 1), s.step) || !(s.step > 0) || !std::isfinite(s.from) || !std::isfinite(s.to))
        throw UsageError("--sweep wants TOKEN=FROM:TO:STEP with STEP above 0, for example 84=0:330:30, not '" + text + "'");
    // A sweep runs upwards: one from above its end would make no rendering at all.
    if (s.to < s.from) throw UsageError("--sweep " + text + " runs from above its end: FROM must be at most TO");
    // Bounds the work one command line can ask for. It relies on the tests before it: the step is
    // above 0 and the difference is not negative. 0:330:0.5 gives 660 and is refused, 0:330:30
    // gives 11 and passes, and equal ends give 0.
    if ((s.to - s.from) / s.step > 400) throw UsageError("--sweep " + text + " makes more than 400 renderings");
    return s;
}

using Value = const std::string&;
// Short names for the rows below. An option is initialised by position, so one that sets a later
// field, such as `panel` or `file`, has to spell out its synopsis kind first, even the default
// InSynopsis::Optional.
constexpr InSynopsis Repeated = InSynopsis::Repeated, Required = InSynopsis::Required, OrBefore = InSynopsis::OrBefore,
                     InsideBefore = InSynopsis::InsideBefore;

// N and Status turn constants into text while the options and the table are built, so a help line
// and the value the code uses cannot drift apart.
std::string N(double v) { return Number(v); }
std::string Status(ExitStatus s) { return std::to_string(int(s)); }

// Options several commands take.
const Option Set{"--set", "T=V",
                 "host variable T (a number, or 0x hex) holds V; token " + std::to_string(FlagWordToken) +
                     ", the flag word, is an integer, every other token a float64",
                 [](Args& a, Value, Value v) { a.sets.push_back(ParseSet(v)); }, Repeated};
// Each --fail adds to the list, as each --set does, so repeats pile up in the order given and a
// key named twice is held twice. Options that assign a plain field instead keep the last value
// given.
const Option Fail{"--fail", "KEY", "host failure KEY is active: needles that list it freeze",
                  [](Args& a, Value, Value v) {
                      uint32_t key = 0;
                      // The key is read into a local first, so nothing is added to the list unless
                      // the text was a valid key.
                      if (!ParseToken(v, key)) throw UsageError("--fail wants a failure key, not '" + v + "'");
                      a.fails.push_back(key);
                  },
                  Repeated};
// The text is kept as it came. Whether G is a name or an index cannot be settled here, since that
// takes the module's own list of gauges, and parsing the command line loads no module.
const Option Gauge{"--gauge", "G",
                   "drive the gauge of Linkage.gauges whose gauge_name is G, or whose index (from 0) G is; default the first",
                   [](Args& a, Value, Value v) { a.gauge = v; }, InSynopsis::Optional, false};
// A gauge's size is a scale or a width, not both; a height goes with either.
void TakeScale(Args& a, Value o, Value v) {
    double k = 0;
    // The range test is negated as a whole so that a NaN, which fails both comparisons, is refused
    // with the values outside the range.
    if (!ParseNumber(v, k) || !(k >= SmallestScale && k <= LargestScale))
        throw UsageError(o + " wants a number from " + ScaleRange() + ", such as 0.72 or 2, not '" + v + "'");
    // A nonzero width means --width came earlier, since TakeWidth accepts nothing below 1. Options
    // are taken in the order of the command line, so this catches only "--width 200 --scale 2";
    // the other order is caught in TakeWidth, and both tests are needed.
    if (a.size.width) throw UsageError("--scale and --width both give the gauge's size: give one");
    a.size.scale = k;
}
// The other half of the pair: "--scale 2 --width 200" stops here. Giving --width twice is no
// conflict, and the later one replaces the earlier.
void TakeWidth(Args& a, Value o, Value v) {
    if (a.size.scale) throw UsageError("--scale and --width both give the gauge's size: give one");
    a.size.width = ParseCount(o, v, 1, 1000000);
}
const Option ScaleOption{"--scale", "K",
                         "draw the gauge K times its size, from " + ScaleRange() +
                             ", fractions too (default 1: the Background's own size)",
                         TakeScale, InSynopsis::Optional, false};
// OrBefore joins this to the option listed just before it, so in every row that takes both, Width
// has to follow ScaleOption directly. With another option between them the synopsis would offer a
// choice between the wrong two.
const Option Width{"--width", "W",
                   "draw the gauge W pixels wide: the same as --scale W / the Background's width; the height follows "
                   "unless --height gives it",
                   TakeWidth, OrBefore, false};
// Makes no test against the other two sizes, so a height can stand alone, beside a scale or beside
// a width, in any order on the command line.
const Option Height{"--height", "H", "draw the gauge H pixels high, scaling it that way alone",
                    [](Args& a, Value o, Value v) { a.size.height = ParseCount(o, v, 1, 1000000); }, InSynopsis::Optional, false};
// The last field tells CommandFiles what the path is for, and through it the sandbox. An option
// whose value names a file for a sandboxed command needs its role here: without one its value is
// listed as FileRole::None, and nothing marks it as a file to read or write.
const Option Picture{"-o", "OUT.png", "the PNG file to write", [](Args& a, Value, Value v) { a.output = v; }, Required, true, nullptr,
                     FileRole::Output};
// Serves both view and play. Args starts `fps` at view's default of 30, while play's is 18, so the
// number alone cannot tell play whether 30 was asked for or merely left there; have_fps can.
void TakeFps(Args& a, Value o, Value v) {
    a.fps = ParseCount(o, v, 1, 1000);
    a.have_fps = true;
}

// One object shared by every row that takes --names, so its wording and its role as an input file
// are the same in each of them.
const Option NamesOption{"--names", "NAMES.csv",
                         "the builder's names of host variables and failure keys (CSV: kind,token,name,unit,low,high), over "
                         "those of a module's own MODULE.names.csv beside it, a panel file's \"names\" and our own gauges'",
                         [](Args& a, Value, Value v) { a.names = v; }, InSynopsis::Optional, true, nullptr, FileRole::Input};

// render, sheet, bench
const Option Updates{"--updates", "N", "draw the gauge after N updates (default: until every needle has settled)",
                     [](Args& a, Value o, Value v) { a.updates = ParseCount(o, v, 0, 1000000); }};
// Required only shapes the synopsis: Parse does not check that such an option was given.
// have_sweep is what tells a sweep that was given from the zeros Args starts with.
const Option SweepOption{"--sweep", "T=FROM:TO:STEP", "one rendering for each value of variable T from FROM to TO in steps of STEP",
                         [](Args& a, Value, Value v) {
                             // Parsed before the flag is set, and a bad text throws, so have_sweep
                             // is true only beside a sweep that passed every test of ParseSweep. A
                             // second --sweep replaces the first.
                             a.sweep = ParseSweep(v);
                             a.have_sweep = true;
                         },
                         Required};
// The three numbers in the help are those ColumnsFor works with: 8 renderings give 4 columns, 9
// give 5. The option takes nothing below 1, which leaves the 0 in Args free to mean that no number
// was given.
const Option Columns{"--columns", "N",
                     "N renderings a row (default " + N(DefaultColumns) + ", or " + N(ManyColumns) + " for more than " +
                         N(ManyRenderings) + ")",
                     [](Args& a, Value o, Value v) { a.columns = ParseCount(o, v, 1, 64); }};
const Option Frames{"--frames", "N", "frames drawn in each round (default " + N(DefaultBenchFrames) + ")",
                    [](Args& a, Value o, Value v) { a.frames = ParseCount(o, v, 1, 100000000); }};
const Option Runs{"--runs", "R", "interleaved rounds, whose medians are given (default " + N(DefaultBenchRuns) + ")",
                  [](Args& a, Value o, Value v) { a.runs = ParseCount(o, v, 1, 101); }};
// Several options are called --profile, and they mean different things: a flight for bench, view
// and play, a rule set for check and picture. They do not clash because a name is looked up only
// among the options of the command's own row.
const Option BenchFlight{"--profile", "FLIGHT.csv",
                          "turn the needles: each frame first takes the next update of this flight profile (as play reads it, " +
                              N(SimulatorRate) + " a second, from its start again after its end)",
                          [](Args& a, Value, Value v) { a.profile = v; }, InSynopsis::Optional, true, nullptr, FileRole::Input};
// The empty value text makes this a flag: Parse then takes no following word and calls the
// function with an empty value. Giving a flag twice changes nothing.
const Option BenchJson{"--json", "", "write one JSON object instead of the text", [](Args& a, Value, Value) { a.json = true; }};

// view
const Option ViewFps{"--fps", "N", "frames a second (default " + N(DefaultViewFps) + ")", TakeFps};
// Stores into the same field as the flight options of bench and play. One command runs at a time,
// so they can share it; what differs is the help and how each is shown in the synopsis.
const Option ViewFlight{"--profile", "FLIGHT.csv",
                        "play a flight profile (play's CSV) live: the window shows at each time what play draws then; "
                        "a timeline along the bottom, keys to pause, step, seek and change the speed",
                        [](Args& a, Value, Value v) { a.profile = v; }, InSynopsis::Optional, true, nullptr, FileRole::Input};

// play
const Option FlightProfile{"--profile", "FLIGHT.csv",
                           "the flight profile to play: CSV, time,TOKEN,... then rows of seconds and values, linear between rows, "
                           "the flag word held",
                           [](Args& a, Value, Value v) { a.profile = v; }, Required, true, nullptr, FileRole::Input};
// Only the path is stored. The ending that chooses the format is not looked at here, so an ending
// that is not supported is no usage error of this option.
const Option AnimationFile{"-o", "OUT.png",
                           "write the run as an animated PNG (.png, .apng), or through ffmpeg as a video (.mp4; .webm, sharper, "
                           "full colour resolution), a GIF (.gif) or an animated WebP (.webp); ffmpeg is found on PATH, under Wine "
                           "as /usr/bin/ffmpeg, or named by GAUGEHOST_FFMPEG",
                           [](Args& a, Value, Value v) { a.output = v; }, InSynopsis::Optional, true, nullptr, FileRole::Output};
const Option TraceFile{"--trace", "T.csv", "write a trace of every update: time, variables, each needle's value and angle",
                       [](Args& a, Value, Value v) { a.trace = v; }, InSynopsis::Optional, true, nullptr, FileRole::Output};
const Option PlotFile{"--plot", "P.svg", "write a plot of the trace", [](Args& a, Value, Value v) { a.plot = v; }, InSynopsis::Optional,
                      true, nullptr, FileRole::Output};
// The status in the help is made from StatusDiffers, so it stays true if the number changes. Here
// `expect` names one file to read; the states command puts a folder into the same field.
const Option Expect{"--expect", "T.csv",
                    "compare the run with a stored trace; one needle more than the tolerance off makes status " +
                        Status(StatusDiffers) + ", with the first update and needle that differ",
                    [](Args& a, Value, Value v) { a.expect = v; }, InSynopsis::Optional, true, nullptr, FileRole::Input};
const Option Tolerance{"--tolerance", "DEG", "the degrees a needle may stand off the stored trace (default " + N(DefaultTolerance) + ")",
                       [](Args& a, Value, Value v) {
                           // The negated comparison refuses a NaN along with negative numbers, and
                           // isfinite refuses infinity, with which no needle could ever differ.
                           // ParseNumber writes straight into Args, which does no harm on failure:
                           // the throw leaves Parse, and the Args it was filling goes with it.
                           if (!ParseNumber(v, a.tolerance) || !(a.tolerance >= 0) || !std::isfinite(a.tolerance))
                               throw UsageError("--tolerance wants degrees, 0 or more, not '" + v + "'");
                           // Tells a tolerance that was typed from the default, even when both are
                           // 0.001.
                           a.have_tolerance = true;
                       },
                       InsideBefore};
const Option PlayFps{"--fps", "N", "frames a second of the animation (default " + N(DefaultPlayFps) + ")", TakeFps};
// view's row lists this same object beside play's, so a change of its range or its wording reaches
// both commands.
const Option Rate{"--rate", "HZ", "updates a second (default " + N(SimulatorRate) + ", the simulator's)",
                  [](Args& a, Value o, Value v) { a.rate = ParseCount(o, v, 1, 1000); }};

// states
const Option StatesFile{"--states", "FILE.csv",
                        "the named states: CSV, state,TOKEN,...,failures then one row a state: its name, each variable's value, "
                        "the failure keys active in it",
                        [](Args& a, Value, Value v) { a.states = v; }, Required, true, nullptr, FileRole::Input};
// The role is a folder, not a file, since the command writes several files into it whose names
// come from the states and are not on the command line.
const Option StatesFolder{"-o", "DIR", "the folder to write each state's picture (NAME.png) and gallery.png into",
                          [](Args& a, Value, Value v) { a.output = v; }, Required, true, nullptr, FileRole::OutputFolder};
// A folder to read, unlike play's --expect, which is one file. The role has to say so, as
// CommandFiles passes on the path and the role and nothing else about the option.
const Option StatesExpect{"--expect", "DIR",
                          "compare each state's picture with the stored DIR/NAME.png, pixel for pixel; each state that differs "
                          "is named (on a panel, with the placements whose pixels changed), stored, drawn and difference "
                          "side by side in diff/NAME.png of -o's folder, status " +
                              Status(StatusDiffers),
                          [](Args& a, Value, Value v) { a.expect = v; }, InSynopsis::Optional, true, nullptr, FileRole::InputFolder};

// scales
const Option CasesFile{"--cases", "FILE.csv",
                       "the cases: CSV, needle,token,value,angle,tolerance then one row a case: the needle (needle1, needle2, ... "
                       "in update order), the variable its value goes into (empty: the needle's own), the value, the angle it "
                       "should stand at and the degrees it may stand off",
                       [](Args& a, Value, Value v) { a.cases = v; }, Required, true, nullptr, FileRole::Input};

// check
void TakeProfile(Args& a, Value, Value v) {
    // Both of check's --profile options use this function, and they must: Command::option returns
    // the first match by name, so Contract is found for "--profile ours" as well and the entry
    // Ours is never the one called. That is why the value is read here and not implied by the
    // option. The second entry gives the other value its own line of help and its place in the
    // synopsis.
    if (v != "ours" && v != "contract") throw UsageError("--profile wants contract or ours, not '" + v + "'");
    // Assigned either way, not only set for ours, so that the last one given wins: "--profile ours
    // --profile contract" ends with the contract.
    a.checks.ours = v == "ours";
}
const Option Contract{"--profile", "contract", "(the default) what any gauge module must do for this host", TakeProfile};
// Has to stay directly after Contract in check's row, because OrBefore makes the two one choice in
// the synopsis.
const Option Ours{"--profile", "ours", "our own modules' stricter rules as well", TakeProfile, OrBefore};
const Option Checks{"--checks", "PATTERN",
                    "only the checks whose names match: * any run of characters, ? one, [abc] one of those; commas or repeats "
                    "give several",
                    [](Args& a, Value, Value v) {
                        // Cuts the value at its commas and skips empty pieces. For "a*,,b" the
                        // passes start at 0, 3 and 4: the first adds "a*", the second finds a
                        // comma at once and adds nothing, the third adds "b". The last sets `at`
                        // to 6, past the size of 5, and the loop ends. An empty value adds no
                        // pattern.
                        for (size_t at = 0; at <= v.size();) {
                            // With no comma left, find gives npos, the largest size_t, and min
                            // turns that into the end of the text, so the last piece needs no code
                            // of its own.
                            const size_t comma = std::min(v.find(',', at), v.size());
                            // Added to what is there, so "--checks a,b" and "--checks a --checks
                            // b" leave the same list.
                            if (comma > at) a.checks.patterns.push_back(v.substr(at, comma - at));
                            at = comma + 1;
                        }
                    },
                    Repeated};
const Option OnlyFailed{"--only-failed", "", "show only the failed checks, and only the modules that have one",
                        [](Args& a, Value, Value) { a.only_failed = true; }};
const Option CheckJson{"--json", "", "write one JSON document to stdout instead of the text", [](Args& a, Value, Value) { a.json = true; }};
const Option JUnit{"--junit", "FILE", "also write JUnit XML, one test case per check, to FILE", [](Args& a, Value, Value v) { a.junit = v; },
                   InSynopsis::Optional, true, nullptr, FileRole::Output};
// In the second form of check's row, --list is written as the operand, with only --checks listed
// after it. It is in the row's `options` all the same, for without that Parse would refuse it as
// unknown.
const Option List{"--list", "", "name each check, its level and what it requires", [](Args& a, Value, Value) { a.list = true; }};
// Goes into check::Options with the profile and the patterns, while --only-failed, --json and
// --junit are kept in Args itself.
const Option Strict{"--strict", "", "a warning or a skipped check fails the run too, in the exit status, the JSON and the JUnit XML",
                    [](Args& a, Value, Value) { a.checks.strict = true; }};
// The one option here with an alias. "-j 4", "--jobs 4" and "-j4" all reach this function; Parse
// splits the joined form into "-j" and "4", which it does for one-letter names only.
const Option Jobs{"-j", "N", "judge N modules at once (default: one per core); reports come in the order given all the same",
                  [](Args& a, Value, Value v) {
                      char* end = nullptr;
                      const long n = std::strtol(v.c_str(), &end, 10);
                      // 0 is refused so that the 0 in Args can go on meaning one per core. As in
                      // ParseCount, empty text needs its own test and `end` must be at the closing
                      // null; only the wording of the error differs.
                      if (v.empty() || *end || n < 1 || n > 256)
                          throw UsageError("-j wants a number of modules at once, 1 to 256, not '" + v + "'");
                      a.jobs = unsigned(n);
                  },
                  InSynopsis::Optional, true, "--jobs"};

// new
const Option Dir{"--dir", "DIR", "the folder to write the project into (default ./NAME), new or empty",
                 [](Args& a, Value, Value v) { a.dir = v; }};
// Like check's --list, this is written into the operands of a form ("--panel NAME") and left out
// of that form's listed options, so the synopsis shows it once and as required there.
const Option PanelProject{"--panel", "", "write a panel project instead of a gauge project",
                          [](Args& a, Value, Value) { a.panel = true; }};
// Names a folder but gives no file role: roles are for the sandbox, and the row of `new` is not
// sandboxed. The same holds for --dir, and for picture's -o.
const Option Modules{"--modules", "DIR",
                     "the folder that holds QEL_M9R.vor1.gau and QEL_M9R.radalt.gau, copied into the panel project "
                     "(default: beside gaugehost, else the dist/ folder of the repository it runs from)",
                     [](Args& a, Value, Value v) { a.modules = v; }};

// picture
const Option PictureFile{"-o", "OUT", "the file to write: OUT.bmp, a bitmap for a module, or OUT.png, a picture to edit",
                         [](Args& a, Value, Value v) { a.output = v; }};
// One option for both values, where check has two, so the choice stands in the value text,
// "contract|ours". It sets ours_palette and leaves checks.ours alone: the two commands share the
// words, not the setting.
const Option PaletteProfile{"--profile", "contract|ours",
                            "contract (the default): entry 0 the see-through black, up to 254 colours; ours: our own "
                            "pictures' rules, entries 1 to 127 the colours, 128 to 255 black, pixel (0, 0) see-through",
                            [](Args& a, Value o, Value v) {
                                // An exact match is asked for, capitals included, and the test
                                // comes before the assignment so that a misspelt profile is an
                                // error and not quietly the contract.
                                if (v != "contract" && v != "ours") throw UsageError(o + " wants contract or ours, not '" + v + "'");
                                a.ours_palette = v == "ours";
                            }};
const Option Flatten{"--flatten", "",
                     "lay every partly see-through pixel over black, drawn when at least half opaque, not only those at "
                     "an edge",
                     [](Args& a, Value, Value) { a.flatten = true; }};

}  // namespace

// Each command's function, in its own file: render.cpp, sheet.cpp, ...
int Render(const Args& a);
// These stand between the two unnamed namespaces on purpose of linkage: declared inside one, they
// would belong to this file alone and the table's pointers could not reach the definitions in the
// other files. Each has the signature of Command::run.
int Sheet(const Args& a);
int Click(const Args& a);
int Info(const Args& a);
int Check(const Args& a);
int Bench(const Args& a);
int New(const Args& a);
int View(const Args& a);
int Play(const Args& a);
// Not named after its command, as the others are: `Picture` is already the -o option above, and a
// function of that name beside it would make the name ambiguous.
int ConvertPicture(const Args& a);
int Reference(const Args& a);
int States(const Args& a);
int Scales(const Args& a);

namespace {

// A command that takes a panel file as well has, after each form its module starts, the same
// form with the panel in the module's place and only the options a panel file takes: its rows
// say which, so its synopsis cannot promise what the panel refuses.
std::vector<Command> WithPanelForms(std::vector<Command> commands) {
    // Works on its own copy of the rows and returns it, so the forms are complete before the table
    // becomes const. A row's author writes the module form only.
    const std::string module = "MODULE";
    for (Command& c : commands) {
        // `takes` is a set of bits, so this asks whether a panel is among the things allowed, not
        // whether it is the only one. Rows with 0, such as `new` and the hidden ones, and rows for
        // modules only, such as `info`, keep their forms as written.
        if (!(c.takes & unsigned(Given::Panel))) continue;
        // Built beside the old list and swapped in afterwards: adding to c.forms while the loop
        // runs over it could move its elements and leave `f` pointing at freed memory.
        std::vector<Form> forms;
        for (const Form& f : c.forms) {
            forms.push_back(f);
            // Asks whether MODULE is the whole first word. rfind with position 0 can match only at
            // the front. "MODULE" passes by its length, "MODULE X Y" by the space after the word,
            // and check's "MODULE|FOLDER|PANEL.json..." fails on the '|', as it should, since it
            // names the panel itself.
            const bool of_module = f.operands.rfind(module, 0) == 0 && (f.operands.size() == module.size() || f.operands[module.size()] == ' ');
            // Keeps what follows the word: "MODULE X Y" becomes "PANEL.json X Y". For click, the
            // new form shows --set and --fail but not --gauge or the sizes, whose `panel` is
            // false. A form that lists its options is left alone, because Form::Panel would
            // replace its list.
            if (of_module && f.takes == Form::All) forms.push_back({"PANEL.json" + f.operands.substr(module.size()), Form::Panel});
        }
        c.forms = std::move(forms);
    }
    return commands;
}

}  // namespace

// In the order gaugehost --help shows them.
const std::vector<Command>& Commands() {
    // Built on the first call and never changed after, so pointers into it hold for the rest of
    // the run. The fields of a row are named and must come in the order Command declares them, or
    // it does not compile. Each row sets exactly one of `run` and `run_own`; the hidden rows are
    // those with run_own. The order of `options` matters: OrBefore and InsideBefore refer to the
    // option just before, and of two with one name the first is found.
    static const std::vector<Command> table = WithPanelForms({
        {.name = "render",
         .forms = {{"MODULE"}},
         .summary = "the gauge after N updates (default: until every needle has settled), K times its size (default 1); or a "
                    "whole panel, every placement at its size, later ones over earlier",
         .options = {&Set, &Fail, &Gauge, &Updates, &ScaleOption, &Width, &Height, &Picture},
         .guarded = true,
         .sandboxed = true,
         .takes = Given::Module | Given::Panel,
         .run = Render},
        {.name = "sheet",
         .forms = {{"MODULE"}},
         .summary = "a labelled grid of renderings, one for each value of variable T in the sweep; of a gauge, or of a whole panel",
         .options = {&SweepOption, &Set, &Fail, &Gauge, &ScaleOption, &Width, &Height, &Columns, &Picture},
         .guarded = true,
         .sandboxed = true,
         .takes = Given::Module | Given::Panel,
         .run = Sheet},
        {.name = "click",
         .forms = {{"MODULE X Y"}},
         .summary = "what a click at pixel (X, Y) of the gauge as drawn (at its own size, or the size given) yields: the "
                    "gauge pixel it reaches, area, cursor, help id, event; on a panel, at panel pixel (X, Y): which "
                    "placement it reaches, at which gauge pixel, and the same",
         .options = {&Set, &Fail, &Gauge, &ScaleOption, &Width, &Height},
         .guarded = true,
         .sandboxed = true,
         .takes = Given::Module | Given::Panel,
         .run = Click},
        {.name = "info",
         .forms = {{"MODULE"}},
         .summary = "linkage, header, element tree, scales, failure lists, mouse areas, variables",
         .options = {&NamesOption},
         .guarded = true,
         .sandboxed = true,
         .takes = unsigned(Given::Module),
         .run = Info},
        {.name = "check",
         .forms = {{"MODULE|FOLDER|PANEL.json...", Form::Listed, {&Contract, &Ours, &Checks, &Strict, &Jobs, &OnlyFailed, &CheckJson, &JUnit, &NamesOption}},
                   {"--list", Form::Listed, {&Checks}}},
         .summary = "runs the named checks (the host's contract; `ours` adds our modules' rules); exit status " + Status(StatusSuccess) +
                    " all passed (warnings allowed unless --strict), " + Status(StatusBadInput) + " a check failed, " +
                    Status(StatusUsage) + " wrong usage or a file that cannot be opened",
         .about = "Runs the named checks on each module, and on every .gau file in each folder. A panel file\n"
                  "stands for each of its modules (each checked once), then for the panel's own checks.\n",
         .options = {&Contract, &Ours, &Checks, &Strict, &Jobs, &OnlyFailed, &CheckJson, &JUnit, &NamesOption, &List},
         .details = "Each check is passed, failed, warning (a host tolerates it, an author should hear it)\n"
                    "or skipped, with details that name the record and field.\n"
                    "\n"
                    "A crash or hang fails the run whichever checks --checks chose: it is reported under\n"
                    "the check of the step it happened in.\n"
                    "\n" +
                    ExitStatusText({{StatusSuccess, "every check passed (warnings allowed, unless --strict)"},
                                    {StatusBadInput, "a check failed (under --strict: or warned, or was skipped)"},
                                    {StatusUsage, "wrong usage or a file that cannot be opened"}}),
         .sandboxed = true,
         .takes = Given::Module | Given::Folder | Given::Panel,
         .run = Check},
        {.name = "bench",
         .forms = {{"MODULE"}},
         .summary = "frames per second of drawing the settled gauge (default " + N(DefaultBenchFrames) +
                    " frames) and of a reference loop that draws only the pixels that show, listed beforehand; medians of R "
                    "interleaved rounds (default " + N(DefaultBenchRuns) + "); with --profile, of drawing the gauge as a "
                    "flight turns its needles",
         .options = {&Set, &Fail, &Gauge, &ScaleOption, &Width, &Height, &BenchFlight, &Frames, &Runs, &BenchJson},
         .guarded = true,
         .sandboxed = true,
         .takes = unsigned(Given::Module),
         .run = Bench},
        {.name = "new",
         .forms = {{"NAME", Form::Listed, {&Dir}}, {"--panel NAME", Form::Listed, {&Dir, &Modules}}},
         .summary = "writes a gauge project of your own that builds and passes check as it stands, or with --panel a panel "
                    "project that keeps a panel under test (gaugehost new --help says what is in each)",
         .about = "Writes a project of your own into DIR (default: ./NAME), which must be new or empty.\n"
                  "NAME: letters, digits, '_', '-' and inner dots.\n"
                  "\n"
                  "A gauge project (NAME is the gauge's name and the module's file name without \".gau\",\n"
                  "for example ACME.airspeed for ACME.airspeed.gau) stands alone: CMake with presets for\n"
                  "mingw-w64 (mingw), LLVM's MSVC mode (llvm-msvc) and Visual Studio (vs-win32); a copy of\n"
                  "the gauge framework; one gauge, a Background and one needle driven by a host variable\n"
                  "through its value routine (src/dial.cpp); both pictures as 8-bit bitmaps to replace\n"
                  "with your own art; a .def file and a version block; names.csv, the names of its\n"
                  "variable, which the build puts beside the module for gaugehost to find; a test that\n"
                  "loads the built module as the host does and holds a table of needle values; named\n"
                  "states (tests/states.csv), whose pictures the first check stores in tests/states/; and\n"
                  "ci/check.sh, which builds it with every toolchain there is, runs the test, gaugehost\n"
                  "check and gaugehost states --expect on every module it built. Its README.md says what\n"
                  "to edit and walks through a second needle, a scale, a failure, a knob of two mouse\n"
                  "areas, named states and a second gauge. Built as written, it passes gaugehost check.\n"
                  "\n"
                  "A panel project (--panel; NAME names the panel file, NAME.json) places our two gauges,\n"
                  "copied into modules/ from the folder --modules names, on a background to replace\n"
                  "(background.bmp); names.csv, for the names of your own gauges' variables and failures;\n"
                  "named states (states.csv) and a flight (NAME.csv) to play through the panel; and\n"
                  "ci/check.sh, which builds and checks each gauge project in gauges/ with its own\n"
                  "ci/check.sh, runs gaugehost check on the panel (every module it places, then the panel\n"
                  "itself), compares each state with its stored picture in states/ (naming the placements\n"
                  "that changed) and the flight with its stored trace (NAME.trace.csv). Its first run\n"
                  "stores those pictures and the trace, drawn by the modules themselves, for you to look\n"
                  "at and keep. Its README.md walks through placing a gauge of your own on the panel.\n",
         .options = {&Dir, &PanelProject, &Modules},
         .run = New},
        {.name = "view",
         .forms = {{"MODULE"}},
         .summary = "the gauge live in a window (K from " + N(SmallestScale) + " to " + N(ViewLargestScale) +
                    ", N frames a second, default " + N(DefaultViewFps) +
                    "), reloaded whenever MODULE is rebuilt; every event a click sends is printed, one a line. --profile "
                    "plays a flight in it, as play draws it, with a timeline to seek on. Press ? in the window for its keys. "
                    "Needs a display: under Wine, an X server that DISPLAY names",
         .options = {&Gauge, &Set, &Fail, &ScaleOption, &Width, &Height, &ViewFps, &ViewFlight, &Rate, &NamesOption},
         .sandboxed = true,
         .display = true,
         .takes = Given::Module | Given::Panel,
         .run = View},
        {.name = "play",
         .forms = {{"MODULE"}},
         .summary = "plays a flight profile (CSV: time,TOKEN,... then rows of seconds and values, linear between rows, the flag "
                    "word held) through the gauge, or every gauge of a panel at once (trace columns named by placement), at HZ "
                    "updates a second (default " + N(SimulatorRate) + "); writes an animated PNG of N frames a second (default " +
                    N(DefaultPlayFps) + ") or a video, GIF or WebP of it, a trace of every update (time, variables, each "
                    "needle's value and angle) and a plot; --expect compares the run with a stored trace and names the first "
                    "update and needle more than DEG degrees (default " + N(DefaultTolerance) + ") off, status " +
                    Status(StatusDiffers),
         .options = {&FlightProfile, &AnimationFile, &TraceFile, &PlotFile, &Expect, &Tolerance, &PlayFps, &ScaleOption, &Width,
                     &Height, &Rate, &Gauge, &Set, &Fail, &NamesOption},
         .guarded = true,
         .sandboxed = true,
         .takes = Given::Module | Given::Panel,
         .run = Play},
        {.name = "picture",
         .forms = {{"IN.png -o OUT.bmp", Form::Listed, {&PaletteProfile, &Flatten}}, {"IN.bmp -o OUT.png", Form::Listed}},
         .summary = "makes a picture drawn in an image editor (PNG, clear where see-through) into an 8-bit bitmap the host "
                    "draws, entry 0 the see-through black, its colours reduced by median cut past 254 (127 with --profile "
                    "ours); or a bitmap back into a PNG to edit",
         .about = "Makes a picture drawn in an image editor into an 8-bit bitmap the host draws, or a\n"
                  "bitmap back into a PNG to edit. OUT's extension says which.\n"
                  "\n"
                  "Into a bitmap: wholly clear pixels become colour-table entry 0, the see-through black\n"
                  "(in a picture without an alpha channel, pure black pixels do). The host draws a pixel\n"
                  "wholly or not at all, so a partly clear pixel is laid over black, drawn when at least\n"
                  "half opaque: where it is within 1/16 of clear or opaque, or at an edge (within 2\n"
                  "pixels of a clear one or of the border). Partly clear pixels elsewhere (a glass, a\n"
                  "soft shadow) are refused unless --flatten is given.\n"
                  "Up to 254 colours are kept exactly, more reduced by median cut; drawn black takes an\n"
                  "entry of its own. A picture larger than 4096 pixels a side is refused.\n"
                  "\n"
                  "Into a PNG: the bitmap is read as the host reads a module's picture; its see-through\n"
                  "pixels (entry 0, or pure black in a true-colour one) become clear.\n",
         .options = {&PictureFile, &PaletteProfile, &Flatten},
         .details = "gaugehost reference pictures tells what the host does with a picture.\n",
         .run = ConvertPicture},
        {.name = "reference",
         .forms = {{"[TOPIC]"}},
         .summary = "the host's vocabulary for gauge authors: what gaugehost does with every field and code a module sets, "
                    "the host variables our gauges read, with units, and the names in use, ours and those of --names "
                    "(docs/host-reference.md); TOPIC prints only the sections whose heading holds it, for example mouse",
         .options = {&NamesOption},
         .run = Reference},
        {.name = "states",
         .forms = {{"MODULE"}},
         .summary = "draws the gauge, or the whole panel, in each named state of FILE.csv (its variables and failures) into "
                    "DIR/NAME.png, as render draws it, and all of them into DIR/gallery.png; --expect compares each with a "
                    "stored picture and names every state that differs, status " + Status(StatusDiffers),
         .options = {&StatesFile, &StatesFolder, &StatesExpect, &ScaleOption, &Width, &Height, &Gauge, &Set, &Fail, &NamesOption},
         .details = "A states file: a header `state`, then host variable tokens, then `failures`; one row a state:\n"
                    "\n"
                    "    state,40,failures\n"
                    "    lowest,0,\n"
                    "    failed,50,13 11\n"
                    "\n"
                    "An empty value leaves the variable unset (it reads 0); --set and --fail apply to every state.\n"
                    "\n" +
                    ExitStatusText({{StatusSuccess, "drawn (and, with --expect, every state as stored)"},
                                    {StatusDiffers, "a state differs or has no stored picture"},
                                    {StatusBadInput, "bad input or a faulty module"},
                                    {StatusUsage, "wrong usage"}}),
         .guarded = true,
         .sandboxed = true,
         .takes = Given::Module | Given::Panel,
         .run = States},
        {.name = "scales",
         .forms = {{"MODULE"}},
         .summary = "puts each case of FILE.csv (a needle, a value, the angle it should stand at, a tolerance) through the "
                    "gauge as the host draws it, its value routine and scale, and names the first case whose needle stands "
                    "elsewhere by value, needle and both angles, status " + Status(StatusDiffers),
         .options = {&CasesFile, &Gauge, &Set, &Fail},
         .details = "A cases file: a header naming its columns, then one row a case:\n"
                    "\n"
                    "    needle,token,value,angle,tolerance,set\n"
                    "    needle1,40,0,135,0.01,\n"
                    "    needle2,,1250,247.5,0.05,84=90 55=8\n"
                    "\n"
                    "The angle is in degrees, clockwise from pointing right, as the host draws the needle once it\n"
                    "has settled, compared the short way round. An empty token is the needle's own; `set`\n"
                    "(optional) gives other variables for that case alone. Every case starts from the same\n"
                    "variables: --set's, and 0 for every other variable a case names.\n"
                    "\n" +
                    ExitStatusText({{StatusSuccess, "every case agrees"},
                                    {StatusDiffers, "a needle stands off its case's angle by more than its tolerance"},
                                    {StatusBadInput, "bad input or a faulty module"},
                                    {StatusUsage, "wrong usage"}}),
         .guarded = true,
         .sandboxed = true,
         .takes = unsigned(Given::Module),
         .run = Scales},
        // The children the tool starts itself; each reads its own arguments and guards its own calls.
        {.name = check::LifeCommand,
         .forms = {{"MODULE --records"}, {"MODULE --gauge N"}},
         .summary = "the checker's own process (check/life.h)",
         .hidden = true,
         .run_own = check::RunLife},
        {.name = check::PanelAreasCommand,
         .forms = {{"PANEL"}},
         .summary = "the panel checks' process that installs every gauge for its mouse areas (check/panel_checks.h)",
         .hidden = true,
         .run_own = check::RunPanelAreas},
        {.name = ServeCommand,
         .forms = {{"NAME MODULE LIMIT [GAUGE | --index N]"}},
         .summary = "the view's gauge process (run/gauge_server.h)",
         .hidden = true,
         .run_own = RunServer},
    });
    return table;
}

// Points at the same objects the rows point at, not at copies, so an option here can be matched
// with the commands that take it by its address.
const std::vector<const Option*>& GeneralOptions() {
    static const std::vector<const Option*> options = {&Set, &Fail, &Gauge};
    return options;
}

// Matches the whole name, capitals included. Hidden rows are found like any other, which lets a
// child process be named on a command line though the usage does not show it.
const Command* FindCommand(const std::string& name) {
    // The loop variable must stay a reference: the address returned is that of the row in the
    // table, and with a copy it would dangle as soon as the function ended.
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Takes the name or the alias, in full: "-j4" finds nothing here, and Parse asks again with "-j".
// The first match wins, which decides between check's two --profile entries.
const Option* Command::option(const std::string& name) const {
    // Most options have a null alias, and comparing a string with a null pointer is undefined, so
    // the alias is tested before it is compared.
    for (const Option* o : options)
        if (name == o->name || (o->alias && name == o->alias)) return o;
    // Null is an ordinary answer. Parse turns it into a usage error, and CommandFiles uses it to
    // tell a module's path from an option.
    return nullptr;
}

}  // namespace gaugehost::tool
