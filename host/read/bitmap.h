// Reads a gauge picture: an 8-bit device-independent bitmap as Windows stores it in a
// resource, with no file header. The 40-byte information header comes first, then 256
// colour-table entries (blue, green, red, zero), then the rows, bottom row first, each padded
// with zero bytes to a multiple of 4.
//
// InspectBitmap() sorts what it finds wrong in two kinds: faults that keep the host from
// drawing the picture (a wrong depth, compression, a truncated resource), which make the
// bitmap malformed, and departures from the stored format that a host could live with (a
// stray resolution, padding that is not zero, bytes after the last row), which only the
// checker reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Bitmap {
    int width = 0;
    int height = 0;
    Rgb palette[256] = {};
    uint8_t palette_reserved[256] = {};
    std::vector<uint8_t> pixels;  // colour-table indices, top row first, `width` per row
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // What drawing reads: a pixel's colour, and whether it is the outside colour that a
    // see-through element does not draw.
    Rgb colour(int x, int y) const { return palette[at(x, y)]; }
    bool outside(int x, int y) const { return at(x, y) == 0; }
};

struct BitmapInspection {
    std::optional<Bitmap> bitmap;         // present when the host can draw it
    std::vector<std::string> malformed;   // why it cannot
    std::vector<std::string> departures;  // where it strays from the stored format
};

BitmapInspection InspectBitmap(const uint8_t* data, uint32_t size);

// The palette rules of gauge pictures: entry 0 is black and the picture's corner pixel is
// entry 0; entries 1 to 127 are colours other than black and 128 to 255 black, or else the
// whole table is the grey ramp (i, i, i). Returns what breaks them.
std::vector<std::string> PaletteFaults(const Bitmap& bitmap);

constexpr int LargestBitmapSide = 4096;

}  // namespace gaugehost
