// gaugehost states: a gauge drawn in each of its named states (format/states_csv.h), a gallery of
// them all, and each compared pixel for pixel with a stored picture. Each state is drawn as
// `render` draws it: a fresh load, the state's variables and failures, settled.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "command.h"
#include "format/picture_file.h"
#include "format/states_csv.h"
#include "given.h"

namespace gaugehost::tool {

namespace fs = std::filesystem;

namespace {

// This picture lies in the same folder as those of the states, so States refuses a state whose
// file would have this name.
constexpr const char* GalleryFile = "gallery.png";

// Gives the short text for the gallery, such as "12=3.5 fail 7". Gallery shortens it at its
// spaces, so the separator matters there.
std::string Describe(const GaugeState& s) {
    std::string text;
    for (auto& [token, value] : s.sets) text += (text.empty() ? "" : " ") + std::to_string(token) + "=" + Number(value);
    for (uint32_t key : s.failures) text += (text.empty() ? "" : " ") + std::string("fail ") + std::to_string(key);
    return text.empty() ? "(nothing set)" : text;
}

// What a state that differs sets, each token and key by its name where one is in force.
std::string Named(const GaugeState& s, const NameBook& names) {
    std::string text;
    auto beside = [](const std::string& label) { return label.empty() ? "" : " (" + label + ")"; };
    for (auto& [token, value] : s.sets)
        text += (text.empty() ? "" : ", ") + std::to_string(token) + "=" + Number(value) + beside(names.variable_label(token));
    for (uint32_t key : s.failures) text += (text.empty() ? "" : ", ") + std::string("failure ") + std::to_string(key) + beside(names.failure_label(key));
    return text.empty() ? "nothing set" : text;
}

// `name` names what was drawn: the gauge, or the panel.
Canvas Draw(const Args& a, const GaugeState& state, std::string& name) {
    // Each call opens a subject of its own, so nothing one state sets can reach the next.
    // Variables and failures go in before load, so that they are already in force when the gauge
    // loads and starts.
    const std::unique_ptr<Subject> s = Open(a);
    for (auto& [token, value] : state.sets) s->set(token, value);
    for (uint32_t key : state.failures) s->fail(key);
    s->load();
    name = s->name();
    s->start();
    s->settle();
    // Kept in a canvas of its own, since the subject is stopped and unloaded before the picture is
    // returned.
    Canvas picture = s->picture();
    s->stop();
    s->unload();
    return picture;
}

// The box has inclusive corners and means something only when have_picture is true and what is not
// empty. With have_picture false there is no pixel comparison behind the text.
struct Difference {
    std::string what;  // empty when the pictures are the same
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool have_picture = false;  // of the same size, so a difference picture can be drawn
    EditorPicture stored;
};

// Three outcomes end in a text: the stored picture cannot be read, its size is another, or some
// pixels differ. Only the last sets have_picture as well, since pixels can be paired only at equal
// size.
Difference Compare(const Canvas& drawn, const std::string& stored_path) {
    Difference d;
    std::string why;
    if (!ReadPictureExactly(stored_path, d.stored, why)) {
        // The error_code form keeps a failed lookup from throwing; it only chooses between "no
        // stored picture" and the reader's reason.
        std::error_code e;
        d.what = fs::exists(stored_path, e) ? Shown(stored_path) + " " + why : "no stored picture " + Shown(stored_path);
        return d;
    }
    if (d.stored.width != drawn.width || d.stored.height != drawn.height) {
        d.what = "drawn " + std::to_string(drawn.width) + " by " + std::to_string(drawn.height) + ", stored " +
                 std::to_string(d.stored.width) + " by " + std::to_string(d.stored.height);
        return d;
    }
    d.have_picture = true;
    size_t count = 0;
    int worst = 0;
    // The box starts inside out, its low corner past the picture and its high corner at 0, so the
    // first differing pixel sets both corners.
    d.x0 = drawn.width, d.y0 = drawn.height;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            // The canvas holds colours multiplied by alpha and the stored picture holds them
            // plain, so the drawn pixel is converted before the two are compared.
            const Rgba c = Unpremultiply(drawn.at(x, y));
            const uint8_t* s = &d.stored.rgba[(size_t(y) * drawn.width + x) * 4];
            // A pixel's difference is its largest channel difference: (10, 20, 30, 255) against
            // (12, 20, 25, 255) gives 5. There is no tolerance, so even 1 counts.
            const int gap = std::max({std::abs(c.r - s[0]), std::abs(c.g - s[1]), std::abs(c.b - s[2]), std::abs(c.a - s[3])});
            if (gap == 0) continue;
            ++count;
            worst = std::max(worst, gap);
            d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
        }
    if (count)
        d.what = std::to_string(count) + (count == 1 ? " pixel differs" : " pixels differ") + " from " + Shown(stored_path) +
                 ", within (" + std::to_string(d.x0) + ", " + std::to_string(d.y0) + ") to (" + std::to_string(d.x1) + ", " +
                 std::to_string(d.y1) + "), by up to " + std::to_string(worst) + " levels";
    return d;
}

// The stored picture, the drawn one and where they differ, side by side over dark paper:
// each pixel that differs in bright red, the others the drawn picture dimmed.
// Around the pixels that differ a red frame, so that even one is found at a glance.
Canvas DifferencePicture(const Canvas& drawn, const EditorPicture& stored, const Difference& d) {
    // Three pictures with a gap before, between and after them make 3 * w + 4 * gap; the extra
    // line holds the captions.
    const int w = drawn.width, h = drawn.height, gap = 8, line = LabelHeight(1) + 4;
    Canvas out;
    out.resize(3 * w + 4 * gap, h + 2 * gap + line);
    FillRect(out, 0, 0, out.width, out.height, PackOpaque(0x30, 0x30, 0x34));
    const uint32_t ink = PackOpaque(0xF0, 0xF0, 0xF0), red = PackOpaque(0xFF, 0x20, 0x20);
    Canvas old;
    old.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &stored.rgba[(size_t(y) * w + x) * 4];
            const uint32_t a = s[3];
            // Multiplies by alpha and rounds to the nearest level: 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100. Blit then gets the stored picture in the same form as the drawn
            // one.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            old.pixels[size_t(y) * w + x] = pre(s[0]) | pre(s[1]) << 8 | pre(s[2]) << 16 | a << 24;
        }
    Canvas marks;
    marks.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = Unpremultiply(drawn.at(x, y));
            const uint8_t* s = &stored.rgba[(size_t(y) * w + x) * 4];
            // This must be the same test as in Compare, or the red pixels would not agree with the
            // box and count reported.
            const bool same = c.r == s[0] && c.g == s[1] && c.b == s[2] && c.a == s[3];
            const uint32_t p = drawn.at(x, y);
            marks.pixels[size_t(y) * w + x] =
                same ? ((p & 0xFF) / 3 | ((p >> 8 & 0xFF) / 3) << 8 | ((p >> 16 & 0xFF) / 3) << 16 | (p >> 24) << 24)
                     : red;
        }
    const int top = gap + line;
    Blit(out, old, gap, top);
    Blit(out, drawn, 2 * gap + w, top);
    Blit(out, marks, 3 * gap + 2 * w, top);
    // The frame stands four pixels outside the box. One differing pixel at x 10 gives a width of
    // 9, covering 6 to 14 with the pixel in the middle. The gap of 8 round the picture keeps the
    // frame on the canvas even when the pixel is at an edge.
    const int fx = 3 * gap + 2 * w + d.x0 - 4, fy = top + d.y0 - 4, fw = d.x1 - d.x0 + 9, fh = d.y1 - d.y0 + 9;
    FillRect(out, fx, fy, fw, 1, red);
    FillRect(out, fx, fy + fh - 1, fw, 1, red);
    FillRect(out, fx, fy, 1, fh, red);
    FillRect(out, fx + fw - 1, fy, 1, fh, red);
    DrawLabel(out, gap, gap, "stored", 1, ink);
    DrawLabel(out, 2 * gap + w, gap, "drawn", 1, ink);
    DrawLabel(out, 3 * gap + 2 * w, gap, "difference", 1, ink);
    return out;
}

