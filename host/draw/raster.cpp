#include "raster.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <cstring>
#include <initializer_list>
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

namespace {

constexpr double Pi = 3.14159265358979323846;

// The bilinear sample of the 2 by 2 block at `t` (rows `stride` apart), weights fu and fv in
// 256ths, drawn over `*dst`; SSE2, four channels of two pixels per register.
inline void SampleOver(const uint32_t* t, int stride, uint32_t fu, uint32_t fv, uint32_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + stride)), zero);
    const __m128i down = _mm_set1_epi16(short(fv)), up = _mm_set1_epi16(short(256 - fv));
    // Down the columns, then across: the left pixel's channels in the low half, the right's high.
    const __m128i column = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, up), _mm_mullo_epi16(bottom, down)), 8);
    const __m128i across = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - fu)), _mm_set1_epi16(short(fu)));
    const __m128i weighted = _mm_mullo_epi16(column, across);
    const __m128i sample = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
    const uint32_t alpha = uint32_t(_mm_extract_epi16(sample, 3));
    if (alpha == 0) return;
    __m128i out = sample;
    if (alpha < 255) {
        const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(*dst)), zero);
        out = _mm_add_epi16(sample, _mm_srli_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(short(256 - alpha))), 8));
    }
    *dst = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
}

// Premultiplied `src` over `dst`.
inline uint32_t Over(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    const uint32_t keep = 256 - a;
    const uint32_t rb = (((dst & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((dst >> 8) & 0x00FF00FFu) * keep) & 0xFF00FF00u;
    return src + (rb | ag);
}

// The unturned picture at 1x: whole pixels onto whole pixels.
void CopyUnturned(Canvas& canvas, const Sprite& s, int dx, int dy) {
    const int x0 = std::max(0, dx), x1 = std::min(canvas.width, dx + s.width);
    if (x0 >= x1) return;
    for (int j = std::max(0, -dy); j < s.height; ++j) {
        const int y = j + dy;
        if (y >= canvas.height) break;
        const uint32_t* src = &s.texels[size_t(j + Sprite::Pad) * s.stride + Sprite::Pad + (x0 - dx)];
        uint32_t* dst = &canvas.pixels[size_t(y) * canvas.width + x0];
        if (s.opaque) {
            std::memcpy(dst, src, sizeof(uint32_t) * (x1 - x0));
        } else {
            const int n = x1 - x0;
            for (int i = 0; i < n;) {
                // Most of a needle's or a card's row is see-through: pass it four at a time.
                if (i + 4 <= n && !(src[i] | src[i + 1] | src[i + 2] | src[i + 3])) {
                    i += 4;
                    continue;
                }
                if (src[i]) dst[i] = Over(src[i], dst[i]);
                ++i;
            }
        }
    }
}

// Rounding without the C library's floor, which is slow where it switches x87 modes.
inline int Floor(double x) {
    const int i = int(x);
    return i - (x < i);
}
inline int Ceil(double x) {
    const int i = int(x);
    return i + (x > i);
}
// 16.16 fixed point, to the nearest.
inline int32_t Fixed(double x) { return Floor(x * 65536.0 + 0.5); }

// The range of x for which lo <= start + step * x <= hi, intersected with [first, last].
void Narrow(double start, double step, double lo, double hi, double& first, double& last) {
    if (std::fabs(step) < 1e-12) {
        if (start < lo || start > hi) last = first - 1;
        return;
    }
    double a = (lo - start) / step, b = (hi - start) / step;
    if (a > b) std::swap(a, b);
    first = std::max(first, a);
    last = std::min(last, b);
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
    // For each texel, how far (in whole texels, either axis) the nearest 2 by 2 block that
    // shows anything lies: 0 on such a block. A frame pixel moves the sample by at most one
    // texel along each axis, so a sample at distance d may jump d pixels ahead unseen.
    const int n = rows;
    s.skip.assign(s.texels.size(), 255);
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < s.stride; ++x) {
            const uint32_t* t = &s.texels[size_t(y) * s.stride + x];
            if (t[0] | t[1] | t[s.stride] | t[s.stride + 1]) s.skip[size_t(y) * s.stride + x] = 0;
        }
    auto at = [&](int x, int y) -> uint8_t {
        return x < 0 || y < 0 || x >= s.stride || y >= n ? 255 : s.skip[size_t(y) * s.stride + x];
    };
    auto relax = [&](int x, int y, std::initializer_list<std::pair<int, int>> from) {
        uint8_t& d = s.skip[size_t(y) * s.stride + x];
        for (auto [dx, dy] : from) d = uint8_t(std::min<int>(d, at(x + dx, y + dy) + 1));
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < s.stride; ++x) relax(x, y, {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}});
    for (int y = n - 1; y >= 0; --y)
        for (int x = s.stride - 1; x >= 0; --x) relax(x, y, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}});
    return s;
}

