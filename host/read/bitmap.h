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
// InspectBitmap() says what it finds:
//   - malformed: the host cannot draw it (a depth or compression it does not read, a
//     resource shorter than its rows), so there is no bitmap;
//   - warnings: the host draws it, but an author should hear (a pixel beyond the colour
//     table, which draws black);
//   - the layout: how a picture it can draw is stored (the header's fields, the rows'
//     padding, bytes after the last row), for a checker to hold against a stored format.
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

// The fields of a picture's information header, as stored.
struct BitmapHeader {
    uint32_t header_bytes = 0;       // 40, or one of its longer successors' sizes
    int32_t width = 0;
    int32_t height = 0;              // negative: rows stored top row first
    uint16_t planes = 0;
    uint16_t bits = 0;               // per pixel
    uint32_t compression = 0;        // 0 none, 3 colour masks
    uint32_t image_size = 0;         // what the header says the rows take
    int32_t x_resolution = 0;        // pixels per metre
    int32_t y_resolution = 0;
    uint32_t colours_used = 0;       // 0: the full table of its depth
    uint32_t colours_important = 0;
};

// How a picture the host can draw is stored.
struct BitmapLayout {
    BitmapHeader header;
    uint64_t pixel_bytes = 0;        // what its rows take, each padded to 4 bytes
    uint64_t trailing_bytes = 0;     // in the resource after the last row
    bool padding_zero = true;        // every bit of every row's padding is zero
};

struct BitmapInspection {
    std::optional<Bitmap> bitmap;         // present when the host can draw it
    std::vector<std::string> malformed;   // why it cannot
    std::vector<std::string> warnings;    // what the host tolerates but an author should hear
    BitmapLayout layout;                  // as stored, when `bitmap` is present
};

BitmapInspection InspectBitmap(const uint8_t* data, uint32_t size);

constexpr int LargestBitmapSide = 4096;

}  // namespace gaugehost
