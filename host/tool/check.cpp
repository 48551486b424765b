// gaugehost check: the named checks over modules, folders of modules and panels.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <mutex>
#include <set>
#include <thread>

#include "format/output_file.h"
#include "format/panel_json.h"
#include "run/load.h"
#include "run/subject.h"

#include "check/checker.h"
#include "check/panel_checks.h"
#include "check/report.h"
#include "read/text.h"
#include "command.h"
#include "given.h"

namespace gaugehost::tool {

namespace {

using namespace gaugehost::check;

// Every .gau file in a folder, by name.
std::vector<std::string> Modules(const std::string& folder) {
    std::vector<std::string> out;
    std::string base = folder;
    // In the user's own separator, so that a path reads as one: Z:/tmp/x/a.gau, not Z:/tmp/x\a.gau.
    const char separator = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos ? '/' : '\\';
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += separator;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((base + "*.gau").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(base + f.cFileName);
    } while (FindNextFileA(h, &f));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

// What one report is made of: a module, or a panel file's own checks.
struct Input {
    std::string path;
    bool panel = false;
    std::string of_panel;  // the panel file a module is checked for, whose names it takes
};

// Modules, every .gau of each folder, and panel files, in the order given. A panel stands
// for each of its modules, then for its own checks; each module is checked once in a run,
// however many placements or inputs name it.
std::vector<Input> Inputs(const std::vector<std::string>& given) {
    std::vector<Input> inputs;
    std::set<std::string> seen;  // full paths in lower case
    auto add = [&](const std::string& module, const std::string& of_panel = "") {
        if (seen.insert(Lower(FullPath(module))).second) inputs.push_back({module, false, of_panel});
    };
    for (const std::string& input : given) {
        const Given kind = WhatIsGiven(input);
        if (kind == Given::Panel) {
            try {
                for (const PanelPlacement& p : ReadPanel(input).placements)
                    if (GetFileAttributesA(p.module_path.c_str()) != INVALID_FILE_ATTRIBUTES) add(p.module_path, input);
            } catch (const std::exception&) {
                // The panel's own panel-file check says what is wrong with the file.
            }
            inputs.push_back({input, true, ""});
        } else if (kind == Given::Module) {
            add(input);
        } else {
            const std::vector<std::string> found = Modules(input);
            if (found.empty()) throw UsageError("folder " + Shown(input) + " holds no .gau file");
            for (const std::string& f : found) add(f);
        }
    }
    return inputs;
}

// The names in force for one report: a panel's (its own and its modules'), or a module's,
// under the panel it is checked for. A panel whose file, or whose names file, is at fault has
// none of its own: its checks say why.
NameBook InputNames(const Args& a, const Input& in) {
    const std::string& panel_path = in.panel ? in.path : in.of_panel;
    if (!panel_path.empty()) {
        std::optional<PanelFile> panel;
        try {
            panel = ReadPanel(panel_path);
        } catch (const HostError&) {
        }
        if (panel) {
            std::vector<std::string> modules;
            if (in.panel)
                for (const PanelPlacement& p : panel->placements) modules.push_back(p.module_path);
            else
                modules.push_back(in.path);
            try {
                return NamesFor(a, modules, &*panel);
            } catch (const HostError&) {
                // The panel's panel-modules check names the fault in its names file.
                return NamesFor(a, modules);
            }
        }
    }
    return NamesFor(a, in.panel ? std::vector<std::string>{} : std::vector<std::string>{in.path});
}

// "token 60" and "failure key 7" in a finding, followed by what the names in force call them.
std::string Named(const std::string& text, const NameBook& book) {
    static const std::regex mention(R"(\b(token|failure key|failure) (0x[0-9A-Fa-f]+|[0-9]+)\b)");
    std::string out;
    size_t at = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), mention), end; m != end; ++m) {
        uint32_t number = 0;
        if (!ParseToken((*m)[2].str(), number)) continue;
        const std::string label = (*m)[1].str() == "token" ? book.variable_label(number) : book.failure_label(number);
        const size_t after = size_t(m->position(0) + m->length(0));
        out += text.substr(at, after - at);
        if (!label.empty()) out += " (" + label + ")";
        at = after;
    }
    return out + text.substr(at);
}

