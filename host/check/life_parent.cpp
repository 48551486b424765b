// The parent's side of the checking process: starts it, reads its lines, and gives each
// finding to its check.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "life.h"
#include "read/gauge_model.h"
#include "run/guard.h"
#include "run/own_streams.h"

namespace gaugehost::check {

// Runs one guarded child to its end and gathers what it writes into `output`. False comes back
// only when the child could not be started, with `error` passed to that start; a crash of the
// child is still true and is told by `outcome`.
bool RunCaptured(const std::string& arguments, std::string& output, ChildOutcome& outcome, std::string& error) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CreatePipe(&read_end, &write_end, &sa, 0);
    // `sa` makes both ends inheritable, but the child needs only the write end, so the read end is
    // taken out again.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    GuardedChild child;
    if (!child.start(arguments, nullptr, write_end, write_end, error)) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        return false;
    }
    // The child writes through its own inherited handle. With this copy closed the pipe breaks
    // once no writer is left; the peek below then fails and the loop goes on to the wait.
    CloseHandle(write_end);
    char buffer[4096];
    for (;;) {
        DWORD available = 0, got = 0;
        // ReadFile on an empty pipe would block, so it is called only when bytes are there.
        // Reading while the child runs also keeps a full pipe from stalling its writes.
        if (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available) {
            if (ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) output.append(buffer, got);
            continue;
        }
        // The child may have written between the empty peek and its end, so the pipe is drained
        // once more before leaving.
        if (child.wait(20)) {
            while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available &&
                   ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
                output.append(buffer, got);
            break;
        }
    }
    outcome = child.outcome();
    output += TakeModuleOutput(outcome.module_output);
    CloseHandle(read_end);
    return true;
}

namespace {

// What a module printed is in no report; that it printed something is said once a module,
// on stderr, so that a builder looking for it knows where to look.
void NoteModuleOutput(const std::string& module, size_t lines) {
    static SRWLOCK lock = SRWLOCK_INIT;
    static std::set<std::string> noted;
    // Returns before the insert, so a module silent in one run can still be noted after a later
    // one.
    if (!lines) return;
    AcquireSRWLockExclusive(&lock);
    const bool first = noted.insert(module).second;
    ReleaseSRWLockExclusive(&lock);
    if (first)
        std::fprintf(stderr,
                     "gaugehost: note: %s printed to its standard output or error while checked; check leaves that out "
                     "(render or info shows it, each line marked \"%s\")\n",
                     module.c_str(), ModuleOutputMark);
}

// A check the checking process names. One this side does not know is a failure of the step
// it came in (loads before any), so that nothing it says is lost.
std::optional<CheckId> Known(const std::string& name, std::optional<CheckId> current, Results& r, const std::string& what = "") {
    if (const CheckInfo* c = FindCheck(name)) return c->id;
    r[current.value_or(CheckId::Loads)].fail("the checking process names a check this host does not know, '" + name + "'" +
                                             (what.empty() ? "" : ": " + what));
    return std::nullopt;
}

Status ParseStatus(const std::string& word) {
    if (word == "passed") return Status::Passed;
    if (word == "warning") return Status::Warning;
    if (word == "failed") return Status::Failed;
    // Any other word lands here too, and ReadChildLines then files the text as a skip, without its
    // path.
    return Status::Skipped;
}

}  // namespace

// Findings go into `r` as they are read; how the process ended goes into the returned ChildEnd.
// Lines with no known prefix are ignored.
ChildEnd ReadChildLines(const std::string& output, Results& r, const std::string& label) {
    ChildEnd end;
    // A reference, so each known `begin` also updates the `begun` that RunChild blames when the
    // process dies.
    std::optional<CheckId>& current = end.begun;
    size_t at = 0;
    while (at < output.size()) {
        size_t stop = output.find('\n', at);
        // A last line cut off before its newline is still read; `at` then passes the end and the
        // loop stops.
        if (stop == std::string::npos) stop = output.size();
        std::string l = output.substr(at, stop - at);
        at = stop + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.rfind(ModuleOutputMark, 0) == 0) {
            ++end.module_lines;
        } else if (l.rfind("begin ", 0) == 0) {
            // An unknown name leaves the earlier step current, and Known has already filed the
            // failure there.
            if (auto step = Known(l.substr(6), current, r)) current = step;
        } else if (l.rfind("result ", 0) == 0) {
            // result CHECK STATUS PATH<tab>TEXT
            const size_t a = l.find(' ', 7), b = a == std::string::npos ? a : l.find(' ', a + 1);
            // In "result NAME failed P", a tab, then "T", `a` is 11, `b` 18 and `tab` 20. The path
            // runs to the first tab, so it may hold spaces or be empty. A missing separator
            // carries npos forward and the line is dropped.
            const size_t tab = b == std::string::npos ? b : l.find('\t', b + 1);
            if (tab == std::string::npos) continue;
            const std::string name = l.substr(7, a - 7), word = l.substr(a + 1, b - a - 1);
            const std::string path = l.substr(b + 1, tab - b - 1), text = l.substr(tab + 1);
            const Status status = ParseStatus(word);
            const auto check = Known(name, current, r, Joined(path, text));
            if (!check) continue;
            if (status == Status::Skipped)
                r[*check].skip(text);
            else
                r[*check].add(status, status == Status::Passed && !label.empty() ? label + ": " + text : text, path);
        } else if (l.rfind("gauge ", 0) == 0) {
            const size_t a = l.find('\t'), b = a == std::string::npos ? a : l.find('\t', a + 1);
            if (b == std::string::npos) continue;
            GaugeSummary g;
            g.index = std::atoi(l.c_str() + 6);
            g.path = GaugePath(g.index);
            g.name = l.substr(a + 1, b - a - 1);
            g.broken = l.substr(b + 1);
            end.gauges.push_back(g);
        } else if (l.rfind("stopped ", 0) == 0) {
            // The failure's text came earlier as a `result` line, so only the step is kept and
            // `what` stays empty.
            end.step = Known(l.substr(8), current, r).value_or(current.value_or(CheckId::Loads));
            end.failed_step = true;
        } else if (l.rfind("unloadable ", 0) == 0) {
            end.unloadable = true;
            end.step = current;
            end.what = l.substr(11);
        } else if (l.rfind("fatal ", 0) == 0) {
            end.what = l.substr(6);
        }
    }
    return end;
}

ChildEnd RunChild(const std::string& module, const std::string& args, Results& r, const std::string& label) {
    const std::string command = std::string(LifeCommand) + " \"" + module + "\" " + args;
    std::string output, error;
    ChildOutcome outcome;
    if (!RunCaptured(command, output, outcome, error)) {
        ChildEnd end;
        end.step = CheckId::Loads;
        end.what = "the checking process could not be started: " + error;
        return end;
    }
    ChildEnd end = ReadChildLines(output, r, label);
    NoteModuleOutput(module, end.module_lines);
    const std::optional<CheckId> current = end.begun;
    // The child's own `fatal` line wins; the guard's account serves only when the child left none.
    if (outcome.fatal() && end.what.empty()) end.what = outcome.what + (outcome.routine.empty() ? "" : " in " + outcome.routine);
    if (!end.what.empty() && !end.unloadable) {
        // A `fatal` line names no step, so the last one begun takes the blame, or loads if none
        // had.
        end.step = current.value_or(CheckId::Loads);
    } else if (outcome.status != 0 && end.what.empty()) {
        end.step = current.value_or(CheckId::Loads);
        end.what = "the checking process ended with status " + std::to_string(outcome.status) + " and no report";
    }
    return end;
}

}  // namespace gaugehost::check
