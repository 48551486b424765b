#include "raster.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace gaugehost {

// The picture drawn unturned for one frame size, scale and place: the pixels it covers
// fully as runs of finished colours, those it covers in part with their samples, and, once
// it has been the bottom layer, the whole frame over see-through.
struct UnturnedRuns {
    struct Key {
        int width, height;
        int64_t u0, v0, ux, vx, uy, vy;
        int x0, x1, y0, y1;
        bool operator==(const Key&) const = default;
    } key{};
    struct Run {
        uint32_t pixel, count, first;  // `count` pixels from `pixel`, colours from colours[first]
    };
    std::vector<Run> runs;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> partial;        // pixels covered in part
    std::vector<uint64_t> partial_samples;  // their samples, four 8.8 channels each
    std::vector<uint32_t> over_clear;     // the frame holding only this picture
};

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Unit = 4294967296.0;          // one texel in the 32-bit fixed point
constexpr int64_t Round16 = int64_t(1) << 15;  // rounds a sample to 16 fraction bits
// Sides beyond this could carry the fixed-point sums past 63 bits.
constexpr int LargestSide = 1 << 26;
// Frames larger than this draw unturned pictures afresh instead of keeping them.
constexpr size_t LargestKeptFrame = size_t(1) << 24;

// Bilinear sampling and blending in 16-bit fixed point, two pixels a register: channel
// values in 8.8 (a level is 256), shares in 65536ths. mul(x, w) is x * w / 65536 rounded
// down; lerp(a, b, w) = a - mul(a, w) + mul(b, w) is a itself at w = 0, and a block of four
// equal texels samples to that value exactly, so opaque stays opaque and nothing stays
// nothing. Every step is an integer one, the same for each pixel whichever way the frame is
// walked, and none depends on the floating-point state a module left behind.
inline __m128i Lerp(__m128i a, __m128i b, __m128i w) {
    return _mm_add_epi16(_mm_sub_epi16(a, _mm_mulhi_epu16(a, w)), _mm_mulhi_epu16(b, w));
}

// Shares of two pixels, each in four words: a's in the low half.
inline __m128i Shares(uint32_t a, uint32_t b) {
    return _mm_unpacklo_epi64(_mm_set1_epi16(short(a)), _mm_set1_epi16(short(b)));
}

// The bilinear samples of the 2 by 2 blocks at `ta` and `tb` (rows `stride` apart), with
// the shares of the right column and the bottom row: premultiplied, 8.8, a's in the low half.
inline __m128i SampleTwo(const uint32_t* ta, const uint32_t* tb, int stride, __m128i wu, __m128i wv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ta)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tb)));
    const __m128i bottom = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ta + stride)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tb + stride)));
    const __m128i upper = Lerp(_mm_unpacklo_epi8(zero, top), _mm_unpackhi_epi8(zero, top), wu);
    const __m128i lower = Lerp(_mm_unpacklo_epi8(zero, bottom), _mm_unpackhi_epi8(zero, bottom), wu);
    return Lerp(upper, lower, wv);
}

inline __m128i Sample(const uint32_t* t, int stride, uint32_t fu, uint32_t fv) {
    return SampleTwo(t, t, stride, Shares(fu, fu), Shares(fv, fv));
}

constexpr int Opaque = 255 << 8;  // a sample's alpha where it hides what lies below

inline int Alpha(__m128i sample) { return _mm_extract_epi16(sample, 3); }

// Premultiplied samples `s` over the two pixels in the low half of `below`
// (s + d * (255 - alpha) / 255), rounded to the nearest level: the two pixels, low half.
inline __m128i OverTwo(__m128i s, __m128i below) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    // What shows through, in 65536ths: (255 - alpha) / 255.
    const __m128i through = _mm_sub_epi16(_mm_set1_epi16(short(Opaque)), alpha);
    const __m128i keep = _mm_add_epi16(through, _mm_srli_epi16(through, 8));
    const __m128i d = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, below), keep);
    const __m128i out = _mm_srli_epi16(_mm_adds_epu16(_mm_adds_epu16(s, d), _mm_set1_epi16(128)), 8);
    return _mm_packus_epi16(out, out);
}

