// gaugehost new NAME [--dir DIR]: writes a gauge project of the builder's own, which builds
// and passes `gaugehost check` as it stands. The files come from the build (new_template.h);
// the pictures are drawn here (new_pictures.h).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

std::string Substitute(const TemplateFile& f, const std::string& name) {
    std::string text(reinterpret_cast<const char*>(f.bytes), f.size);
    Replace(text, "@NAME@", name);
    Replace(text, "@GAUGEHOST@", ThisGaugehost());
    return text;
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

}  // namespace

int New(const Args& a) {
    if (a.positional.size() > 1) throw UsageError("new wants one NAME, got '" + a.positional[0] + "' and '" + a.positional[1] + "'");
    const std::string name = a.positional.empty() ? "" : a.positional[0], dir = a.dir;
    if (name.empty()) throw UsageError("new wants a NAME, for example: gaugehost new ACME.airspeed");
    CheckName(name);
    const fs::path root = dir.empty() ? fs::path(name) : fs::path(dir);
    CheckFolder(root);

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

}  // namespace gaugehost::tool
