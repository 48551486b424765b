/*
 * Runs the gaugehost program as a child process and hands back its exit status with everything it
 * printed. Both output streams go to temporary files, which are read back whole once the child has
 * ended and then deleted.
 */
#include "run_tool.h"

#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the CR LF line ends as written; callers that compare text strip them with
// Unix.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ToolRun Gaugehost(const std::string& args) {
    char dir[MAX_PATH], out_path[MAX_PATH], err_path[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "gho", 0, out_path);
    GetTempFileNameA(dir, "ghe", 0, err_path);
    // TRUE makes both file handles inheritable, which the child needs to write through them.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(out_path, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(err_path, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::string command = std::string("\"") + GAUGEHOST_EXE + "\" " + args;
    ToolRun r;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 100000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        GetExitCodeProcess(pi.hProcess, &r.status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    } else {
        // 98 marks a child that never started; both texts are then empty.
        r.status = 98;
    }
    CloseHandle(out);
    CloseHandle(err);
    r.out = ReadAll(out_path);
    r.err = ReadAll(err_path);
    DeleteFileA(out_path);
    DeleteFileA(err_path);
    return r;
}

