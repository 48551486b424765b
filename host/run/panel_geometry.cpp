/*
 * Turns a placement into its box on the panel, maps panel pixels to gauge pixels and gauge boxes
 * to frame pixels, and paints the frames over a background. The functions keep no state; a later
 * box in a list lies on top, both for hits and for painting.
 */
#include "panel_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "draw/panel_draw.h"

namespace gaugehost {

GaugeSize PlacementSize(const PanelPlacement& p, uint32_t default_width) {
    GaugeSize size;
    // Capped first, as a larger uint32 would not fit an int.
    size.width = p.width ? *p.width : int(std::min<uint32_t>(default_width, INT32_MAX));
    size.height = p.height.value_or(0);
    return size;
}

PanelBox PlaceOf(const PanelPlacement& p, int bw, int bh, Scale scale) {
    return {p.x, p.y, FrameSide(bw, scale.x), FrameSide(bh, scale.y)};
}

int PlaceAt(const std::vector<PanelBox>& places, int x, int y) {
    for (size_t i = places.size(); i-- > 0;)
        if (places[i].holds(x, y)) return int(i);
    return -1;
}

PixelPoint PlacedPixel(const PanelBox& place, Scale scale, int bw, int bh, int x, int y) {
    const PixelPoint g = GaugePixel(scale, x - place.x, y - place.y);
    // max() keeps the bounds in order for a gauge side of 0.
    return {std::clamp(g.x, 0, std::max(0, bw - 1)), std::clamp(g.y, 0, std::max(0, bh - 1))};
}

PanelBox FrameBox(const MouseBox& box, Scale scale) {
    // Frame pixel X reaches gauge pixel floor((X + 0.5) / k): the first to reach `at` is
    // ceil(at * k - 0.5). In float64, as the sum of two int32 needs 33 bits.
    auto edge = [](double at, double k) { return int(std::clamp(std::ceil(at * k - 0.5), -2147483648.0, 2147483647.0)); };
    auto span = [](int from, int to) { return int(std::clamp<int64_t>(int64_t(to) - from, 0, INT32_MAX)); };
    // At scale 2 a box at x 10, 5 wide, starts at ceil(19.5) = 20 and ends before ceil(29.5) = 30,
    // so it spans 10 frame pixels.
    const int x0 = edge(box.x, scale.x), y0 = edge(box.y, scale.y);
    return {x0, y0, span(x0, edge(double(box.x) + box.width, scale.x)), span(y0, edge(double(box.y) + box.height, scale.y))};
}

void ComposePanel(Canvas& panel, const Canvas& background, const std::vector<PlacedFrame>& frames) {
    panel = background;
    for (const PlacedFrame& f : frames)
        if (f.frame && !f.frame->pixels.empty()) DrawResized(panel, *f.frame, f.place.x, f.place.y, f.place.width, f.place.height);
}

}  // namespace gaugehost
