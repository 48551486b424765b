/*
 * Shows a ViewContent in a Win32 window and passes it keys, mouse and clock ticks. Painting goes
 * into an off-screen 32-bit DIB, partly as direct pixel writes through g.bits and partly as GDI
 * text through g.dc; WM_PAINT then copies it to the screen. GDI may hold its calls back, so
 * GdiFlush comes between text and the direct writes that follow it. Sizing and painting leave
 * their layout in the global g, where the window procedure looks up what a click hit. RunWindow
 * sets all this up, then loops over waiting, messages, replies and ticks.
 */
#include "view_window.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/host_error.h"
#include "read/text.h"

namespace gaugehost {

namespace {

constexpr uint32_t Background = 0x202428;  // 0xRRGGBB, as the DIB holds it
// A COLORREF keeps red in its low byte, the reverse of the DIB's order, so these colours are for
// GDI text and cannot be passed to Fill.
constexpr COLORREF Text = RGB(0xD8, 0xDC, 0xE0);
constexpr COLORREF Dim = RGB(0x90, 0x98, 0xA0);
constexpr COLORREF Bad = RGB(0xFF, 0x80, 0x70);
constexpr int MinLeft = 380, MinHeight = 420;

// State shared by sizing, painting and the window procedure. ClientSize sets left, gauge_h,
// log_top and timeline_y; Resize sets the DIB with its width and height; PaintPanel sets the row
// spans and bit cells.
struct Window {
    ViewContent* viewer = nullptr;
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    int char_w = 7, line_h = 14;
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    uint32_t* bits = nullptr;
    int width = 0, height = 0;         // of the DIB
    int left = MinLeft;                // width of the gauge's column
    int gauge_h = 0;                   // height of the gauge's place
    int log_top = 0;                   // the status, hover and log lines, across the whole window,
                                       // below both the gauge and the panel
    int bits_x = -1, bits_y = -1;      // the flag word's bit cells
    std::vector<std::pair<int, int>> row_spans;  // each row's top and bottom, as last laid out
    int timeline_y = -1;               // the flight's timeline, across the bottom; -1 for none
    bool closed = false;
};
// Global because Windows calls Procedure without an object, which also means one window at a time.
Window g;

// The step from one bit cell to the next; 7 of its 9 pixels are painted.
constexpr int BitCell = 9;
constexpr int TimelineHeight = 34;  // its words and its bar
constexpr int TimelineMargin = 8;   // the bar's ends from the window's sides

void Fill(int x, int y, int w, int h, uint32_t rgb) {
    // Clipping at the edges: x = -3 with w = 10 fills columns 0 to 6.
    const int xa = std::max(0, x), xb = std::min(g.width, x + w), ya = std::max(0, y), yb = std::min(g.height, y + h);
    for (int j = ya; j < yb; ++j) std::fill(g.bits + size_t(j) * g.width + xa, g.bits + size_t(j) * g.width + xb, rgb);
}

void Outline(int x, int y, int w, int h, uint32_t rgb) {
    Fill(x, y, w, 1, rgb);
    Fill(x, y + h - 1, w, 1, rgb);
    Fill(x, y, 1, h, rgb);
    Fill(x + w - 1, y, 1, h, rgb);
}

void Darken(int x, int y, int w, int h) {
    const int xa = std::max(0, x), xb = std::min(g.width, x + w), ya = std::max(0, y), yb = std::min(g.height, y + h);
    // The shift divides each channel by 8, and the mask drops bits that slid in from the channel
    // above: 0x202428 becomes 0x040485, then 0x040405.
    for (int j = ya; j < yb; ++j)
        for (int i = xa; i < xb; ++i) g.bits[size_t(j) * g.width + i] = (g.bits[size_t(j) * g.width + i] >> 3) & 0x1F1F1F;
}

// The frame over black: its premultiplied pixels as they are, so the window shows exactly
// what render's PNG holds, over black where that is see-through.
void DrawFrame(const Canvas& c) {
    // The frame and the DIB may differ in size, so only the part they share is copied.
    const int w = std::min(c.width, g.width), h = std::min(c.height, g.height);
    for (int y = 0; y < h; ++y) {
        const uint32_t* from = c.pixels.data() + size_t(y) * c.width;
        uint32_t* to = g.bits + size_t(y) * g.width;
        // The canvas keeps red in the low byte and the DIB keeps blue there, so the two are
        // swapped and alpha is dropped: 0xFF102030 becomes 0x302010.
        for (int x = 0; x < w; ++x) to[x] = (from[x] & 0xFF) << 16 | (from[x] & 0xFF00) | (from[x] >> 16 & 0xFF);
    }
}

void Say(int x, int y, const std::string& s, COLORREF colour) {
    SetTextColor(g.dc, colour);
    // Text that starts in the gauge's column above the log is cut at that column's edge, so it
    // cannot run into the panel; other text may go on to the window's right side.
    RECT clip{x, y, x < g.left && y < g.log_top ? g.left - 2 : g.width - 2, y + g.line_h};
    ExtTextOutA(g.dc, x, y, ETO_CLIPPED, &clip, s.c_str(), UINT(s.size()), nullptr);
}

// A line of the log, wrapped at the window's width rather than cut; returns its height.
int SayWrapped(int x, int y, const std::string& s, COLORREF colour) {
    SetTextColor(g.dc, colour);
    RECT r{x, y, g.width - 4, y};
    // DT_CALCRECT draws nothing: it sets r.bottom to the wrapped height and may change r.right,
    // which is why the right edge is put back before the real drawing. DT_NOPREFIX keeps an '&' in
    // the text as it is.
    DrawTextA(g.dc, s.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    r.right = g.width - 4;
    DrawTextA(g.dc, s.c_str(), -1, &r, DT_WORDBREAK | DT_NOPREFIX);
    return std::max(g.line_h, int(r.bottom - r.top));
}

std::string ValueText(const ViewContent& v, const ViewContent::Row& r) {
    char b[48];
    // For a failure row, token holds a failure key, so it must be handled before the comparison
    // with FlagWordToken.
    if (r.failure) return v.failed(r.token) ? "[x] failed" : "[ ] working";
    if (r.token == FlagWordToken)
        std::snprintf(b, sizeof b, "0x%08X", uint32_t(v.value(r)));
    else
        std::snprintf(b, sizeof b, "%.10g", v.value(r));
    return b;
}

// The side panel laid out once for painting, sizing the window and mapping clicks: every
// line wrapped to the panel's width, so none is cut at its edge.
struct PanelLine {
    int y;
    std::string text;
    COLORREF colour;
};
struct PanelLayout {
    std::vector<PanelLine> lines;
    std::vector<std::pair<int, int>> rows;  // each row's top and bottom
    int selected_top = -1, selected_bottom = -1;
    int bits_y = -1;                        // the flag word's cells, -1 for none
    uint32_t bits_word = 0;
    int bottom = 0;
};

// The panel's text columns, from its left margin to its right one.
size_t PanelColumns() { return size_t(std::max(8, (ViewContent::PanelWidth - 16) / std::max(1, g.char_w))); }

// Works out positions and draws nothing, so that ClientSize gets its height from the very wrapping
// PaintPanel will show. g.char_w and g.line_h must have been measured before.
PanelLayout LayOutPanel(ViewContent& v) {
    PanelLayout l;
    const size_t columns = PanelColumns();
    auto say = [&](int y, const std::string& text, COLORREF colour, size_t indent) {
        for (const std::string& line : WrapWords(text, columns, indent)) {
            l.lines.push_back({y, line, colour});
            y += g.line_h;
        }
        return y;
    };
    // The y that say returns is ignored here: both headings have fixed places and the rows begin
    // at RowsTop whatever happens above.
    say(8, "variables  (Up/Down, Left/Right, Enter)", Text, 2);
    say(8 + g.line_h, "token  value           read by", Dim, 2);
    const auto& rows = v.rows();
    int y = ViewContent::RowsTop;
    // A row's reader wraps under its own column; the row grows to hold it.
    constexpr size_t ReaderColumn = 24;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ViewContent::Row& r = rows[i];
        const bool selected = int(i) == v.selected();
        // While a value is being typed, the selected row shows the typed text with "_" as its
        // caret.
        std::string value = selected && v.typing() ? *v.typing() + "_" : ValueText(v, r);
        if (!r.failure && v.sweeping(r.token)) value += " ~";
        char head[64];
        // Marker, space, 5 for the token, space, 15 for the value and a space make 24 columns,
        // which is ReaderColumn; change the two together. A longer value pushes the reader to the
        // right.
        std::snprintf(head, sizeof head, "%c %-5u %-15s ", selected ? '>' : ' ', r.token, value.c_str());
        const int bottom = say(y, head + r.reader, r.failure && v.failed(r.token) ? Bad : Text, ReaderColumn);
        // A row of one line is RowHeight tall, and each wrapped line adds line_h: with line_h 14,
        // a reader on two lines makes the row RowHeight + 14.
        const int next = std::max(y + ViewContent::RowHeight, bottom + ViewContent::RowHeight - g.line_h);
        // Both ends move up by 2, so one row's bottom is the next one's top and no gap is left
        // between them for a click to fall through.
        l.rows.push_back({y - 2, next - 2});
        if (selected) l.selected_top = y - 2, l.selected_bottom = next - 2;
        y = next;
    }
    const std::vector<ViewContent::Paragraph> readout = v.readout();
    if (!readout.empty()) y += 6;
    for (const ViewContent::Paragraph& p : readout) y = say(y, p.text, p.heading ? Dim : Text, 2);
    if (!readout.empty()) y += 4;
    for (const ViewContent::Row& r : rows) {
        // A failure key may happen to equal FlagWordToken, so failure rows are passed over. The
        // first matching row ends the search, as there is one set of cells.
        if (r.failure || r.token != FlagWordToken) continue;
        y += 6;
        y = say(y, "flag word " + std::to_string(r.token) + ", bits 31 to 0 (t toggles)", Dim, 2) + 4;
        l.bits_y = y;
        l.bits_word = uint32_t(v.value(r));
        y += 20;
        break;
    }
    l.bottom = y + 8;
    return l;
}

void PaintPanel(ViewContent& v) {
    const int x = g.left + 8;
    const PanelLayout l = LayOutPanel(v);
    // Kept for WM_LBUTTONDOWN, so a click is matched with the rows as they were last painted.
    g.row_spans = l.rows;
    GdiFlush();
    if (l.selected_top >= 0) Fill(g.left + 2, l.selected_top, ViewContent::PanelWidth - 4, l.selected_bottom - l.selected_top, 0x34404C);
    for (const PanelLine& line : l.lines) Say(x, line.y, line.text, line.colour);
    // Cleared first, so that cells from an earlier painting no longer take clicks once the flag
    // word has left the panel.
    g.bits_x = -1;
    if (l.bits_y < 0) return;
    GdiFlush();
    g.bits_x = x;
    g.bits_y = l.bits_y;
    for (int bit = 31; bit >= 0; --bit) {
        // Bit 31 is leftmost, and 4 extra pixels follow each group of eight: bit 23 starts at 8 *
        // 9 + 4 = 76. WM_LBUTTONDOWN repeats this sum, so both must change together.
        const int cx = x + (31 - bit) * BitCell + (31 - bit) / 8 * 4;
        Fill(cx, l.bits_y, BitCell - 2, 12, l.bits_word >> bit & 1 ? 0x60D080 : 0x3A4048);
        // The outline lies one pixel outside the 7 by 12 cell, hence 9 by 14.
        if (bit == v.bit_cursor()) Outline(cx - 1, l.bits_y - 1, BitCell, 14, 0xFFFFFF);
    }
}

// The flight's place along the bottom: the words, then the bar, filled up to where it stands.
void PaintTimeline(ViewContent& v) {
    double at = 0;
    std::string words;
    // timeline_y tells whether the last sizing left room for the bar, and v.timeline whether there
    // is a flight to show now; painting needs both.
    if (g.timeline_y < 0 || !v.timeline(at, words)) return;
    const int y = g.timeline_y, w = g.width - 2 * TimelineMargin;
    Say(TimelineMargin, y + 2, words, Text);
    const int bar = y + g.line_h + 6;
    GdiFlush();
    Fill(TimelineMargin, bar, w, 10, 0x3A4048);
    const int filled = int(std::lround(std::clamp(at, 0.0, 1.0) * w));
    Fill(TimelineMargin, bar, filled, 10, 0x5080C0);
    // At the end of the flight filled equals w, and the min keeps the 2-pixel marker inside the
    // bar.
    Fill(TimelineMargin + std::min(filled, w - 2), bar - 3, 2, 16, 0xFFFFFF);
}

void PaintLog(ViewContent& v) {
    int y = g.log_top;
    Say(4, y, v.status(), Dim);
    y += g.line_h + 2;
    Say(4, y, v.hover(), Text);
    y += g.line_h + 2;
    const int end = g.timeline_y >= 0 ? g.timeline_y : g.height;
    for (const std::string& line : v.log()) {
        if (y >= end) break;
        // The colour goes by the text alone: a line containing "failed" is shown in Bad.
        y += SayWrapped(4, y, line, line.find("failed") != std::string::npos ? Bad : Text);
    }
}

// The report of a build that failed, over the last good frame.
void PaintReport(const std::string& report) {
    RECT r{6, 6, g.left - 6, 6};
    const std::string text = "build failed: " + report;
    // Measured before drawing, because the red band must be filled to the text's height first and
    // would cover text drawn earlier.
    DrawTextA(g.dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    r.right = g.left - 6;
    GdiFlush();
    Fill(0, 0, g.left, r.bottom + 6, 0x701818);
    SetTextColor(g.dc, RGB(0xFF, 0xFF, 0xFF));
    DrawTextA(g.dc, text.c_str(), -1, &r, DT_WORDBREAK | DT_NOPREFIX);
}

void PaintHelp(ViewContent& v) {
    std::vector<std::string> lines = {"Keys", ""};
    for (const std::string& line : v.help_lines()) lines.push_back(line);
    for (const std::string& line : v.more_help()) lines.push_back(line);
    size_t longest = 0;
    // Counting characters is enough for the width, since the font has a fixed pitch.
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int n = int(lines.size());
    // Two characters of margin on each side and one line above and below: with a longest line of
    // 20 and char_w 7, the box is 168 wide.
    const int w = int(longest + 4) * g.char_w, h = (n + 2) * g.line_h;
    // A box larger than the window starts at 0, so its first lines and the beginnings of its lines
    // stay in view.
    const int x = std::max(0, (g.width - w) / 2), y = std::max(0, (g.height - h) / 2);
    GdiFlush();
    Darken(x, y, w, h);
    Outline(x, y, w, h, 0x808890);
    SetTextColor(g.dc, Text);
    for (int i = 0; i < n; ++i) TextOutA(g.dc, x + 2 * g.char_w, y + (i + 1) * g.line_h, lines[i].c_str(), int(lines[i].size()));
}

// The order of the calls is the stacking order: frame, hover box and marks first, then panel, log
// and timeline, with the build report and the help on top.
void Paint(ViewContent& v) {
    Fill(0, 0, g.width, g.height, Background);
    const Canvas& frame = v.frame();
    DrawFrame(frame);
    if (int bx, by, bw, bh; v.hover_box(bx, by, bw, bh)) Outline(bx, by, bw, bh, 0xFFD040);
    for (const ViewContent::Mark& m : v.marks())
        Outline(m.x, m.y, m.width, m.height, m.rgb);
    Fill(g.left, 0, 1, g.log_top - 4, 0x40464C);
    Fill(0, g.log_top - 4, g.width, 1, 0x40464C);
    // Text is drawn without a background of its own, so the bands filled beneath it stay visible.
    SetBkMode(g.dc, TRANSPARENT);
    SelectObject(g.dc, g.font);
    if (frame.pixels.empty()) Say(8, g.gauge_h / 2, "no frame yet", Dim);
    PaintPanel(v);
    PaintLog(v);
    PaintTimeline(v);
    if (!v.report().empty()) PaintReport(v.report());
    if (v.help()) PaintHelp(v);
    // The next Paint begins with direct pixel writes, so nothing from this one may still be
    // waiting.
    GdiFlush();
}

// The client size the frame and the panel need.
SIZE ClientSize(ViewContent& v) {
    const Canvas& f = v.frame();
    g.gauge_h = f.pixels.empty() ? 240 : f.height;
    g.left = std::max(MinLeft, f.pixels.empty() ? 0 : f.width);
    // The log starts below the taller of gauge and panel: a gauge 300 high beside a panel that
    // ends at 400 puts it at 406.
    g.log_top = std::max(g.gauge_h, LayOutPanel(v).bottom) + 6;
    double at = 0;
    std::string words;
    const bool timeline = v.timeline(at, words);
    const int height = std::max(MinHeight, g.log_top + ViewContent::LogHeight + (timeline ? TimelineHeight : 0));
    // Measured from the window's bottom, so when MinHeight decides the height, the spare room goes
    // to the log.
    g.timeline_y = timeline ? height - TimelineHeight : -1;
    return {g.left + ViewContent::PanelWidth, height};
}

void Resize(ViewContent& v) {
    // Called before the early return on purpose: it also refreshes the layout fields in g, which
    // can change while the total size stays the same.
    const SIZE s = ClientSize(v);
    if (s.cx == g.width && s.cy == g.height) return;
    if (g.dib) DeleteObject(g.dib);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = s.cx;
    bi.bmiHeader.biHeight = -s.cy;  // top-down
    bi.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel the rows have no padding, which is why Fill and DrawFrame can step from
    // row to row by g.width alone.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g.dib = CreateDIBSection(g.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!g.dib) throw HostError("cannot make the window's picture (Windows error " + std::to_string(GetLastError()) + ")");
    SelectObject(g.dc, g.dib);
    // The pixels belong to the DIB, so this pointer must be replaced along with it, together with
    // the width and height that the row arithmetic uses.
    g.bits = static_cast<uint32_t*>(bits);
    g.width = s.cx;
    g.height = s.cy;
    const DWORD style = DWORD(GetWindowLongA(g.hwnd, GWL_STYLE));
    RECT r{0, 0, s.cx, s.cy};
    // Grows the client size by the caption and borders. r.left and r.top become negative, so the
    // outer size is taken as a difference.
    AdjustWindowRect(&r, style, FALSE);
    SetWindowPos(g.hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The high bit marks a held key, which makes the short negative. GetKeyState answers for the
// moment of the message being handled, not for the present.
bool Down(int vk) { return GetKeyState(vk) < 0; }

// The inverse of PaintTimeline's bar: x = 8 gives 0 and x = g.width - 8 gives 1. Positions beyond
// the ends are held there, and the max avoids a division by zero.
double TimelineFraction(int x) { return std::clamp(double(x - TimelineMargin) / std::max(1, g.width - 2 * TimelineMargin), 0.0, 1.0); }

// Cases that break end in a repaint, since the input may have changed what is shown. WM_PAINT has
// to return instead, or each painting would ask for another.
LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    ViewContent* v = g.viewer;
    // The cast to short keeps the sign: during a captured drag the mouse can be left of the
    // window, where 0xFFFB means -5.
    const int x = short(LOWORD(l)), y = short(HIWORD(l));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(*v);
        // The finished picture is copied in one go, so half-drawn states do not show.
        BitBlt(dc, 0, 0, g.width, g.height, g.dc, 0, 0, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Claims the erasing is done; Windows would otherwise clear the window before each painting
    // and make it flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: v->key(unsigned(w), Down(VK_SHIFT), Down(VK_CONTROL)); break;
    case WM_CHAR: v->character(unsigned(w)); break;
    case WM_MOUSEMOVE:
        // Capture is taken by a press on the gauge, so a drag goes on even where the pointer has
        // left the gauge or the window.
        if (GetCapture() == hwnd)
            v->drag(x, y, (w & MK_SHIFT) != 0);
        else if (g.timeline_y >= 0 && y >= g.timeline_y && (w & MK_LBUTTON))
            v->seek(TimelineFraction(x), false);
        else if (x < g.left && y < g.gauge_h)
            v->pointer(x, y, false);
        else
            v->leave();
        {
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
            // Windows reports a leave once per request, so each move asks again.
            TrackMouseEvent(&t);
        }
        break;
    case WM_MOUSELEAVE: v->leave(); break;
    case WM_SETCURSOR:
        // In this message l carries a hit-test code and not a position, so x and y mean nothing
        // here.
        if (LOWORD(l) == HTCLIENT && v->hold() != ViewContent::Hold::None) {
            const ViewContent::Hold h = v->hold();
            const LPCSTR shape = h == ViewContent::Hold::Move ? IDC_SIZEALL : h == ViewContent::Hold::Corner ? IDC_SIZENWSE : IDC_SIZENESW;
            SetCursor(LoadCursorA(nullptr, shape));
            // TRUE tells Windows that the cursor has been chosen.
            return TRUE;
        }
        // The hand over an area that names a cursor, so that a builder sees where the areas
        // are; which cursor a code shows in the simulator is not known to this host.
        if (LOWORD(l) == HTCLIENT && v->hover_area() && v->hover_area()->cursor != -1) {
            SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        // Tested first because the timeline runs under both the gauge's column and the panel. The
        // flag tells a fresh press (true) from a move with the button held (false).
        if (g.timeline_y >= 0 && y >= g.timeline_y) {
            v->seek(TimelineFraction(x), true);
        } else if (x < g.left && y < g.gauge_h) {
            // Ensures that the release arrives here even when the button goes up outside the
            // window.
            SetCapture(hwnd);
            v->press(x, y, (w & MK_SHIFT) != 0, (w & MK_CONTROL) != 0);
        } else if (x >= g.left) {
            int bit = -1;
            if (g.bits_x >= 0 && y >= g.bits_y && y < g.bits_y + 12)
                for (int b = 31; b >= 0; --b) {
                    const int cx = g.bits_x + (31 - b) * BitCell + (31 - b) / 8 * 4;
                    // The whole 9-pixel step counts, including the 2 unpainted pixels, while the
                    // extra gap between groups of eight hits no bit.
                    if (x >= cx && x < cx + BitCell) bit = b;
                }
            int row = -1;
            for (size_t i = 0; i < g.row_spans.size(); ++i)
                if (y >= g.row_spans[i].first && y < g.row_spans[i].second) row = int(i);
            // A hit on a bit takes precedence, and the row is then passed as -1; a click on
            // neither passes -1 twice.
            v->panel_click(bit >= 0 ? -1 : row, bit);
        }
        break;
    case WM_LBUTTONUP:
        // Without capture the press began elsewhere, for instance on the timeline, and the gauge
        // has nothing to release.
        if (GetCapture() == hwnd) {
            ReleaseCapture();
            v->release(x, y);
        }
        break;
    case WM_MOUSEWHEEL: v->wheel(GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA, (GET_KEYSTATE_WPARAM(w) & MK_SHIFT) != 0); break;
    // Only marks the window as closed. RunWindow destroys it after its loop, so g.hwnd stays valid
    // until then.
    case WM_CLOSE: g.closed = true; return 0;
    default: return DefWindowProcA(hwnd, message, w, l);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
}

double NowMs() {
    // The counter's frequency does not change while Windows runs, so it is asked for once. At
    // 10,000,000 a second, 25,000,000 counts are 2500 ms.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

}  // namespace

// Breaks text at spaces and indents every line after the first: "read by two gauges" with 10
// columns and indent 2 gives "read by", "  two" and "  gauges". An empty text gives one empty
// line.
std::vector<std::string> WrapWords(const std::string& text, size_t columns, size_t indent) {
    // Leaves at least one column beside the indent; with none, columns - indent could reach 0 or
    // wrap round, and the loop would not advance.
    columns = std::max(columns, indent + 1);
    std::vector<std::string> lines;
    std::string rest = text, lead;
    for (size_t width = columns;; width = columns - indent, lead.assign(indent, ' ')) {
        if (rest.size() <= width) {
            lines.push_back(lead + rest);
            return lines;
        }
        // The last space that leaves words before it on the line, else a cut inside the word.
        size_t cut = rest.rfind(' ', width);
        while (cut != std::string::npos && cut > 0 && rest[cut - 1] == ' ') --cut;
        // With no space to break at, or only spaces before it, the word itself is cut: "abcdefgh"
        // in 5 columns without indent gives "abcde" and "fgh".
        if (cut == std::string::npos || cut == 0 || rest.find_first_not_of(' ') >= cut) cut = width;
        lines.push_back(lead + rest.substr(0, cut));
        // The spaces at a break are dropped, and if nothing but spaces remains, no further line is
        // made.
        const size_t next = rest.find_first_not_of(' ', cut);
        if (next == std::string::npos) return lines;
        rest.erase(0, next);
    }
}

// Runs until the content quits or the window is closed. v must live that long, as g keeps a
// pointer to it, and fps must be above 0. Failing to open the window or make its picture throws
// HostError.
int RunWindow(ViewContent& v, int fps) {
    g.viewer = &v;
    // One frame pixel on one screen pixel: Windows would otherwise enlarge the window, and
    // blur it, on a screen set to more than 100%.
    SetProcessDPIAware();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = "gaugehost.view";
    RegisterClassA(&wc);
    // No sizing border or maximize box: the window's size follows its content, through Resize.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The size is provisional. The window is created hidden, so it is not painted before Resize
    // has made the DIB.
    g.hwnd = CreateWindowExA(0, wc.lpszClassName, v.title().c_str(), style, 0, 0, 640, 480, nullptr, nullptr, instance, nullptr);
    if (!g.hwnd)
        throw HostError("cannot open a window (Windows error " + std::to_string(GetLastError()) +
                        "); under Wine, DISPLAY must name a running X server");
    HDC screen = GetDC(g.hwnd);
    g.dc = CreateCompatibleDC(screen);
    ReleaseDC(g.hwnd, screen);
    // Fixed pitch matters here, because wrapping and the help box count characters and multiply by
    // char_w.
    g.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    SelectObject(g.dc, g.font);
    SIZE one{};
    GetTextExtentPoint32A(g.dc, "0", 1, &one);
    // Must come before Resize, whose layout depends on the measured cell.
    if (one.cx > 0) g.char_w = one.cx, g.line_h = one.cy + 1;
    Resize(v);
    ShowWindow(g.hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(g.hwnd);
    SetFocus(g.hwnd);

    const double period = 1000.0 / fps;
    double next = NowMs();
    std::string title = v.title();
    uint64_t shown = v.frames_shown();
    while (!v.quit() && !g.closed) {
        HANDLE waits[MAXIMUM_WAIT_OBJECTS - 1];
        // One less than Windows' maximum, since the message queue itself takes up a place in the
        // wait.
        const DWORD n = DWORD(v.waits(waits, MAXIMUM_WAIT_OBJECTS - 1));
        // Held at 0 when a tick is overdue, as a negative time cannot be turned into a DWORD.
        const double wait = std::max(0.0, next - NowMs());
        MsgWaitForMultipleObjects(n, waits, FALSE, DWORD(wait), QS_ALLINPUT);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) g.closed = true;
            // Produces the WM_CHAR messages that typing relies on.
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        v.take_reply();
        if (v.frames_shown() != shown) {
            shown = v.frames_shown();
            // Comes before the repaint, so that a frame of a new size is drawn into a DIB that
            // fits it.
            Resize(v);
            InvalidateRect(g.hwnd, nullptr, FALSE);
        }
        const double now = NowMs();
        if (now >= next) {
            v.tick();
            next += period;
            // With a period of 50 ms and a delay of 200, one tick runs and the next is due 50 ms
            // from now, instead of several in a burst.
            if (next < now - period) next = now + period;  // fell behind: keep the pace, not the debt
        }
        if (v.title() != title) {
            title = v.title();
            SetWindowTextA(g.hwnd, title.c_str());
            InvalidateRect(g.hwnd, nullptr, FALSE);
        }
    }
    DestroyWindow(g.hwnd);
    return 0;
}

}  // namespace gaugehost
