#!/usr/bin/env python3
"""Writes the benchmark inputs into the folder given as the first argument:
all of them, or those named after it (make_inputs.py OUT full24.bmp).

small.bmp   1-bit 102x64, 1,086 bytes: a whole window in about 1 KB
full24.bmp  24-bit 102x64, 19,766 bytes: exactly one window, in colours of every tone
big.bmp     1-bit 34816x34500, about 150 MB: the same window, and more
big24.bmp   24-bit 7072x7072, about 150 MB, within ImageMagick's default limits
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


def true_colour_picture(path, width, height):
    stride = (width * 24 + 31) // 32 * 4
    with open(path, "wb") as out:
        out.write(header(54 + stride * height, 54, width, height, 24))
        row = bytes((x * 7) % 256 for x in range(stride))
        for _ in range(height):
            out.write(row)


def full_window_picture(path):
    """A 24-bit 102x64 picture whose colours shift along both axes, so the
    window spans nearly the whole gray range and every tone level."""
    width, height = 102, 64
    stride = (width * 24 + 31) // 32 * 4
    with open(path, "wb") as out:
        out.write(header(54 + stride * height, 54, width, height, 24))
        for y in range(height):
            row = bytes(value for x in range(width)
                        for value in ((x * 11 + y) % 256, (x * 3 + y * 7) % 256, (x * 5 + y * 3) % 256))
            out.write(row.ljust(stride, b"\0"))


def picture(path, width, height):
    """A 1-bit picture with a black and white palette and striped rows."""
    stride = (width + 31) // 32 * 4
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    with open(path, "wb") as out:
        out.write(header(62 + stride * height, 62, width, height, 1) + palette)
        rows = [bytes((x * 7 + y * 13) % 256 for x in range(stride)) for y in range(8)]
        for y in range(height):
            out.write(rows[y % 8])


def odd_header(head):
    return lambda path: path.write_bytes(head + bytes(6))


INPUTS = {
    "small.bmp": lambda path: picture(path, 102, 64),
    "full24.bmp": full_window_picture,
    "big.bmp": lambda path: picture(path, 34816, 34500),
    "big24.bmp": lambda path: true_colour_picture(path, 7072, 7072),
    "far.bmp": odd_header(header(60, 0x7FFFFFF0, 102, 64, 8)),
    "huge.bmp": odd_header(header(0x7FFFFFFF, 54, 0x7FFFFFFF, 0x7FFFFFFF, 24)),
    "negative.bmp": odd_header(header(60, 54, -0x7FFFFFFF, -0x7FFFFFFF, 24)),
}


def main():
    folder = Path(sys.argv[1])
    names = sys.argv[2:] or list(INPUTS)
    unknown = [name for name in names if name not in INPUTS]
    if unknown:
        sys.exit(f"make_inputs.py: no input named {', '.join(unknown)}; the inputs are {', '.join(INPUTS)}")
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        INPUTS[name](folder / name)


if __name__ == "__main__":
    main()
