#include "png.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "format/output_file.h"
#include "read/text.h"

namespace gaugehost {

namespace {

// The eight bytes every PNG file starts with, as stb_image tests them.
bool HasPngSignature(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

// stb_image takes an int for the size.
bool Fits(size_t size, std::string& why) {
    if (size <= size_t(INT_MAX)) return true;
    why = "larger than 2 GiB";
    return false;
}

// The file as stb_image reads it through callbacks. Given the bytes in memory it skips a
// chunk by adding the chunk's length to its pointer unchecked, so a length past the end of
// the file points outside it (and on 32 bits can come round to before its end, where it
// reads on); through these it skips by asking, and never goes past the end.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int Read(void* user, char* out, int n) {
    Source& s = *static_cast<Source*>(user);
    const size_t count = std::min(s.size - s.at, size_t(std::max(n, 0)));
    std::memcpy(out, s.data + s.at, count);
    s.at += count;
    return int(count);
}

void Skip(void* user, int n) {
    Source& s = *static_cast<Source*>(user);
    s.at = n < 0 ? s.at - std::min(s.at, size_t(-int64_t(n))) : s.at + std::min(s.size - s.at, size_t(n));
}

int Eof(void* user) {
    const Source& s = *static_cast<const Source*>(user);
    return s.at >= s.size;
}

const stbi_io_callbacks Callbacks = {Read, Skip, Eof};

// stb_image's reason, which some of its ways out leave unset.
std::string Reason() {
    const char* why = stbi_failure_reason();
    return why && *why ? why : "damaged, or cut short";
}

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A PNG without its empty IDAT chunks, which hold nothing: stb_image copies the data of the
// first one into a buffer it has not made yet. Empty when there are none, to use the file as
// it is; the walk stops at a chunk that does not fit the file, and leaves that to stb_image.
std::vector<uint8_t> WithoutEmptyData(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    size_t at = 8, kept = 0;
    while (size - at >= 12) {
        const uint32_t length = Big32(data + at);
        if (length > size - at - 12) break;
        if (length == 0 && std::memcmp(data + at + 4, "IDAT", 4) == 0) {
            out.insert(out.end(), data + kept, data + at);
            kept = at + 12;
        }
        at += 12 + size_t(length);
    }
    if (kept) out.insert(out.end(), data + kept, data + size);
    return out;
}

// Whether a chunk before IEND claims more bytes than the file has left. stb_image makes room
// for an IDAT chunk's claimed length before it reads it, so a 4 by 4 picture that claims 2 GiB
// of data would take that much memory to be refused.
bool ChunkRunsPastEnd(const uint8_t* data, size_t size) {
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = Big32(data + at);
        if (length > size - at - 12) return true;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return false;
        at += 12 + size_t(length);
    }
    return false;
}

}  // namespace

bool PictureSize(const uint8_t* data, size_t size, int& width, int& height, std::string& why) {
    if (!Fits(size, why)) return false;
    int channels = 0;
    Source source{data, size};
    if (stbi_info_from_callbacks(&Callbacks, &source, &width, &height, &channels)) return true;
    why = Reason();
    return false;
}

bool DecodePicture(const uint8_t* data, size_t size, PictureKinds kinds, DecodedPicture& out, std::string& why) {
    if (!Fits(size, why)) return false;
    if (kinds == PictureKinds::PngOnly && !HasPngSignature(data, size)) {
        why = "unknown image type";
        return false;
    }
    if (HasPngSignature(data, size) && ChunkRunsPastEnd(data, size)) {
        why = "damaged, or cut short: a chunk runs past the end of the file";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    const std::vector<uint8_t> cleaned = HasPngSignature(data, size) ? WithoutEmptyData(data, size) : std::vector<uint8_t>();
    Source source = cleaned.empty() ? Source{data, size} : Source{cleaned.data(), cleaned.size()};
    stbi_uc* pixels = stbi_load_from_callbacks(&Callbacks, &source, &w, &h, &channels, 4);
    if (!pixels) {
        why = Reason();
        return false;
    }
    out.width = w;
    out.height = h;
    out.channels = channels;
    out.rgba.assign(pixels, pixels + size_t(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

void WritePng(const Canvas& canvas, const std::string& path) {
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
    if (!png) throw HostError("cannot write " + Shown(path) + ": the picture cannot be compressed");
    try {
        WriteOutputFile(path, png, size_t(length));
    } catch (...) {
        STBIW_FREE(png);
        throw;
    }
    STBIW_FREE(png);
}

}  // namespace gaugehost
