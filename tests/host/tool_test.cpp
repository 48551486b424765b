// gaugehost's command table as a user meets it: every command answers for itself, the usage
// names each one a user may run, and a wrong name or option is a usage error.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "check/life.h"
#include "check/panel_checks.h"
#include "run/gauge_server.h"
#include "run_tool.h"

namespace {


// The commands a user runs, as gaugehost --help lists them: the two-space-indented first word
// of each line of its "commands:" part.
std::vector<std::string> ListedCommands() {
    const ToolRun r = Gaugehost("--help");
    std::vector<std::string> names;
    std::istringstream in(Unix(r.out));
    bool in_commands = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "commands:") in_commands = true;
        else if (line.empty()) in_commands = false;
        else if (in_commands && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            const std::string name = line.substr(2, line.find(' ', 2) - 2);
            if (names.empty() || names.back() != name) names.push_back(name);  // check has two forms
        }
    }
    return names;
}

bool Listed(const std::string& name) {
    for (const std::string& n : ListedCommands())
        if (n == name) return true;
    return false;
}

// Every way of asking for a command's help gives the same text, led by its usage line.
void ExpectHelp(const std::string& name) {
    const ToolRun asked = Gaugehost("help " + name);
    EXPECT_EQ(0u, asked.status) << name << ": " << asked.err;
    EXPECT_EQ(0u, asked.out.rfind("usage: gaugehost " + name + " ", 0)) << name << ":\n" << asked.out;
    EXPECT_EQ("", asked.err) << name;
    for (const char* option : {" --help", " -h"}) {
        const ToolRun r = Gaugehost(name + option);
        EXPECT_EQ(0u, r.status) << name << option << ": " << r.err;
        EXPECT_EQ(asked.out, r.out) << name << option;
    }
}

TEST(CommandTable, UsageListsCommandsThatEachAnswerForThemselves) {
    const ToolRun usage = Gaugehost("--help");
    EXPECT_EQ(0u, usage.status);
    EXPECT_EQ(0u, usage.out.rfind("usage: gaugehost COMMAND", 0)) << usage.out;
    for (const char* same : {"-h", "help"}) EXPECT_EQ(usage.out, Gaugehost(same).out) << same;
    const std::vector<std::string> names = ListedCommands();
    ASSERT_FALSE(names.empty()) << usage.out;
    for (const std::string& name : names) ExpectHelp(name);
}

// The processes the tool starts itself answer --help too, but the usage does not show them;
// their names are the library's, which starts them.
TEST(CommandTable, UsageHidesTheProcessesTheToolStartsItself) {
    const std::vector<std::string> listed = ListedCommands();
    for (const char* name : {gaugehost::check::LifeCommand, gaugehost::check::PanelAreasCommand, gaugehost::ServeCommand}) {
        EXPECT_FALSE(Listed(name)) << name;
        ExpectHelp(name);
    }
    for (const std::string& name : listed) EXPECT_NE(name.rfind("__", 0), 0u) << name << " is a process's name, shown in the usage";
}

// check and new read their command lines through the table like the rest; their help says
// all they take, -j's other name too.
TEST(CommandTable, CheckAndNewHelpIsComplete) {
    struct Case {
        const char* args;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"check --help",
         {"gaugehost check --list [--checks PATTERN]", "Runs the named checks on each module, and on every .gau file in each folder.",
          "--profile contract", "--profile ours", "--checks PATTERN", "--strict", "-j N, --jobs N", "--only-failed", "--json", "--junit FILE", "--list",
          "with details that name the record and field.", "2 wrong usage or a file that cannot be opened"}},
        {"check some.gau --only-failed -h", {"usage: gaugehost check "}},
        {"new --help", {"--dir DIR", "ACME.airspeed for ACME.airspeed.gau", "Built as written, it passes gaugehost check."}},
        {"new ACME.x --help", {"usage: gaugehost new NAME [--dir DIR]"}},
        {"render some.gau --help", {"usage: gaugehost render ", "-o OUT.png"}},
    };
    for (const Case& c : cases) {
        const ToolRun r = Gaugehost(c.args);
        EXPECT_EQ(0u, r.status) << c.args << ": " << r.err;
        for (const std::string& s : c.says) EXPECT_NE(std::string::npos, r.out.find(s)) << c.args << ": no '" << s << "' in:\n" << r.out;
    }
}

