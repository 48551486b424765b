/*
 * Shows a live gauge by trading requests and replies with a child process, and starts that process
 * afresh when the gauge's file changes. Once a frame period tick moves the flight on, looks at the
 * file and, if no request is outstanding, sends the next; take_reply turns the answer into the
 * frame, rows and texts that the window asks for. Input handlers, sweep and flight all write into
 * the one request held by the server object, which is why values set by hand outlive a rebuild.
 * View makes the viewer, loads the first build through begin, runs the window and prints totals at
 * the end.
 */
#include "view.h"

#include "format/png.h"
#include "read/text.h"
#include "run/flight.h"
#include "run/guard.h"
#include "run/load.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace gaugehost::tool {

namespace {

// A file counts as written once it has not changed for this long.
constexpr DWORD SettleMs = 150;
constexpr size_t LogLines = 8;
// A sweep goes from one end of its range to the other in this many seconds.
constexpr double SweepSeconds = 4;

}  // namespace

// A variable called "Speed" with unit "kt" and reader "needle 0" gives "Speed (kt) - needle 0";
// missing parts take their punctuation with them. A token the names do not know gives the reader's
// text alone, and a failure ignores the reader.
std::string RowLabel(const NameBook& names, bool failure, uint32_t token, const std::string& reader) {
    if (failure) {
        const std::string name = names.failure_label(token);
        return name.empty() ? "failure key" : name;
    }
    const VariableName* v = names.variable(token);
    if (!v) return reader;
    return v->name + (v->unit.empty() ? "" : " (" + v->unit + ")") + (reader.empty() ? "" : " - " + reader);
}

// The arguments must hold a file name and an fps other than zero, which divides below. path_ is
// declared before names_ in the class, so it is already set when the names are chosen from it.
Viewer::Viewer(const Args& a)
    : path_(a.positional[0]), gauge_(a.gauge), names_(IsPanelPath(path_) ? NameBook() : NamesFor(a, {path_})) {
    time_limit_ = TimeLimit(time_limit_);
    // Whole milliseconds: 30 frames per second give 33, 60 give 16. More than 1000 would give 0
    // and stop sweeps from moving, hence the floor of 1.
    period_ms_ = std::max(1, 1000 / a.fps);
    ServeRequest& r = server_.request();
    r.size = a.size;
    // A scale of 0 means none was asked for, and scale_ keeps its default until a reply brings the
    // real one.
    if (a.size.scale) scale_ = a.size.scale;
    for (auto& [token, value] : a.sets) r.set(token, value);
    for (uint32_t key : a.fails) {
        r.fail(key, true);
        extra_failures_.push_back(key);
    }
    if (!a.profile.empty()) {
        flight_ = std::make_unique<Profile>(ReadProfile(a.profile));
        flight_rate_ = a.rate;
        clock_ = std::make_unique<FlightClock>(*flight_, a.rate);
        server_.fly(FullPath(a.profile), a.rate);
        // The flight's failures have rows whether the gauge lists them or not, as --fail's do.
        for (uint32_t key : flight_->failures)
            if (std::find(extra_failures_.begin(), extra_failures_.end(), key) == extra_failures_.end()) extra_failures_.push_back(key);
        // No frame has come yet, so this does not move the clock; it puts the flight's present
        // values into the request before the first build starts.
        fly();
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps viewers that run at the same time from overwriting each other's copy.
    std::string dir = std::string(temp) + "gaugehost-view-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    copy_ = dir + "\\" + FileName(path_);
}

Viewer::~Viewer() {
    // The order matters: Windows will not delete a module that a process still has loaded, and
    // will not remove a directory that is not empty.
    server_.stop();
    DeleteFileA(copy_.c_str());
    RemoveDirectoryA(copy_.substr(0, copy_.find_last_of('\\')).c_str());
}

// A failed query reads as a missing file. Two missing files compare equal, and a missing one never
// equals one that exists.
Viewer::Stamp Viewer::StampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    Stamp s;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return s;
    s.exists = true;
    // The high half is widened first, because a 32-bit value cannot be shifted by 32 bits.
    s.size = uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
    s.written = uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime;
    return s;
}

