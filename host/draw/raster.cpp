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
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

#include "read/text.h"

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

// A picture drawn shrunk for one frame size, scale and place: each frame pixel it reaches
// with the mean of its samples, 8.8 in four words.
struct ShrunkLayer {
    struct Key {
        int width, height;
        double scale_x, scale_y, origin_x, origin_y, position_x, position_y, angle;
        bool operator==(const Key&) const = default;
    } key{};
    std::vector<uint32_t> pixels;
    std::vector<uint64_t> means;
};

namespace {

// A step of the renderer's walk, run for each line or span: inlined into the walk even where
// the compiler would judge it too large, so that cutting the walk into steps costs nothing.
#if defined(_MSC_VER)
#define HOT_STEP __forceinline
#else
#define HOT_STEP inline __attribute__((always_inline))
#endif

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

bool Place(const Canvas& canvas, const Layer& l, Scale scale, Placement& p) {
    const Sprite& s = *l.sprite;
    if (canvas.width <= 0 || canvas.height <= 0 || canvas.width > LargestSide || canvas.height > LargestSide) return false;
    const double kx = scale.x, ky = scale.y;
    if (s.width <= 0 || s.height <= 0 || !(kx > 0 && ky > 0) || !std::isfinite(kx) || !std::isfinite(ky)) return false;
    double turn = std::fmod(l.angle, 360.0);
    if (!std::isfinite(turn) || !std::isfinite(l.origin_x) || !std::isfinite(l.origin_y) ||
        !std::isfinite(l.position_x) || !std::isfinite(l.position_y))
        return false;
    if (turn < 0) turn += 360.0;
    const double c = std::cos(turn * Pi / 180.0), n = std::sin(turn * Pi / 180.0);
    const double cu = l.origin_x + Sprite::Pad, cv = l.origin_y + Sprite::Pad;  // the pivot among the texels

    // The frame pixels of the corners of the bordered texels, a pixel wider each way.
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (double u : {0.0, double(s.stride - 1)})
        for (double v : {0.0, double(s.height + 2 * Sprite::Pad - 1)}) {
            const double du = u - cu, dv = v - cv;
            const double x = kx * (c * du - n * dv + l.position_x + 0.5) - 0.5;
            const double y = ky * (n * du + c * dv + l.position_y + 0.5) - 0.5;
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
    const double dx0 = 0.5 / kx - (l.position_x + 0.5), dy0 = 0.5 / ky - (l.position_y + 0.5);
    const double u0 = cu + c * dx0 + n * dy0, v0 = cv - n * dx0 + c * dy0;
    if (!(std::fabs(u0) < 1 << 29 && std::fabs(v0) < 1 << 29)) return false;
    p.u0 = Fix(u0) + Round16;
    p.v0 = Fix(v0) + Round16;
    p.ux = Fix(c / kx), p.vx = Fix(-n / kx);
    p.uy = Fix(n / ky), p.vy = Fix(c / ky);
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

// How a walk runs over the box: along the frame's rows, or, when the caller allows it, down
// its columns where the box is taller than wide, so that a thin picture standing upright is
// walked in a few long lines rather than in many short ones. "Along" is the way a line runs,
// "across" the way lines follow.
struct WalkAxes {
    bool down;                    // lines run down the columns
    int64_t along_u, along_v;     // the sample's step from a pixel of a line to the next
    int64_t across_u, across_v;   // and from a line to the next
    int first_along, last_along;  // the box's pixels along a line
    int first_line, last_line;    // the box's lines
    uint32_t pitch, line_pitch;   // frame index steps along and across
    int reach;                    // the frame's pixels along a line
    // A float64 place along a line held within two pixels of the frame, so that it can
    // become an int.
    double held(double x) const { return Hold(x, -2.0, reach + 1.0); }
};

inline WalkAxes AxesOf(const Canvas& canvas, const Placement& p, bool columns) {
    const bool down = columns && p.y1 - p.y0 > p.x1 - p.x0;
    WalkAxes axes;
    axes.down = down;
    axes.along_u = down ? p.uy : p.ux, axes.along_v = down ? p.vy : p.vx;
    axes.across_u = down ? p.ux : p.uy, axes.across_v = down ? p.vx : p.vy;
    axes.first_along = down ? p.y0 : p.x0, axes.last_along = down ? p.y1 : p.x1;
    axes.first_line = down ? p.x0 : p.y0, axes.last_line = down ? p.x1 : p.y1;
    axes.pitch = down ? uint32_t(canvas.width) : 1, axes.line_pitch = down ? 1 : uint32_t(canvas.width);
    axes.reach = down ? canvas.height : canvas.width;
    return axes;
}

// The empty middle about the pivot, in frame pixels along and across the lines: its centre
// (the pivot pixel's) and its radius a pixel narrower; there is none when radius <= 0.
struct EmptyMiddle {
    double along, across;
    double radius;
};

// Scaled unequally the middle is an ellipse; the circle within it serves.
inline EmptyMiddle MiddleOf(const Sprite& s, const Layer& l, const WalkAxes& axes, Scale k) {
    const double fx = k.x * (l.position_x + 0.5) - 0.5, fy = k.y * (l.position_y + 0.5) - 0.5;
    return {axes.down ? fy : fx, axes.down ? fx : fy, std::min(k.x, k.y) * s.ring.inner - 1};
}

// The pixels of a line strictly within the empty middle, which show nothing: [first, last];
// false when the line passes it by.
HOT_STEP bool HoleOf(const EmptyMiddle& middle, const WalkAxes& axes, int line, int& first, int& last) {
    const double dy = line - middle.across;
    if (!(middle.radius > 0 && dy * dy < middle.radius * middle.radius)) return false;
    const double half = std::sqrt(middle.radius * middle.radius - dy * dy);
    first = Floor(axes.held(middle.along - half)) + 1, last = Ceil(axes.held(middle.along + half)) - 1;
    return first <= last;
}

// Where each line meets the picture's hull: line y from left[y] to right[y] along it, in
// frame pixels, or nowhere when left[y] > right[y].
struct LineReach {
    const double* left;
    const double* right;
};

// Widens the lines' reach to an edge of the hull from a to b (in frame pixels, along then
// across) on every line it crosses.
void StepEdge(Sprite::Point a, Sprite::Point b, int first_line, int last_line, double* left, double* right) {
    const double top = Hold(std::min(a.y, b.y), first_line - 1.0, last_line + 1.0);
    const double bottom = Hold(std::max(a.y, b.y), first_line - 1.0, last_line + 1.0);
    const int first = std::max(first_line, Ceil(top)), last = std::min(last_line, Floor(bottom));
    if (first > last) return;
    if (a.y == b.y) {
        left[first] = std::min(left[first], std::min(a.x, b.x));
        right[first] = std::max(right[first], std::max(a.x, b.x));
        return;
    }
    const double per_line = (b.x - a.x) / (b.y - a.y);
    double x = a.x + (first - a.y) * per_line;
    for (int y = first; y <= last; ++y, x += per_line) {
        left[y] = std::min(left[y], x);
        right[y] = std::max(right[y], x);
    }
}

// Each line's reach across the picture's hull turned into the frame, about the pivot at
// (pivot_u, pivot_v) in texels.
LineReach HullReach(WalkScratch& w, const Sprite& s, const Layer& l, const Placement& p, const WalkAxes& axes, double pivot_u,
                    double pivot_v, Scale k) {
    const size_t lines = size_t(axes.last_line - axes.first_line + 1);
    w.left.assign(lines, 1e300);
    w.right.assign(lines, -1e300);
    double* const left = w.left.data() - axes.first_line;
    double* const right = w.right.data() - axes.first_line;
    auto frame_point = [&](const Sprite::Point& q) {
        const double du = q.x - pivot_u, dv = q.y - pivot_v;
        const double x = k.x * (p.c * du - p.n * dv + l.position_x + 0.5) - 0.5, y = k.y * (p.n * du + p.c * dv + l.position_y + 0.5) - 0.5;
        return axes.down ? Sprite::Point{y, x} : Sprite::Point{x, y};
    };
    const size_t corners = s.hull.size();
    Sprite::Point a = corners ? frame_point(s.hull[corners - 1]) : Sprite::Point{};
    for (size_t i = 0; i < corners; ++i) {
        const Sprite::Point b = frame_point(s.hull[i]);
        StepEdge(a, b, axes.first_line, axes.last_line, left, right);
        a = b;
    }
    return {left, right};
}

// A line's pixels within the hull and the box: [first, last]; false when there are none.
HOT_STEP bool WithinHull(const LineReach& reach, const WalkAxes& axes, int line, int& first, int& last) {
    if (reach.left[line] > reach.right[line]) return false;
    first = std::max(axes.first_along, Ceil(axes.held(reach.left[line])));
    last = std::min(axes.last_along, Floor(axes.held(reach.right[line])));
    return first <= last;
}

// Four samples of a line step together in SSE2 as a whole part (texels in 16.16) and the
// 16 bits below it, which together are the 32.32 sample exactly.
struct LaneSteps {
    __m128i lane_u, lane_u_rest, lane_v, lane_v_rest;  // lane j's start: j pixels along
    __m128i step_u, step_u_rest, step_v, step_v_rest;  // four pixels along
    __m128i apart;  // the weights that make a 16.16 (u, v) the index of texel (u, v)
};

inline LaneSteps StepsOf(const WalkAxes& axes, int stride) {
    const int64_t along_u = axes.along_u, along_v = axes.along_v;
    alignas(16) int32_t u[4], u_rest[4], v[4], v_rest[4];
    for (int j = 0; j < 4; ++j) {
        u[j] = int32_t((j * along_u) >> 16), u_rest[j] = int32_t((j * along_u) & 0xFFFF);
        v[j] = int32_t((j * along_v) >> 16), v_rest[j] = int32_t((j * along_v) & 0xFFFF);
    }
    LaneSteps steps;
    steps.lane_u = _mm_load_si128(reinterpret_cast<const __m128i*>(u));
    steps.lane_u_rest = _mm_load_si128(reinterpret_cast<const __m128i*>(u_rest));
    steps.lane_v = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    steps.lane_v_rest = _mm_load_si128(reinterpret_cast<const __m128i*>(v_rest));
    steps.step_u = _mm_set1_epi32(int32_t((4 * along_u) >> 16)), steps.step_u_rest = _mm_set1_epi32(int32_t((4 * along_u) & 0xFFFF));
    steps.step_v = _mm_set1_epi32(int32_t((4 * along_v) >> 16)), steps.step_v_rest = _mm_set1_epi32(int32_t((4 * along_v) & 0xFFFF));
    steps.apart = _mm_set1_epi32(int(uint32_t(stride) << 16 | 1));
    return steps;
}

// What a walk makes its spans with: the lanes' steps, the buffers they fill (a lane each,
// room for a whole line), the picture's block map and its texels' bounds.
struct SpanLanes {
    LaneSteps steps;
    uint32_t* texel;          // the top-left texel of each lane's block; 16-byte aligned
    uint32_t* share;          // each lane's shares, fu | fv << 16; 16-byte aligned
    uint32_t* shown;          // the lanes whose block shows something
    const uint8_t* blocks;
    int64_t limit_u, limit_v;  // a sample lies in the texels in [0, limit)
};

inline SpanLanes LanesFor(WalkScratch& w, const Sprite& s, const WalkAxes& axes) {
    const size_t room = size_t(axes.reach) + 8;
    if (w.lanes.size() < 2 * room + 4) w.lanes.resize(2 * room + 4);
    if (w.shown.size() < room) w.shown.resize(room);
    SpanLanes lanes;
    lanes.steps = StepsOf(axes, s.stride);
    lanes.texel = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(w.lanes.data()) + 15) & ~uintptr_t(15));
    lanes.share = lanes.texel + ((room + 3) & ~size_t(3));
    lanes.shown = w.shown.data();
    lanes.blocks = s.blocks.data();
    lanes.limit_u = int64_t(s.stride - 1) << 32;
    lanes.limit_v = int64_t(s.height + 2 * Sprite::Pad - 1) << 32;
    return lanes;
}

// The samples of `count` pixels along a line from sample (u, v), four at a time: each one's
// block and shares, into the lanes' buffers, up to a whole four.
HOT_STEP void SampleLanes(const SpanLanes& lanes, int64_t u, int64_t v, int count) {
    const LaneSteps& st = lanes.steps;
    const __m128i low = _mm_set1_epi32(0xFFFF);
    __m128i u_rest = _mm_add_epi32(_mm_set1_epi32(int32_t(u & 0xFFFF)), st.lane_u_rest);
    __m128i u16 = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(u >> 16)), st.lane_u), _mm_srli_epi32(u_rest, 16));
    u_rest = _mm_and_si128(u_rest, low);
    __m128i v_rest = _mm_add_epi32(_mm_set1_epi32(int32_t(v & 0xFFFF)), st.lane_v_rest);
    __m128i v16 = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(v >> 16)), st.lane_v), _mm_srli_epi32(v_rest, 16));
    v_rest = _mm_and_si128(v_rest, low);
    const int groups = (count + 3) >> 2;
    __m128i* const texel = reinterpret_cast<__m128i*>(lanes.texel);
    __m128i* const share = reinterpret_cast<__m128i*>(lanes.share);
    for (int g = 0; g < groups; ++g) {
        _mm_store_si128(texel + g, _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(u16, 16), _mm_andnot_si128(low, v16)), st.apart));
        _mm_store_si128(share + g, _mm_or_si128(_mm_and_si128(u16, low), _mm_slli_epi32(v16, 16)));
        u_rest = _mm_add_epi32(u_rest, st.step_u_rest);
        u16 = _mm_add_epi32(u16, _mm_add_epi32(st.step_u, _mm_srli_epi32(u_rest, 16)));
        u_rest = _mm_and_si128(u_rest, low);
        v_rest = _mm_add_epi32(v_rest, st.step_v_rest);
        v16 = _mm_add_epi32(v16, _mm_add_epi32(st.step_v, _mm_srli_epi32(v_rest, 16)));
        v_rest = _mm_and_si128(v_rest, low);
    }
}

