// gaugehost view PANEL: the whole panel live. Each placement's gauge runs in a frame server
// of its own (run/gauge_server.h), so a module that crashes or hangs ends only the processes
// of its placements: its report stands over its own place while the others run on. Every
// server gets the one state of the variables panel; each module file is watched, and a
// rebuild restarts the servers of its placements only, keeping every state.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "read/gauge_model.h"
#include "read/module_image.h"
#include "read/text.h"
#include "run/load.h"
#include "view.h"

namespace gaugehost::tool {

namespace {

// Runs one GaugeServer for each placement and lays their frames over the panel's background as one
// picture. On each tick the module files are polled, the shared state is copied into the request
// of every server that is free, and the request is sent; take_reply collects the answers that have
// come and composes the picture again. A failed load, an ended process or a missed time limit goes
// through fail, which puts its text in the slot's report, and that text decides how the slot is
// drawn, hit by the pointer and counted. The pointer and a click wait in members until the next
// tick sends them.
constexpr DWORD SettleMs = 150;  // as for one module: a file counts as written once quiet this long

// The report's words over the place, wrapped to its width, on a dark red ground.
void DrawReport(Canvas& c, int x, int y, int w, int h, const std::string& report) {
    FillRect(c, x, y, w, h, PackOpaque(0x70, 0x18, 0x18));
    const int zoom = 1, line = LabelHeight(zoom) + 3;
    std::vector<std::string> lines;
    std::string current;
    size_t at = 0;
    const std::string text = "failed: " + report;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        const std::string tried = current.empty() ? word : current + " " + word;
        // A word joins the line while the result fits in w - 8, four pixels of margin on each
        // side. The test for an empty line lets a word that is too long by itself stand on its own
        // line, with no empty line pushed before it.
        if (!current.empty() && LabelWidth(tried, zoom) > w - 8) {
            lines.push_back(current);
            current = word;
        } else {
            current = tried;
        }
        at = end + 1;
    }
    if (!current.empty()) lines.push_back(current);
    // Lines that would pass the bottom are dropped. With a line height of 10 and an h of 60, (i +
    // 1) * 10 < 60 holds up to i = 4, so five lines are drawn.
    for (size_t i = 0; i < lines.size() && int(i + 1) * line < h; ++i)
        DrawLabel(c, x + 4, y + 4 + int(i) * line, lines[i], zoom, PackOpaque(0xFF, 0xFF, 0xFF));
}

}  // namespace

PanelViewer::PanelViewer(const Args& a) : Viewer(a), file_(ReadPanel(a.positional[0])), edit_(file_.width, file_.height) {
    background_ = PanelBackground(file_);
    text_ = ReadWholeFile(file_.path).value_or("");
    disk_ = on_disk().value_or(text_);
    written_ = file_.placements;
    written_box_.resize(file_.placements.size());
    for (const PanelPlacement& p : file_.placements) {
        text_index_.push_back(int(text_index_.size()));
        edit_.add({p.x, p.y, p.width.value_or(0), p.height.value_or(0)});
    }
    std::vector<std::string> modules;
    for (const PanelPlacement& p : file_.placements) modules.push_back(p.module_path);
    names_ = NamesFor(a, modules, &file_);
    ServeRequest& s = state();
    for (auto& [token, value] : file_.variables)
        if (!std::count_if(a.sets.begin(), a.sets.end(), [&](const auto& set) { return set.first == token; })) s.set(token, value);
    for (uint32_t key : file_.failures) s.fail(key, true);
    const std::string dir = copy_.substr(0, copy_.find_last_of('\\'));
    for (const PanelPlacement& p : file_.placements) {
        size_t m = 0;
        while (m < modules_.size() && lstrcmpiA(FullPath(modules_[m].path).c_str(), FullPath(p.module_path).c_str()) != 0) ++m;
        if (m == modules_.size()) {
            Module& added = modules_.emplace_back();
            added.path = p.module_path;
            // One copy per module: each placement's server loads it in a process of its own.
            added.copy = dir + "\\" + std::to_string(m) + "-" + FileName(p.module_path);
        }
        Slot& slot = slots_.emplace_back();
        slot.placement = &p;
        slot.module = m;
        slot.server = std::make_unique<GaugeServer>();
        if (flight_) slot.server->fly(FullPath(a.profile), a.rate);
    }
    frame_ = background_;
}

