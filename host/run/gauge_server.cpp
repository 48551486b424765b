#include "gauge_server.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "read/text.h"
#include "run/crash.h"
#include "run/flight.h"
#include "run/gauge_host.h"
#include "run/guard.h"
#include "run/reach_watch.h"
#include "run/services.h"

namespace gaugehost {

// The shared block: the state words and records first, the frame from PixelOffset on.
struct GaugeServer::Shared {
    enum : uint32_t { Starting = 0, Serving = 1, Ended = 2 };
    volatile uint32_t state;
    ServeRequest request;
    ServeInfo info;
    ServeReply reply;
    char report[1024];
    char flight[1024];                 // the profile the child flies, empty for none
    int32_t flight_rate;
};

namespace {

// Rounds the header's size up to a multiple of 4096, so 5000 bytes would put the pixels at 8192.
// Both processes compute it from the same struct, so the two sides must be built with the same
// layout.
constexpr size_t PixelOffset = (sizeof(GaugeServer::Shared) + 4095) & ~size_t(4095);
constexpr size_t SharedBytes = PixelOffset + ServeFramePixels * 4;

uint32_t* PixelsOf(void* shared) { return reinterpret_cast<uint32_t*>(static_cast<char*>(shared) + PixelOffset); }

// Cuts text that does not fit and ends it with a null, so a 64-byte field keeps 63 characters. The
// size must be at least 1, or size - 1 wraps around.
void Copy(char* to, size_t size, const std::string& from) {
    const size_t n = std::min(size - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = 0;
}

// The caller creates the objects and the child opens them by these names, for example
// gaugehost-1234-1-frame, so both sides must build them here.
std::string Names(const std::string& name, const char* what) { return "gaugehost-" + name + "-" + what; }

}  // namespace

// Each token appears once: a known one gets the new value in place, a new one goes at the end.
// With ServeVariables tokens already held, a new one is dropped without notice.
void ServeRequest::set(uint32_t token, double value) {
    for (uint32_t i = 0; i < variable_count; ++i)
        if (variables[i].token == token) {
            variables[i].value = value;
            return;
        }
    if (variable_count < ServeVariables) variables[variable_count++] = {token, value};
}

double ServeRequest::get(uint32_t token, double otherwise) const {
    for (uint32_t i = 0; i < variable_count; ++i)
        if (variables[i].token == token) return variables[i].value;
    return otherwise;
}

bool ServeRequest::failed(uint32_t key) const {
    return std::find(failures, failures + failure_count, key) != failures + failure_count;
}

// Turning on a key that is already on, or off one that is not there, changes nothing. A key beyond
// ServeFailures is dropped.
void ServeRequest::fail(uint32_t key, bool on) {
    uint32_t* end = failures + failure_count;
    uint32_t* at = std::find(failures, end, key);
    if (on && at == end && failure_count < ServeFailures) failures[failure_count++] = key;
    if (!on && at != end) {
        // Closes the gap and keeps the order: removing 7 from 5, 7, 9 shifts 9 down and leaves 5,
        // 9 with a count of 2.
        std::copy(at + 1, end, at);
        --failure_count;
    }
}

// ---------------------------------------------------------------------------------------
// The caller's side.

namespace {
// Numbers the servers of this process, so that two of them never share names for their memory and
// events.
int g_servers = 0;
}  // namespace

GaugeServer::GaugeServer() {
    // The process id must come first: RunServer reads it back from the front of the name to find
    // its caller.
    name_ = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++g_servers);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(SharedBytes), Names(name_, "frame").c_str());
    if (!mapping_) throw HostError("cannot make the shared frame memory (Windows error " + std::to_string(GetLastError()) + ")");
    shared_ = static_cast<Shared*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, SharedBytes));
    if (!shared_) throw HostError("cannot map the shared frame memory (Windows error " + std::to_string(GetLastError()) + ")");
    // Auto reset: one SetEvent in send() lets the child through its wait once, so each request is
    // served once.
    request_event_ = CreateEventA(nullptr, FALSE, FALSE, Names(name_, "request").c_str());
    // Manual reset, so that a caller may wait on it and poll() still sees it afterwards.
    reply_event_ = CreateEventA(nullptr, TRUE, FALSE, Names(name_, "reply").c_str());
    state_.size = GaugeSize{};
    // Puts the pointer outside the gauge until the caller places it.
    state_.pointer_x = state_.pointer_y = -1;
}

