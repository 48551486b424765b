#include "video_pipe.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace gaugehost {

namespace {

// Wine's own conversions between its Windows and Linux names of a file; the strings they
// return come from the process heap.
using ToUnix = char*(CDECL*)(LPCWSTR);
using ToDos = WCHAR*(CDECL*)(LPCSTR);

template <typename F>
F WineExport(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a quote, where each is doubled.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

bool Run(const std::string& command_line, HANDLE input, HANDLE& process) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (input) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = input;
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    std::string line = command_line;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, input != nullptr, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    process = pi.hProcess;
    return true;
}

bool Ended(HANDLE process, DWORD wait_ms, bool& zero) {
    if (WaitForSingleObject(process, wait_ms) != WAIT_OBJECT_0) return false;
    DWORD status = 1;
    zero = GetExitCodeProcess(process, &status) && status == 0;
    return true;
}

}  // namespace

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::string UnixPath(const std::string& path) {
    const auto to_unix = WineExport<ToUnix>("wine_get_unix_file_name");
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (!to_unix || n == 0 || n >= sizeof full) return path;
    WCHAR wide[MAX_PATH * 2];
    if (!MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH * 2)) return path;
    char* unix_path = to_unix(wide);
    if (!unix_path) return path;
    std::string out = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

bool IsUnixProgram(const std::string& program) { return !program.empty() && program[0] == '/' && UnderWine(); }

// The Windows path of the Linux path `unix_path`, empty when Wine cannot give one.
static std::string DosPath(const std::string& unix_path) {
    const auto to_dos = WineExport<ToDos>("wine_get_dos_file_name");
    WCHAR* dos = to_dos ? to_dos(unix_path.c_str()) : nullptr;
    if (!dos) return "";
    char narrow[MAX_PATH * 2];
    const bool converted = WideCharToMultiByte(CP_ACP, 0, dos, -1, narrow, sizeof narrow, nullptr, nullptr) > 0;
    HeapFree(GetProcessHeap(), 0, dos);
    return converted ? narrow : "";
}

std::string DosPathOf(const std::string& unix_path) { return DosPath(unix_path); }