// Lists, in order, the lanes of the `count` sampled whose block shows something; returns how
// many. Every slot is written and the count moves on past the lanes that show, without a
// branch on what was found: a branch that the map decides is guessed wrong half the time on
// a compass card.
HOT_STEP int ListShown(const SpanLanes& lanes, int count) {
    // Lanes past the span may sample outside the texels: they look at the first block.
    uint32_t* const texel = lanes.texel;
    for (int i = count; i < 4 * ((count + 3) >> 2); ++i) texel[i] = texel[0];
    uint32_t* const shown = lanes.shown;
    const uint8_t* const map = lanes.blocks;
    int listed = 0;
    for (int i = 0; i < count; i += 4) {
        const uint32_t* t = texel + i;
        const uint32_t show0 = map[t[0]], show1 = map[t[1]], show2 = map[t[2]], show3 = map[t[3]];
        shown[listed] = uint32_t(i), listed += show0;
        shown[listed] = uint32_t(i + 1), listed += show1;
        shown[listed] = uint32_t(i + 2), listed += show2;
        shown[listed] = uint32_t(i + 3), listed += show3;
    }
    while (listed && shown[listed - 1] >= uint32_t(count)) --listed;
    return listed;
}

// A line of the walk: its index across, and the sample of its pixel 0.
struct WalkLine {
    uint32_t index;
    int64_t u, v;
};

