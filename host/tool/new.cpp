// gaugehost new NAME [--dir DIR]: writes a gauge project of the builder's own, which builds
// and passes `gaugehost check` as it stands. gaugehost new --panel NAME: a panel project that
// places our two gauges, copied in from the folder that holds them, and keeps the panel under
// test. The files come from the build (new_template.h); the pictures are drawn here
// (new_pictures.h).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "format/output_file.h"
#include "new_pictures.h"
#include "new_template.h"
#include "read/text.h"

namespace gaugehost::tool {

namespace fs = std::filesystem;

namespace {

// A module file name and a gauge name both: letters, digits, '_', '-' and inner dots.
void CheckName(const std::string& name) {
    std::string why;
    if (name.empty() || name.size() > 48)
        why = "wants 1 to 48 characters";
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gau") == 0)
        why = "ends in \".gau\": give the gauge's name alone, " + name.substr(0, name.size() - 4) + "; the module file gets \".gau\" added";
    else if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos)
        why = "may hold dots only between other characters";
    else
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) {
                why = std::string("may not hold '") + c + "': use letters, digits, '_', '-' and '.'";
                break;
            }
    if (!why.empty()) throw UsageError("new: the name '" + name + "' " + why + " (for example ACME.airspeed)");
}

void Replace(std::string& text, const std::string& mark, const std::string& with) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
}

// How a shell starts this gaugehost: the wrapper that runs it under Wine says so in
// GAUGEHOST_COMMAND; on Windows it is the program itself. The project's check script falls
// back to it when no gaugehost is on the PATH; it stands there between single quotes.
std::string ThisGaugehost() {
    std::string command;
    if (const char* wrapper = std::getenv("GAUGEHOST_COMMAND"); wrapper && *wrapper) {
        command = wrapper;
    } else {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        command = self;
        for (char& c : command)
            if (c == '\\') c = '/';
    }
    Replace(command, "'", "'\\''");
    return command;
}

std::string Substitute(const std::string& text, const std::string& name) {
    std::string out = text;
    Replace(out, "@NAME@", name);
    Replace(out, "@GAUGEHOST@", ThisGaugehost());
    return out;
}

std::string Substitute(const TemplateFile& f, const std::string& name) {
    return Substitute(std::string(reinterpret_cast<const char*>(f.bytes), f.size), name);
}

void Write(const fs::path& path, const void* bytes, size_t size) {
    fs::create_directories(path.parent_path());
    try {
        WriteOutputFile(path.string(), bytes, size);
    } catch (const HostError& e) {
        throw HostError(std::string("new: ") + e.what());
    }
}

// Nothing already there is overwritten: the folder must be new or empty.
void CheckFolder(const fs::path& dir) {
    std::error_code e;
    if (!fs::exists(dir, e)) return;
    if (!fs::is_directory(dir, e)) throw HostError("new: " + Shown(dir.string()) + " is a file, not a folder; nothing written");
    if (!fs::is_empty(dir, e)) throw HostError("new: " + Shown(dir.string()) + " is not empty; nothing written (name a new folder with --dir)");
}

// The modules a new panel places: ours, which the build gathers into dist/.
const char* const PanelModules[] = {"QEL_M9R.vor1.gau", "QEL_M9R.radalt.gau"};

// The folder that holds them: the one --modules names, else the first of those beside this
// gaugehost (dist/gaugehost.exe stands beside them) and the dist/ folder beside the wrapper that
// runs it under Wine.
fs::path ModulesFolder(const Args& a) {
    std::vector<fs::path> tried;
    if (!a.modules.empty()) {
        tried.push_back(a.modules);
    } else {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        tried.push_back(fs::path(self).parent_path());
        if (const char* wrapper = std::getenv("GAUGEHOST_COMMAND"); wrapper && *wrapper)
            tried.push_back(fs::path(fs::path(wrapper).parent_path().string() + "/dist"));
    }
    std::error_code e;
    for (const fs::path& dir : tried) {
        bool all = true;
        for (const char* m : PanelModules) all = all && fs::is_regular_file(dir / m, e);
        if (all) return dir;
    }
    std::string where;
    for (const fs::path& dir : tried) where += (where.empty() ? "" : " or ") + Shown(dir.string());
    throw HostError("new: no " + std::string(PanelModules[0]) + " and " + PanelModules[1] + " in " + where +
                    "; name the folder that holds them with --modules DIR (scripts/build gathers them into dist/)");
}