// Two samples over frame pixels a and b, which differ.
inline void OverPair(uint32_t* frame, uint32_t a, uint32_t b, __m128i s) {
    const __m128i out = OverTwo(s, _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(frame[a])), _mm_cvtsi32_si128(int(frame[b]))));
    frame[a] = uint32_t(_mm_cvtsi128_si32(out));
    frame[b] = uint32_t(_mm_cvtsi128_si32(_mm_srli_epi64(out, 32)));
}

inline uint32_t Over(__m128i s, uint32_t below) {
    return uint32_t(_mm_cvtsi128_si32(OverTwo(s, _mm_cvtsi32_si128(int(below)))));
}

int64_t Fix(double x) { return int64_t(std::floor(x * Unit + 0.5)); }

// Where a layer's samples fall: see the rule at the top of raster.h. The box holds every
// frame pixel whose sample can read the bordered texels.
struct Placement {
    int64_t u0, v0, ux, vx, uy, vy;  // fixed point, u0 and v0 with the rounding to 16 bits
    int x0, x1, y0, y1;              // the box, inclusive, inside the frame
    double c, n;                     // cosine and sine of the turn
};

bool Unturned(const Layer& l) { return std::fmod(l.angle, 360.0) == 0; }

bool Place(const Canvas& canvas, const Layer& l, int scale, Placement& p) {
    const Sprite& s = *l.sprite;
    if (canvas.width <= 0 || canvas.height <= 0 || canvas.width > LargestSide || canvas.height > LargestSide) return false;
    if (s.width <= 0 || s.height <= 0 || scale < 1) return false;
    double turn = std::fmod(l.angle, 360.0);
    if (!std::isfinite(turn) || !std::isfinite(l.origin_x) || !std::isfinite(l.origin_y) ||
        !std::isfinite(l.position_x) || !std::isfinite(l.position_y))
        return false;
    if (turn < 0) turn += 360.0;
    const double c = std::cos(turn * Pi / 180.0), n = std::sin(turn * Pi / 180.0);
    const double k = scale;
    const double cu = l.origin_x + Sprite::Pad, cv = l.origin_y + Sprite::Pad;  // the pivot among the texels

    // The frame pixels of the corners of the bordered texels, a pixel wider each way.
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (double u : {0.0, double(s.stride - 1)})
        for (double v : {0.0, double(s.height + 2 * Sprite::Pad - 1)}) {
            const double du = u - cu, dv = v - cv;
            const double x = k * (c * du - n * dv + l.position_x + 0.5) - 0.5;
            const double y = k * (n * du + c * dv + l.position_y + 0.5) - 0.5;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (!(right >= -1 && left <= canvas.width && bottom >= -1 && top <= canvas.height)) return false;
    p.x0 = int(std::max(0.0, std::floor(left) - 1));
    p.x1 = int(std::min(canvas.width - 1.0, std::ceil(right) + 1));
    p.y0 = int(std::max(0.0, std::floor(top) - 1));
    p.y1 = int(std::min(canvas.height - 1.0, std::ceil(bottom) + 1));

    // The sample of frame pixel (0, 0). Some of the picture lies in the frame, so it is
    // within a frame's width or two of the texels.
    const double dx0 = 0.5 / k - (l.position_x + 0.5), dy0 = 0.5 / k - (l.position_y + 0.5);
    const double u0 = cu + c * dx0 + n * dy0, v0 = cv - n * dx0 + c * dy0;
    if (!(std::fabs(u0) < 1 << 29 && std::fabs(v0) < 1 << 29)) return false;
    p.u0 = Fix(u0) + Round16;
    p.v0 = Fix(v0) + Round16;
    p.ux = Fix(c / k), p.vx = Fix(-n / k);
    p.uy = Fix(n / k), p.vy = Fix(c / k);
    p.c = c, p.n = n;
    return true;
}

inline bool Within(int64_t start, int64_t step, int x, int64_t limit) {
    const int64_t w = start + int64_t(x) * step;
    return w >= 0 && w < limit;
}

// Whole pixels of a float64 that is already held within a frame's reach.
inline int Floor(double x) {
    const int i = int(x);
    return i - (x < i);
}
inline int Ceil(double x) {
    const int i = int(x);
    return i + (x > i);
}
inline double Hold(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// One axis of the sample along the rows: the pixels x of row y whose sample start(y) +
// x * step lies in [0, texels) texels. The ends are stepped in float64 from row to row, half
// a texel inside that, which keeps every pixel that can show anything (a texel in from
// either end); then checked in integers, so no pixel outside is ever read, whatever the
// float64 said.
class Axis {
public:
    Axis(int64_t step, int64_t first_row, int64_t row_step, int texels)
        : step_(step), limit_(int64_t(texels) << 32) {
        if (step == 0) return;
        const double d = double(step) / Unit, s0 = double(first_row) / Unit, sy = double(row_step) / Unit;
        // Where the sample crosses half a texel in from each end.
        double a0 = (0.5 - s0) / d, b0 = (texels - 0.5 - s0) / d, a1 = -sy / d;
        if (d < 0) std::swap(a0, b0);
        lo0_ = a0, hi0_ = b0, per_row_ = a1;
    }
    // Narrows [xa, xb] for row number `row` (from the first), whose first sample is `start`.
    void clip(int row, int64_t start, int& xa, int& xb) const {
        if (xa > xb) return;
        if (step_ == 0) {
            if (!Within(start, 0, 0, limit_)) xb = xa - 1;
            return;
        }
        const double shift = per_row_ * row;
        const double lo = Hold(lo0_ + shift, xa - 1.0, xb + 1.0), hi = Hold(hi0_ + shift, xa - 1.0, xb + 1.0);
        int na = std::max(xa, Ceil(lo)), nb = std::min(xb, Floor(hi));
        // A pixel or two at most, where float64 rounding met the edge; any more, and the
        // float64 was wrong: then nothing of the row is drawn rather than a guess.
        bool good = false;
        for (int i = 0; i < 3 && na <= nb && !(good = Within(start, step_, na, limit_)); ++i) ++na;
        if (good) {
            good = false;
            for (int i = 0; i < 3 && na <= nb && !(good = Within(start, step_, nb, limit_)); ++i) --nb;
        }
        xa = na;
        xb = good ? nb : na - 1;
    }

private:
    int64_t step_, limit_;
    double lo0_ = 0, hi0_ = 0, per_row_ = 0;
};

// Andrew's monotone chain: the corners of the convex hull, counter-clockwise.
std::vector<Sprite::Point> ConvexHull(std::vector<Sprite::Point> p) {
    std::sort(p.begin(), p.end(), [](const Sprite::Point& a, const Sprite::Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3) return p;
    auto turn = [](const Sprite::Point& o, const Sprite::Point& a, const Sprite::Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Sprite::Point> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// How near to the pivot the picture shows anything, in texels: a sample farther than a
// block's diagonal from every texel that shows reads none of them.
void Ring(const Sprite& s, double cu, double cv) {
    Sprite::RingCache& r = s.ring;
    if (r.cu == cu && r.cv == cv) return;
    double nearest = 1e300;
    const int rows = s.height + 2 * Sprite::Pad;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < s.stride; ++i)
            if (s.texels[size_t(j) * s.stride + i]) {
                nearest = std::min(nearest, std::hypot(i - cu, j - cv));
            }
    r.cu = cu, r.cv = cv;
    r.inner = nearest - 1.5;
}

// Walks the pixels of the box whose block shows something, row by row: each row clipped to
// the picture's texels, to its hull and to the empty middle about the pivot. Four pixels in
// a row go together: four(pixel, drawn, texels, fractions) gets the first pixel, a bit for
// each of the four whose block shows, and the four texel indices and shares (fu | fv << 16)
// in SSE2 lanes; every four pixels lie in the span, so all four may be drawn, those whose
// block shows nothing staying as they are. one(pixel, texel, fraction) gets the few at the
// end of a span.
template <class Four, class One>
void Walk(const Canvas& canvas, const Layer& l, const Placement& p, int scale, Four&& four, One&& one) {
    const Sprite& s = *l.sprite;
    const int stride = s.stride, rows = s.height + 2 * Sprite::Pad;
    const uint32_t* blocks = s.shows.data();
    auto shows = [blocks](uint32_t i) { return (blocks[i >> 5] >> (i & 31)) & 1; };
    const Axis along_u(p.ux, p.u0 + int64_t(p.y0) * p.uy, p.uy, stride - 1);
    const Axis along_v(p.vx, p.v0 + int64_t(p.y0) * p.vy, p.vy, rows - 1);
    const double cu = l.origin_x + Sprite::Pad, cv = l.origin_y + Sprite::Pad;
    Ring(s, cu, cv);
    // The empty middle in frame pixels about the pivot's centre, a pixel narrower.
    const double k = scale;
    const double px = k * (l.position_x + 0.5) - 0.5, py = k * (l.position_y + 0.5) - 0.5;
    const double inner = k * s.ring.inner - 1;
    const double lo = -2.0, hi = canvas.width + 1.0;
    // Each row's reach across the picture's hull, turned into the frame.
    static thread_local std::vector<double> left, right;
    left.assign(size_t(p.y1 - p.y0 + 1), 1e300);
    right.assign(left.size(), -1e300);
    const size_t corners = s.hull.size();
    for (size_t i = 0; i < corners; ++i) {
        auto frame = [&](const Sprite::Point& q) {
            const double du = q.x - cu, dv = q.y - cv;
            return Sprite::Point{k * (p.c * du - p.n * dv + l.position_x + 0.5) - 0.5, k * (p.n * du + p.c * dv + l.position_y + 0.5) - 0.5};
        };
        const Sprite::Point a = frame(s.hull[i]), b = frame(s.hull[(i + 1) % corners]);
        const double top = Hold(std::min(a.y, b.y), p.y0 - 1.0, p.y1 + 1.0), bottom = Hold(std::max(a.y, b.y), p.y0 - 1.0, p.y1 + 1.0);
        for (int y = std::max(p.y0, Ceil(top)); y <= std::min(p.y1, Floor(bottom)); ++y) {
            double& l0 = left[y - p.y0];
            double& r0 = right[y - p.y0];
            if (a.y == b.y) {
                l0 = std::min(l0, std::min(a.x, b.x)), r0 = std::max(r0, std::max(a.x, b.x));
            } else {
                const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                l0 = std::min(l0, x), r0 = std::max(r0, x);
            }
        }
    }

    // A span goes four pixels at a time: the block map tells which of the four sample a
    // block that shows anything, and a group with any such pixel is drawn. Four samples
    // step together in SSE2 as a whole part (texels in 16.16) and a remainder of 16 bits,
    // which is the 32.32 sample exactly.
    const __m128i low16 = _mm_set1_epi32(0xFFFF), rows_apart = _mm_set1_epi32(int(uint32_t(stride) << 16 | 1));
    const int64_t four_u = 4 * p.ux, four_v = 4 * p.vx;
    const __m128i step_uh = _mm_set1_epi32(int32_t(four_u >> 16)), step_ul = _mm_set1_epi32(int32_t(four_u & 0xFFFF));
    const __m128i step_vh = _mm_set1_epi32(int32_t(four_v >> 16)), step_vl = _mm_set1_epi32(int32_t(four_v & 0xFFFF));
    auto span = [&](int y, int xa, int xb, int64_t u, int64_t v) {
        if (xa > xb) return;
        u += int64_t(xa) * p.ux;
        v += int64_t(xa) * p.vx;
        const uint32_t row = uint32_t(y) * uint32_t(canvas.width);
        // Samples of pixels x .. x + 3 as whole and remainder parts.
        alignas(16) int32_t uh[4], ul[4], vh[4], vl[4];
        for (int j = 0; j < 4; ++j) {
            const int64_t uj = u + j * p.ux, vj = v + j * p.vx;
            uh[j] = int32_t(uj >> 16), ul[j] = int32_t(uj & 0xFFFF);
            vh[j] = int32_t(vj >> 16), vl[j] = int32_t(vj & 0xFFFF);
        }
        __m128i UH = _mm_load_si128(reinterpret_cast<const __m128i*>(uh)), UL = _mm_load_si128(reinterpret_cast<const __m128i*>(ul));
        __m128i VH = _mm_load_si128(reinterpret_cast<const __m128i*>(vh)), VL = _mm_load_si128(reinterpret_cast<const __m128i*>(vl));
        // Held here rather than read through the closure on every step.
        const uint32_t* const map = blocks;
        const __m128i uh_step = step_uh, ul_step = step_ul, vh_step = step_vh, vl_step = step_vl;
        const __m128i low = low16, apart = rows_apart;
        int x = xa;
        for (; x + 3 <= xb; x += 4) {
            const __m128i whole = _mm_or_si128(_mm_srli_epi32(UH, 16), _mm_andnot_si128(low, VH));
            const __m128i at = _mm_madd_epi16(whole, apart);
            const uint32_t i0 = uint32_t(_mm_cvtsi128_si32(at)), i1 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1)));
            const uint32_t i2 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 2))), i3 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 3)));
            const uint32_t drawn = (map[i0 >> 5] >> (i0 & 31) & 1) | (map[i1 >> 5] >> (i1 & 31) & 1) << 1 |
                                   (map[i2 >> 5] >> (i2 & 31) & 1) << 2 | (map[i3 >> 5] >> (i3 & 31) & 1) << 3;
            if (drawn) four(row + uint32_t(x), drawn, at, _mm_or_si128(_mm_and_si128(UH, low), _mm_slli_epi32(VH, 16)));
            UL = _mm_add_epi32(UL, ul_step);
            UH = _mm_add_epi32(UH, _mm_add_epi32(uh_step, _mm_srli_epi32(UL, 16)));
            UL = _mm_and_si128(UL, low);
            VL = _mm_add_epi32(VL, vl_step);
            VH = _mm_add_epi32(VH, _mm_add_epi32(vh_step, _mm_srli_epi32(VL, 16)));
            VL = _mm_and_si128(VL, low);
        }
        // The last few of the span, whose neighbours in a group of four would lie outside it.
        for (; x <= xb; ++x) {
            const int64_t uj = u + int64_t(x - xa) * p.ux, vj = v + int64_t(x - xa) * p.vx;
            const uint32_t index = uint32_t(int32_t(vj >> 32)) * stride + uint32_t(int32_t(uj >> 32));
            if (shows(index)) one(row + uint32_t(x), index, (uint32_t(uj) >> 16) | (uint32_t(vj) & 0xFFFF0000u));
        }
    };
    for (int y = p.y0; y <= p.y1; ++y) {
        const double dy = y - py;
        if (left[y - p.y0] > right[y - p.y0]) continue;
        int xa = std::max(p.x0, Ceil(Hold(left[y - p.y0] - 1, lo, hi))), xb = std::min(p.x1, Floor(Hold(right[y - p.y0] + 1, lo, hi)));
        const int64_t ru = p.u0 + int64_t(y) * p.uy, rv = p.v0 + int64_t(y) * p.vy;
        along_u.clip(y - p.y0, ru, xa, xb);
        along_v.clip(y - p.y0, rv, xa, xb);
        if (xa > xb) continue;
        if (inner > 0 && dy * dy < inner * inner) {
            // The empty middle: pixels strictly within it show nothing.
            const double hole = std::sqrt(inner * inner - dy * dy);
            const int ha = Floor(Hold(px - hole, lo, hi)) + 1, hb = Ceil(Hold(px + hole, lo, hi)) - 1;
            if (ha <= hb) {
                span(y, xa, std::min(xb, ha - 1), ru, rv);
                span(y, std::max(xa, hb + 1), xb, ru, rv);
                continue;
            }
        }
        span(y, xa, xb, ru, rv);
    }
}