PanelViewer::~PanelViewer() {
    // Windows does not delete a module file that a process has loaded, so every server is stopped
    // before the copies are removed.
    for (Slot& s : slots_) s.server->stop();
    for (const Module& m : modules_) DeleteFileA(m.copy.c_str());
}

void PanelViewer::reload() {
    for (size_t m = 0; m < modules_.size(); ++m) reload_module(m);
}

// The index of the gauge the placement names, from the file as it is now; -1 with `why`.
int PanelViewer::choose(const Slot& slot, std::string& why, uint32_t& default_width) const {
    std::string error;
    auto image = ModuleImage::FromFile(modules_[slot.module].copy, error);
    if (!image) {
        why = Shown(slot.placement->module_path) + ": " + error;
        return -1;
    }
    const GaugeModel model = WalkModule(*image);
    const GaugeInfo* g = PlacedGauge(*slot.placement, model, why);
    if (!g) return -1;
    default_width = g->header.default_width;  // where an unsized placement puts its gauge
    return g->index;
}

void PanelViewer::reload_module(size_t m) {
    Module& mod = modules_[m];
    const Stamp before = StampOf(mod.path);
    mod.seen = before;
    mod.seen_since = GetTickCount();
    // The servers hold the copy loaded, so they go first.
    for (Slot& s : slots_)
        if (s.module == m) s.server->stop();
    std::string failure;
    if (!before.exists) {
        failure = Shown(mod.path) + ": no such file";
    } else {
        const bool copied = CopyFileA(mod.path.c_str(), mod.copy.c_str(), FALSE);
        const DWORD error = GetLastError();
        if (!(StampOf(mod.path) == before)) {
            mod.loaded = Stamp();  // still being written: again once it settles
            return;
        }
        if (!copied) failure = Shown(mod.path) + ": cannot be copied (Windows error " + std::to_string(error) + ")";
    }
    mod.loaded = before;
    ++mod.build;
    ++build_;
    for (Slot& s : slots_) {
        if (s.module != m) continue;
        s.server->stop();
        s.starting = false;
        std::string why = failure;
        uint32_t default_width = 0;
        const int gauge = why.empty() ? choose(s, why, default_width) : -1;
        if (why.empty()) {
            ServeRequest& r = s.server->request();
            share(r);
            // Drawn at its place's size by the server itself, as a panel places a gauge.
            r.size = PlacementSize(*s.placement, default_width);
            r.frames = paused_ ? 0 : 1;
            r.click = 0;
            s.started_at = s.sent_at = GetTickCount();
            s.written = change_written_;
            if (s.server->start_at(mod.copy, gauge, time_limit_)) {
                s.starting = true;
                continue;
            }
            why = s.server->report();
        }
        fail(s, why);
    }
    change_written_ = 0;
}

void PanelViewer::fail(Slot& s, const std::string& why) {
    // A slot counts as failed exactly while this text is not empty. It stays until started clears
    // it at the first frame of a new build.
    s.report = why;
    s.starting = false;
    ++repaints_;
    say("build " + std::to_string(modules_[s.module].build) + " failed: '" + s.placement->id + "': " + why);
    compose();
}

// The shared variables and failures into one server's request.
void PanelViewer::share(ServeRequest& r) const {
    const ServeRequest& s = state();
    r.variable_count = s.variable_count;
    std::copy(s.variables, s.variables + s.variable_count, r.variables);
    r.failure_count = s.failure_count;
    std::copy(s.failures, s.failures + s.failure_count, r.failures);
    r.flight_update = s.flight_update;
}

void PanelViewer::watch() {
    for (size_t m = 0; m < modules_.size(); ++m) {
        Module& mod = modules_[m];
        const Stamp now = StampOf(mod.path);
        // Each change of the stamp starts the quiet time afresh. A build that writes at 0, 40 and
        // 90 ms is loaded on the first tick at least 150 ms after the tick that saw the last
        // write.
        if (!(now == mod.seen)) {
            mod.seen = now;
            mod.seen_since = GetTickCount();
            continue;
        }
        // A file that has vanished does not stop its servers: they run on from the copy, and the
        // reload waits until the file is back and quiet. The unsigned subtraction stays right when
        // the tick count wraps.
        if (now == mod.loaded || !now.exists || GetTickCount() - mod.seen_since < SettleMs) continue;
        change_written_ = now.written;
        reload_module(m);
    }
}

