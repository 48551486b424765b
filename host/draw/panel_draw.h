// What a panel needs besides the gauges' own frames: its background picture read from a
// file, and a gauge's frame drawn over the panel at the size of its place.
//
// ReadBackground reads a .bmp file (every kind read/bitmap.h reads, after the file's 14-byte
// header) or a .png (stb_image: 8 bits a channel, any colour type) into an opaque-or-not
// premultiplied canvas; a palettised or true-colour BMP is opaque throughout.
//
// DrawResized draws a frame over a canvas at (x, y), w by h pixels: where the sizes are the
// same, premultiplied `over` as the frame composition does it (raster.h); else each
// destination pixel takes the area-weighted mean of the source pixels it covers (a box
// filter), so that thin lines thin out rather than vanish, then `over`.
#pragma once

#include <string>

#include "raster.h"

namespace gaugehost {

bool ReadBackground(const std::string& path, Canvas& out, std::string& error);

void DrawResized(Canvas& canvas, const Canvas& frame, int x, int y, int w, int h);

}  // namespace gaugehost
