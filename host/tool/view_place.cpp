// gaugehost view PANEL, placing by hand: e turns placing on; a press on a placement selects
// it, a drag moves it, a drag from a corner resizes it (Shift: not keeping its aspect), the
// arrows nudge it, Tab selects the next, PgUp and PgDn raise and lower it, u undoes, s
// writes the panel file back. Ctrl+click is the gauge's click while placing. The rules of
// the boxes are run/panel_edit.h; this file carries them to the placements and the servers.
#include <algorithm>
#include <cstdio>

#include "format/output_file.h"
#include "read/text.h"
#include "run/sandbox.h"
#include "view.h"

namespace gaugehost::tool {

namespace {

// How long the process outside the sandbox may take to write a panel handed out to it.
constexpr DWORD WriteBackMs = 5000;

constexpr uint32_t SelectedColour = 0x40C8FF, GripColour = 0xFFFFFF, GuideColour = 0xFF40C0, AreaColour = 0xC08040;

std::string BoxText(const PanelBox& b) {
    char t[96];
    std::snprintf(t, sizeof t, "(%d, %d), %d by %d", b.x, b.y, b.width, b.height);
    return t;
}

}  // namespace

PanelViewer::Slot* PanelViewer::slot_of(int index) {
    for (Slot& s : slots_)
        if (int(index_of(s)) == index) return &s;
    return nullptr;
}

// A placement's gauge gave its first frame: its box takes part in placing, as drawn.
void PanelViewer::placed_known(Slot& s) {
    const size_t i = index_of(s);
    edit_.know(int(i), s.info.width, s.info.height, s.place, ViewLargestScale);
    if (!written_box_[i]) written_box_[i] = s.place;
}

// The model's boxes and order onto the placements: each is drawn in its box at once, and
// its server asked for a frame of that size.
void PanelViewer::apply() {
    for (Slot& s : slots_) {
        const int i = int(index_of(s));
        if (!edit_.known(i)) continue;
        PanelPlacement& p = file_.placements[size_t(i)];
        const PanelBox b = edit_.box(i);
        p.x = b.x;
        p.y = b.y;
        if (b.width != s.place.width || b.height != s.place.height) {
            // Its height only where the width alone would not give it, or the file gives one.
            p.width = b.width;
            if (written_[size_t(i)].height || b.height != edit_.natural_height(i, b.width))
                p.height = b.height;
            else
                p.height.reset();
            s.server->request().size = PlacementSize(p, 0);
        }
        s.place = b;
    }
    std::vector<Slot> ordered;
    for (int i : edit_.order())
        for (Slot& s : slots_)
            if (s.server && int(index_of(s)) == i) ordered.push_back(std::move(s));
    slots_ = std::move(ordered);
    // The pointer's placement and gauge pixel, as they now lie under it.
    pointer_slot_ = -1;
    if (pointer_x_ >= 0 && !click_) pointer(pointer_x_, pointer_y_, false);
    rebuild_rows();
    compose();
    ++repaints_;
}

void PanelViewer::say_placed(const std::string& what) {
    const int i = edit_.selected();
    if (i < 0) return;
    show_first(i);  // the side panel leads with what is being placed
    say(what + " '" + file_.placements[size_t(i)].id + "' " + BoxText(edit_.box(i)));
}

void PanelViewer::key(unsigned vk, bool shift, bool control) {
    if (!placing_ || typing_) return Viewer::key(vk, shift, control);
    // An s arrives as a key and then as a character; the character decides.
    if (vk != 'S' && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) overwrite_ = false;
    const int step = shift ? 10 : 1;
    bool moved = false;
    switch (vk) {
    case VK_LEFT: moved = edit_.nudge(-step, 0); break;
    case VK_RIGHT: moved = edit_.nudge(step, 0); break;
    case VK_UP: moved = edit_.nudge(0, -step); break;
    case VK_DOWN: moved = edit_.nudge(0, step); break;
    case VK_TAB:
        edit_.select_next(shift ? -1 : 1);
        say_placed("selected");
        return;
    case VK_PRIOR:
    case VK_NEXT:
        if (vk == VK_PRIOR ? edit_.raise() : edit_.lower()) {
            apply();
            const auto& order = edit_.order();
            const auto at = std::find(order.begin(), order.end(), edit_.selected()) - order.begin();
            say(std::string(vk == VK_PRIOR ? "raised" : "lowered") + " '" + file_.placements[size_t(edit_.selected())].id + "': " +
                std::to_string(at + 1) + " of " + std::to_string(order.size()) + " in the drawing order");
        }
        return;
    default: return Viewer::key(vk, shift, control);
    }
    if (moved) {
        apply();
        say_placed("placed");
    }
}

void PanelViewer::character(unsigned ch) {
    if (typing_) return Viewer::character(ch);
    if (ch != 's') overwrite_ = false;
    switch (ch) {
    case 'e':
        placing_ = !placing_;
        say(placing_ ? "placing: drag a placement, or a corner to resize it; e ends" : "placing ended");
        return;
    case 'u':
        if (edit_.undo()) {
            apply();
            say_placed("undone:");
        } else {
            note("nothing to undo");
        }
        return;
    default: break;
    }
    if (placing_ && ch == 's') return write_back();
    if (placing_ && ch == 27 && !help_) {
        placing_ = false;
        say("placing ended");
        return;
    }
    if (placing_ && ch == '\t') return;  // Tab arrives as a key
    Viewer::character(ch);
}

void PanelViewer::press(int x, int y, bool shift, bool control) {
    if (!placing_ || control) return ViewContent::press(x, y, shift, control);
    const int was = edit_.selected();
    edit_.press(x, y);
    if (edit_.selected() != was) say_placed("selected");
}

void PanelViewer::drag(int x, int y, bool shift) {
    if (!placing_ || !edit_.dragging()) return ViewContent::drag(x, y, shift);
    edit_.drag(x, y, shift);
    pointer_x_ = x;
    pointer_y_ = y;
    apply();
}

void PanelViewer::release(int, int) {
    if (edit_.release()) say_placed("placed");
}

std::vector<ViewContent::Mark> PanelViewer::marks() const {
    std::vector<Mark> out;
    const int i = edit_.selected();
    if (!placing_ || i < 0) return out;
    const PanelBox b = edit_.box(i);
    for (const Guide& g : edit_.guides()) {
        if (g.vertical)
            out.push_back({std::min(g.at, file_.width - 1), 0, 1, file_.height, GuideColour});
        else
            out.push_back({0, std::min(g.at, file_.height - 1), file_.width, 1, GuideColour});
    }
    // Its mouse areas, as the pointer reaches them.
    for (const Slot& s : slots_) {
        if (int(index_of(s)) != i || !s.have_info) continue;
        for (uint32_t a = 0; a < s.info.area_count; ++a) {
            if (s.info.areas[a].area_kind != MouseSubArea) continue;
            const PanelBox f = FrameBox(s.info.areas[a].box, s.scale);
            out.push_back({b.x + f.x, b.y + f.y, f.width, f.height, AreaColour});
        }
    }
    out.push_back({b.x, b.y, b.width, b.height, SelectedColour});
    for (const int cx : {b.x, b.x + b.width - 5})
        for (const int cy : {b.y, b.y + b.height - 5}) out.push_back({cx, cy, 5, 5, GripColour});
    return out;
}

ViewContent::Hold PanelViewer::hold() const {
    if (!placing_ || pointer_x_ < 0) return Hold::None;
    switch (edit_.dragging() ? edit_.grip() : edit_.grip_at(pointer_x_, pointer_y_)) {
    case PanelEdit::Grip::None: return Hold::None;
    case PanelEdit::Grip::Move: return Hold::Move;
    case PanelEdit::Grip::TopLeft:
    case PanelEdit::Grip::BottomRight: return Hold::Corner;
    case PanelEdit::Grip::TopRight:
    case PanelEdit::Grip::BottomLeft: return Hold::OtherCorner;
    }
    return Hold::None;
}

std::vector<std::string> PanelViewer::more_help() const {
    return {
        "",
        "Placing (a panel)",
        "e  Esc             placing on / off",
        "click, drag        select it, move it",
        "drag a corner      resize it (Shift: each way alone)",
        "arrows  Tab        move 1 pixel (Shift 10); select the next",
        "PgUp PgDn          raise, lower it in the drawing order",
        "u  s               undo; write the panel file back",
        "Ctrl+click         the gauge's own click while placing",
    };
}

// What each placement's write-back changes: what differs from the file as last read or
// written, the height only where the width alone would not give it.
std::vector<PlacementWrite> PanelViewer::changes() const {
    std::vector<PlacementWrite> out(file_.placements.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (!written_box_[i] || !edit_.known(int(i))) continue;
        const PanelBox was = *written_box_[i], is = edit_.box(int(i));
        PlacementWrite& w = out[size_t(text_index_[i])];
        if (is.x != was.x || is.y != was.y) w.position = std::pair{is.x, is.y};
        if (is.width != was.width) w.width = is.width;
        const bool height_needed = written_[i].height || is.height != edit_.natural_height(int(i), is.width);
        if (is.height != was.height && height_needed) w.height = is.height;
        if (w.width && height_needed && !written_[i].height) w.height = is.height;
    }
    return out;
}

// The panel file written whole through a file of its own and a rename; inside the sandbox,
// handed to the process outside, which writes it so (run/sandbox.h).
bool PanelViewer::hand_out(const std::string& text) {
    const std::string out = WriteBackPath(file_.path);
    if (out.empty()) {
        WriteOutputFile(file_.path, text);
        return true;
    }
    WriteOutputFile(out, text);
    const DWORD began = GetTickCount();
    while (GetFileAttributesA(out.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - began > WriteBackMs) {
            DeleteFileA(out.c_str());
            say("cannot write " + Shown(file_.path) + ": the sandbox did not take it out within " + Seconds(WriteBackMs / 1000.0));
            return false;
        }
        Sleep(10);
    }
    return true;
}

std::optional<std::string> PanelViewer::on_disk() const {
    const std::string out = WriteBackPath(file_.path);
    return ReadWholeFile(out.empty() ? file_.path : out + ".disk");
}

void PanelViewer::write_back() {
    const std::string name = FileName(Shown(file_.path));
    const std::optional<std::string> now = on_disk();
    if ((!now || *now != disk_) && !overwrite_) {
        overwrite_ = true;
        say(name + (now ? " changed on disk since the view read it" : " is gone from disk") +
            ": not written; s again writes the view's placements over it");
        return;
    }
    overwrite_ = false;
    const std::vector<PlacementWrite> writes = changes();
    std::vector<int> order;
    for (int i : edit_.order()) order.push_back(text_index_[size_t(i)]);
    bool reordered = false;
    for (size_t k = 0; k < order.size(); ++k) reordered |= order[k] != int(k);
    bool any = reordered;
    std::string what;
    for (size_t i = 0; i < file_.placements.size(); ++i) {
        const PlacementWrite& w = writes[size_t(text_index_[i])];
        std::string fields;
        for (const auto& [set, field] : {std::pair{bool(w.position), "position"}, {bool(w.width), "width"}, {bool(w.height), "height"}})
            if (set) fields += (fields.empty() ? "" : " ") + std::string(field);
        if (!fields.empty()) what += (what.empty() ? "" : "; ") + ("'" + file_.placements[i].id + "' " + fields);
        any |= !fields.empty();
    }
    if (reordered) what += (what.empty() ? "" : "; ") + std::string("the order");
    if (!any && now && *now == disk_) {
        say(name + ": nothing to write, every placement stands as the file has it");
        return;
    }
    try {
        const std::string text = RewritePanel(text_, file_.path, writes, order);
        if (!hand_out(text)) return;
        text_ = text;
    } catch (const HostError& e) {
        say(e.what());
        return;
    }
    // What the file now reads as, here: the changes made outside are the ones from it on.
    disk_ = on_disk().value_or(text_);
    for (size_t k = 0; k < order.size(); ++k) text_index_[size_t(edit_.order()[k])] = int(k);
    written_ = file_.placements;
    for (size_t i = 0; i < written_box_.size(); ++i)
        if (edit_.known(int(i))) written_box_[i] = edit_.box(int(i));
    say("wrote " + name + (what.empty() ? "" : ": " + what));
}

}  // namespace gaugehost::tool