// The state is borrowed from the vector States read, which must outlive the cells and not be
// changed while they exist.
struct Cell {
    const GaugeState* state;
    Canvas picture;
    bool differs = false;
};

// Every state's picture in a grid, each labelled with its name and what it sets.
Canvas Gallery(const std::string& title, const std::vector<Cell>& cells, int columns) {
    const int zoom = 2, gap = 12, line = LabelHeight(zoom) + 4;
    int cell_w = 0, cell_h = 0;
    for (const Cell& c : cells) {
        // The settings text is left out of the width, because it is shortened to fit the cell
        // further down.
        cell_w = std::max({cell_w, c.picture.width, LabelWidth(c.state->name, zoom)});
        cell_h = std::max(cell_h, c.picture.height);
    }
    const int n = int(cells.size()), rows = (n + columns - 1) / columns;
    const int title_h = line + gap, row_h = cell_h + 2 * line + gap;
    Canvas sheet;
    sheet.resize(std::max(gap + columns * (cell_w + gap), 2 * gap + LabelWidth(title, zoom)), title_h + gap + rows * row_h);
    const uint32_t paper = PackOpaque(0x30, 0x30, 0x34), ink = PackOpaque(0xF0, 0xF0, 0xF0), dim = PackOpaque(0xB0, 0xB0, 0xB8),
                   alarm = PackOpaque(0xFF, 0x50, 0x50);
    FillRect(sheet, 0, 0, sheet.width, sheet.height, paper);
    DrawLabel(sheet, gap, gap, title, zoom, ink);
    for (int i = 0; i < n; ++i) {
        const int x = gap + (i % columns) * (cell_w + gap), y = title_h + gap + (i / columns) * row_h;
        const Cell& c = cells[i];
        // A larger rectangle in the alarm colour, then paper over its inside, leaves a border
        // three pixels wide and keeps the alarm colour from lying under the picture.
        if (c.differs) FillRect(sheet, x - 3, y - 3, c.picture.width + 6, c.picture.height + 6, alarm);
        if (c.differs) FillRect(sheet, x, y, c.picture.width, c.picture.height, paper);
        Blit(sheet, c.picture, x, y);
        DrawLabel(sheet, x, y + cell_h + 4, c.state->name + (c.differs ? " differs" : ""), zoom, c.differs ? alarm : ink);
        // The settings, smaller when they do not fit, and then whole ones only, as many as fit
        // the cell: neighbours never run together.
        std::string shown = Describe(*c.state);
        const int small = LabelWidth(shown, zoom) > cell_w ? 1 : zoom;
        while (LabelWidth(shown, small) > cell_w) {
            // Cuts at the last space; when the text already ends in " .." the search starts before
            // that mark, or it would find the same space for ever. "1=2 3=4 5=6" becomes "1=2 3=4
            // .." and then "1=2 ..".
            const size_t cut = shown.rfind(' ', shown.size() > 3 && shown.compare(shown.size() - 3, 3, " ..") == 0 ? shown.size() - 4 : std::string::npos);
            // With no earlier space left to cut at, the text stays as it is, even if still too
            // wide.
            if (cut == std::string::npos || cut == 0) break;
            shown = shown.substr(0, cut) + " ..";
        }
        DrawLabel(sheet, x, y + cell_h + 4 + line, shown, small, dim);
    }
    return sheet;
}

