// gaugehost check: the named checks over modules and folders of modules. It reads its own
// command line; its help is in the command table.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "check/checker.h"
#include "check/report.h"
#include "command.h"

namespace gaugehost::tool {

namespace {

using namespace gaugehost::check;

struct CheckArgs {
    Options options;
    std::vector<std::string> inputs;
    bool list = false, only_failed = false, json = false, help = false;
    std::string junit;
};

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

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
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
    std::vector<std::string> modules;
    for (const std::string& input : a.inputs) {
        if (!IsFolder(input)) {
            modules.push_back(input);
            continue;
        }
        const std::vector<std::string> found = Modules(input);
        if (found.empty()) throw UsageError("folder " + input + " holds no .gau file");
        modules.insert(modules.end(), found.begin(), found.end());
    }
    std::vector<ModuleReport> reports;
    int status = 0;
    for (const std::string& m : modules) {
        reports.push_back(CheckModule(m, a.options));
        const ModuleReport& r = reports.back();
        if (!r.readable) {
            std::fprintf(stderr, "gaugehost: %s: cannot be opened (no such file, or not readable)\n", m.c_str());
            status = 2;
        } else if (Count(r).failed && status == 0) {
            status = 1;
        }
        if (!a.json) {
            WriteText(stdout, r, a.only_failed);
            std::fflush(stdout);
        }
    }
    if (a.json) WriteJson(stdout, reports, a.options, status);
    if (!a.junit.empty()) {
        FILE* f = std::fopen(a.junit.c_str(), "wb");
        if (!f) throw HostError("cannot write " + a.junit);
        WriteJUnit(f, reports);
        std::fclose(f);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace gaugehost::tool
