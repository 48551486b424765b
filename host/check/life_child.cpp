// The checking process's side: the records as loaded, and one gauge's life, step by step.
#include "life.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "groups.h"
#include "read/symbols.h"
#include "read/text.h"
#include "run/crash.h"
#include "run/gauge_host.h"
#include "run/guard.h"
#include "run/load.h"
#include "run/reach_watch.h"
#include "run/search_path.h"
#include "run/services.h"

namespace gaugehost::check {

namespace {

void Emit(CheckId check, Status status, const std::string& text, const std::string& path = "") {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    std::printf("result %s %s %s\t%s\n", CheckName(check), StatusName(status), path.c_str(), line.c_str());
    std::fflush(stdout);
}

void EmitStage(const Results& r, Stage stage) {
    for (const CheckInfo& c : AllChecks()) {
        if (c.stage != stage) continue;
        auto it = r.find(c.id);
        if (it == r.end()) continue;
        for (const Detail& d : it->second.details) Emit(c.id, d.status, d.text, d.path);
    }
}

// The records and pictures as the simulator reads them: after the entry routine has run.
// A crash or hang in the entry routine ends this process in the loads step; what it does
// wrong to the stack is the life's to report (stack-pointer).
int LoadedRecords(const std::string& path) {
    std::printf("begin %s\n", CheckName(CheckId::Loads));
    std::fflush(stdout);
    // Named as the host names it, so that a crash while loading reads the same in every command.
    BlameModule(Shown(path));
    std::string error;
    if (auto file = ModuleImage::FromFile(path, error)) BlameModuleSymbols(ReadModuleSymbols(path, *file));
    const LoadedLibrary library = LoadModuleLibrary(FullPath(path));
    HMODULE module = static_cast<HMODULE>(library.module);
    if (!module) {
        std::printf("unloadable LoadLibrary failed (Windows error %lu)\n", static_cast<unsigned long>(library.error));
        return 0;
    }
    const auto loaded = ModuleImage::FromLoaded(module, MappedImageBytes(module), error);
    if (!loaded) {
        std::printf("unloadable as loaded, the module %s\n", error.c_str());
        return 0;
    }
    const ModuleImage& image = *loaded;
    BlameModuleImage(image.base(), image.size());
    const GaugeModel model = WalkModule(image);
    Results r;
    RecordChecks(image, model, "", r);
    EmitStage(r, Stage::Records);
    for (const GaugeSummary& g : Summaries(model)) std::printf("gauge %d\t%s\t%s\n", g.index, g.name.c_str(), g.broken.c_str());
    std::fflush(stdout);
    FreeModuleLibrary(module);
    return 0;
}

// Each distinct call past the panel's services, once; what stayed in the module's own folder
// passes. `whole`: the life has ended well, else the process is about to end on a fault.
void EmitReached(bool whole) {
    const std::vector<ReachedCall> calls = ReachedCalls(whole);
    for (const ReachedCall& c : calls) Emit(CheckId::ReachedOutside, c.warning ? Status::Warning : Status::Passed, ReachLine(c));
    if (calls.empty() && whole) Emit(CheckId::ReachedOutside, Status::Passed, "no call past the panel's services, through the whole life");
}

std::string Call(const ServiceCall& c) {
    const char* name = ServiceName(c.slot);
    std::string s = name ? name : "slot " + std::to_string(c.slot);
    s += "(";
    for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + Hex(c.args[i]);
    return s + ")";
}

std::string Calls(const std::vector<ServiceCall>& calls) {
    std::string s;
    for (const ServiceCall& c : calls) s += (s.empty() ? "" : ", ") + Call(c);
    return s.empty() ? "no calls" : s;
}

// The check each kind of calling-contract fault fails; a kind without one does not compile
// (-Wswitch).
CheckId CheckOf(ContractFault::Kind kind) {
    switch (kind) {
    case ContractFault::Kind::Stack: return CheckId::StackPointer;
    case ContractFault::Kind::ServicesTable: break;
    }
    return CheckId::ServicesRebind;
}

bool Same(const std::vector<ServiceCall>& a, const std::vector<ServiceCall>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].slot != b[i].slot || a[i].args != b[i].args) return false;
    return true;
}

}  // namespace

// One gauge's life, a check per step; a step the host cannot go past ends the life. Each
// step is its check's row's (registry.cpp), below the class.
class Life {
public:
    Life(const std::string& path, int gauge) : path_(path), gauge_(gauge) {}