void PanelViewer::tick() {
    fly();
    watch();
    sweep_step();
    const DWORD now = GetTickCount();
    const bool step = paused_ && steps_ > 0;
    bool sent = false;
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (s.server->outstanding()) {
            if (now - s.sent_at > DWORD((time_limit_ + 10) * 1000)) {
                s.server->stop();
                fail(s, FileName(s.placement->module) + ": gave no frame for " + Seconds((now - s.sent_at) / 1000.0) + "; its process was ended");
            }
            continue;
        }
        if (!s.server->running()) continue;
        ServeRequest& r = s.server->request();
        share(r);
        r.frames = paused_ ? (step ? 1 : 0) : 1;
        const bool here = pointer_slot_ == int(i);
        r.pointer_x = here ? gauge_x_ : -1;
        r.pointer_y = here ? gauge_y_ : -1;
        r.click = here && click_;
        if (s.server->send()) {
            s.sent_at = now;
            sent |= r.click != 0 || !here;
        } else if (!s.server->running()) {
            fail(s, s.server->report());  // started again for a flight sent back, and failed
        }
    }
    if (step) --steps_;
    click_ = false;
    (void)sent;
}

void PanelViewer::take_reply() {
    bool changed = false;
    for (Slot& s : slots_) {
        if (!s.server->running()) continue;
        const GaugeServer::Poll p = s.server->poll(0);
        if (p == GaugeServer::Poll::Waiting || p == GaugeServer::Poll::Idle) continue;
        if (p == GaugeServer::Poll::Ended) {
            fail(s, s.server->report());
            continue;
        }
        const ServeReply& rep = s.server->reply();
        if (rep.frame_width <= 0 || rep.frame_height <= 0) continue;
        s.frame.width = rep.frame_width;
        s.frame.height = rep.frame_height;
        s.frame.pixels.assign(s.server->pixels(), s.server->pixels() + size_t(rep.frame_width) * rep.frame_height);
        s.scale = Scale(rep.scale_x, rep.scale_y);  // a placement resized by hand is drawn anew
        s.hover_area = rep.hover_area;
        s.needles.clear();
        for (uint32_t n = 0; n < std::min<uint32_t>(rep.needle_count, ServeNeedles); ++n) s.needles.push_back(rep.needles[n].angle);
        if (s.starting) started(s);
        if (rep.clicked_area >= 0 && rep.clicked_area < int(s.info.area_count)) clicked(s, rep);
        changed = true;
    }
    if (!changed) return;
    compose();
    ++repaints_;
    // A panel frame is shown once every placement that runs has answered for it.
    for (const Slot& s : slots_)
        if (s.server->running() && s.server->outstanding()) return;
    const DWORD now = GetTickCount();
    ++frames_total_;
    if (!first_frame_) first_frame_ = now;
    last_frame_ = now;
    std::vector<double> angles;
    for (const Slot& s : slots_) angles.insert(angles.end(), s.needles.begin(), s.needles.end());
    count_turning(angles, now);
    shown_.push_back(now);
    while (!shown_.empty() && now - shown_.front() > 2000) shown_.pop_front();
}

void PanelViewer::started(Slot& s) {
    s.starting = false;
    s.info = s.server->info();
    s.have_info = true;
    s.report.clear();
    s.scale = Scale(s.server->reply().scale_x, s.server->reply().scale_y);
    s.place = PlaceOf(*s.placement, s.info.width, s.info.height, s.scale);
    placed_known(s);
    rebuild_rows();
    const std::string when = s.written ? Seconds((Now100ns() - s.written) / 1e7) + " after the file's last write"
                                       : Seconds((GetTickCount() - s.started_at) / 1000.0) + " after loading began";
    say("build " + std::to_string(modules_[s.module].build) + ": '" + s.placement->id + "' (" + FileName(s.placement->module) +
        ", gauge \"" + s.info.gauge + "\", " + std::to_string(s.place.width) + " by " + std::to_string(s.place.height) + "); first frame " + when);
}

// Reports the positions saved at the click, not the current ones, since the pointer may have moved
// before the answer came. A clicked_event of 0 means the area sent nothing.
void PanelViewer::clicked(const Slot& s, const ServeReply& rep) {
    char line[200];
    const MouseArea& m = s.info.areas[rep.clicked_area];
    if (rep.clicked_event)
        std::snprintf(line, sizeof line, "event 0x%X from '%s' %s[%d], click at (%d, %d), panel (%d, %d)", rep.clicked_event,
                      s.placement->id.c_str(), MouseAreasPath, rep.clicked_area, click_gauge_x_, click_gauge_y_, click_panel_x_, click_panel_y_);
    else
        std::snprintf(line, sizeof line, "click at panel (%d, %d): '%s' %s[%d] sends no event (event 0x%X, mouse flags 0x%X)", click_panel_x_,
                      click_panel_y_, s.placement->id.c_str(), MouseAreasPath, rep.clicked_area, m.event_id, m.mouse_flags);
    if (rep.clicked_event)
        say(line);
    else
        note(line);
}

