// gaugehost: load, see, click and check a gauge module without the simulator.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checker.h"
#include "gauge_host.h"

using namespace gaugehost;

namespace {

// Help text that main prints to stdout. The option lists here are kept by hand, so a new option or
// a changed default also needs an edit to takes in Parse and to the initial values in Args.
const char* Usage =
    "usage: gaugehost COMMAND MODULE.gau [options]\n"
    "\n"
    "Loads a gauge module the way the simulator's panel does and drives it, without the\n"
    "simulator.\n"
    "\n"
    "commands:\n"
    "  render MODULE [--set T=V]... [--fail KEY]... [--updates N] [--scale K] -o OUT.png\n"
    "      the gauge after N updates (default: until every needle has settled), K times\n"
    "      its size (default 1)\n"
    "  sheet MODULE --sweep T=FROM:TO:STEP [--set T=V]... [--fail KEY]... [--scale K]\n"
    "        [--columns N] -o OUT.png\n"
    "      a labelled grid of renderings, one for each value of variable T in the sweep\n"
    "  click MODULE X Y [--set T=V]...\n"
    "      what a click at gauge pixel (X, Y) yields: area, cursor, help id, event\n"
    "  info MODULE\n"
    "      linkage, header, element tree, scales, failure lists, mouse areas, variables\n"
    "  check MODULE... [--only-failed]      check --list\n"
    "      runs the named checks; exit status 0 only when all pass\n"
    "  bench MODULE [--set T=V]... [--frames N] [--runs R]\n"
    "      frames per second of update plus draw at 1x, median of R runs\n"
    "\n"
    "options:\n"
    "  --set T=V     host variable T (a number, or 0x hex) holds V; token 55, the flag\n"
    "                word, is an integer, every other token a float64\n"
    "  --fail KEY    host failure KEY is active: needles that list it freeze\n"
    "\n"
    "environment:\n"
    "  GAUGEHOST_TIME_LIMIT  seconds a routine of the module may run before it is\n"
    "                        reported hung (default 20; 10 for checks)\n"
    "\n"
    "exit status: 0 success, 1 bad input or a faulty module, 2 wrong usage,\n"
    "             3 the module crashed, 4 the module hung\n";

// Marks a mistake on the command line, as opposed to bad input or a faulty module. It derives from
// std::runtime_error, so main must catch it before std::exception for the exit status to be 2 and
// not 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Values run from from towards to, both ends included when a whole number of steps fits.
// ParseSweep accepts only a step above 0.
struct Sweep {
    uint32_t token = 0;
    double from = 0, to = 0, step = 0;
};

// The parsed command line. The initial values double as the defaults for options that were not
// given.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    // Kept in command-line order and applied in that order by Prepare.
    std::vector<std::pair<uint32_t, double>> sets;
    std::vector<uint32_t> fails;
    std::string output;
    // Negative means --updates was not given, and Render then settles the needles. ParseCount
    // accepts 0 and up, so the user cannot enter this value.
    int updates = -1;
    int scale = 1;
    // 0 means Sheet picks the number of columns; --columns itself starts at 1.
    int columns = 0;
    int frames = 5000;
    int runs = 7;
    bool only_failed = false;
    bool list = false;
    bool have_sweep = false;
    Sweep sweep;
};

// Accepts decimal text whose value lies in lo to hi, both included.
int ParseCount(const std::string& option, const std::string& text, int lo, int hi) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The *end test rejects trailing text: "12x" stops at the x. A number too big for long comes
    // back from strtol clamped to the largest long, which is above the hi limits passed in Parse,
    // so it fails the range test too.
    if (text.empty() || *end || v < lo || v > hi)
        throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return int(v);
}

// Splits at the first '=', so "84=30" gives {84, 30}. The npos test must come first, because the
// substr calls after it rely on a real position.
std::pair<uint32_t, double> ParseSet(const std::string& text) {
    const size_t eq = text.find('=');
    uint32_t token = 0;
    double value = 0;
    if (eq == std::string::npos || !ParseToken(text.substr(0, eq), token) || !ParseNumber(text.substr(eq + 1), value))
        throw UsageError("--set wants TOKEN=VALUE, for example 84=30, not '" + text + "'");
    return {token, value};
}

