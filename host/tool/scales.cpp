// gaugehost scales: each case of a cases file put through the gauge as the host draws it (the
// value routine, then the scale), and the needle's angle compared with the case's.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "command.h"
#include "given.h"
#include "format/scale_cases_csv.h"
#include "read/text.h"

namespace gaugehost::tool {

namespace {

// A needle as the cases and a trace name it (needle1, needle2, ... in update order), and
// where it is in the gauge's list of needles.
struct NamedNeedle {
    std::string name;
    size_t index = 0;
    std::string path;
    uint32_t token = 0;
};

std::vector<NamedNeedle> Needles(const Subject& s) {
    std::vector<NamedNeedle> out;
    const SubjectGauge g = s.gauges().at(0);
    const std::vector<NeedleState> needles = g.host->needles();
    for (size_t i = 0; i < needles.size(); ++i)
        out.push_back({"needle" + std::to_string(i + 1), i, g.host->named(needles[i].element->path), needles[i].element->record.source.token});
    return out;
}

const NamedNeedle& Find(const std::vector<NamedNeedle>& needles, const ScaleCase& c, const std::string& file, const Subject& s) {
    for (const NamedNeedle& n : needles)
        if (n.name == c.needle) return n;
    std::string known;
    for (const NamedNeedle& n : needles) known += (known.empty() ? "" : ", ") + n.name + " (" + n.path + ")";
    throw HostError(file + " line " + std::to_string(c.line) + " (needle): " + s.all_gauges() + " has no needle '" + c.needle + "'; " +
                    (needles.empty() ? "it has none" : "it has " + known));
}

// Every case starts from the same variables: each one a case sets stands at what --set gives
// it, else 0, so that no case depends on the one before it.
std::map<uint32_t, double> Baseline(const Args& a, const std::vector<ScaleCase>& cases, const std::vector<const NamedNeedle*>& of) {
    std::map<uint32_t, double> base;
    for (size_t i = 0; i < cases.size(); ++i) {
        base[cases[i].own_token ? of[i]->token : cases[i].token] = 0;
        for (const auto& [t, v] : cases[i].sets) base[t] = 0;
    }
    for (const auto& [t, v] : a.sets)
        if (base.count(t)) base[t] = v;
    return base;
}

// A token no needle or variable of the gauge reads is most often a typing slip: said, not refused.
void WarnUnread(const Subject& s, const std::vector<ScaleCase>& cases, const std::string& file) {
    const std::set<uint32_t> read = ReadTokens(s);
    std::set<uint32_t> said;
    for (const ScaleCase& c : cases)
        if (!c.own_token && !read.count(c.token) && said.insert(c.token).second)
            std::fprintf(stderr, "gaugehost: warning: %s line %d (token): no needle or variable of %s reads token %u\n", file.c_str(),
                         c.line, s.all_gauges().c_str(), c.token);
}

}  // namespace

int Scales(const Args& a) {
    Need(a, 1, "one module");
    if (a.cases.empty()) throw UsageError("scales wants --cases FILE.csv");
    const std::vector<ScaleCase> cases = ReadScaleCases(a.cases);
    const std::string file = Shown(a.cases);
    const std::unique_ptr<Subject> s = Open(a);
    Load(*s, a);
    const std::vector<NamedNeedle> needles = Needles(*s);
    std::vector<const NamedNeedle*> of;
    for (const ScaleCase& c : cases) of.push_back(&Find(needles, c, file, *s));
    WarnUnread(*s, cases, file);
    const std::map<uint32_t, double> base = Baseline(a, cases, of);
    const std::string gauge = s->name();
    s->start();
    std::set<std::string> tested;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ScaleCase& c = cases[i];
        const NamedNeedle& n = *of[i];
        for (const auto& [t, v] : base) s->set(t, v);
        for (const auto& [t, v] : c.sets) s->set(t, v);
        s->set(c.own_token ? n.token : c.token, c.value);
        s->settle();
        const NeedleState state = s->gauges().at(0).host->needles().at(n.index);
        const double off = std::remainder(state.angle - c.angle, 360.0);
        tested.insert(n.name);
        if (std::fabs(off) <= c.tolerance) continue;
        std::printf("scales: %s line %d: %s (%s) at value %s (token %u) stands at %s degrees, not %s (%s off, more than %s); its "
                    "value routine gave %s%s\n",
                    file.c_str(), c.line, n.name.c_str(), n.path.c_str(), Number(c.value).c_str(), c.own_token ? n.token : c.token,
                    Number(state.angle).c_str(),
                    Number(c.angle).c_str(), Number(std::fabs(off)).c_str(), Number(c.tolerance).c_str(), Number(state.value).c_str(),
                    state.frozen ? ", and a failure froze it" : "");
        s->stop();
        s->unload();
        return StatusDiffers;
    }
    s->stop();
    s->unload();
    if (cases.size() == 1)
        std::printf("scales: 1 case of %s of %s agrees with %s\n", cases[0].needle.c_str(), gauge.c_str(), file.c_str());
    else
        std::printf("scales: all %zu cases of %zu needle%s of %s agree with %s\n", cases.size(), tested.size(),
                    tested.size() == 1 ? "" : "s", gauge.c_str(), file.c_str());
    return StatusSuccess;
}

}  // namespace gaugehost::tool