// Emits the pixels [first, last] of a line, all of whose samples lie in the texels, whose
// block shows something. Not forced inline: called from three places in the walk, it is
// best kept as one copy with the drawing inlined into it.
template <class Emit>
void EmitSpan(const SpanLanes& lanes, const WalkAxes& axes, const WalkLine& line, int first, int last, Emit& emit) {
    const int count = last - first + 1;
    SampleLanes(lanes, line.u + int64_t(first) * axes.along_u, line.v + int64_t(first) * axes.along_v, count);
    const int shown = ListShown(lanes, count);
    if (shown)
        emit(Gathered{line.index * axes.line_pitch + uint32_t(first) * axes.pitch, axes.pitch, lanes.shown, lanes.texel, lanes.share,
                      shown});
}

// Clips the pixels [first, last] of a line to the texels and emits them.
template <class Emit>
HOT_STEP void EmitClipped(const SpanLanes& lanes, const WalkAxes& axes, const WalkLine& line, int first, int last, Emit& emit) {
    Narrow(line.u, axes.along_u, lanes.limit_u, first, last);
    Narrow(line.v, axes.along_v, lanes.limit_v, first, last);
    if (first <= last) EmitSpan(lanes, axes, line, first, last, emit);
}

// Walks the pixels of the box whose block shows something, line by line: each line clipped
// to the picture's hull, to the empty middle about the pivot and, exactly, to the texels.
// A span's samples are made four at a time into a buffer, then every lane's block is looked
// up and the lanes that show are listed (ListShown). emit(Gathered) gets each span's list.
template <class Emit>
void Walk(const Canvas& canvas, const Layer& l, const Placement& p, Scale k, bool columns, Emit&& emit) {
    const Sprite& s = *l.sprite;
    const double pivot_u = l.origin_x + Sprite::Pad, pivot_v = l.origin_y + Sprite::Pad;  // among the texels
    Ring(s, pivot_u, pivot_v);
    const WalkAxes axes = AxesOf(canvas, p, columns);
    const EmptyMiddle middle = MiddleOf(s, l, axes, k);
    static thread_local WalkScratch scratch;
    const LineReach reach = HullReach(scratch, s, l, p, axes, pivot_u, pivot_v, k);
    const SpanLanes lanes = LanesFor(scratch, s, axes);
    WalkLine line{0, p.u0 + int64_t(axes.first_line) * axes.across_u, p.v0 + int64_t(axes.first_line) * axes.across_v};
    for (int across = axes.first_line; across <= axes.last_line; ++across, line.u += axes.across_u, line.v += axes.across_v) {
        int first = 0, last = -1, hole_first = 0, hole_last = -1;
        if (!WithinHull(reach, axes, across, first, last)) continue;
        line.index = uint32_t(across);
        if (HoleOf(middle, axes, across, hole_first, hole_last)) {
            EmitClipped(lanes, axes, line, first, std::min(last, hole_first - 1), emit);
            EmitClipped(lanes, axes, line, std::max(first, hole_last + 1), last, emit);
        } else {
            EmitClipped(lanes, axes, line, first, last, emit);
        }
    }
}

