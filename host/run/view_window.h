// The live view's window: plain Win32 and GDI. The frame goes to the top-left corner of the
// client area pixel for pixel (it is drawn at the chosen scale by the view's frame server, so
// the window shows exactly what `render` writes), the event log and status below it, the panel
// of variables to its right.
//
// The window knows only ViewContent: what to show, and where each key, click and tick
// goes. The view of a gauge or a panel (tool/view.h) is one; the window paints it and
// hands it its input, and keeps nothing of its own but its size.
//
//     int status = RunWindow(content, 30);  // returns when the window is closed
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "draw/raster.h"
#include "framework/gauge_records.h"

namespace gaugehost {

class ViewContent {
public:
    // One row of the panel: a variable the gauge reads, or a failure key.
    struct Row {
        bool failure = false;
        uint32_t token = 0;      // or the failure key
        std::string reader;
        double low = 0, high = 360;  // the ends of its sweep: its needles' scale, else a turn; [ ] set them
    };

    // The window's layout in client pixels: the panel's width and its rows, the log's height.
    static constexpr int PanelWidth = 330;
    static constexpr int LogHeight = 150;
    static constexpr int RowHeight = 18;
    static constexpr int RowsTop = 48;

    virtual ~ViewContent() = default;

    // Once a frame period, and whenever one of the handles `waits` gave is signalled.
    virtual void tick() = 0;
    virtual void take_reply() = 0;
    // What the window waits on besides its messages; at most `most`.
    virtual int waits(void** handles, int most) = 0;
    virtual bool quit() const = 0;
    // Changes whenever the window has something new to show.
    virtual uint64_t frames_shown() const = 0;

    // Input: keys, the wheel, the pointer over the frame (client pixels), a click on the
    // panel's row or on a bit of the flag word (-1 for neither).
    virtual void key(unsigned virtual_key, bool shift, bool control) = 0;
    virtual void character(unsigned ch) = 0;
    virtual void wheel(int notches, bool shift) = 0;
    virtual void pointer(int client_x, int client_y, bool click) = 0;
    virtual void leave() = 0;
    virtual void panel_click(int row, int bit) = 0;
    // The left button over the frame: its press, the pointer while it is held, its release
    // (client pixels, the pointer held to the window while the button is down). A press is
    // a click unless the content takes it otherwise.
    virtual void press(int client_x, int client_y, bool shift, bool control) {
        (void)shift, (void)control;
        pointer(client_x, client_y, true);
    }
    virtual void drag(int client_x, int client_y, bool shift) {
        (void)shift;
        pointer(client_x, client_y, false);
    }
    virtual void release(int client_x, int client_y) { (void)client_x, (void)client_y; }

    // What the window shows.
    virtual std::string title() const = 0;
    virtual const Canvas& frame() const = 0;
    virtual const std::vector<Row>& rows() const = 0;
    virtual int selected() const = 0;
    virtual double value(const Row& r) const = 0;
    virtual bool failed(uint32_t key) const = 0;
    virtual bool sweeping(uint32_t token) const = 0;
    virtual int bit_cursor() const = 0;
    // The value being typed into the selected row, or null.
    virtual const std::string* typing() const = 0;
    // Why the last build does not run, over its last good frame; empty while it runs.
    virtual const std::string& report() const = 0;
    virtual std::string status() const = 0;
    virtual std::string hover() const = 0;
    // What the side panel shows below the rows: each placement's variables and needle
    // angles (a gauge alone: its needles), a paragraph each, wrapped to the panel's width.
    struct Paragraph {
        std::string text;
        bool heading = false;  // dimmed, a line above what it names
    };
    virtual std::vector<Paragraph> readout() const = 0;
    // The flight along the bottom, when one plays: where it stands, 0 at its start to 1 at
    // its end, and the words above it; a click (`press`) or drag on it seeks there.
    virtual bool timeline(double& at, std::string& words) const { return (void)at, (void)words, false; }
    virtual void seek(double fraction, bool press) { (void)fraction, (void)press; }
    // The keys that work in this view, a line each, as ? shows them.
    virtual std::vector<std::string> help_lines() const = 0;
    // The mouse area under the pointer, null for none; its box in client pixels, to outline.
    virtual const MouseArea* hover_area() const = 0;
    virtual bool hover_box(int& x, int& y, int& w, int& h) const = 0;
    virtual const std::deque<std::string>& log() const = 0;
    virtual bool help() const = 0;
    // Boxes outlined over the frame, after the hovered area (a line is a box one pixel
    // wide), in client pixels and 0xRRGGBB; and the content's own lines for the help.
    struct Mark {
        int x = 0, y = 0, width = 0, height = 0;
        uint32_t rgb = 0;
    };
    virtual std::vector<Mark> marks() const { return {}; }
    // The pointer's shape over the frame where the content takes a drag: what a press there
    // would take hold of.
    enum class Hold { None, Move, Corner, OtherCorner };  // OtherCorner: top-right or bottom-left
    virtual Hold hold() const { return Hold::None; }
    virtual std::vector<std::string> more_help() const { return {}; }
};

// Opens the window over `content` and runs it, `fps` ticks a second; returns when it is
// closed. A window that cannot be opened is a HostError.
int RunWindow(ViewContent& content, int fps);

// `text` in lines of at most `columns` characters, broken between words; a word longer than a
// line is broken inside it. Lines after the first start with `indent` spaces.
std::vector<std::string> WrapWords(const std::string& text, size_t columns, size_t indent = 0);

}  // namespace gaugehost
