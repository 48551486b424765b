/*
 * Reads an animated PNG into a list of full-size RGBA frames. ReadAnimation walks the chunks in
 * file order, checks their CRCs and gathers compressed bytes from IDAT and fdAT; when the next
 * fcTL or IEND shows that a frame is complete, the bytes are inflated, unfiltered and copied onto
 * a canvas that persists from frame to frame. A failure sets error and returns what was read so
 * far. Success leaves error untouched, so the caller has to pass it in empty.
 */
#include "apng_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool Inflate(const std::vector<uint8_t>& in, size_t expected, std::vector<uint8_t>& out) {
    out.resize(expected);
    uLongf size = uLongf(expected);
    // size goes in as the room available and comes back as the bytes written. Data that is too
    // long makes uncompress fail, and data that is too short is caught by the comparison.
    return uncompress(out.data(), &size, in.data(), uLong(in.size())) == Z_OK && size == expected;
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // The order of the tests settles ties, left before above before upper left, and must match the
    // encoder's. For a = 10, b = 20, c = 15, p is 15 and c is nearest.
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

bool Unfilter(std::vector<uint8_t>& raw, int w, int h, std::vector<uint8_t>& out) {
    const size_t n = size_t(w) * 4;
    out.assign(n * h, 0);
    for (int j = 0; j < h; ++j) {
        // Each row of raw starts with its filter type, so rows are n + 1 bytes apart there but n
        // apart in out.
        const uint8_t type = raw[(n + 1) * j];
        const uint8_t* in = &raw[(n + 1) * j + 1];
        uint8_t* row = &out[n * j];
        const uint8_t* prior = j ? row - n : nullptr;
        for (size_t i = 0; i < n; ++i) {
            // Neighbours are taken from decoded output, not from raw. Four bytes back is the same
            // channel of the pixel to the left; outside the image they count as 0.
            const int a = i >= 4 ? row[i - 4] : 0, b = prior ? prior[i] : 0, c = prior && i >= 4 ? prior[i - 4] : 0;
            int p = 0;
            switch (type) {
            case 0: p = 0; break;
            case 1: p = a; break;
            case 2: p = b; break;
            case 3: p = (a + b) / 2; break;
            case 4: p = Paeth(a, b, c); break;
            default: return false;
            }
            // The sum wraps modulo 256, as PNG filters require: 200 + 100 gives 44.
            row[i] = uint8_t(in[i] + p);
        }
    }
    return true;
}

struct Control {
    uint32_t w, h, x, y, delay, den;
    uint8_t dispose, blend;
};

}  // namespace

Animation ReadAnimation(const std::string& path, std::string& error) {
    Animation a;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() < 8 || std::memcmp(d.data(), signature, 8) != 0) {
        error = "not a PNG file";
        return a;
    }
    std::vector<uint8_t> canvas, data, pixels, raw;
    Control control{};
    bool have_control = false, have_actl = false;
    uint32_t sequence = 0;
    // Finishes the frame described by control. Before the first fcTL there is none, and it
    // succeeds without doing anything. The failing returns use the comma operator to set error and
    // then yield false.
    auto compose = [&]() -> bool {
        if (!have_control) return true;
        if (control.x + control.w > uint32_t(a.width) || control.y + control.h > uint32_t(a.height)) return error = "frame outside the image", false;
        if (control.dispose != 0 || control.blend != 0) return error = "dispose or blend other than the writer uses", false;
        if (!Inflate(data, (size_t(control.w) * 4 + 1) * control.h, raw) || !Unfilter(raw, control.w, control.h, pixels))
            return error = "bad frame data", false;
        for (uint32_t j = 0; j < control.h; ++j)
            std::memcpy(&canvas[((control.y + j) * a.width + control.x) * 4], &pixels[j * control.w * 4], control.w * 4);
        // A frame is repeated once per delay unit, so a delay of 3 adds three equal frames. A
        // delay of 0 adds none, though its pixels stay on the canvas for later ones.
        for (uint32_t k = 0; k < control.delay; ++k) a.frames.push_back(canvas);
        data.clear();
        have_control = false;
        return true;
    };
    // Twelve bytes are the length, type and CRC around a chunk's data, the least a chunk can take.
    for (size_t i = 8; i + 12 <= d.size();) {
        const uint32_t length = Be32(&d[i]);
        if (i + 12 + length > d.size()) {
            error = "chunk runs past the end";
            return a;
        }
        const std::string type(reinterpret_cast<const char*>(&d[i + 4]), 4);
        const uint8_t* c = &d[i + 8];
        // The CRC covers the type and the data but not the length field.
        if (crc32(crc32(0, &d[i + 4], 4), c, length) != Be32(c + length)) {
            error = "bad CRC in " + type;
            return a;
        }
        if (type == "IHDR") {
            a.width = int(Be32(c));
            a.height = int(Be32(c + 4));
            if (c[8] != 8 || c[9] != 6 || c[12] != 0) {
                error = "not 8-bit RGBA without interlace";
                return a;
            }
            canvas.assign(size_t(a.width) * a.height * 4, 0);
        } else if (type == "acTL") {
            have_actl = true;
            a.declared = Be32(c);
            a.plays = Be32(c + 4);
        } else if (type == "fcTL" || type == "fdAT") {
            // fcTL and fdAT share one counter that starts at 0.
            if (Be32(c) != sequence++) {
                error = "sequence numbers out of order";
                return a;
            }
            if (type == "fdAT") {
                // Skips the sequence number, leaving the same kind of compressed bytes that IDAT
                // holds.
                data.insert(data.end(), c + 4, c + length);
            } else {
                if (!compose()) return a;
                // Must follow compose(), which still needs the previous frame's control and data.
                control = {Be32(c + 4), Be32(c + 8), Be32(c + 12), Be32(c + 16), Be16(c + 20), Be16(c + 22), c[24], c[25]};
                have_control = true;
                a.delay_dens.push_back(control.den);
                ++a.frames_written;
            }
        } else if (type == "IDAT") {
            data.insert(data.end(), c, c + length);
        } else if (type == "IEND") {
            // No fcTL follows the last frame, so it is completed here.
            if (!compose()) return a;
            if (!have_actl) error = "no acTL: not animated";
            return a;
        }
        i += 12 + length;
    }
    error = "no IEND";
    return a;
}