void Viewer::say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered, so without the flush a program reading it would get the line
    // late.
    std::fflush(stdout);
    note(line);
}

// The newest line is at the front; the oldest drop off the back.
void Viewer::note(const std::string& line) {
    log_.push_front(line);
    while (log_.size() > LogLines) log_.pop_back();
}

// ---------------------------------------------------------------------------------------
// Builds: the private copy, the child, the file watch.

void Viewer::reload() {
    // The old child goes first, since it has the copy loaded and CopyFileA could not write over
    // it. Stopping it leaves the request as it was, so the next build gets the same variables and
    // failures.
    server_.stop();
    starting_ = false;
    // Taken before the copy and compared again after it, which shows whether the file changed
    // while it was being read.
    const Stamp before = StampOf(path_);
    seen_ = before;
    seen_since_ = GetTickCount();
    if (!before.exists) {
        // The old stamp has to go: a file that comes back with its former size and time would
        // otherwise pass for the build already loaded, with no child running.
        loaded_ = before;
        report_ = Shown(path_) + ": no such file";
        // build_ counts the files copied whole, so an attempt that fails before that is named by
        // the number the next good copy will take.
        say("build " + std::to_string(build_ + 1) + " failed: " + report_);
        return;
    }
    const bool copied = CopyFileA(path_.c_str(), copy_.c_str(), FALSE);
    // Read at once, because the Windows call in StampOf can replace the error code.
    const DWORD error = GetLastError();
    // The copy may be part old and part new. The empty stamp set here matches no existing file, so
    // watch calls reload again after the writes stop.
    if (!(StampOf(path_) == before)) {
        // Still being written: try again once it settles.
        loaded_ = Stamp();
        return;
    }
    if (!copied) {
        // Recording the stamp even on failure keeps watch from trying the same file again every
        // tick.
        loaded_ = before;
        report_ = Shown(path_) + ": cannot be copied to " + copy_ + " (Windows error " + std::to_string(error) + ")";
        say("build " + std::to_string(build_ + 1) + " failed: " + report_);
        return;
    }
    loaded_ = before;
    ++build_;
    started_at_ = GetTickCount();
    // The start counts as a request sent, so that tick does not measure the new child's silence
    // from the last request to the old one.
    sent_at_ = started_at_;
    ServeRequest& r = server_.request();
    r.frames = paused_ ? 0 : 1;
    // The request is kept between builds, so a click left in it would be given to the new one.
    r.click = 0;
    if (!server_.start(copy_, gauge_, time_limit_)) {
        report_ = server_.report();
        say("build " + std::to_string(build_) + " failed: " + report_);
        return;
    }
    starting_ = true;
}

// Every change seen restarts the wait. Changes seen at 0, 100 and 180 ms lead to one reload, at
// 330 ms or soon after, not three.
void Viewer::watch() {
    const Stamp now = StampOf(path_);
    if (!(now == seen_)) {
        seen_ = now;
        seen_since_ = GetTickCount();
        return;
    }
    // The unsigned subtraction stays right when the tick count wraps to zero, as it does after
    // some 49 days.
    if (now == loaded_ || !now.exists || GetTickCount() - seen_since_ < SettleMs) return;
    // Lets take_reply give the time from the file's last write to the first frame, instead of from
    // the start of loading.
    change_written_ = now.written;
    reload();
}

void Viewer::fly() {
    if (!clock_) return;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const double ms = double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
    // The flight waits for the gauge's first frame, so that loading takes none of its time.
    if (flown_at_ > 0 && frames_total_ > 0) clock_->run((ms - flown_at_) / 1000);
    // Stored even when the clock was not run; otherwise the whole loading time would be added in
    // one jump once the first frame is in.
    flown_at_ = ms;
    const int64_t n = clock_->update();
    SetFlight(state(), *flight_, UpdateTime(*flight_, flight_rate_, n));
    state().flight_update = int32_t(n);
}