// Cuts TOKEN=FROM:TO:STEP at its three separators. In "84=0:330:30" they sit at positions 2, 4 and
// 8, which yields token 84, from "0", to "330" and step "30".
Sweep ParseSweep(const std::string& text) {
    Sweep s;
    const size_t eq = text.find('=');
    const size_t c1 = text.find(':', eq == std::string::npos ? 0 : eq);
    // Stays npos when the first colon is missing, so the single c2 test below covers both colons.
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    // The separators are tested before the substr calls use them. Writing !(step > 0) instead of
    // step <= 0 also turns away NaN, which compares false with everything.
    if (eq == std::string::npos || c2 == std::string::npos || !ParseToken(text.substr(0, eq), s.token) ||
        !ParseNumber(text.substr(eq + 1, c1 - eq - 1), s.from) || !ParseNumber(text.substr(c1 + 1, c2 - c1 - 1), s.to) ||
        !ParseNumber(text.substr(c2 + 1), s.step) || !(s.step > 0) || !std::isfinite(s.from) || !std::isfinite(s.to))
        throw UsageError("--sweep wants TOKEN=FROM:TO:STEP with STEP above 0, for example 84=0:330:30, not '" + text + "'");
    if ((s.to - s.from) / s.step > 400) throw UsageError("--sweep " + text + " makes more than 400 renderings");
    return s;
}