// Every variable any gauge of the panel reads, each once, with who reads it; then the
// failure keys any of them lists, and those --fail gave.
void PanelViewer::rebuild_rows() {
    std::vector<Row> rows;
    auto add = [&](bool failure, uint32_t token, const std::string& reader) {
        for (Row& r : rows)
            if (r.failure == failure && r.token == token) {
                if (!failure) r.reader += ", " + reader;
                return;
            }
        Row r;
        r.failure = failure;
        r.token = token;
        r.reader = failure ? "failure key" : reader;
        rows.push_back(r);
    };
    for (const Slot& s : slots_)
        if (s.have_info)
            for (uint32_t i = 0; i < s.info.variable_count; ++i) add(false, s.info.variables[i].token, s.placement->id);
    for (const Slot& s : slots_)
        if (s.have_info)
            for (uint32_t i = 0; i < s.info.failure_count; ++i) add(true, s.info.failures[i], "");
    for (uint32_t k : extra_failures_) add(true, k, "");
    for (Row& r : rows) r.reader = RowLabel(names_, r.failure, r.token, r.failure ? "" : r.reader);
    rows_ = rows;
    selected_ = std::clamp(selected_, 0, std::max(0, int(rows_.size()) - 1));
}

void PanelViewer::compose() {
    std::vector<PlacedFrame> frames;
    for (const Slot& s : slots_)
        if (s.have_info) frames.push_back({&s.frame, s.place});
    ComposePanel(frame_, background_, frames);
    // A placement that does not run: its report over its place (or a place of its own size
    // when it never ran), over the last frame it gave.
    for (const Slot& s : slots_) {
        if (s.report.empty()) continue;
        const PanelPlacement& p = *s.placement;
        const int w = s.have_info ? s.place.width : std::max(160, p.width.value_or(160));
        const int h = s.have_info ? s.place.height : std::max(60, p.height.value_or(w));
        DrawReport(frame_, p.x, p.y, w, std::min(h, 120), s.report);
    }
}

// Each placement's variables with their values, then its needle angles, a paragraph each:
// the one asked for first (the one being placed), the others in drawing order.
std::vector<ViewContent::Paragraph> PanelViewer::readout() const {
    std::vector<Paragraph> out;
    std::vector<size_t> order;
    // Slots stand in drawing order; first_ is the placement's place in the file.
    for (size_t i = 0; i < slots_.size(); ++i)
        if (int(index_of(slots_[i])) == first_) order.push_back(i);
    for (size_t i = 0; i < slots_.size(); ++i)
        if (int(index_of(slots_[i])) != first_) order.push_back(i);
    for (size_t i : order) {
        const Slot& s = slots_[i];
        if (!s.have_info) continue;
        std::string text = s.placement->id + ":";
        char b[48];
        for (uint32_t v = 0; v < s.info.variable_count; ++v) {
            const uint32_t token = s.info.variables[v].token;
            if (token == FlagWordToken)
                std::snprintf(b, sizeof b, " %u=0x%08X", token, uint32_t(state().get(token)));
            else
                std::snprintf(b, sizeof b, " %u=%.10g", token, state().get(token));
            text += b;
        }
        if (!s.needles.empty()) text += "  needles";
        for (double a : s.needles) {
            std::snprintf(b, sizeof b, " %.1f", a);
            text += b;
        }
        out.push_back({text});
    }
    if (!out.empty()) out.insert(out.begin(), {"each placement: token=value, then needle angles (degrees, clockwise)", true});
    return out;
}

void PanelViewer::pointer(int x, int y, bool click) {
    if (click_ && !click) return;  // keep the click's point until it is sent
    // Only a placement that runs takes the pointer; one that does not lets it through.
    std::vector<PanelBox> places;
    for (const Slot& s : slots_) places.push_back(s.have_info && s.report.empty() ? s.place : PanelBox{});
    pointer_slot_ = PlaceAt(places, x, y);
    if (pointer_slot_ >= 0) {
        const Slot& s = slots_[pointer_slot_];
        const PixelPoint g = PlacedPixel(s.place, s.scale, s.info.width, s.info.height, x, y);
        gauge_x_ = g.x;
        gauge_y_ = g.y;
    }
    pointer_x_ = x;
    pointer_y_ = y;
    if (click && pointer_slot_ >= 0) {
        click_ = true;
        click_gauge_x_ = gauge_x_;
        click_gauge_y_ = gauge_y_;
        click_panel_x_ = x;
        click_panel_y_ = y;
    }
}