GaugeServer::~GaugeServer() {
    // The child must be stopped before the block and events it shares are closed on this side.
    stop();
    if (shared_) UnmapViewOfFile(shared_);
    for (void* h : {mapping_, request_event_, reply_event_})
        if (h) CloseHandle(h);
}

// The caller changes its own copy at any time; send() copies it into the shared block, which
// the child reads only between a request and its reply.
ServeRequest& GaugeServer::request() { return state_; }

bool GaugeServer::start(const std::string& module, const std::string& gauge, double time_limit) {
    return launch(module, gauge.empty() ? "" : " \"" + gauge + "\"", time_limit);
}

bool GaugeServer::start_at(const std::string& module, int gauge_index, double time_limit) {
    return launch(module, " --index " + std::to_string(gauge_index), time_limit);
}

void GaugeServer::fly(const std::string& profile, int rate) {
    flight_ = profile;
    flight_rate_ = rate;
}

bool GaugeServer::launch(const std::string& module, const std::string& choice, double time_limit) {
    stop();
    report_.clear();
    module_ = module;
    choice_ = choice;
    time_limit_ = time_limit;
    if (flight_.size() >= sizeof shared_->flight) {
        report_ = "the flight's path is longer than " + std::to_string(sizeof shared_->flight - 1) + " characters: " + flight_;
        return false;
    }
    Copy(shared_->flight, sizeof shared_->flight, flight_);
    shared_->flight_rate = flight_rate_;
    flown_ = state_.flight_update;
    const size_t slash = module.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? "." : module.substr(0, slash);
    const std::string file = slash == std::string::npos ? module : module.substr(slash + 1);
    shared_->state = Shared::Starting;
    shared_->report[0] = 0;
    shared_->request = state_;
    ResetEvent(request_event_);
    ResetEvent(reply_event_);

    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", time_limit);
    const std::string command = std::string(ServeCommand) + " " + name_ + " \"" + file + "\" " + limit + choice;
    auto child = std::make_unique<GuardedChild>();
    std::string error;
    if (!child->start(command, nullptr, nullptr, nullptr, error, dir, CREATE_NO_WINDOW)) {
        report_ = "cannot start the gauge's process: " + error;
        return false;
    }
    child_ = std::move(child);
    outstanding_ = true;  // the child answers the request it starts with
    return true;
}

bool GaugeServer::send() {
    if (outstanding_ || !child_) return false;
    if (!flight_.empty() && state_.flight_update < flown_) return launch(module_, choice_, time_limit_);
    flown_ = state_.flight_update;
    ++state_.sequence;
    shared_->request = state_;
    state_.click = 0;  // a click is sent once
    outstanding_ = true;
    ResetEvent(reply_event_);
    SetEvent(request_event_);
    return true;
}

GaugeServer::Poll GaugeServer::poll(unsigned wait_ms) {
    if (!child_) return Poll::Ended;
    // With nothing outstanding the child's process is not looked at, so a child that ends between
    // requests is noticed at the first poll() after the next send().
    if (!outstanding_) return Poll::Idle;
    HANDLE handles[2] = {reply_event_, child_->process()};
    // If both are signalled the lower index wins, so a reply finished just before the child ended
    // is still delivered.
    const DWORD w = WaitForMultipleObjects(2, handles, FALSE, wait_ms);
    if (w == WAIT_OBJECT_0) {
        outstanding_ = false;
        return Poll::Ready;
    }
    if (w == WAIT_OBJECT_0 + 1) return ended();
    return Poll::Waiting;
}