// Takes argv[1] as the command without checking that it exists; main reports an unknown one after
// this returns. An unknown command followed by an option is reported here instead, since takes
// knows no options for it.
Args Parse(int argc, char** argv) {
    Args a;
    if (argc < 2) throw UsageError("no command given");
    a.command = argv[1];
    const std::string& c = a.command;
    // Which options each command takes.
    auto takes = [&](const char* option) {
        // The copy to std::string makes the comparisons below compare text, not pointers.
        const std::string o = option;
        if (o == "--set") return c == "render" || c == "sheet" || c == "click" || c == "bench";
        if (o == "--fail") return c == "render" || c == "sheet" || c == "click" || c == "bench";
        if (o == "-o") return c == "render" || c == "sheet";
        if (o == "--scale") return c == "render" || c == "sheet";
        if (o == "--updates") return c == "render";
        if (o == "--sweep" || o == "--columns") return c == "sheet";
        if (o == "--frames" || o == "--runs") return c == "bench";
        if (o == "--only-failed" || o == "--list") return c == "check";
        return false;
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the option and advances i, so the loop does not see that word again
        // as an option or a positional. It is taken whatever it starts with.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        // A dash followed by a digit or a point is a negative number, not an option, so "click
        // MODULE -5 10" passes -5 on as a coordinate. A lone "-" is positional as well.
        if (arg.size() > 1 && arg[0] == '-' && !(arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.'))) {
            // Tested before value() is called, so an option the command does not take is named as
            // such even when its value is missing too.
            if (!takes(arg.c_str())) throw UsageError("unknown option " + arg + " for " + c);
            // --set and --fail add to their lists when repeated; for the other options that take a
            // value, the last one wins.
            if (arg == "--set") a.sets.push_back(ParseSet(value()));
            else if (arg == "--fail") {
                uint32_t key = 0;
                const std::string v = value();
                if (!ParseToken(v, key)) throw UsageError("--fail wants a failure key, not '" + v + "'");
                a.fails.push_back(key);
            } else if (arg == "-o") a.output = value();
            else if (arg == "--scale") a.scale = ParseCount(arg, value(), 1, 16);
            else if (arg == "--updates") a.updates = ParseCount(arg, value(), 0, 1000000);
            else if (arg == "--columns") a.columns = ParseCount(arg, value(), 1, 64);
            else if (arg == "--frames") a.frames = ParseCount(arg, value(), 1, 100000000);
            else if (arg == "--runs") a.runs = ParseCount(arg, value(), 1, 101);
            else if (arg == "--sweep") {
                a.sweep = ParseSweep(value());
                a.have_sweep = true;
            } else if (arg == "--only-failed") a.only_failed = true;
            else if (arg == "--list") a.list = true;
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// Demands the exact number of positional arguments, so a surplus word is an error and not silently
// ignored. Commands call it first, before they index positional.
void Need(const Args& a, size_t positional, const char* what) {
    if (a.positional.size() != positional)
        throw UsageError(a.command + " wants " + what + ", got " + std::to_string(a.positional.size()) + " argument" +
                         (a.positional.size() == 1 ? "" : "s"));
}

// Called before load(), so the variables, failures and scale are in place before the module is
// loaded and started. For click and bench the scale is 1, because Parse refuses --scale there.
void Prepare(GaugeHost& host, const Args& a) {
    for (auto& [token, value] : a.sets) host.set(token, value);
    for (uint32_t key : a.fails) host.fail(key);
    host.set_scale(a.scale);
}

// Turns a failed write into an exception, so a command cannot go on to return 0 without its
// picture.
void Save(const Canvas& canvas, const std::string& path) {
    if (!WritePng(canvas, path)) throw HostError("cannot write " + path);
}

// Six significant digits hide the noise of floating-point sums: 0.30000000000000004 prints as 0.3.
// From a million up the form changes, and 1234567 prints as 1.23457e+06.
std::string Number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// The longest result, 0x and eight digits, takes 11 bytes with its terminator.
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

int Render(const Args& a) {
    Need(a, 1, "one module");
    // Checked before the module is loaded, so a missing -o costs no module run.
    if (a.output.empty()) throw UsageError("render wants -o OUT.png");
    GaugeHost host;
    Prepare(host, a);
    host.load(a.positional[0]);
    host.start();
    if (a.updates < 0) {
        host.settle();
    } else {
        for (int i = 0; i < a.updates; ++i) host.frame();
        // With --updates 0 the loop runs no frame, so the gauge is drawn once here to give
        // picture() something to return.
        if (a.updates == 0) host.draw();
    }
    Save(host.picture(), a.output);
    host.stop();
    host.unload();
    return 0;
}

// Uses one host for the whole sweep, so the module keeps its state from cell to cell: the needles
// move on from where the previous value left them. The swept token is set after Prepare and
// therefore overrides a --set of the same token.
int Sheet(const Args& a) {
    Need(a, 1, "one module");
    if (a.output.empty()) throw UsageError("sheet wants -o OUT.png");
    if (!a.have_sweep) throw UsageError("sheet wants --sweep T=FROM:TO:STEP");
    GaugeHost host;
    Prepare(host, a);
    host.load(a.positional[0]);
    host.start();

    std::vector<double> values;
    for (int i = 0;; ++i) {
        // Computed from the index and not by repeated adding, so rounding errors do not pile up
        // along the sweep.
        const double v = a.sweep.from + i * a.sweep.step;
        // The slack of a billionth of a step keeps the last value when rounding puts it just past
        // the end. For 0:0.3:0.1 the fourth value is 0.30000000000000004, which a plain v > to
        // would drop.
        if (v > a.sweep.to + a.sweep.step * 1e-9) break;
        values.push_back(v);
    }
    const int n = int(values.size());
    // Without --columns, up to 8 renderings go in rows of at most 4 and larger sweeps in rows of
    // 5.
    const int columns = a.columns ? a.columns : std::min(n, n <= 8 ? 4 : 5);
    // Division rounded up, so a partly filled last row gets its space: 12 values in 5 columns give
    // (12 + 4) / 5 = 3 rows.
    const int rows = (n + columns - 1) / columns;
    const int zoom = 2, gap = 12;
    const int line = LabelHeight(zoom) + 4;
    // width() and height() are in gauge pixels, while the picture is --scale times as large, hence
    // the factor.
    const int cell_w = host.width() * a.scale, cell_h = host.height() * a.scale;
    const int title_h = line + gap;
    Canvas sheet;
    // A gap at the left edge, then a gap after each cell: 5 columns of 200 pixels need 12 + 5 *
    // 212 = 1072. A row holds the picture, two label lines and a gap. The x and y formulas in the
    // drawing loop use the same spacing and must change together with this.
    sheet.resize(gap + columns * (cell_w + gap), title_h + gap + rows * (cell_h + 2 * line + gap));
    const uint32_t paper = PackOpaque(0x30, 0x30, 0x34), ink = PackOpaque(0xF0, 0xF0, 0xF0), dim = PackOpaque(0xB0, 0xB0, 0xB8);
    FillRect(sheet, 0, 0, sheet.width, sheet.height, paper);
    std::string title = host.model().gauge_name + "  sweep " + std::to_string(a.sweep.token) + "=" + Number(a.sweep.from) + ":" +
                        Number(a.sweep.to) + ":" + Number(a.sweep.step);
    // Adds the fixed variables to the title, so the picture shows the conditions it was made
    // under.
    for (auto& [token, value] : a.sets) title += "  " + std::to_string(token) + "=" + Number(value);
    DrawLabel(sheet, gap, gap, title, zoom, ink);

    for (int i = 0; i < n; ++i) {
        // The order matters: set the value, let the needles settle, then copy the picture. The
        // next round changes the host again, so the copy and the needle values must be taken
        // within this one.
        host.set(a.sweep.token, values[i]);
        host.settle();
        // Cells fill row by row. With 5 columns, index 7 lands in column 2 of row 1, both counted
        // from 0.
        const int x = gap + (i % columns) * (cell_w + gap);
        const int y = title_h + gap + (i / columns) * (cell_h + 2 * line + gap);
        Blit(sheet, host.picture(), x, y);
        DrawLabel(sheet, x, y + cell_h + 4, std::to_string(a.sweep.token) + "=" + Number(values[i]), zoom, ink);
        std::string shown;
        // The second label line shows the value of each needle in the host's order, two spaces
        // apart, below the swept value that led to it.
        for (const NeedleState& s : host.needles()) shown += (shown.empty() ? "" : "  ") + Number(s.value);
        DrawLabel(sheet, x, y + cell_h + 4 + line, shown, zoom, dim);
    }
    Save(sheet, a.output);
    host.stop();
    host.unload();
    return 0;
}

int Click(const Args& a) {
    Need(a, 3, "a module, X and Y");
    double x = 0, y = 0;
    // Comparing with floor rejects fractions such as 1.5, and NaN too. The limit of 1e6 keeps the
    // casts to int below in range. Negative or distant points are allowed through, since lying
    // outside the gauge is an answer and not an error.
    if (!ParseNumber(a.positional[1], x) || !ParseNumber(a.positional[2], y) || x != std::floor(x) || y != std::floor(y) ||
        std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
        throw UsageError("click wants whole gauge pixels X and Y, not '" + a.positional[1] + "' '" + a.positional[2] + "'");
    GaugeHost host;
    Prepare(host, a);
    host.load(a.positional[0]);
    host.start();
    const ClickResult r = host.click(int(x), int(y));
    if (!r.inside) {
        std::printf("(%d, %d) lies outside the %d by %d gauge: nothing\n", int(x), int(y), host.width(), host.height());
    } else if (!r.live || r.area < 0) {
        std::printf("(%d, %d): no mouse areas are registered\n", int(x), int(y));
    } else {
        const MouseArea& m = r.record;
        // The strings built for these arguments are temporaries that live until printf returns, so
        // their c_str() pointers stay valid for the call. Storing such a pointer in a variable
        // first would leave it dangling.
        std::printf("(%d, %d): %s[%d], %s\n", int(x), int(y), MouseAreasPath, r.area,
                    r.area == 0 ? "the whole gauge" : ("sub-area " + std::to_string(m.box.x) + ", " + std::to_string(m.box.y) + ", " +
                                                        std::to_string(m.box.width) + " by " + std::to_string(m.box.height)).c_str());
        std::printf("  cursor   %s\n", m.cursor == -1 ? "none (-1)" : std::to_string(m.cursor).c_str());
        std::printf("  help     %s\n", m.help_id ? Hex(m.help_id).c_str() : "none");
        std::printf("  mouse    %s\n", Hex(m.mouse_flags).c_str());
        // The host's sends_event decides here, not whether event_id is zero.
        std::printf("  event    %s\n", r.sends_event ? Hex(m.event_id).c_str() : "none");
    }
    host.stop();
    host.unload();
    return 0;
}

// Expects a host that has been loaded and started with call recording switched on beforehand; the
// list of bound variables comes from those recorded calls.
void PrintInfo(GaugeHost& host) {
    const GaugeModel& m = host.model();
    const ModuleImage& image = host.image();
    // Prints addresses relative to the image, so they do not depend on where the module was
    // loaded: 0x10001234 in an image based at 0x10000000 becomes 0x1234.
    auto rva = [&](uint32_t address) { return Hex(address - image.base()); };
    std::printf("module %s, image %u bytes, loaded at %s\n", host.path().c_str(), image.size(), Hex(image.base()).c_str());
    std::printf("exports:");
    for (const Export& e : image.exports()) std::printf(" %s@%u", e.name.empty() ? "(no name)" : e.name.c_str(), e.ordinal);
    std::printf("\nImportTable at +%s\n", rva(m.import_table).c_str());
    const ModuleLinkage& l = m.linkage_record;
    std::printf("Linkage at +%s: module_id %s, module_flags %u, module_priority %u, module_version %u\n", rva(m.linkage).c_str(),
                Hex(l.module_id).c_str(), l.module_flags, l.module_priority, l.module_version);
    const GaugeHeader& h = m.header;
    std::printf("Linkage.gauges[0] at +%s: \"%s\", header_version %u, default_width %u\n", rva(m.header_address).c_str(),
                m.gauge_name.c_str(), h.header_version, h.default_width);
    std::printf("\nelement tree (%zu elements, each drawn over the ones before it):\n", m.elements.size());
    for (const ElementInfo& e : m.elements) {
        const ElementHeader& eh = e.header;
        // Prints an empty string padded to the given width, which indents by depth: an element at
        // depth 1 has its path after 4 spaces and its details after 6.
        std::printf("%*s%s\n", 2 * e.depth + 2, "", e.path.c_str());
        std::printf("%*s%s image %s, position (%d, %d), image_origin (%d, %d), draw_flags %u\n", 2 * e.depth + 4, "",
                    e.needle ? "needle," : "static image,", Hex(eh.image_id).c_str(), eh.position.x, eh.position.y, eh.image_origin.x,
                    eh.image_origin.y, eh.draw_flags);
        if (e.needle) {
            const NeedleElement& n = e.record;
            // The callback is a function pointer and goes through uintptr_t to become a number
            // that rva can subtract the base from.
            std::printf("%*ssource token %u, value_callback +%s, reference (%d, %d), max_step %d\n", 2 * e.depth + 4, "",
                        n.source.token, rva(uint32_t(uintptr_t(n.value_callback))).c_str(), n.reference.x, n.reference.y, n.max_step);
            if (!e.scale.empty()) {
                std::printf("%*sscale, %zu points:", 2 * e.depth + 4, "", e.scale.size());
                for (const ScalePoint& p : e.scale) std::printf(" %s at (%d, %d);", Number(p.scale_value).c_str(), p.point.x, p.point.y);
                std::printf("\n");
            }
        }
        if (!e.failures.empty()) {
            std::printf("%*sfailures at +%s:", 2 * e.depth + 4, "", rva(e.failures_address).c_str());
            for (const FailureEntry& f : e.failures) std::printf(" key %u action %u;", f.failure_key, f.action);
            std::printf("\n");
        }
    }
    const MouseAreaInfo& mouse = host.mouse_areas();
    std::printf("\nmouse areas (the list GaugeInstall installs) at +%s, gauge %d by %d:\n", rva(mouse.address).c_str(), host.width(),
                host.height());
    for (size_t i = 0; i < mouse.areas.size(); ++i) {
        const MouseArea& a = mouse.areas[i];
        std::printf("  %s[%zu] kind %u box (%d, %d, %d, %d) cursor %d help %s flags %s event %s\n", MouseAreasPath, i, a.area_kind,
                    a.box.x, a.box.y, a.box.width, a.box.height, a.cursor, Hex(a.help_id).c_str(), Hex(a.mouse_flags).c_str(),
                    Hex(a.event_id).c_str());
    }
    std::printf("\nvariables the gauge binds (InitializeVariable):");
    bool any = false;
    for (const ServiceCall& c : host.calls())
        if (c.slot == 38) {
            uint32_t token = 0;
            image.read(c.args[0], token);
            std::printf(" token %u at +%s;", token, rva(c.args[0]).c_str());
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
    std::printf("needle sources:");
    for (const ElementInfo& e : m.elements)
        if (e.needle) std::printf(" token %u;", e.record.source.token);
    std::printf("\n");
}

int Info(const Args& a) {
    Need(a, 1, "one module");
    GaugeHost host;
    // Must come before load(), so that calls the module makes while loading and starting are
    // recorded for PrintInfo.
    host.record_calls(true);
    host.load(a.positional[0]);
    host.start();
    PrintInfo(host);
    host.stop();
    host.unload();
    return 0;
}

// Measures whole frames first, then update and draw apart. Setup and settling stay outside the
// timed stretches.
int Bench(const Args& a) {
    Need(a, 1, "one module");
    GaugeHost host;
    Prepare(host, a);
    host.load(a.positional[0]);
    host.start();
    // Starts the timing with needles at rest, so the first run is not spent on their initial
    // travel.
    host.settle();
    std::vector<double> rates;
    for (int run = 0; run < a.runs; ++run) {
        // steady_clock never jumps when the system time is adjusted, which would distort the
        // rates.
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < a.frames; ++i) {
            host.update();
            host.draw();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rates.push_back(a.frames / seconds);
    }
    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    // Index size / 2 is the middle of an odd number of runs: 7 runs give index 3, the fourth
    // slowest. With 4 runs it is index 2, the higher of the middle two. ParseCount allows no fewer
    // than 1 run, so the list is not empty.
    std::printf("%s: %.0f frames per second (update + draw at 1x, bilinear; median of %d runs of %d frames; %.0f to %.0f)\n",
                host.model().gauge_name.c_str(), sorted[sorted.size() / 2], a.runs, a.frames, sorted.front(), sorted.back());
    {
        // A separate pass of frames, so these times need not add up to the median above. The
        // updates run in one block and the draws in another, which keeps clock reads out of the
        // loops; 5000 updates in 100 ms print as 20.0 us.
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < a.frames; ++i) host.update();
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < a.frames; ++i) host.draw();
        const auto t2 = std::chrono::steady_clock::now();
        std::printf("  per frame: update %.1f us, draw %.1f us\n", std::chrono::duration<double, std::micro>(t1 - t0).count() / a.frames,
                    std::chrono::duration<double, std::micro>(t2 - t1).count() / a.frames);
    }
    host.stop();
    host.unload();
    return 0;
}

}  // namespace

// Picks the command and maps exceptions to the exit status: 2 for UsageError, 1 for other standard
// exceptions. Apart from help, list and errors, the status is what the command's function returns.
int main(int argc, char** argv) {
    if (const char* limit = std::getenv("GAUGEHOST_TIME_LIMIT")) {
        // atof gives 0 for text that is not a number, so such a setting is ignored, as are zero
        // and negative ones, and the default limit stays.
        const double seconds = std::atof(limit);
        if (seconds > 0) SetCallTimeLimit(seconds);
    }
    try {
        if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0)) {
            std::fputs(Usage, stdout);
            return 0;
        }
        // Handled ahead of Parse, so its arguments are passed on untouched, without the option
        // checks made for the other commands.
        if (argc >= 2 && std::strcmp(argv[1], LifeCommand) == 0) return RunLife(argc - 2, argv + 2);
        const Args a = Parse(argc, argv);
        if (a.command == "render") return Render(a);
        if (a.command == "sheet") return Sheet(a);
        if (a.command == "click") return Click(a);
        if (a.command == "info") return Info(a);
        if (a.command == "bench") return Bench(a);
        if (a.command == "check") {
            // --list takes precedence: modules named beside it are not checked.
            if (a.list) {
                ListChecks();
                return 0;
            }
            if (a.positional.empty()) throw UsageError("check wants one or more modules, or --list");
            return RunChecks(a.positional, a.only_failed);
        }
        throw UsageError("unknown command '" + a.command + "'");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "gaugehost: %s (see gaugehost --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gaugehost: %s\n", e.what());
        return 1;
    }
}