// The flight moves on even while the child is busy, so a slow gauge skips updates and does not
// slow the flight.
void Viewer::tick() {
    fly();
    watch();
    // Read after watch, which may have just started a build and set sent_at_. An earlier reading
    // could make the difference below wrap to a huge number and end the new child at once.
    const DWORD now = GetTickCount();
    if (server_.outstanding()) {
        // The child's own watchdog names a hung routine; this catches a child that hangs
        // outside any.
        if (now - sent_at_ > DWORD((time_limit_ + 10) * 1000)) {
            server_.stop();
            starting_ = false;
            report_ = FileName(path_) + ": gave no frame for " + Seconds((now - sent_at_) / 1000.0) + "; its process was ended";
            say("build " + std::to_string(build_) + " failed: " + report_);
        }
        return;
    }
    if (!server_.running()) return;
    sweep_step();
    ServeRequest& r = server_.request();
    // A paused view still sends, with frames at 0, so the pointer, size and changed values keep
    // reaching the child. A step is used up only when its request is made, not while waiting for a
    // reply.
    r.frames = paused_ ? (steps_ > 0 ? 1 : 0) : 1;
    if (paused_ && steps_ > 0) --steps_;
    // A waiting click sends the point where it was made, even if the pointer has since moved or
    // left.
    r.pointer_x = click_ ? click_x_ : pointer_x_;
    r.pointer_y = click_ ? click_y_ : pointer_y_;
    r.click = click_;
    click_ = false;
    if (server_.send()) {
        sent_at_ = now;
    } else if (!server_.running()) {
        // A flight sent back starts the child again, which may fail as any start may.
        report_ = server_.report();
        say("build " + std::to_string(build_) + " failed: " + report_);
    }
}

void Viewer::take_reply() {
    if (!server_.running()) return;
    const GaugeServer::Poll p = server_.poll(0);
    if (p == GaugeServer::Poll::Waiting || p == GaugeServer::Poll::Idle) return;
    if (p == GaugeServer::Poll::Ended) {
        starting_ = false;
        report_ = server_.report();
        say("build " + std::to_string(build_) + " failed: " + report_);
        return;
    }
    const ServeReply& rep = server_.reply();
    // A reply without a picture is dropped whole: the last good frame stays, and a build still
    // starting goes on counting as such.
    if (rep.frame_width <= 0 || rep.frame_height <= 0) return;
    frame_.width = rep.frame_width;
    frame_.height = rep.frame_height;
    // The copy belongs to the viewer, so the picture stays in the window after its child has
    // ended. The size is widened before multiplying to avoid int overflow.
    frame_.pixels.assign(server_.pixels(), server_.pixels() + size_t(rep.frame_width) * rep.frame_height);
    // The scale comes from the reply, not from what was asked, because pointer uses it to map
    // window points onto this very frame.
    scale_ = Scale(rep.scale_x, rep.scale_y);
    hover_area_ = rep.hover_area;
    needles_.clear();
    // The count is capped at the length of the array. Two needles read like "12.50  -3.00
    // (frozen)".
    for (uint32_t i = 0; i < std::min<uint32_t>(rep.needle_count, ServeNeedles); ++i) {
        char b[48];
        std::snprintf(b, sizeof b, "%s%.2f%s", needles_.empty() ? "" : "  ", rep.needles[i].angle, rep.needles[i].frozen ? " (frozen)" : "");
        needles_ += b;
    }
    const DWORD now = GetTickCount();
    // Done once per build, on its first picture: the gauge's description is taken over and the
    // rows are made anew, which ends the life of any Row pointer held from before.
    if (starting_) {
        starting_ = false;
        info_ = server_.info();
        have_info_ = true;
        report_.clear();
        rows_.clear();
        for (uint32_t i = 0; i < info_.variable_count; ++i)
            rows_.push_back({false, info_.variables[i].token, RowLabel(names_, false, info_.variables[i].token, info_.variables[i].reader),
                             info_.variables[i].low, info_.variables[i].high});
        // The gauge's own failures come first, then those from the arguments and the flight that
        // it does not list, so no extra key gets a second row.
        std::vector<uint32_t> keys(info_.failures, info_.failures + info_.failure_count);
        for (uint32_t k : extra_failures_)
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        for (uint32_t k : keys) rows_.push_back({true, k, RowLabel(names_, true, k, "")});
        // Keeps the selection at the same position, or at the last row if the new build has fewer.
        // With no rows it becomes -1, for which row returns null.
        selected_ = std::min<int>(selected_, int(rows_.size()) - 1);
        // File times count 100 ns steps, so a difference of 12,500,000 divided by 1e7 is 1.25 s.
        std::string when = change_written_ ? Seconds((Now100ns() - change_written_) / 1e7) + " after the file's last write"
                                           : Seconds((now - started_at_) / 1000.0) + " after loading began";
        change_written_ = 0;
        const std::string which = info_.gauge_count > 1 ? " (index " + std::to_string(info_.gauge_index) + " of " +
                                  std::to_string(info_.gauge_count) + " gauges; --gauge picks another)" : "";
        say("build " + std::to_string(build_) + ": " + FileName(path_) + ", gauge \"" + info_.gauge + "\"" + which + ", " +
            std::to_string(info_.width) + " by " + std::to_string(info_.height) + "; first frame " + when);
    }
    if (rep.clicked_area >= 0 && rep.clicked_area < int(info_.area_count)) {
        char line[160];
        const MouseArea& m = info_.areas[rep.clicked_area];
        // A click that sends an event is also printed on the output; one that sends none goes only
        // into the log, with the flags that tell why.
        if (rep.clicked_event)
            std::snprintf(line, sizeof line, "event 0x%X from %s[%d], click at (%d, %d)", rep.clicked_event, MouseAreasPath,
                          rep.clicked_area, click_x_, click_y_);
        else
            std::snprintf(line, sizeof line, "click at (%d, %d): %s[%d] sends no event (event 0x%X, mouse flags 0x%X)", click_x_,
                          click_y_, MouseAreasPath, rep.clicked_area, m.event_id, m.mouse_flags);
        if (rep.clicked_event)
            say(line);
        else
            note(line);
    }
    ++frames_total_;
    if (!first_frame_) first_frame_ = now;
    last_frame_ = now;
    std::vector<double> angles;
    for (uint32_t i = 0; i < std::min<uint32_t>(rep.needle_count, ServeNeedles); ++i) angles.push_back(rep.needles[i].angle);
    count_turning(angles, now);
    // Holds the arrival times of the last two seconds, from which status works out the current
    // rate.
    shown_.push_back(now);
    while (!shown_.empty() && now - shown_.front() > 2000) shown_.pop_front();
}

