// Coverage-based antialiased drawing on a small canvas.
//
// A Shape is a region of the plane (an inside test and a bounding box). CoverageCanvas::fill
// samples each pixel the shape's box touches on a fixed grid of kSamples x kSamples points, so
// the share of a pixel a shape covers is exact to 1/64 and the same on every run. A Paint gives
// the colour (and an opacity, for shadows and glows) at each pixel centre. Colours composite
// over black, so an edge pixel a shape half covers takes the shape's colour blended towards
// black, the way a picture drawn on a black ground would show it.
//
// CoverageCanvas::finish turns the canvas into an RGB picture with a drawn/undrawn mask: a
// pixel counts as drawn when the shapes cover at least kDrawnCoverage of it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "geometry.h"

namespace draw {

constexpr int kSamples = 8;
constexpr double kDrawnCoverage = 0.5;

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0 to 255
};

// 0xRRGGBB, the way colours are written in the instrument's notes.
constexpr Rgb hex(uint32_t v) {
    return {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}
inline Rgb grey(double level) { return {level, level, level}; }
inline Rgb mix(Rgb a, Rgb b, double t) {
    return {draw::mix(a.r, b.r, t), draw::mix(a.g, b.g, t), draw::mix(a.b, b.b, t)};
}
inline Rgb scaled(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

struct Rgba {
    Rgb colour;
    double alpha = 1;
};

using Paint = std::function<Rgba(Vec)>;
inline Paint solid(Rgb c) {
    return [c](Vec) { return Rgba{c, 1}; };
}

struct Shape {
    Box bounds;
    std::function<bool(Vec)> contains;
};

Shape rect(double x0, double y0, double x1, double y1);
Shape disc(Vec centre, double radius);
Shape ellipse(Vec centre, double rx, double ry);
Shape ring(Vec centre, double inner, double outer);
// Part of a ring between two bearings, clockwise from the first to the second.
Shape ringSector(Vec centre, double inner, double outer, double fromBearing, double toBearing);
Shape polygon(std::vector<Vec> points);
// A straight bar of the given width with square ends at a and b.
Shape bar(Vec a, Vec b, double width);
// A line of the given width through the points, with round ends and joins.
Shape stroke(std::vector<Vec> points, double width);

Shape unite(std::vector<Shape> parts);
Shape subtract(Shape a, Shape b);
Shape intersect(Shape a, Shape b);

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
    std::vector<uint8_t> drawn;  // 1 where a shape covers the pixel

    bool isDrawn(int x, int y) const { return drawn[size_t(y) * width + x] != 0; }
    uint32_t colourAt(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

class CoverageCanvas {
public:
    CoverageCanvas(int width, int height);

    void fill(const Shape& shape, const Paint& paint);
    void fill(const Shape& shape, Rgb colour) { fill(shape, solid(colour)); }
    // Pixel-exact touches for the few places where the picture's layout is fixed to the pixel.
    void setPixel(int x, int y, Rgb colour);
    void clearPixel(int x, int y);

    int width() const { return width_; }
    int height() const { return height_; }
    double coverage(int x, int y) const { return cover_[index(x, y)]; }

    RgbImage finish() const;

private:
    size_t index(int x, int y) const { return size_t(y) * width_ + x; }

    int width_, height_;
    std::vector<Rgb> colour_;  // composited over black
    std::vector<double> cover_;
};

// A repeatable pseudo-random value in [0, 1) for a pixel and a seed: speckle and grain that
// come out the same on every run.
double hashNoise(int x, int y, uint32_t seed);

}  // namespace draw
