/*
 * Shapes here are closures paired with boxes: each builder copies or moves its parameters into the
 * inside test, so a Shape can outlive its arguments and be nested in others. A canvas keeps a
 * colour and a coverage value per pixel; fill blends both, so later fills lie over earlier ones.
 * The box limits which pixels fill tests, so it must enclose the whole region or the shape is cut
 * off. finish reads the two buffers without changing them.
 */
#include "coverage.h"

#include <cmath>
#include <utility>

namespace draw {

// Left and top edges are inside, right and bottom outside, so rectangles sharing an edge never
// both claim a sample.
Shape rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0, x1, y1}, [=](Vec p) { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }};
}

Shape disc(Vec c, double r) {
    return {Box::around(c, r, r), [=](Vec p) { return dot(p - c, p - c) < r * r; }};
}

Shape ellipse(Vec c, double rx, double ry) {
    return {Box::around(c, rx, ry), [=](Vec p) {
                double u = (p.x - c.x) / rx, v = (p.y - c.y) / ry;
                return u * u + v * v < 1;
            }};
}

Shape ring(Vec c, double inner, double outer) {
    return {Box::around(c, outer, outer), [=](Vec p) {
                double d = dot(p - c, p - c);
                return d >= inner * inner && d < outer * outer;
            }};
}

Shape ringSector(Vec c, double inner, double outer, double from, double to) {
    // fmod keeps the sign of its dividend, so 720 is added to keep it positive. From 350 to 10 the
    // span is 20: bearing 355 lies 5 past the start and is in, bearing 20 lies 30 past and is out.
    // Bearings a whole turn apart give a span of 0.
    double span = std::fmod(to - from + 720.0, 360.0);
    return {Box::around(c, outer, outer), [=](Vec p) {
                double d = dot(p - c, p - c);
                if (d < inner * inner || d >= outer * outer) return false;
                return std::fmod(bearingOf(p - c) - from + 720.0, 360.0) <= span;
            }};
}

// Needs at least one point, since the box starts from the first.
Shape polygon(std::vector<Vec> pts) {
    Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (Vec p : pts) b = b.united({p.x, p.y, p.x, p.y});
    return {b, [pts = std::move(pts)](Vec p) {
                // Even-odd crossing test.
                bool in = false;
                for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                    Vec a = pts[i], c = pts[j];
                    // An edge counts only when its ends lie on different sides of the sample's
                    // row, which also rules out level edges and so a division by zero.
                    if ((a.y > p.y) != (c.y > p.y) && p.x < (c.x - a.x) * (p.y - a.y) / (c.y - a.y) + a.x)
                        in = !in;
                }
                return in;
            }};
}

// The ends must differ, as the normal is divided by their distance. From (0, 0) to (10, 0) with
// width 4, n is (0, 2) and the corners lie at y 2 and -2.
Shape bar(Vec a, Vec b, double width) {
    Vec d = b - a;
    Vec n = Vec{-d.y, d.x} * (width / 2 / length(d));
    return polygon({a + n, b + n, b - n, a - n});
}

Shape stroke(std::vector<Vec> pts, double width) {
    double h = width / 2;
    Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (Vec p : pts) b = b.united({p.x, p.y, p.x, p.y});
    return {b.grown(h), [pts = std::move(pts), h](Vec p) {
                for (size_t i = 0; i + 1 < pts.size(); ++i) {
                    Vec a = pts[i], d = pts[i + 1] - a;
                    double len2 = dot(d, d);
                    // Clamping keeps the nearest point on the segment, which rounds ends and
                    // joins; repeated points use t = 0.
                    double t = len2 > 0 ? clamp01(dot(p - a, d) / len2) : 0;
                    Vec q = a + d * t;
                    if (dot(p - q, p - q) < h * h) return true;
                }
                // A lone point has no segment and becomes a disc.
                return pts.size() == 1 && dot(p - pts[0], p - pts[0]) < h * h;
            }};
}

Shape unite(std::vector<Shape> parts) {
    Box b = parts[0].bounds;
    for (const Shape& s : parts) b = b.united(s.bounds);
    return {b, [parts = std::move(parts)](Vec p) {
                for (const Shape& s : parts) {
                    const Box& k = s.bounds;
                    // The cheap box test spares calls to the parts' inside tests.
                    if (p.x >= k.x0 && p.x <= k.x1 && p.y >= k.y0 && p.y <= k.y1 && s.contains(p)) return true;
                }
                return false;
            }};
}

Shape subtract(Shape a, Shape b) {
    Box box = a.bounds;
    return {box, [a = std::move(a), b = std::move(b)](Vec p) { return a.contains(p) && !b.contains(p); }};
}

Shape intersect(Shape a, Shape b) {
    Box box = a.bounds.intersected(b.bounds);
    return {box, [a = std::move(a), b = std::move(b)](Vec p) { return a.contains(p) && b.contains(p); }};
}

CoverageCanvas::CoverageCanvas(int width, int height)
    : width_(width), height_(height), colour_(size_t(width) * height), cover_(size_t(width) * height, 0.0) {}

void CoverageCanvas::fill(const Shape& shape, const Paint& paint) {
    Box b = shape.bounds.intersected({0, 0, double(width_), double(height_)});
    int x0 = int(std::floor(b.x0)), y0 = int(std::floor(b.y0));
    int x1 = int(std::ceil(b.x1)), y1 = int(std::ceil(b.y1));
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            int hits = 0;
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i)
                    if (shape.contains({x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples})) ++hits;
            if (hits == 0) continue;
            Rgba c = paint(pixelCentre(x, y));
            // Opacity scales the share covered: alpha 0.5 with 32 of 64 samples inside gives 0.25.
            double a = clamp01(c.alpha) * hits / (kSamples * kSamples);
            size_t k = index(x, y);
            colour_[k] = mix(colour_[k], c.colour, a);
            // Coverage approaches 1 without passing it: two fills of 0.5 give 0.75.
            cover_[k] += a * (1 - cover_[k]);
        }
    }
}

// The coordinates must lie on the canvas; neither this nor clearPixel checks them.
void CoverageCanvas::setPixel(int x, int y, Rgb colour) {
    colour_[index(x, y)] = colour;
    cover_[index(x, y)] = 1;
}

void CoverageCanvas::clearPixel(int x, int y) {
    colour_[index(x, y)] = {};
    cover_[index(x, y)] = 0;
}

RgbImage CoverageCanvas::finish() const {
    RgbImage out;
    out.width = width_;
    out.height = height_;
    out.rgb.resize(size_t(width_) * height_ * 3);
    out.drawn.resize(size_t(width_) * height_);
    for (size_t k = 0; k < cover_.size(); ++k) {
        // Coverage of exactly one half counts as drawn; pixels skipped here stay 0 in both
        // buffers.
        if (cover_[k] < kDrawnCoverage) continue;
        out.drawn[k] = 1;
        const Rgb& c = colour_[k];
        out.rgb[k * 3 + 0] = uint8_t(std::lround(std::min(255.0, std::max(0.0, c.r))));
        out.rgb[k * 3 + 1] = uint8_t(std::lround(std::min(255.0, std::max(0.0, c.g))));
        out.rgb[k * 3 + 2] = uint8_t(std::lround(std::min(255.0, std::max(0.0, c.b))));
    }
    return out;
}

double hashNoise(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // The low 24 bits over 2^24 keep the result below 1.
    return (h & 0xFFFFFF) / double(0x1000000);
}

}  // namespace draw