bool ProgramExists(const std::string& program) {
    const std::string windows = IsUnixProgram(program) ? DosPath(program) : program;
    const DWORD attributes = windows.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(windows.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A Linux program started from Wine comes with no process handle to wait on: a shell starts
// it, makes its named pipe first (Wine can neither see nor delete one), and when it ends
// removes the pipe and writes its exit status to a file.
const char* const Wrapper =
    "f=$1; s=$2; shift 2; mkfifo \"$f\" || { echo 126 >\"$s\"; exit; }; \"$@\"; r=$?; rm -f \"$f\"; echo $r >\"$s.part\"; "
    "mv \"$s.part\" \"$s\"";

// The status the wrapper wrote, or -1 while the program runs.
static int StatusWritten(const std::string& status_file) {
    std::ifstream in(status_file);
    int status = -1;
    return in >> status ? status : -1;
}

Program::~Program() {
    if (input_) CloseHandle(input_);
    if (process_) {
        // Its input closed, the program ends on its own; one that does not is ended.
        bool zero = false;
        if (!Ended(process_, 5000, zero)) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    if (!status_.empty()) {
        for (int i = 0; i < 250 && StatusWritten(status_) < 0; ++i) Sleep(20);
        DeleteFileA(status_.c_str());
    }
}

bool Program::start(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    if (IsUnixProgram(program)) return start_unix(program, args, error);
    std::string line = Quoted(program);
    for (const std::string& a : args) line += " " + Quoted(a == Input ? "-" : a);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 1 << 20)) {
        error = "cannot make a pipe to it";
        return false;
    }
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
    HANDLE process = nullptr;
    const bool started = Run(line, read, process);
    CloseHandle(read);
    if (!started) {
        CloseHandle(write);
        error = "cannot start it (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    process_ = process;
    input_ = write;
    return true;
}

bool Program::start_unix(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    // In the Linux temporary folder, which Linux programs can all see. Wine numbers processes
    // in each prefix from the same start: the clock keeps the names apart.
    static std::atomic<int> made{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::string base = "/tmp/gaugehost-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" +
                             std::to_string(made++);
    const std::string fifo = base + ".fifo", status = base + ".status";
    fifo_ = DosPath(fifo);
    status_ = DosPath(status);
    if (fifo_.empty() || status_.empty()) {
        fifo_.clear();
        status_.clear();
        error = "Wine gives no Windows path for " + fifo;
        return false;
    }
    std::string line = "/bin/sh -c " + Quoted(Wrapper) + " sh " + Quoted(fifo) + " " + Quoted(status) + " " + Quoted(program);
    for (const std::string& a : args) line += " " + Quoted(a == Input ? fifo : a);
    HANDLE process = nullptr;
    if (!Run(line, nullptr, process)) {
        error = "cannot start it through /bin/sh (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (process) CloseHandle(process);
    if (std::find(args.begin(), args.end(), Input) == args.end()) return true;  // it reads no stream
    // Opening the named pipe for writing waits until the program opens it for reading (and
    // fails while the shell has yet to make it). If the program ends first, opening the pipe
    // here for reading and writing, which never waits, ends the wait.
    std::atomic<HANDLE> opened{INVALID_HANDLE_VALUE};
    std::atomic<bool> tried{false}, give_up{false};
    std::thread opener([&] {
        while (!give_up) {
            const HANDLE h = CreateFileA(fifo_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) {
                opened = h;
                break;
            }
            Sleep(10);
        }
        tried = true;
    });
    while (!tried && StatusWritten(status_) < 0) Sleep(10);
    if (!tried || StatusWritten(status_) >= 0) {
        give_up = true;
        const HANDLE both = CreateFileA(fifo_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        opener.join();
        if (both != INVALID_HANDLE_VALUE) CloseHandle(both);
        if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
        error = StatusWritten(status_) == 126 ? "cannot make the named pipe " + fifo : "it ended before it read the frames";
        return false;
    }
    opener.join();
    if (opened == INVALID_HANDLE_VALUE) {
        error = "cannot open the named pipe " + fifo + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    input_ = opened;
    return true;
}

int RunUnixProgram(const std::vector<std::string>& args, const std::string& status_file, double start_seconds,
                   const std::function<void()>& waiting) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + Quoted(a);
    HANDLE process = nullptr;
    if (!Run(line, nullptr, process)) return -1;
    if (process) CloseHandle(process);
    // Wine gives no handle to wait on: the status file is looked for, often at first and
    // more seldom as the program runs on, so that many waiting processes do not keep the
    // wineserver they share busy. The shell writes its process number first; once that
    // process is gone with no status written, nothing will write it.
    const std::string pid_file = status_file + ".pid";
    const ULONGLONG started = GetTickCount64();
    ULONGLONG looked = started;
    std::string alive;  // the shell's entry in /proc, as a Windows path
    DWORD pause = 1;
    int status;
    while ((status = StatusWritten(status_file)) < 0) {
        if (waiting) waiting();
        Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 25);
        const ULONGLONG now = GetTickCount64();
        if (now - looked < 100) continue;
        looked = now;
        if (alive.empty()) {
            std::ifstream in(pid_file);
            long pid = 0;
            if (in >> pid && pid > 0) alive = DosPath("/proc/" + std::to_string(pid));
            else if (now - started > start_seconds * 1000) break;  // the shell never began
        } else if (GetFileAttributesA(alive.c_str()) == INVALID_FILE_ATTRIBUTES) {
            status = StatusWritten(status_file);
            break;
        }
    }
    DeleteFileA(status_file.c_str());
    DeleteFileA(pid_file.c_str());
    return status < 0 ? -2 : status;
}

bool Program::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        DWORD done = 0;
        const DWORD chunk = DWORD(size > (1u << 24) ? 1u << 24 : size);
        if (!input_ || !WriteFile(input_, p, chunk, &done, nullptr) || done == 0) return false;
        p += done;
        size -= done;
    }
    return true;
}

bool Program::finish() {
    if (input_) CloseHandle(input_);
    input_ = nullptr;
    bool zero = false;
    if (process_) {
        Ended(process_, INFINITE, zero);
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (!status_.empty()) {
        int status;
        while ((status = StatusWritten(status_)) < 0) Sleep(20);
        zero = status == 0;
        DeleteFileA(status_.c_str());
        status_.clear();
    }
    fifo_.clear();
    return zero;
}

}  // namespace gaugehost
