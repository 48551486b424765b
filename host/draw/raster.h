// Compositing for the stand-in host: pictures turned about a pivot with bilinear filtering,
// drawn over one another into a frame (format/png.h writes it as PNG).
//
// Pixels are premultiplied RGBA, one uint32 each (R in the low byte). A Sprite is a picture
// made ready for drawing: converted once, with a border of see-through pixels so that the
// filter never reads outside it, and a map of the 2 by 2 blocks that show anything, so
// that drawing passes over the empty parts of a picture (most of a compass card).
//
// Geometry: pixel (i, j) covers [i, i+1) x [j, j+1). A Layer puts the centre of its sprite's
// pixel `origin` on the centre of the gauge pixel `position` and turns the sprite clockwise
// on screen by `angle` degrees; the frame is the gauge scaled by a Scale, a factor across
// and one down, each any number above 0 (the host keeps them from SmallestScale to
// LargestScale): frame pixel (X, Y) has its centre on the gauge point ((X + 0.5) / scale.x,
// (Y + 0.5) / scale.y), and a frame is FrameSide(width, scale.x) by FrameSide(height,
// scale.y) pixels.
//
// What a frame holds, exactly (ComposeFrame, and the listed samples that `bench` measures it
// against, give the same bits):
// - Frame pixel (X, Y) samples the bordered picture at (U, V) = (U0 + X*ux + Y*uy,
//   V0 + X*vx + Y*vy), integers in texels with 32 fraction bits, where U0 and the steps are
//   the float64 geometry rounded once. Texel (i, j) is at (i, j). The sample is (U, V) rounded
//   to 16 fraction bits, so walking the frame in any order gives the same samples, and no
//   value a record can hold makes them overflow: a picture is placed only when some of it
//   falls inside the frame, and every index is checked in integers before it is read.
// - The sample is bilinear in 16-bit fixed point (levels in 8.8, shares in 65536ths; see
//   SampleTwo in raster.cpp), drawn over the frame pixel as premultiplied `over`
//   (s + d * (255 - s.alpha) / 255) and rounded to the nearest level: within a small
//   fraction of a level of the exact composition before that rounding.
// - Shrinking (a factor below 1 on an axis), one sample a pixel would skip over thin lines
//   and let them flicker as a picture turns. Instead a frame pixel is the mean of the
//   bilinear picture over the gauge area the pixel covers (along an axis that is not shrunk,
//   the one sample at the pixel's centre, as above). An unturned picture's mean is taken
//   exactly, axis by axis, in float64, once for a frame size and place. A turned picture's
//   is the mean of n samples along each shrunk axis, at the centres of n equal parts of the
//   pixel, n = ceil(max(4, 8 * sqrt(f)) / f) for a factor f; each sample the bilinear one
//   above. Means are kept in 8.8; ComposeFrame lays a shrunk frame's layers over one another
//   in 8.8 and rounds once, at the end (DrawLayer rounds each layer). Such a frame is within
//   a level of the float64 composition supersampled (the drawing tests hold it to that).
//   Factors of 1 and above, whole or not, draw exactly by the rule above.
// - A frame is at most LargestFrameBytes; a larger one is refused with one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read/bitmap.h"

namespace gaugehost {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    // Clears to see-through; throws std::length_error for more than LargestFrameBytes.
    void resize(int w, int h);
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

constexpr int64_t LargestFrameBytes = int64_t(256) << 20;

// How many frame pixels a gauge pixel takes, across (x) and down (y).
struct Scale {
    double x = 1, y = 1;
    Scale() = default;
    Scale(double both) : x(both), y(both) {}  // NOLINT: a single number scales both ways
    Scale(double across, double down) : x(across), y(down) {}
    bool operator==(const Scale&) const = default;
    bool shrinks() const { return x < 1 || y < 1; }
};

// The frame pixels of a gauge side of `side` pixels at `factor`: the nearest whole number,
// at least 1; exactly W for a factor of W / side.
int FrameSide(int side, double factor);
// "2", "0.72", or "0.72 x 1.5" when the two differ.
std::string ScaleText(Scale scale);

struct UnturnedRuns;
struct ShrunkLayer;

struct Sprite {
    static constexpr int Pad = 2;
    int width = 0;   // of the picture, without the border
    int height = 0;
    int stride = 0;  // width + 2 * Pad
    bool opaque = true;
    std::vector<uint32_t> texels;  // (height + 2 * Pad) rows of `stride`
    std::vector<uint8_t> blocks;   // 1 where the 2 by 2 block whose top-left texel is texel i
                                   // shows anything, else 0
    struct Point {
        double x, y;
    };
    std::vector<Point> hull;       // in texels, around every sample that can read what shows
    // The picture drawn unturned, made on first use for one frame size, scale and place.
    mutable std::shared_ptr<UnturnedRuns> unturned;
    // The picture shrunk (the means of its pixels), kept for one frame size, scale, place and
    // angle.
    mutable std::shared_ptr<ShrunkLayer> shrunk;
    // The radius about a pivot (cu, cv) in texels within which no sample reads anything
    // that shows; made for the last pivot drawn about.
    struct RingCache {
        double cu = -1e300, cv = -1e300, inner = 0;
    };
    mutable RingCache ring;
};

// One picture of a frame, bottom first.
struct Layer {
    const Sprite* sprite = nullptr;
    double origin_x = 0, origin_y = 0;      // picture pixel on `position`
    double position_x = 0, position_y = 0;  // gauge pixel
    double angle = 0;                       // degrees clockwise
};

// Entry 0 becomes see-through when `entry0_clear`; every other entry is opaque.
Sprite MakeSprite(const Bitmap& bitmap, bool entry0_clear);

// Sizes `canvas` as the frame of a gauge of width x height at `scale`; a frame larger than
// LargestFrameBytes is refused with std::length_error ("frame of W x H at scale S is larger
// than 256 MiB"), checked in 64 bits.
void SizeFrame(Canvas& canvas, int width, int height, Scale scale);

// Composes the layers into `canvas`, the bottom one over a see-through frame.
void ComposeFrame(Canvas& canvas, const std::vector<Layer>& layers, Scale scale);

// Draws one layer over `canvas`, the gauge scaled by `scale`.
void DrawLayer(Canvas& canvas, const Layer& layer, Scale scale);

// A frame pixel where a layer shows something, listed beforehand: the bench's reference.
struct ListedSample {
    uint32_t pixel;  // index in the canvas
    uint32_t texel;  // index of the block's top-left texel
    uint32_t share;  // of the right column and the bottom row, in 65536ths: fu | fv << 16
};
// Every pixel of `canvas` where `layer` shows anything, found pixel by pixel from the rule
// above, in frame order: one sample a pixel, so for scales of 1 and more (a shrunk frame
// pixel is a mean of several).
std::vector<ListedSample> ListSamples(const Canvas& canvas, const Layer& layer, Scale scale);
// Draws listed samples of `sprite` over `canvas`, exactly as DrawLayer draws them.
void DrawListed(Canvas& canvas, const Sprite& sprite, const std::vector<ListedSample>& samples);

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
