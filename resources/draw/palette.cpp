/*
 * Turns RGB pictures into 8-bit indexed ones in two ways. quantise counts the drawn colours,
 * reserves entries for kept colours and single pixels, reduces the rest by median cut if they do
 * not fit, and then maps each drawn pixel to an entry. greyRamp instead uses a fixed grey palette
 * and stores brightness as the index. In both, undrawn pixels keep kOutsideEntry.
 */
#include "palette.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace draw {
namespace {

// k is 0 for red, 1 for green and 2 for blue.
int channel(uint32_t c, int k) { return int(c >> (16 - 8 * k)) & 0xFF; }

long distance2(uint32_t a, uint32_t b) {
    long d = 0;
    for (int k = 0; k < 3; ++k) {
        long e = channel(a, k) - channel(b, k);
        d += e * e;
    }
    return d;
}

struct Count {
    uint32_t colour;
    long pixels;
};

// Median cut over `colours` into at most `boxes` representatives.
std::vector<uint32_t> medianCut(std::vector<Count> colours, int boxes) {
    // A half-open slice of `colours`. The slices stay adjacent and together cover the whole
    // vector; a split sorts only inside its own slice, so the others remain valid.
    struct Range {
        size_t begin, end;
    };
    auto spread = [&](const Range& r, int k) {
        int lo = 255, hi = 0;
        for (size_t i = r.begin; i < r.end; ++i) {
            lo = std::min(lo, channel(colours[i].colour, k));
            hi = std::max(hi, channel(colours[i].colour, k));
        }
        return hi - lo;
    };
    // On a tie the earlier channel wins, red before green before blue.
    auto widest = [&](const Range& r) {
        int best = 0;
        for (int k = 1; k < 3; ++k)
            if (spread(r, k) > spread(r, best)) best = k;
        return best;
    };
    auto weight = [&](const Range& r) {
        long n = 0;
        for (size_t i = r.begin; i < r.end; ++i) n += colours[i].pixels;
        return n;
    };

    std::vector<Range> ranges{{0, colours.size()}};
    while (int(ranges.size()) < boxes) {
        // Split the box whose colours spread widest, weighted by how many pixels it holds.
        int pick = -1;
        double best = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].end - ranges[i].begin < 2) continue;
            // The square root damps the pixel count: a spread of 100 over 400 pixels scores 2000,
            // while a spread of 200 over 25 pixels scores 1000.
            double score = spread(ranges[i], widest(ranges[i])) * std::sqrt(double(weight(ranges[i])));
            if (score > best) best = score, pick = int(i);
        }
        // No slice holds two different colours any more, so the result has fewer than `boxes`
        // entries.
        if (pick < 0) break;
        Range r = ranges[pick];
        int k = widest(r);
        // Equal channel values fall back to the whole colour. The order is then fully determined
        // and the palette does not depend on how std::sort treats ties.
        std::sort(colours.begin() + r.begin, colours.begin() + r.end, [k](const Count& a, const Count& b) {
            return channel(a.colour, k) != channel(b.colour, k) ? channel(a.colour, k) < channel(b.colour, k)
                                                                : a.colour < b.colour;
        });
        // The cut falls after the colour that brings the running count to half the pixels. The
        // loop stops short of the last colour, so neither part is empty: counts 1, 1 and 6 have a
        // half of 4, which is not reached, and split into {1, 1} and {6}.
        long half = weight(r) / 2, run = 0;
        size_t cut = r.begin + 1;
        for (size_t i = r.begin; i + 1 < r.end; ++i) {
            run += colours[i].pixels;
            cut = i + 1;
            if (run >= half) break;
        }
        ranges[pick] = {r.begin, cut};
        ranges.insert(ranges.begin() + pick + 1, Range{cut, r.end});
    }

    std::vector<uint32_t> out;
    for (const Range& r : ranges) {
        // The representative is the mean weighted by pixel count, rounded per channel. A mean of
        // pure black becomes 0x010101, because quantise handles 0 separately through
        // drawnBlackEntry.
        double sum[3] = {0, 0, 0};
        long n = weight(r);
        for (size_t i = r.begin; i < r.end; ++i)
            for (int k = 0; k < 3; ++k) sum[k] += double(channel(colours[i].colour, k)) * colours[i].pixels;
        uint32_t c = 0;
        for (int k = 0; k < 3; ++k) c = c << 8 | uint32_t(std::lround(sum[k] / n));
        out.push_back(c == 0 ? 0x010101 : c);
    }
    return out;
}

}  // namespace

