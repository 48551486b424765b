// Turning an RGB picture into an 8-bit palettised one, the way the gauges store their pictures.
//
// Entry 0 is black and marks every undrawn pixel. A drawn pixel that is pure black takes
// entry 128, so it never reads as undrawn. Entries 1 to 127 hold the picture's other colours,
// repeated to fill the entries a picture of few colours leaves over, and entries 128 to 255
// stay black. A picture with more than 127 colours is reduced by median
// cut, deterministically, with the colours the caller names kept exactly as entries of their
// own. The compass card alone uses a grey ramp instead: entry i is (i, i, i).
//
// A host asks less: only entry 0 black and see-through. A PaletteLayout names the entries a
// quantised picture uses, so gaugehost picture makes either kind from one reducer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "coverage.h"

namespace draw {

struct IndexedImage {
    int width = 0, height = 0;
    std::array<uint32_t, 256> palette{};  // 0xRRGGBB
    std::vector<uint8_t> pixels;           // top row first

    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

struct PixelPos {
    int x, y;
};

constexpr int kOutsideEntry = 0;
constexpr int kDrawnBlackEntry = 128;
constexpr int kColourEntries = 127;  // entries 1 to 127

struct PaletteLayout {
    int colourEntries = kColourEntries;      // entries 1 to this hold the colours
    int drawnBlackEntry = kDrawnBlackEntry;  // a drawn pure black pixel; black, past the colours
};
// Ours, as above; and all a host needs: 254 colours, entry 255 for drawn black.
constexpr PaletteLayout kOurPalette{};
constexpr PaletteLayout kFullPalette{254, 255};

// `keep` lists colours that must come through exactly. Each pixel in `ownEntry` gets an entry
// no other pixel uses (a needle's pivot marker).
IndexedImage quantise(const RgbImage& image, const std::vector<uint32_t>& keep,
                      const std::vector<PixelPos>& ownEntry = {}, const PaletteLayout& layout = kOurPalette);

// Grey levels on the ramp palette. A drawn pixel takes no level below `darkest` (at least 1),
// so an antialiased fringe stops at the darkest colour the picture names.
IndexedImage greyRamp(const RgbImage& image, int darkest = 1);

}  // namespace draw
