// The pictures every element names, found as the host finds them, and where each element
// lies on its gauge.
#include <algorithm>
#include <cmath>

#include "groups.h"
#include "read/bitmap.h"

namespace gaugehost::check {

namespace {

std::string Point(const PixelPoint& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

struct Picture {
    int width = 0, height = 0;
    bool drawable = false;
};

// The bitmap of one element, judged by the contract (can the host draw it?) and by ours
// (is it stored exactly as ours are?).
Picture InspectElement(const ModuleImage& image, const ElementInfo& e, const std::string& source, Results& r) {
    Picture p;
    const std::string at = e.path + ".image_id";
    const std::string id = Hex(e.header.image_id);
    auto found = FindResource(image, 2, e.header.image_id);
    if (!found) {
        r["bitmaps"].fail(id + ": no bitmap resource with that id" + source, at);
        return p;
    }
    if (found->language != 0x409) {
        r["bitmaps"].warn(id + " is found only" + LanguageNote(found->language) + "; hosts look in 0x409 first" + source, at);
        r["bitmap-format"].fail(id + " is in language " + Hex(found->language) + ", not 0x409" + source, at);
    }
    BitmapInspection b = InspectBitmap(found->data, found->resource.size);
    for (const std::string& m : b.malformed) r["bitmaps"].fail(id + ": " + m + source, at);
    for (const std::string& w : b.warnings) r["bitmaps"].warn(id + ": " + w + source, at);
    for (const std::string& d : b.departures) r["bitmap-format"].fail(id + ": " + d + source, at);
    if (!b.bitmap) return p;
    for (const std::string& f : PaletteFaults(*b.bitmap)) r["palettes"].fail(id + ": " + f + source, at);
    p = {b.bitmap->width, b.bitmap->height, true};
    const PixelPoint o = e.header.image_origin;
    if (o.x < 0 || o.y < 0 || o.x >= p.width || o.y >= p.height)
        r["image-origins"].fail("(" + std::to_string(o.x) + ", " + std::to_string(o.y) + ") lies outside its " + std::to_string(p.width) +
                                    " by " + std::to_string(p.height) + " picture" + source,
                                e.path + ".image_origin");
    return p;
}

// Whether any of the element's pixels can land on the Background: for a static image its
// rectangle, for a needle the circle it sweeps about its pivot.
bool OnBackground(const ElementInfo& e, const Picture& p, const Picture& background) {
    const int64_t px = e.header.position.x, py = e.header.position.y;
    const int64_t ox = e.header.image_origin.x, oy = e.header.image_origin.y;
    if (!e.needle) {
        const int64_t left = px - ox, top = py - oy;
        return left < background.width && top < background.height && left + p.width > 0 && top + p.height > 0;
    }
    const double reach = std::hypot(double(std::max<int64_t>(ox, p.width - ox)), double(std::max<int64_t>(oy, p.height - oy)));
    const double nx = std::clamp<double>(double(px), 0, background.width), ny = std::clamp<double>(double(py), 0, background.height);
    return std::hypot(double(px) - nx, double(py) - ny) < reach;
}

void GaugePictures(const ModuleImage& image, const GaugeInfo& g, const std::string& source, Results& r, int& pictures) {
    std::vector<Picture> found;
    for (const ElementInfo& e : g.elements) found.push_back(InspectElement(image, e, source, r));
    for (const Picture& p : found) pictures += p.drawable;
    if (found.empty() || !found[0].drawable) return;
    const Picture& background = found[0];
    if (g.header.default_width != uint32_t(background.width))
        r["default-width"].fail("is " + std::to_string(g.header.default_width) + ", but the Background picture is " +
                                     std::to_string(background.width) + " pixels wide" + source,
                                 g.path + "->default_width");
    else
        r["default-width"].pass(std::to_string(background.width) + " pixels" + source);
    for (size_t i = 0; i < g.elements.size(); ++i) {
        const ElementInfo& e = g.elements[i];
        const PixelPoint pos = e.header.position;
        if (e.needle && (pos.x < 0 || pos.y < 0 || pos.x >= background.width || pos.y >= background.height))
            r["image-origins"].fail(Point(pos) + ", the pivot, lies outside the " + std::to_string(background.width) + " by " +
                                        std::to_string(background.height) + " gauge" + source,
                                    e.path + ".position");
        else if (found[i].drawable && !OnBackground(e, found[i], background))
            r["on-background"].warn("at " + Point(pos) + " puts its picture wholly outside the " + std::to_string(background.width) +
                                        " by " + std::to_string(background.height) + " Background: it draws nothing" + source,
                                    e.path + ".position");
    }
}

}  // namespace

void PictureChecks(const ModuleImage& image, const GaugeModel& model, const std::string& source, Results& r) {
    int pictures = 0;
    size_t elements = 0;
    for (const GaugeInfo& g : model.gauges) {
        elements += g.elements.size();
        GaugePictures(image, g, source, r, pictures);
    }
    const std::string why = model.first_fatal() ? Unreached(model) : "not judged: no element was reached";
    const std::string none = "not judged: no picture could be read";
    auto settle = [&](const char* check, bool reached, const std::string& detail, const std::string& otherwise) {
        if (reached)
            r[check].pass(detail + source);
        else
            r[check].skip(otherwise);
    };
    settle("bitmaps", elements > 0, Count(size_t(pictures), "picture"), why);
    settle("bitmap-format", pictures > 0, "8-bit, 256 colours, as stored by our modules", elements ? none : why);
    settle("palettes", pictures > 0, Count(size_t(pictures), "colour table"), elements ? none : why);
    settle("image-origins", pictures > 0, "every pivot inside its picture and on its gauge", elements ? none : why);
    settle("on-background", pictures > 0, "every element on its Background", elements ? none : why);
    r["default-width"].skip(elements ? "not judged: no Background picture could be read" : why);
}

}  // namespace gaugehost::check
