// docs/host-reference.md kept true to the host: gaugehost reference prints it as it stands, it
// has a section for every rule of host/rules.md, and it names every services-table
// slot, every record field, every code the host and the framework name (with its value) and
// every code our own modules store.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "format/names_csv.h"
#include "read/text.h"
#include "run/gauge_host.h"
#include "run/guard.h"
#include "run/services.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {


std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f) << "cannot open " << path;
    std::stringstream s;
    s << f.rdbuf();
    return Unix(s.str());
}

const std::string& Doc() {
    static const std::string doc = ReadText(std::string(SOURCE_DIR) + "/docs/host-reference.md");
    return doc;
}

std::string Source(const char* relative) { return ReadText(std::string(SOURCE_DIR) + "/" + relative); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of the "## " section whose heading is `heading`, without the blank lines that
// end it; empty if there is none.
std::string Section(const std::string& heading) {
    std::string out;
    bool in = false;
    for (const std::string& line : Lines(Doc())) {
        if (line.rfind("## ", 0) == 0) in = line == "## " + heading;
        if (in) out += line + "\n";
    }
    while (out.size() > 1 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    return out;
}

// The cells of each table row of `text`, trimmed.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : Lines(text)) {
        if (line.size() < 2 || line[0] != '|') continue;
        std::vector<std::string> cells;
        std::string cell;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] != '|') {
                cell += line[i];
                continue;
            }
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
            cell.clear();
        }
        rows.push_back(cells);
    }
    return rows;
}

// A name as the reference writes it: `name`.
std::string Code(const std::string& name) {
    std::string s = "`";
    s += name;
    s += '`';
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Reference, CommandPrintsTheDocumentAndItsSections) {
    const ToolRun whole = Gaugehost("reference");
    EXPECT_EQ(0u, whole.status) << whole.err;
    EXPECT_EQ(Doc(), Unix(whole.out)) << "gaugehost reference is not docs/host-reference.md as it stands: rebuild";

    const ToolRun mouse = Gaugehost("reference MOUSE");
    EXPECT_EQ(0u, mouse.status) << mouse.err;
    EXPECT_EQ(Section("Mouse areas"), Unix(mouse.out));

    const ToolRun none = Gaugehost("reference nosuchtopic");
    EXPECT_EQ(2u, none.status);
    EXPECT_NE(std::string::npos, none.err.find("no section on 'nosuchtopic'; its sections are Loading, Gauges")) << none.err;
}

// Each rule of the host's book ("## Drawing" in host/rules.md) has its section.
TEST(Reference, HasASectionForEveryRuleOfTheHost) {
    int found = 0;
    for (const std::string& line : Lines(Source("host/rules.md"))) {
        if (line.rfind("## ", 0) != 0) continue;
        const std::string rule = line.substr(3);
        ++found;
        EXPECT_FALSE(Section(rule).empty()) << "host/rules.md has the rule \"" << rule << "\", and docs/host-reference.md no section \"## "
                                            << rule << "\"";
    }
    EXPECT_GT(found, 10) << "the rules in host/rules.md were not found";
}

// Each command's time limit, as the host's constants give it.
TEST(Reference, TimeLimitsAreTheHostsOwn) {
    const struct {
        const char* who;
        double seconds;
    } limits[] = {{"`check`", CheckTimeLimit}, {"`view`", ViewTimeLimit}, {"every other command", DefaultTimeLimit}};
    const std::string section = Section("Time limits");
    for (const auto& l : limits) {
        const std::string line = std::string("- ") + l.who + ": " + Number(l.seconds) + " s";
        EXPECT_NE(section.find(line), std::string::npos) << "no '" << line << "' in:\n" << section;
    }
}

