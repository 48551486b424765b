// gaugehost check: the named checks over modules and folders of modules. It reads its own
// command line; its help is in the command table.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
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

namespace gaugehost::tool {

namespace {

using namespace gaugehost::check;

struct CheckArgs {
    Options options;
    std::vector<std::string> inputs;
    bool list = false, only_failed = false, json = false, help = false;
    std::string junit;
    unsigned jobs = 0;  // modules judged at once; 0: one per core
};

unsigned ParseJobs(const std::string& v) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < 1 || n > 256) throw UsageError("-j wants a number of modules at once, 1 to 256, not '" + v + "'");
    return unsigned(n);
}

CheckArgs ParseCheck(int argc, char** argv) {
    CheckArgs a;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") a.help = true;
        else if (arg == "--list") a.list = true;
        else if (arg == "--only-failed") a.only_failed = true;
        else if (arg == "--strict") a.options.strict = true;
        else if (arg == "-j" || arg == "--jobs") a.jobs = ParseJobs(value());
        else if (arg.rfind("-j", 0) == 0 && arg.size() > 2 && std::isdigit(static_cast<unsigned char>(arg[2]))) a.jobs = ParseJobs(arg.substr(2));
        else if (arg == "--json") a.json = true;
        else if (arg == "--junit") a.junit = value();
        else if (arg == "--profile") {
            const std::string p = value();
            if (p != "ours" && p != "contract") throw UsageError("--profile wants contract or ours, not '" + p + "'");
            a.options.ours = p == "ours";
        } else if (arg == "--checks") {
            std::string v = value();
            for (size_t at = 0; at <= v.size();) {
                const size_t comma = std::min(v.find(',', at), v.size());
                if (comma > at) a.options.patterns.push_back(v.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg + " for check");
        else a.inputs.push_back(arg);
    }
    for (const std::string& p : a.options.patterns) {
        bool any = false;
        for (const CheckInfo& c : AllChecks()) any |= GlobMatch(p.c_str(), c.name);
        if (!any) throw UsageError("--checks " + p + " matches no check (see gaugehost check --list)");
    }
    return a;
}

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
};

// Modules, every .gau of each folder, and panel files, in the order given. A panel stands
// for each of its modules, then for its own checks; each module is checked once in a run,
// however many placements or inputs name it.
std::vector<Input> Inputs(const std::vector<std::string>& given) {
    std::vector<Input> inputs;
    std::set<std::string> seen;  // full paths in lower case
    auto add = [&](const std::string& module) {
        if (seen.insert(Lower(FullPath(module))).second) inputs.push_back({module});
    };
    for (const std::string& input : given) {
        const Given kind = WhatIsGiven(input);
        if (kind == Given::Panel) {
            try {
                for (const PanelPlacement& p : ReadPanel(input).placements)
                    if (GetFileAttributesA(p.module_path.c_str()) != INVALID_FILE_ATTRIBUTES) add(p.module_path);
            } catch (const std::exception&) {
                // The panel's own panel-file check says what is wrong with the file.
            }
            inputs.push_back({input, true});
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

// Checks the modules, `jobs` at a time (each module's life runs in child processes, so the
// time goes to waiting on them), and hands each report to `done` in the order of `modules`,
// as soon as it and every one before it are judged.
std::vector<ModuleReport> CheckAll(const std::vector<Input>& modules, const Options& options, unsigned jobs,
                                   const std::function<void(const ModuleReport&)>& done) {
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
        done(reports[i]);
    }
    for (std::thread& w : workers) w.join();
    return reports;
}

void List(const Options& options) {
    for (const CheckInfo& c : AllChecks())
        if (Selected(c, options)) std::printf("%-20s %-8s %s\n", c.name, LevelName(c.level), c.description);
}

}  // namespace

int Check(int argc, char** argv) {
    const CheckArgs a = ParseCheck(argc, argv);
    if (a.help) throw HelpWanted{};
    if (a.list) {
        Options all = a.options;
        all.ours = true;  // both levels, each named
        List(all);
        return 0;
    }
    if (a.inputs.empty()) throw UsageError("check wants one or more modules or folders, or --list");
    int status = 0;
    // Only a panel's own checks chosen: its modules have nothing to show.
    auto shown = [&](const ModuleReport& r) { return !r.readable || !r.results.empty() || a.options.patterns.empty(); };
    std::vector<ModuleReport> reports = CheckAll(Inputs(a.inputs), a.options, a.jobs, [&](const ModuleReport& r) {
        if (!shown(r)) return;
        if (!r.readable) {
            std::fprintf(stderr, "gaugehost: %s: cannot be opened (no such file, or not readable)\n", Shown(r.path).c_str());
            status = 2;
        } else if (Failing(r, a.options) && status == 0) {
            status = 1;
        }
        if (!a.json) {
            WriteText(stdout, r, a.options, a.only_failed);
            std::fflush(stdout);
        }
    });
    reports.erase(std::remove_if(reports.begin(), reports.end(), [&](const ModuleReport& r) { return !shown(r); }), reports.end());
    if (a.json) WriteJson(stdout, reports, a.options, status);
    if (!a.junit.empty()) {
        WriteOutputFile(a.junit, JUnitReport(reports, a.options));
    }
    std::fflush(stdout);
    return status;
}

}  // namespace gaugehost::tool
