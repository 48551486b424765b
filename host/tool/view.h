// gaugehost view: the gauge live in a window, reloaded whenever its file is rebuilt.
//
// The Viewer keeps everything that outlives one build (variables, failures, scale, the last
// good frame, the event log) and drives the gauge through a GaugeServer, a child process, so
// a build that crashes or hangs ends only that process. view.cpp holds the viewer's logic
// (file watching, reloads, keys, the variable panel's state); view_window.cpp the Win32 window
// and its painting.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "command.h"
#include "run/gauge_server.h"

namespace gaugehost::tool {

class Viewer {
public:
    explicit Viewer(const Args& a);
    ~Viewer();
    void begin() { reload(); }

    // One row of the panel: a variable the gauge reads, or a failure key.
    struct Row {
        bool failure = false;
        uint32_t token = 0;      // or the failure key
        std::string reader;
        double low = 0, high = 360;  // the ends of its sweep: its needles' scale, else a turn; [ ] set them
    };

    // Called by the window.
    void tick();                  // once a frame period: watch the file, sweep, send a frame
    void take_reply();            // the child answered or ended
    void key(unsigned virtual_key, bool shift, bool control);
    void character(unsigned ch);
    void wheel(int notches, bool shift);
    void pointer(int client_x, int client_y, bool click);
    void rescale(double k);
    void leave() { pointer_x_ = pointer_y_ = -1; }
    void panel_click(int row, int bit);
    bool quit() const { return quit_; }
    uint64_t frames_shown() const { return frames_total_; }

    // What the window shows.
    std::string title() const;
    const Canvas& frame() const { return frame_; }
    int gauge_width() const { return have_info_ ? info_.width : 0; }
    int gauge_height() const { return have_info_ ? info_.height : 0; }
    // The scale the last frame came at; before one, the one asked for.
    Scale scale() const { return scale_; }
    const std::vector<Row>& rows() const { return rows_; }
    int selected() const { return selected_; }
    double value(const Row& r) const;
    bool failed(uint32_t key) const { return server_.request().failed(key); }
    bool sweeping(uint32_t token) const { return sweep_ && sweep_token_ == token; }
    int bit_cursor() const { return bit_; }
    const std::string* typing() const { return typing_ ? &typed_ : nullptr; }
    const std::string& report() const { return report_; }
    std::string status() const;
    std::string hover() const;
    // Each needle's angle in degrees, in tree order, as last drawn.
    const std::string& needles() const { return needles_; }
    const MouseArea* hover_area() const;
    const std::deque<std::string>& log() const { return log_; }
    bool help() const { return help_; }
    GaugeServer& server() { return server_; }

    // Gauge pixels at window client (x, y), and the panel's place.
    static constexpr int PanelWidth = 330;
    static constexpr int LogHeight = 150;
    static constexpr int RowHeight = 18;
    static constexpr int RowsTop = 48;

private:
    struct Stamp {
        bool exists = false;
        uint64_t size = 0;
        uint64_t written = 0;  // FILETIME, 100 ns since 1601
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);

    void reload();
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
    double time_limit_ = 5;
    int period_ms_ = 33;
    GaugeServer server_;
    ServeInfo info_{};
    bool have_info_ = false;
    bool starting_ = false;       // a child started and has not answered yet
    std::vector<Row> rows_;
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

    friend int View(const Args& a);
};

// The window; returns when it is closed.
int RunWindow(Viewer& viewer, int fps);

}  // namespace gaugehost::tool
