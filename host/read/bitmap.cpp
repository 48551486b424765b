/*
 * Checks a bitmap resource against its own header and, if it can be drawn, unpacks it into palette
 * indices or RGB colours, top row first. InspectBitmap runs the steps in an order that matters:
 * header, colour masks and sizes are judged first, and the palette and rows are read only once the
 * resource is known to be long enough. ReadPalette and ReadRows do not check the resource's size
 * themselves. A failed step fills `malformed` and returns without a bitmap, while pixels past the
 * colour table give only a warning.
 */
#include "bitmap.h"

#include <cstring>

namespace gaugehost {

namespace {

template <class T>
T Field(const uint8_t* data, uint32_t offset) {
    // Copied rather than read through a cast pointer, since `data + offset` need not be aligned
    // for T. The caller must know that the whole field lies inside the data.
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t BiRgb = 0, BiBitfields = 3;

bool KnownHeaderSize(uint32_t n) { return n == 40 || n == 52 || n == 56 || n == 108 || n == 124; }

// One colour channel by its mask, widened to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t top = 0;  // the channel's largest value
    explicit Channel(uint32_t m) : mask(m) {
        // A zero mask has no set bit for the loop below to stop at. It leaves `top` at 0, and the
        // channel then reads as 0.
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        top = mask >> shift;
    }
    uint8_t operator()(uint32_t pixel) const {
        if (!top) return 0;
        // Rounds to the nearest step: mask 0x7C00 gives shift 10 and top 31, so a channel value of
        // 16 becomes (16 * 255 + 15) / 31 = 132. The product is taken in 64 bits because a wide
        // mask would overflow 32.
        return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + top / 2) / top);
    }
};

bool Contiguous(uint32_t mask) {
    if (!mask) return false;
    while (!(mask & 1)) mask >>= 1;
    // With its low zeros gone, a single run of ones shares no bit with itself plus 1: 0x7C00
    // becomes 31, and 31 & 32 is 0, while 5 & 6 leaves 4. Channel needs such a mask, as it takes
    // `mask >> shift` for the largest value.
    return (mask & (mask + 1)) == 0;
}

}  // namespace

