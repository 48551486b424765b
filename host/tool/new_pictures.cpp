#include "new_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "format/bmp.h"

namespace gaugehost::tool {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Samples = 4;  // per pixel edge

// A grey level from 0 to 255 at a point of the picture, or below 0 outside every shape.
using Shade = std::function<double(double x, double y)>;

// Entry 0 where fewer than half the samples fall inside a shape; else the ramp entry nearest
// the mean level of those inside.
uint8_t Pixel(const Shade& shade, int px, int py) {
    int inside = 0;
    double sum = 0;
    for (int sy = 0; sy < Samples; ++sy)
        for (int sx = 0; sx < Samples; ++sx) {
            const double level = shade(px + (sx + 0.5) / Samples, py + (sy + 0.5) / Samples);
            if (level < 0) continue;
            ++inside;
            sum += level;
        }
    if (inside * 2 < Samples * Samples) return 0;
    return uint8_t(std::clamp(int(std::lround(sum / inside / 2)), 1, 127));
}

std::vector<uint8_t> Bitmap(int width, int height, const Shade& shade) {
    draw::IndexedImage picture;
    picture.width = width;
    picture.height = height;
    for (uint32_t i = 0; i < 128; ++i) picture.palette[i] = (i * 2) * 0x010101u;  // the ramp; 128 to 255 stay black
    picture.pixels.reserve(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.pixels.push_back(Pixel(shade, x, y));
    return draw::encodeBmp(picture);
}

constexpr double Face = 0x1C;

// The dial's scale: 0 to 100 clockwise from half past seven, a tick every 5, longer every
// 10 and longest at both ends. Returns the tick's level, or below 0 off every tick.
double Tick(double r, double angle) {
    double along = std::fmod(angle - 135.0 + 720.0, 360.0);  // degrees past the 0 tick
    if (along > 300.0) along -= 360.0;
    const int value = int(std::lround(along / 2.7 / 5.0)) * 5;
    if (value < 0 || value > 100) return -1;
    const double off = r * std::sin((along - value * 2.7) * Pi / 180.0);
    const bool end = value == 0 || value == 100, ten = value % 10 == 0;
    const double inner = end ? 62 : ten ? 70 : 77, half = end ? 2.0 : ten ? 1.5 : 1.0;
    return (r >= inner && r <= 86 && std::fabs(off) <= half) ? 0xE8 : -1;
}

// A slotted screw head centred at (cx, cy), or below 0 off it.
double Screw(double x, double y, double cx, double cy) {
    const double dx = x - cx, dy = y - cy, r = std::hypot(dx, dy);
    if (r > 6.5) return -1;
    if (r > 5.5) return 0x12;
    return std::fabs(dx - dy) < 1.2 ? 0x14 : 0x60 - 6 * r;
}

}  // namespace

std::vector<uint8_t> PanelPicture() {
    constexpr double w = PanelWidth, h = PanelHeight;
    return Bitmap(PanelWidth, PanelHeight, [](double x, double y) {
        const double edge = std::min({x, y, w - x, h - y});
        if (edge < 3) return x < 3 || y < 3 ? 0x70 * 1.0 : 0x0C * 1.0;  // a bevel lit from the top left
        for (const double cx : {14.5, w - 14.5})
            for (const double cy : {14.5, h - 14.5})
                if (const double s = Screw(x, y, cx, cy); s >= 0) return s;
        return 0x2C + 8 * std::cos((x / w - 0.35) * Pi) - 5 * (y / h);  // a faint sheen left of centre
    });
}

std::vector<uint8_t> DialPicture() {
    return Bitmap(DialSize, DialSize, [](double x, double y) {
        const double dx = x - 100.5, dy = y - 100.5, r = std::hypot(dx, dy);
        if (r > 98) return -1.0;
        if (r > 90) return 0x50 - 0x20 * (dx + dy) / (r * std::sqrt(2.0));  // lit from the top left
        if (r > 88) return 0x30 * 1.0;
        if (r < 5.5) return 0x3A * 1.0;
        if (r < 7) return 0x50 * 1.0;
        const double tick = Tick(r, std::atan2(dy, dx) * 180.0 / Pi);
        return tick >= 0 ? tick : Face;
    });
}

std::vector<uint8_t> NeedlePicture() {
    return Bitmap(NeedleWidth, NeedleHeight, [](double x, double y) {
        const double off = std::fabs(y - 4.5);
        const double half = x < 9 ? -1 : x < 64 ? 1.6 : 1.6 * (83.5 - x) / 19.5;
        return off <= half ? 0xF0 : -1.0;
    });
}

}  // namespace gaugehost::tool