TEST(CommandTable, WrongNamesAndOptionsAreUsageErrors) {
    struct Case {
        const char* args;
        std::string says;
    };
    const Case cases[] = {
        {"help nosuch", "gaugehost: help: no command 'nosuch'; the commands are render, sheet, click, info, check, bench, new, view, play"},
        {"bench some.gau --sweep 84=0:10:1", "gaugehost: unknown option --sweep for bench (see gaugehost --help)\n"},
        {"view some.gau -o x.png", "gaugehost: unknown option -o for view (see gaugehost --help)\n"},
        {"frobnicate", "gaugehost: unknown command 'frobnicate' (see gaugehost --help)\n"},
        {"check some.gau --jobs 0", "gaugehost: -j wants a number of modules at once, 1 to 256, not '0'"},
        {"check some.gau -jx", "gaugehost: -j wants a number of modules at once, 1 to 256, not 'x'"},
        {"check some.gau --profile strictest", "gaugehost: --profile wants contract or ours, not 'strictest'"},
        {"check some.gau --checks no-such-check", "gaugehost: --checks no-such-check matches no check"},
        {"sheet some.gau --sweep 84=10:0:1 -o x.png", "gaugehost: --sweep 84=10:0:1 runs from above its end: FROM must be at most TO"},
        {"new ACME.x --bogus", "gaugehost: unknown option --bogus for new (see gaugehost --help)\n"},
        {"new ACME.x ACME.y", "gaugehost: new wants one NAME, got 'ACME.x' and 'ACME.y'"},
        {"scales some.gau", "gaugehost: scales wants --cases FILE.csv"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Gaugehost(c.args);
        EXPECT_EQ(2u, r.status) << c.args;
        EXPECT_EQ(0u, Unix(r.err).rfind(c.says, 0)) << c.args << ": " << r.err;
        EXPECT_EQ("", r.out) << c.args;
    }
}

// What a command is given is judged once, by the kinds its row takes, before the command
// runs: a panel or a folder given where a module is wanted is named as what it is.
TEST(CommandTable, EachCommandRefusesAKindOfFileItDoesNotTake) {
    struct Case {
        const char* args;  // FOLDER and PANEL stand for the fixture folder and a panel file in it
        std::string says;
    };
    const std::string folder = FIXTURE_DIR, panel = std::string(FIXTURE_DIR) + "\\panels\\good.json";
    const Case cases[] = {
        {"info PANEL", "gaugehost: " + panel + " is a panel file; info takes a module (see gaugehost --help)\n"},
        {"bench PANEL", "gaugehost: " + panel + " is a panel file; bench takes a module (see gaugehost --help)\n"},
        {"scales PANEL --cases c.csv", "gaugehost: " + panel + " is a panel file; scales takes a module (see gaugehost --help)\n"},
        {"info FOLDER", "gaugehost: " + folder + " is a folder; info takes a module (see gaugehost --help)\n"},
        {"render FOLDER -o x.png", "gaugehost: " + folder + " is a folder; render takes a module or a panel file"},
        {"sheet FOLDER --sweep 84=0:90:90 -o x.png", "gaugehost: " + folder + " is a folder; sheet takes a module or a panel file"},
        {"click FOLDER 1 1", "gaugehost: " + folder + " is a folder; click takes a module or a panel file"},
        {"play FOLDER --profile p.csv --trace t.csv", "gaugehost: " + folder + " is a folder; play takes a module or a panel file"},
        {"states FOLDER --states s.csv -o d", "gaugehost: " + folder + " is a folder; states takes a module or a panel file"},
        {"view FOLDER", "gaugehost: " + folder + " is a folder; view takes a module or a panel file"},
        // A panel's placements give what these options would.
        {"render PANEL --gauge 1 -o x.png", "gaugehost: --gauge is for a module; a panel's placements name their gauges"},
        {"view PANEL --width 80", "gaugehost: --width is for a module; a panel's placements give their sizes"},
    };
    for (const Case& c : cases) {
        std::string args = c.args;
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"FOLDER", folder}, {"PANEL", panel}})
            if (const size_t at = args.find(word); at != std::string::npos) args.replace(at, word.size(), "\"" + path + "\"");
        const ToolRun r = Gaugehost(args);
        EXPECT_EQ(2u, r.status) << c.args << ": " << r.err;
        EXPECT_EQ(0u, Unix(r.err).rfind(c.says, 0)) << c.args << ": " << r.err;
    }
}

// The words of a command's usage lines that name options: "[--scale K|--width W]" names
// --scale and --width.
std::vector<std::string> SynopsisOptions(const std::string& usage) {
    std::vector<std::string> names;
    std::istringstream words(usage);
    for (std::string w; words >> w;) {
        std::istringstream parts(std::regex_replace(w, std::regex(R"([\[\]]|\.\.\.)"), ""));
        for (std::string part; std::getline(parts, part, '|');)
            if (part.size() > 1 && part[0] == '-') names.push_back(part);
    }
    return names;
}

// Each command's help: its usage lines, and the names of each option it lists, its other
// name after the first ("-j N, --jobs N").
struct Help {
    std::string usage;
    std::vector<std::vector<std::string>> options;
};
Help HelpOf(const std::string& command) {
    Help h;
    std::istringstream in(Unix(Gaugehost("help " + command).out));
    bool in_usage = true, in_options = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            in_usage = in_options = false;
        } else if (in_usage) {
            h.usage += line + "\n";
        } else if (line == "options:") {
            in_options = true;
        } else if (in_options && line.rfind("  -", 0) == 0) {
            std::vector<std::string>& names = h.options.emplace_back();
            std::istringstream shown(line.substr(2, line.find("    ") - 2));
            for (std::string name; std::getline(shown, name, ',');) {
                name = name.substr(name.find_first_not_of(' '));
                names.push_back(name.substr(0, name.find(' ')));
            }
        }
    }
    return h;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// The synopsis lines are made from the options: every option a command takes is in one of