    int run() {
        host_.record_calls(true);
        host_.watch_records(true);
        // Contract faults are judged by their own checks, not stopped at.
        host_.stop_on_contract_faults(false);
        for (CheckId check : LifeSteps())
            if (!InfoOf(check).step(*this, check)) return 0;
        return 0;
    }

    // A step that can stop the life: what `f` throws is its check's failure.
    template <class F>
    bool step(CheckId check, F&& f) {
        std::printf("begin %s\n", CheckName(check));
        std::fflush(stdout);
        failed_ = false;
        try {
            f();
        } catch (const HostError& e) {
            Emit(check, Status::Failed, e.what());
            contract_faults();
            std::printf("stopped %s\n", CheckName(check));
            std::fflush(stdout);
            return false;
        }
        contract_faults();
        return true;
    }

    void loads() {
        host_.choose_gauge_at(gauge_);
        host_.load(path_);
        host_.module_start();
        root_ = host_.gauge().elements[0].address;
        header_ = host_.gauge().header_address;
        pass(CheckId::Loads, "loaded at " + Hex(host_.handle()) + ", module_start returned");
    }

    void install() {
        calls().clear();
        host_.query();
        const std::vector<ServiceCall> query = calls();
        calls().clear();
        host_.install();
        const uint32_t list = host_.mouse_areas().address, size = host_.installed_size_address();
        expect(CheckId::Install, "on_query", query, {{QueryElementsSlot, {root_}}});
        expect(CheckId::Install, "on_install", calls(), {{InstallElementsSlot, {root_, host_.handle()}}, {InstallMouseAreasSlot, {list, header_, size}}, {RegisterMouseAreasSlot, {list, header_}}});
        pass(CheckId::Install, "QueryElements, InstallElements, InstallMouseAreas (" + std::to_string(host_.width()) + " by " +
                            std::to_string(host_.height()) + "), RegisterMouseAreas");
    }

    void initialize() {
        calls().clear();
        host_.initialize();
        const auto& c = calls();
        size_t bound = 0;
        while (bound < c.size() && c[bound].slot == InitializeVariableSlot) ++bound;
        for (size_t i = 0; i < bound; ++i) {
            uint32_t token = 0;
            host_.image().read(c[i].args[0], token);
            tokens_.insert(token);
        }
        if (bound + 1 != c.size() || c[bound].slot != InitializeElementsSlot || c[bound].args != std::vector<uint32_t>{root_})
            fail(CheckId::Initialize, "made " + Calls(c) + "; it should bind its variables, then InitializeElements(" + Hex(root_) + ")",
                 gauge_path() + "->on_initialize");
        pass(CheckId::Initialize, Count(bound, "variable") + " bound, then InitializeElements");
    }

    void frames() {
        for (const ElementInfo& e : host_.gauge().elements)
            if (e.needle) tokens_.insert(e.record.source.token);
        const double ordinary[] = {0, 1, 2, 30, 45, 90, 135, 180, 270, 359, 360, 1000, 25600, 32768};
        const uint32_t phases[] = {0, 1, 2, 0xFFFFFFFF};
        int frames = 0;
        for (double v : ordinary) {
            set_all(v, v == 2 ? 8 : 0);
            for (uint32_t phase : phases) {
                one_frame(phase);
                ++frames;
            }
            char value[32];
            std::snprintf(value, sizeof value, "%g", v);
            finite(CheckId::Frames, std::string("with every variable at ") + value);
        }
        const std::string values = Values();
        pass(CheckId::Frames, std::to_string(frames) + " frames" + (values.empty() ? ", no needle to move" : ", values " + values));
    }

    void hostile_values() {
        if (tokens_.empty()) {
            // Nothing to set: say what ran, and claim no value tried.
            for (int i = 0; i < 30; ++i) host_.frame();
            pass(CheckId::HostileValues, "the gauge reads no variable, so no value was tried; 30 more frames ran");
            return;
        }
        const double inf = std::numeric_limits<double>::infinity();
        const double hostile[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300, 5e-324, -0.0, -1, -360, 1e9};
        for (double v : hostile) {
            set_all(v, 0xFFFFFFFF);
            for (int i = 0; i < 3; ++i) {
                rebind();
                host_.frame();
            }
        }
        set_all(45, 0);
        host_.settle(100);
        finite(CheckId::HostileValues, "after hostile values, with every variable back at 45");
        // Each token by itself, so that a report can put a builder's name of it beside it.
        std::string which;
        for (uint32_t t : tokens_) which += (which.empty() ? " (" : ", ") + std::string("token ") + std::to_string(t);
        pass(CheckId::HostileValues,
             "NaN, infinities, 1e300, denormal, -0, negative in " + Count(tokens_.size(), "variable") + which + "); then finite again");
    }

