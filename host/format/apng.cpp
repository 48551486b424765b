#include "apng.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "read/text.h"

namespace gaugehost {

struct AnimationWriter::Frame {
    int x = 0, y = 0, w = 0, h = 0;
    bool over = false;             // blend over the frame before; else replace the rectangle
    std::vector<uint32_t> pixels;  // the new frame's rectangle, straight RGBA
    std::vector<uint8_t> keep;     // over: 1 where the pixel is what the frame before has
    std::vector<uint8_t> data;     // deflated, filtered rows
    uint32_t delay = 1;            // frame times; only the writing thread touches it
    bool done = false, ok = true;  // under the writer's mutex
};

namespace {

constexpr int Bpp = 4;  // bytes a pixel, RGBA
// Best for these pictures, measured: level 9 is 1 to 2 % smaller than the default (and
// shorter searches for matches lose as much); a larger memLevel and the filtered or
// run-length strategies come out larger.
constexpr int Level = 9, MemLevel = 8;
constexpr size_t MemoryBudget = size_t(512) << 20;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

template <int Type>
inline int Predict(int a, int b, int c) {
    if constexpr (Type == 0) return 0;
    if constexpr (Type == 1) return a;
    if constexpr (Type == 2) return b;
    if constexpr (Type == 3) return (a + b) >> 1;
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

inline uint32_t Cost(uint8_t d) { return d < 128 ? d : 256 - d; }

// One row under PNG filter `Type`: `raw` gets the bytes a decoder will see (what the next
// row predicts from), `out` their differences from the prediction; `prior` is the row above
// as written. A pixel marked in `keep` (null: none) may be written as it is or see-through;
// see-through, its colour is the prediction, so only its alpha byte can differ from it.
// Returns the usual cost of the row: its differences as signed bytes, summed.
template <int Type>
uint32_t FilterRow(const uint8_t* px, const uint8_t* keep, const uint8_t* prior, int w, uint8_t* raw, uint8_t* out) {
    uint32_t cost = 0;
    for (int i = 0; i < w; ++i) {
        const uint8_t* c = px + i * Bpp;
        uint8_t* r = raw + i * Bpp;
        int predicted[Bpp];
        uint32_t as_is = 0;
        for (int k = 0; k < Bpp; ++k) {
            const int a = i ? r[k - Bpp] : 0, b = prior[i * Bpp + k], cc = i ? prior[(i - 1) * Bpp + k] : 0;
            predicted[k] = Predict<Type>(a, b, cc);
            as_is += Cost(uint8_t(c[k] - predicted[k]));
        }
        // Written as it is only when opaque: over the same pixel that blends to itself.
        const bool clear = keep && keep[i] && !(c[3] == 255 && as_is <= Cost(uint8_t(-predicted[3])));
        for (int k = 0; k < Bpp; ++k) {
            r[k] = clear ? uint8_t(k < 3 ? predicted[k] : 0) : c[k];
            out[k + i * Bpp] = uint8_t(r[k] - predicted[k]);
        }
        cost += clear ? Cost(uint8_t(-predicted[3])) : as_is;
    }
    return cost;
}

using RowFilter = uint32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*);
constexpr RowFilter Filters[5] = {FilterRow<0>, FilterRow<1>, FilterRow<2>, FilterRow<3>, FilterRow<4>};

// A deflate stream kept from frame to frame, at one level.
class Stream {
public:
    explicit Stream(int level) {
        ok_ = deflateInit2(&z_, level, Z_DEFLATED, 15, MemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Stream() {
        if (ok_) deflateEnd(&z_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
        if (!ok_ || deflateReset(&z_) != Z_OK) return false;
        out.resize(deflateBound(&z_, uLong(in.size())));
        z_.next_in = const_cast<uint8_t*>(in.data());
        z_.avail_in = uInt(in.size());
        z_.next_out = out.data();
        z_.avail_out = uInt(out.size());
        const bool done = ::deflate(&z_, Z_FINISH) == Z_STREAM_END;
        out.resize(z_.total_out);
        return done;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

// What one thread needs to turn frames into deflated streams, kept from frame to frame.
class Deflater {
public:
    // The frame's rows unfiltered, or each under the filter of the lowest cost.
    void filter(const AnimationWriter::Frame& f, bool adaptive, std::vector<uint8_t>& rows) {
        const size_t n = size_t(f.w) * Bpp;
        rows.resize((n + 1) * f.h);
        zero_.assign(n, 0);
        raw_.resize(n * f.h);
        trial_raw_.resize(n);
        trial_.resize(n);
        const uint8_t* pixels = reinterpret_cast<const uint8_t*>(f.pixels.data());  // R, G, B, A in memory
        for (int j = 0; j < f.h; ++j) {
            const uint8_t* px = pixels + j * n;
            const uint8_t* keep = f.over ? &f.keep[size_t(j) * f.w] : nullptr;
            const uint8_t* prior = j ? &raw_[(j - 1) * n] : zero_.data();
            uint8_t* raw = &raw_[j * n];
            uint8_t* out = &rows[(n + 1) * j];
            out[0] = 0;
            uint32_t best = Filters[0](px, keep, prior, f.w, raw, out + 1);
            for (int type = 1; adaptive && type < 5; ++type) {
                const uint32_t cost = Filters[type](px, keep, prior, f.w, trial_raw_.data(), trial_.data());
                if (cost >= best) continue;
                best = cost;
                out[0] = uint8_t(type);
                std::memcpy(out + 1, trial_.data(), n);
                std::memcpy(raw, trial_raw_.data(), n);
            }
        }
    }

    // Both filterings are deflated fast and the smaller one again at the best level: the
    // fast sizes rank the two as the best do, at a fraction of the time. A rectangle of a
    // few pixels is not worth the trial.
    bool compress(AnimationWriter::Frame& f) {
        filter(f, false, plain_);
        if (f.w * f.h < 256) return best_.deflate(plain_, f.data);
        filter(f, true, filtered_);
        if (!fast_.deflate(plain_, f.data) || !fast_.deflate(filtered_, trial_)) return false;
        return best_.deflate(trial_.size() < f.data.size() ? filtered_ : plain_, f.data);
    }

private:
    Stream fast_{1}, best_{Level};
    std::vector<uint8_t> plain_, filtered_, raw_, zero_, trial_raw_, trial_;
};

}  // namespace

AnimationWriter::AnimationWriter() = default;

AnimationWriter::~AnimationWriter() { stop(); }

std::string AnimationWriter::failure() const {
    if (!failure_.empty()) return failure_;
    if (file_ && !file_->ok()) return file_->failure();
    return ok_ || !file_ ? "" : "cannot write " + Shown(path_);
}

std::string AnimationWriter::unfinished() const { return file_ ? file_->unfinished() : ""; }

void AnimationWriter::chunk(const char type[4], const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    Put32(head, uint32_t(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size) crc = crc32(crc, data, uInt(size));
    std::vector<uint8_t> tail;
    Put32(tail, uint32_t(crc));
    ok_ = ok_ && file_->write(head.data(), head.size());
    ok_ = ok_ && (size == 0 || file_->write(data, size));
    ok_ = ok_ && file_->write(tail.data(), tail.size());
    bytes_ += 12 + size;
}

bool AnimationWriter::open(const std::string& path, int width, int height, int fps, int threads) {
    if (file_ || width <= 0 || height <= 0 || fps < 1 || fps > 1000) return false;
    path_ = path;
    try {
        file_ = std::make_unique<OutputFile>(path);
    } catch (const HostError& e) {
        failure_ = e.what();
        return false;
    }
    ok_ = true;
    width_ = width;
    height_ = height;
    fps_ = fps;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ok_ = file_->write(signature, 8);
    bytes_ = 8;
    std::vector<uint8_t> ihdr;
    Put32(ihdr, uint32_t(width));
    Put32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    chunk("IHDR", ihdr.data(), ihdr.size());
    // The frame count is known at the end; finish() writes it here again.
    actl_at_ = bytes_;
    const uint8_t actl[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // frames, plays (0: loop for ever)
    chunk("acTL", actl, 8);
    last_.assign(size_t(width) * height, 0);
    rgba_.assign(last_.size(), 0);
    // A thread holds some four frames' worth of rows while it works, a waiting frame one and a
    // bit: within a budget that a 32-bit process can spare, however large the frame.
    const size_t frame_bytes = last_.size() * 4;
    const size_t fit = std::max<size_t>(1, MemoryBudget / (4 * frame_bytes));
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = int(std::min<size_t>(size_t(threads), fit));
    most_waiting_ = std::clamp<size_t>(MemoryBudget / (2 * frame_bytes), 2, size_t(threads) * 3);
    closing_ = false;
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    return ok_;
}

void AnimationWriter::work() {
    Deflater deflater;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return closing_ || !todo_.empty(); });
        if (todo_.empty()) return;
        Frame* f = todo_.front();
        todo_.pop_front();
        lock.unlock();
        const bool ok = deflater.compress(*f);
        lock.lock();
        f->ok = ok;
        f->done = true;
        frame_done_.notify_all();
    }
}

void AnimationWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

// The rectangle of rgba_ as the next frame, compared with last_.
void AnimationWriter::queue(int x, int y, int w, int h) {
    auto f = std::make_unique<Frame>();
    f->x = x;
    f->y = y;
    f->w = w;
    f->h = h;
    f->pixels.resize(size_t(w) * h);
    const bool first = added_ == 1;
    f->keep.assign(first ? 0 : f->pixels.size(), 0);
    f->over = !first;
    for (int j = 0; j < h; ++j) {
        const size_t at = size_t(y + j) * width_ + x;
        std::memcpy(&f->pixels[size_t(j) * w], &rgba_[at], size_t(w) * 4);
        if (first) continue;
        for (int i = 0; i < w; ++i) {
            const uint32_t now = rgba_[at + i];
            if (now == last_[at + i]) f->keep[size_t(j) * w + i] = 1;
            else if (now >> 24 != 255) f->over = false;  // blending it would mix in the pixel before
        }
    }
    if (!f->over) f->keep.clear();
    Frame* job = f.get();
    order_.push_back(std::move(f));
    {
        std::lock_guard lock(mutex_);
        todo_.push_back(job);
    }
    work_ready_.notify_one();
}

void AnimationWriter::write(Frame& f) {
    if (ok_ && !f.ok && failure_.empty()) failure_ = "cannot write " + Shown(path_) + ": a frame cannot be compressed";
    ok_ = ok_ && f.ok;
    std::vector<uint8_t> fctl;
    Put32(fctl, sequence_++);
    Put32(fctl, uint32_t(f.w));
    Put32(fctl, uint32_t(f.h));
    Put32(fctl, uint32_t(f.x));
    Put32(fctl, uint32_t(f.y));
    Put16(fctl, f.delay);
    Put16(fctl, uint32_t(fps_));
    fctl.push_back(0);                   // dispose: leave the frame as it is for the next
    fctl.push_back(f.over ? 1 : 0);  // blend: over the frame before, or replace the rectangle
    chunk("fcTL", fctl.data(), fctl.size());
    if (written_ == 0) {
        chunk("IDAT", f.data.data(), f.data.size());
    } else {
        std::vector<uint8_t> fdat;
        Put32(fdat, sequence_++);
        fdat.insert(fdat.end(), f.data.begin(), f.data.end());
        chunk("fdAT", fdat.data(), fdat.size());
    }
    ++written_;
}

// Writes the frames done, in order, but the last (whose delay may still grow) unless `all`;
// waits for the oldest while too many are waiting.
bool AnimationWriter::drain(bool all) {
    while (!order_.empty() && (all || order_.size() > 1)) {
        Frame& f = *order_.front();
        {
            std::unique_lock lock(mutex_);
            if (!f.done && !all && order_.size() <= most_waiting_) break;
            frame_done_.wait(lock, [&] { return f.done; });
        }
        write(f);
        order_.pop_front();
    }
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
        queue(0, 0, width_, height_);
        last_.swap(rgba_);
        return drain(false);
    }
    const size_t w = size_t(width_);
    auto same_row = [&](int j) { return std::memcmp(&rgba_[j * w], &last_[j * w], w * 4) == 0; };
    int top = 0, bottom = height_ - 1;
    while (top < height_ && same_row(top)) ++top;
    if (top == height_) {
        // Unchanged: the frame on screen stays one frame time longer, up to what fcTL can say,
        // then a frame of one unchanged pixel carries on.
        if (order_.back()->delay < 0xFFFF) {
            ++order_.back()->delay;
            return ok_;
        }
        queue(0, 0, 1, 1);
        return drain(false);
    }
    while (same_row(bottom)) --bottom;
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
    queue(left, top, right - left + 1, bottom - top + 1);
    last_.swap(rgba_);
    return drain(false);
}

bool AnimationWriter::finish() {
    if (!file_) return false;
    if (added_ == 0) ok_ = false;
    drain(true);
    stop();
    chunk("IEND", nullptr, 0);
    uint8_t actl[8];
    for (int s = 0; s < 4; ++s) actl[s] = uint8_t(uint32_t(written_) >> (24 - 8 * s));
    std::memset(actl + 4, 0, 4);
    ok_ = ok_ && file_->seek(actl_at_);
    const uint64_t bytes = bytes_;
    chunk("acTL", actl, 8);
    bytes_ = bytes;
    if (ok_) {
        try {
            file_->commit();
        } catch (const HostError& e) {
            failure_ = e.what();
            ok_ = false;
        }
    }
    if (failure_.empty()) failure_ = failure();
    file_.reset();
    return ok_;
}

}  // namespace gaugehost
