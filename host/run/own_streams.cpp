#include "own_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

// This file alone names the C runtime's streams themselves.
#undef stdout
#undef stderr

namespace gaugehost {

namespace {

FILE* g_out = nullptr;  // gaugehost's own streams, once kept
FILE* g_err = nullptr;
HANDLE g_out_handle = nullptr, g_err_handle = nullptr;

FILE* OpenOwn(HANDLE original, HANDLE& copy, bool unbuffered) {
    if (!original || original == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
    HANDLE stream_handle = nullptr;
    // The stream closes its own copy; `copy` stays for processes that print as gaugehost does.
    if (!DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &stream_handle, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(stream_handle), _O_TEXT | _O_WRONLY);
    FILE* f = fd < 0 ? nullptr : _fdopen(fd, "w");
    // As the C runtime does: a console is written at once, anything else in blocks.
    if (f && (unbuffered || GetFileType(original) == FILE_TYPE_CHAR)) setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// The module's output goes to a file of its own, read back when the command ends and
// written after the command's own output: a line of gaugehost's is never cut by one of the
// module's, even where both streams are one pipe (the checking process's findings). A file,
// not a pipe and a thread that drains it: nothing is placed in the address space before the
// module is loaded, so it loads where it always did. Past a bound, only how many more.
constexpr size_t KeptLines = 1000;
HANDLE g_file = INVALID_HANDLE_VALUE;
std::string g_name;  // the file's name, while a guarding parent may read it after a fatal end

// What `file` holds from its start, each line marked.
std::string Marked(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string marked, line;
    size_t lines = 0, more = 0;
    char buffer[4096];
    DWORD got = 0;
    auto mark = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lines++ < KeptLines)
            marked += ModuleOutputMark + line + "\n";
        else
            ++more;
        line.clear();
    };
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] == '\n')
                mark();
            else if (line.size() < 4096)
                line += buffer[i];
        }
    }
    if (!line.empty()) mark();
    if (more) marked += ModuleOutputMark + ("(" + std::to_string(more) + " lines more, left out)\n");
    return marked;
}

void Finish() {
    std::fflush(__acrt_iob_func(1));
    std::fflush(__acrt_iob_func(2));
    if (g_out) std::fflush(g_out);
    FILE* err = g_err ? g_err : __acrt_iob_func(2);
    if (g_file == INVALID_HANDLE_VALUE) return;
    std::fputs(Marked(g_file).c_str(), err);
    std::fflush(err);
    // Shown: the parent finds nothing left to show.
    CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
    if (!g_name.empty()) DeleteFileA(g_name.c_str());
}

}  // namespace

std::string TakeModuleOutput(const std::string& file) {
    if (file.empty()) return "";
    const HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    const std::string marked = Marked(h);
    CloseHandle(h);
    DeleteFileA(file.c_str());
    return marked;
}

FILE* CrtStream(int fd) { return __acrt_iob_func(fd); }

FILE* OwnStream(int fd) {
    if (fd == 1 && g_out) return g_out;
    if (fd == 2 && g_err) return g_err;
    return __acrt_iob_func(fd);
}

void* OwnHandle(int fd) {
    if (fd == 1 && g_out_handle) return g_out_handle;
    if (fd == 2 && g_err_handle) return g_err_handle;
    return GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::string KeepOwnStreams(bool guarded, const std::string& place) {
    if (g_out || g_err) return g_name;
    std::fflush(__acrt_iob_func(1));
    std::fflush(__acrt_iob_func(2));
    g_out = OpenOwn(GetStdHandle(STD_OUTPUT_HANDLE), g_out_handle, false);
    g_err = OpenOwn(GetStdHandle(STD_ERROR_HANDLE), g_err_handle, true);
    char folder[MAX_PATH], name[MAX_PATH];
    if (!place.empty() && place.size() + 1 < MAX_PATH)
        std::snprintf(folder, sizeof folder, "%s\\", place.c_str());
    else if (!GetTempPathA(MAX_PATH, folder))
        return "";
    if (!GetTempFileNameA(folder, "ghm", 0, name)) return "";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Its own handle reads it back; the module's, for writing, are copies of another. In a
    // guarded child the file outlives a crash, for the parent to show after its report.
    g_file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | (guarded ? 0 : FILE_FLAG_DELETE_ON_CLOSE), nullptr);
    if (guarded && g_file != INVALID_HANDLE_VALUE) g_name = name;
    const HANDLE write_end = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                                         OPEN_EXISTING, 0, nullptr);
    if (g_file == INVALID_HANDLE_VALUE || write_end == INVALID_HANDLE_VALUE) return "";
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_TEXT | _O_WRONLY | _O_APPEND);
    if (fd < 0) return "";
    _dup2(fd, 1);
    _dup2(fd, 2);
    _close(fd);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    std::atexit(Finish);
    return g_name;
}

}  // namespace gaugehost
