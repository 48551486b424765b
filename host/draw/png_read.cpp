/*
 * Loads a whole file into memory, has stb decode it to RGBA, and copies the result into the
 * caller's picture, which keeps its old contents when reading or decoding fails.
 */
#include "png_read.h"

#include <cstdio>

// Static: no other part of the program sees this copy of stb's reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace gaugehost {

bool ReadPng(const std::string& path, RgbaPicture& picture, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot be read";
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    // A read may fill only part of the chunk, so just the n bytes it returned are appended.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        why = std::string("is not a PNG picture that can be read (") + stbi_failure_reason() + ")";
        return false;
    }
    picture.width = w;
    picture.height = h;
    // Copied because stb's buffer is freed next; size_t comes first so the product is not computed
    // in int.
    picture.rgba.assign(pixels, pixels + size_t(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace gaugehost