int NewGauge(const std::string& name, const fs::path& root) {
    for (size_t i = 0; i < TemplateFileCount; ++i) {
        const std::string text = Substitute(TemplateFiles[i], name);
        Write(root / fs::path(TemplateFiles[i].path), text.data(), text.size());
    }
    const std::vector<uint8_t> dial = DialPicture(), needle = NeedlePicture();
    Write(root / "resources" / "background.bmp", dial.data(), dial.size());
    Write(root / "resources" / "needle.bmp", needle.data(), needle.size());

    std::printf("new: wrote the gauge project %s into %s (%zu files)\n", name.c_str(), Shown(root.string()).c_str(), TemplateFileCount + 2);
    std::printf("next: cd %s && sh ci/check.sh    (README.md says what to edit)\n", Shown(root.string()).c_str());
    return 0;
}

int NewPanel(const Args& a, const std::string& name, const fs::path& root) {
    const fs::path from = ModulesFolder(a);
    std::vector<std::pair<std::string, std::vector<char>>> modules;
    for (const char* m : PanelModules) {
        const std::optional<std::string> bytes = ReadWholeFile((from / m).string());
        if (!bytes) throw HostError("new: " + Shown((from / m).string()) + ": cannot be read; nothing written");
        modules.push_back({m, std::vector<char>(bytes->begin(), bytes->end())});
    }
    for (size_t i = 0; i < PanelTemplateFileCount; ++i) {
        const TemplateFile& f = PanelTemplateFiles[i];
        const std::string text = Substitute(f, name);
        Write(root / fs::path(Substitute(f.path, name)), text.data(), text.size());
    }
    const std::vector<uint8_t> background = PanelPicture();
    Write(root / "background.bmp", background.data(), background.size());
    for (const auto& [file, bytes] : modules) Write(root / "modules" / file, bytes.data(), bytes.size());

    std::printf("new: wrote the panel project %s into %s (%zu files; the modules from %s)\n", name.c_str(), Shown(root.string()).c_str(),
                PanelTemplateFileCount + 1 + modules.size(), Shown(from.string()).c_str());
    std::printf("next: cd %s && sh ci/check.sh    (its first run stores the states' pictures and the flight's trace; "
                "README.md says how to place a gauge of your own)\n",
                Shown(root.string()).c_str());
    return 0;
}

}  // namespace

int New(const Args& a) {
    if (a.positional.size() > 1) throw UsageError("new wants one NAME, got '" + a.positional[0] + "' and '" + a.positional[1] + "'");
    const std::string name = a.positional.empty() ? "" : a.positional[0], dir = a.dir;
    if (name.empty())
        throw UsageError(a.panel ? "new --panel wants a NAME, for example: gaugehost new --panel ACME.cockpit"
                                 : "new wants a NAME, for example: gaugehost new ACME.airspeed");
    if (!a.modules.empty() && !a.panel) throw UsageError("new: --modules names the modules a panel places: give it with --panel");
    CheckName(name);
    // The panel's flight is NAME.csv, beside names.csv and states.csv.
    if (a.panel && (Lower(name) == "names" || Lower(name) == "states"))
        throw UsageError("new --panel: the name '" + name + "' is taken: its flight, " + name + ".csv, would be the panel's " + Lower(name) +
                         " file; choose another (for example ACME.cockpit)");
    const fs::path root = dir.empty() ? fs::path(name) : fs::path(dir);
    CheckFolder(root);
    return a.panel ? NewPanel(a, name, root) : NewGauge(name, root);
}

}  // namespace gaugehost::tool
