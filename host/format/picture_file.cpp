/*
 * Turns picture bytes into pixels for a gauge module or a panel, and writes such pixels back out.
 * On the editor's route the content decides: a BMP goes through the host's own bitmap reader,
 * anything else is measured, decoded and then settled to alpha 0 or 255. The bitmap and PNG
 * writers test alpha just for zero, so they depend on that settling. A PNG background and an exact
 * comparison take routes of their own that keep partial alpha. The editor's route throws on bad
 * input, while those two report unreadable files by returning false with a reason.
 */
#include "picture_file.h"

#include <set>

#include "draw/raster.h"
#include "format/bmp.h"
#include "format/output_file.h"
#include "format/png.h"
#include "read/bitmap.h"
#include "read/text.h"
#include "resources/draw/palette.h"

namespace gaugehost {

namespace {

std::string ReadBytes(const std::string& path) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) throw HostError("cannot open " + Shown(path));
    // `*bytes` names a string inside a local, so without the move the whole file would be copied
    // on return.
    return std::move(*bytes);
}

// The pointer leads into the string's own buffer, so it holds while that string lives unchanged.
const uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// 32 * 32 * 32: as many colours as 5 bits a channel can tell apart, so the rounding in GaugeBitmap
// leaves at most this many to sort.
constexpr size_t MostColoursCut = 32768;

std::string Size(int w, int h) { return std::to_string(w) + " by " + std::to_string(h); }

void CheckSize(const std::string& path, int w, int h) {
    // A side of exactly LargestBitmapSide still passes.
    if (w > LargestBitmapSide || h > LargestBitmapSide)
        throw HostError(Shown(path) + ": " + Size(w, h) + " pixels is larger than the host draws (" + std::to_string(LargestBitmapSide) +
                        " pixels a side)");
}

// A .bmp file as the host reads the same picture in a module: its file header dropped, as a
// resource compiler drops it.
EditorPicture FromBitmapFile(const std::string& path, const std::string& bytes) {
    const BitmapInspection read = InspectBmpFile(Data(bytes), bytes.size());
    if (!read.bitmap) throw HostError(Shown(path) + ": " + (read.malformed.empty() ? "not a bitmap the host draws" : read.malformed[0]));
    const Bitmap& b = *read.bitmap;
    CheckSize(path, b.width, b.height);
    // The bytes start at 0, so a pixel skipped below is already (0, 0, 0, 0). The result has alpha
    // 0 or 255 from the start and does not go through Settle; had_alpha is set because the
    // bitmap's own `outside` decides what is clear.
    EditorPicture p{b.width, b.height, std::vector<uint8_t>(size_t(b.width) * b.height * 4), true, 0};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if (b.outside(x, y)) continue;  // stays clear
            uint8_t* px = &p.rgba[(size_t(y) * b.width + x) * 4];
            const Rgb c = b.colour(x, y);
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = 255;
        }
    return p;
}

// Whether a clear pixel, or the picture's border, lies within EdgeReach of (x, y).
bool NearClear(const EditorPicture& p, int x, int y) {
    // With EdgeReach 2 this is a 5 by 5 window. In a picture 10 wide, x = 1 reaches i = -1 and
    // counts as near the border, while x = 2 reaches just column 0 and does not. The pixel itself
    // is in the window too, but Settle asks about pixels of alpha NearlyClear or more, so it
    // cannot match itself.
    for (int j = y - EdgeReach; j <= y + EdgeReach; ++j)
        for (int i = x - EdgeReach; i <= x + EdgeReach; ++i) {
            if (i < 0 || j < 0 || i >= p.width || j >= p.height) return true;
            if (p.rgba[(size_t(j) * p.width + i) * 4 + 3] < NearlyClear) return true;
        }
    return false;
}

