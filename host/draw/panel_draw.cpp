/*
 * Clips the target rectangle to the canvas, then blends pixel for pixel when the sizes match.
 * Otherwise Taps works out the cell shares for each axis once, every visible row is summed in
 * floats from those shares, and Over blends the rounded result. Canvas pixels are changed in
 * place, so successive calls stack in call order.
 */
#include "panel_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gaugehost {

namespace {

uint32_t Over(uint32_t s, uint32_t d) {
    // With source alpha 128, keep is 127: a source channel of 64 over 200 gives 64 + (25400 + 127)
    // / 255 = 164.
    const uint32_t keep = 255 - (s >> 24);
    if (keep == 255) return d;
    if (keep == 0) return s;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = (s >> shift & 0xFF) + ((d >> shift & 0xFF) * keep + 127) / 255;
        // Capped so that a sum above 255 cannot carry into the next channel.
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    return out;
}

// The source cells each destination cell covers along one axis, with the share of each.
struct Tap {
    int from;
    std::vector<float> shares;
};

// For 3 source cells onto 2, step is 1.5: cell 0 gets shares 2/3 and 1/3 from index 0, cell 1 gets
// 1/3 and 2/3 from index 1. When enlarging, a cell may have a single share of 1.
std::vector<Tap> Taps(int source, int destination) {
    std::vector<Tap> taps(destination);
    const double step = double(source) / destination;
    for (int i = 0; i < destination; ++i) {
        const double a = i * step, b = (i + 1) * step;
        Tap& t = taps[i];
        t.from = int(std::floor(a));
        // The bound on source matters where rounding puts the last b just past the end.
        for (int j = t.from; j < source && j < b; ++j) {
            const double cover = std::min(b, j + 1.0) - std::max(a, double(j));
            if (cover > 0) t.shares.push_back(float(cover / step));
        }
    }
    return taps;
}

}  // namespace

void DrawResized(Canvas& canvas, const Canvas& frame, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || frame.width <= 0 || frame.height <= 0) return;
    const int xa = std::max(0, x), xb = std::min(canvas.width, x + w);
    const int ya = std::max(0, y), yb = std::min(canvas.height, y + h);
    if (xa >= xb || ya >= yb) return;
    if (w == frame.width && h == frame.height) {
        for (int j = ya; j < yb; ++j)
            for (int i = xa; i < xb; ++i) {
                uint32_t& d = canvas.pixels[size_t(j) * canvas.width + i];
                d = Over(frame.at(i - x, j - y), d);
            }
        return;
    }
    // Built for the full w and h, not the clipped part, so clipping never shifts the sampling.
    const std::vector<Tap> across = Taps(frame.width, w), down = Taps(frame.height, h);
    // Each source row reduced across first, only the columns that land on the canvas.
    const int cols = xb - xa;
    std::vector<float> sum(size_t(cols) * 4);
    for (int j = ya; j < yb; ++j) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Tap& tv = down[j - y];
        for (size_t k = 0; k < tv.shares.size(); ++k) {
            const uint32_t* source = frame.pixels.data() + size_t(tv.from + k) * frame.width;
            for (int c = 0; c < cols; ++c) {
                // With x = -5, xa is 0 and the first visible column uses tap 5.
                const Tap& th = across[xa + c - x];
                float acc[4] = {0, 0, 0, 0};
                for (size_t m = 0; m < th.shares.size(); ++m) {
                    const uint32_t p = source[th.from + m];
                    const float s = th.shares[m];
                    acc[0] += s * float(p & 0xFF);
                    acc[1] += s * float(p >> 8 & 0xFF);
                    acc[2] += s * float(p >> 16 & 0xFF);
                    acc[3] += s * float(p >> 24);
                }
                for (int ch = 0; ch < 4; ++ch) sum[size_t(c) * 4 + ch] += tv.shares[k] * acc[ch];
            }
        }
        uint32_t* out = canvas.pixels.data() + size_t(j) * canvas.width + xa;
        for (int c = 0; c < cols; ++c) {
            uint32_t p = 0;
            for (int ch = 0; ch < 4; ++ch) p |= uint32_t(std::clamp(std::lround(sum[size_t(c) * 4 + ch]), 0L, 255L)) << (8 * ch);
            // Premultiplied: no channel above the alpha.
            const uint32_t a = p >> 24;
            // Float sums and separate rounding can leave a colour one level above alpha.
            for (int ch = 0; ch < 3; ++ch)
                if ((p >> (8 * ch) & 0xFF) > a) p = (p & ~(0xFFu << (8 * ch))) | a << (8 * ch);
            out[c] = Over(p, out[c]);
        }
    }
}

}  // namespace gaugehost
