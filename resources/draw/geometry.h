// Plane geometry for the picture generator: points, boxes and instrument bearings.
//
// Picture coordinates put (0, 0) at the top-left corner of the top-left pixel, x to the right
// and y downward; pixel (i, j) covers the unit square from (i, j) to (i + 1, j + 1), so its
// centre is (i + 0.5, j + 0.5). Bearings are in degrees clockwise from straight up, the way
// dials and compass cards are read.
#pragma once

#include <algorithm>
#include <cmath>

namespace draw {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x = 0;
    double y = 0;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
inline Vec operator*(double k, Vec a) { return {a.x * k, a.y * k}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double length(Vec a) { return std::sqrt(dot(a, a)); }

inline double radians(double degrees) { return degrees * kPi / 180.0; }

// Unit vector pointing along a bearing: 0 is up, 90 is right.
inline Vec bearingVector(double bearing) {
    double a = radians(bearing);
    return {std::sin(a), -std::cos(a)};
}

// Bearing of a vector, in [0, 360).
inline double bearingOf(Vec v) {
    double b = std::atan2(v.x, -v.y) * 180.0 / kPi;
    return b < 0 ? b + 360.0 : b;
}

// Centre of pixel (x, y): where a pivot pixel sits in the continuous plane.
inline Vec pixelCentre(int x, int y) { return {x + 0.5, y + 0.5}; }

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static Box around(Vec c, double rx, double ry) { return {c.x - rx, c.y - ry, c.x + rx, c.y + ry}; }
    Box grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
    Box united(const Box& o) const {
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    Box intersected(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

inline double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double v) {
    double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

}  // namespace draw
