#include "bitmap.h"

#include <cstring>

namespace gaugehost {

namespace {

template <class T>
T Field(const uint8_t* data, uint32_t offset) {
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t BiRgb = 0, BiBitfields = 3;

bool KnownHeaderSize(uint32_t n) { return n == 40 || n == 52 || n == 56 || n == 108 || n == 124; }

// One colour channel by its mask, widened to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t top = 0;  // the channel's largest value
    explicit Channel(uint32_t m) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        top = mask >> shift;
    }
    uint8_t operator()(uint32_t pixel) const {
        if (!top) return 0;
        return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + top / 2) / top);
    }
};

bool Contiguous(uint32_t mask) {
    if (!mask) return false;
    while (!(mask & 1)) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

}  // namespace

BitmapInspection InspectBitmap(const uint8_t* data, uint32_t size) {
    BitmapInspection out;
    auto malformed = [&](std::string why) { out.malformed.push_back(std::move(why)); };
    auto departs = [&](std::string why) { out.departures.push_back(std::move(why)); };

    if (size < InfoHeaderSize) {
        malformed("only " + std::to_string(size) + " bytes, shorter than the 40-byte header");
        return out;
    }
    const uint32_t header = Field<uint32_t>(data, 0);
    const int32_t width = Field<int32_t>(data, 4);
    const int32_t height = Field<int32_t>(data, 8);
    const uint16_t planes = Field<uint16_t>(data, 12);
    const uint16_t bits = Field<uint16_t>(data, 14);
    const uint32_t compression = Field<uint32_t>(data, 16);
    const uint32_t image_size = Field<uint32_t>(data, 20);
    const int32_t x_resolution = Field<int32_t>(data, 24);
    const int32_t y_resolution = Field<int32_t>(data, 28);
    const uint32_t used = Field<uint32_t>(data, 32);
    const uint32_t important = Field<uint32_t>(data, 36);

    if (!KnownHeaderSize(header))
        malformed("header size " + std::to_string(header) + ", not 40 (or 52, 56, 108, 124)");
    else if (header > size)
        malformed("header size " + std::to_string(header) + ", longer than the " + std::to_string(size) + "-byte resource");
    if (width <= 0 || width > LargestBitmapSide) malformed("width " + std::to_string(width));
    if (height == 0 || height < -LargestBitmapSide || height > LargestBitmapSide) malformed("height " + std::to_string(height));
    if (planes != 1) malformed(std::to_string(planes) + " planes, not 1");
    const bool palettised = bits == 1 || bits == 4 || bits == 8;
    if (!palettised && bits != 16 && bits != 24 && bits != 32)
        malformed(std::to_string(bits) + " bits per pixel, not 1, 4, 8, 16, 24 or 32");
    else if (compression == BiBitfields ? bits != 16 && bits != 32 : compression != BiRgb)
        malformed("compression " + std::to_string(compression) + " with " + std::to_string(bits) +
                  " bits per pixel; only uncompressed pictures (0, or 3 for 16 and 32 bits) are read");
    const uint32_t full_table = palettised ? 1u << bits : 0;
    if (palettised && used > full_table)
        malformed(std::to_string(used) + " colours used, more than a " + std::to_string(bits) + "-bit picture has");
    if (!out.malformed.empty()) return out;

    // Masks follow a 40-byte header, or stand inside the longer ones.
    uint32_t masks[3] = {0, 0, 0};
    uint32_t at = header;
    if (compression == BiBitfields) {
        if (header == InfoHeaderSize) {
            if (size < at + 12) {
                malformed(std::to_string(size) + " bytes, short of the colour masks after the header");
                return out;
            }
            at += 12;
        }
        for (int i = 0; i < 3; ++i) {
            masks[i] = Field<uint32_t>(data, InfoHeaderSize + 4 * i);
            if (!Contiguous(masks[i]) || (bits == 16 && masks[i] > 0xFFFF)) {
                malformed("colour mask " + std::to_string(i) + " is not one run of bits within the pixel");
                return out;
            }
        }
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;  // 5-5-5
    } else if (bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;  // the fourth byte is not read
    }

    const uint32_t entries = palettised && used == 0 ? full_table : used;
    const uint64_t table_end = uint64_t(at) + 4ull * entries;
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint32_t rows = uint32_t(height < 0 ? -int64_t(height) : height);
    const uint64_t pixel_bytes = stride * rows;
    const uint64_t expected = table_end + pixel_bytes;
    if (size < expected) {
        malformed(std::to_string(size) + " bytes, short of the " + std::to_string(expected) + " that a " + std::to_string(width) +
                  " by " + std::to_string(rows) + " picture of " + std::to_string(bits) + " bits per pixel needs");
        return out;
    }

    // Our own stored format; any other is the host's to read, not to refuse.
    if (header != InfoHeaderSize) departs("header size " + std::to_string(header) + ", not 40");
    if (bits != 8) departs(std::to_string(bits) + " bits per pixel, not 8");
    if (compression != BiRgb) departs("compression " + std::to_string(compression) + ", not 0");
    if (height < 0) departs("height " + std::to_string(height) + ": rows stored top row first");
    if (used != 256) departs(std::to_string(used) + " colours used, not 256");
    if (important != 256) departs(std::to_string(important) + " important colours, not 256");
    if (x_resolution != 0 || y_resolution != 0) departs("resolution not 0");
    if (size > expected) departs(std::to_string(size - expected) + " bytes after the last row");
    if (image_size != pixel_bytes) departs("image size " + std::to_string(image_size) + ", not " + std::to_string(pixel_bytes));

    Bitmap b;
    b.width = width;
    b.height = int(rows);
    b.bits = bits;
    b.palette_size = int(palettised ? entries : 0);
    for (uint32_t i = 0; i < entries && i < 256; ++i) {
        const uint8_t* e = data + at + 4 * i;
        b.palette[i] = {e[2], e[1], e[0]};
        b.palette_reserved[i] = e[3];
    }
    const uint8_t* first = data + table_end;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    if (palettised)
        b.pixels.resize(size_t(width) * rows);
    else
        b.colours.resize(size_t(width) * rows);
    bool padding_zero = true;
    uint32_t beyond_table = 0;
    const uint32_t used_bits = uint32_t(width) * bits;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* src = first + size_t(height > 0 ? rows - 1 - row : row) * stride;
        for (uint32_t x = 0; x < uint32_t(width); ++x) {
            const size_t i = size_t(row) * width + x;
            switch (bits) {
            case 1: b.pixels[i] = (src[x / 8] >> (7 - x % 8)) & 1; break;
            case 4: b.pixels[i] = (src[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
            case 8: b.pixels[i] = src[x]; break;
            case 24: b.colours[i] = {src[3 * x + 2], src[3 * x + 1], src[3 * x]}; break;
            case 16:
            case 32: {
                const uint32_t p = bits == 16 ? uint32_t(src[2 * x] | src[2 * x + 1] << 8) : Field<uint32_t>(src, 4 * x);
                b.colours[i] = {red(p), green(p), blue(p)};
                break;
            }
            }
            if (palettised && b.pixels[i] >= entries) ++beyond_table;
        }
        // The bits after the last pixel, to the end of the row.
        for (uint32_t bit = used_bits; bit < stride * 8; ++bit) padding_zero &= !((src[bit / 8] >> (7 - bit % 8)) & 1);
    }
    if (!padding_zero) departs("row padding not zero");
    if (beyond_table)
        out.warnings.push_back(std::to_string(beyond_table) + " pixels name colour-table entries beyond the " +
                               std::to_string(entries) + " the table holds; they draw black");
    out.bitmap = std::move(b);
    return out;
}

std::vector<std::string> PaletteFaults(const Bitmap& b) {
    std::vector<std::string> faults;
    if (!b.palettised()) {
        faults.push_back(std::to_string(b.bits) + " bits per pixel: no colour table");
        return faults;
    }
    const Rgb black{0, 0, 0};
    if (!(b.palette[0] == black)) faults.push_back("colour-table entry 0 is not black");
    for (int i = 0; i < 256; ++i)
        if (b.palette_reserved[i]) {
            faults.push_back("colour-table entry " + std::to_string(i) + " has a non-zero fourth byte");
            break;
        }
    if (b.at(0, 0) != 0) faults.push_back("pixel (0, 0) is entry " + std::to_string(b.at(0, 0)) + ", not 0");

    bool ramp = true;
    for (int i = 0; i < 256; ++i) ramp &= b.palette[i] == Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    if (ramp) return faults;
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

}  // namespace gaugehost