// The unturned picture's runs for this frame, made when the frame or place changed; null
// for frames too large to keep.
UnturnedRuns* RunsFor(const Canvas& canvas, const Layer& l, const Placement& p, int scale) {
    if (size_t(canvas.width) * canvas.height > LargestKeptFrame) return nullptr;
    const Sprite& s = *l.sprite;
    const UnturnedRuns::Key key{canvas.width, canvas.height, p.u0, p.v0, p.ux, p.vx, p.uy, p.vy, p.x0, p.x1, p.y0, p.y1};
    if (s.unturned && s.unturned->key == key) return s.unturned.get();
    auto r = std::make_shared<UnturnedRuns>();
    r->key = key;
    auto keep = [&](uint32_t pixel, uint32_t texel, uint32_t fraction) {
        const __m128i sample = Sample(s.texels.data() + texel, s.stride, fraction & 0xFFFF, fraction >> 16);
        const int alpha = Alpha(sample);
        if (alpha == 0) return;
        if (alpha == Opaque) {
            if (r->runs.empty() || r->runs.back().pixel + r->runs.back().count != pixel)
                r->runs.push_back({pixel, 0, uint32_t(r->colours.size())});
            ++r->runs.back().count;
            r->colours.push_back(Over(sample, 0));
        } else {
            uint64_t kept;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&kept), sample);
            r->partial.push_back(pixel);
            r->partial_samples.push_back(kept);
        }
    };
    Walk(canvas, l, p, scale, [&](uint32_t pixel, uint32_t drawn, __m128i at, __m128i fractions) {
        alignas(16) uint32_t texels[4], shares[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(texels), at);
        _mm_store_si128(reinterpret_cast<__m128i*>(shares), fractions);
        for (int i = 0; i < 4; ++i)
            if (drawn >> i & 1) keep(pixel + i, texels[i], shares[i]);
    }, keep);
    s.unturned = std::move(r);
    return s.unturned.get();
}