// The unturned picture's runs for this frame, made when the frame or place changed; null
// for frames too large to keep.
UnturnedRuns* RunsFor(const Canvas& canvas, const Layer& l, const Placement& p, Scale scale) {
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

void DrawTurned(Canvas& canvas, const Layer& l, const Placement& p, Scale scale) {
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

// Samples a shrunk pixel of a turned picture takes along an axis scaled by `factor`
// (raster.h): the error of their mean falls with the square of the samples a gauge pixel
// and grows with the factor, so 8 a gauge pixel near 1 and 4 at 0.25.
int SamplesAlong(double factor) {
    if (factor >= 1) return 1;
    return std::min(1 << 12, int(std::ceil(std::max(4.0, 8 * std::sqrt(factor)) / factor)));
}

// What DrawShrunk sums in, kept from frame to frame.
struct ShrinkScratch {
    std::vector<uint32_t> sums;               // four channels of 8.8 sums for each pixel of the box
    std::vector<uint32_t> column_of, row_of;  // of each fine pixel, its box pixel's column and row
};

// The layer's samples at `scale` summed into each frame pixel's mean: a finer frame,
// `across` by `down` samples to the pixel, walked like any other, its samples added into
// the frame pixel they fall in.
void Shrink(const Canvas& canvas, const Layer& l, Scale scale, ShrunkLayer& out) {
    out.pixels.clear();
    out.means.clear();
    Placement box;
    if (!Place(canvas, l, scale, box)) return;
    const int across = SamplesAlong(scale.x), down = SamplesAlong(scale.y);
    const int box_w = box.x1 - box.x0 + 1, box_h = box.y1 - box.y0 + 1;
    if (int64_t(box_w) * across > LargestSide || int64_t(box_h) * down > LargestSide) return;
    // The fine frame covers the box only: the layer moves by the box's corner.
    Canvas fine;
    fine.width = box_w * across;
    fine.height = box_h * down;
    Layer moved = l;
    moved.position_x -= box.x0 / scale.x;
    moved.position_y -= box.y0 / scale.y;
    const Scale fine_scale{scale.x * across, scale.y * down};
    Placement p;
    if (!Place(fine, moved, fine_scale, p)) return;

    static thread_local ShrinkScratch w;
    w.sums.assign(size_t(box_w) * box_h * 4, 0);
    w.column_of.resize(size_t(fine.width));
    w.row_of.resize(size_t(fine.height));
    for (int x = 0; x < fine.width; ++x) w.column_of[size_t(x)] = uint32_t(x / across);
    for (int y = 0; y < fine.height; ++y) w.row_of[size_t(y)] = uint32_t(y / down) * uint32_t(box_w);
    const Sprite& s = *l.sprite;
    const uint32_t* texels = s.texels.data();
    uint32_t* sums = w.sums.data();
    const uint32_t* column_of = w.column_of.data();
    const uint32_t* row_of = w.row_of.data();
    const uint32_t fine_w = uint32_t(fine.width);
    Walk(fine, moved, p, fine_scale, true, [&](const Gathered& g) {
        // A span runs along one row (pitch 1) or down one column; its samples come in order,
        // `across` or `down` of them in a row to one frame pixel, summed in a register.
        const uint32_t x0 = g.first % fine_w, y0 = g.first / fine_w;
        const bool along_row = g.pitch == 1;
        const __m128i zero = _mm_setzero_si128();
        uint32_t run_at = ~0u;
        __m128i run = zero;
        auto add = [&](uint32_t lane, __m128i sample) {
            const uint32_t at = along_row ? row_of[y0] + column_of[x0 + lane] : row_of[y0 + lane] + column_of[x0];
            if (at != run_at) {
                if (run_at != ~0u) {
                    __m128i* sum = reinterpret_cast<__m128i*>(sums + 4 * size_t(run_at));
                    _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), run));
                }
                run_at = at, run = zero;
            }
            run = _mm_add_epi32(run, sample);
        };
        int i = 0;
        for (; i + 2 <= g.count; i += 2) {
            const uint32_t a = g.lane[i], b = g.lane[i + 1];
            const __m128i both = _mm_shuffle_epi32(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(g.share[a])), _mm_cvtsi32_si128(int(g.share[b]))), 0x50);
            const __m128i wu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, 0x00), 0x00);
            const __m128i wv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, 0x55), 0x55);
            const __m128i two = SampleTwo(texels + g.texel[a], texels + g.texel[b], s.stride, wu, wv);
            add(a, _mm_unpacklo_epi16(two, zero));
            add(b, _mm_unpackhi_epi16(two, zero));
        }
        if (i < g.count) {
            const uint32_t a = g.lane[i];
            add(a, _mm_unpacklo_epi16(Sample(texels + g.texel[a], s.stride, g.share[a] & 0xFFFF, g.share[a] >> 16), zero));
        }
        if (run_at != ~0u) {
            __m128i* sum = reinterpret_cast<__m128i*>(sums + 4 * size_t(run_at));
            _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), run));
        }
    });

    const uint32_t count = uint32_t(across) * uint32_t(down);
    for (int y = 0; y < box_h; ++y)
        for (int x = 0; x < box_w; ++x) {
            const uint32_t* sum = sums + 4 * (size_t(y) * box_w + x);
            if (sum[3] == 0) continue;  // premultiplied: no alpha, nothing
            uint64_t mean = 0;
            for (int ch = 0; ch < 4; ++ch) mean |= uint64_t((sum[ch] + count / 2) / count) << (16 * ch);
            out.pixels.push_back(uint32_t(box.y0 + y) * uint32_t(canvas.width) + uint32_t(box.x0 + x));
            out.means.push_back(mean);
        }
}

