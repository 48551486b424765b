#!/usr/bin/python3
"""Writes the small pictures the formats' fuzz target starts from: PNGs of each colour type an
image editor writes (alpha, grey, palette with a see-through entry, 16 bits, interlaced) and
broken ones (cut short, a wrong checksum, a size no data follows, none at all), and each
fixture bitmap (.dib) behind a BMP file header.

Usage: seed_pictures.py OUT_DIR [FIXTURE.dib ...]
"""
import struct
import sys
import zlib
from pathlib import Path


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def rgba(width, height, alpha):
    return [bytes(v for x in range(width) for v in (40 * x % 256, 30 * y % 256, 200, alpha(x, y))) for y in range(height)]


def adam7(width, height, pixel):
    """Rows of every pass of an interlaced picture, one byte a pixel per `pixel`."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    rows = []
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        rows += [bytes(pixel(x, y) for x in xs) for y in range(y0, height, dy)]
    return rows


def bmp(dib):
    header = struct.unpack_from("<IiiHHIIiiII", dib)
    size, bits, used = header[0], header[4], header[9]
    colours = used or (1 << bits if bits <= 8 else 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 14 + size + 4 * colours) + dib


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    edge = png(6, 6, 8, 6, rgba(6, 6, lambda x, y: 128 if x in (0, 5) else 255))
    pictures = {
        "edge-alpha.png": edge,
        "inner-glass.png": png(8, 8, 8, 6, rgba(8, 8, lambda x, y: 100 if (x, y) == (4, 4) else 255)),
        "clear-corner.png": png(4, 4, 8, 6, rgba(4, 4, lambda x, y: 0 if (x, y) == (0, 0) else 255)),
        "grey.png": png(5, 3, 8, 0, [bytes([0, 90, 180, 255, 0])] * 3),
        "grey16-alpha.png": png(3, 3, 16, 4, [bytes([0x12, 0x34, 0xFF, 0xFF] * 3)] * 3),
        "palette-clear.png": png(4, 2, 8, 3, [bytes([0, 1, 2, 1])] * 2,
                                 chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0])) + chunk(b"tRNS", bytes([0]))),
        "palette-2bit.png": png(7, 2, 2, 3, [bytes([0b00011011, 0b11100100])] * 2,
                                chunk(b"PLTE", bytes(range(12)))),
        "interlaced.png": png(9, 9, 8, 0, adam7(9, 9, lambda x, y: 28 * x + y), interlace=1),
        "cut-short.png": edge[: len(edge) - 30],
        "wrong-crc.png": edge[:29] + bytes([edge[29] ^ 0xFF]) + edge[30:],
        "no-data.png": png(30000, 30000, 8, 6, [b""]),
        "no-pixels.png": png(0, 0, 8, 6, []),
        "palette-missing.png": png(2, 2, 8, 3, [bytes([5, 9])] * 2),
        "signature-only.png": b"\x89PNG\r\n\x1a\n",
        # What the fuzzer found stb_image faulting on: a chunk it skips past the end of the
        # file, and an empty IDAT before any data.
        "chunk-past-end.png": edge[:33] + struct.pack(">I", 0x7FFFFF00) + b"zzZz" + bytes(8) + edge[33:],
        "empty-idat.png": edge[:33] + chunk(b"IDAT", b"") + edge[33:],
    }
    for name, data in pictures.items():
        (out / name).write_bytes(data)
    for dib in sys.argv[2:]:
        data = Path(dib).read_bytes()
        if len(data) >= 40:
            (out / (Path(dib).stem + ".bmp")).write_bytes(bmp(data))
    (out / "header-only.bmp").write_bytes(b"BM" + bytes(12))


if __name__ == "__main__":
    main()
