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


// Draws `count` pixels over `frame`, two at a time; at(i) gives pixel i. The renderer and the
// bench's reference loop both draw through this, so they draw alike.
template <class At>
void DrawPixels(uint32_t* frame, const uint32_t* texels, int stride, size_t count, At&& at) {
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const ListedSample a = at(i), b = at(i + 1);
        // Each pixel's shares in four words, a's in the low half.
        const __m128i both = _mm_shuffle_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(a.share)), _mm_cvtsi32_si128(int(b.share))), 0x50);
        const __m128i wu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, 0x00), 0x00);
        const __m128i wv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, 0x55), 0x55);
        OverPair(frame, a.pixel, b.pixel, SampleTwo(texels + a.texel, texels + b.texel, stride, wu, wv));
    }
    if (i < count) {
        const ListedSample q = at(i);
        frame[q.pixel] = Over(Sample(texels + q.texel, stride, q.share & 0xFFFF, q.share >> 16), frame[q.pixel]);
    }
}

// floor(x * Unit + 0.5) for |x| < 2^29, the same integer as converting the float64 whole,
// but in two 32-bit halves: a float64-to-int64 conversion costs a 32-bit program far more.
int64_t Fix(double x) {
    const double whole = std::floor(x * Unit + 0.5);
    const double high = std::floor(whole / Unit);  // exact: a power of two
    const double low = whole - high * Unit;        // exact: an integer in [0, 2^32)
    return int64_t(int32_t(high)) * int64_t(1LL << 32) + int64_t(uint32_t(int32_t(low - 2147483648.0)) + 2147483648u);
}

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

inline bool Within(int64_t start, int64_t step, int x, int64_t limit) {
    const int64_t w = start + int64_t(x) * step;
    return w >= 0 && w < limit;
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q - (a % b < 0);
}

// Narrows [xa, xb] to the pixels x whose sample along one axis, start + x * step, lies in
// [0, limit): exactly, in integers. Lines come from float64 reaches of a hull that lies half
// a texel inside the texels, so this changes a line only where float64 went astray; it
// makes sure that no pixel outside is ever read, whatever the float64 said.
void Narrow(int64_t start, int64_t step, int64_t limit, int& xa, int& xb) {
    if (xa > xb || (Within(start, step, xa, limit) && Within(start, step, xb, limit))) return;
    if (step == 0) {
        xb = xa - 1;
        return;
    }
    // A pixel or two in from each end, where float64 met the edge.
    for (int i = 0; i < 2 && xa <= xb && !Within(start, step, xa, limit); ++i) ++xa;
    for (int i = 0; i < 2 && xa <= xb && !Within(start, step, xb, limit); ++i) --xb;
    if (xa > xb || (Within(start, step, xa, limit) && Within(start, step, xb, limit))) return;
    if (step < 0) start = limit - 1 - start, step = -step;  // the same pixels, counted from the far end
    const int64_t first = -FloorDiv(start, step), last = FloorDiv(limit - 1 - start, step);
    if (first > xa) xa = int(std::min<int64_t>(first, int64_t(xb) + 1));
    if (last < xb) xb = int(std::max<int64_t>(last, int64_t(xa) - 1));
}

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

// The pixels of one span of a line that a layer draws, in order. Lane i of the span is frame
// pixel first + i * pitch; texel[i] is the top-left texel of the block it samples, share[i]
// its shares (fu | fv << 16).
struct Gathered {
    uint32_t first;         // frame index of lane 0
    uint32_t pitch;         // from one lane to the next
    const uint32_t* lane;   // the lanes drawn, `count` of them
    const uint32_t* texel;  // by lane
    const uint32_t* share;
    int count;
};

// What Walk works in, kept from frame to frame so that drawing allocates nothing.
struct WalkScratch {
    std::vector<double> left, right;
    std::vector<uint32_t> lanes, shown;
};