void DrawRuns(Canvas& canvas, const UnturnedRuns& r) {
    uint32_t* frame = canvas.pixels.data();
    for (const UnturnedRuns::Run& run : r.runs)
        std::memcpy(frame + run.pixel, r.colours.data() + run.first, sizeof(uint32_t) * run.count);
    for (size_t i = 0; i < r.partial.size(); ++i) {
        uint32_t& d = frame[r.partial[i]];
        d = Over(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&r.partial_samples[i])), d);
    }
}

void DrawTurned(Canvas& canvas, const Layer& l, const Placement& p, int scale) {
    const Sprite& s = *l.sprite;
    const uint32_t* texels = s.texels.data();
    uint32_t* frame = canvas.pixels.data();
    const int stride = s.stride;
    Walk(canvas, l, p, scale, [=](uint32_t pixel, uint32_t, __m128i at, __m128i fractions) {
        // Shares of lanes 0 and 1, and of 2 and 3, each pixel's in four words.
        const __m128i fu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(fractions, 0xA0), 0xA0);
        const __m128i fv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(fractions, 0xF5), 0xF5);
        const uint32_t t0 = uint32_t(_mm_cvtsi128_si32(at)), t1 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1)));
        const uint32_t t2 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 2))), t3 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 3)));
        const __m128i s01 = SampleTwo(texels + t0, texels + t1, stride, _mm_unpacklo_epi32(fu, fu), _mm_unpacklo_epi32(fv, fv));
        const __m128i s23 = SampleTwo(texels + t2, texels + t3, stride, _mm_unpackhi_epi32(fu, fu), _mm_unpackhi_epi32(fv, fv));
        __m128i* below = reinterpret_cast<__m128i*>(frame + pixel);
        const __m128i d = _mm_loadu_si128(below);
        _mm_storeu_si128(below, _mm_unpacklo_epi64(OverTwo(s01, d), OverTwo(s23, _mm_srli_si128(d, 8))));
    }, [=](uint32_t pixel, uint32_t texel, uint32_t fraction) {
        frame[pixel] = Over(Sample(texels + texel, stride, fraction & 0xFFFF, fraction >> 16), frame[pixel]);
    });
}

