#include "command.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gaugehost::tool {

namespace {

int ParseCount(const std::string& option, const std::string& text, int lo, int hi) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < lo || v > hi)
        throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return int(v);
}

std::pair<uint32_t, double> ParseSet(const std::string& text) {
    const size_t eq = text.find('=');
    uint32_t token = 0;
    double value = 0;
    if (eq == std::string::npos || !ParseToken(text.substr(0, eq), token) || !ParseNumber(text.substr(eq + 1), value))
        throw UsageError("--set wants TOKEN=VALUE, for example 84=30, not '" + text + "'");
    return {token, value};
}

Sweep ParseSweep(const std::string& text) {
    Sweep s;
    const size_t eq = text.find('=');
    const size_t c1 = text.find(':', eq == std::string::npos ? 0 : eq);
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    if (eq == std::string::npos || c2 == std::string::npos || !ParseToken(text.substr(0, eq), s.token) ||
        !ParseNumber(text.substr(eq + 1, c1 - eq - 1), s.from) || !ParseNumber(text.substr(c1 + 1, c2 - c1 - 1), s.to) ||
        !ParseNumber(text.substr(c2 + 1), s.step) || !(s.step > 0) || !std::isfinite(s.from) || !std::isfinite(s.to))
        throw UsageError("--sweep wants TOKEN=FROM:TO:STEP with STEP above 0, for example 84=0:330:30, not '" + text + "'");
    if ((s.to - s.from) / s.step > 400) throw UsageError("--sweep " + text + " makes more than 400 renderings");
    return s;
}

}  // namespace

Args Parse(int argc, char** argv) {
    Args a;
    if (argc < 2) throw UsageError("no command given");
    a.command = argv[1];
    const std::string& c = a.command;
    // Which options each command takes.
    auto takes = [&](const char* option) {
        const std::string o = option;
        if (o == "--set") return c == "render" || c == "sheet" || c == "click" || c == "bench" || c == "view" || c == "play";
        if (o == "--fail") return c == "render" || c == "sheet" || c == "click" || c == "bench" || c == "view" || c == "play";
        if (o == "--gauge") return c == "render" || c == "sheet" || c == "click" || c == "bench" || c == "view" || c == "play";
        if (o == "-o") return c == "render" || c == "sheet" || c == "play";
        if (o == "--scale") return c == "render" || c == "sheet" || c == "bench" || c == "view" || c == "play";
        if (o == "--json") return c == "bench";
        if (o == "--fps") return c == "view" || c == "play";
        if (o == "--updates") return c == "render";
        if (o == "--sweep" || o == "--columns") return c == "sheet";
        if (o == "--frames" || o == "--runs") return c == "bench";
        if (o == "--profile" || o == "--rate" || o == "--trace" || o == "--plot" || o == "--expect" || o == "--tolerance")
            return c == "play";
        return false;
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg.size() > 1 && arg[0] == '-' && !(arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.'))) {
            if (!takes(arg.c_str())) throw UsageError("unknown option " + arg + " for " + c);
            if (arg == "--set") a.sets.push_back(ParseSet(value()));
            else if (arg == "--fail") {
                uint32_t key = 0;
                const std::string v = value();
                if (!ParseToken(v, key)) throw UsageError("--fail wants a failure key, not '" + v + "'");
                a.fails.push_back(key);
            } else if (arg == "-o") a.output = value();
            else if (arg == "--gauge") a.gauge = value();
            else if (arg == "--scale") a.scale = ParseCount(arg, value(), 1, 16);
            else if (arg == "--updates") a.updates = ParseCount(arg, value(), 0, 1000000);
            else if (arg == "--columns") a.columns = ParseCount(arg, value(), 1, 64);
            else if (arg == "--frames") a.frames = ParseCount(arg, value(), 1, 100000000);
            else if (arg == "--runs") a.runs = ParseCount(arg, value(), 1, 101);
            else if (arg == "--fps") {
                a.fps = ParseCount(arg, value(), 1, 1000);
                a.have_fps = true;
            }
            else if (arg == "--sweep") {
                a.sweep = ParseSweep(value());
                a.have_sweep = true;
            } else if (arg == "--profile") a.profile = value();
            else if (arg == "--trace") a.trace = value();
            else if (arg == "--plot") a.plot = value();
            else if (arg == "--expect") a.expect = value();
            else if (arg == "--rate") a.rate = ParseCount(arg, value(), 1, 1000);
            else if (arg == "--tolerance") {
                const std::string v = value();
                if (!ParseNumber(v, a.tolerance) || !(a.tolerance >= 0) || !std::isfinite(a.tolerance))
                    throw UsageError("--tolerance wants degrees, 0 or more, not '" + v + "'");
                a.have_tolerance = true;
            } else if (arg == "--json") a.json = true;
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

void Need(const Args& a, size_t positional, const char* what) {
    if (a.positional.size() != positional)
        throw UsageError(a.command + " wants " + what + ", got " + std::to_string(a.positional.size()) + " argument" +
                         (a.positional.size() == 1 ? "" : "s"));
}

void Prepare(GaugeHost& host, const Args& a) {
    for (auto& [token, value] : a.sets) host.set(token, value);
    for (uint32_t key : a.fails) host.fail(key);
    host.set_scale(a.scale);
    host.choose_gauge(a.gauge);
}

void Load(GaugeHost& host, const Args& a) {
    host.load(a.positional.at(0));
    const auto& gauges = host.model().gauges;
    if (gauges.size() > 1)
        std::fprintf(stderr, "gaugehost: %s: driving %s \"%s\", one of %zu gauges (choose with --gauge NAME|INDEX)\n",
                     host.path().c_str(), host.gauge().path.c_str(), host.gauge().gauge_name.c_str(), gauges.size());
}

void Save(const Canvas& canvas, const std::string& path) {
    if (!WritePng(canvas, path)) throw HostError("cannot write " + path);
}

std::string Number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

}  // namespace gaugehost::tool