// The child's own report when it wrote one; else what its guard saw (a routine that ran
// when it died).
GaugeServer::Poll GaugeServer::ended() {
    // The process has already ended, so this returns at once. The outcome must be read before
    // child_ is reset, since it needs the process handle and the guard's block.
    child_->wait(INFINITE);
    const ChildOutcome o = child_->outcome();
    if (shared_->state == Shared::Ended && shared_->report[0])
        report_ = shared_->report;
    else if (o.fatal())
        report_ = o.line();
    else
        report_ = "the gauge's process ended with status " + std::to_string(o.status);
    child_.reset();
    outstanding_ = false;
    return Poll::Ended;
}

// True until poll() or stop() lets go of the child, even if its process has ended meanwhile.
bool GaugeServer::running() const { return child_ != nullptr; }

void* GaugeServer::process() const { return child_ ? child_->process() : nullptr; }

// The shared block stays mapped, so info(), reply() and pixels() can still be read; the report is
// left as it was.
void GaugeServer::stop() {
    if (!child_) return;
    TerminateProcess(child_->process(), 1);
    WaitForSingleObject(child_->process(), 10000);
    child_.reset();
    outstanding_ = false;
}

const ServeInfo& GaugeServer::info() const { return shared_->info; }
const ServeReply& GaugeServer::reply() const { return shared_->reply; }
const uint32_t* GaugeServer::pixels() const { return PixelsOf(shared_); }

// ---------------------------------------------------------------------------------------
// The child's side.

namespace {

// Every host variable the gauge reads, needles' sources first, and its own variables, the
// tokens InitializeVariable received.
void Describe(GaugeHost& host, const std::vector<uint32_t>& own, ServeInfo& info) {
    const GaugeInfo& m = host.gauge();
    Copy(info.gauge, sizeof info.gauge, m.gauge_name);
    info.gauge_index = m.index;
    info.gauge_count = int32_t(host.model().gauges.size());
    info.width = host.width();
    info.height = host.height();
    info.default_width = m.header.default_width;
    info.variable_count = 0;
    std::set<uint32_t> scaled;  // tokens whose range comes from a scale
    // Adds a token or merges it into its existing entry. A token with no scale covers 0 to 360.
    // The first real scale replaces that default and later ones widen it, so scales of 0 to 100
    // and 50 to 200 give 0 to 200.
    auto add = [&](uint32_t token, bool is_own, const std::string& reader, const std::vector<ScalePoint>& scale) {
        for (uint32_t i = 0; i < info.variable_count; ++i)
            if (info.variables[i].token == token) {
                auto& v = info.variables[i];
                if (!scale.empty()) {
                    const double low = scale.front().scale_value, high = scale.back().scale_value;
                    v.low = scaled.count(token) ? std::min(v.low, low) : low;
                    v.high = scaled.count(token) ? std::max(v.high, high) : high;
                    scaled.insert(token);
                }
                // Joins the readers: "needle 1" followed by "needle 3" becomes "needles 1, 3", and
                // a further "needle 4" gives "needles 1, 3, 4". A module variable added to "needle
                // 1" gives "needle 1, variable", and the entry keeps own at 0.
                std::string r = info.variables[i].reader;
                if (r.rfind("needle ", 0) == 0 && !is_own) r = "needles " + r.substr(7);
                Copy(info.variables[i].reader, sizeof info.variables[i].reader, r + ", " + reader.substr(reader.find(' ') + 1));
                return;
            }
        // A full table turns away new tokens only; those already listed are still merged above.
        if (info.variable_count == ServeVariables) return;
        auto& v = info.variables[info.variable_count++];
        v.token = token;
        v.own = is_own;
        Copy(v.reader, sizeof v.reader, reader);
        v.low = scale.empty() ? 0 : scale.front().scale_value;
        v.high = scale.empty() ? 360 : scale.back().scale_value;
        if (!scale.empty()) scaled.insert(token);
    };
    int needle = 0;
    std::set<uint32_t> keys;
    info.failure_count = 0;
    for (const ElementInfo& e : m.elements) {
        for (const FailureEntry& f : e.failures)
            if (keys.insert(f.failure_key).second && info.failure_count < ServeFailures) info.failures[info.failure_count++] = f.failure_key;
        if (!e.needle) continue;
        // Needles are numbered from 1 in element order, and elements without one are not counted.
        ++needle;
        add(e.record.source.token, false, "needle " + std::to_string(needle), e.scale);
    }
    for (uint32_t token : own) add(token, true, "module variable", {});
    const auto& areas = host.mouse_areas().areas;
    info.area_count = uint32_t(std::min<size_t>(areas.size(), ServeAreas));
    std::copy(areas.begin(), areas.begin() + info.area_count, info.areas);
}

class Server {
public:
    Server(GaugeServer::Shared& shared, uint32_t* pixels, HANDLE reply) : s_(shared), pixels_(pixels), reply_(reply) {}

