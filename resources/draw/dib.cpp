/*
 * Builds a whole .bmp file in memory and writes it to disk. encodeBmp appends the headers, colour
 * table and rows strictly in file order, with put16 and put32 storing numbers low byte first, so
 * the order of the calls is the file format. writeFile then stores the finished bytes unchanged.
 */
#include "dib.h"

#include <fstream>
#include <stdexcept>

namespace draw {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> encodeBmp(const IndexedImage& image) {
    const uint32_t stride = uint32_t(rowStride(image.width));
    // A 286 by 291 picture has a stride of 288 and so 83808 pixel bytes; with the 1078 bytes in
    // front of them the file is 84886 bytes long.
    const uint32_t imageBytes = stride * uint32_t(image.height);
    const uint32_t offset = kFileHeaderBytes + kInfoHeaderBytes + kColourTableBytes;

    std::vector<uint8_t> out;
    out.reserve(offset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageBytes);  // file size
    put32(out, 0);                    // two reserved words
    put32(out, offset);               // where the pixels start

    put32(out, kInfoHeaderBytes);
    put32(out, uint32_t(image.width));
    put32(out, uint32_t(image.height));  // positive: bottom row first
    put16(out, 1);                       // planes
    put16(out, 8);                       // bits per pixel
    put32(out, 0);                       // no compression
    put32(out, imageBytes);
    put32(out, 0);    // horizontal resolution
    put32(out, 0);    // vertical resolution
    put32(out, 256);  // colours used
    put32(out, 256);  // colours important

    // A table entry is stored as blue, green, red and a zero byte, low byte of 0xRRGGBB first.
    for (uint32_t c : image.palette) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c >> 16));
        out.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) out.push_back(image.at(x, y));
        for (uint32_t x = uint32_t(image.width); x < stride; ++x) out.push_back(0);
    }
    return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both the
    // open and the write.
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace draw
