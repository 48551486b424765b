/*
 * Draws a set of indexed pictures into one RGB buffer and saves it as a PNG. writeContactSheet
 * walks the entries twice in the same order: the first pass finds the sheet's size and the height
 * of each row, the second draws using those heights. Both passes must therefore agree on scale,
 * caption band and margins. The pixels are drawn through Sheet::put, which clips to the buffer.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_LOCALE
#include <stb/stb_image_write.h>
#include <stb/stb_easy_font.h>

namespace draw {
namespace {

constexpr int kMargin = 24;      // around and between pictures
constexpr int kCaption = 22;     // caption band above each picture
constexpr int kChecker = 6;      // checker square, in sheet pixels
constexpr uint32_t kPaper = 0x3C4048, kCheckLight = 0x4A8C92, kCheckDark = 0x356A70;
constexpr uint32_t kPivotMark = 0xFF00FF, kInk = 0xF0F0F0;

struct Sheet {
    int width, height;
    std::vector<uint8_t> rgb;

    // Colours are 0xRRGGBB, and rows run top down at three bytes a pixel. Points off the sheet are
    // dropped, so a caption that runs past the right side is cut there instead of wrapping into
    // the next row.
    void put(int x, int y, uint32_t c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
    void box(int x0, int y0, int x1, int y1, uint32_t c) {  // filled, x1 and y1 exclusive
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, c);
    }
    void frame(int x0, int y0, int x1, int y1, uint32_t c) {
        box(x0, y0, x1, y0 + 1, c), box(x0, y1 - 1, x1, y1, c);
        box(x0, y0, x0 + 1, y1, c), box(x1 - 1, y0, x1, y1, c);
    }
    void text(int x, int y, const std::string& s, uint32_t c) {
        // A quad takes 64 bytes, which gives room for 937 of them. The buffer is shared by all
        // calls, and each call starts again at its beginning.
        static char buffer[60000];
        int quads = stb_easy_font_print(0, 0, const_cast<char*>(s.c_str()), nullptr, buffer, sizeof buffer);
        const float* v = reinterpret_cast<const float*>(buffer);
        // The first and third vertices, at v[0] and v[8], are diagonally opposite corners, which
        // is all that box needs.
        for (int q = 0; q < quads; ++q, v += 16) {  // four vertices of x, y, z and a colour word
            // Drawn at twice the font's size so that captions stay legible beside the pictures.
            box(x + int(v[0]) * 2, y + int(v[1]) * 2, x + int(v[8]) * 2, y + int(v[9]) * 2, c);
        }
    }
};

}  // namespace

void writeContactSheet(const std::string& path, const std::vector<SheetEntry>& entries, const std::vector<int>& perRow) {
    // Measure the rows first.
    std::vector<int> rowHeights;
    int width = 0;
    size_t k = 0;
    for (int n : perRow) {
        int w = kMargin, h = 0;
        for (int i = 0; i < n && k < entries.size(); ++i, ++k) {
            const IndexedImage& im = entries[k].picture->image;
            // A 120 by 11 picture at scale 6 adds 720 + 24 to the row's width and needs 66 + 22 =
            // 88 of height.
            w += im.width * entries[k].scale + kMargin;
            h = std::max(h, im.height * entries[k].scale + kCaption);
        }
        width = std::max(width, w);
        rowHeights.push_back(h);
    }
    int height = kMargin;
    for (int h : rowHeights) height += h + kMargin;

    Sheet sheet{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    sheet.box(0, 0, width, height, kPaper);

    k = 0;
    int top = kMargin;
    for (size_t row = 0; row < perRow.size(); ++row) {
        int left = kMargin;
        // k runs on across rows, so a row count larger than the entries left just gives a shorter
        // row.
        for (int i = 0; i < perRow[row] && k < entries.size(); ++i, ++k) {
            const SheetEntry& e = entries[k];
            const IndexedImage& im = e.picture->image;
            int s = e.scale, y0 = top + kCaption;
            sheet.text(left, top, e.caption, kInk);
            for (int y = 0; y < im.height * s; ++y) {
                for (int x = 0; x < im.width * s; ++x) {
                    // Dividing by s repeats each picture pixel as an s by s square. The checker
                    // uses the undivided x and y, so its squares keep their size at any scale.
                    uint8_t index = im.at(x / s, y / s);
                    uint32_t c = index != 0 ? im.palette[index]
                                            : ((x / kChecker + y / kChecker) & 1 ? kCheckDark : kCheckLight);
                    sheet.put(left + x, y0 + y, c);
                }
            }
            // The pivot pixel: framed, and marked on the margins at its column and row.
            int px = left + e.picture->pivot.x * s, py = y0 + e.picture->pivot.y * s;
            // The frame lies just outside the enlarged pixel, so the pixel's own colour stays
            // visible.
            sheet.frame(px - 1, py - 1, px + s + 1, py + s + 1, kPivotMark);
            // Each mark is five pixels long with a one-pixel gap to the picture. It reaches six
            // pixels out, well inside the margin of 24.
            sheet.box(px, y0 - 6, px + s, y0 - 1, kPivotMark);
            sheet.box(px, y0 + im.height * s + 1, px + s, y0 + im.height * s + 6, kPivotMark);
            sheet.box(left - 6, py, left - 1, py + s, kPivotMark);
            sheet.box(left + im.width * s + 1, py, left + im.width * s + 6, py + s, kPivotMark);
            left += im.width * s + kMargin;
        }
        top += rowHeights[row] + kMargin;
    }
    if (!stbi_write_png(path.c_str(), width, height, 3, sheet.rgb.data(), width * 3))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace draw