// Walks the pixels of the box whose block shows something, line by line: each line clipped
// to the picture's hull, to the empty middle about the pivot and, exactly, to the texels.
// A span's samples are made four at a time into a buffer, then every lane's block is looked
// up and the lanes that show are listed, without a branch on what was found: a branch that
// the map decides is guessed wrong half the time on a compass card. emit(Gathered) gets
// each span's list.
template <class Emit>
void Walk(const Canvas& canvas, const Layer& l, const Placement& p, int scale, bool columns, Emit&& emit) {
    const Sprite& s = *l.sprite;
    const int stride = s.stride, rows = s.height + 2 * Sprite::Pad;
    const int64_t limit_u = int64_t(stride - 1) << 32, limit_v = int64_t(rows - 1) << 32;
    const double cu = l.origin_x + Sprite::Pad, cv = l.origin_y + Sprite::Pad;
    Ring(s, cu, cv);

    // Lines run along the frame's rows, or, when `columns` allows, down its columns where the
    // picture's box is taller than wide: a thin picture standing upright is then walked in a
    // few long lines rather than in many short ones. "Along" is the way a line runs, "across"
    // the way lines follow.
    const bool down = columns && p.y1 - p.y0 > p.x1 - p.x0;
    const int64_t au = down ? p.uy : p.ux, av = down ? p.vy : p.vx;  // sample steps along
    const int64_t nu = down ? p.ux : p.uy, nv = down ? p.vx : p.vy;  // and across
    const int a0 = down ? p.y0 : p.x0, a1 = down ? p.y1 : p.x1;
    const int n0 = down ? p.x0 : p.y0, n1 = down ? p.x1 : p.y1;
    const uint32_t pitch = down ? uint32_t(canvas.width) : 1, line_pitch = down ? 1 : uint32_t(canvas.width);
    const int reach = down ? canvas.height : canvas.width;
    // The empty middle in frame pixels about the pivot's centre, a pixel narrower.
    const double k = scale;
    const double fx = k * (l.position_x + 0.5) - 0.5, fy = k * (l.position_y + 0.5) - 0.5;
    const double pa = down ? fy : fx, pn = down ? fx : fy;
    const double inner = k * s.ring.inner - 1;
    const double lo = -2.0, hi = reach + 1.0;

    static thread_local WalkScratch scratch;
    WalkScratch& w = scratch;
    // Each line's reach across the picture's hull, turned into the frame: every edge stepped
    // over the lines it crosses.
    const size_t lines = size_t(n1 - n0 + 1);
    w.left.assign(lines, 1e300);
    w.right.assign(lines, -1e300);
    const size_t corners = s.hull.size();
    auto frame_point = [&](const Sprite::Point& q) {
        const double du = q.x - cu, dv = q.y - cv;
        const double x = k * (p.c * du - p.n * dv + l.position_x + 0.5) - 0.5, y = k * (p.n * du + p.c * dv + l.position_y + 0.5) - 0.5;
        return down ? Sprite::Point{y, x} : Sprite::Point{x, y};
    };
    Sprite::Point a = corners ? frame_point(s.hull[corners - 1]) : Sprite::Point{};
    double* const left = w.left.data() - n0;
    double* const right = w.right.data() - n0;
    for (size_t i = 0; i < corners; ++i) {
        const Sprite::Point b = frame_point(s.hull[i]);
        const double top = Hold(std::min(a.y, b.y), n0 - 1.0, n1 + 1.0), bottom = Hold(std::max(a.y, b.y), n0 - 1.0, n1 + 1.0);
        const int first = std::max(n0, Ceil(top)), last = std::min(n1, Floor(bottom));
        if (first <= last) {
            if (a.y == b.y) {
                left[first] = std::min(left[first], std::min(a.x, b.x));
                right[first] = std::max(right[first], std::max(a.x, b.x));
            } else {
                const double per_line = (b.x - a.x) / (b.y - a.y);
                double x = a.x + (first - a.y) * per_line;
                for (int y = first; y <= last; ++y, x += per_line) {
                    left[y] = std::min(left[y], x);
                    right[y] = std::max(right[y], x);
                }
            }
        }
        a = b;
    }
    const size_t room = size_t(reach) + 8;
    if (w.lanes.size() < 2 * room + 4) w.lanes.resize(2 * room + 4);
    // 16-byte aligned, for the four-at-a-time pass.
    uint32_t* const lane_texel = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(w.lanes.data()) + 15) & ~uintptr_t(15));
    uint32_t* const lane_share = lane_texel + ((room + 3) & ~size_t(3));
    if (w.shown.size() < room) w.shown.resize(room);
    uint32_t* const lane_shown = w.shown.data();

    // Four samples step together in SSE2 as a whole part (texels in 16.16) and a remainder
    // of 16 bits, which is the 32.32 sample exactly; lane j starts j pixels along.
    const __m128i low = _mm_set1_epi32(0xFFFF), apart = _mm_set1_epi32(int(uint32_t(stride) << 16 | 1));
    alignas(16) int32_t lane_uh[4], lane_ul[4], lane_vh[4], lane_vl[4];
    for (int j = 0; j < 4; ++j) {
        lane_uh[j] = int32_t((j * au) >> 16), lane_ul[j] = int32_t((j * au) & 0xFFFF);
        lane_vh[j] = int32_t((j * av) >> 16), lane_vl[j] = int32_t((j * av) & 0xFFFF);
    }
    const __m128i off_uh = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_uh));
    const __m128i off_ul = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_ul));
    const __m128i off_vh = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_vh));
    const __m128i off_vl = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_vl));
    const __m128i step_uh = _mm_set1_epi32(int32_t((4 * au) >> 16)), step_ul = _mm_set1_epi32(int32_t((4 * au) & 0xFFFF));
    const __m128i step_vh = _mm_set1_epi32(int32_t((4 * av) >> 16)), step_vl = _mm_set1_epi32(int32_t((4 * av) & 0xFFFF));
    const uint8_t* const blocks = s.blocks.data();

    // Emits the pixels xa..xb of a line (all of whose samples lie in the texels) whose block
    // shows something; u and v are the sample of pixel 0 of the line.
    auto span = [&](uint32_t line, int xa, int xb, int64_t u, int64_t v) {
        u += int64_t(xa) * au;
        v += int64_t(xa) * av;
        __m128i UL = _mm_add_epi32(_mm_set1_epi32(int32_t(u & 0xFFFF)), off_ul);
        __m128i UH = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(u >> 16)), off_uh), _mm_srli_epi32(UL, 16));
        UL = _mm_and_si128(UL, low);
        __m128i VL = _mm_add_epi32(_mm_set1_epi32(int32_t(v & 0xFFFF)), off_vl);
        __m128i VH = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(v >> 16)), off_vh), _mm_srli_epi32(VL, 16));
        VL = _mm_and_si128(VL, low);
        // First every sample of the span, four at a time: its block and shares.
        const int count = xb - xa + 1, groups = (count + 3) >> 2;
        __m128i* const at = reinterpret_cast<__m128i*>(lane_texel);
        __m128i* const shares = reinterpret_cast<__m128i*>(lane_share);
        for (int g = 0; g < groups; ++g) {
            _mm_store_si128(at + g, _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(UH, 16), _mm_andnot_si128(low, VH)), apart));
            _mm_store_si128(shares + g, _mm_or_si128(_mm_and_si128(UH, low), _mm_slli_epi32(VH, 16)));
            UL = _mm_add_epi32(UL, step_ul);
            UH = _mm_add_epi32(UH, _mm_add_epi32(step_uh, _mm_srli_epi32(UL, 16)));
            UL = _mm_and_si128(UL, low);
            VL = _mm_add_epi32(VL, step_vl);
            VH = _mm_add_epi32(VH, _mm_add_epi32(step_vh, _mm_srli_epi32(VL, 16)));
            VL = _mm_and_si128(VL, low);
        }
        // Lanes past the span may sample outside the texels: they look at the first block.
        uint32_t* const texel = lane_texel;
        for (int i = count; i < 4 * groups; ++i) texel[i] = texel[0];
        // Then the lanes whose block shows something, in order: every lane is written, and
        // the count moves on past those that show.
        uint32_t* const shown = lane_shown;
        const uint8_t* const map = blocks;
        int n = 0;
        for (int i = 0; i < count; i += 4) {
            const uint32_t* t = texel + i;
            const uint32_t b0 = map[t[0]], b1 = map[t[1]], b2 = map[t[2]], b3 = map[t[3]];
            shown[n] = uint32_t(i), n += b0;
            shown[n] = uint32_t(i + 1), n += b1;
            shown[n] = uint32_t(i + 2), n += b2;
            shown[n] = uint32_t(i + 3), n += b3;
        }
        while (n && shown[n - 1] >= uint32_t(count)) --n;
        if (n) emit(Gathered{line * line_pitch + uint32_t(xa) * pitch, pitch, shown, texel, lane_share, n});
    };
    // Clips pixels xa..xb of a line to the texels and emits them.
    auto clipped = [&](uint32_t line, int xa, int xb, int64_t u, int64_t v) {
        Narrow(u, au, limit_u, xa, xb);
        Narrow(v, av, limit_v, xa, xb);
        if (xa <= xb) span(line, xa, xb, u, v);
    };
    int64_t ru = p.u0 + int64_t(n0) * nu, rv = p.v0 + int64_t(n0) * nv;
    for (int y = n0; y <= n1; ++y, ru += nu, rv += nv) {
        if (left[y] > right[y]) continue;
        const int xa = std::max(a0, Ceil(Hold(left[y], lo, hi))), xb = std::min(a1, Floor(Hold(right[y], lo, hi)));
        if (xa > xb) continue;
        const double dy = y - pn;
        if (inner > 0 && dy * dy < inner * inner) {
            // The empty middle: pixels strictly within it show nothing.
            const double hole = std::sqrt(inner * inner - dy * dy);
            const int ha = Floor(Hold(pa - hole, lo, hi)) + 1, hb = Ceil(Hold(pa + hole, lo, hi)) - 1;
            if (ha <= hb) {
                clipped(uint32_t(y), xa, std::min(xb, ha - 1), ru, rv);
                clipped(uint32_t(y), std::max(xa, hb + 1), xb, ru, rv);
                continue;
            }
        }
        clipped(uint32_t(y), xa, xb, ru, rv);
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
    // Along the rows, so that what it covers comes as runs in frame order.
    Walk(canvas, l, p, scale, false, [&](const Gathered& g) {
        for (int i = 0; i < g.count; ++i) {
            const uint32_t lane = g.lane[i], pixel = g.first + lane * g.pitch;
            const __m128i sample = Sample(s.texels.data() + g.texel[lane], s.stride, g.share[lane] & 0xFFFF, g.share[lane] >> 16);
            const int alpha = Alpha(sample);
            if (alpha == 0) continue;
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
        }
    });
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
    Walk(canvas, l, p, scale, true, [=](const Gathered& g) {
        DrawPixels(frame, texels, stride, size_t(g.count), [&g](size_t i) {
            const uint32_t lane = g.lane[i];
            return ListedSample{g.first + lane * g.pitch, g.texel[lane], g.share[lane]};
        });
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
    s.blocks.assign(s.texels.size(), 0);
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < s.stride; ++x) {
            const size_t i = size_t(y) * s.stride + x;
            const uint32_t* t = &s.texels[i];
            s.blocks[i] = (t[0] | t[1] | t[s.stride] | t[s.stride + 1]) != 0;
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
                out.push_back({uint32_t(y) * uint32_t(canvas.width) + uint32_t(x), texel, uint32_t(fu) | uint32_t(fv) << 16});
        }
    return out;
}

void DrawListed(Canvas& canvas, const Sprite& s, const std::vector<ListedSample>& samples) {
    DrawPixels(canvas.pixels.data(), s.texels.data(), s.stride, samples.size(), [&samples](size_t i) { return samples[i]; });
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
