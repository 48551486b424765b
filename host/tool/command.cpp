#include "command.h"
#include "format/png.h"
#include "read/text.h"

#include <cctype>
#include <cstdio>

namespace gaugehost::tool {

// What the command's row says each option means; positional arguments in order. A word that
// starts with '-' and a digit or '.' is a number, not an option.
Args Parse(int argc, char** argv) {
    Args a;
    if (argc < 2) throw UsageError("no command given");
    a.command = argv[1];
    const Command* command = FindCommand(a.command);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-' && !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')) {
            if (command && (arg == "--help" || arg == "-h")) {
                a.help = true;
                continue;
            }
            const Option* o = command ? command->option(arg) : nullptr;
            if (!o || !o->take) throw UsageError("unknown option " + arg + " for " + a.command);
            std::string value;
            if (*o->value) {
                if (i + 1 >= argc) throw UsageError(arg + " needs a value");
                value = argv[++i];
            }
            o->take(a, arg, value);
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
    host.set_size(a.size);
    host.choose_gauge(a.gauge);
}

void Load(GaugeHost& host, const Args& a) {
    host.load(a.positional.at(0));
    const auto& gauges = host.model().gauges;
    if (gauges.size() > 1 && a.gauge.empty())
        std::fprintf(stderr, "gaugehost: %s: driving %s \"%s\", one of %zu gauges (choose with --gauge NAME|INDEX)\n",
                     Shown(host.path()).c_str(), host.gauge().path.c_str(), host.gauge().gauge_name.c_str(), gauges.size());
}

void WarnFrozen(const GaugeHost& host) {
    for (const NeedleState& s : host.needles())
        if (s.frozen_from_start)
            std::fprintf(stderr,
                         "gaugehost: warning: %s is frozen by failure %u from its first update: it stands at angle 0, as installed, "
                         "not at its value\n",
                         host.named(s.element->path).c_str(), s.frozen_from_start);
}

void Save(const Canvas& canvas, const std::string& path) {
    WritePng(canvas, path);
}

bool IsPanel(const Args& a) { return !a.positional.empty() && IsPanelPath(a.positional[0]); }

void LoadPanel(PanelHost& panel, const Args& a) {
    if (!a.gauge.empty()) throw UsageError("--gauge is for a module; a panel's placements name their gauges");
    if (!(a.size == GaugeSize{}))
        throw UsageError(std::string(a.size.scale ? "--scale" : a.size.width ? "--width" : "--height") +
                         " is for a module; a panel's placements give their sizes");
    panel.load();
    for (auto& [token, value] : a.sets) panel.set(token, value);
    for (uint32_t key : a.fails) panel.fail(key);
}

}  // namespace gaugehost::tool
