// gaugehost: load, see, click and check a gauge module without the simulator.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/life.h"
#include "run/gauge_server.h"
#include "command.h"
#include "run/guard.h"

using namespace gaugehost;
using namespace gaugehost::tool;

namespace {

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
    "  check MODULE|FOLDER... [--profile ours] [--checks PATTERN] [--only-failed]\n"
    "        [--json] [--junit FILE]      check --list      check --help\n"
    "      runs the named checks (the host's contract; `ours` adds our modules' rules);\n"
    "      exit status 0 all passed (warnings allowed), 1 a check failed, 2 wrong usage\n"
    "      or a file that cannot be opened\n"
    "  bench MODULE [--set T=V]... [--scale K] [--frames N] [--runs R] [--json]\n"
    "      frames per second of drawing the settled gauge (default 5000 frames) and\n"
    "      of a reference loop that draws only the pixels that show, listed beforehand;\n"
    "      medians of R interleaved rounds (default 7)\n"
    "  new NAME [--dir DIR]\n"
    "      writes a gauge project of your own that builds and passes check as it stands\n"
    "      (gaugehost new --help says what is in it)\n"
    "  view MODULE [--gauge G] [--set T=V]... [--fail KEY]... [--scale K] [--fps N]\n"
    "      the gauge live in a window (K from 1 to 4, N frames a second, default 30),\n"
    "      reloaded whenever MODULE is rebuilt; every event a click sends is printed, one\n"
    "      a line. Press ? in the window for its keys. Needs a display: under Wine, an X\n"
    "      server that DISPLAY names\n"
    "  play MODULE --profile FLIGHT.csv [-o OUT.png] [--trace T.csv] [--plot P.svg]\n"
    "       [--expect T.csv [--tolerance DEG]] [--fps N] [--scale K] [--rate HZ]\n"
    "       [--gauge G] [--set T=V]... [--fail KEY]...\n"
    "      plays a flight profile (CSV: time,TOKEN,... then rows of seconds and values,\n"
    "      linear between rows, the flag word held) through the gauge at HZ updates a\n"
    "      second (default 18); writes an animated PNG of N frames a second (default\n"
    "      18), a trace of every update (time, variables, each needle's value and angle)\n"
    "      and a plot; --expect compares the run with a stored trace and names the first\n"
    "      update and needle more than DEG degrees (default 0.001) off, status 6\n"
    "\n"
    "options:\n"
    "  --set T=V     host variable T (a number, or 0x hex) holds V; token 55, the flag\n"
    "                word, is an integer, every other token a float64\n"
    "  --fail KEY    host failure KEY is active: needles that list it freeze\n"
    "  --gauge G     for render, sheet, click, bench, view, play: drive the gauge of\n"
    "                Linkage.gauges whose gauge_name is G, or whose index (from 0) G is;\n"
    "                default the first\n"
    "\n"
    "environment:\n"
    "  GAUGEHOST_TIME_LIMIT  seconds a routine of the module may run before it is\n"
    "                        reported hung (default 20; 10 for checks, 5 for view)\n"
    "\n"
    "exit status: 0 success, 1 bad input or a faulty module, 2 wrong usage,\n"
    "             3 the module crashed, 4 the module hung, 5 gaugehost itself crashed\n"
    "             (a fault of the host, not of the module),\n"
    "             6 play --expect found the run differing from the stored trace\n";

// The commands that run the module's code do it in a child process, so that even a fault
// that leaves the process no stack to report from is reported (run/guard.h).
bool RunsTheModule(const char* command) {
    for (const char* c : {"render", "sheet", "click", "info", "bench", "play"})
        if (std::strcmp(command, c) == 0) return true;
    return false;
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    const bool child = AttachGuard();
    if (!child && argc >= 2 && RunsTheModule(argv[1])) return RunSelfGuarded();
    const int status = Run(argc, argv);
    GuardDone();
    return status;
}

namespace {

int Run(int argc, char** argv) {
    UseTimeLimit(DefaultTimeLimit);
    try {
        if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0)) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argc >= 2 && std::strcmp(argv[1], check::LifeCommand) == 0) return check::RunLife(argc - 2, argv + 2);
        if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return Check(argc, argv);
        if (argc >= 2 && std::strcmp(argv[1], "new") == 0) return New(argc - 2, argv + 2);
        if (argc >= 2 && std::strcmp(argv[1], ServeCommand) == 0) return RunServer(argc - 2, argv + 2);
        const Args a = Parse(argc, argv);
        if (a.command == "render") return Render(a);
        if (a.command == "sheet") return Sheet(a);
        if (a.command == "click") return Click(a);
        if (a.command == "info") return Info(a);
        if (a.command == "bench") return Bench(a);
        if (a.command == "view") return View(a);
        if (a.command == "play") return Play(a);
        throw UsageError("unknown command '" + a.command + "'");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "gaugehost: %s (see gaugehost --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gaugehost: %s\n", e.what());
        return 1;
    }
}

}  // namespace
