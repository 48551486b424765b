#include "checker.h"

#include <optional>
#include <set>

#include "groups.h"
#include "life.h"
#include "read/dependencies.h"
#include "run/search_path.h"
#include "read/symbols.h"

namespace gaugehost::check {

namespace {

const char* FromFile = " (read from the file: the module was not loaded)";

// Whether the module's imports keep it from loading: what a delay-loaded DLL lacks does not.
bool ImportsStopLoading(const ModuleImage& image, const std::string& path) {
    for (const Unresolved& u : Problems(ResolveOnThisSystem(image, path)))
        if (!u.delayed) return true;
    return false;
}

bool AnySelected(Stage stage, const Options& options) {
    for (const CheckInfo& c : AllChecks())
        if (c.stage == stage && Selected(c, options)) return true;
    return false;
}

// Every life check after `step` in the life's order (or all, without a step): each is
// noted as not run.
void SkipLifeAfter(std::optional<CheckId> step, const std::string& why, Results& r) {
    bool after = !step;
    for (CheckId c : LifeSteps()) {
        if (after) r[c].note(why);
        if (c == step) after = true;
    }
}

// The records and pictures: from the loaded image when the module loads, else the file.
// Returns false when loading the module crashed or hung, so that no life is tried.
bool JudgeRecords(const std::string& path, const ModuleImage& file, const GaugeModel& file_model, Results& r,
                  std::vector<GaugeSummary>& gauges, std::set<CheckId>& ended) {
    Results loaded;
    const ChildEnd end = RunChild(path, "--records", loaded);
    if (end.what.empty()) {
        for (auto& [name, result] : loaded) r[name] = result;
        gauges = end.gauges;
        return true;
    }
    RecordChecks(file, file_model, FromFile, r);
    gauges = Summaries(file_model);
    if (end.unloadable) return true;  // the life's own load says why, in its words
    r[CheckId::Loads].fail(end.what);
    ended.insert(CheckId::Loads);
    SkipLifeAfter(CheckId::Loads, "not run: loading the module " + std::string(end.what.rfind("hung", 0) == 0 ? "hung" : "crashed"), r);
    return false;
}

// `ended` gets each check whose step the checking process crashed or hung in.
void DriveGauges(const std::string& path, const std::vector<GaugeSummary>& gauges, Results& r, std::set<CheckId>& ended) {
    if (gauges.empty()) SkipLifeAfter(std::nullopt, "not run: Linkage lists no gauge that the walk could reach", r);
    for (const GaugeSummary& g : gauges) {
        if (!g.broken.empty()) {
            SkipLifeAfter(std::nullopt, "not run for " + g.path + ": its records are broken at " + g.broken, r);
            continue;
        }
        const ChildEnd end = RunChild(path, "--gauge " + std::to_string(g.index), r, gauges.size() > 1 ? g.path : "");
        if (!end.what.empty()) {
            r[*end.step].fail(end.what);
            ended.insert(*end.step);
            SkipLifeAfter(end.step, "not run for " + g.path + ": the checking process ended in the " + CheckName(*end.step) + " step", r);
        } else if (end.failed_step) {
            SkipLifeAfter(end.step, "not run for " + g.path + ": the " + std::string(CheckName(*end.step)) + " step failed", r);
        }
        if (end.step == CheckId::Loads) {
            // The module does not load: no other gauge will either.
            for (const GaugeSummary& other : gauges)
                if (other.index > g.index) SkipLifeAfter(std::nullopt, "not run for " + other.path + ": the module did not load", r);
            return;
        }
    }
}

// Every finding's record gets the builder's own name, where a symbol lies at its address:
// the record its path names, or the nearest one that holds that field.
void NameRecords(const ModuleImage& file, const GaugeModel& model, const ModuleSymbols& symbols, Results& r) {
    if (symbols.empty()) return;
    for (auto& [id, result] : r)
        for (Detail& d : result.details) d.name = RecordName(model, file.base(), symbols, d.path);
}

}  // namespace

ModuleReport CheckModule(const std::string& path, const Options& options) {
    ModuleReport report;
    report.path = path;
    if (!Readable(path)) {
        report.readable = false;
        return report;
    }
    Results& r = report.results;
    std::set<CheckId> ended;  // a crash or hang is reported whichever checks were chosen
    std::string error;
    auto image = ModuleImage::FromFile(path, error);
    FileChecks(image ? &*image : nullptr, error, path, r);
    const bool records = AnySelected(Stage::Records, options), life = AnySelected(Stage::Life, options);
    if (image && (records || life)) {
        const GaugeModel model = WalkModule(*image);
        report.gauges = Summaries(model);

        if (r[CheckId::Exports].status == Status::Failed) {
            for (const CheckInfo& c : AllChecks())
                if (c.stage != Stage::File) r[c.id].skip("not run: the module does not export ImportTable and Linkage");
        } else if (r[CheckId::Imports].status == Status::Failed && ImportsStopLoading(*image, path)) {
            RecordChecks(*image, model, FromFile, r);
            SkipLifeAfter(std::nullopt, "not run: the module cannot load, its imports cannot be resolved", r);
        } else if (JudgeRecords(path, *image, model, r, report.gauges, ended) && life) {
            DriveGauges(path, report.gauges, r, ended);
        }
        NameRecords(*image, model, ReadModuleSymbols(path, *image), r);
    }
    for (const CheckInfo& c : AllChecks()) {
        if (c.stage == Stage::Panel) continue;
        if (!Selected(c, options) && !ended.count(c.id)) {
            r.erase(c.id);
            continue;
        }
        if (!image) r[c.id].skip("not run: the file is not a 32-bit gauge module");
        r[c.id].skip("not run: an earlier step failed");
        ApplyProfile(c, options, r[c.id]);
    }
    return report;
}

}  // namespace gaugehost::check
