// Writes an 8-bit palettised picture as a .bmp file: the 14-byte file header, the 40-byte
// information header, 256 colour-table entries and the rows bottom row first, each padded
// with zero bytes to a multiple of 4. A resource compiler embeds such a file as a BITMAP
// resource without its file header, so the resource is 1064 + stride x height bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palette.h"

namespace draw {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kColourTableBytes = 256 * 4;

inline int rowStride(int width) { return (width + 3) / 4 * 4; }

std::vector<uint8_t> encodeBmp(const IndexedImage& image);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace draw
