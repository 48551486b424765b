/*
 * Turns parsed arguments into a subject to drive and gathers the names that go with it. CheckGiven
 * refuses a wrong kind of file or option by throwing; Open then builds a panel or a single gauge,
 * and Load brings it in. No state is kept here between calls: the caller owns the Subject that
 * Open returns and passes it on to the others.
 */
#include "given.h"

#include <cstdio>
#include <set>

#include "run/panel_host.h"

namespace gaugehost::tool {

void CheckGiven(const Command& command, const Args& a) {
    // A zero mask means the row states no kinds, so nothing is checked; a missing argument is not
    // reported here either.
    if (!command.takes || a.positional.empty()) return;
    const Given given = WhatIsGiven(a.positional[0]);
    // Each kind is one bit of the mask. With Module and Panel set, a folder matches neither, and
    // the loop joins those two names with " or ".
    if (!(command.takes & unsigned(given))) {
        std::string kinds;
        for (Given g : {Given::Module, Given::Folder, Given::Panel})
            if (command.takes & unsigned(g)) kinds += (kinds.empty() ? "" : " or ") + std::string(GivenName(g));
        throw UsageError(Shown(a.positional[0]) + " is " + GivenName(given) + "; " + a.command + " takes " + kinds);
    }
    if (given != Given::Panel) return;
    if (!a.gauge.empty()) throw UsageError("--gauge is for a module; a panel's placements name their gauges");
    // Any size that differs from the default is refused; the message names one option, scale
    // before width before height.
    if (!(a.size == GaugeSize{}))
        throw UsageError(std::string(a.size.scale ? "--scale" : a.size.width ? "--width" : "--height") +
                         " is for a module; a panel's placements give their sizes");
}

std::unique_ptr<Subject> Open(const Args& a) {
    const std::string& path = a.positional.at(0);
    std::unique_ptr<Subject> subject;
    if (WhatIsGiven(path) == Given::Panel) {
        subject = std::make_unique<PanelHost>(ReadPanel(path));
    } else {
        subject = std::make_unique<GaugeSubject>(path, a.gauge, a.size);
    }
    for (auto& [token, value] : a.sets) subject->set(token, value);
    for (uint32_t key : a.fails) subject->fail(key);
    return subject;
}

void Load(Subject& subject, const Args& a) {
    subject.load();
    for (const SubjectGauge& g : subject.gauges()) {
        const GaugeHost& host = *g.host;
        const size_t gauges = host.model().gauges.size();
        // A null placement means a lone module, where --gauge decides; in a panel each placement
        // answers for itself.
        const bool chosen = g.placement ? !g.placement->gauge.empty() : !a.gauge.empty();
        if (gauges > 1 && !chosen)
            std::fprintf(stderr, "gaugehost: %s: driving %s \"%s\", one of %zu gauges (choose with %s)\n", Shown(host.path()).c_str(),
                         host.gauge().path.c_str(), host.gauge().gauge_name.c_str(), gauges,
                         g.placement ? "the placement's \"gauge\"" : "--gauge NAME|INDEX");
    }
}

NameBook NamesFor(const Args& a, const std::vector<std::string>& modules, const PanelFile* panel) {
    NameBook book;
    if (!a.names.empty()) book.add(ReadNames(a.names));
    if (panel && !panel->names.empty()) {
        // The fault is thrown again with the panel's path in front, since the panel is what asked
        // for this names file.
        try {
            book.add(ReadNames(panel->names_path));
        } catch (const HostError& e) {
            throw HostError(Shown(panel->path) + ": names: " + e.what());
        }
    }
    std::set<std::string> seen;
    for (const std::string& m : modules) {
        const std::string beside = NamesBeside(m);
        // Two placements of one module share a names file, so the set lets it be added once. A
        // file that cannot be read is skipped here, whereas --names goes straight to ReadNames.
        if (seen.insert(beside).second && ReadWholeFile(beside)) book.add(ReadNames(beside));
    }
    return book;
}

NameBook NamesFor(const Args& a, const Subject& subject) {
    std::vector<std::string> modules;
    if (const PanelFile* panel = subject.panel()) {
        for (const PanelPlacement& p : panel->placements) modules.push_back(p.module_path);
        return NamesFor(a, modules, panel);
    }
    return NamesFor(a, {subject.path()});
}

void WarnFrozen(const Subject& subject) {
    // frozen_from_start doubles as flag and failure key: zero means not frozen.
    for (const SubjectGauge& g : subject.gauges())
        for (const NeedleState& s : g.host->needles())
            if (s.frozen_from_start)
                std::fprintf(stderr,
                             "gaugehost: warning: %s%s is frozen by failure %u from its first update: it stands at angle 0, as "
                             "installed, not at its value\n",
                             g.where().c_str(), g.host->named(s.element->path).c_str(), s.frozen_from_start);
}

}  // namespace gaugehost::tool