void PanelViewer::leave() {
    pointer_slot_ = -1;
    pointer_x_ = pointer_y_ = -1;
}

const MouseArea* PanelViewer::hover_area() const {
    const MouseArea* m = nullptr;
    hovered(&m);
    return m;
}

// area is written only when a slot is returned, so callers set it to null first. The area comes
// from the last answered frame and can lag behind the pointer.
const PanelViewer::Slot* PanelViewer::hovered(const MouseArea** area) const {
    if (pointer_slot_ < 0) return nullptr;
    const Slot& s = slots_[pointer_slot_];
    *area = s.hover_area >= 0 && s.hover_area < int(s.info.area_count) ? &s.info.areas[s.hover_area] : nullptr;
    return &s;
}

bool PanelViewer::hover_box(int& x, int& y, int& w, int& h) const {
    const MouseArea* m = nullptr;
    const Slot* s = hovered(&m);
    if (!s || !m || m->area_kind != MouseSubArea) return false;
    const PanelBox b = FrameBox(m->box, s->scale);
    x = s->place.x + b.x, y = s->place.y + b.y, w = b.width, h = b.height;
    return true;
}

std::string PanelViewer::hover() const {
    if (pointer_x_ < 0) return "";
    const MouseArea* m = nullptr;
    const Slot* s = hovered(&m);
    char b[240];
    if (!s) {
        std::snprintf(b, sizeof b, "panel (%d, %d): no placement", pointer_x_, pointer_y_);
        return b;
    }
    if (!m) {
        std::snprintf(b, sizeof b, "panel (%d, %d): '%s' (%d, %d), no mouse area", pointer_x_, pointer_y_, s->placement->id.c_str(), gauge_x_,
                      gauge_y_);
        return b;
    }
    std::snprintf(b, sizeof b, "panel (%d, %d): '%s' (%d, %d) %s[%d]  cursor %d  help 0x%X  event 0x%X", pointer_x_, pointer_y_,
                  s->placement->id.c_str(), gauge_x_, gauge_y_, MouseAreasPath, s->hover_area, m->cursor, m->help_id, m->event_id);
    return b;
}

std::string PanelViewer::title() const {
    std::string t = "gaugehost view: " + FileName(Shown(file_.path)) + ", " + std::to_string(slots_.size()) + " placements";
    size_t failed = 0;
    for (const Slot& s : slots_) failed += !s.report.empty();
    if (failed) t += " (" + std::to_string(failed) + " failed)";
    if (placing_) t += " (placing)";
    return t;
}

std::string PanelViewer::status() const {
    double rate = 0;
    if (shown_.size() > 1) rate = (shown_.size() - 1) * 1000.0 / std::max<DWORD>(1, shown_.back() - shown_.front());
    size_t running = 0;
    for (const Slot& s : slots_) running += s.server->running();
    char b[160];
    std::snprintf(b, sizeof b, "%zu of %zu placements running   %.1f frames/s   %s", running, slots_.size(), rate,
                  clock_ ? "flight" : paused_ ? "paused (n steps)" : "running");
    std::string line = b;
    if (placing_) {
        const int i = edit_.selected();
        const PanelBox at = i >= 0 ? edit_.box(i) : PanelBox{};
        std::snprintf(b, sizeof b, "   placing: '%s' (%d, %d), %d by %d", i >= 0 ? file_.placements[size_t(i)].id.c_str() : "", at.x, at.y, at.width,
                      at.height);
        line += i >= 0 ? b : "   placing: click a placement";
    } else {
        line += "   e places by hand";
    }
    return line;
}

int PanelViewer::waits(void** handles, int most) {
    int n = 0;
    for (const Slot& s : slots_) {
        // Each waiting server takes up to two handles, so that the end of its process wakes the
        // window as well as its answer. With room for 63, 31 pairs fit; servers beyond that are
        // still polled by take_reply.
        if (!s.server->outstanding() || n + 2 > most) continue;
        handles[n++] = s.server->reply_event();
        if (s.server->process()) handles[n++] = s.server->process();
    }
    return n;
}

}  // namespace gaugehost::tool