    void kill() {
        const uint32_t list = host_.mouse_areas().address;
        calls().clear();
        host_.stop();
        expect(CheckId::Kill, "on_kill", calls(), {{UnregisterMouseAreasSlot, {list, header_}}, {KillElementsSlot, {root_}}});
        host_.unload();
        pass(CheckId::Kill, "UnregisterMouseAreas, KillElements; module_stop returned; unloaded");
    }

    // What the life wrote into its records, up to the end of hostile-values.
    void records_unchanged() {
        const auto& writes = host_.record_writes();
        for (const std::string& w : writes) Emit(CheckId::RecordsUnchanged, Status::Failed, w);
        if (writes.empty()) Emit(CheckId::RecordsUnchanged, Status::Passed, "no write to any record, through every routine so far");
    }

    // How many writes to its records the module has made so far.
    size_t record_writes() const { return host_.record_writes().size(); }

    // `before_kill`: how many writes the module had made when kill began.
    void life_ended(size_t before_kill) {
        for (size_t i = before_kill; i < host_.record_writes().size(); ++i)
            Emit(CheckId::RecordsUnchanged, Status::Failed, host_.record_writes()[i]);
        Emit(CheckId::StackPointer, Status::Passed, "every call of the whole life removed exactly its own arguments");
        Emit(CheckId::ServicesRebind, Status::Passed, "every service call came through the table bound now, across " + Count(rebinds_, "rebinding"));
        EmitReached(true);
    }

    void mouse_check(CheckId check) {
        bool found = false;
        for (const RecordFault& f : host_.mouse_faults()) {
            if (CheckOf(f.rule) != check) continue;
            Emit(check, Status::Failed, f.what, gauge_path() + "->" + f.path);
            found = true;
        }
        const size_t n = host_.mouse_areas().areas.size();
        if (!found) Emit(check, Status::Passed, Count(n, "entry", "entries") + ", " + Count(n >= 3 ? n - 3 : 0, "sub-area"));
    }

    // A click sends an area's event only when it has mouse flags too (host/rules.md): an event
    // without flags, or flags without an event, is a click that does nothing.
    void mouse_events() {
        const auto& areas = host_.mouse_areas().areas;
        size_t sending = 0;
        bool warned = false;
        for (size_t i = 0; i < areas.size(); ++i) {
            const MouseArea& a = areas[i];
            if (a.area_kind != MouseWholeGauge && a.area_kind != MouseSubArea) continue;
            const std::string at = gauge_path() + "->" + MouseAreasPath + "[" + std::to_string(i) + "]";
            if (a.event_id && !a.mouse_flags) {
                Emit(CheckId::MouseEvents, Status::Warning,
                     "is 0, so a click never sends its event_id " + Hex(a.event_id) + "; set the bits of the mouse actions that should send it",
                     at + ".mouse_flags");
                warned = true;
            } else if (a.mouse_flags && !a.event_id) {
                Emit(CheckId::MouseEvents, Status::Warning, "is 0, so the mouse actions that mouse_flags " + Hex(a.mouse_flags) + " selects send nothing",
                     at + ".event_id");
                warned = true;
            } else if (a.event_id) {
                ++sending;
            }
        }
        if (!warned) Emit(CheckId::MouseEvents, Status::Passed, sending ? Count(sending, "area") + " sending an event" : "no area sends an event");
    }

private:
    std::vector<ServiceCall>& calls() { return host_.calls(); }
    const std::string& gauge_path() const { return host_.gauge().path; }

    // Between frames: a second, equal services table, so that a module keeping its own copy
    // of the first is seen calling through it.
    void rebind() {
        host_.rebind_services();
        ++rebinds_;
    }

    // The calling-contract faults found since the last step, each to its check.
    void contract_faults() {
        const auto& found = host_.contract_faults();
        for (; faults_seen_ < found.size(); ++faults_seen_) {
            const ContractFault& f = found[faults_seen_];
            Emit(CheckOf(f.kind), Status::Failed, f.what, f.routine);
        }
    }

    void fail(CheckId check, const std::string& text, const std::string& path) {
        failed_ = true;
        Emit(check, Status::Failed, text, path);
    }
    void pass(CheckId check, const std::string& text) {
        if (!failed_) Emit(check, Status::Passed, text);
    }

