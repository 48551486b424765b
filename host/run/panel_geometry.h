// Where a gauge stands on a panel, for the panel host, the view and the panel checks alike
// (the rules: host/rules.md, "Panels"): the size a placement asks of its gauge, its place in
// panel pixels, which placement a panel pixel reaches and the gauge pixel there, a mouse box
// as the pixels that reach it, and the panel composed from the gauges' frames.
//
//     const GaugeSize asked = PlacementSize(p, header.default_width);  // as --width, --height
//     const Scale k = ScaleOfSize(asked, bw, bh);                       // ResolveSize refuses
//     const PanelBox place = PlaceOf(p, bw, bh, k);                     //   one out of range
//     const PixelPoint g = PlacedPixel(place, k, bw, bh, x, y);
#pragma once

#include <cstdint>
#include <vector>

#include "format/panel_json.h"
#include "run/gauge_host.h"

namespace gaugehost {

// Panel (or frame) pixels [x, x + width) by [y, y + height).
struct PanelBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool holds(int px, int py) const { return px >= x && py >= y && px - x < width && py - y < height; }
    bool operator==(const PanelBox&) const = default;
};

// The size a placement asks of its gauge, in the words render's --width and --height use: its
// width, else the header's default_width, else (0 for both) the Background's own; its height
// when it gives one.
GaugeSize PlacementSize(const PanelPlacement& p, uint32_t default_width);

// The placement's place on the panel for a gauge whose Background is bw x bh drawn at `scale`:
// at its position, as large as the frame (FrameSide), so that the frame fills it.
PanelBox PlaceOf(const PanelPlacement& p, int bw, int bh, Scale scale);

// The index of the last of `places` that holds panel pixel (x, y), or -1: a later placement
// draws over an earlier one, and so takes the click.
int PlaceAt(const std::vector<PanelBox>& places, int x, int y);

// The gauge pixel that panel pixel (x, y) of `place` reaches: the one under its centre, as for
// a frame (GaugePixel), held to the bw x bh gauge.
PixelPoint PlacedPixel(const PanelBox& place, Scale scale, int bw, int bh, int x, int y);

// The frame pixels that reach gauge box `box` at `scale`: those whose centres lie in it, so
// that what is outlined is what a click there reaches.
PanelBox FrameBox(const MouseBox& box, Scale scale);

// One gauge's frame and where it goes.
struct PlacedFrame {
    const Canvas* frame = nullptr;  // none drawn yet: its place shows what lies under it
    PanelBox place;
};

// The panel: `background`, then each frame over it at its place, in list order.
void ComposePanel(Canvas& panel, const Canvas& background, const std::vector<PlacedFrame>& frames);

}  // namespace gaugehost