// Angles are compared exactly, so the smallest movement counts, and so does a change in the number
// of needles. The first frame has nothing to be compared with and does not count.
void Viewer::count_turning(const std::vector<double>& angles, DWORD now) {
    if (!angles_.empty() && angles != angles_) {
        ++turning_frames_;
        if (!first_turning_) first_turning_ = now;
        last_turning_ = now;
    }
    angles_ = angles;
}

// ---------------------------------------------------------------------------------------
// The panel: rows of variables and failures.

const Viewer::Row* Viewer::row() const {
    // The pointer goes into rows_ and must not be kept past the next rebuild of the rows.
    return selected_ >= 0 && selected_ < int(rows_.size()) ? &rows_[selected_] : nullptr;
}

double Viewer::value(const Row& r) const { return state().get(r.token); }

void Viewer::set_selected(double v) {
    const Row* r = row();
    if (!r || r->failure || !std::isfinite(v)) return;
    // The flag word must be a whole number that fits 32 bits, because toggle converts it to
    // uint32_t and a double outside that range has no defined result. 3.7 becomes 3 and -2 becomes
    // 0.
    if (r->token == FlagWordToken) v = std::clamp(std::floor(v), 0.0, 4294967295.0);
    state().set(r->token, v);
}

// What a step means depends on the row: a failure flips whichever the sign, the flag word moves
// its bit cursor by one whatever the size, and other variables add the steps to their value. A
// positive step lowers the bit, from 3 to 2, and the cursor stops at 0 and 31.
void Viewer::change(double steps) {
    const Row* r = row();
    if (!r) return;
    if (r->failure) return toggle();
    if (r->token == FlagWordToken) {
        bit_ = std::clamp(bit_ - int(steps > 0 ? 1 : -1), 0, 31);
        return;
    }
    set_selected(value(*r) + steps);
}