// Colours in `keep` that occur in the picture get exact entries in the order given; black, absent
// and repeated ones are skipped. Each drawn pixel in `ownEntry` gets an entry to itself, numbered
// after the shared colours in scan order.
IndexedImage quantise(const RgbImage& image, const std::vector<uint32_t>& keep, const std::vector<PixelPos>& ownEntry,
                      const PaletteLayout& layout) {
    auto isOwn = [&](int x, int y) {
        for (const PixelPos& p : ownEntry)
            if (p.x == x && p.y == y) return true;
        return false;
    };

    // Black and the ownEntry pixels are left out because they do not compete for shared entries.
    // The map also yields colours in ascending order, which keeps the palette the same from run to
    // run.
    std::map<uint32_t, long> histogram;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.isDrawn(x, y) && !isOwn(x, y) && image.colourAt(x, y) != 0) ++histogram[image.colourAt(x, y)];

    // With 200 colour entries and 3 pixels in ownEntry, 197 entries remain for shared colours.
    int capacity = layout.colourEntries - int(ownEntry.size());
    std::vector<uint32_t> entries;
    std::vector<Count> rest;
    for (uint32_t c : keep)
        if (c != 0 && histogram.count(c) && std::find(entries.begin(), entries.end(), c) == entries.end())
            entries.push_back(c);
    for (const auto& [c, n] : histogram)
        if (std::find(entries.begin(), entries.end(), c) == entries.end()) rest.push_back({c, n});
    if (int(entries.size()) > capacity) throw std::runtime_error("more kept colours than palette entries");
    if (int(entries.size() + rest.size()) <= capacity) {
        for (const Count& c : rest) entries.push_back(c.colour);
    } else {
        std::vector<uint32_t> cut = medianCut(rest, capacity - int(entries.size()));
        // Sorting gives the reduced colours a fixed order; a mean that equals a colour already
        // entered is not added twice.
        std::sort(cut.begin(), cut.end());
        for (uint32_t c : cut)
            if (std::find(entries.begin(), entries.end(), c) == entries.end()) entries.push_back(c);
    }

    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.assign(size_t(image.width) * image.height, kOutsideEntry);
    // Shared colours start at index 1, so index 0 is not assigned to any of them.
    for (size_t i = 0; i < entries.size(); ++i) out.palette[i + 1] = entries[i];

    std::map<uint32_t, uint8_t> nearest;
    auto lookup = [&](uint32_t c) -> uint8_t {
        if (c == 0) return uint8_t(layout.drawnBlackEntry);
        auto it = nearest.find(c);
        if (it != nearest.end()) return it->second;
        uint8_t best = uint8_t(layout.drawnBlackEntry);
        // Drawn black is the first candidate, and only a strictly nearer entry replaces it.
        // 0x0A0000 is 100 from black and 144 from 0x160000, so between those two it becomes black.
        // A colour with its own exact entry is at distance 0 and is kept unchanged.
        long bestD = distance2(c, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            long d = distance2(c, entries[i]);
            if (d < bestD) bestD = d, best = uint8_t(i + 1);
        }
        return nearest[c] = best;
    };
    size_t next = entries.size() + 1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!image.isDrawn(x, y)) continue;
            uint8_t& px = out.pixels[size_t(y) * image.width + x];
            // The pixel takes a fresh entry even when its colour is already in the palette, so no
            // other pixel shares its index.
            if (isOwn(x, y)) {
                out.palette[next] = image.colourAt(x, y);
                px = uint8_t(next++);
            } else {
                px = lookup(image.colourAt(x, y));
            }
        }
    }
    // Entries the picture leaves unused repeat its colours, so that none of them is black.
    for (size_t i = next, k = 0; i <= size_t(layout.colourEntries); ++i, ++k)
        out.palette[i] = entries.empty() ? 0x808080 : entries[k % entries.size()];
    return out;
}

// `darkest` must not exceed 255, since std::clamp needs its lower bound at or below its upper one.
IndexedImage greyRamp(const RgbImage& image, int darkest) {
    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    for (uint32_t i = 0; i < 256; ++i) out.palette[i] = i * 0x010101u;
    out.pixels.assign(size_t(image.width) * image.height, kOutsideEntry);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!image.isDrawn(x, y)) continue;
            uint32_t c = image.colourAt(x, y);
            // A weighted brightness: pure red, 0xFF0000, gives 76.245 and so level 76. With
            // `darkest` at 100 it is raised to 100. The lower bound is at least 1, which keeps
            // drawn pixels off index 0.
            long level = std::lround(0.299 * channel(c, 0) + 0.587 * channel(c, 1) + 0.114 * channel(c, 2));
            out.pixels[size_t(y) * image.width + x] = uint8_t(std::clamp(level, std::max(1L, long(darkest)), 255L));
        }
    }
    return out;
}

}  // namespace draw
