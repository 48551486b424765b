/*
 * Edits boxes in panel pixels: selecting, dragging, nudging, resizing from a corner, restacking
 * and undoing. A box is named by the index it got from add(), while a separate list of those
 * indices holds the drawing order, bottom first. During a drag, press() keeps the box and the
 * whole state as they stood, drag() works out each new box from that start so that snaps do not
 * add up, and release() records one undo step if anything differs. Snapping and the guides read
 * the same set of lines.
 */
#include "panel_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "draw/raster.h"

namespace gaugehost {

void PanelEdit::add(const PanelBox& box) {
    Item it;
    it.box = box;
    order_.push_back(int(items_.size()));
    items_.push_back(it);
}

// Replaces the box without making an undo step. The Background's sides are held to at least 1,
// because known() takes a bw of 0 as not known and natural_height() divides by bw.
void PanelEdit::know(int index, int bw, int bh, const PanelBox& box, double largest_scale) {
    Item& it = items_[size_t(index)];
    it.box = box;
    it.bw = std::max(1, bw);
    it.bh = std::max(1, bh);
    // The sizes whose scale keeps to the range, as ResolveSize judges them.
    it.smallest_w = std::max(1, int(std::ceil(it.bw * SmallestScale)));
    it.smallest_h = std::max(1, int(std::ceil(it.bh * SmallestScale)));
    // Rounding inward keeps whole-pixel sizes within the range: a Background 333 wide at a
    // largest_scale of 1.5 gives 499.5, so 499.
    it.largest_w = std::min(LargestPanelSide, int(std::floor(it.bw * largest_scale)));
    it.largest_h = std::min(LargestPanelSide, int(std::floor(it.bh * largest_scale)));
}

int PanelEdit::natural_height(int index, int width) const {
    const Item& it = items_[size_t(index)];
    if (it.bw <= 0) return it.box.height;
    return FrameSide(it.bh, double(width) / it.bw);
}

int PanelEdit::placement_at(int x, int y) const {
    // Walks from the top of the drawing order down, so where boxes overlap the upper one is found
    // first.
    for (size_t i = order_.size(); i-- > 0;) {
        const int k = order_[i];
        if (known(k) && items_[size_t(k)].box.holds(x, y)) return k;
    }
    return -1;
}

void PanelEdit::select_next(int step) {
    std::vector<int> known_order;
    for (int k : order_)
        if (known(k)) known_order.push_back(k);
    if (known_order.empty()) return;
    const auto at = std::find(known_order.begin(), known_order.end(), selected_);
    const int n = int(known_order.size());
    if (at == known_order.end()) {
        selected_ = step > 0 ? known_order.front() : known_order.back();
        return;
    }
    // Adding n keeps the sum from going negative: among 3 placements, a step of -1 from position 0
    // gives (0 - 1 + 3) % 3 = 2, the topmost.
    selected_ = known_order[size_t(((at - known_order.begin()) + step % n + n) % n)];
}

PanelEdit::Grip PanelEdit::grip_at(int x, int y) const {
    // The selected box's corners are tried before any other box, even one drawn over it, and reach
    // g pixels outside the box as well as inside.
    if (selected_ >= 0 && known(selected_)) {
        const PanelBox& b = items_[size_t(selected_)].box;
        // A small box keeps room to move it by its middle.
        const int g = std::min(GripSize, std::max(2, std::min(b.width, b.height) / 4));
        const bool left = std::abs(x - b.x) <= g, right = std::abs(x - (b.x + b.width - 1)) <= g;
        const bool top = std::abs(y - b.y) <= g, bottom = std::abs(y - (b.y + b.height - 1)) <= g;
        if (top && left) return Grip::TopLeft;
        if (top && right) return Grip::TopRight;
        if (bottom && left) return Grip::BottomLeft;
        if (bottom && right) return Grip::BottomRight;
    }
    return placement_at(x, y) >= 0 ? Grip::Move : Grip::None;
}

bool PanelEdit::press(int x, int y) {
    Grip g = grip_at(x, y);
    // Only a Move can select another box. A corner is gripped only on the box already selected, so
    // selected_ is a valid index when start_ is taken.
    if (g == Grip::Move) selected_ = placement_at(x, y);
    if (g == Grip::None) selected_ = -1;
    grip_ = g;
    if (g == Grip::None) return false;
    press_x_ = x;
    press_y_ = y;
    start_ = items_[size_t(selected_)].box;
    before_ = now();
    return true;
}

void PanelEdit::drag(int x, int y, bool free) {
    if (grip_ == Grip::None || selected_ < 0) return;
    items_[size_t(selected_)].box = grip_ == Grip::Move ? moved(x, y) : resized(x, y, free);
}

bool PanelEdit::release() {
    if (grip_ == Grip::None) return false;
    grip_ = Grip::None;
    return step_from(before_);
}

bool PanelEdit::nudge(int dx, int dy) {
    if (selected_ < 0 || !known(selected_)) return false;
    const Snapshot before = now();
    PanelBox& b = items_[size_t(selected_)].box;
    b = held({b.x + dx, b.y + dy, b.width, b.height});
    return step_from(before);
}

bool PanelEdit::raise() {
    const auto at = std::find(order_.begin(), order_.end(), selected_);
    // With nothing selected, -1 is not in the order and the search stops at end(). The neighbour
    // swapped with may be a placement whose size is not known yet.
    if (at == order_.end() || at + 1 == order_.end()) return false;
    const Snapshot before = now();
    std::iter_swap(at, at + 1);
    return step_from(before);
}

bool PanelEdit::lower() {
    const auto at = std::find(order_.begin(), order_.end(), selected_);
    if (at == order_.end() || at == order_.begin()) return false;
    const Snapshot before = now();
    std::iter_swap(at, at - 1);
    return step_from(before);
}

bool PanelEdit::undo() {
    // Refused during a drag, which still works from start_ and before_. The selection is not part
    // of a snapshot, so undo leaves it as it is.
    if (dragging() || undo_.empty()) return false;
    restore(undo_.back());
    undo_.pop_back();
    return true;
}

std::vector<Guide> PanelEdit::guides() const {
    std::vector<Guide> out;
    if (selected_ < 0 || !known(selected_)) return out;
    const PanelBox& b = items_[size_t(selected_)].box;
    for (const bool vertical : {true, false}) {
        std::vector<int> targets;
        lines(vertical, selected_, targets);
        const int at = vertical ? b.x : b.y, side = vertical ? b.width : b.height;
        // Only exact matches count. A box at 10 with a side of 180 tests 10, 100 and 190; with a
        // side of 1 the near edge and the centre coincide and give one guide.
        for (const int edge : {at, at + side / 2, at + side})
            if (std::find(targets.begin(), targets.end(), edge) != targets.end() && std::find(out.begin(), out.end(), Guide{vertical, edge}) == out.end())
                out.push_back({vertical, edge});
    }
    return out;
}

PanelEdit::Snapshot PanelEdit::now() const {
    Snapshot s;
    for (const Item& it : items_) s.boxes.push_back(it.box);
    s.order = order_;
    return s;
}

void PanelEdit::restore(const Snapshot& s) {
    // Reads one saved box per item, so every add() must come before the first snapshot that may be
    // restored.
    for (size_t i = 0; i < items_.size(); ++i) items_[i].box = s.boxes[i];
    order_ = s.order;
}

bool PanelEdit::step_from(const Snapshot& before) {
    if (now() == before) return false;
    undo_.push_back(before);
    return true;
}

// The lines across (vertical) or down that an edge may meet: the panel's edges and centre,
// and those of every other placement that takes part.
void PanelEdit::lines(bool vertical, int except, std::vector<int>& at) const {
    const int side = vertical ? panel_width_ : panel_height_;
    // Far edges are one past the last pixel: a panel 600 wide gives 0, 300 and 600. The excepted
    // box is left out below, or its edges would meet themselves.
    at = {0, side / 2, side};
    for (size_t i = 0; i < items_.size(); ++i) {
        if (int(i) == except || !known(int(i))) continue;
        const PanelBox& b = items_[i].box;
        const int from = vertical ? b.x : b.y, length = vertical ? b.width : b.height;
        at.insert(at.end(), {from, from + length / 2, from + length});
    }
}

// The shift that brings the nearest of `edges` onto a line within SnapDistance; 0 for none.
int PanelEdit::snap(bool vertical, const std::vector<int>& edges) const {
    std::vector<int> targets;
    lines(vertical, selected_, targets);
    // One past the reach stands for no line found. On a tie the first candidate stays, and for
    // each edge the panel's own lines are tried first.
    int best = SnapDistance + 1;
    for (int e : edges)
        for (int t : targets)
            if (std::abs(t - e) < std::abs(best)) best = t - e;
    return std::abs(best) <= SnapDistance ? best : 0;
}

PanelBox PanelEdit::held(PanelBox b) const {
    // A box wider than the panel would put the upper bound below 0, which std::clamp does not
    // allow; max() makes both bounds 0.
    b.x = std::clamp(b.x, 0, std::max(0, panel_width_ - b.width));
    b.y = std::clamp(b.y, 0, std::max(0, panel_height_ - b.height));
    return b;
}

PanelBox PanelEdit::moved(int x, int y) const {
    PanelBox b = start_;
    b.x += x - press_x_;
    b.y += y - press_y_;
    b.x += snap(true, {b.x, b.x + b.width / 2, b.x + b.width});
    b.y += snap(false, {b.y, b.y + b.height / 2, b.y + b.height});
    return held(b);
}

// The dragged corner follows the pointer, snapped and held to the panel; the opposite
// corner stays. Keeping the aspect, the way the pointer went further for its size leads.
PanelBox PanelEdit::resized(int x, int y, bool free) const {
    const Item& it = items_[size_t(selected_)];
    const PanelBox& b = start_;
    const bool left = grip_ == Grip::TopLeft || grip_ == Grip::BottomLeft;
    const bool top = grip_ == Grip::TopLeft || grip_ == Grip::TopRight;
    // (fx, fy) is the corner that stays; (mx, my) is where the dragged corner goes, keeping the
    // offset from the pointer it had at the press.
    const int fx = left ? b.x + b.width : b.x, fy = top ? b.y + b.height : b.y;
    int mx = (left ? b.x : b.x + b.width) + x - press_x_;
    int my = (top ? b.y : b.y + b.height) + y - press_y_;
    mx = std::clamp(mx + snap(true, {mx}), 0, panel_width_);
    my = std::clamp(my + snap(false, {my}), 0, panel_height_);
    const int room_w = std::min(it.largest_w, left ? fx : panel_width_ - fx);
    const int room_h = std::min(it.largest_h, top ? fy : panel_height_ - fy);
    // Negative once the pointer passes the fixed corner; the smallest sizes, applied last, bring
    // it back, so the box does not flip over.
    int w = left ? fx - mx : mx - fx, h = top ? fy - my : my - fy;
    if (free) {
        w = std::max(it.smallest_w, std::min(w, room_w));
        h = std::max(it.smallest_h, std::min(h, room_h));
    } else {
        // A box of the gauge's own proportions keeps them exactly, as the panel would size
        // it from its width alone; any other keeps its own.
        const bool natural = b.height == natural_height(selected_, b.width);
        auto height_of = [&](int width) {
            return natural ? natural_height(selected_, width) : int(std::lround(double(width) * b.height / b.width));
        };
        // The way the pointer has gone further, for its size, leads.
        if (std::abs(double(h) / b.height - 1) > std::abs(double(w) / b.width - 1)) w = int(std::lround(double(h) * b.width / b.height));
        // A 180 by 189 box pulled to 198 by 227 has grown 10% and 20%, so the height led and w is
        // 216 here. Now w is cut to the room across, then shrinks a pixel at a time until the
        // height it gives fits too. The height is derived from w alone, which is what keeps the
        // aspect.
        w = std::min(w, room_w);
        while (w > it.smallest_w && height_of(w) > room_h) --w;
        w = std::max(w, it.smallest_w);
        h = std::max(1, height_of(w));
    }
    return {left ? fx - w : fx, top ? fy - h : fy, w, h};
}

}  // namespace gaugehost