    void expect(CheckId check, const char* routine, const std::vector<ServiceCall>& got, const std::vector<ServiceCall>& want) {
        if (!Same(got, want)) fail(check, "made " + Calls(got) + "; expected " + Calls(want), gauge_path() + "->" + routine);
    }

    void set_all(double value, uint32_t flags) {
        for (uint32_t t : tokens_) host_.set(t, t == FlagWordToken ? double(flags) : value);
    }

    void one_frame(uint32_t phase) {
        rebind();
        calls().clear();
        host_.update();
        std::vector<ServiceCall> kept;
        for (const ServiceCall& c : calls())
            if (c.slot != RefreshVariableSlot) kept.push_back(c);
        expect(CheckId::Frames, "on_update", kept, {{UpdateElementsSlot, {root_}}});
        calls().clear();
        host_.generate(phase);
        expect(CheckId::Frames, "on_generate", calls(), {{GenerateElementsSlot, {root_, phase}}});
        calls().clear();
        host_.draw();
        expect(CheckId::Frames, "on_draw", calls(), {{DrawElementsSlot, {root_}}});
    }

    void finite(CheckId check, const std::string& when) {
        for (const NeedleState& s : host_.needles())
            if (!std::isfinite(s.value)) fail(check, std::string("returned ") + (std::isnan(s.value) ? "NaN" : "an infinity") + " " + when, s.element->path + ".value_callback");
    }

    std::string Values() {
        std::string s;
        for (const NeedleState& n : host_.needles()) {
            char b[32];
            std::snprintf(b, sizeof b, "%.4g", n.value);
            s += (s.empty() ? "" : ", ") + std::string(b);
        }
        return s;
    }

    std::string path_;
    int gauge_ = 0;
    GaugeHost host_;
    uint32_t root_ = 0, header_ = 0;
    std::set<uint32_t> tokens_;
    bool failed_ = false;
    size_t faults_seen_ = 0;
    size_t rebinds_ = 0;
};

bool StepLoads(Life& life, CheckId check) {
    return life.step(check, [&] { life.loads(); });
}
bool StepInstall(Life& life, CheckId check) {
    return life.step(check, [&] { life.install(); });
}
bool StepMouseFaults(Life& life, CheckId check) {
    life.mouse_check(check);
    return true;
}
bool StepMouseEvents(Life& life, CheckId) {
    life.mouse_events();
    return true;
}
bool StepInitialize(Life& life, CheckId check) {
    return life.step(check, [&] { life.initialize(); });
}
bool StepFrames(Life& life, CheckId check) {
    return life.step(check, [&] { life.frames(); });
}
bool StepHostileValues(Life& life, CheckId check) {
    return life.step(check, [&] { life.hostile_values(); });
}
bool StepRecordsUnchanged(Life& life, CheckId) {
    life.records_unchanged();
    return true;
}
bool StepEveryCall(Life&, CheckId) { return true; }
bool StepKill(Life& life, CheckId check) {
    const size_t before_kill = life.record_writes();
    if (!life.step(check, [&] { life.kill(); })) return false;
    life.life_ended(before_kill);
    return true;
}

std::vector<GaugeSummary> Summaries(const GaugeModel& model) {
    std::vector<GaugeSummary> out;
    for (const GaugeInfo& g : model.gauges) {
        GaugeSummary s{g.index, g.path, g.gauge_name, ""};
        if (const RecordFault* f = model.first_fatal(g.index)) s.broken = f->path + " (" + CheckName(CheckOf(f->rule)) + ")";
        for (char& c : s.name)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        out.push_back(s);
    }
    return out;
}

int RunLife(int argc, char** argv) {
    const bool records = argc == 2 && std::strcmp(argv[1], "--records") == 0;
    const bool gauge = argc == 3 && std::strcmp(argv[1], "--gauge") == 0;
    if (!records && !gauge) {
        std::fprintf(stderr, "gaugehost: %s wants MODULE --records, or MODULE --gauge N\n", LifeCommand);
        return StatusUsage;
    }
    UseTimeLimit(CheckTimeLimit);
    SetFatalReporter([](const std::string& routine, const std::string& what, int) {
        // What it reached for before the end is told, not lost with the rest of the life.
        EmitReached(false);
        std::printf("fatal %s%s%s\n", what.c_str(), routine.empty() ? "" : " in ", routine.c_str());
        std::fflush(stdout);
    });
    if (records) return LoadedRecords(argv[0]);
    Life life(argv[0], std::atoi(argv[2]));
    return life.run();
}

}  // namespace gaugehost::check
