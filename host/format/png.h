// PNG files, read and written: the one place gaugehost compiles stb_image and
// stb_image_write (Debian's libstb-dev).
//
//     DecodedPicture p;
//     std::string why;
//     if (!DecodePicture(bytes.data(), bytes.size(), PictureKinds::PngOnly, p, why)) ...;
//     WritePng(canvas, "frame.png");
//
// Reading gives straight RGBA, 8 bits a channel, top row first: a PNG of any colour type and
// depth (16 bits are cut to 8), or, where the caller takes any picture an image editor
// writes, the other kinds stb_image reads too (JPEG, BMP, GIF's first frame, TGA, PSD, PNM,
// HDR). A failure says why in stb_image's words ("bad png sig", "unknown image type").
//
// Writing takes a canvas (draw/raster.h) and writes its straight colours (Unpremultiply) as
// an 8-bit RGBA PNG, deflated by stb_image_write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "draw/raster.h"

namespace gaugehost {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int channels = 0;           // as the file holds them: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::vector<uint8_t> rgba;  // width * height pixels, four bytes each
};

enum class PictureKinds {
    PngOnly,  // a file that is not a PNG is "unknown image type"
    Any,      // every kind stb_image reads
};

// The size of the picture in `data` without decoding it (any kind); false with `why`.
bool PictureSize(const uint8_t* data, size_t size, int& width, int& height, std::string& why);
// The picture in `data`; false with `why`.
bool DecodePicture(const uint8_t* data, size_t size, PictureKinds kinds, DecodedPicture& out, std::string& why);

// Writes the canvas as an RGBA PNG, whole or not at all (format/output_file.h); HostError
// naming the file and what went wrong.
void WritePng(const Canvas& canvas, const std::string& path);

}  // namespace gaugehost
