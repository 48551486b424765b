#include "png.h"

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

}  // namespace

bool PictureSize(const uint8_t* data, size_t size, int& width, int& height, std::string& why) {
    if (!Fits(size, why)) return false;
    int channels = 0;
    if (stbi_info_from_memory(data, int(size), &width, &height, &channels)) return true;
    why = stbi_failure_reason();
    return false;
}

bool DecodePicture(const uint8_t* data, size_t size, PictureKinds kinds, DecodedPicture& out, std::string& why) {
    if (!Fits(size, why)) return false;
    if (kinds == PictureKinds::PngOnly && !HasPngSignature(data, size)) {
        why = "unknown image type";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (!pixels) {
        why = stbi_failure_reason();
        return false;
    }
    out.width = w;
    out.height = h;
    out.channels = channels;
    out.rgba.assign(pixels, pixels + size_t(w) * h * 4);
    stbi_image_free(pixels);
    return true;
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

}  // namespace gaugehost
