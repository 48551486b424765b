// Animated PNG (APNG) output: frames of one size, a fixed number a second, looping, as every
// current browser plays them. Viewers that know only PNG show the first frame.
//
//     AnimationWriter out;
//     if (!out.open("flight.png", w, h, 18)) ...;   // frames a second
//     for (...) out.add(canvas);                    // one call per frame time
//     if (!out.finish()) ...;
//
// Frames are written as they come, so memory does not grow with the length. A frame that
// equals the one before lengthens that one's time on screen instead of being written again,
// and a frame that differs is written as the smallest rectangle that holds every changed
// pixel, drawn over the frame before (no blending), so each frame decodes to exactly the
// canvas given. Pixels are written as straight RGBA, as WritePng writes a canvas. Deflate is
// zlib's, at its default level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "raster.h"

namespace gaugehost {

class AnimationWriter {
public:
    AnimationWriter() = default;
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // False when the file cannot be made; fps from 1 to 1000.
    bool open(const std::string& path, int width, int height, int fps);
    // The next frame; the canvas must have the size given to open(). False on a write error.
    bool add(const Canvas& frame);
    // Writes what is pending and closes the file; false on a write error.
    bool finish();

    int frames_added() const { return added_; }
    int frames_written() const { return written_; }
    uint64_t bytes() const { return bytes_; }

private:
    struct Pending {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> data;  // deflated, filtered rows
        uint32_t delay = 0;         // frame times
    };
    void chunk(const char type[4], const uint8_t* data, size_t size);
    void filter(int x, int y, int w, int h, bool adaptive);
    bool deflate(std::vector<uint8_t>& out);
    void compress(int x, int y, int w, int h);
    bool flush();

    FILE* file_ = nullptr;
    bool ok_ = false;
    int width_ = 0, height_ = 0, fps_ = 0;
    int added_ = 0, written_ = 0;
    uint32_t sequence_ = 0;
    uint64_t bytes_ = 0;
    long actl_at_ = 0;
    // Straight RGBA, R in the low byte: the frame written last, and the new one.
    std::vector<uint32_t> last_, rgba_;
    static constexpr int RetryFilters = 32;  // frames between trials of both row filterings
    int since_trial_ = RetryFilters;
    bool adaptive_ = false;
    std::vector<uint8_t> filtered_, trial_;
    Pending pending_;
};

}  // namespace gaugehost
