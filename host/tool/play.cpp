// gaugehost play: a flight profile through a gauge, as an animation, a trace and a plot, and
// the trace checked against a stored one. The timing rules are the host's (host/rules.md).
#include <io.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "command.h"
#include "given.h"
#include "read/text.h"
#include "format/apng.h"
#include "format/plot_svg.h"
#include "format/trace_csv.h"
#include "format/video.h"
#include "run/flight.h"
#include "run/guard.h"
#include "format/flight_csv.h"
#include "format/output_file.h"

namespace gaugehost::tool {

namespace {

constexpr int64_t MostUpdates = 1000000;  // 15 hours at the simulator's rate

bool EndsWith(const std::string& s, const char* tail) {
    const std::string t = tail;
    if (s.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}

// Frames done and time left, on one line of a terminal, a few times a second.
class Progress {
public:
    explicit Progress(int64_t frames) : frames_(frames), on_(_isatty(_fileno(stderr))), start_(Clock::now()), shown_(start_) {}
    void at(int64_t frame) {
        if (!on_ || frame == 0) return;
        const auto now = Clock::now();
        if (now - shown_ < std::chrono::milliseconds(200)) return;
        shown_ = now;
        const double spent = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\rplay: frame %lld of %lld, %.0f s left   ", (long long)frame, (long long)frames_,
                     spent / frame * (frames_ - frame));
        std::fflush(stderr);
        drawn_ = true;
    }
    ~Progress() {
        if (drawn_) std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    using Clock = std::chrono::steady_clock;
    int64_t frames_;
    bool on_;
    bool drawn_ = false;
    Clock::time_point start_, shown_;
};

void CheckOptions(const Args& a) {
    Need(a, 1, "one module or panel");
    if (a.profile.empty()) throw UsageError("play wants --profile FILE.csv");
    if (a.output.empty() && a.trace.empty() && a.plot.empty() && a.expect.empty())
        throw UsageError("play wants something to make: -o OUT.png, --trace FILE.csv, --plot FILE.svg or --expect TRACE.csv");
    if (!a.output.empty() && !EndsWith(a.output, ".png") && !EndsWith(a.output, ".apng") && !IsVideoFile(a.output))
        throw UsageError("play writes an animated PNG (.png, .apng) or, through ffmpeg, a video or animation (.mp4, .webm, .gif, "
                         ".webp): -o wants one of those, not '" + Shown(a.output) + "'");
    if (!a.plot.empty() && !EndsWith(a.plot, ".svg")) throw UsageError("play writes its plot as SVG: --plot wants a .svg file, not '" + a.plot + "'");
    if (a.have_tolerance && a.expect.empty()) throw UsageError("--tolerance goes with --expect TRACE.csv");
}

// Where the frames go: our animated PNG, or ffmpeg, found before anything is played. The
// clip is written beside its file, as UnfinishedPath (format/output_file.h) names it, and
// takes the file's name only once it is whole: a play that fails midway (a module that
// crashes, a full disk) leaves neither a broken clip under that name nor loses the one an
// earlier run left there.
class Clip {
public:
    Clip(const std::string& path, int fps)
        : path_(path), work_(path.empty() ? "" : UnfinishedPath(path)), fps_(fps), video_(IsVideoFile(path)),
          ffmpeg_(video_ ? FindFfmpeg(path) : "") {}
    ~Clip() {
        if (work_.empty() || done_) return;
        animation_.reset();  // closes the file, or waits for ffmpeg
        video_writer_.reset();
        DeleteFileA(work_.c_str());
        GuardUnfinishedFile("");
    }
    void open(int width, int height) {
        if (path_.empty()) return;
        GuardUnfinishedFile(work_);
        if (video_) video_writer_->open(ffmpeg_, work_, path_, width, height, fps_);
        else if (!animation_->open(path_, width, height, fps_)) throw HostError(animation_->failure());
    }
    void add(const Canvas& frame) {
        if (video_) video_writer_->add(frame);
        else if (!animation_->add(frame)) throw HostError(animation_->failure());
    }
    void finish() {
        if (path_.empty()) return;
        if (!video_ && !animation_->finish()) throw HostError(animation_->failure());
        if (video_) {
            video_writer_->finish();
            GiveName(work_, path_);
        }
        done_ = true;
        GuardUnfinishedFile("");
    }

private:
    std::string path_, work_;
    int fps_;
    bool video_;
    std::string ffmpeg_;
    bool done_ = false;
    std::unique_ptr<AnimationWriter> animation_ = std::make_unique<AnimationWriter>();
    std::unique_ptr<VideoWriter> video_writer_ = std::make_unique<VideoWriter>();
};

// Each needle of every gauge, with how the trace names it: needle1, needle2, ... in walk
// order; on a panel each placement's own, after its id (vor1-small.needle2).
template <class F>
void EachNeedle(const Subject& s, F&& f) {
    for (const SubjectGauge& g : s.gauges())
        for (const NeedleState& n : g.host->needles()) f(g.prefix(), g.where(), n);
}

Trace Start(const Subject& d, const Profile& profile, int rate) {
    Trace t;
    t.gauge = d.name();
    t.profile = profile.name;
    t.rate = rate;
    t.tokens = profile.tokens;
    t.failures = profile.failures;
    std::string last;
    int n = 0;
    EachNeedle(d, [&](const std::string& prefix, const std::string& where, const NeedleState& s) {
        n = prefix == last ? n + 1 : 1;
        last = prefix;
        t.needles.push_back({prefix + "needle" + std::to_string(n), where + s.element->path, s.element->record.source.token});
    });
    return t;
}

void Record(const Subject& d, const Profile& profile, double time, const std::vector<double>& variables, Trace& t) {
    TraceRow r;
    r.time = time;
    r.variables = variables;
    r.failed = profile.failed_at(time);
    EachNeedle(d, [&](const std::string&, const std::string&, const NeedleState& s) {
        r.values.push_back(s.value);
        r.angles.push_back(s.angle);
    });
    t.rows.push_back(std::move(r));
}

// Every update of the profile, each recorded, and the animation's frames as they fall due.
Trace Fly(Subject& d, const Args& a, const Profile& profile, int rate, int fps, int64_t last_update, Clip& clip) {
    // Frame k shows the gauge as update floor(k * rate / fps) left it.
    const int64_t last_frame = last_update * fps / rate;
    Trace trace = Start(d, profile, rate);
    std::vector<double> values;
    Progress progress(a.output.empty() ? 0 : last_frame + 1);
    int64_t frame = 0;
    for (int64_t n = 0; n <= last_update; ++n) {
        const double time = UpdateTime(profile, rate, n);
        SetFlight(d, profile, time);
        d.update();
        profile.sample(time, values);
        Record(d, profile, time, values, trace);
        if (a.output.empty()) continue;
        if (frame * rate / fps == n) d.draw();
        for (; frame <= last_frame && frame * rate / fps == n; ++frame) {
            clip.add(d.picture());
            progress.at(frame);
        }
    }
    return trace;
}

// A column that no gauge reads is most often a typing slip: said, not refused.
void WarnUnread(const Subject& s, const Profile& profile) {
    const std::set<uint32_t> read = ReadTokens(s);
    for (size_t c = 0; c < profile.tokens.size(); ++c)
        if (!read.count(profile.tokens[c]))
            std::fprintf(stderr, "gaugehost: warning: %s column %d (token %u): no needle or variable of %s reads token %u\n", profile.name.c_str(),
                         profile.column_of_token(c), profile.tokens[c], s.all_gauges().c_str(), profile.tokens[c]);
    const std::set<uint32_t> listed = ListedFailures(s);
    for (size_t f = 0; f < profile.failures.size(); ++f)
        if (!listed.count(profile.failures[f]))
            std::fprintf(stderr, "gaugehost: warning: %s column %d (fail:%u): no failure list of %s names failure %u\n", profile.name.c_str(),
                         profile.column_of_failure(f), profile.failures[f], s.all_gauges().c_str(), profile.failures[f]);
}

}  // namespace

int Play(const Args& a) {
    CheckOptions(a);
    const Profile profile = ReadProfile(a.profile);
    const int rate = a.rate, fps = a.have_fps ? a.fps : DefaultPlayFps;
    const double span = profile.end() - profile.start();
    const int64_t last_update = LastUpdate(profile, rate);
    if (last_update + 1 > MostUpdates)
        throw HostError(profile.name + " lasts " + Number(span) + " s: at " + std::to_string(rate) + " updates a second that is more than " +
                        std::to_string(MostUpdates) + " updates");
    Clip clip(a.output, fps);
    const std::unique_ptr<Subject> s = Open(a);
    const NameBook names = NamesFor(a, *s);
    Load(*s, a);
    SetFlight(*s, profile, profile.start());
    s->start();
    s->settle();
    WarnUnread(*s, profile);
    WarnFrozen(*s);
    clip.open(s->picture().width, s->picture().height);
    const Trace trace = Fly(*s, a, profile, rate, fps, last_update, clip);
    s->stop();
    s->unload();
    clip.finish();
    if (!a.trace.empty()) WriteTrace(trace, a.trace);
    if (!a.plot.empty()) WritePlot(trace, names, a.plot);
    if (a.expect.empty()) return 0;
    const std::string difference = CompareTrace(trace, a.expect, a.tolerance);
    if (!difference.empty()) {
        std::printf("play: %s\n", difference.c_str());
        return StatusDiffers;
    }
    std::printf("play: %zu updates of %zu needle%s agree with %s within %s degrees\n", trace.rows.size(), trace.needles.size(),
                trace.needles.size() == 1 ? "" : "s", Shown(a.expect).c_str(), Number(a.tolerance).c_str());
    return 0;
}

}  // namespace gaugehost::tool