void WithNames(ModuleReport& r, const NameBook& book) {
    for (auto& [id, result] : r.results)
        for (Detail& d : result.details) d.text = Named(d.text, book);
}

// Checks the modules, `jobs` at a time (each module's life runs in child processes, so the
// time goes to waiting on them), and hands each report to `done` in the order of `modules`,
// as soon as it and every one before it are judged.
std::vector<ModuleReport> CheckAll(const std::vector<Input>& modules, const Options& options, unsigned jobs,
                                   const std::function<void(ModuleReport&, const Input&)>& done) {
    std::vector<ModuleReport> reports(modules.size());
    std::vector<char> ready(modules.size(), 0);
    std::mutex m;
    std::condition_variable judged;
    size_t next = 0;
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::lock_guard<std::mutex> lock(m);
                if (next == modules.size()) return;
                i = next++;
            }
            ModuleReport r = modules[i].panel ? CheckPanel(modules[i].path, options) : CheckModule(modules[i].path, options);
            std::lock_guard<std::mutex> lock(m);
            reports[i] = std::move(r);
            ready[i] = 1;
            judged.notify_all();
        }
    };
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<size_t>(jobs, modules.size()); ++t) workers.emplace_back(work);
    for (size_t i = 0; i < modules.size(); ++i) {
        std::unique_lock<std::mutex> lock(m);
        judged.wait(lock, [&] { return ready[i] != 0; });
        lock.unlock();
        done(reports[i], modules[i]);
    }
    for (std::thread& w : workers) w.join();
    return reports;
}

void List(const Options& options) {
    for (const CheckInfo& c : AllChecks())
        if (Selected(c, options)) std::printf("%-20s %-8s %s\n", c.name, LevelName(c.level), c.description);
}

}  // namespace

int Check(const Args& a) {
    for (const std::string& p : a.checks.patterns) {
        bool any = false;
        for (const CheckInfo& c : AllChecks()) any |= GlobMatch(p.c_str(), c.name);
        if (!any) throw UsageError("--checks " + p + " matches no check (see gaugehost check --list)");
    }
    if (a.list) {
        Options all = a.checks;
        all.ours = true;  // both levels, each named
        List(all);
        return StatusSuccess;
    }
    if (a.positional.empty()) throw UsageError("check wants one or more modules or folders, or --list");
    if (!a.names.empty()) (void)ReadNames(a.names);  // a fault in it before any module is judged
    int status = StatusSuccess;
    // Only a panel's own checks chosen: its modules have nothing to show.
    auto shown = [&](const ModuleReport& r) { return !r.readable || !r.results.empty() || a.checks.patterns.empty(); };
    std::vector<ModuleReport> reports = CheckAll(Inputs(a.positional), a.checks, a.jobs, [&](ModuleReport& r, const Input& in) {
        if (!shown(r)) return;
        WithNames(r, InputNames(a, in));
        if (!r.readable) {
            std::fprintf(stderr, "gaugehost: %s: cannot be opened (no such file, or not readable)\n", Shown(r.path).c_str());
            status = StatusUsage;
        } else if (Failing(r, a.checks) && status == StatusSuccess) {
            status = StatusBadInput;
        }
        if (!a.json) {
            WriteText(stdout, r, a.checks, a.only_failed);
            std::fflush(stdout);
        }
    });
    reports.erase(std::remove_if(reports.begin(), reports.end(), [&](const ModuleReport& r) { return !shown(r); }), reports.end());
    if (a.json) WriteJson(stdout, reports, a.checks, status);
    if (!a.junit.empty()) {
        WriteOutputFile(a.junit, JUnitReport(reports, a.checks));
    }
    std::fflush(stdout);
    return status;
}

}  // namespace gaugehost::tool