// The share of the bilinear hat about a texel centre that lies below x texels from it.
double HatBelow(double x) {
    if (x <= -1) return 0;
    if (x <= 0) return (x + 1) * (x + 1) / 2;
    if (x < 1) return 1 - (1 - x) * (1 - x) / 2;
    return 1;
}

// Each frame pixel's texels along one axis and their shares in its mean: over the texel
// span [first + k * step, first + (k + 1) * step) of pixel k when shrunk (step < 1 texel a
// pixel means enlarged: then the bilinear shares at the span's middle).
struct AxisShares {
    std::vector<uint32_t> start, count;  // pixel k's texels: start[k] on, count[k] of them
    std::vector<double> share;           // count[k] shares for each pixel, in order
};

void SharesAlong(double first, double step, int pixels, int texels, AxisShares& out) {
    out.start.assign(size_t(pixels), 0);
    out.count.assign(size_t(pixels), 0);
    out.share.clear();
    for (int k = 0; k < pixels; ++k) {
        const double a = first + k * step, b = a + step, middle = (a + b) / 2;
        const int lo = std::max(0, int(std::floor(step > 1 ? a : middle)) - 1);
        const int hi = std::min(texels - 1, int(std::ceil(step > 1 ? b : middle)) + 1);
        out.start[size_t(k)] = uint32_t(lo);
        for (int i = lo; i <= hi; ++i) {
            const double w = step > 1 ? (HatBelow(b - i) - HatBelow(a - i)) / step : std::max(0.0, 1 - std::fabs(middle - i));
            out.share.push_back(w);
        }
        out.count[size_t(k)] = uint32_t(std::max(0, hi - lo + 1));
    }
}

