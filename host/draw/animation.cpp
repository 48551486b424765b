/*
 * Writes an animated PNG while holding back one compressed rectangle, the pending frame. A canvas
 * equal to the last one only lengthens the pending frame's delay; a different one sends the
 * pending frame to the file and takes its place, cut to the changed area. The holding back is
 * needed because a frame's delay is written ahead of its pixels. finish() sends out the last
 * pending frame, ends the file and goes back to fill in the frame count. Write and compression
 * errors gather in ok_, which stops all later writes once it is false.
 */
#include "animation.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gaugehost {

namespace {

constexpr int Bpp = 4;  // bytes a pixel, RGBA

// PNG stores integers high byte first: 258 becomes 00 00 01 02.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, as a decoder will. For a
// = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is taken.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One scanline under PNG filter `type`; `prior` is the line above, or null for the first.
void Filter(int type, const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= Bpp ? row[i - Bpp] : 0, b = prior ? prior[i] : 0, c = prior && i >= Bpp ? prior[i - Bpp] : 0;
        const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
        // The difference wraps at 256, which a decoder undoes by adding: 5 - 10 is stored as 251.
        out[i] = uint8_t(row[i] - predicted);
    }
}

// The usual choice: the filter whose output, read as signed bytes, sums smallest.
uint32_t Cost(const uint8_t* line, size_t n) {
    uint32_t sum = 0;
    // 251 stands for -5 and so costs 5, not 251.
    for (size_t i = 0; i < n; ++i) sum += line[i] < 128 ? line[i] : 256 - line[i];
    return sum;
}

}  // namespace

// Only closes the file. Without finish() it has no end chunk and its frame count is still 0.
AnimationWriter::~AnimationWriter() {
    if (file_) std::fclose(file_);
}

