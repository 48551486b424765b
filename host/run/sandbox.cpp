#include "sandbox.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "format/video_pipe.h"
#include "format/output_file.h"
#include "format/panel_json.h"
#include "read/text.h"
#include "run/own_streams.h"

namespace gaugehost {

namespace {

std::string Variable(const char* name) {
    char value[4096];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value, n) : std::string();
}

bool Exists(const std::string& unix_path) {
    const std::string dos = DosPathOf(unix_path);
    return !dos.empty() && GetFileAttributesA(dos.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& unix_path) {
    const std::string dos = DosPathOf(unix_path);
    const DWORD a = dos.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(dos.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Parent(const std::string& unix_path) {
    const size_t slash = unix_path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : unix_path.substr(0, slash);
}

// Whether `path` is `folder` or lies inside it.
bool Within(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// One mount of the sandbox: a host path shown read-only at its own path, or a staging
// folder shown writable in the place of `path`.
struct Mount {
    std::string path;
    std::string stage;  // empty: read-only
    bool entry = false;  // an entry of a staged folder, which may be gone by the time it is mounted
};

// A folder the command writes into, the nearest one of an output's folders that exists; its
// staging folder sits inside it, on the same file system, so that moving an output out of it
// is a rename.
struct Stage {
    std::string folder;  // the place it is shown in
    std::string stage;   // the staging folder on the host
    bool readable = false;  // the folder is also an input's: its entries are shown read-only
    const char* shown = "*";  // else the entries shown read-only all the same (nullptr: none)
};

struct Plan {
    std::vector<Mount> mounts;
    struct WriteBack {
        std::string panel, staged;  // Linux paths: the panel, and its file in the write-back stage
        uint64_t seen = ~0ull;      // the panel's last write time as last shown inside
    };
    std::vector<WriteBack> write_backs;
    std::vector<Stage> stages;
    std::vector<std::pair<std::string, bool>> outputs;  // each output's Linux path, and whether a folder
};

void Readable(Plan& plan, const std::string& unix_path) {
    if (!unix_path.empty() && Exists(unix_path)) plan.mounts.push_back({unix_path, ""});
}

// A module is read with its folder (the DLLs and files beside it); a panel with its own
// folder and each placement's module's folder; a folder of modules as it is.
void AddModule(Plan& plan, const std::string& given) {
    const std::string path = UnixPath(given);
    if (IsFolder(path)) return Readable(plan, path);
    Readable(plan, Parent(path));
    if (!IsPanelPath(given)) return;
    try {
        const PanelFile panel = ReadPanel(given);
        for (const PanelPlacement& p : panel.placements) Readable(plan, Parent(UnixPath(p.module_path)));
        if (panel.background_is_picture) Readable(plan, Parent(UnixPath(panel.background_path)));
    } catch (const std::exception&) {
        // The command itself says what is wrong with the panel.
    }
}

// The Windows path of a Linux path that need not be there yet: Wine names only what is.
std::string DosPathMade(const std::string& unix_path) {
    const std::string dos = DosPathOf(unix_path);
    if (!dos.empty() || unix_path == "/" || unix_path.empty()) return dos;
    const std::string parent = DosPathMade(Parent(unix_path));
    return parent.empty() ? "" : parent + "\\" + unix_path.substr(unix_path.find_last_of('/') + 1);
}

constexpr const char* StagePrefix = ".gaugehost-sandbox-";

std::string Unique() {
    static int made = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" + std::to_string(made++);
}

// The Linux path of a Windows path that need not be there yet.
std::string UnixPathMade(const std::string& given) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(given.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return "";
    std::string windows = full;
    while (windows.size() > 3 && (windows.back() == '\\' || windows.back() == '/')) windows.pop_back();
    const std::string path = UnixPath(windows);
    if (!path.empty() && path[0] == '/') return path;
    const size_t slash = windows.find_last_of("\\/");
    if (slash == std::string::npos || slash + 1 >= windows.size() || slash < 2) return "";
    const std::string parent = UnixPathMade(windows.substr(0, slash + 1));
    return parent.empty() ? "" : (parent == "/" ? "" : parent) + "/" + windows.substr(slash + 1);
}

// A staging folder is kept fresh while its run lasts (Touch, as the run is waited for); one
// left unchanged for longer than this is a run's that ended without removing it, its outer
// process or its launcher ended from outside, and the next run that stages beside it removes it.
constexpr ULONGLONG StaleSeconds = 120, TouchSeconds = 10;

ULONGLONG Seconds(const FILETIME& t) { return ((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000; }

void Remove(const std::string& dos);

void RemoveStale(const std::string& folder) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    WIN32_FIND_DATAA found;
    const std::string dos = DosPathOf(folder);
    const HANDLE h = FindFirstFileA((dos + "\\" + StagePrefix + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Seconds(now) > Seconds(found.ftLastWriteTime) + StaleSeconds)
            Remove(dos + "\\" + found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
}

void Touch(const std::string& stage) {
    const HANDLE h = CreateFileA(DosPathOf(stage).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(h, nullptr, nullptr, &now);
    CloseHandle(h);
}

void AddOutput(Plan& plan, const std::string& given, bool folder) {
    const std::string path = UnixPathMade(given);
    if (path.empty() || path[0] != '/') return;
    std::string ancestor = Parent(path);
    while (ancestor != "/" && !IsFolder(ancestor)) ancestor = Parent(ancestor);
    if (ancestor == "/") return;  // nowhere to stage it: the command fails to write it, as outside
    plan.outputs.push_back({path, folder});
    for (const Stage& s : plan.stages)
        if (s.folder == ancestor) return;
    RemoveStale(ancestor);
    const std::string stage = ancestor + "/" + StagePrefix + Unique();
    if (!CreateDirectoryA(DosPathMade(stage).c_str(), nullptr)) return;
    plan.stages.push_back({ancestor, stage, false, nullptr});
    plan.mounts.push_back({ancestor, stage});
}

// A staging folder shown where an input is would hide the input: each entry of the folder
// is shown read-only over it, but the outputs' own names, which the command writes afresh.
void ShowEntries(Plan& plan, const Stage& s, const char* pattern) {
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA((DosPathOf(s.folder) + "\\" + pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string entry = s.folder + "/" + name;
        // Another run's staging folder is no input of this one.
        if (name.rfind(StagePrefix, 0) == 0) continue;
        bool output = false;
        for (const auto& [o, folder] : plan.outputs) output = output || Within(o, entry);
        if (!output) plan.mounts.push_back({entry, "", true});
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

// Shorter paths first, so that each mount lands inside the one around it; at one path a
// read-only mount before the staging folder that covers it.
void Order(Plan& plan) {
    for (Stage& s : plan.stages) {
        for (const Mount& m : plan.mounts)
            if (m.stage.empty() && Within(s.folder, m.path)) s.readable = true;
        if (s.readable)
            ShowEntries(plan, s, "*");
        else if (s.shown)
            ShowEntries(plan, s, s.shown);
    }
    auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
    std::stable_sort(plan.mounts.begin(), plan.mounts.end(), [&](const Mount& a, const Mount& b) {
        if (depth(a.path) != depth(b.path)) return depth(a.path) < depth(b.path);
        return a.stage.empty() && !b.stage.empty();
    });
}

// What Wine needs of /etc: the loader's cache, the names of users, fonts, the time zone, and
// the alternatives that /usr/bin/wine is a link through. Nothing else of the machine's.
const char* const EtcFiles[] = {"ld.so.cache", "ld.so.conf", "ld.so.conf.d", "alternatives", "passwd", "group", "nsswitch.conf",
                                "fonts", "localtime", "timezone", "locale.alias", "mime.types"};

// Variables the inner process keeps: how paths are shown, the time limit, where ffmpeg is,
// and the locale, which sets Wine's code page.
const char* const KeptVariables[] = {"LANG", "LC_ALL", "LC_CTYPE"};

// gaugehost's own settings (GAUGEHOST_LINUX_ROOT, GAUGEHOST_TIME_LIMIT, GAUGEHOST_FFMPEG, ...)
// go in as they are, but whether the sandbox is on.
std::vector<std::pair<std::string, std::string>> OwnSettings() {
    std::vector<std::pair<std::string, std::string>> kept;
    if (char* all = GetEnvironmentStringsA()) {
        for (const char* e = all; *e; e += std::strlen(e) + 1) {
            const std::string v = e;
            const size_t eq = v.find('=');
            if (v.rfind("GAUGEHOST_", 0) != 0 || eq == std::string::npos) continue;
            const std::string name = v.substr(0, eq);
            if (name != SandboxVariable && name != InSandboxVariable) kept.push_back({name, v.substr(eq + 1)});
        }
        FreeEnvironmentStringsA(all);
    }
    return kept;
}

// Wine's services, which a fresh wineserver starts before the first program runs (the
// mount manager, plug and play, the network's), made to start only when asked: that start
// was most of what the sandbox cost, and no gauge needs them. The prefix is the overlay's, so
// the change goes with the run. A write past the file size cap fails in the module's own
// call, as a full disk does, rather than killing its process with no word of why.
// gaugehost's own output leaves by this shell's standard output and error, which Wine opens
// by their names in /proc (and so marks close-on-exec); Wine's own, which every process the
// module starts inherits, Linux programs included, are the module's (descriptor 3). The shell
// stays, holding its streams, and Wine's are set in a process of its own: a shell sets a
// command's in its own process while the command runs.
const char* const Quiet =
    "trap '' XFSZ; sed -i 's/^\"Start\"=dword:00000002$/\"Start\"=dword:00000003/' \"$WINEPREFIX/system.reg\" 2>/dev/null; "
    "export GAUGEHOST_OWN_STREAMS=/proc/$$/fd; (exec \"$@\" >&3 2>&3 3>&-); exit $?";

// `changes`: an empty folder of the host's, where a first bubblewrap, which changes nothing
// else of the host's view, mounts a tmpfs of the scratch size for the prefix's changes: the
// sandbox's own takes an overlay's changes only from a host folder, and its --tmp-overlay
// keeps them in memory with no cap.
// An output whose folder is /tmp itself must not put a folder of the host's disk in the place
// of the sandbox's capped /tmp: that stage is shown from a capped tmpfs of the first's instead,
// and once the command has ended the first bubblewrap's shell copies the outputs, and only
// they, into the stage on the host, from where they are moved out as any stage's.
const char* const CopyOut =
    "s=$1; t=$2; shift 2; o=; while [ \"$1\" != -- ]; do o=\"$o$1\n\"; shift; done; shift; \"$@\"; r=$?; IFS='\n'; "
    "for p in $o; do if [ -e \"$t/$p\" ]; then case $p in */*) mkdir -p \"$s/${p%/*}\";; esac; cp -a \"$t/$p\" \"$s/$p\"; fi; done; "
    "exit $r";

// The sandbox's bubblewrap takes its options from descriptor 4, a file the launcher opens:
// a folder of hundreds of entries, each mounted on its own, makes a line longer than Windows
// lets a program be started with. `options` gets them; the line says `--args 4` in their place.
std::vector<std::string> BwrapArguments(const Plan& plan, const std::string& prefix, const std::string& changes, const std::string& exe,
                                        const std::string& cwd, bool display, std::vector<std::string>& options) {
    const std::string scratch = std::to_string(SandboxScratchBytes);
    const std::string upper = changes + "/upper", work = changes + "/work", tmp = changes + "/tmp";
    const Stage* in_tmp = nullptr;
    for (const Stage& s : plan.stages)
        if (s.folder == "/tmp" && s.shown == nullptr) in_tmp = &s;
    std::vector<std::string> a = {"/usr/bin/bwrap", "--unshare-user", "--die-with-parent", "--dev-bind", "/", "/", "--size", scratch,
                                  "--tmpfs", changes, "--dir", upper, "--dir", work};
    if (in_tmp) {
        a.insert(a.end(), {"--size", scratch, "--tmpfs", tmp, "/bin/sh", "-c", CopyOut, "sh", in_tmp->stage, tmp});
        for (const auto& [o, folder] : plan.outputs) {
            bool deeper = false;  // staged in a folder of its own under /tmp
            for (const Stage& t : plan.stages) deeper = deeper || (t.folder != "/tmp" && Within(o, t.folder) && o != t.folder);
            if (Within(o, "/tmp") && o != "/tmp" && !deeper) a.push_back(o.substr(5));
        }
        a.push_back("--");
    }
    a.insert(a.end(), {"/usr/bin/bwrap", "--args", "4"});
    const size_t first = a.size();
    a.insert(a.end(), {"--unshare-all", "--die-with-parent", "--new-session", "--clearenv",
                       "--size", scratch, "--tmpfs", "/", "--ro-bind", "/usr", "/usr"});
    for (const char* link : {"lib", "lib64", "lib32", "bin", "sbin"}) a.insert(a.end(), {"--symlink", std::string("usr/") + link, std::string("/") + link});
    for (const char* f : EtcFiles) a.insert(a.end(), {"--ro-bind-try", std::string("/etc/") + f, std::string("/etc/") + f});
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", scratch, "--tmpfs", "/tmp", "--size",
                       std::to_string(SandboxOutputBytes), "--tmpfs", SandboxOutputFolder});
    // Mounted shallowest first: a folder mounted later hides what was mounted below it, so an
    // output staged in /tmp itself must not hide a build, a prefix or a module that lies under it.
    std::vector<std::pair<std::string, std::vector<std::string>>> mounts = {
        {prefix, {"--overlay-src", prefix, "--overlay", upper, work, prefix}}, {exe, {"--ro-bind", exe, exe}}};
    for (const Mount& m : plan.mounts) {
        if (m.stage.empty())
            mounts.push_back({m.path, {m.entry ? "--ro-bind-try" : "--ro-bind", m.path, m.path}});
        else
            mounts.push_back({m.path, {"--bind", in_tmp && m.stage == in_tmp->stage ? tmp : m.stage, m.path}});
    }
    const auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
    std::stable_sort(mounts.begin(), mounts.end(), [&](const auto& x, const auto& y) { return depth(x.first) < depth(y.first); });
    for (const auto& m : mounts) a.insert(a.end(), m.second.begin(), m.second.end());
    if (display) {
        // The X server's socket, and the cookie that lets a client in.
        const std::string d = Variable("DISPLAY");
        const size_t colon = d.find(':');
        if (colon != std::string::npos) {
            const std::string number = d.substr(colon + 1, d.find('.', colon) - colon - 1);
            const std::string socket = "/tmp/.X11-unix/X" + number;
            a.insert(a.end(), {"--ro-bind-try", socket, socket, "--setenv", "DISPLAY", d});
        }
        const std::string cookie = Variable("XAUTHORITY");
        if (!cookie.empty()) a.insert(a.end(), {"--ro-bind-try", cookie, cookie, "--setenv", "XAUTHORITY", cookie});
    }
    a.insert(a.end(), {"--dir", cwd, "--remount-ro", "/", "--chdir", cwd});
    a.insert(a.end(), {"--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME", "/tmp", "--setenv", "WINEPREFIX", prefix, "--setenv",
                       "WINEDEBUG", "-all", "--setenv", "WINEDLLOVERRIDES", "mscoree,mshtml=", "--setenv", InSandboxVariable, "1"});
    for (const char* v : KeptVariables) {
        const std::string value = Variable(v);
        if (!value.empty()) a.insert(a.end(), {"--setenv", v, value});
    }
    for (const auto& [name, value] : OwnSettings()) a.insert(a.end(), {"--setenv", name, value});
    options.assign(a.begin() + first, a.end());
    a.resize(first);
    a.insert(a.end(), {"/bin/sh", "-c", Quiet, "sh", "/usr/bin/prlimit", "--data=" + std::to_string(SandboxMemoryBytes),
                       "--fsize=" + std::to_string(SandboxFileBytes), "--", "/usr/bin/wine", exe});
    return a;
}

// Moves what the command wrote at `from` to `to`: a file by one rename, a folder file by
// file into the folder that may already be there. What the plan showed read-only inside an
// output folder (an input in it) left in the stage only the empty place bubblewrap mounted
// it on, which must not replace the input.
void MoveOut(const std::string& from, const std::string& to, const Plan& plan) {
    for (const Mount& m : plan.mounts)
        if (m.stage.empty() && m.path == to) return;
    const std::string src = DosPathOf(from), dst = DosPathMade(to);
    const DWORD a = src.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(src.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || dst.empty()) return;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING);
        return;
    }
    CreateDirectoryA(dst.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA((src + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") MoveOut(from + "/" + name, to + "/" + name, plan);
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

void Remove(const std::string& dos) {
    const DWORD a = GetFileAttributesA(dos.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesA(dos.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(dos.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA((dos + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") Remove(dos + "\\" + name);
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(dos.c_str());
}

// The pictures a window saves, by their names.
constexpr const char* ViewPictures = "*-view-*.png";

// Moves each whole picture the window saved out of `saves` into `cwd`, never over a file.
// One still being written has its unfinished name (format/output_file.h) until it is whole.
void MoveSaves(const std::string& saves, const std::string& cwd) {
    const std::string unfinished = UnfinishedPath("") + ".";
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA((DosPathOf(saves) + "\\" + ViewPictures).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::string(found.cFileName).find(unfinished) == std::string::npos)
            MoveFileA(DosPathOf(saves + "/" + found.cFileName).c_str(), DosPathMade(cwd + "/" + found.cFileName).c_str());
    while (FindNextFileA(h, &found));
    FindClose(h);
}

// The folder a window's panel comes out through, at this path inside.
constexpr const char* WriteBackFolder = "/tmp/gaugehost-write-back";
constexpr uint64_t LargestWriteBack = 16u << 20;

// The panel as it is now, shown inside beside where it is written back (WriteBackPath
// + ".disk"): inside, the panel file itself may show the file as it was when the run began.
void ShowPanel(Plan::WriteBack& w) {
    const std::string panel = DosPathOf(w.panel);
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (panel.empty() || !GetFileAttributesExA(panel.c_str(), GetFileExInfoStandard, &d)) return;
    const uint64_t written = uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime;
    if (written == w.seen || d.nFileSizeHigh || d.nFileSizeLow > LargestWriteBack) return;
    try {
        if (const std::optional<std::string> text = ReadWholeFile(panel)) WriteOutputFile(DosPathMade(w.staged + ".disk"), *text);
        w.seen = written;
    } catch (const HostError&) {
        // Shown at the next look.
    }
}

// A panel the window wrote, taken out of its stage and written over the panel file.
void TakeWriteBack(Plan::WriteBack& w) {
    const std::string from = DosPathOf(w.staged), to = DosPathOf(w.panel);
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (from.empty() || to.empty() || !GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &d)) return ShowPanel(w);
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && d.nFileSizeHigh == 0 && d.nFileSizeLow <= LargestWriteBack) {
        const std::optional<std::string> text = ReadWholeFile(from), now = ReadWholeFile(to);
        try {
            if (text && now && OnlyPlacesDiffer(ParsePanel(*now, to), ParsePanel(*text, to))) WriteOutputFile(to, *text);
        } catch (const HostError&) {
            // Not a panel, or the panel file cannot be written: it stays as it was.
        }
    }
    // Shown as it now is before the window learns that it was taken.
    ShowPanel(w);
    Remove(from);
}

void AddWriteBack(Plan& plan, const std::string& given) {
    const std::string path = UnixPath(given);
    if (path.empty() || path[0] != '/' || !Exists(path)) return;
    // Beside the panel, so that the folder is on the panel's own disk.
    const std::string stage = Parent(path) + "/" + StagePrefix + Unique();
    if (!CreateDirectoryA(DosPathMade(stage).c_str(), nullptr)) return;
    plan.stages.push_back({WriteBackFolder, stage, false, nullptr});
    plan.mounts.push_back({WriteBackFolder, stage});
    plan.write_backs.push_back({path, stage + path.substr(path.find_last_of('/'))});
    ShowPanel(plan.write_backs.back());
}

// How the sandbox is started: a shell first asks bubblewrap for the namespaces, a user
// namespace within another as the command takes them (status 125 and bubblewrap's words when
// refused), then runs the command with its streams in files, and the empty folder the
// prefix's changes are mounted on; once it has ended, whatever is in a staging folder that is
// neither a file nor a folder (a link to a file outside, a named pipe) is removed before
// anything is moved out.
const char* const Launcher =
    "echo $$ >\"$1.pid\"; s=$1; shift; st=; while [ \"$1\" != -- ]; do st=\"$st$1\n\"; shift; done; shift; "
    "if ! /usr/bin/bwrap --unshare-user --die-with-parent --dev-bind / / /usr/bin/bwrap --unshare-all --die-with-parent --ro-bind / / "
    "/bin/true 2>\"$s.why\"; then r=125; else "
    "exec 1>\"$s.out\" 2>\"$s.err\"; mkdir \"$s.changes\"; "
    "\"$@\" 3>\"$s.module\" 4<\"$s.args\"; r=$?; rmdir \"$s.changes\"; IFS='\n'; for d in $st; do find \"$d\" -mindepth 1 ! -type f ! -type d -delete 2>/dev/null; done; fi; "
    "echo $r >\"$s.part\"; mv \"$s.part\" \"$s\"";

// What the inner process prints reaches this process's own handles: its output streams are
// files that this one copies out as they grow. Files, whatever this process's own are: the
// inner's are opened by name, and the user's terminal is not in the sandbox.
struct Relay {
    std::string file;  // Windows path
    DWORD which = 0;   // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
    HANDLE in = INVALID_HANDLE_VALUE;

    void copy() {
        if (file.empty()) return;
        if (in == INVALID_HANDLE_VALUE)
            in = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
        if (in == INVALID_HANDLE_VALUE) return;
        char buffer[65536];
        DWORD got = 0, put = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got) WriteFile(GetStdHandle(which), buffer, got, &put, nullptr);
    }
    ~Relay() {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (!file.empty()) DeleteFileA(file.c_str());
    }
};

// Each option ended by a NUL, as bubblewrap's --args reads them.
bool WriteOptions(const std::string& dos_path, const std::vector<std::string>& options) {
    std::ofstream out(dos_path, std::ios::binary | std::ios::trunc);
    for (const std::string& o : options) out.write(o.c_str(), static_cast<std::streamsize>(o.size() + 1));
    out.close();
    return static_cast<bool>(out);
}

std::string FirstLine(const std::string& dos_path) {
    std::ifstream in(dos_path);
    std::string line;
    std::getline(in, line);
    return line;
}

constexpr const char* HowToAllow =
    "allow unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1 and "
    "user.max_user_namespaces above 0; in a container, one started with namespaces allowed), or run without the sandbox "
    "(--no-sandbox or GAUGEHOST_SANDBOX=off)";

}  // namespace

bool InSandbox() { return !Variable(InSandboxVariable).empty(); }

std::string SandboxOutputPlace() { return InSandbox() ? DosPathOf(SandboxOutputFolder) : ""; }

void TakeSandboxStreams() {
    constexpr const char* Streams = "GAUGEHOST_OWN_STREAMS";
    const std::string folder = Variable(Streams);
    if (folder.empty() || !InSandbox()) return;
    // Taken once: the processes this one starts inherit the handles, not the names.
    SetEnvironmentVariableA(Streams, nullptr);
    for (const int fd : {1, 2}) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE h = CreateFileA(DosPathOf(folder + "/" + std::to_string(fd)).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_TEXT | _O_WRONLY);
        if (crt < 0) continue;
        std::fflush(CrtStream(fd));
        _dup2(crt, fd);
        _close(crt);
        SetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    }
}

std::string WriteBackPath(const std::string& panel) {
    if (!InSandbox()) return "";
    const std::string folder = DosPathOf(WriteBackFolder);
    return folder.empty() ? "" : folder + "\\" + FileName(panel);
}

bool SandboxOff() {
    const std::string v = Variable(SandboxVariable);
    return _stricmp(v.c_str(), "off") == 0 || v == "0" || _stricmp(v.c_str(), "no") == 0;
}

void TurnSandboxOff() { SetEnvironmentVariableA(SandboxVariable, "off"); }

bool SandboxAvailable() { return UnderWine(); }

int RunInSandbox(int argc, char** argv, const std::vector<CommandFile>& files, bool display, double start_seconds) {
    if (!ProgramExists("/usr/bin/bwrap")) {
        std::fprintf(stderr, "gaugehost: no sandbox: bubblewrap is not installed (/usr/bin/bwrap); install it (Debian: apt-get install "
                             "bubblewrap; scripts/setup does), or run without the sandbox (--no-sandbox or GAUGEHOST_SANDBOX=off)\n");
        return 1;
    }
    Plan plan;
    for (const CommandFile& f : files) {
        switch (f.role) {
        case FileRole::Module: AddModule(plan, f.path); break;
        case FileRole::Input:
        case FileRole::InputFolder: Readable(plan, UnixPath(f.path)); break;
        case FileRole::Output: AddOutput(plan, f.path, false); break;
        case FileRole::OutputFolder: AddOutput(plan, f.path, true); break;
        case FileRole::None: break;
        }
    }
    // A window saves its pictures (NAME-view-NNN.png) into the current folder, each moved out
    // as soon as it is whole; those saved before are shown, so that a new one takes a new name.
    const std::string cwd = UnixPath(".");
    std::string saves;
    if (display && IsFolder(cwd)) {
        RemoveStale(cwd);
        saves = cwd + "/" + StagePrefix + Unique();
        bool staged = false;
        for (const Stage& s : plan.stages) staged = staged || s.folder == cwd;
        if (!staged && CreateDirectoryA(DosPathMade(saves).c_str(), nullptr)) {
            plan.stages.push_back({cwd, saves, false, ViewPictures});
            plan.mounts.push_back({cwd, saves});
        } else {
            saves.clear();
        }
    }
    if (display)
        for (const CommandFile& f : files)
            if (f.role == FileRole::Module && IsPanelPath(f.path)) AddWriteBack(plan, f.path);
    Order(plan);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The prefix: WINEPREFIX, or where Wine keeps drive C: (PREFIX/dosdevices/c:/).
    std::string prefix = Variable("WINEPREFIX");
    if (prefix.empty() || prefix[0] != '/') {
        prefix = UnixPath("C:\\");
        while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
        prefix = Parent(Parent(prefix));
    }
    const std::string status = "/tmp/gaugehost-sandbox-" + Unique() + ".status";
    std::vector<std::string> options;
    std::vector<std::string> args = BwrapArguments(plan, prefix, status + ".changes", UnixPath(self), cwd, display, options);
    if (!WriteOptions(DosPathMade(status + ".args"), options)) {
        std::fprintf(stderr, "gaugehost: cannot write the sandbox's options to %s.args in /tmp\n", status.c_str());
        return 1;
    }
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);

    Relay out{DosPathMade(status + ".out"), STD_OUTPUT_HANDLE}, err{DosPathMade(status + ".err"), STD_ERROR_HANDLE};
    std::vector<std::string> line = {"/bin/sh", "-c", Launcher, "sh", status};
    for (const Stage& s : plan.stages) line.push_back(s.stage);
    line.push_back("--");
    line.insert(line.end(), args.begin(), args.end());
    std::fflush(stdout);
    std::fflush(stderr);
    ULONGLONG touched = GetTickCount64();
    const int result = RunUnixProgram(line, DosPathMade(status), start_seconds, [&] {
        if (GetTickCount64() - touched > TouchSeconds * 1000) {
            touched = GetTickCount64();
            for (const Stage& s : plan.stages) Touch(s.stage);
        }
        // A picture or a panel first, then the line that says it is saved.
        if (!saves.empty()) MoveSaves(saves, cwd);
        for (Plan::WriteBack& w : plan.write_backs) TakeWriteBack(w);
        out.copy();
        err.copy();
    });
    out.copy();
    err.copy();
    // What reached the sandbox's own streams (a Linux program the module started, Wine), after
    // everything gaugehost said, marked as the module's.
    std::fputs(TakeModuleOutput(DosPathMade(status + ".module")).c_str(), stderr);
    if (result == -2)
        std::fprintf(stderr, "gaugehost: the sandbox gave no status: the shell that starts bubblewrap did not begin, or was ended "
                             "from outside\n");
    const bool refused = result == 125 || result == -1;
    if (refused) {
        const std::string why = FirstLine(DosPathOf(status + ".why"));
        std::fprintf(stderr, "gaugehost: no sandbox: %s; %s\n",
                     result < 0 ? "cannot start bubblewrap through /bin/sh"
                                : ("bubblewrap cannot make its namespaces here" + (why.empty() ? "" : " (" + why + ")")).c_str(),
                     HowToAllow);
    }
    DeleteFileA(DosPathOf(status + ".why").c_str());
    DeleteFileA(DosPathOf(status + ".args").c_str());
    // A crash or a hang leaves nothing behind: what it had written stays in the stage.
    const bool keep = !refused && result >= 0 && result != 3 && result != 4 && result != 5;
    for (const Stage& s : plan.stages) {
        if (keep)
            for (const auto& [o, folder] : plan.outputs)
                if (Within(o, s.folder) && o != s.folder) {
                    bool nearest = true;  // staged in the innermost stage that holds it
                    for (const Stage& t : plan.stages)
                        if (t.folder.size() > s.folder.size() && Within(o, t.folder) && o != t.folder) nearest = false;
                    if (nearest) {
                        // Its folders between the stage and itself, as the command made them.
                        std::string rel = o.substr(s.folder.size());
                        for (size_t at = rel.find('/', 1); at != std::string::npos; at = rel.find('/', at + 1))
                            CreateDirectoryA(DosPathMade(s.folder + rel.substr(0, at)).c_str(), nullptr);
                        MoveOut(s.stage + rel, o, plan);
                    }
                }
        if (keep && s.stage == saves) MoveSaves(saves, cwd);
        Remove(DosPathOf(s.stage));
    }
    return refused || result < 0 ? 1 : result;
}

}  // namespace gaugehost