void Viewer::toggle() {
    const Row* r = row();
    if (!r) return;
    if (r->failure) {
        state().fail(r->token, !failed(r->token));
        return;
    }
    // With bit_ at 3, a word of 5 becomes 13 and, toggled again, 5. Variables other than the flag
    // word have nothing to toggle.
    if (r->token == FlagWordToken) set_selected(double(uint32_t(value(*r)) ^ (1u << bit_)));
}

// Goes on from the variable's present value by a fixed step per call, not by measured time, so a
// gauge slow to answer also slows its sweep. From 0 to 360 at 33 ms a step is 2.97.
void Viewer::sweep_step() {
    if (!sweep_ || paused_) return;
    const double span = sweep_high_ - sweep_low_;
    // Written this way round so that a span that is not a number is refused along with an empty or
    // reversed range.
    if (!(span > 0)) return;
    double v = state().get(sweep_token_) + sweep_direction_ * span * period_ms_ / (SweepSeconds * 1000);
    // An overshoot is cut to the end, not reflected, so both ends are shown exactly. A value that
    // starts outside the range is pulled to the nearer end in the same way.
    if (v >= sweep_high_) v = sweep_high_, sweep_direction_ = -1;
    if (v <= sweep_low_) v = sweep_low_, sweep_direction_ = 1;
    state().set(sweep_token_, v);
}

// The text is taken and cleared before anything can return, so the next entry starts empty. Empty
// text or text that is not a number leaves the variable unchanged.
void Viewer::commit_typing() {
    typing_ = false;
    double v = 0;
    std::string t = typed_;
    typed_.clear();
    if (t.empty()) return;
    if (!ParseNumber(t, v)) {
        note("not a number: '" + t + "'");
        return;
    }
    set_selected(v);
}

void Viewer::save() {
    if (frame_.pixels.empty()) return;
    std::string stem = FileName(path_);
    if (const size_t dot = stem.rfind(".gau"); dot != std::string::npos) stem.erase(dot);
    std::string name;
    // Takes the first free number after the last one tried, so earlier pictures stay: with 001 and
    // 002 on disk, the first save writes 003. The name has no directory, so the file goes to the
    // current one.
    for (;;) {
        char b[32];
        std::snprintf(b, sizeof b, "-view-%03d.png", ++saved_);
        name = stem + b;
        if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    }
    try {
        WritePng(frame_, name);
        say("saved " + name + " (" + std::to_string(frame_.width) + " by " + std::to_string(frame_.height) + ")");
    } catch (const HostError& e) {
        // A picture that cannot be written is reported and the view goes on.
        say(e.what());
    }
}

// ---------------------------------------------------------------------------------------
// Input. The keys are view_keys.cpp's table.

void Viewer::wheel(int notches, bool shift) {
    const Row* r = row();
    // Failures and the flag word are left out, because there change would flip the failure or move
    // the bit cursor at every notch.
    if (r && !r->failure && r->token != FlagWordToken) change(notches * (shift ? 10 : 1));
}

void Viewer::rescale(double k) {
    // This replaces the whole size, so any other way of sizing given at the start is dropped.
    // scale_ waits for the reply, as the frame in the window still has the old scale.
    if (zoomable()) state().size = GaugeSize{.scale = k};
}

void Viewer::pointer(int x, int y, bool click) {
    const bool inside = have_info_ && x >= 0 && y >= 0 && x < frame_.width && y < frame_.height;
    if (click_ && !click) return;  // keep the click's point until it is sent
    const PixelPoint g = GaugePixel(scale_, x, y);
    // -1 stands for a pointer outside the frame, here and in the hover methods; a click there is
    // ignored.
    pointer_x_ = inside ? g.x : -1;
    pointer_y_ = inside ? g.y : -1;
    if (click && inside) {
        click_ = true;
        click_x_ = pointer_x_;
        click_y_ = pointer_y_;
    }
}

void Viewer::panel_click(int index, int bit) {
    if (index >= 0 && index < int(rows_.size())) {
        selected_ = index;
        if (rows_[index].failure) toggle();
    }
    if (bit >= 0 && bit < 32) {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (!rows_[i].failure && rows_[i].token == FlagWordToken) selected_ = int(i);
        // Set before toggle, which flips bit_ of the selected row; that is also why the flag
        // word's row is selected first.
        bit_ = bit;
        toggle();
    }
}