// Every pixel wholly clear or opaque, by the rules in the header.
void Settle(EditorPicture& p, const std::string& path, bool flatten) {
    const size_t pixels = size_t(p.width) * p.height;
    if (!p.had_alpha) {
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* px = &p.rgba[i * 4];
            // One non-zero channel is enough to be drawn: (1, 0, 0) becomes opaque, (0, 0, 0)
            // clear.
            px[3] = (px[0] | px[1] | px[2]) ? 255 : 0;
        }
        return;
    }
    // Counting is a pass of its own, before any pixel changes, because NearClear must see the
    // alphas the file held. Settling on the way would turn an alpha of 100 into 0 and make its
    // neighbours look like edge pixels.
    size_t inner = 0;
    int first_x = 0, first_y = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t a = p.rgba[(size_t(y) * p.width + x) * 4 + 3];
            if (a == 0 || a == 255) continue;
            ++p.partly_clear;
            const bool between = a >= NearlyClear && a < NearlyOpaque;
            // `inner++` stands last so that it runs just for pixels that fail the other tests; its
            // old value 0 marks the first of them, whose place the message gives.
            if (between && !flatten && !NearClear(p, x, y) && inner++ == 0) first_x = x, first_y = y;
        }
    if (inner)
        throw HostError(Shown(path) + ": " + std::to_string(inner) + " pixels are partly see-through away from any edge, the first at (" +
                        std::to_string(first_x) + ", " + std::to_string(first_y) +
                        "); the host draws a pixel wholly or not at all: make them opaque or clear in the editor, or give "
                        "--flatten to lay them over black");
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* px = &p.rgba[i * 4];
        const unsigned a = px[3];
        if (a == 255) continue;
        // Laying over black scales the colour by alpha, rounded to nearest: 200 at alpha 128 gives
        // (25600 + 127) / 255 = 100. At alpha 127 the pixel is cleared, colour included. A drawn
        // pixel may come out pure black and still counts as drawn, since its alpha says so.
        for (int k = 0; k < 3; ++k) px[k] = a >= 128 ? uint8_t((px[k] * a + 127) / 255) : 0;
        px[3] = a >= 128 ? 255 : 0;
    }
}

}  // namespace

EditorPicture ReadPicture(const std::string& path, bool flatten) { return PictureFromBytes(ReadBytes(path), path, flatten); }

EditorPicture PictureFromBytes(const std::string& bytes, const std::string& path, bool flatten) {
    // The bytes decide, not the file's extension. This test comes first so that a BMP gets the
    // host's own rules for what is see-through.
    if (IsBmpFile(Data(bytes), bytes.size())) return FromBitmapFile(path, bytes);
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) throw HostError(Shown(path) + ": not a picture (" + std::to_string(bytes.size()) + " bytes)");
    int w = 0, h = 0;
    std::string why;
    // The size is asked for on its own so that CheckSize can refuse an oversized picture before
    // its pixels are decoded.
    if (!PictureSize(Data(bytes), bytes.size(), w, h, why))
        throw HostError(Shown(path) + ": not a picture that can be read (" + why + "); PNG is the format to use");
    CheckSize(path, w, h);
    DecodedPicture decoded;
    if (!DecodePicture(Data(bytes), bytes.size(), PictureKinds::Any, decoded, why)) throw HostError(Shown(path) + ": cannot be read (" + why + ")");
    // Two channels are grey with alpha, four are colour with alpha. The loop below also looks for
    // an alpha other than 255; if had_alpha stayed false there, Settle would overwrite the file's
    // alpha by the pure black rule. A four-channel picture that is opaque throughout keeps its
    // black pixels drawn.
    EditorPicture p{decoded.width, decoded.height, std::move(decoded.rgba), decoded.channels == 2 || decoded.channels == 4, 0};
    // A palette with a see-through entry reads as three channels plus alpha.
    for (size_t i = 3; !p.had_alpha && i < p.rgba.size(); i += 4) p.had_alpha = p.rgba[i] != 255;
    Settle(p, path, flatten);
    return p;
}

bool ReadPictureExactly(const std::string& path, EditorPicture& picture, std::string& why) {
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        why = "cannot be read";
        return false;
    }
    DecodedPicture decoded;
    // An empty file skips the decoder, so the reason it would have filled in is set beforehand.
    std::string reason = "empty";
    if (bytes->empty() || !DecodePicture(Data(*bytes), bytes->size(), PictureKinds::Any, decoded, reason)) {
        why = "is not a picture that can be read (" + reason + ")";
        return false;
    }
    picture = EditorPicture{decoded.width, decoded.height, std::move(decoded.rgba), decoded.channels == 2 || decoded.channels == 4, 0};
    return true;
}

bool ReadBackground(const std::string& path, Canvas& out, std::string& error) {
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        error = "cannot be opened (no such file, or not readable)";
        return false;
    }
    return BackgroundFromBytes(*bytes, out, error);
}

