// Reads a gauge picture: a device-independent bitmap as Windows stores it in a resource,
// with no file header. Every uncompressed kind a Windows program loads is read: an
// information header of 40 bytes or one of its longer successors (52, 56, 108, 124), 1, 4,
// 8, 16, 24 or 32 bits per pixel, rows bottom row first (positive height) or top row first
// (negative height), each padded to a multiple of 4 bytes; colour tables of as many entries
// as "colours used" says (0: the full 2, 16 or 256); BI_RGB, and BI_BITFIELDS masks for 16
// and 32 bits.
//
// What is see-through (Bitmap::outside): in a palettised picture, colour-table entry 0; in a
// true-colour picture (16, 24, 32 bits), pure black, the colour of entry 0 in our palettes.
//
// InspectBitmap() sorts what it finds in three kinds:
//   - malformed: the host cannot draw it (a depth or compression it does not read, a
//     resource shorter than its rows), so there is no bitmap;
//   - warnings: the host draws it, but an author should hear (a pixel beyond the colour
//     table, which draws black);
//   - departures: where it strays from the exact format our own modules store (8 bits,
//     bottom-up, 40-byte header, 256 colours used and important, resolution 0, image size
//     and resource size exact, zero padding). Only our own modules promise that: the
//     checker's "ours" profile.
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
    int bits = 8;                    // bits per pixel as stored
    int palette_size = 0;            // colour-table entries (0 for true colour without a table)
    Rgb palette[256] = {};           // entries past palette_size are black
    uint8_t palette_reserved[256] = {};
    bool palettised() const { return bits <= 8; }
    // Palettised: colour-table indices, top row first, `width` per row.
    std::vector<uint8_t> pixels;
    // True colour: the colours, top row first, `width` per row.
    std::vector<Rgb> colours;

    // The index of a palettised picture's pixel.
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // What drawing reads: a pixel's colour, and whether it is the outside colour that a
    // see-through element does not draw.
    Rgb colour(int x, int y) const { return palettised() ? palette[at(x, y)] : colours[size_t(y) * width + x]; }
    bool outside(int x, int y) const {
        return palettised() ? at(x, y) == 0 : colours[size_t(y) * width + x] == Rgb{0, 0, 0};
    }
};

struct BitmapInspection {
    std::optional<Bitmap> bitmap;         // present when the host can draw it
    std::vector<std::string> malformed;   // why it cannot
    std::vector<std::string> warnings;    // what the host tolerates but an author should hear
    std::vector<std::string> departures;  // where it strays from our own stored format
};

BitmapInspection InspectBitmap(const uint8_t* data, uint32_t size);

// Our own modules' palette rules: entry 0 is black and the picture's corner pixel is entry
// 0; entries 1 to 127 are colours other than black and 128 to 255 black, or else the whole
// table is the grey ramp (i, i, i). Returns what breaks them; a true-colour picture breaks
// them by having no table.
std::vector<std::string> PaletteFaults(const Bitmap& bitmap);

constexpr int LargestBitmapSide = 4096;

}  // namespace gaugehost