void Draw(Canvas& canvas, const Layer& l, int scale) {
    Placement p;
    if (!Place(canvas, l, scale, p)) return;
    if (Unturned(l))
        if (const UnturnedRuns* r = RunsFor(canvas, l, p, scale)) return DrawRuns(canvas, *r);
    DrawTurned(canvas, l, p, scale);
}

}  // namespace

Sprite MakeSprite(const Bitmap& bitmap, bool entry0_clear) {
    Sprite s;
    s.width = bitmap.width;
    s.height = bitmap.height;
    s.stride = bitmap.width + 2 * Sprite::Pad;
    const int rows = bitmap.height + 2 * Sprite::Pad;
    s.texels.assign(size_t(s.stride) * rows, 0);
    s.opaque = true;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const Rgb rgb = bitmap.colour(x, y);
            const uint32_t c = entry0_clear && bitmap.outside(x, y) ? 0 : PackOpaque(rgb.r, rgb.g, rgb.b);
            s.texels[size_t(y + Sprite::Pad) * s.stride + x + Sprite::Pad] = c;
            if (!c) s.opaque = false;
        }
    // The hull of the squares a texel and a half about every texel that shows: a sample
    // outside it reads nothing that shows.
    std::vector<Sprite::Point> corners;
    for (int y = 0; y < rows; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < s.stride; ++x)
            if (s.texels[size_t(y) * s.stride + x]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        for (double dy : {-1.5, 1.5}) {
            corners.push_back({first - 1.5, y + dy});
            corners.push_back({last + 1.5, y + dy});
        }
    }
    s.hull = ConvexHull(corners);
    s.shows.assign((s.texels.size() + 31) / 32, 0);
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < s.stride; ++x) {
            const size_t i = size_t(y) * s.stride + x;
            const uint32_t* t = &s.texels[i];
            if (t[0] | t[1] | t[s.stride] | t[s.stride + 1]) s.shows[i / 32] |= 1u << (i % 32);
        }
    return s;
}

