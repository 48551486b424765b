// Compositing for the stand-in host: pictures turned about a pivot with bilinear filtering,
// drawn over one another into a frame, and the frame written as PNG.
//
// Pixels are premultiplied RGBA, one uint32 each (R in the low byte). A Sprite is a picture
// made ready for drawing: converted once, with a border of see-through pixels so that the
// filter never reads outside it, and a map of how far each texel lies from anything visible,
// so that drawing jumps over the empty parts of a picture (most of a compass card).
//
// Geometry: pixel (i, j) covers [i, i+1) x [j, j+1). DrawSprite puts the centre of the
// sprite's pivot pixel on the centre of the gauge pixel `position` and turns the sprite
// clockwise on screen by `angle` degrees; the frame is the gauge enlarged `scale` times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/bitmap.h"

namespace gaugehost {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    void resize(int w, int h) {
        width = w;
        height = h;
        pixels.assign(size_t(w) * h, 0);
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

struct Sprite {
    static constexpr int Pad = 2;
    int width = 0;   // of the picture, without the border
    int height = 0;
    int stride = 0;  // width + 2 * Pad
    bool opaque = true;
    std::vector<uint32_t> texels;  // (height + 2 * Pad) rows of `stride`
    std::vector<uint8_t> skip;     // 0 where the 2 by 2 block starting there shows anything,
                                   // else how many texels away the nearest such block is
};

// Entry 0 becomes see-through when `entry0_clear`; every other entry is opaque.
Sprite MakeSprite(const Bitmap& bitmap, bool entry0_clear);

// Draws `sprite` over `canvas`: its pixel `origin` on gauge pixel `position`, turned
// clockwise by `angle` degrees, with the gauge enlarged `scale` times.
void DrawSprite(Canvas& canvas, const Sprite& sprite, double origin_x, double origin_y,
                double position_x, double position_y, double angle, int scale);

// Writes the canvas as an RGBA PNG; returns false when the file cannot be written.
bool WritePng(const Canvas& canvas, const std::string& path);

// Straight (not premultiplied) colour of a canvas pixel.
struct Rgba {
    uint8_t r, g, b, a;
};
Rgba Unpremultiply(uint32_t pixel);
inline uint32_t PackOpaque(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | r;
}

// Fills a rectangle, clipped to the canvas.
void FillRect(Canvas& canvas, int x, int y, int w, int h, uint32_t pixel);
// Copies `source` onto `canvas` at (x, y), clipped.
void Blit(Canvas& canvas, const Canvas& source, int x, int y);
// A line of text in a small built-in vector font, `zoom` canvas pixels per font unit; the
// text's top left at (x, y). TextWidth gives the width it takes.
void DrawLabel(Canvas& canvas, int x, int y, const std::string& text, int zoom, uint32_t pixel);
int LabelWidth(const std::string& text, int zoom);
int LabelHeight(int zoom);

}  // namespace gaugehost