void DrawSprite(Canvas& canvas, const Sprite& s, double origin_x, double origin_y, double position_x,
                double position_y, double angle, int scale) {
    double turn = std::fmod(angle, 360.0);
    if (turn < 0) turn += 360.0;
    if (turn == 0 && scale == 1 && origin_x == std::floor(origin_x) && position_x == std::floor(position_x) &&
        origin_y == std::floor(origin_y) && position_y == std::floor(position_y)) {
        CopyUnturned(canvas, s, int(position_x - origin_x), int(position_y - origin_y));
        return;
    }
    const double c = std::cos(turn * Pi / 180.0), n = std::sin(turn * Pi / 180.0);
    const double k = scale;
    const double pad = Sprite::Pad;

    // Texel coordinates (with the border) of the sample for frame pixel (X, Y):
    //   u = origin_x + pad + c * dx + n * dy,  v = origin_y + pad - n * dx + c * dy,
    // where (dx, dy) is the pixel's centre in gauge units less the centre of `position`.
    auto gauge_offset = [&](double frame, double pos) { return (frame + 0.5) / k - (pos + 0.5); };

    // Rows the turned picture can reach: the box around its four corners.
    double top = 1e30, bottom = -1e30;
    for (double cx : {-origin_x - 0.5, s.width - origin_x - 0.5})
        for (double cy : {-origin_y - 0.5, s.height - origin_y - 0.5}) {
            const double y = n * cx + c * cy + position_y + 0.5;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    const int y0 = std::max(0, Floor(top * k) - 1);
    const int y1 = std::min(canvas.height - 1, Ceil(bottom * k) + 1);

    // Samples are taken where the 2 by 2 block lies within the bordered texels; the visible
    // picture lies half a texel inside that on every side, so fixed-point drift cannot reach
    // outside the texels.
    const double lo = 0.5, hi_u = s.width + 2 * pad - 1.5, hi_v = s.height + 2 * pad - 1.5;
    const double du = c / k, dv = -n / k;
    const int32_t step_u = Fixed(du), step_v = Fixed(dv);
    const uint32_t* texels = s.texels.data();
    const uint8_t* skip = s.skip.data();
    const int stride = s.stride;

    // Each row's span and its sample there, first; then the rows are drawn in blocks of
    // BlockRows by BlockColumns frame pixels, whose samples come from a patch of the picture
    // small enough to stay in the cache, however the picture is turned.
    struct Span {
        int x0, x1;
        int32_t u, v;
    };
    static thread_local std::vector<Span> spans;
    spans.clear();
    int left = canvas.width, right = -1;
    for (int y = y0; y <= y1; ++y) {
        const double dy = gauge_offset(y, position_y);
        const double dx0 = gauge_offset(0, position_x);
        const double u0 = origin_x + pad + c * dx0 + n * dy;
        const double v0 = origin_y + pad - n * dx0 + c * dy;
        double first = 0, last = canvas.width - 1;
        Narrow(u0, du, lo, hi_u, first, last);
        Narrow(v0, dv, lo, hi_v, first, last);
        Span sp{Ceil(first), Floor(last), 0, 0};
        if (sp.x0 <= sp.x1) {
            sp.u = Fixed(u0 + du * sp.x0);
            sp.v = Fixed(v0 + dv * sp.x0);
            left = std::min(left, sp.x0);
            right = std::max(right, sp.x1);
        }
        spans.push_back(sp);
    }
    constexpr int BlockRows = 16, BlockColumns = 32;
    for (int band = y0; band <= y1; band += BlockRows) {
        const int band_end = std::min(y1, band + BlockRows - 1);
        for (int bx = left; bx <= right; bx += BlockColumns) {
            const int bx_end = bx + BlockColumns - 1;
            for (int y = band; y <= band_end; ++y) {
                const Span& sp = spans[y - y0];
                const int xa = std::max(sp.x0, bx), xb = std::min(sp.x1, bx_end);
                if (xa > xb) continue;
                int32_t u = sp.u + (xa - sp.x0) * step_u, v = sp.v + (xa - sp.x0) * step_v;
                uint32_t* row = &canvas.pixels[size_t(y) * canvas.width];
                for (int x = xa; x <= xb; ++x, u += step_u, v += step_v) {
                    const int index = (v >> 16) * stride + (u >> 16);
                    if (const int jump = skip[index]) {
                        x += jump - 1;
                        u += (jump - 1) * step_u;
                        v += (jump - 1) * step_v;
                        continue;
                    }
                    SampleOver(texels + index, stride, (u >> 8) & 0xFF, (v >> 8) & 0xFF, &row[x]);
                }
            }
        }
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