void Canvas::resize(int w, int h) {
    if (w < 0 || h < 0 || int64_t(w) * h * 4 > LargestFrameBytes)
        throw std::length_error("picture of " + std::to_string(w) + " x " + std::to_string(h) + " is larger than " +
                                std::to_string(LargestFrameBytes >> 20) + " MiB");
    width = w;
    height = h;
    pixels.assign(size_t(w) * h, 0);
}

void SizeFrame(Canvas& canvas, int width, int height, int scale) {
    const int64_t w = int64_t(width) * scale, h = int64_t(height) * scale;
    if (w * h * 4 > LargestFrameBytes)
        throw std::length_error("frame of " + std::to_string(w) + " x " + std::to_string(h) + " at scale " + std::to_string(scale) +
                                " is larger than " + std::to_string(LargestFrameBytes >> 20) + " MiB");
    if (canvas.width != w || canvas.height != h) canvas.resize(int(w), int(h));
}

void ComposeFrame(Canvas& canvas, const std::vector<Layer>& layers, int scale) {
    size_t next = 0;
    Placement p;
    if (!layers.empty() && Unturned(layers[0]) && Place(canvas, layers[0], scale, p))
        if (UnturnedRuns* r = RunsFor(canvas, layers[0], p, scale)) {
            if (r->over_clear.empty()) {
                Canvas clear;
                clear.width = canvas.width;
                clear.height = canvas.height;
                clear.pixels.assign(canvas.pixels.size(), 0);
                DrawRuns(clear, *r);
                r->over_clear = std::move(clear.pixels);
            }
            std::memcpy(canvas.pixels.data(), r->over_clear.data(), sizeof(uint32_t) * canvas.pixels.size());
            next = 1;
        }
    if (next == 0) std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0);
    for (; next < layers.size(); ++next) Draw(canvas, layers[next], scale);
}