// Both ways: each slot the host serves is in the services table by its name, and the table
// names no slot the host does not serve.
TEST(Reference, ServicesTableIsTheHostsOwn) {
    const auto rows = Rows(Section("Services"));
    for (int slot = 0; slot < ServiceSlots; ++slot) {
        const char* name = ServiceName(slot);
        if (!name) continue;
        bool listed = false;
        for (const auto& r : rows) listed |= r.size() > 1 && r[0] == std::to_string(slot) && r[1] == Code(name);
        EXPECT_TRUE(listed) << "slot " << slot << ", " << name << ", has no row in the reference's Services table";
    }
    for (const auto& r : rows) {
        if (r.size() < 5 || r[0].empty() || !std::isdigit(static_cast<unsigned char>(r[0][0]))) continue;  // its code table has 3 cells
        const char* name = ServiceName(std::stoi(r[0]));
        EXPECT_TRUE(name && r[1] == Code(name)) << "the reference lists " << r[1] << " in slot " << r[0]
                                                                  << ", which holds " << (name ? name : "no service");
    }
}

// The host's limits as the docs give them, each made from its constant: a limit changed in
// the code and not in the words is found here.
TEST(Reference, DocsGiveTheHostsLimitsAsTheyAre) {
    auto number = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return std::string(b);
    };
    const std::string time_limits = "by default " + number(DefaultTimeLimit) + " s; " + number(CheckTimeLimit) + " s in `check`, " +
                                    number(ViewTimeLimit) + " s in `view`";
    const std::string scales = "each from " + ScaleRange() + ", fractions too";
    struct Case {
        const char* where;
        std::string text, says;
    };
    const Case cases[] = {
        {"docs/gaugehost.md", Source("docs/gaugehost.md"), time_limits},
        {"docs/host-reference.md, Size", Section("Size"), scales},
    };
    for (Case c : cases) {
        // Prose: a phrase may run over a line's end.
        for (char& ch : c.text)
            if (ch == '\n') ch = ' ';
        EXPECT_NE(std::string::npos, c.text.find(c.says)) << c.where << " does not say: " << c.says;
    }
}

// The headers a module's author copies, between the record markers.
std::string RecordHeaders() {
    std::string out;
    for (const char* h : {"framework/gauge_records.h", "framework/module_linkage.h"}) {
        const std::string text = Source(h);
        const size_t a = text.find("GAUGE_RECORDS_BEGIN"), b = text.find("GAUGE_RECORDS_END");
        EXPECT_TRUE(a != std::string::npos && b != std::string::npos) << h;
        out += text.substr(a, b - a);
    }
    return out;
}

TEST(Reference, NamesEveryRecordField) {
    const std::regex field(R"(^    (?:[A-Za-z_][\w:<>]*(?:\*| )+)+([a-z_][a-z0-9_]*)(?:\[[^\]]*\])?;)");
    int found = 0;
    for (const std::string& line : Lines(RecordHeaders())) {
        std::smatch m;
        if (!std::regex_search(line, m, field)) continue;
        ++found;
        EXPECT_NE(std::string::npos, Doc().find(Code(m[1].str()))) << "the record field " << m[1] << " is not in the reference:\n"
                                                                        << line;
    }
    EXPECT_GT(found, 40) << "the record fields were not found";
}