// An unturned picture shrunk: each frame pixel's mean over what it covers taken exactly,
// axis by axis, from the bilinear picture. It is made once for a frame and kept.
void ShrinkUnturned(const Canvas& canvas, const Layer& l, Scale scale, ShrunkLayer& out) {
    out.pixels.clear();
    out.means.clear();
    Placement box;
    if (!Place(canvas, l, scale, box)) return;
    const Sprite& s = *l.sprite;
    const int rows = s.height + 2 * Sprite::Pad;
    // Frame pixel X covers gauge [X, X + 1) / scale.x: texels from the pivot's offset on.
    const double u_first = l.origin_x + Sprite::Pad - l.position_x - 0.5 + box.x0 / scale.x;
    const double v_first = l.origin_y + Sprite::Pad - l.position_y - 0.5 + box.y0 / scale.y;
    const int box_w = box.x1 - box.x0 + 1, box_h = box.y1 - box.y0 + 1;
    AxisShares across, down;
    SharesAlong(u_first, 1 / scale.x, box_w, s.stride, across);
    SharesAlong(v_first, 1 / scale.y, box_h, rows, down);
    std::vector<size_t> across_at(size_t(box_w) + 1, 0), down_at(size_t(box_h) + 1, 0);
    for (int k = 0; k < box_w; ++k) across_at[size_t(k) + 1] = across_at[size_t(k)] + across.count[size_t(k)];
    for (int k = 0; k < box_h; ++k) down_at[size_t(k) + 1] = down_at[size_t(k)] + down.count[size_t(k)];
    for (int y = 0; y < box_h; ++y)
        for (int x = 0; x < box_w; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (uint32_t j = 0; j < down.count[size_t(y)]; ++j) {
                const double wy = down.share[down_at[size_t(y)] + j];
                const uint32_t* row = s.texels.data() + size_t(down.start[size_t(y)] + j) * s.stride + across.start[size_t(x)];
                for (uint32_t i = 0; i < across.count[size_t(x)]; ++i) {
                    const uint32_t t = row[i];
                    if (!t) continue;
                    const double w = wy * across.share[across_at[size_t(x)] + i];
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += w * double((t >> (8 * ch)) & 0xFF);
                }
            }
            const uint32_t alpha = uint32_t(std::min(65280.0, std::floor(sum[3] * 256 + 0.5)));
            if (!alpha) continue;
            uint64_t mean = uint64_t(alpha) << 48;
            for (int ch = 0; ch < 3; ++ch) mean |= uint64_t(std::min<uint32_t>(alpha, uint32_t(std::floor(sum[ch] * 256 + 0.5)))) << (16 * ch);
            out.pixels.push_back(uint32_t(box.y0 + y) * uint32_t(canvas.width) + uint32_t(box.x0 + x));
            out.means.push_back(mean);
        }
}

