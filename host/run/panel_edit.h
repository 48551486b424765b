// Placing gauges on a panel by hand, as `view PANEL` does it: which placement is selected,
// moving it by a drag or a nudge, resizing it from a corner, raising and lowering it in the
// drawing order, the guides where its edges or centre line up with another's or the panel's
// (and the snap to them), and undo. No windows and no gauges here: boxes in panel pixels,
// so every rule can be tried alone.
//
//     PanelEdit e(600, 300);
//     e.add({10, 20, 0, 0});                     // in the file's order; its size not known yet
//     e.know(0, 250, 262, {10, 20, 180, 189});   // once its gauge tells its Background
//     e.press(50, 60); e.drag(80, 60, false); e.release();   // moved 30 to the right
//     e.undo();                                  // back at (10, 20)
//
// A placement never leaves the panel: a move holds its box inside (its top-left corner at
// (0, 0) when it is larger than the panel), a resize holds the dragged corner inside. Sizes
// keep to the view's scales of the gauge's Background, each way.
#pragma once

#include <vector>

#include "run/panel_geometry.h"

namespace gaugehost {

// A line where the selected box's edge or centre meets another placement's or the panel's.
struct Guide {
    bool vertical = false;  // a line x = at, else y = at
    int at = 0;
    bool operator==(const Guide&) const = default;
};

class PanelEdit {
public:
    // How near, in panel pixels, an edge or centre must come to a line to snap to it.
    static constexpr int SnapDistance = 5;
    // How near a corner the pointer must press to resize rather than move.
    static constexpr int GripSize = 8;

    enum class Grip { None, Move, TopLeft, TopRight, BottomLeft, BottomRight };

    PanelEdit(int panel_width, int panel_height) : panel_width_(panel_width), panel_height_(panel_height) {}

    // A placement, in the file's order; it takes part once its gauge's size is known.
    void add(const PanelBox& box);
    // The gauge's Background (bw by bh), the box it is drawn in, and the largest scale a
    // size may make (the smallest is SmallestScale).
    void know(int index, int bw, int bh, const PanelBox& box, double largest_scale);

    int size() const { return int(items_.size()); }
    const PanelBox& box(int index) const { return items_[size_t(index)].box; }
    bool known(int index) const { return items_[size_t(index)].bw > 0; }
    // File indices, bottom first: the drawing order.
    const std::vector<int>& order() const { return order_; }
    int selected() const { return selected_; }

    // Selection: the topmost known placement holding a panel pixel (-1 when none: nothing
    // stays selected), or the next (`step` 1) or previous (-1) in drawing order.
    int placement_at(int x, int y) const;
    void select(int index) { selected_ = index; }
    void select_next(int step);

    // What a press at (x, y) would take hold of: a corner of the selected box, else a box.
    Grip grip_at(int x, int y) const;
    // A drag: the press selects and takes hold; drag() follows the pointer (`free` resizes
    // without keeping the aspect); release() ends it, true when it made a step.
    bool press(int x, int y);
    void drag(int x, int y, bool free);
    bool release();
    bool dragging() const { return grip_ != Grip::None; }
    Grip grip() const { return grip_; }  // what the drag under way took hold of

    // Steps on the selected placement, each one undoable; false when nothing changed.
    bool nudge(int dx, int dy);
    bool raise();
    bool lower();
    bool undo();

    // The lines the selected box lines up with, as it stands.
    std::vector<Guide> guides() const;

    // The height a width gives when the placement keeps its gauge's own proportions, as
    // a panel sizes a placement that gives its width alone.
    int natural_height(int index, int width) const;

private:
    struct Item {
        PanelBox box;
        int bw = 0, bh = 0;  // the gauge's Background; 0 until known
        int smallest_w = 1, largest_w = LargestPanelSide, smallest_h = 1, largest_h = LargestPanelSide;
    };
    struct Snapshot {
        std::vector<PanelBox> boxes;
        std::vector<int> order;
        bool operator==(const Snapshot&) const = default;
    };

    Snapshot now() const;
    void restore(const Snapshot& s);
    bool step_from(const Snapshot& before);
    void lines(bool vertical, int except, std::vector<int>& at) const;
    int snap(bool vertical, const std::vector<int>& edges) const;
    PanelBox moved(int x, int y) const;
    PanelBox resized(int x, int y, bool free) const;
    PanelBox held(PanelBox b) const;

    int panel_width_, panel_height_;
    std::vector<Item> items_;
    std::vector<int> order_;
    int selected_ = -1;
    std::vector<Snapshot> undo_;
    // The drag under way.
    Grip grip_ = Grip::None;
    int press_x_ = 0, press_y_ = 0;
    PanelBox start_;
    Snapshot before_;
};

}  // namespace gaugehost