// Every code the framework or the host names (ElementKind, MouseAreaKind, GaugeHeaderVersion,
// FlagWordToken, the draw_flags bits, ServiceSlots, ...) is in a table row with its value.
TEST(Reference, NamesEveryCodeWithItsValue) {
    struct Named {
        std::string name, value;
    };
    std::vector<Named> codes;
    const std::regex member(R"(^    ([A-Z]\w*) = (\w+),)");
    const std::regex constant(R"(^constexpr \w+ ([A-Z]\w*) = (0x[0-9A-Fa-f]+|[0-9]+);)");
    std::string sources;
    for (const char* h : {"framework/gauge_records.h", "framework/module_linkage.h", "host/run/gauge_host.h", "host/run/services.h",
                          "host/read/text.h"})
        sources += Source(h);
    for (const std::string& line : Lines(sources)) {
        std::smatch m;
        if (std::regex_search(line, m, member) || std::regex_search(line, m, constant)) codes.push_back({m[1], m[2]});
    }
    // The slots themselves are the Services table's rows (ServicesTableIsTheHostsOwn); the
    // table's length is a code.
    for (const std::string& line : Lines(Source("framework/service_slots.h"))) {
        std::smatch m;
        if (std::regex_search(line, m, constant)) codes.push_back({m[1], m[2]});
    }
    EXPECT_GT(codes.size(), 10u);
    const auto rows = Rows(Doc());
    for (const Named& c : codes) {
        bool listed = false;
        for (const auto& r : rows) {
            bool named = false, valued = false;
            for (const std::string& cell : r) {
                named |= cell == Code(c.name);
                valued |= Lower(cell) == Lower(c.value);
            }
            listed |= named && valued;
        }
        EXPECT_TRUE(listed) << c.name << " = " << c.value << " has no row in the reference that gives both";
    }
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Each token, failure, cursor, help id, mouse flag, event, draw flag and turn limit our
// modules store, as the host finds them in the built modules.
TEST(Reference, NamesEveryCodeOurGaugesStore) {
    const auto variables = Rows(Section("Variables"));
    const auto codes = Rows(Section("Codes our gauges use"));
    ASSERT_FALSE(codes.empty());
    for (const char* file : {"QEL_M9R.vor1.gau", "QEL_M9R.radalt.gau"}) {
        GaugeHost host;
        host.record_calls(true);
        host.load(std::string(MODULE_DIR) + "\\" + file);
        host.start();
        const std::string module = host.gauge().gauge_name;

        std::vector<uint32_t> tokens;
        for (const ServiceCall& c : host.calls()) {
            uint32_t token = 0;
            if (c.slot == InitializeVariableSlot && host.image().read(c.args[0], token)) tokens.push_back(token);
        }
        std::vector<std::pair<std::string, std::string>> stored;  // field, value
        for (const ElementInfo& e : host.gauge().elements) {
            stored.push_back({"draw_flags", std::to_string(e.header.draw_flags)});
            for (const FailureEntry& f : e.failures) {
                stored.push_back({"failure_key", std::to_string(f.failure_key)});
                stored.push_back({"action", std::to_string(f.action)});
            }
            if (!e.needle) continue;
            tokens.push_back(e.record.source.token);
            if (e.record.max_step) stored.push_back({"max_step", std::to_string(e.record.max_step)});
        }
        for (const MouseArea& a : host.mouse_areas().areas) {
            if (a.cursor != -1) stored.push_back({"cursor", std::to_string(a.cursor)});
            if (a.help_id) stored.push_back({"help_id", Hex(a.help_id)});
            if (a.mouse_flags) stored.push_back({"mouse_flags", Hex(a.mouse_flags)});
            if (a.event_id) stored.push_back({"event_id", Hex(a.event_id)});
        }
        host.stop();
        host.unload();

        for (uint32_t token : tokens) {
            bool listed = false;
            for (const auto& r : variables) listed |= r.size() > 1 && r[0] == std::to_string(token) && r[1].find(module) != std::string::npos;
            EXPECT_TRUE(listed) << module << " reads token " << token << ", which the reference's Variables table does not give";
            EXPECT_TRUE(OurNames().variables.count(token)) << module << " reads token " << token << ", which host/format/our_names.csv does not name";
        }
        for (const auto& [field, value] : stored) {
            if (field != "failure_key") continue;
            EXPECT_TRUE(OurNames().failures.count(std::stoul(value)))
                << module << " lists failure key " << value << ", which host/format/our_names.csv does not name";
        }
        for (const auto& [field, value] : stored) {
            bool listed = false;
            for (const auto& r : codes)
                listed |= r.size() > 3 && r[0].find(module) != std::string::npos && r[2] == Code(field) && r[3] == value;
            EXPECT_TRUE(listed) << module << " stores " << field << " " << value << ", which \"Codes our gauges use\" does not give";
        }
    }
}

}  // namespace