void DrawMeans(Canvas& canvas, const ShrunkLayer& r) {
    uint32_t* frame = canvas.pixels.data();
    for (size_t i = 0; i < r.pixels.size(); ++i) {
        uint32_t& d = frame[r.pixels[i]];
        d = Over(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&r.means[i])), d);
    }
}

// The layer's means at `scale`, kept with the picture until its frame, place or angle
// changes: a needle that stands still costs nothing the next frame.
const ShrunkLayer& MeansOf(const Canvas& canvas, const Layer& l, Scale scale) {
    const Sprite& s = *l.sprite;
    const bool unturned = Unturned(l);
    const ShrunkLayer::Key key{canvas.width, canvas.height, scale.x,      scale.y,     l.origin_x,
                               l.origin_y,   l.position_x,  l.position_y, unturned ? 0 : l.angle};
    if (s.shrunk && s.shrunk->key == key) return *s.shrunk;
    static thread_local ShrunkLayer scratch;
    const bool keep = size_t(canvas.width) * canvas.height <= LargestKeptFrame;
    if (keep && (!s.shrunk || s.shrunk.use_count() > 1)) s.shrunk = std::make_shared<ShrunkLayer>();
    ShrunkLayer& r = keep ? *s.shrunk : scratch;
    r.key = key;
    if (unturned)
        ShrinkUnturned(canvas, l, scale, r);
    else
        Shrink(canvas, l, scale, r);
    return r;
}