void AnimationWriter::chunk(const char type[4], const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    Put32(head, uint32_t(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // The checksum covers type and data but not the length. IEND has null data, for which zlib's
    // crc32 would return its starting value and lose the type's checksum, so the call is skipped.
    if (size) crc = crc32(crc, data, uInt(size));
    std::vector<uint8_t> tail;
    Put32(tail, uint32_t(crc));
    ok_ = ok_ && std::fwrite(head.data(), 1, head.size(), file_) == head.size();
    ok_ = ok_ && (size == 0 || std::fwrite(data, 1, size, file_) == size);
    ok_ = ok_ && std::fwrite(tail.data(), 1, tail.size(), file_) == tail.size();
    // 12 is the length, type and checksum, 4 bytes each.
    bytes_ += 12 + size;
}

bool AnimationWriter::open(const std::string& path, int width, int height, int fps) {
    if (file_ || width <= 0 || height <= 0 || fps < 1 || fps > 1000) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    ok_ = true;
    width_ = width;
    height_ = height;
    fps_ = fps;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ok_ = std::fwrite(signature, 1, 8, file_) == 8;
    bytes_ = 8;
    std::vector<uint8_t> ihdr;
    Put32(ihdr, uint32_t(width));
    Put32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    chunk("IHDR", ihdr.data(), ihdr.size());
    // The frame count is known at the end; finish() writes it here again.
    actl_at_ = std::ftell(file_);
    const uint8_t actl[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // frames, plays (0: loop for ever)
    chunk("acTL", actl, 8);
    last_.assign(size_t(width) * height, 0);
    rgba_.assign(last_.size(), 0);
    return ok_;
}

// Rows as they are, or each under the filter the usual rule picks.
void AnimationWriter::filter(int x, int y, int w, int h, bool adaptive) {
    const size_t n = size_t(w) * Bpp, stride = size_t(width_) * Bpp;
    filtered_.resize((n + 1) * h);
    trial_.resize(n);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(rgba_.data());  // R, G, B, A in memory
    for (int j = 0; j < h; ++j) {
        const uint8_t* row = pixels + (y + j) * stride + size_t(x) * Bpp;
        // A rectangle is decoded as an image of its own, so its top row has no line above, even
        // where the canvas has one. Other rows step back by the canvas's stride, not the
        // rectangle's width.
        const uint8_t* prior = j ? row - stride : nullptr;
        uint8_t* out = &filtered_[(n + 1) * j];
        out[0] = 0;
        std::memcpy(out + 1, row, n);
        if (!adaptive) continue;
        // The unfiltered row sets the mark, and a later type must be strictly cheaper to replace
        // it.
        uint32_t best = Cost(out + 1, n);
        for (int type = 1; type < 5; ++type) {
            Filter(type, row, prior, n, trial_.data());
            const uint32_t cost = Cost(trial_.data(), n);
            if (cost < best) {
                best = cost;
                out[0] = uint8_t(type);
                std::memcpy(out + 1, trial_.data(), n);
            }
        }
    }
}

bool AnimationWriter::deflate(std::vector<uint8_t>& out) {
    // compressBound gives the worst case, so the output has room; it is cut to the real size
    // afterwards.
    uLongf size = compressBound(uLong(filtered_.size()));
    out.resize(size);
    const bool done = compress2(out.data(), &size, filtered_.data(), uLong(filtered_.size()), Z_DEFAULT_COMPRESSION) == Z_OK;
    out.resize(size);
    return done;
}

void AnimationWriter::compress(int x, int y, int w, int h) {
    // Unfiltered rows deflate smaller where the frame is mostly flat colour (a gauge at its
    // own size), filtered ones where it is smooth (enlarged): every so often both are tried.
    if (++since_trial_ >= RetryFilters && w * h >= 64 * 64) {
        // The counter starts at RetryFilters, so the first large enough frame is tried. Frames
        // under 4096 pixels keep counting without resetting it, so a trial that is due waits for a
        // bigger one.
        since_trial_ = 0;
        std::vector<uint8_t> plain;
        filter(x, y, w, h, false);
        // Must be deflated before the second filter() call, which overwrites the shared filtered_
        // buffer.
        ok_ = deflate(plain) && ok_;
        filter(x, y, w, h, true);
        ok_ = deflate(pending_.data) && ok_;
        adaptive_ = pending_.data.size() < plain.size();
        if (!adaptive_) pending_.data.swap(plain);
    } else {
        filter(x, y, w, h, adaptive_);
        ok_ = deflate(pending_.data) && ok_;
    }
    pending_.x = x;
    pending_.y = y;
    pending_.w = w;
    pending_.h = h;
    pending_.delay = 1;
}

bool AnimationWriter::flush() {
    // A delay of 0 means that nothing is pending.
    if (!pending_.delay) return ok_;
    std::vector<uint8_t> fctl;
    // fcTL and fdAT share one run of sequence numbers, and IDAT has none: the first frame uses 0,
    // the second 1 and 2, the third 3 and 4.
    Put32(fctl, sequence_++);
    Put32(fctl, uint32_t(pending_.w));
    Put32(fctl, uint32_t(pending_.h));
    Put32(fctl, uint32_t(pending_.x));
    Put32(fctl, uint32_t(pending_.y));
    // The delay is a fraction of a second: 3 frame times at 18 a second are written as 3/18.
    Put16(fctl, pending_.delay);
    Put16(fctl, uint32_t(fps_));
    fctl.push_back(0);  // dispose: leave the frame as it is for the next
    fctl.push_back(0);  // blend: replace the rectangle's pixels
    chunk("fcTL", fctl.data(), fctl.size());
    if (written_ == 0) {
        chunk("IDAT", pending_.data.data(), pending_.data.size());
    } else {
        std::vector<uint8_t> fdat;
        Put32(fdat, sequence_++);
        fdat.insert(fdat.end(), pending_.data.begin(), pending_.data.end());
        chunk("fdAT", fdat.data(), fdat.size());
    }
    ++written_;
    pending_.delay = 0;
    return ok_;
}

bool AnimationWriter::add(const Canvas& frame) {
    if (!file_ || frame.width != width_ || frame.height != height_) return false;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const Rgba c = Unpremultiply(frame.pixels[i]);
        rgba_[i] = uint32_t(c.a) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
    }
    ++added_;
    if (added_ == 1) {
        // The first frame goes into IDAT, which must cover the whole image, so it is not cut down.
        compress(0, 0, width_, height_);
        last_.swap(rgba_);
        return ok_;
    }
    const size_t w = size_t(width_);
    auto same_row = [&](int j) { return std::memcmp(&rgba_[j * w], &last_[j * w], w * 4) == 0; };
    int top = 0, bottom = height_ - 1;
    while (top < height_ && same_row(top)) ++top;
    if (top == height_) {
        // Unchanged: the frame on screen stays one frame time longer, up to what fcTL can say.
        if (pending_.delay < 0xFFFF) {
            ++pending_.delay;
            return ok_;
        }
        // With the delay full, a new frame is begun that redraws the unchanged pixel at 0, 0, just
        // to carry further time.
        if (!flush()) return false;
        compress(0, 0, 1, 1);
        return ok_;
    }
    while (same_row(bottom)) --bottom;
    // Over the rows, left only shrinks and right only grows. Changes at column 3 in one row and
    // column 7 in another give 3 and 7, a width of 5.
    int left = width_, right = -1;
    for (int j = top; j <= bottom; ++j) {
        const uint32_t* a = &rgba_[j * w];
        const uint32_t* b = &last_[j * w];
        int i = 0;
        while (i < left && a[i] == b[i]) ++i;
        left = i;
        int k = width_ - 1;
        while (k > right && a[k] == b[k]) --k;
        right = k;
    }
    // The order matters: compress() overwrites the pending frame, so that goes out first, and it
    // reads rgba_, so the swap comes last.
    if (!flush()) return false;
    compress(left, top, right - left + 1, bottom - top + 1);
    last_.swap(rgba_);
    return ok_;
}

bool AnimationWriter::finish() {
    if (!file_) return false;
    // A file without a frame has no image data, so it counts as an error, though it is still
    // closed.
    if (added_ == 0) ok_ = false;
    // Has to come before the count is taken, as it adds the last frame to written_.
    flush();
    chunk("IEND", nullptr, 0);
    uint8_t actl[8];
    for (int s = 0; s < 4; ++s) actl[s] = uint8_t(uint32_t(written_) >> (24 - 8 * s));
    std::memset(actl + 4, 0, 4);
    ok_ = ok_ && std::fseek(file_, actl_at_, SEEK_SET) == 0;
    // The second acTL overwrites the first, which has the same size, so the file does not grow and
    // the byte count is put back.
    const uint64_t bytes = bytes_;
    chunk("acTL", actl, 8);
    bytes_ = bytes;
    ok_ = (std::fclose(file_) == 0) && ok_;
    file_ = nullptr;
    return ok_;
}

}  // namespace gaugehost
