// The parent's side of the checking process: starts it, reads its lines, and gives each
// finding to its check.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "life.h"

namespace gaugehost::check {

namespace {

constexpr DWORD ChildLimitMs = 120000;

// Runs `command` with its output in a pipe; returns false when it could not start.
bool RunCaptured(const std::string& command, std::string& output, DWORD& status, bool& timed_out, DWORD& error) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CreatePipe(&read_end, &write_end, &sa, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        error = GetLastError();
        CloseHandle(read_end);
        CloseHandle(write_end);
        return false;
    }
    CloseHandle(write_end);
    const DWORD started = GetTickCount();
    timed_out = false;
    char buffer[4096];
    for (;;) {
        DWORD available = 0, got = 0;
        if (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available) {
            if (ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) output.append(buffer, got);
            continue;
        }
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available &&
                   ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
                output.append(buffer, got);
            break;
        }
        if (GetTickCount() - started > ChildLimitMs) {
            TerminateProcess(pi.hProcess, 4);
            timed_out = true;
            break;
        }
    }
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(read_end);
    return true;
}

// A word other than these three becomes Skipped, so an unfamiliar status is not taken for a pass.
Status ParseStatus(const std::string& word) {
    if (word == "passed") return Status::Passed;
    if (word == "warning") return Status::Warning;
    if (word == "failed") return Status::Failed;
    return Status::Skipped;
}

}  // namespace

ChildEnd RunChild(const std::string& module, const std::string& args, Results& r, const std::string& label) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string command = std::string("\"") + self + "\" " + LifeCommand + " \"" + module + "\" " + args;
    std::string output;
    DWORD status = 0, error = 0;
    bool timed_out = false;
    ChildEnd end;
    if (!RunCaptured(command, output, status, timed_out, error)) {
        end.step = "loads";
        end.what = "the checking process could not be started (Windows error " + std::to_string(error) + ")";
        return end;
    }
    std::string current;
    size_t at = 0;
    while (at < output.size()) {
        size_t stop = output.find('\n', at);
        if (stop == std::string::npos) stop = output.size();
        std::string l = output.substr(at, stop - at);
        at = stop + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.rfind("begin ", 0) == 0) {
            current = l.substr(6);
        } else if (l.rfind("result ", 0) == 0) {
            // result CHECK STATUS PATH<tab>TEXT
            const size_t a = l.find(' ', 7), b = a == std::string::npos ? a : l.find(' ', a + 1);
            const size_t tab = b == std::string::npos ? b : l.find('\t', b + 1);
            if (tab == std::string::npos) continue;
            const std::string check = l.substr(7, a - 7), word = l.substr(a + 1, b - a - 1);
            const std::string path = l.substr(b + 1, tab - b - 1), text = l.substr(tab + 1);
            const Status status = ParseStatus(word);
            if (status == Status::Skipped)
                r[check].skip(text);
            else
                r[check].add(status, status == Status::Passed && !label.empty() ? label + ": " + text : text, path);
        } else if (l.rfind("gauge ", 0) == 0) {
            const size_t a = l.find('\t'), b = a == std::string::npos ? a : l.find('\t', a + 1);
            if (b == std::string::npos) continue;
            GaugeSummary g;
            g.index = std::atoi(l.c_str() + 6);
            g.path = "Linkage.gauges[" + std::to_string(g.index) + "]";
            g.name = l.substr(a + 1, b - a - 1);
            g.broken = l.substr(b + 1);
            end.gauges.push_back(g);
        } else if (l.rfind("stopped ", 0) == 0) {
            end.step = l.substr(8);
            end.failed_step = true;
        } else if (l.rfind("unloadable ", 0) == 0) {
            end.unloadable = true;
            end.step = current;
            end.what = l.substr(11);
        } else if (l.rfind("fatal ", 0) == 0) {
            end.what = l.substr(6);
        }
    }
    if (timed_out && end.what.empty()) end.what = "hung, and was ended after " + std::to_string(ChildLimitMs / 1000) + " s";
    if (!end.what.empty() && !end.unloadable) {
        end.step = current.empty() ? "loads" : current;
    } else if (status != 0 && end.what.empty()) {
        end.step = current.empty() ? "loads" : current;
        end.what = "the checking process ended with status " + std::to_string(status) + " and no report";
    }
    return end;
}

}  // namespace gaugehost::check
