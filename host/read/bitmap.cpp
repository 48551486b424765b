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
constexpr uint32_t PaletteBytes = 256 * 4;
constexpr uint32_t PixelsOffset = InfoHeaderSize + PaletteBytes;  // 1064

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

    if (header != InfoHeaderSize) malformed("header size " + std::to_string(header) + ", not 40");
    if (width <= 0 || width > LargestBitmapSide) malformed("width " + std::to_string(width));
    if (height == 0 || height < -LargestBitmapSide || height > LargestBitmapSide)
        malformed("height " + std::to_string(height));
    else if (height < 0)
        malformed("height " + std::to_string(height) + ": rows stored top row first");
    if (planes != 1) malformed(std::to_string(planes) + " planes, not 1");
    if (bits != 8) malformed(std::to_string(bits) + " bits per pixel, not 8");
    if (compression != 0) malformed("compression " + std::to_string(compression) + ", not 0");
    if (used != 256) malformed(std::to_string(used) + " colours used, not 256");
    if (!out.malformed.empty()) return out;

    const uint32_t stride = (uint32_t(width) + 3) & ~3u;
    const uint32_t pixel_bytes = stride * uint32_t(height);
    const uint32_t expected = PixelsOffset + pixel_bytes;
    if (size < expected) {
        malformed(std::to_string(size) + " bytes, short of the " + std::to_string(expected) +
                  " that a " + std::to_string(width) + " by " + std::to_string(height) + " picture needs");
        return out;
    }
    if (size > expected) departs(std::to_string(size - expected) + " bytes after the last row");
    if (image_size != pixel_bytes)
        departs("image size " + std::to_string(image_size) + ", not " + std::to_string(pixel_bytes));
    if (x_resolution != 0 || y_resolution != 0) departs("resolution not 0");
    if (important != 256) departs(std::to_string(important) + " important colours, not 256");

    Bitmap b;
    b.width = width;
    b.height = height;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = data + InfoHeaderSize + 4 * i;
        b.palette[i] = {e[2], e[1], e[0]};
        b.palette_reserved[i] = e[3];
    }
    b.pixels.resize(size_t(width) * height);
    bool padding_zero = true;
    for (int row = 0; row < height; ++row) {
        // Stored bottom row first.
        const uint8_t* src = data + PixelsOffset + size_t(height - 1 - row) * stride;
        std::memcpy(&b.pixels[size_t(row) * width], src, width);
        for (uint32_t x = width; x < stride; ++x) padding_zero &= src[x] == 0;
    }
    if (!padding_zero) departs("row padding not zero");
    out.bitmap = std::move(b);
    return out;
}

std::vector<std::string> PaletteFaults(const Bitmap& b) {
    std::vector<std::string> faults;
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
