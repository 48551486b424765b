#include "video.h"

#include <windows.h>

#include <cctype>

#include "read/text.h"

namespace gaugehost {

namespace {

struct Format {
    const char* extension;
    // ffmpeg's options for the output: each keeps thin needles and lettering sharp.
    std::vector<std::string> options;
};

// MP4: H.264 at a quality where edges do not ring, tuned for flat drawn pictures; colour at
// half resolution (4:2:0), as every player and browser wants it, and so an even size.
// WebM: VP9 with colour at full resolution (4:4:4), which browsers play: the sharpest video.
// GIF: one palette made for the whole clip, each frame's changed rectangle alone redrawn.
// WebP: lossy at quality 90, the size of a GIF at much better colour.
const Format Formats[] = {
    {".mp4", {"-c:v", "libx264", "-preset", "slow", "-crf", "16", "-tune", "animation", "-pix_fmt", "yuv420p", "-vf",
              "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-movflags", "+faststart"}},
    {".webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv444p", "-crf", "24", "-b:v", "0", "-row-mt", "1", "-deadline", "good",
               "-cpu-used", "4"}},
    {".gif", {"-filter_complex", "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=diff_mode=rectangle", "-loop", "0"}},
    {".webp", {"-c:v", "libwebp_anim", "-quality", "90", "-loop", "0"}},
};

const Format* FormatOf(const std::string& path) {
    for (const Format& f : Formats) {
        const std::string e = f.extension;
        if (path.size() < e.size()) continue;
        bool same = true;
        for (size_t i = 0; i < e.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(path[path.size() - e.size() + i])) == e[i];
        if (same) return &f;
    }
    return nullptr;
}

const char* const HowToInstall = "install it (Debian: apt-get install ffmpeg; Windows: put ffmpeg.exe on PATH) or name it with GAUGEHOST_FFMPEG";

}  // namespace

bool IsVideoFile(const std::string& path) { return FormatOf(path) != nullptr; }

std::string FindFfmpeg(const std::string& output) {
    char named[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableA("GAUGEHOST_FFMPEG", named, sizeof named);
    if (n > 0 && n < sizeof named) {
        if (ProgramExists(named)) return named;
        throw HostError(Shown(output) + " is made by ffmpeg, but GAUGEHOST_FFMPEG names " + named + ", which is not there: " + HowToInstall);
    }
    char found[MAX_PATH];
    if (SearchPathA(nullptr, "ffmpeg", ".exe", MAX_PATH, found, nullptr)) return found;
    // Wine's PATH holds Windows folders only; Debian's ffmpeg starts by its Linux path.
    for (const char* linux_ffmpeg : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"})
        if (IsUnixProgram(linux_ffmpeg) && ProgramExists(linux_ffmpeg)) return linux_ffmpeg;
    throw HostError(Shown(output) + " is made by ffmpeg, which is not installed: " + HowToInstall);
}

void VideoWriter::open(const std::string& ffmpeg, const std::string& path, const std::string& shown, int width, int height, int fps) {
    path_ = shown;
    const bool unix_ffmpeg = IsUnixProgram(ffmpeg);
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
    if (unix_ffmpeg) args.push_back("-nostdin");  // its input is the named pipe, not the terminal
    for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba"}) args.push_back(a);
    args.insert(args.end(), {"-s", std::to_string(width) + "x" + std::to_string(height), "-r", std::to_string(fps), "-i", Program::Input});
    const Format* format = FormatOf(path);
    args.insert(args.end(), format->options.begin(), format->options.end());
    args.push_back(unix_ffmpeg ? UnixPath(path) : path);
    std::string error;
    if (!ffmpeg_.start(ffmpeg, args, error)) throw HostError("cannot write " + Shown(shown) + ": " + ffmpeg + ": " + error);
    rgba_.resize(size_t(width) * height * 4);
}

void VideoWriter::add(const Canvas& frame) {
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const Rgba c = Unpremultiply(frame.pixels[i]);
        uint8_t* p = &rgba_[i * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    if (!ffmpeg_.write(rgba_.data(), rgba_.size())) {
        ffmpeg_.finish();
        throw HostError("cannot write " + Shown(path_) + ": ffmpeg stopped reading the frames");
    }
}

void VideoWriter::finish() {
    if (!ffmpeg_.finish()) throw HostError("cannot write " + Shown(path_) + ": ffmpeg failed (its message, if any, is above)");
}

}  // namespace gaugehost