    // `index` -1: the gauge `gauge` names, or the first.
    void start(const std::string& module, const std::string& gauge, int index) {
        apply(s_.request);
        if (s_.flight[0]) {
            // As play starts a flight: settled at its first row's values.
            flight_ = std::make_unique<Profile>(ReadProfile(s_.flight));
            rate_ = s_.flight_rate;
            SetFlight(host_, *flight_, flight_->start());
        }
        if (index >= 0)
            host_.choose_gauge_at(index);
        else
            host_.choose_gauge(gauge);
        host_.load(module);
        host_.record_calls(true);
        host_.start();
        std::vector<uint32_t> own;
        for (const ServiceCall& c : host_.calls())
            if (c.slot == InitializeVariableSlot && !c.args.empty()) {
                uint32_t token = 0;
                host_.image().read(c.args[0], token);
                if (std::find(own.begin(), own.end(), token) == own.end()) own.push_back(token);
            }
        host_.record_calls(false);
        host_.calls().clear();
        Describe(host_, own, s_.info);
        if (flight_) host_.settle();
        s_.state = GaugeServer::Shared::Serving;
    }

    void serve(const ServeRequest& r) {
        apply(r);
        if (flight_) {
            fly(r.flight_update);
        } else {
            if (r.frames == 0) host_.draw();
            for (uint32_t i = 0; i < r.frames; ++i) host_.frame();
        }
        ServeReply& out = s_.reply;
        out.sequence = r.sequence;
        const std::vector<NeedleState> needles = host_.needles();
        out.needle_count = uint32_t(std::min<size_t>(needles.size(), ServeNeedles));
        for (uint32_t i = 0; i < out.needle_count; ++i) out.needles[i] = {needles[i].value, needles[i].angle, needles[i].frozen};
        const ClickResult hover = host_.click(r.pointer_x, r.pointer_y);
        out.hover_area = hover.inside && hover.live ? hover.area : -1;
        out.clicked_area = r.click ? out.hover_area : -1;
        out.clicked_event = r.click && hover.sends_event ? hover.record.event_id : 0;
        const Canvas& c = host_.picture();
        if (size_t(c.width) * c.height > ServeFramePixels)
            throw HostError("the frame, " + std::to_string(c.width) + " by " + std::to_string(c.height) + ", is larger than a view can show");
        out.frame_width = c.width;
        out.frame_height = c.height;
        out.scale_x = host_.scale().x;
        out.scale_y = host_.scale().y;
        std::memcpy(pixels_, c.pixels.data(), c.pixels.size() * 4);
        SetEvent(reply_);
    }

private:
    // The flight's updates after those run already, up to `to`, each at its own time, then
    // the picture; the flight's values stand over the request's between updates too.
    void fly(int32_t to) {
        if (to < flown_) throw HostError("the flight cannot run back from update " + std::to_string(flown_) + " to " + std::to_string(to));
        SetFlight(host_, *flight_, UpdateTime(*flight_, rate_, std::max(flown_, 0)));
        while (flown_ < to) {
            ++flown_;
            SetFlight(host_, *flight_, UpdateTime(*flight_, rate_, flown_));
            host_.update();
            host_.generate(0);
        }
        host_.draw();
    }

