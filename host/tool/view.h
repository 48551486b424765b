// gaugehost view: the gauge live in a window, reloaded whenever its file is rebuilt.
//
// The Viewer keeps everything that outlives one build (variables, failures, scale, the last
// good frame, the event log) and drives the gauge through a GaugeServer, a child process, so
// a build that crashes or hangs ends only that process. view.cpp holds the viewer's logic
// (file watching, reloads, keys, the variable panel's state); the Win32 window that shows it
// and hands it its input is run/view_window.h. PanelViewer (view_panel.cpp) is the same window over a whole panel: the
// variables, keys, sweeps and log are the Viewer's, the gauges a server per placement.
// With --profile either plays a flight: its clock (run/view_flight.h) says which update of it
// the gauge processes stand at, and they fly it there as play does. view_keys.cpp holds the
// table of keys that both the input and the ? help are made from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "format/flight_csv.h"
#include "given.h"
#include "run/gauge_server.h"
#include "run/guard.h"
#include "run/panel_edit.h"
#include "run/panel_geometry.h"
#include "run/panel_host.h"
#include "run/view_flight.h"
#include "run/view_window.h"

namespace gaugehost::tool {

// A row's text beside its token and value in the view's panel: what the names in force call
// the variable (with its unit), then who reads it; a failure's name, or "failure key". The
// name comes first, so that a narrow panel cuts what matters less.
std::string RowLabel(const NameBook& names, bool failure, uint32_t token, const std::string& reader);

// The system time in 100 ns steps, as file times are given.
inline uint64_t Now100ns() {
    FILETIME f;
    GetSystemTimeAsFileTime(&f);
    return uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime;
}

// "1.25 s", for the view's reports.
inline std::string Seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", s);
    return b;
}

class Viewer : public ViewContent {
public:
    explicit Viewer(const Args& a);
    ~Viewer() override;
    void begin() { reload(); }

    // Called by the window.
    void tick() override;          // once a frame period: watch the file, sweep, send a frame
    void take_reply() override;    // the child answered or ended
    void key(unsigned virtual_key, bool shift, bool control) override;
    void character(unsigned ch) override;
    void wheel(int notches, bool shift) override;
    void pointer(int client_x, int client_y, bool click) override;
    void rescale(double k);
    void leave() override { pointer_x_ = pointer_y_ = -1; }
    void panel_click(int row, int bit) override;
    bool quit() const override { return quit_; }
    uint64_t frames_shown() const override { return frames_total_; }

    // What the window shows.
    std::string title() const override;
    const Canvas& frame() const override { return frame_; }
    // The scale the last frame came at; before one, the one asked for.
    Scale scale() const { return scale_; }
    const std::vector<Row>& rows() const override { return rows_; }
    int selected() const override { return selected_; }
    double value(const Row& r) const override;
    bool failed(uint32_t key) const override { return state().failed(key); }
    bool sweeping(uint32_t token) const override { return sweep_ && sweep_token_ == token; }
    int bit_cursor() const override { return bit_; }
    const std::string* typing() const override { return typing_ ? &typed_ : nullptr; }
    const std::string& report() const override { return report_; }
    std::string status() const override;
    std::string hover() const override;
    std::vector<Paragraph> readout() const override;
    bool timeline(double& at, std::string& words) const override;
    void seek(double fraction, bool press) override;
    std::vector<std::string> help_lines() const override;
    const MouseArea* hover_area() const override;
    // The mouse sub-area under the pointer, in window pixels, to outline; false for none.
    bool hover_box(int& x, int& y, int& w, int& h) const override;
    const std::deque<std::string>& log() const override { return log_; }
    bool help() const override { return help_; }
    // Each reply event and process of a request outstanding.
    int waits(void** handles, int most) override;

protected:
    struct Stamp {
        bool exists = false;
        uint64_t size = 0;
        uint64_t written = 0;  // FILETIME, 100 ns since 1601
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);

    // The variables, failures and size every build (every placement) is given.
    ServeRequest& state() { return server_.request(); }
    const ServeRequest& state() const { return server_.request(); }
    virtual void reload();
    virtual bool zoomable() const { return true; }
    // The flight's clock moved on by the time since the last tick, and the values and
    // failures of the update it stands at put in the state; nothing without a flight.
    void fly();
    void watch();
    void sweep_step();
    void change(double steps);
    void set_selected(double value);
    void toggle();
    void commit_typing();
    void save();
    void say(const std::string& line);
    void note(const std::string& line);
    const Row* row() const;