namespace {

// Needs 40 readable bytes at `data`, which InspectBitmap checks first.
BitmapHeader ReadHeader(const uint8_t* data) {
    BitmapHeader h;
    h.header_bytes = Field<uint32_t>(data, 0);
    h.width = Field<int32_t>(data, 4);
    h.height = Field<int32_t>(data, 8);
    h.planes = Field<uint16_t>(data, 12);
    h.bits = Field<uint16_t>(data, 14);
    h.compression = Field<uint32_t>(data, 16);
    h.image_size = Field<uint32_t>(data, 20);
    h.x_resolution = Field<int32_t>(data, 24);
    h.y_resolution = Field<int32_t>(data, 28);
    h.colours_used = Field<uint32_t>(data, 32);
    h.colours_important = Field<uint32_t>(data, 36);
    return h;
}

bool Palettised(const BitmapHeader& h) { return h.bits == 1 || h.bits == 4 || h.bits == 8; }

// Why the host cannot draw a picture with this header, if it cannot.
std::vector<std::string> Undrawable(const BitmapHeader& h, uint32_t size) {
    // Independent faults are gathered together, so one inspection names them all instead of
    // stopping at the first.
    std::vector<std::string> why;
    if (!KnownHeaderSize(h.header_bytes))
        why.push_back("header size " + std::to_string(h.header_bytes) + ", not 40 (or 52, 56, 108, 124)");
    else if (h.header_bytes > size)
        why.push_back("header size " + std::to_string(h.header_bytes) + ", longer than the " + std::to_string(size) + "-byte resource");
    // The limits on both sides also serve the later arithmetic: a row of 4096 pixels at 32 bits is
    // 131072 bits, well within the 32-bit `used_bits` of ReadRows.
    if (h.width <= 0 || h.width > LargestBitmapSide) why.push_back("width " + std::to_string(h.width));
    if (h.height == 0 || h.height < -LargestBitmapSide || h.height > LargestBitmapSide) why.push_back("height " + std::to_string(h.height));
    if (h.planes != 1) why.push_back(std::to_string(h.planes) + " planes, not 1");
    if (!Palettised(h) && h.bits != 16 && h.bits != 24 && h.bits != 32)
        why.push_back(std::to_string(h.bits) + " bits per pixel, not 1, 4, 8, 16, 24 or 32");
    else if (h.compression == BiBitfields ? h.bits != 16 && h.bits != 32 : h.compression != BiRgb)
        why.push_back("compression " + std::to_string(h.compression) + " with " + std::to_string(h.bits) +
                      " bits per pixel; only uncompressed pictures (0, or 3 for 16 and 32 bits) are read");
    // Palettised() comes first so that the shift is by 1, 4 or 8 only. The bound keeps a
    // palettised picture's table within the 256 slots of Bitmap::palette.
    if (Palettised(h) && h.colours_used > (1u << h.bits))
        why.push_back(std::to_string(h.colours_used) + " colours used, more than a " + std::to_string(h.bits) + "-bit picture has");
    return why;
}

// The red, green and blue masks of a true-colour picture, and where its colour table
// starts: masks follow a 40-byte header, or stand inside the longer ones. Empty `why` when
// they could be read.
struct Masks {
    uint32_t channel[3] = {0, 0, 0};
    uint32_t table_start = 0;
    std::string why;
};

Masks ReadMasks(const BitmapHeader& h, const uint8_t* data, uint32_t size) {
    Masks m;
    m.table_start = h.header_bytes;
    if (h.compression == BiBitfields) {
        // The masks stand at offset 40 either way, so the loop below serves both forms. Only after
        // a 40-byte header do they push the colour table on, from 40 to 52; longer headers already
        // count them in their size.
        if (h.header_bytes == InfoHeaderSize) {
            if (size < m.table_start + 12) {
                m.why = std::to_string(size) + " bytes, short of the colour masks after the header";
                return m;
            }
            m.table_start += 12;
        }
        for (int i = 0; i < 3; ++i) {
            m.channel[i] = Field<uint32_t>(data, InfoHeaderSize + 4 * i);
            if (!Contiguous(m.channel[i]) || (h.bits == 16 && m.channel[i] > 0xFFFF)) {
                m.why = "colour mask " + std::to_string(i) + " is not one run of bits within the pixel";
                return m;
            }
        }
    } else if (h.bits == 16) {
        m.channel[0] = 0x7C00, m.channel[1] = 0x03E0, m.channel[2] = 0x001F;  // 5-5-5
    } else if (h.bits == 32) {
        m.channel[0] = 0xFF0000, m.channel[1] = 0xFF00, m.channel[2] = 0xFF;  // the fourth byte is not read
    }
    return m;
}

// Where the colour table and the rows lie in the resource.
struct Extent {
    uint32_t entries = 0;      // colour-table entries
    uint64_t table_end = 0;    // the first row's offset
    uint64_t stride = 0;       // bytes per row, padded to 4
    uint32_t rows = 0;
    uint64_t pixel_bytes = 0;  // every row
    uint64_t expected = 0;     // the resource's size, exactly
};

Extent Measure(const BitmapHeader& h, uint32_t table_start) {
    Extent x;
    // A count of 0 means a full table only for a palettised picture (16 entries at 4 bits); for
    // true colour it means no table.
    x.entries = Palettised(h) && h.colours_used == 0 ? 1u << h.bits : h.colours_used;
    x.table_end = uint64_t(table_start) + 4ull * x.entries;
    // Rounds the row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 words, so 16 bytes.
    x.stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
    x.rows = uint32_t(h.height < 0 ? -int64_t(h.height) : h.height);
    x.pixel_bytes = x.stride * x.rows;
    x.expected = x.table_end + x.pixel_bytes;
    return x;
}

void ReadPalette(const uint8_t* table, uint32_t entries, Bitmap& b) {
    // A true-colour header may name more than 256 entries; those past the palette's end are
    // skipped here but still counted in Extent::table_end.
    for (uint32_t i = 0; i < entries && i < 256; ++i) {
        const uint8_t* e = table + 4 * i;
        // The table stores blue, green, red and a reserved byte, so the first three are turned
        // round.
        b.palette[i] = {e[2], e[1], e[0]};
        b.palette_reserved[i] = e[3];
    }
}

// What reading the rows finds besides the pixels.
struct RowsRead {
    bool padding_zero = true;
    uint32_t beyond_table = 0;  // palettised pixels past the colour table
};

RowsRead ReadRows(const uint8_t* first, const BitmapHeader& h, const Extent& x, const Masks& m, Bitmap& b) {
    RowsRead out;
    const Channel red(m.channel[0]), green(m.channel[1]), blue(m.channel[2]);
    const bool palettised = Palettised(h);
    const int bits = h.bits;
    const uint32_t width = uint32_t(h.width);
    if (palettised)
        b.pixels.resize(size_t(width) * x.rows);
    else
        b.colours.resize(size_t(width) * x.rows);
    const uint32_t used_bits = width * bits;
    for (uint32_t row = 0; row < x.rows; ++row) {
        // `row` counts from the top of the picture. With 3 rows and a positive height, row 0 comes
        // from stored row 2.
        const uint8_t* src = first + size_t(h.height > 0 ? x.rows - 1 - row : row) * x.stride;
        for (uint32_t px = 0; px < width; ++px) {
            const size_t i = size_t(row) * width + px;
            switch (bits) {
            // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1. The 4-bit case
            // likewise takes the high half of the byte for even pixels.
            case 1: b.pixels[i] = (src[px / 8] >> (7 - px % 8)) & 1; break;
            case 4: b.pixels[i] = (src[px / 2] >> (px % 2 ? 0 : 4)) & 15; break;
            case 8: b.pixels[i] = src[px]; break;
            case 24: b.colours[i] = {src[3 * px + 2], src[3 * px + 1], src[3 * px]}; break;
            case 16:
            case 32: {
                const uint32_t p = bits == 16 ? uint32_t(src[2 * px] | src[2 * px + 1] << 8) : Field<uint32_t>(src, 4 * px);
                b.colours[i] = {red(p), green(p), blue(p)};
                break;
            }
            }
            // The index is kept as it is; palette slots past the table keep their initial black,
            // so looking the colour up stays within the 256 entries.
            if (palettised && b.pixels[i] >= x.entries) ++out.beyond_table;
        }
        // The bits after the last pixel, to the end of the row.
        for (uint32_t bit = used_bits; bit < x.stride * 8; ++bit) out.padding_zero &= !((src[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return out;
}

}  // namespace

BitmapInspection InspectBitmap(const uint8_t* data, uint32_t size) {
    BitmapInspection out;
    if (size < InfoHeaderSize) {
        out.malformed.push_back("only " + std::to_string(size) + " bytes, shorter than the 40-byte header");
        return out;
    }
    const BitmapHeader h = ReadHeader(data);
    out.malformed = Undrawable(h, size);
    if (!out.malformed.empty()) return out;
    const Masks masks = ReadMasks(h, data, size);
    if (!masks.why.empty()) {
        out.malformed.push_back(masks.why);
        return out;
    }
    const Extent x = Measure(h, masks.table_start);
    // Compared in 64 bits, so a huge "colours used" in a true-colour header cannot wrap round to a
    // small size and pass.
    if (size < x.expected) {
        out.malformed.push_back(std::to_string(size) + " bytes, short of the " + std::to_string(x.expected) + " that a " +
                                std::to_string(h.width) + " by " + std::to_string(x.rows) + " picture of " + std::to_string(h.bits) +
                                " bits per pixel needs");
        return out;
    }

    Bitmap b;
    b.width = h.width;
    b.height = int(x.rows);
    b.bits = h.bits;
    b.palette_size = int(Palettised(h) ? x.entries : 0);
    ReadPalette(data + masks.table_start, x.entries, b);
    const RowsRead rows = ReadRows(data + x.table_end, h, x, masks, b);
    if (rows.beyond_table)
        out.warnings.push_back(std::to_string(rows.beyond_table) + " pixels name colour-table entries beyond the " +
                               std::to_string(x.entries) + " the table holds; they draw black");
    // The size check above keeps the subtraction from going below zero. A malformed picture
    // returns earlier and leaves the layout at its defaults.
    out.layout = {h, x.pixel_bytes, size - x.expected, rows.padding_zero};
    out.bitmap = std::move(b);
    return out;
}

}  // namespace gaugehost
