// The view's keys: one table that both the input and the ? help are made from, so that a
// key works wherever the help lists it and the help lists no key that does nothing. Each
// row says in which views it works: a gauge alone or a panel, still or flying a profile.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "view.h"

namespace gaugehost::tool {

namespace {

// The views a row works in, as bits.
enum : unsigned {
    GaugeStill = 1,
    GaugeFlight = 2,
    PanelStill = 4,
    PanelFlight = 8,
    Gauge = GaugeStill | GaugeFlight,
    Still = GaugeStill | PanelStill,
    Flight = GaugeFlight | PanelFlight,
    Every = Gauge | PanelStill | PanelFlight,
};

struct Press {
    unsigned key;  // the character, or the virtual key
    bool shift, control;
};

}  // namespace

struct ViewKeys {
    using Run = void (*)(Viewer&, const Press&);
    struct Row {
        const char* keys;       // as the help names them
        const char* what;
        unsigned views;
        const char* characters; // the characters that run it
        unsigned virtual_keys[3];  // and the keys, 0 for none
        Run run;                // null: the mouse, which the window hands over itself
    };

    static double Step(const Press& p) { return p.control ? 100 : p.shift ? 10 : 1; }

    static void Zoom(Viewer& v, const Press& p) {
        const double k = v.scale_.x;
        // Whole steps above 1, halves below it.
        if (p.key == '+') v.rescale(k < 1 ? std::min(1.0, k * 2) : std::min(ViewLargestScale, std::floor(k) + 1));
        else if (p.key == '-') v.rescale(k > 1 ? std::ceil(k) - 1 : std::max(SmallestScale, k / 2));
        else v.rescale(p.key - '0');
    }
    static void Pause(Viewer& v, const Press&) { v.paused_ = !v.paused_, v.steps_ = 0; }
    static void StepFrame(Viewer& v, const Press&) { v.paused_ = true, ++v.steps_; }
    static void PauseFlight(Viewer& v, const Press&) {
        v.clock_->toggle();
        char b[96];
        std::snprintf(b, sizeof b, "flight %s at %s, update %lld", v.clock_->paused() ? "paused" : "playing",
                      Seconds(v.clock_->time() - v.flight_->start()).c_str(), (long long)v.clock_->update());
        v.say(b);  // where it stopped, to come back to
    }
    static void StepFlight(Viewer& v, const Press& p) { v.clock_->step(p.key == ',' ? -1 : 1); }
    static void Speed(Viewer& v, const Press& p) { p.key == '<' ? v.clock_->slower() : v.clock_->faster(); }
    static void Reload(Viewer& v, const Press&) { v.reload(); }
    static void SaveFrame(Viewer& v, const Press&) { v.save(); }
    static void Select(Viewer& v, const Press& p) {
        v.selected_ = p.key == VK_UP ? std::max(0, v.selected_ - 1) : std::min(int(v.rows_.size()) - 1, v.selected_ + 1);
    }
    static void Change(Viewer& v, const Press& p) {
        const double by = Step(p) * (p.key == VK_PRIOR || p.key == VK_NEXT ? 10 : 1);
        v.change(p.key == VK_RIGHT || p.key == VK_PRIOR ? by : -by);
    }
    static void Enter(Viewer& v, const Press&) {
        const Viewer::Row* r = v.row();
        if (r && !r->failure) v.typing_ = true, v.typed_.clear();
        else v.toggle();
    }
    static void Toggle(Viewer& v, const Press&) { v.toggle(); }
    static void Sweep(Viewer& v, const Press&) {
        const Viewer::Row* r = v.row();
        if (!r || r->failure) return;
        v.sweep_ = !(v.sweep_ && v.sweep_token_ == r->token);
        v.sweep_token_ = r->token;
        v.sweep_low_ = r->low;
        v.sweep_high_ = r->high;
        char b[96];
        std::snprintf(b, sizeof b, v.sweep_ ? "sweeping %u from %g to %g" : "sweep of %u stopped", r->token, r->low, r->high);
        v.say(b);
    }
    static void SweepEnd(Viewer& v, const Press& p) {
        const Viewer::Row* r = v.row();
        if (!r || r->failure) return;
        Viewer::Row& ends = v.rows_[size_t(v.selected_)];
        (p.key == '[' ? ends.low : ends.high) = v.value(*r);
        if (v.sweeping(r->token)) v.sweep_low_ = ends.low, v.sweep_high_ = ends.high;
    }
    static void Help(Viewer& v, const Press&) {
        v.help_ = !v.help_;
        if (!v.help_) return;
        // On the output as well, where the list can be read beside the window.
        std::printf("keys:\n");
        for (const std::string& line : v.help_lines()) std::printf("  %s\n", line.c_str());
        for (const std::string& line : v.more_help()) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }
    static void Quit(Viewer& v, const Press& p) {
        if (p.key == 27 && v.help_) v.help_ = false;
        else v.quit_ = true;
    }

