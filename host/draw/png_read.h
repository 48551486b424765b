// Reads a PNG file into straight (not premultiplied) RGBA bytes, 4 a pixel, rows top first:
// what WritePng (raster.h) writes, read back for comparing pictures. Any PNG stb reads is
// taken; the reader's own copy of stb is private to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// False, with `why` saying so, for a file that cannot be read or is no PNG stb can decode.
bool ReadPng(const std::string& path, RgbaPicture& picture, std::string& why);

}  // namespace gaugehost
