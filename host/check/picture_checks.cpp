// The pictures every element names, found as the host finds them, and where each element
// lies on its gauge: whether the host can draw them (the contract), and whether they are
// stored as ours are (our profile).
#include <algorithm>
#include <cmath>

#include "groups.h"

namespace gaugehost::check {

namespace {

std::string Point(const PixelPoint& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// One element's picture, as the host finds and reads it.
struct Picture {
    // Points into the subject's model, so a Picture must not outlive it.
    const ElementInfo* element = nullptr;
    std::optional<FoundResource> found;  // none: no bitmap resource with its image_id
    BitmapInspection read;               // when found
    bool drawable() const { return read.bitmap.has_value(); }
    // Call width() and height() only when drawable(): they read the bitmap without testing for it.
    // When no resource was found, `read` keeps its default state and drawable() is false.
    int width() const { return read.bitmap->width; }
    int height() const { return read.bitmap->height; }
    std::string id() const { return Hex(element->header.image_id); }
    std::string at() const { return element->path + ".image_id"; }
};

// Element 0 is the Background. The pointer background() returns leads into `elements`, so it holds
// only while that vector is unchanged.
struct GaugePictures {
    const GaugeInfo* gauge = nullptr;
    std::vector<Picture> elements;  // as GaugeInfo::elements
    // The Background's picture, when the host can draw it: the gauge's pixel grid.
    const Picture* background() const { return !elements.empty() && elements[0].drawable() ? &elements[0] : nullptr; }
};

// The two counts are kept apart so that a skipped check can tell elements without a readable
// picture from no elements at all.
struct Pictures {
    std::vector<GaugePictures> gauges;
    size_t elements = 0;
    size_t drawable = 0;
};

// Finds and inspects every element's picture afresh on each call. An element whose picture is
// missing still gets an entry, so positions match the gauge's own list and entry 0 stays the
// Background's.
Pictures ReadPictures(const Subject& s) {
    Pictures out;
    for (const GaugeInfo& g : s.model->gauges) {
        GaugePictures gp{&g, {}};
        for (const ElementInfo& e : g.elements) {
            Picture p;
            p.element = &e;
            p.found = FindResource(*s.image, 2, e.header.image_id);
            if (p.found) p.read = InspectBitmap(p.found->data, p.found->resource.size);
            // Adds 1 or 0, and must come before the move below, which empties `p`.
            out.drawable += p.drawable();
            gp.elements.push_back(std::move(p));
        }
        out.elements += g.elements.size();
        out.gauges.push_back(std::move(gp));
    }
    return out;
}

// Why a check of the pictures judged nothing.
std::string Unjudged(const Subject& s, const Pictures& p) {
    // Tells three cases apart: three elements with no readable picture report the pictures, no
    // elements after a walk that ended early reports where it stopped, and no elements after a
    // full walk says so plainly.
    if (p.elements) return "not judged: no picture could be read";
    return s.model->first_fatal() ? Unreached(*s.model) : "not judged: no element was reached";
}

// A pass when some picture could be read; else why none was judged.
void Settle(const Subject& s, const Pictures& p, Result& r, const std::string& detail) {
    // One readable picture is enough to count as judged; only when there is none does the check
    // report a skip.
    if (p.drawable)
        r.pass(detail + s.source);
    else
        r.skip(Unjudged(s, p));
}

// A needle's pivot outside the gauge, which image-origins names.
bool PivotOutside(const ElementInfo& e, const Picture& background) {
    // The far edges are outside: on a gauge 200 wide, x 199 is inside and x 200 is not. Static
    // images never count, since they have no pivot and may start off the gauge.
    const PixelPoint pos = e.header.position;
    return e.needle && (pos.x < 0 || pos.y < 0 || pos.x >= background.width() || pos.y >= background.height());
}

// Whether any of the element's pixels can land on the Background: for a static image its
// rectangle, for a needle the circle it sweeps about its pivot.
bool OnBackground(const ElementInfo& e, const Picture& p, const Picture& background) {
    // Widened to 64 bits before any arithmetic, so that extreme values in a module cannot overflow
    // the sums below.
    const int64_t px = e.header.position.x, py = e.header.position.y;
    const int64_t ox = e.header.image_origin.x, oy = e.header.image_origin.y;
    if (!e.needle) {
        // The image origin is the picture's point that lands on the position. With position 10,
        // origin 40 and width 30, the picture spans -30 to 0 and just misses the Background, which
        // is why the comparison with 0 is strict.
        const int64_t left = px - ox, top = py - oy;
        return left < background.width() && top < background.height() && left + p.width() > 0 && top + p.height() > 0;
    }
    // The distance from the pivot to the picture's farthest corner, which covers every angle. For
    // a 10 by 100 picture with its origin at (5, 90), the larger sides are 5 and 90, giving a
    // reach of about 90.1.
    const double reach = std::hypot(double(std::max<int64_t>(ox, p.width() - ox)), double(std::max<int64_t>(oy, p.height() - oy)));
    // The Background's point nearest to the pivot. On a 200 by 200 gauge, a pivot at (230, 100) is
    // nearest to (200, 100), 30 away, so a reach of 90.1 gets there. JudgeOnBackground passes over
    // needles whose pivot is outside, so for those it does send here the distance is 0.
    const double nx = std::clamp<double>(double(px), 0, background.width()), ny = std::clamp<double>(double(py), 0, background.height());
    return std::hypot(double(px) - nx, double(py) - ny) < reach;
}

}  // namespace

// Contract: every image_id names a picture the host can draw.
void JudgeBitmaps(const Subject& s, Result& r) {
    const Pictures pictures = ReadPictures(s);
    for (const GaugePictures& g : pictures.gauges)
        for (const Picture& p : g.elements) {
            // Must leave here, because the lines below read the resource that was not found.
            if (!p.found) {
                r.fail(p.id() + ": no bitmap resource with that id" + s.source, p.at());
                continue;
            }
            // Only a warning, because the picture was still found; JudgeBitmapFormat makes the
            // same case a failure.
            if (p.found->language != 0x409)
                r.warn(p.id() + " is found only" + LanguageNote(p.found->language) + "; hosts look in 0x409 first" + s.source, p.at());
            for (const std::string& m : p.read.malformed) r.fail(p.id() + ": " + m + s.source, p.at());
            for (const std::string& w : p.read.warnings) r.warn(p.id() + ": " + w + s.source, p.at());
        }
    // Does not use Settle: a missing or malformed picture is this check's own finding, so the
    // check counts as judged as soon as there is any element, even with no drawable picture.
    if (pictures.elements > 0)
        r.pass(Count(pictures.drawable, "picture") + s.source);
    else
        r.skip(Unjudged(s, pictures));
}

// Ours: each picture stored exactly as ours are, in language 0x409.
void JudgeBitmapFormat(const Subject& s, Result& r) {
    const Pictures pictures = ReadPictures(s);
    for (const GaugePictures& g : pictures.gauges)
        for (const Picture& p : g.elements) {
            // A missing picture is left to JudgeBitmaps, so that it is not reported twice.
            if (!p.found) continue;
            // Judged before drawable(), since the language is known even when the picture cannot
            // be read.
            if (p.found->language != 0x409)
                r.fail(p.id() + " is in language " + Hex(p.found->language) + ", not 0x409" + s.source, p.at());
            if (!p.drawable()) continue;
            for (const std::string& d : FormatDepartures(p.read.layout)) r.fail(p.id() + ": " + d + s.source, p.at());
        }
    Settle(s, pictures, r, "8-bit, 256 colours, as stored by our modules");
}

// Ours: each colour table laid out as PaletteFaults describes. Pictures that cannot be read are
// passed over, as there is no bitmap to look into.
void JudgePalettes(const Subject& s, Result& r) {
    const Pictures pictures = ReadPictures(s);
    for (const GaugePictures& g : pictures.gauges)
        for (const Picture& p : g.elements)
            if (p.drawable())
                for (const std::string& f : PaletteFaults(*p.read.bitmap)) r.fail(p.id() + ": " + f + s.source, p.at());
    Settle(s, pictures, r, Count(pictures.drawable, "colour table"));
}

// Ours: each header's default_width is its Background's width.
void JudgeDefaultWidth(const Subject& s, Result& r) {
    const Pictures pictures = ReadPictures(s);
    for (const GaugePictures& g : pictures.gauges) {
        const Picture* background = g.background();
        // Without a readable Background there is no width to compare with, so the gauge is left
        // out rather than failed.
        if (!background) continue;
        if (g.gauge->header.default_width != uint32_t(background->width()))
            r.fail("is " + std::to_string(g.gauge->header.default_width) + ", but the Background picture is " +
                       std::to_string(background->width()) + " pixels wide" + s.source,
                   g.gauge->path + "->default_width");
        else
            r.pass(std::to_string(background->width()) + " pixels" + s.source);
    }
    r.skip(pictures.elements ? "not judged: no Background picture could be read" : Unjudged(s, pictures));
}

// Contract: each image_origin inside its picture, each needle's pivot inside its gauge.
void JudgeImageOrigins(const Subject& s, Result& r) {
    const Pictures pictures = ReadPictures(s);
    for (const GaugePictures& g : pictures.gauges) {
        for (const Picture& p : g.elements) {
            if (!p.drawable()) continue;
            const PixelPoint o = p.element->header.image_origin;
            // The origin must be a real pixel: in a picture 10 wide, x 0 to 9 will do and x 10
            // will not.
            if (o.x < 0 || o.y < 0 || o.x >= p.width() || o.y >= p.height())
                r.fail("(" + std::to_string(o.x) + ", " + std::to_string(o.y) + ") lies outside its " + std::to_string(p.width()) + " by " +
                           std::to_string(p.height()) + " picture" + s.source,
                       p.element->path + ".image_origin");
        }
        const Picture* background = g.background();
        if (!background) continue;
        // Needs only the Background's size, so a needle whose own picture cannot be read still has
        // its pivot judged.
        for (const Picture& p : g.elements)
            if (PivotOutside(*p.element, *background))
                r.fail(Point(p.element->header.position) + ", the pivot, lies outside the " + std::to_string(background->width()) + " by " +
                           std::to_string(background->height()) + " gauge" + s.source,
                       p.element->path + ".position");
    }
    Settle(s, pictures, r, "every pivot inside its picture and on its gauge");
}

// Contract: every element can draw something on its Background; a warning if not.
void JudgeOnBackground(const Subject& s, Result& r) {
    const Pictures pictures = ReadPictures(s);
    for (const GaugePictures& g : pictures.gauges) {
        const Picture* background = g.background();
        if (!background) continue;
        for (const Picture& p : g.elements) {
            const ElementInfo& e = *p.element;
            // The order counts: a pivot outside the gauge is already a failure of
            // JudgeImageOrigins and is not reported again, and drawable() must hold before
            // OnBackground reads the picture's size.
            if (PivotOutside(e, *background) || !p.drawable() || OnBackground(e, p, *background)) continue;
            r.warn("at " + Point(e.header.position) + " puts its picture wholly outside the " + std::to_string(background->width()) +
                       " by " + std::to_string(background->height()) + " Background: it draws nothing" + s.source,
                   e.path + ".position");
        }
    }
    Settle(s, pictures, r, "every element on its Background");
}

// Each field is tested on its own, so one picture can give several departures; an empty list means
// it is stored as ours are.
std::vector<std::string> FormatDepartures(const BitmapLayout& layout) {
    const BitmapHeader& h = layout.header;
    std::vector<std::string> d;
    if (h.header_bytes != 40) d.push_back("header size " + std::to_string(h.header_bytes) + ", not 40");
    if (h.bits != 8) d.push_back(std::to_string(h.bits) + " bits per pixel, not 8");
    if (h.compression != 0) d.push_back("compression " + std::to_string(h.compression) + ", not 0");
    if (h.height < 0) d.push_back("height " + std::to_string(h.height) + ": rows stored top row first");
    // Stricter than the bitmap format, where 0 colours used at 8 bits also means a full table of
    // 256.
    if (h.colours_used != 256) d.push_back(std::to_string(h.colours_used) + " colours used, not 256");
    if (h.colours_important != 256) d.push_back(std::to_string(h.colours_important) + " important colours, not 256");
    if (h.x_resolution != 0 || h.y_resolution != 0) d.push_back("resolution not 0");
    if (layout.trailing_bytes) d.push_back(std::to_string(layout.trailing_bytes) + " bytes after the last row");
    // Rows are padded to a multiple of 4 bytes, so an 8-bit picture of 10 by 4 has 12-byte rows
    // and 48 bytes of pixels. The format lets an uncompressed picture give 0 here, but that counts
    // as a departure.
    if (h.image_size != layout.pixel_bytes) d.push_back("image size " + std::to_string(h.image_size) + ", not " + std::to_string(layout.pixel_bytes));
    if (!layout.padding_zero) d.push_back("row padding not zero");
    return d;
}

// Accepts two layouts: a full grey ramp, or colours in entries 1 to 127 with black from 128 on. In
// both, entry 0 is black, the fourth bytes are zero and the first pixel uses entry 0.
std::vector<std::string> PaletteFaults(const Bitmap& b) {
    std::vector<std::string> faults;
    if (!b.palettised()) {
        // Returns at once, because everything after this reads the colour table.
        faults.push_back(std::to_string(b.bits) + " bits per pixel: no colour table");
        return faults;
    }
    const Rgb black{0, 0, 0};
    if (!(b.palette[0] == black)) faults.push_back("colour-table entry 0 is not black");
    for (int i = 0; i < 256; ++i)
        if (b.palette_reserved[i]) {
            faults.push_back("colour-table entry " + std::to_string(i) + " has a non-zero fourth byte");
            // Reports only the first such entry, so a table that is wrong throughout gives one
            // line and not 256; the loops further down do the same.
            break;
        }
    if (b.at(0, 0) != 0) faults.push_back("pixel (0, 0) is entry " + std::to_string(b.at(0, 0)) + ", not 0");

    // In the ramp, entry i is (i, i, i), so entry 128 is grey and would break the rule for the
    // upper half. That is why a ramp returns before the two loops that follow, though the tests
    // above still apply to it.
    bool ramp = true;
    for (int i = 0; i < 256; ++i) ramp &= b.palette[i] == Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    if (ramp) return faults;
    // Starts at 1 because entry 0 has to be black.
    for (int i = 1; i < 128; ++i)
        if (b.palette[i] == black) {
            faults.push_back("colour-table entry " + std::to_string(i) + " is black (entries 1 to 127 hold colours)");
            break;
        }
    for (int i = 128; i < 256; ++i)
        if (!(b.palette[i] == black)) {
            faults.push_back("colour-table entry " + std::to_string(i) + " is not black (entries 128 to 255 are)");
            break;
        }
    return faults;
}

}  // namespace gaugehost::check