void DrawLayer(Canvas& canvas, const Layer& layer, int scale) {
    Draw(canvas, layer, scale);
}

std::vector<ListedSample> ListSamples(const Canvas& canvas, const Layer& l, int scale) {
    std::vector<ListedSample> out;
    Placement p;
    if (!Place(canvas, l, scale, p)) return out;
    const Sprite& s = *l.sprite;
    const int64_t su = int64_t(s.stride - 1) << 32, sv = int64_t(s.height + 2 * Sprite::Pad - 1) << 32;
    for (int y = p.y0; y <= p.y1; ++y)
        for (int x = p.x0; x <= p.x1; ++x) {
            const int64_t u = p.u0 + int64_t(x) * p.ux + int64_t(y) * p.uy;
            const int64_t v = p.v0 + int64_t(x) * p.vx + int64_t(y) * p.vy;
            if (u < 0 || u >= su || v < 0 || v >= sv) continue;
            const uint32_t texel = uint32_t(v >> 32) * s.stride + uint32_t(u >> 32);
            const uint16_t fu = uint16_t(uint32_t(u) >> 16), fv = uint16_t(uint32_t(v) >> 16);
            if (Alpha(Sample(s.texels.data() + texel, s.stride, fu, fv)) > 0)
                out.push_back({uint32_t(y) * uint32_t(canvas.width) + uint32_t(x), texel, fu, fv});
        }
    return out;
}