void DrawShrunk(Canvas& canvas, const Layer& l, Scale scale) { DrawMeans(canvas, MeansOf(canvas, l, scale)); }

// A shrunk frame is composed in 8.8 and rounded once at the end: its means carry the
// fraction of a level that rounding each layer would throw away.
// (`over` as OverTwo takes it, without its rounding to a level.)
void ComposeShrunk(Canvas& canvas, const std::vector<Layer>& layers, Scale scale) {
    static thread_local std::vector<uint64_t> deep;
    deep.assign(canvas.pixels.size(), 0);
    for (const Layer& l : layers) {
        const ShrunkLayer& r = MeansOf(canvas, l, scale);
        for (size_t i = 0; i < r.pixels.size(); ++i) {
            uint64_t& d = deep[r.pixels[i]];
            const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&r.means[i]));
            if (Alpha(s) == Opaque) {
                d = r.means[i];
                continue;
            }
            const __m128i through = _mm_sub_epi16(_mm_set1_epi16(short(Opaque)), _mm_shufflelo_epi16(s, 0xFF));
            const __m128i keep = _mm_add_epi16(through, _mm_srli_epi16(through, 8));
            const __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&d));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&d), _mm_adds_epu16(s, _mm_mulhi_epu16(below, keep)));
        }
    }
    const __m128i half = _mm_set1_epi16(128);
    for (size_t i = 0; i < deep.size(); ++i) {
        const __m128i level = _mm_srli_epi16(_mm_adds_epu16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&deep[i])), half), 8);
        canvas.pixels[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(level, level)));
    }
}

void Draw(Canvas& canvas, const Layer& l, Scale scale) {
    if (scale.shrinks()) return DrawShrunk(canvas, l, scale);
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

int FrameSide(int side, double factor) {
    if (side <= 0) return 0;
    const double exact = side * factor;
    if (!(exact < 1)) return exact < 2e9 ? int(std::floor(exact + 0.5)) : 2000000000;
    return 1;
}

std::string ScaleText(Scale scale) { return scale.x == scale.y ? Number(scale.x) : Number(scale.x) + " x " + Number(scale.y); }

void SizeFrame(Canvas& canvas, int width, int height, Scale scale) {
    const int64_t w = FrameSide(width, scale.x), h = FrameSide(height, scale.y);
    if (w * h * 4 > LargestFrameBytes)
        throw std::length_error("frame of " + std::to_string(w) + " x " + std::to_string(h) + " at scale " + ScaleText(scale) +
                                " is larger than " + std::to_string(LargestFrameBytes >> 20) + " MiB");
    if (canvas.width != w || canvas.height != h) canvas.resize(int(w), int(h));
}

void ComposeFrame(Canvas& canvas, const std::vector<Layer>& layers, Scale scale) {
    if (scale.shrinks()) return ComposeShrunk(canvas, layers, scale);
    size_t next = 0;
    Placement p;
    if (!layers.empty() && !scale.shrinks() && Unturned(layers[0]) && Place(canvas, layers[0], scale, p))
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

void DrawLayer(Canvas& canvas, const Layer& layer, Scale scale) {
    Draw(canvas, layer, scale);
}

std::vector<ListedSample> ListSamples(const Canvas& canvas, const Layer& l, Scale scale) {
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
