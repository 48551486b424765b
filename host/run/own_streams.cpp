#include "own_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

// This file alone names the C runtime's streams themselves.
#undef stdout
#undef stderr

namespace gaugehost {

namespace {

FILE* g_out = nullptr;  // gaugehost's own streams, once kept
FILE* g_err = nullptr;
HANDLE g_out_handle = nullptr, g_err_handle = nullptr;
HANDLE g_drain = nullptr;  // the thread that reads the module's pipe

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

// The module's lines are kept until the command ends and then written after its own: a line
// of gaugehost's is never cut by one of the module's, even where both streams are one pipe
// (the checking process's findings). Past a bound, only how many more there were.
constexpr size_t KeptLines = 1000;
std::vector<std::string> g_lines;
size_t g_more = 0;
CRITICAL_SECTION g_lock;

void Mark(const std::string& line) {
    EnterCriticalSection(&g_lock);
    if (g_lines.size() < KeptLines)
        g_lines.push_back(line);
    else
        ++g_more;
    LeaveCriticalSection(&g_lock);
}

DWORD WINAPI Drain(void* pipe) {
    std::string line;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got) {
        for (DWORD i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                Mark(line);
                line.clear();
            } else if (line.size() < 4096) {
                line += c;
            }
        }
    }
    if (!line.empty()) Mark(line);
    CloseHandle(pipe);
    return 0;
}

// At the end, what the module left in the C runtime's buffers is drained too, before
// gaugehost's own last words are flushed.
void Finish() {
    std::fflush(__acrt_iob_func(1));
    std::fflush(__acrt_iob_func(2));
    _close(1);
    _close(2);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    // A module that kept a copy of the pipe holds it open: its lines are not waited for.
    if (g_drain) WaitForSingleObject(g_drain, 2000);
    if (g_out) std::fflush(g_out);
    FILE* err = g_err ? g_err : __acrt_iob_func(2);
    EnterCriticalSection(&g_lock);
    for (const std::string& line : g_lines) std::fprintf(err, "%s%s\n", ModuleOutputMark, line.c_str());
    if (g_more) std::fprintf(err, "%s(%zu lines more, left out)\n", ModuleOutputMark, g_more);
    g_lines.clear();
    LeaveCriticalSection(&g_lock);
    std::fflush(err);
}

}  // namespace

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

void KeepOwnStreams() {
    if (g_out || g_err) return;
    InitializeCriticalSection(&g_lock);
    std::fflush(__acrt_iob_func(1));
    std::fflush(__acrt_iob_func(2));
    g_out = OpenOwn(GetStdHandle(STD_OUTPUT_HANDLE), g_out_handle, false);
    g_err = OpenOwn(GetStdHandle(STD_ERROR_HANDLE), g_err_handle, true);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 1 << 16)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_TEXT | _O_WRONLY);
    if (fd < 0) return;
    _dup2(fd, 1);
    _dup2(fd, 2);
    _close(fd);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    g_drain = CreateThread(nullptr, 0, Drain, read_end, 0, nullptr);
    std::atexit(Finish);
}

}  // namespace gaugehost