// ---------------------------------------------------------------------------------------
// What the window shows in words.

std::vector<ViewContent::Paragraph> Viewer::readout() const {
    if (needles_.empty()) return {};
    return {{"needle angles (degrees, clockwise)", true}, {needles_}};
}

// Times are counted from the flight's start: at 25 s in a flight from 10 s to 70 s the text begins
// "15.00 s of 60.00 s". Without a flight both outputs are left untouched.
bool Viewer::timeline(double& at, std::string& words) const {
    if (!clock_) return false;
    at = clock_->fraction();
    char b[160];
    std::snprintf(b, sizeof b, "%s of %s   update %lld of %lld   %sx   %s", Seconds(clock_->time() - flight_->start()).c_str(),
                  Seconds(flight_->end() - flight_->start()).c_str(), (long long)clock_->update(), (long long)clock_->last_update(),
                  Number(clock_->speed()).c_str(), clock_->paused() ? "paused (, . step)" : "playing");
    words = FileName(flight_->name) + "   " + b;
    return true;
}

void Viewer::seek(double fraction, bool press) {
    if (!clock_) return;
    // Moves only the clock; the values of the new update enter the request at the next tick,
    // through fly, even if the clock is paused.
    clock_->seek_fraction(fraction);
    char b[96];
    std::snprintf(b, sizeof b, "flight at %s, update %lld of %lld", Seconds(clock_->time() - flight_->start()).c_str(),
                  (long long)clock_->update(), (long long)clock_->last_update());
    // A click is said on the output, for whoever drives the view; a drag only in the log.
    if (press)
        say(b);
    else
        note(b);
}

std::string Viewer::title() const {
    std::string t = "gaugehost view: " + FileName(path_);
    if (have_info_) t += std::string(", gauge ") + info_.gauge;
    if (!report_.empty()) t += " (build failed)";
    return t;
}

std::string Viewer::status() const {
    char b[160];
    double rate = 0;
    // Counts the gaps between frames, one fewer than the frames: 61 frames over 2000 ms give 30.0.
    // The lower bound of 1 avoids dividing by zero when all came in the same tick.
    if (shown_.size() > 1) rate = (shown_.size() - 1) * 1000.0 / std::max<DWORD>(1, shown_.back() - shown_.front());
    if (!server_.running())
        std::snprintf(b, sizeof b, "build %d   %sx   waiting for the next build (r reloads)", build_, ScaleText(scale_).c_str());
    else
        std::snprintf(b, sizeof b, "build %d   %.1f frames/s   %sx   %s%s", build_, rate, ScaleText(scale_).c_str(),
                      clock_ ? "flight" : paused_ ? "paused (n steps)" : "running", starting_ ? "   starting..." : "");
    std::string s = b;
    if (sweep_) {
        std::snprintf(b, sizeof b, "   sweeping %u over %g..%g", sweep_token_, sweep_low_, sweep_high_);
        s += b;
    }
    return s;
}

bool Viewer::hover_box(int& x, int& y, int& w, int& h) const {
    const MouseArea* m = hover_area();
    // Areas of other kinds get no outline. The box is scaled to window pixels, and the outputs
    // keep their values when the result is false.
    if (!m || m->area_kind != MouseSubArea) return false;
    const PanelBox b = FrameBox(m->box, scale());
    x = b.x, y = b.y, w = b.width, h = b.height;
    return true;
}

// Gives the window something to wake on while a reply is due. The process handle is there so that
// a child that dies without answering also ends the wait; both handles remain the server's.
int Viewer::waits(void** handles, int most) {
    if (!server_.outstanding() || most < 2) return 0;
    int n = 0;
    handles[n++] = server_.reply_event();
    if (server_.process()) handles[n++] = server_.process();
    return n;
}

const MouseArea* Viewer::hover_area() const {
    // hover_area_ comes from the last reply and can lag behind the pointer or belong to an earlier
    // build, so it is checked against the current description before use.
    if (!have_info_ || hover_area_ < 0 || hover_area_ >= int(info_.area_count) || pointer_x_ < 0) return nullptr;
    return &info_.areas[hover_area_];
}

