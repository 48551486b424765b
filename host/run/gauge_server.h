// A gauge driven in a process of its own, handing its frames back through shared memory, so
// that a module that crashes or hangs takes only that process down, never the caller.
//
// Usage (the caller's side):
//     GaugeServer server;                          // makes the shared block once
//     server.request().set(84, 135.0);             // variables, failures, scale, pointer
//     server.start("C:\\tmp\\copy\\vor1.gau", "", 5);  // returns at once; its first frame
//     for (;;) switch (server.poll(wait_ms)) {     //   is the answer to the state it had
//         case Poll::Ready: use(server.info(), server.reply(), server.pixels()); server.send(); break;
//         case Poll::Ended: show(server.report()); break;    // names the routine or record
//         ...
//     }
//     server.stop();                               // ends the child, if it still runs
//
// The child is this same program started with ServeCommand (RunServer is its side). It loads
// the module from the directory of the file it is given, by the file's own name, so that every
// report names the module as the user knows it and not by its private copy. One request runs
// at a time: send() while a reply is outstanding is refused, and the caller never waits on the
// child unless it asks to. The caller keeps the state (the request) across children, so a new
// child starts where the last one left off.
//
// Limits: ServeVariables host variables, ServeFailures failure keys and ServeAreas mouse areas
// a gauge shows; a frame of at most ServeFramePixels pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/gauge_records.h"
#include "run/gauge_host.h"

namespace gaugehost {

class GuardedChild;

constexpr const char* ServeCommand = "__serve";
constexpr int ServeVariables = 64;
constexpr int ServeFailures = 32;
constexpr int ServeAreas = 64;
constexpr int ServeNeedles = 32;
constexpr size_t ServeFramePixels = size_t(4096) * 4096;
// The largest scale the view draws a gauge at, whether --scale, --width or --height gives it.
constexpr double ViewLargestScale = 4;

// What the caller asks of the child: the whole state each time, so a child never drifts.
struct ServeRequest {
    uint32_t sequence;                 // the reply carries it back
    uint32_t frames;                   // frames to run before drawing; 0 only redraws
    GaugeSize size;                    // how large the gauge is drawn
    int32_t pointer_x, pointer_y;      // gauge pixels; outside the gauge for none
    uint32_t click;                    // 1: a click at the pointer, its event is sent
    uint32_t variable_count;
    struct {
        uint32_t token;
        double value;
    } variables[ServeVariables];
    uint32_t failure_count;
    uint32_t failures[ServeFailures];  // active failure keys
    int32_t flight_update;             // with a flight (fly()): the update of it the gauge stands at,
                                       // from 0; the flight's values and failures win over the above

    void set(uint32_t token, double value);
    double get(uint32_t token, double otherwise = 0) const;
    bool failed(uint32_t key) const;
    void fail(uint32_t key, bool on);
};

// What the child found in the module, once it has started it.
struct ServeInfo {
    char gauge[64];                    // the gauge's name
    int32_t gauge_index, gauge_count;  // which of the gauges Linkage lists
    int32_t width, height;             // gauge pixels
    uint32_t default_width;            // the header's
    uint32_t variable_count;           // every host variable the gauge reads, needles first
    struct {
        uint32_t token;
        uint32_t own;                  // 1: a module variable, 0: a needle's source
        char reader[80];               // the record that reads it
        double low, high;              // what a sweep covers: the ends of the scales of the needles
                                       // that read it, else 0 to 360
    } variables[ServeVariables];
    uint32_t failure_count;            // keys named in the failure lists, each once
    uint32_t failures[ServeFailures];
    uint32_t area_count;               // the mouse-area list, whole-gauge entry first
    MouseArea areas[ServeAreas];
};

struct ServeReply {
    uint32_t sequence;
    int32_t frame_width, frame_height;
    double scale_x, scale_y;           // the scale the frame is drawn at
    uint32_t needle_count;
    struct {
        double value, angle;
        uint32_t frozen;
    } needles[ServeNeedles];
    int32_t hover_area;                // index in the mouse-area list under the pointer, or -1
    int32_t clicked_area;              // the same for this request's click, or -1
    uint32_t clicked_event;            // the event the click sent, or 0
};

class GaugeServer {
public:
    enum class Poll { Idle, Waiting, Ready, Ended };  // Idle: nothing was asked

    GaugeServer();
    ~GaugeServer();
    GaugeServer(const GaugeServer&) = delete;
    GaugeServer& operator=(const GaugeServer&) = delete;

    // The state sent with the next request and to the next child.
    ServeRequest& request();
    const ServeRequest& request() const { return state_; }
    // Starts a child on `module` and waits until it has started the gauge (up to the time
    // limit). `gauge` selects one by name or index, as GaugeHost::choose_gauge takes it;
    // empty for the first. start_at() drives the gauge at an index chosen already. False,
    // with report(), when the module did not load, failed the loading checks, crashed or hung.
    bool start(const std::string& module, const std::string& gauge, double time_limit);
    bool start_at(const std::string& module, int gauge_index, double time_limit);
    // Children started from now on fly this profile (a full path) at `rate` updates a second,
    // as play does: settled at its first row, then its updates up to the request's
    // flight_update. A flight runs forwards only, so a request for an earlier update starts
    // the child again.
    void fly(const std::string& profile, int rate);
    // Sends the request; false when one is outstanding or no child runs.
    bool send();
    // Waits up to `wait_ms` for the reply to the last request; Ready once per reply.
    Poll poll(unsigned wait_ms);
    bool running() const;
    void stop();

    const ServeInfo& info() const;
    const ServeReply& reply() const;
    const uint32_t* pixels() const;    // premultiplied RGBA, frame_width by frame_height
    // The one line that says why the child ended.
    const std::string& report() const { return report_; }
    // Whether a request (or the start) waits for its reply.
    bool outstanding() const { return outstanding_; }
    // Signalled when a reply arrives, and the child's process handle (null when none runs),
    // for waiting on them with other objects.
    void* reply_event() const { return reply_event_; }
    void* process() const;

    struct Shared;  // the shared block's layout, the same on both sides

private:
    Poll ended();
    // `choice` as it follows the time limit on the child's command line.
    bool launch(const std::string& module, const std::string& choice, double time_limit);

    Shared* shared_ = nullptr;
    void* mapping_ = nullptr;
    void* request_event_ = nullptr;
    void* reply_event_ = nullptr;
    // The child is guarded (run/guard.h), so that one that dies without a word, its stack
    // gone, is still named by the routine it ran.
    std::unique_ptr<GuardedChild> child_;
    std::string name_;
    std::string report_;
    std::string module_, choice_;      // as the child was last started, to start it again
    double time_limit_ = 0;
    std::string flight_;
    int flight_rate_ = 0;
    int32_t flown_ = -1;               // the update the child has run to
    ServeRequest state_{};
    bool outstanding_ = false;
};

// The child's side: `__serve NAME MODULE LIMIT [GAUGE | --index N]`.
int RunServer(int argc, char** argv);

}  // namespace gaugehost
