// Picture files the host reads and writes besides a module's own, each of them a BMP
// (format/bmp.h) or a PNG (format/png.h): pictures between an image editor and a gauge
// module, a picture stored to compare a frame with, and a panel's background.
//
// Between an editor and a module: a PNG (or any picture stb_image reads) made into an 8-bit
// bitmap file the host draws, and a bitmap made back into a PNG with its see-through pixels
// clear, for editing.
//
//     EditorPicture p = ReadPicture("needle.png");      // throws HostError naming the file
//     WriteFile("needle.bmp", GaugeBitmap(p, PaletteRules::Ours, "needle.png").file);
//
// What is see-through, on the way in:
//   - a .bmp is read as the host reads a module's picture (read/bitmap.h): colour-table entry
//     0, or pure black in a true-colour one;
//   - a picture with an alpha channel: its clear pixels. The host draws a pixel wholly or not
//     at all, so a partly clear pixel is laid over black, the way our picture generator
//     smooths its edges: drawn when at least half opaque, else see-through. Within 1/16 of
//     clear or opaque that changes nothing a person sees; further from both it is done only
//     at an edge, within EdgeReach pixels of a clear pixel (alpha below NearlyClear) or of
//     the picture's border. Such a pixel elsewhere (a glass, a soft shadow, a glow) is refused
//     unless the caller asks to flatten, since the host cannot show it as drawn;
//   - a picture without an alpha channel: pure black, as in a true-colour bitmap.
// On the way out, a see-through pixel is entry 0 of the bitmap and wholly clear in a PNG.
//
// The palette: the picture generator's reducer (resources/draw/palette.h), median cut when
// the colours do not fit. Contract rules: entry 0 black, up to 254 colours, drawn black in
// entry 255. Ours: the rules our modules' pictures keep (check --profile ours): entries 1 to
// 127 the colours, 128 to 255 black, drawn black in entry 128, and pixel (0, 0) see-through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "draw/raster.h"
#include "format/host_error.h"

namespace gaugehost {

constexpr int EdgeReach = 2;       // pixels from a clear pixel that a partly clear one may lie
constexpr int NearlyClear = 16;    // alpha below this is as good as clear,
constexpr int NearlyOpaque = 240;  // and from this up as good as opaque

// Straight RGBA, top row first, every alpha 0 or 255 once read; see-through pixels are
// (0, 0, 0, 0).
struct EditorPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool had_alpha = false;   // a channel of its own: else pure black is see-through
    size_t partly_clear = 0;  // pixels the file held neither wholly clear nor opaque
};

// Reads `path` as given; refuses, naming it, a file that cannot be read, a picture larger
// than the host draws (LargestBitmapSide a side) or one whose partly clear pixels the host
// cannot show (unless `flatten`). The result holds only alpha 0 and 255.
EditorPicture ReadPicture(const std::string& path, bool flatten = false);
// The same with the file's bytes, read from `path` already.
EditorPicture PictureFromBytes(const std::string& bytes, const std::string& path, bool flatten = false);

// The picture exactly as the file holds it, alpha and all, nothing settled: for comparing a
// drawn frame pixel for pixel with a stored PNG. False, with `why` saying so, for a file that
// cannot be read or decoded.
bool ReadPictureExactly(const std::string& path, EditorPicture& picture, std::string& why);

enum class PaletteRules { Contract, Ours };

struct GaugeBitmapFile {
    std::vector<uint8_t> file;  // a whole .bmp, file header included
    size_t colours_in = 0;      // distinct drawn colours of the picture
    int entries = 0;            // colour-table entries its pixels use, entry 0 included
    size_t see_through = 0;     // pixels of entry 0
};

// Throws HostError naming `path` where the rules cannot be kept (ours: pixel (0, 0) drawn).
GaugeBitmapFile GaugeBitmap(const EditorPicture& picture, PaletteRules rules, const std::string& path);
// Writes the picture as a PNG file: see-through pixels clear, the others opaque.
void WritePicturePng(const EditorPicture& picture, const std::string& path);  // HostError naming it

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);  // HostError naming it

// A panel's background: a .bmp file (every kind read/bitmap.h reads) or a .png (8 bits a
// channel, any colour type) as an opaque-or-not premultiplied canvas; a palettised or
// true-colour BMP is opaque throughout. False with `error` saying why, for the caller to
// name the file.
bool ReadBackground(const std::string& path, Canvas& out, std::string& error);
bool BackgroundFromBytes(const std::string& bytes, Canvas& out, std::string& error);

}  // namespace gaugehost