bool BackgroundFromBytes(const std::string& bytes, Canvas& out, std::string& error) {
    const uint8_t* data = Data(bytes);
    if (bytes.size() > BmpFileHeaderBytes && IsBmpFile(data, bytes.size())) {
        const BitmapInspection found = InspectBmpFile(data, bytes.size());
        if (!found.bitmap) {
            error = "a bitmap this host cannot draw: " + (found.malformed.empty() ? std::string("malformed") : found.malformed.front());
            return false;
        }
        const Bitmap& b = *found.bitmap;
        out.resize(b.width, b.height);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                // `outside` is not asked here, unlike in FromBitmapFile: a background paints
                // see-through pixels in their colour, opaque.
                const Rgb c = b.colour(x, y);
                out.pixels[size_t(y) * b.width + x] = PackOpaque(c.r, c.g, c.b);
            }
        return true;
    }
    DecodedPicture png;
    std::string why;
    if (!DecodePicture(data, bytes.size(), PictureKinds::PngOnly, png, why)) {
        error = "neither a BMP nor a PNG this host can read (" + why + ")";
        return false;
    }
    // A throw from resize becomes the false and `error` that the caller expects for a PNG it
    // cannot use.
    try {
        out.resize(png.width, png.height);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    for (size_t i = 0; i < size_t(png.width) * png.height; ++i) {
        const uint8_t* p = &png.rgba[4 * i];
        const uint32_t a = p[3];
        // Partial alpha is kept here, with the colour scaled to match and red in the lowest byte:
        // (200, 100, 0) at alpha 128 gives 100, 50 and 0, packed as 0x80003264.
        auto pre = [&](uint8_t c) { return uint32_t((c * a + 127) / 255); };
        out.pixels[i] = a << 24 | pre(p[2]) << 16 | pre(p[1]) << 8 | pre(p[0]);
    }
    return true;
}

GaugeBitmapFile GaugeBitmap(const EditorPicture& p, PaletteRules rules, const std::string& path) {
    const bool ours = rules == PaletteRules::Ours;
    // Index 3 is the alpha of pixel (0, 0); the width test keeps an empty picture from being
    // indexed.
    if (ours && p.width > 0 && p.rgba[3] != 0)
        throw HostError(Shown(path) + ": pixel (0, 0) is drawn; our pictures leave it see-through (entry 0), as check --profile ours "
                               "requires: clear it in the editor, or leave out --profile ours");
    draw::RgbImage image;
    image.width = p.width;
    image.height = p.height;
    image.rgb.resize(size_t(p.width) * p.height * 3);
    image.drawn.resize(size_t(p.width) * p.height);
    GaugeBitmapFile out;
    // One bit for each possible colour, 2 MB in all whatever the picture's size.
    std::vector<bool> seen(size_t(1) << 24);  // by 0xRRGGBB
    for (size_t i = 0; i < image.drawn.size(); ++i) {
        const uint8_t* px = &p.rgba[i * 4];
        image.drawn[i] = px[3] != 0;
        for (int k = 0; k < 3; ++k) image.rgb[i * 3 + k] = px[k];
        if (!image.drawn[i]) continue;
        // `auto` makes this a reference to the bit, not a bool, so the assignment below marks the
        // colour as seen. As a plain bool it would leave the bit unset and count repeated colours
        // again.
        auto colour = seen[uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]];
        out.colours_in += !colour;
        colour = true;
    }
    // The median cut's time grows with the colours it sorts: a photograph's hundreds of
    // thousands are first rounded to 5 bits a channel, less than the cut to 254 moves them.
    if (out.colours_in > MostColoursCut)
        for (uint8_t& v : image.rgb) v = uint8_t((v & 0xF8) | v >> 5);
    // The rounding above refills the low three bits from the top three, so 0 and 255 stay as they
    // are and 200 becomes 206. A dark (7, 7, 7) falls to black but stays drawn, as `drawn` was set
    // before. colours_in was counted before it too, so it tells of the picture's own colours.
    const draw::IndexedImage indexed = draw::quantise(image, {}, {}, ours ? draw::kOurPalette : draw::kFullPalette);
    std::set<uint8_t> used(indexed.pixels.begin(), indexed.pixels.end());
    used.insert(0);  // entry 0 is the see-through black, whether a pixel uses it or not
    out.file = draw::encodeBmp(indexed);
    out.entries = int(used.size());
    for (uint8_t e : indexed.pixels) out.see_through += e == 0;
    return out;
}

void WritePicturePng(const EditorPicture& p, const std::string& path) {
    Canvas canvas;
    canvas.resize(p.width, p.height);
    // Alpha is 0 or 255, so the straight colour is the premultiplied one.
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        const uint8_t* px = &p.rgba[i * 4];
        // A clear pixel is written as 0 whatever colour it still carries; (200, 100, 0) drawn
        // becomes 0xFF0064C8.
        canvas.pixels[i] = px[3] ? uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | 0xFF000000u : 0;
    }
    WritePng(canvas, path);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) { WriteOutputFile(path, bytes); }

}  // namespace gaugehost
