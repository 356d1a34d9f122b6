#!/usr/bin/env python3
"""Writes the benchmark inputs into the folder given as the argument.

small.bmp   24-bit 16x16, 822 bytes
big.bmp     24-bit 7072x7072, about 150 MB
far.bmp     60 bytes whose bfOffBits is 0x7FFFFFF0 (a 2^29-entry "palette")
huge.bmp    60 bytes with bfSize 0x7FFFFFFF and biWidth, biHeight 2^31 - 1
negative.bmp 60 bytes with biWidth and biHeight -(2^31 - 1)
"""
import struct
import sys
from pathlib import Path


def header(bf_size, off_bits, width, height, bits):
    return (b"BM" + struct.pack("<iHHi", bf_size, 0, 0, off_bits)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0))


def picture(path, width, height):
    stride = (width * 24 + 31) // 32 * 4
    with open(path, "wb") as out:
        out.write(header(54 + stride * height, 54, width, height, 24))
        row = bytes((x * 7) % 256 for x in range(stride))
        for _ in range(height):
            out.write(row)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    picture(folder / "small.bmp", 16, 16)
    picture(folder / "big.bmp", 7072, 7072)
    odd = {"far.bmp": header(60, 0x7FFFFFF0, 102, 64, 8),
           "huge.bmp": header(0x7FFFFFFF, 54, 0x7FFFFFFF, 0x7FFFFFFF, 24),
           "negative.bmp": header(60, 54, -0x7FFFFFFF, -0x7FFFFFFF, 24)}
    for name, head in odd.items():
        (folder / name).write_bytes(head + bytes(6))


if __name__ == "__main__":
    main()