    void apply(const ServeRequest& r) {
        for (uint32_t i = 0; i < std::min<uint32_t>(r.variable_count, ServeVariables); ++i) host_.set(r.variables[i].token, r.variables[i].value);
        for (uint32_t key : failed_) host_.fail(key, false);
        failed_.assign(r.failures, r.failures + std::min<uint32_t>(r.failure_count, ServeFailures));
        for (uint32_t key : failed_) host_.fail(key, true);
        if (!sized_ || !(r.size == size_)) host_.set_size(r.size, ViewLargestScale);
        size_ = r.size;
        sized_ = true;
    }

    GaugeServer::Shared& s_;
    uint32_t* pixels_;
    HANDLE reply_;
    GaugeHost host_;
    std::vector<uint32_t> failed_;
    GaugeSize size_;
    bool sized_ = false;
    std::unique_ptr<Profile> flight_;
    int rate_ = 0;
    int32_t flown_ = -1;  // the last update run; -1 before the first
};

}  // namespace

int RunServer(int argc, char** argv) {
    // A name is one word; an index chosen already comes as two, so no name is taken for one.
    const bool indexed = argc == 5 && std::strcmp(argv[3], "--index") == 0;
    if (argc < 3 || argc > 5 || (argc == 5 && !indexed)) {
        std::fprintf(stderr, "gaugehost: %s wants NAME MODULE LIMIT [GAUGE | --index N]\n", ServeCommand);
        return StatusUsage;
    }
    const std::string name = argv[0], module = argv[1];
    const std::string gauge = argc == 4 ? argv[3] : "";
    const int index = indexed ? std::atoi(argv[4]) : -1;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, Names(name, "frame").c_str());
    HANDLE request = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Names(name, "request").c_str());
    HANDLE reply = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Names(name, "reply").c_str());
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SharedBytes) : nullptr;
    const DWORD parent_id = DWORD(std::strtoul(name.c_str(), nullptr, 10));
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parent_id);
    if (!view || !request || !reply || !parent) {
        std::fprintf(stderr, "gaugehost: %s: no caller named %s\n", ServeCommand, name.c_str());
        return StatusUsage;
    }
    auto& shared = *static_cast<GaugeServer::Shared*>(view);
    const double limit = std::atof(argv[2]);
    if (limit > 0) SetCallTimeLimit(limit);
    // A crash or hang in the module: the line goes where the caller reads it, then the
    // process ends.
    static GaugeServer::Shared* s_shared = &shared;
    static std::string s_module = Shown(module);
    SetFatalReporter([](const std::string& routine, const std::string& what, int) {
        Copy(s_shared->report, sizeof s_shared->report, s_module + ": " + what + (routine.empty() ? "" : " in " + routine));
        s_shared->state = GaugeServer::Shared::Ended;
    });
    try {
        Server server(shared, PixelsOf(view), reply);
        server.start(module, gauge, index);
        server.serve(shared.request);
        // The view ends this process when it is done with it: what the module reached is told
        // as it comes, after the request that reached it.
        TellNewlyReached();
        for (;;) {
            HANDLE waits[2] = {request, parent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
            const ServeRequest r = shared.request;
            server.serve(r);
            TellNewlyReached();
        }
    } catch (const std::exception& e) {
        Copy(shared.report, sizeof shared.report, e.what());
        shared.state = GaugeServer::Shared::Ended;
        return StatusBadInput;
    }
}

}  // namespace gaugehost