    std::string path_;            // as given
    std::string copy_;            // the private copy the child loads
    std::string gauge_;
    double time_limit_ = ViewTimeLimit;
    int period_ms_ = 33;
    GaugeServer server_;
    ServeInfo info_{};
    bool have_info_ = false;
    bool starting_ = false;       // a child started and has not answered yet
    std::vector<Row> rows_;
    NameBook names_;  // what the variables and failures panel calls each row
    std::vector<uint32_t> extra_failures_;  // from --fail, whether the gauge names them or not
    int selected_ = 0;
    int bit_ = 3;
    bool typing_ = false;
    std::string typed_;
    bool sweep_ = false;
    uint32_t sweep_token_ = 0;
    double sweep_low_ = 0, sweep_high_ = 360, sweep_direction_ = 1;
    bool paused_ = false;
    int steps_ = 0;               // frames to run while paused
    bool help_ = false;
    bool quit_ = false;
    int pointer_x_ = -1, pointer_y_ = -1;
    bool click_ = false;
    int click_x_ = 0, click_y_ = 0;
    int hover_area_ = -1;
    Scale scale_;
    std::deque<std::string> log_;
    std::string report_;
    std::string needles_;
    Canvas frame_;
    int build_ = 0;
    Stamp loaded_;                // the file as the running build was copied from it
    Stamp seen_;                  // the file as last looked at
    DWORD seen_since_ = 0;        // when it last changed
    uint64_t change_written_ = 0; // the last write of the build being started, 0 for none
    DWORD started_at_ = 0;
    DWORD sent_at_ = 0;
    int saved_ = 0;
    // Frames shown, for the rate.
    std::deque<DWORD> shown_;
    uint64_t frames_total_ = 0;
    DWORD first_frame_ = 0, last_frame_ = 0;
    // Of those, the frames in which a needle had moved since the frame before, and when the
    // first and the last came: the rate while needles turn, which still frames would blur.
    void count_turning(const std::vector<double>& angles, DWORD now);
    std::vector<double> angles_;
    uint64_t turning_frames_ = 0;
    DWORD first_turning_ = 0, last_turning_ = 0;
    // The flight --profile gave, and where it stands; null without one.
    std::unique_ptr<Profile> flight_;
    std::unique_ptr<FlightClock> clock_;
    int flight_rate_ = SimulatorRate;
    double flown_at_ = 0;  // when the clock last moved on, in ms

    friend int View(const Args& a);
    friend struct ViewKeys;
};

// The whole panel of a panel file, each placement's gauge in a server of its own.
class PanelViewer : public Viewer {
public:
    explicit PanelViewer(const Args& a);
    ~PanelViewer() override;

    void tick() override;
    void take_reply() override;
    void pointer(int client_x, int client_y, bool click) override;
    void leave() override;
    std::string title() const override;
    std::string status() const override;
    std::string hover() const override;
    const MouseArea* hover_area() const override;
    bool hover_box(int& x, int& y, int& w, int& h) const override;
    int waits(void** handles, int most) override;
    uint64_t frames_shown() const override { return repaints_; }
    std::vector<Paragraph> readout() const override;
    // Which placement the readout shows first (its index in the file), the others after it
    // in the file's order.
    void show_first(int placement) { first_ = placement; }
    // Placing by hand (view_place.cpp): e turns it on and off.
    void key(unsigned virtual_key, bool shift, bool control) override;
    void character(unsigned ch) override;
    void press(int client_x, int client_y, bool shift, bool control) override;
    void drag(int client_x, int client_y, bool shift) override;
    void release(int client_x, int client_y) override;
    std::vector<Mark> marks() const override;
    Hold hold() const override;
    std::vector<std::string> more_help() const override;

protected:
    void reload() override;  // every module
    bool zoomable() const override { return false; }

private:
    struct Module {
        std::string path;  // as the panel file gives it, from here
        std::string copy;  // the private copy its placements' servers load
        Stamp loaded, seen;
        DWORD seen_since = 0;
        int build = 0;
    };
    struct Slot {
        const PanelPlacement* placement = nullptr;
        size_t module = 0;
        std::unique_ptr<GaugeServer> server;
        ServeInfo info{};
        bool have_info = false;
        bool starting = false;
        Scale scale;
        PanelBox place;             // on the panel
        Canvas frame;               // the last good one, at the server's scale
        std::string report;         // why it does not run; empty while it does
        std::vector<double> needles;
        int hover_area = -1;
        DWORD started_at = 0, sent_at = 0;
        uint64_t written = 0;       // the file's last write that this build answers, 0 for none
    };

    void reload_module(size_t module);
    int choose(const Slot& slot, std::string& why, uint32_t& default_width) const;
    void fail(Slot& slot, const std::string& why);
    void share(ServeRequest& request) const;
    void watch();
    void started(Slot& slot);
    void clicked(const Slot& slot, const ServeReply& reply);
    void rebuild_rows();
    void compose();
    const Slot* hovered(const MouseArea** area) const;
    // Placing.
    size_t index_of(const Slot& slot) const { return size_t(slot.placement - file_.placements.data()); }
    Slot* slot_of(int index);
    void placed_known(Slot& slot);
    void apply();
    void say_placed(const std::string& what);
    void write_back();
    bool hand_out(const std::string& text);
    std::optional<std::string> on_disk() const;
    std::vector<PlacementWrite> changes() const;

    PanelFile file_;
    Canvas background_;
    std::vector<Module> modules_;
    std::vector<Slot> slots_;
    int pointer_slot_ = -1;
    int gauge_x_ = 0, gauge_y_ = 0;
    int click_gauge_x_ = 0, click_gauge_y_ = 0, click_panel_x_ = 0, click_panel_y_ = 0;
    uint64_t repaints_ = 0;  // every reply of any placement; frames_total_ counts whole panels
    int first_ = 0;
    // Placing: the boxes and order as placed, the file's text as last read or written and
    // what it says of each placement (its box once its gauge first gave a frame, and its
    // index there); a second s writes over a file changed since.
    PanelEdit edit_;
    bool placing_ = false;
    std::string text_;
    std::string disk_;  // the file as this process last saw it agree with text_
    std::vector<PanelPlacement> written_;
    std::vector<std::optional<PanelBox>> written_box_;
    std::vector<int> text_index_;
    bool overwrite_ = false;
};

}  // namespace gaugehost::tool