// them, and they name no option it does not take. Hand-written lines had left out --gauge
// and --fail.
TEST(CommandTable, EverySynopsisNamesEveryOptionItTakes) {
    for (const std::string& command : ListedCommands()) {
        const Help h = HelpOf(command);
        ASSERT_FALSE(h.usage.empty()) << command;
        const std::vector<std::string> named = SynopsisOptions(h.usage);
        std::vector<std::string> taken;
        for (const std::vector<std::string>& names : h.options) {
            EXPECT_TRUE(Has(named, names[0])) << command << " takes " << names[0] << ", which its synopsis does not name:\n"
                                              << h.usage;
            taken.insert(taken.end(), names.begin(), names.end());
        }
        for (const std::string& n : named)
            EXPECT_TRUE(Has(taken, n)) << command << "'s synopsis names " << n << ", which it does not take:\n" << h.usage;
    }
}

// A command's usage lines, each form as one line: "gaugehost sheet PANEL.json --sweep ...".
std::vector<std::string> Forms(const std::string& usage) {
    std::vector<std::string> forms;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);) {
        const std::string words = std::regex_replace(line, std::regex("^(usage:)? *"), "");
        if (words.rfind("gaugehost ", 0) == 0) forms.push_back(words);
        else if (!forms.empty()) forms.back().append(" ").append(words);
    }
    return forms;
}

// The synopsis shows a panel form for each command that takes a panel file, and none for one
// that refuses it; a panel form names none of the options a panel refuses. The command
// itself says which it is: given a panel and --gauge, one that takes panels refuses the
// option, one that does not refuses the file; one without options is given the panel alone.
// Sheet and states had taken panels without a line to say so.
TEST(CommandTable, PanelFormsShowForTheCommandsThatTakeAPanel) {
    const std::string panel = std::string(FIXTURE_DIR) + "\\panels\\good.json";
    const char* refused_by_a_panel[] = {"--gauge", "--scale", "--width", "--height"};
    for (const std::string& command : ListedCommands()) {
        const Help h = HelpOf(command);
        bool gauge = false;
        for (const std::vector<std::string>& names : h.options) gauge |= names[0] == "--gauge";
        bool drives = false;  // a module, as its first argument
        for (const std::string& form : Forms(h.usage)) drives |= form.rfind("gaugehost " + command + " MODULE", 0) == 0;
        if (!drives || (!gauge && !h.options.empty())) continue;  // one that would run on whatever it is given
        const std::string err = Unix(Gaugehost(command + " \"" + panel + "\"" + (gauge ? " --gauge 0" : "")).err);
        const bool takes = err.find("--gauge is for a module") != std::string::npos;
        EXPECT_TRUE(takes || err.find("is a panel file; " + command + " takes") != std::string::npos) << command << ": " << err;
        std::vector<std::string> panel_forms;
        for (const std::string& form : Forms(h.usage))
            if (form.find(" PANEL.json") != std::string::npos) panel_forms.push_back(form);
        EXPECT_EQ(takes, !panel_forms.empty()) << command << (takes ? " takes a panel file; no form shows it" : " refuses a panel file; a form shows it");
        for (const std::string& form : panel_forms)
            for (const std::string& name : SynopsisOptions(form))
                for (const char* refused : refused_by_a_panel)
                    EXPECT_NE(name, refused) << form;
    }
}

// A size the drawing cannot take is refused, before anything is drawn, with what would do.
TEST(GaugeSize, OutOfRangeIsRefusedWithTheSizesThatWould) {
    struct Case {
        const char* options;
        unsigned status;
        std::string says;
    };
    const std::string module = std::string(FIXTURE_DIR) + "\\good.gau";  // a 40 by 30 Background
    const Case cases[] = {
        {"--scale 0.1", 2, "gaugehost: --scale wants a number from 0.25 to 16, such as 0.72 or 2, not '0.1'"},
        {"--scale 2 --width 100", 2, "gaugehost: --scale and --width both give the gauge's size: give one"},
        {"--width 5", 1, "good.gau: a width of 5 pixels is 0.125 times the Background's 40: a width from 10 to 640 pixels will do"},
        {"--width 80 --height 700", 1, "good.gau: a height of 700 pixels is 23.3333 times the Background's 30: a height from 8 to 480"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Gaugehost("render \"" + module + "\" " + c.options + " -o unused.png");
        EXPECT_EQ(c.status, r.status) << c.options << ": " << r.err;
        EXPECT_NE(std::string::npos, Unix(r.err).find(c.says)) << c.options << ": " << r.err;
    }
}

}  // namespace