std::string Viewer::hover() const {
    if (pointer_x_ < 0) return "";
    char b[200];
    const MouseArea* m = hover_area();
    if (!m) {
        std::snprintf(b, sizeof b, "(%d, %d): no mouse area", pointer_x_, pointer_y_);
        return b;
    }
    std::string where = hover_area_ == 0 ? "the whole gauge"
                                          : std::to_string(m->box.x) + ", " + std::to_string(m->box.y) + ", " +
                                                std::to_string(m->box.width) + " by " + std::to_string(m->box.height);
    const std::string cursor = m->cursor == -1 ? "arrow (none, -1)" : "hand (code " + std::to_string(m->cursor) + ")";
    // An event id of 0 means no event; an id with mouse_flags 0 is shown, but marked as never
    // sent.
    const std::string event = !m->event_id ? "none" : m->mouse_flags ? Hex(m->event_id) : Hex(m->event_id) + ", never sent: mouse_flags 0";
    std::snprintf(b, sizeof b, "(%d, %d): %s[%d] %s  cursor %s  help %s  event %s", pointer_x_, pointer_y_, MouseAreasPath, hover_area_,
                  where.c_str(), cursor.c_str(), m->help_id ? Hex(m->help_id).c_str() : "none", event.c_str());
    return b;
}

// ---------------------------------------------------------------------------------------

namespace {

// Under Wine a window goes to the X server that DISPLAY names; without one, Wine may still
// hand out a window nobody sees. Windows itself always has its desktop.
void RequireDisplay() {
    // Wine's ntdll exports this function and Windows' own does not, so its absence means there is
    // nothing to check.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return;
    char display[256];
    // The call returns 0 for a variable that is unset or empty. A value too long for the buffer
    // returns the size needed, which is not 0 and so still counts as a display.
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) || GetEnvironmentVariableA("WAYLAND_DISPLAY", display, sizeof display))
        return;
    throw HostError("view cannot open a window: no display (DISPLAY is not set); run it in an X session, or under "
                    "a virtual X server: xvfb-run -a ./gaugehost view MODULE");
}

}  // namespace

int View(const Args& a) {
    Need(a, 1, "one module or panel");
    RequireDisplay();
    if (a.size.scale > ViewLargestScale)
        throw UsageError("view wants --scale from " + ScaleText(SmallestScale) + " to " + ScaleText(ViewLargestScale) + ", not " +
                         ScaleText(a.size.scale));
    // A file missing at the start is an error that ends the command; one that vanishes later only
    // fails a build, and the view waits for it.
    if (GetFileAttributesA(a.positional[0].c_str()) == INVALID_FILE_ATTRIBUTES)
        throw HostError(Shown(a.positional[0]) + ": no such file");
    std::unique_ptr<Viewer> one = WhatIsGiven(a.positional[0]) == Given::Panel ? std::make_unique<PanelViewer>(a) : std::make_unique<Viewer>(a);
    Viewer& viewer = *one;
    // Kept out of the constructor because reload is virtual: called from Viewer's constructor, it
    // would not reach PanelViewer's version.
    viewer.begin();
    const DWORD began = GetTickCount();
    const int status = RunWindow(viewer, a.fps);
    // Runs from the first frame to the last, so loading does not lower the rate: 301 frames over
    // 10 s give 30.0. The time printed beside it covers the whole window run.
    const double seconds = (viewer.last_frame_ - viewer.first_frame_) / 1000.0;
    std::printf("view: %llu frames in %.1f s, %.1f per second; %d build%s", (unsigned long long)viewer.frames_total_,
                (GetTickCount() - began) / 1000.0, seconds > 0 ? (viewer.frames_total_ - 1) / seconds : 0.0, viewer.build_,
                viewer.build_ == 1 ? "" : "s");
    const double turning = (viewer.last_turning_ - viewer.first_turning_) / 1000.0;
    // Fewer than two turning frames leave no span to divide by, so this part is left out.
    if (turning > 0)
        std::printf("; %llu with needles turning, %.1f per second", (unsigned long long)viewer.turning_frames_,
                    (viewer.turning_frames_ - 1) / turning);
    std::printf("\n");
    std::fflush(stdout);
    return status;
}

}  // namespace gaugehost::tool