// A file in a folder given on the command line, with the separator the user wrote there.
std::string In(const std::string& folder, const std::string& name) {
    // A backslash anywhere in the folder makes the separator a backslash, so "out\pics" and
    // "a.png" give "out\pics\a.png". A separator already at the end is not doubled.
    if (folder.empty()) return name;
    const char sep = folder.find('\\') != std::string::npos ? '\\' : '/';
    return folder + (folder.back() == '/' || folder.back() == '\\' ? "" : std::string(1, sep)) + name;
}

// Compares what the paths lead to, not their spelling, so "out" and "./out" match. A failed
// lookup, as for an output folder not yet made, counts as different.
bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code e;
    return fs::equivalent(a, b, e);
}

}  // namespace

// The arguments, the states file and the output folder are all checked before the first picture is
// written. A differing state does not end the run: the rest are still drawn, so that the gallery
// and the count cover them all.
int States(const Args& a) {
    Need(a, 1, "one module or panel");
    if (a.states.empty()) throw UsageError("states wants --states FILE.csv");
    if (a.output.empty()) throw UsageError("states wants -o DIR, the folder to write the pictures into");
    if (!a.expect.empty() && SameFolder(a.expect, a.output))
        throw UsageError("states: --expect and -o name the same folder, " + Shown(a.output) +
                         ": the stored pictures would be written over; write into another folder");
    const std::vector<GaugeState> states = ReadStates(a.states);
    // This subject is opened only for its names; Draw opens another for each state.
    const NameBook named = NamesFor(a, *Open(a));
    for (const GaugeState& s : states)
        if (s.name + ".png" == GalleryFile)
            throw HostError(Shown(a.states) + " line " + std::to_string(s.line) + ", column 1 (state): '" + s.name +
                            "' is taken: its picture would be the gallery of all states");
    std::error_code e;
    fs::create_directories(a.output, e);
    // The folder itself decides, not the result of making it, so one that already exists is
    // accepted.
    if (!fs::is_directory(a.output, e)) throw HostError("states: cannot make the folder " + Shown(a.output));

    std::vector<Cell> cells;
    std::string drawn_name;
    int differ = 0;
    for (const GaugeState& s : states) {
        Cell c{&s, Draw(a, s, drawn_name)};
        // Saved before the comparison, so the drawn picture is there to look at even when it
        // differs.
        Save(c.picture, In(a.output, s.name + ".png"));
        if (!a.expect.empty()) {
            const Difference d = Compare(c.picture, In(a.expect, s.name + ".png"));
            if (!d.what.empty()) {
                c.differs = true;
                ++differ;
                std::string see;
                if (d.have_picture) {
                    // The diff folder is made only once there is a difference picture to put in
                    // it; a missing stored picture or one of another size gets none.
                    fs::create_directories(In(a.output, "diff"), e);
                    const std::string diff = In(In(a.output, "diff"), s.name + ".png");
                    Save(DifferencePicture(c.picture, d.stored, d), diff);
                    see = "; stored, drawn and difference in " + Shown(diff);
                }
                std::printf("states: %s (%s, line %d) differs: %s%s; the state: %s\n", s.name.c_str(), Shown(a.states).c_str(), s.line,
                            d.what.c_str(), see.c_str(), Named(s, named).c_str());
            }
        }
        cells.push_back(std::move(c));
    }
    const int columns = std::min(int(cells.size()), ColumnsFor(int(cells.size())));
    const std::string gallery = In(a.output, GalleryFile);
    Save(Gallery(drawn_name + "  " + fs::path(a.states).filename().string(), cells, columns), gallery);

    // Without stored pictures there is nothing to compare, so drawing them is success.
    if (a.expect.empty()) {
        std::printf("states: drew %zu states of %s into %s (all of them in %s)\n", states.size(), drawn_name.c_str(),
                    Shown(a.output).c_str(), Shown(gallery).c_str());
        return 0;
    }
    // A stored picture no state draws any more is named, so that it can be removed.
    std::set<std::string> names = {GalleryFile};
    for (const GaugeState& s : states) names.insert(s.name + ".png");
    // These leftovers are printed but not counted in differ, so alone they do not change the exit
    // status. If the folder cannot be opened, the error_code form gives an empty walk instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(a.expect, e))
        if (entry.path().extension() == ".png" && !names.count(entry.path().filename().string()))
            std::printf("states: %s is a stored picture of no state in %s\n",
                        Shown(In(a.expect, entry.path().filename().string())).c_str(), Shown(a.states).c_str());
    if (differ) {
        std::printf("states: %d of %zu states differ from the pictures in %s (all drawn in %s)\n", differ, states.size(),
                    Shown(a.expect).c_str(), Shown(gallery).c_str());
        return StatusDiffers;
    }
    std::printf("states: all %zu states of %s match the pictures in %s\n", states.size(), drawn_name.c_str(), Shown(a.expect).c_str());
    return 0;
}

}  // namespace gaugehost::tool
