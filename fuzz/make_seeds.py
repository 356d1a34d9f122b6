#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small BMPs at every depth and the odd
headers the reader has to survive. Usage: make_seeds.py FOLDER"""
import struct
import sys
from pathlib import Path


def bmp(width, height, bits, palette=0, bf_size=None, off_bits=None, bi_size=40, compression=0,
        clr_used=0, pixels=None, extra=b""):
    stride = ((width * bits + 31) // 32) * 4 if width > 0 and bits > 0 else 0
    data = pixels if pixels is not None else bytes((i * 37 + 11) % 256 for i in range(stride * max(height, 0)))
    pal = b"".join(struct.pack("<BBBB", (k * 53) % 256, (k * 97) % 256, (k * 29) % 256, 0) for k in range(palette))
    off = 54 + len(extra) + len(pal) if off_bits is None else off_bits
    size = off + len(data) if bf_size is None else bf_size
    head = b"BM" + struct.pack("<iHHi", size, 0, 0, off)
    head += struct.pack("<IiiHHIIiiII", bi_size, width, height, 1, bits, compression, len(data), 2835, 2835,
                        clr_used, 0)
    return head + extra + pal + data


SEEDS = {
    "1bit": bmp(20, 5, 1, palette=2),
    "1bit-clr2": bmp(20, 5, 1, palette=2, clr_used=2),
    "2bit": bmp(9, 3, 2, palette=4),
    "4bit": bmp(17, 4, 4, palette=16),
    "8bit": bmp(110, 70, 8, palette=256),
    "8bit-nopalette": bmp(30, 3, 8),
    "16bit": bmp(12, 3, 16),
    "16bit-fields": bmp(12, 3, 16, compression=3, extra=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "24bit": bmp(105, 66, 24),
    "32bit": bmp(104, 3, 32),
    "v5-header": bmp(8, 2, 8, palette=4, bi_size=124, extra=bytes(84)),
    "rle8": bmp(8, 2, 8, palette=4, compression=1),
    "top-down": bmp(8, -2, 24),
    "far-offbits": bmp(4, 2, 8, off_bits=0x7FFFFFF0),
    "negative-offbits": bmp(4, 2, 8, off_bits=-1000),
    "bfsize-zero": bmp(4, 2, 24, bf_size=0),
    "bfsize-max": bmp(4, 2, 24, bf_size=0x7FFFFFFF),
    "huge-size": bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, pixels=b"\x00" * 6),
    "negative-size": bmp(-0x7FFFFFFF, -0x7FFFFFFF, 24, pixels=b"\x00" * 6),
    "bits-0": bmp(4, 2, 0, pixels=b"\x01" * 8),
    "bits-40": bmp(4, 2, 40),
    "bits-negative": bmp(4, 2, -8 & 0xFFFF, pixels=b"\x02" * 16),
    "truncated-header": bmp(4, 2, 24)[:40],
    "truncated-palette": bmp(4, 2, 8, palette=256)[:300],
    "truncated-row": bmp(40, 40, 24)[:2000],
    "not-bmp": b"XY" + bytes(58),
}


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (folder / f"{name}.bmp").write_bytes(data)


if __name__ == "__main__":
    main()