void DrawListed(Canvas& canvas, const Sprite& s, const std::vector<ListedSample>& samples) {
    uint32_t* frame = canvas.pixels.data();
    const uint32_t* texels = s.texels.data();
    size_t i = 0;
    for (; i + 2 <= samples.size(); i += 2) {
        const ListedSample &a = samples[i], &b = samples[i + 1];
        OverPair(frame, a.pixel, b.pixel, SampleTwo(texels + a.texel, texels + b.texel, s.stride, Shares(a.fu, b.fu), Shares(a.fv, b.fv)));
    }
    if (i < samples.size()) {
        const ListedSample& q = samples[i];
        frame[q.pixel] = Over(Sample(texels + q.texel, s.stride, q.fu, q.fv), frame[q.pixel]);
    }
}

Rgba Unpremultiply(uint32_t p) {
    const uint8_t a = p >> 24;
    if (a == 0) return {0, 0, 0, 0};
    auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un(p & 0xFF), un((p >> 8) & 0xFF), un((p >> 16) & 0xFF), a};
}

bool WritePng(const Canvas& canvas, const std::string& path) {
    std::vector<uint8_t> rgba(size_t(canvas.width) * canvas.height * 4);
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        const Rgba c = Unpremultiply(canvas.pixels[i]);
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = c.a;
    }
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(rgba.data(), canvas.width * 4, canvas.width, canvas.height, 4, &length);
    if (!png) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(png, 1, length, f) == size_t(length);
    if (f) ok = (std::fclose(f) == 0) && ok;
    STBIW_FREE(png);
    return ok;
}

void FillRect(Canvas& canvas, int x, int y, int w, int h, uint32_t pixel) {
    const int xa = std::max(0, x), xb = std::min(canvas.width, x + w);
    const int ya = std::max(0, y), yb = std::min(canvas.height, y + h);
    for (int j = ya; j < yb; ++j)
        for (int i = xa; i < xb; ++i) canvas.pixels[size_t(j) * canvas.width + i] = pixel;
}

void Blit(Canvas& canvas, const Canvas& source, int x, int y) {
    for (int j = 0; j < source.height; ++j) {
        if (y + j < 0 || y + j >= canvas.height) continue;
        for (int i = 0; i < source.width; ++i)
            if (x + i >= 0 && x + i < canvas.width)
                canvas.pixels[size_t(y + j) * canvas.width + x + i] = source.at(i, j);
    }
}

void DrawLabel(Canvas& canvas, int x, int y, const std::string& text, int zoom, uint32_t pixel) {
    // Room for the busiest glyph on every character: one 64-byte quad per stroke.
    std::vector<char> buffer((text.size() + 1) * 64 * 24);
    std::string copy = text;
    const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, buffer.data(), int(buffer.size()));
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    const Vertex* v = reinterpret_cast<const Vertex*>(buffer.data());
    for (int q = 0; q < quads; ++q) {
        const Vertex* quad = v + 4 * q;
        const int qx = int(quad[0].x), qy = int(quad[0].y);
        const int qw = int(quad[2].x) - qx, qh = int(quad[2].y) - qy;
        FillRect(canvas, x + qx * zoom, y + qy * zoom, qw * zoom, qh * zoom, pixel);
    }
}

int LabelWidth(const std::string& text, int zoom) {
    std::string copy = text;
    return stb_easy_font_width(copy.data()) * zoom;
}

int LabelHeight(int zoom) { return 8 * zoom; }

}  // namespace gaugehost