    static constexpr Row Rows[] = {
        {"1 2 3 4   + -", "zoom 1x to 4x; - halves below 1x", Gauge, "1234+-", {}, Zoom},
        {"Space", "pause / run", Still, " ", {}, Pause},
        {"n  .", "step one frame (pauses)", Still, "n.", {}, StepFrame},
        {"Space", "pause / play the flight; at its end, again", Flight, " ", {}, PauseFlight},
        {",  .", "one update back / forward (pauses)", Flight, ",.", {}, StepFlight},
        {"<  >", "slower / faster: 1/4, 1/2, 1, 2, 4, 8 times", Flight, "<>", {}, Speed},
        {"timeline", "a click or drag on it goes to that time", Flight, "", {}, nullptr},
        {"r  F5", "reload the module now", Every, "r", {VK_F5}, Reload},
        {"p", "save the current frame as PNG", Every, "p", {}, SaveFrame},
        {"Up Down Tab", "select a variable or failure", Every, "", {VK_UP, VK_DOWN, VK_TAB}, Select},
        {"Left Right, wheel", "change it by 1 (Shift 10, Ctrl 100)", Every, "", {VK_LEFT, VK_RIGHT}, Change},
        {"PgUp PgDn", "change it by 10 (Shift 100, Ctrl 1000)", Every, "", {VK_PRIOR, VK_NEXT}, Change},
        {"Enter", "type a value (0x for hex), Enter sets it", Every, "\r", {}, Enter},
        {"t  Enter", "toggle a failure; on the flag word, the bit", Every, "t", {}, Toggle},
        {"", "that Left Right pick (or click a bit)", Every, "", {}, nullptr},
        {"s", "sweep it back and forth", Every, "s", {}, Sweep},
        {"[  ]", "set the sweep's low and high end", Every, "[]", {}, SweepEnd},
        {"mouse", "hover shows the area; a click sends its event", Every, "", {}, nullptr},
        {"? h F1", "this help", Every, "?h", {VK_F1}, Help},
        {"Esc  q", "quit (Esc first closes this help)", Every, "\x1bq", {}, Quit},
    };

    static unsigned ViewOf(const Viewer& v) {
        const bool flight = v.clock_ != nullptr;
        return v.zoomable() ? (flight ? GaugeFlight : GaugeStill) : (flight ? PanelFlight : PanelStill);
    }

    // The row that a character (or, with `virtual_key`, a key) runs in this view.
    static const Row* Find(const Viewer& v, unsigned key, bool virtual_key) {
        const unsigned view = ViewOf(v);
        for (const Row& r : Rows) {
            if (!(r.views & view) || !r.run) continue;
            if (virtual_key ? std::count(std::begin(r.virtual_keys), std::end(r.virtual_keys), key) > 0
                            : key && key < 256 && std::strchr(r.characters, int(key)))
                return &r;
        }
        return nullptr;
    }
};

void Viewer::key(unsigned vk, bool shift, bool control) {
    if (typing_ || !vk) return;  // typed keys arrive as characters
    if (const ViewKeys::Row* r = ViewKeys::Find(*this, vk, true)) r->run(*this, {vk, shift, control});
}

void Viewer::character(unsigned ch) {
    if (typing_) {
        if (ch == '\r') commit_typing();
        else if (ch == 27) typing_ = false, typed_.clear();
        else if (ch == 8) { if (!typed_.empty()) typed_.pop_back(); }
        else if (typed_.size() < 24 && (std::isxdigit(int(ch)) || std::strchr(".-+xX", int(ch)))) typed_.push_back(char(ch));
        return;
    }
    if (const ViewKeys::Row* r = ViewKeys::Find(*this, ch, false)) r->run(*this, {ch, false, false});
}

std::vector<std::string> Viewer::help_lines() const {
    std::vector<std::string> lines;
    const unsigned view = ViewKeys::ViewOf(*this);
    for (const ViewKeys::Row& r : ViewKeys::Rows) {
        if (!(r.views & view)) continue;
        char b[128];
        std::snprintf(b, sizeof b, "%-18s %s", r.keys, r.what);
        lines.push_back(b);
    }
    return lines;
}

}  // namespace gaugehost::tool
