// Video, GIF and animated WebP of a run, made by ffmpeg from the frames handed to it as they
// are drawn, through video_pipe.h. The animated PNG (apng.h) needs none of this.
#pragma once

#include <string>
#include <vector>

#include "draw/raster.h"
#include "format/host_error.h"
#include "format/video_pipe.h"

namespace gaugehost {

// Whether `path` asks for one of them, by its extension: .mp4, .webm, .gif or .webp.
bool IsVideoFile(const std::string& path);

// The ffmpeg to run: the one GAUGEHOST_FFMPEG names, else ffmpeg.exe on PATH, else under
// Wine the Linux one (/usr/bin/ffmpeg, /usr/local/bin/ffmpeg). Throws HostError with one
// line on how to get it when there is none.
std::string FindFfmpeg(const std::string& output);

class VideoWriter {
public:
    // Each throws HostError naming the file, `shown` (ffmpeg writes `path`).
    void open(const std::string& ffmpeg, const std::string& path, const std::string& shown, int width, int height, int fps);
    void add(const Canvas& frame);
    void finish();

private:
    Program ffmpeg_;
    std::string path_;
    std::vector<uint8_t> rgba_;
};

}  // namespace gaugehost
