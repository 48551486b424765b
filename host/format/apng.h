// Animated PNG (APNG) output: frames of one size, a fixed number a second, looping, as every
// current browser plays them. Viewers that know only PNG show the first frame.
//
//     AnimationWriter out;
//     if (!out.open("flight.png", w, h, 18)) ...;   // frames a second
//     for (...) out.add(canvas);                    // one call per frame time
//     if (!out.finish()) ...;
//
// Every frame decodes to exactly the canvas given, as straight RGBA (as WritePng writes a
// canvas). A frame that equals the one before lengthens that one's time on screen instead
// of being written again. A frame that differs is written as the smallest rectangle that
// holds every changed pixel. Where every changed pixel is opaque, the rectangle is blended
// over the frame before, and the pixels in it that did not change are see-through, given
// whatever colour the row's filter predicts there, so that they cost next to nothing; else
// the rectangle replaces what was there. Each frame is deflated twice, its rows unfiltered
// and under the filter each row's bytes favour, and the smaller kept: unfiltered wins on
// flat colour (a gauge at its own size), filtered on smooth shading (enlarged).
//
// Frames are deflated on every core, each as its own stream, and written in order as they
// are done; at most a few frames a core wait in memory, fewer threads and frames when the
// frames are large, so memory grows neither with the length nor past some 512 MiB.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "draw/raster.h"
#include "format/output_file.h"

namespace gaugehost {

class AnimationWriter {
public:
    AnimationWriter();
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // False when the file cannot be made; fps from 1 to 1000. `threads` 0: one a core. The
    // clip is written as an OutputFile (format/output_file.h): under `path` only once whole.
    bool open(const std::string& path, int width, int height, int fps, int threads = 0);
    // The next frame; the canvas must have the size given to open(). False on a write error.
    bool add(const Canvas& frame);
    // Writes what is pending and gives the file its name; false on a write error.
    bool finish();
    // What went wrong, naming the file ("cannot write flight.png: disk full"); empty while
    // nothing has.
    std::string failure() const;
    // Where the clip is written until it is whole; empty when none is open.
    std::string unfinished() const;

    int frames_written() const { return written_; }
    uint64_t bytes() const { return bytes_; }

    struct Frame;  // one frame's rectangle on its way to the file

private:
    void chunk(const char type[4], const uint8_t* data, size_t size);
    void queue(int x, int y, int w, int h);
    void write(Frame& f);
    bool drain(bool all);
    void work();
    void stop();

    std::string path_, failure_;
    std::unique_ptr<OutputFile> file_;
    bool ok_ = false;
    int width_ = 0, height_ = 0, fps_ = 0;
    int added_ = 0, written_ = 0;
    uint32_t sequence_ = 0;
    uint64_t bytes_ = 0;
    long actl_at_ = 0;
    // Straight RGBA, R in the low byte: the frame before, and the new one.
    std::vector<uint32_t> last_, rgba_;

    // Frames in the order they are written; the last one's delay may still grow.
    std::deque<std::unique_ptr<Frame>> order_;
    size_t most_waiting_ = 0;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_ready_, frame_done_;
    std::deque<Frame*> todo_;
    bool closing_ = false;
};

}  // namespace gaugehost
