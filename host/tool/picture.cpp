// gaugehost picture: a picture from an image editor made into a bitmap the host draws, or a
// module's bitmap made into a PNG to edit (format/picture_file.h has the rules).
#include <cstdio>

#include "command.h"
#include "format/picture_file.h"
#include "read/text.h"

namespace gaugehost::tool {

namespace {

// Gives the extension in lower case with its dot, so FACE.PNG yields ".png". A dot before the last
// slash or backslash belongs to a folder name: "set.v2/face" yields "".
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot));
}

std::string Pixels(size_t n) { return std::to_string(n) + (n == 1 ? " pixel" : " pixels"); }

}  // namespace

// The output's extension alone picks the direction, whatever the input is called. Every usage
// check stands before ReadPicture, so a wrong option ends the command before the picture is read
// or anything is written.
int ConvertPicture(const Args& a) {
    Need(a, 1, "one picture");
    const std::string& in = a.positional[0];
    if (a.output.empty()) throw UsageError("picture wants -o OUT.bmp or -o OUT.png");
    const std::string kind = Extension(a.output);
    if (kind != ".bmp" && kind != ".png")
        throw UsageError("picture writes a .bmp (for a module) or a .png (to edit), not '" + a.output + "'");
    if (kind == ".png" && a.ours_palette) throw UsageError("--profile ours is for a .bmp; a .png keeps every colour");

    const EditorPicture p = ReadPicture(in, a.flatten);
    // Each note brings its own leading "; ", so the text can be appended to either result line and
    // adds nothing when empty.
    std::string notes;
    if (!p.had_alpha) notes += "; no alpha channel in " + in + ": pure black taken as see-through";
    if (p.partly_clear) notes += "; " + Pixels(p.partly_clear) + " partly see-through laid over black";
    const std::string size = std::to_string(p.width) + " by " + std::to_string(p.height);

    if (kind == ".png") {
        WritePicturePng(p, a.output);
        size_t clear = 0;
        // Pixels are four bytes with alpha last, so alpha sits at 3, 7, 11 and so on; only a value
        // of 0 counts as clear.
        for (size_t i = 3; i < p.rgba.size(); i += 4) clear += p.rgba[i] == 0;
        std::printf("%s: %s, %s see-through (clear)%s\n", Shown(a.output).c_str(), size.c_str(), Pixels(clear).c_str(), notes.c_str());
        return 0;
    }
    const GaugeBitmapFile b = GaugeBitmap(p, a.ours_palette ? PaletteRules::Ours : PaletteRules::Contract, in);
    WriteFile(a.output, b.file);
    // Entry 0 is kept for see-through, so it holds no picture colour: with 128 entries, 127
    // colours are reported as kept exactly and 128 as reduced to 127.
    const int colour_entries = b.entries - 1;
    const std::string colours = b.colours_in > size_t(colour_entries)
                                    ? std::to_string(b.colours_in) + " colours reduced by median cut to " + std::to_string(colour_entries) + " entries"
                                    : std::to_string(b.colours_in) + " colours, each kept exactly";
    std::printf("%s: %s, 8 bits a pixel, %s; entry 0, the see-through black, for %s%s%s\n", Shown(a.output).c_str(), size.c_str(),
                colours.c_str(), Pixels(b.see_through).c_str(),
                a.ours_palette ? "; our palette: entries 1 to 127 the colours, 128 to 255 black" : "", notes.c_str());
    return 0;
}

}  // namespace gaugehost::tool
