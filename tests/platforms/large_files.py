#!/usr/bin/env python3
"""Sparse BMP files over 2 GiB and over 4 GiB whose window rows lie far
from the start, converted by a reference and a candidate velmorn and
compared by the differential comparison (compare.py): exit status,
standard output, standard error and rnz bytes.

Usage: large_files.py --reference "CMD ..." --candidate "CMD ..."

A 32-bit build without a 64-bit off_t cannot open such a file at all
(EOVERFLOW). Comparing two builds alone would not see both of them read
zeros where the rows are, so each file has a small twin first: the same
picture with its rows straight after the palette, where bfSize ends them.
The reference must convert the large file and its twin alike.

The files take a few kilobytes of disk each (they are sparse); the script
stops before it fills a disk that does not keep holes.
"""
import argparse
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

GIB = 1 << 30
WIDTH, HEIGHT = 102, 64


def stride(bits):
    return (WIDTH * bits + 31) // 32 * 4


def header(bf_size, off_bits, bits, colours):
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, bits, 0, 0, 2835, 2835, colours, 0)
    return b"BM" + struct.pack("<IHHI", bf_size, 0, 0, off_bits) + info


def rgb24_rows():
    """Blue across, green down, red along the diagonal: every tone level."""
    rows = bytearray()
    for y in reversed(range(HEIGHT)):  # stored bottom-up
        row = bytearray()
        for x in range(WIDTH):
            row += bytes(((x * 5) & 255, (y * 4) & 255, ((x + y) * 3) & 255))
        rows += row + bytes(stride(24) - len(row))
    return bytes(rows)


def gray8_rows():
    rows = bytearray()
    for y in reversed(range(HEIGHT)):
        row = bytes(((x * 2 + y * 3) & 255) for x in range(WIDTH))
        rows += row + bytes(stride(8) - len(row))
    return bytes(rows)


def mono_rows():
    """Diagonal stripes four pixels wide."""
    rows = bytearray()
    for y in reversed(range(HEIGHT)):
        bits = [((x + y) // 4) % 2 for x in range(WIDTH)]
        row = bytes(sum(bit << (7 - i) for i, bit in enumerate(bits[k:k + 8])) for k in range(0, WIDTH, 8))
        rows += row + bytes(stride(1) - len(row))
    return bytes(rows)


GRAY_PALETTE = b"".join(bytes((i, i, i, 0)) for i in range(256))
MONO_PALETTE = bytes((0, 0, 0, 0, 255, 255, 255, 0))

# name, bits per pixel, palette, rows, where the rows end (bfSize), file size.
# 0x7FFFFFFF is as far as rows can end: bfSize is read as a signed 32-bit
# number. A bfSize past it is negative, every row lies before the start of
# the file and reads as 0, however much file there is.
CASES = (
    ("rgb24-over-2gib", 24, b"", rgb24_rows(), 0x7FFFFFFF, 2 * GIB + 4096),
    ("gray8-over-4gib", 8, GRAY_PALETTE, gray8_rows(), 0x7FFFF000, 4 * GIB + 4096),
    ("mono-over-4gib", 1, MONO_PALETTE, mono_rows(), 0x7FFFFF00, 4 * GIB + 65536),
    ("rgb24-over-4gib-bfsize-past-2gib", 24, b"", rgb24_rows(), 0xFFFFF000, 4 * GIB + 4096),
)


def write_sparse(path, start, rows, bf_size, size):
    with open(path, "wb") as out:
        out.write(start)
        out.seek(bf_size - len(rows))
        out.write(rows)
        out.truncate(size)
    kept = os.stat(path).st_blocks * 512
    if kept > 64 << 20:
        os.remove(path)
        sys.exit(f"large_files: {path.parent} does not keep the holes of sparse files ({kept} bytes on disk)")


def make_files(folder):
    """The large files in folder/large and their twins in folder/twins."""
    (folder / "large").mkdir()
    (folder / "twins").mkdir()
    pairs = []
    for name, bits, palette, rows, bf_size, size in CASES:
        off_bits = 54 + len(palette)
        colours = len(palette) // 4
        large = folder / "large" / f"{name}.bmp"
        write_sparse(large, header(bf_size, off_bits, bits, colours) + palette, rows, bf_size, size)
        twin = folder / "twins" / f"{name}.bmp"
        # Where the large file's rows cannot be read, they read as 0.
        twin_rows = rows if bf_size <= 0x7FFFFFFF else bytes(len(rows))
        twin.write_bytes(header(off_bits + len(rows), off_bits, bits, colours) + palette + twin_rows)
        pairs.append((large, twin))
    return pairs


def convert(command, bmp, folder):
    rnz = folder / "out.rnz"
    if rnz.exists():
        rnz.unlink()
    done = subprocess.run(command + [str(bmp), str(rnz)], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout, rnz.read_bytes() if rnz.exists() else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True, help="command of the 64-bit converter")
    parser.add_argument("--candidate", required=True, help="command of the converter under test")
    args = parser.parse_args()
    reference = shlex.split(args.reference)

    folder = Path(tempfile.mkdtemp(prefix="velmorn-large-"))
    try:
        free = shutil.disk_usage(folder).free
        if free < 256 << 20:
            sys.exit(f"large_files: only {free >> 20} MiB free in {folder}")
        pairs = make_files(folder)
        failed = False
        for large, twin in pairs:
            status, stdout, page = convert(reference, large, folder)
            twin_status, twin_stdout, twin_page = convert(reference, twin, folder)
            alike = (status, stdout, page) == (twin_status, twin_stdout, twin_page)
            print(f"{large.name} ({large.stat().st_size} bytes): "
                  f"{'converts as its twin' if alike else 'DIFFERS FROM ITS TWIN'}, "
                  f"exit status {status}, rnz {'none' if page is None else f'{len(page)} bytes'}")
            failed |= not alike or status != 0 or page is None
        if failed:
            print("large_files: the reference does not convert the large files as their twins", file=sys.stderr)
            return 1
        compared = subprocess.run([sys.executable, str(Path(__file__).resolve().parent.parent / "differential" /
                                                       "compare.py"),
                                   "--reference", args.reference, "--candidate", args.candidate, "--jobs", "1",
                                   str(folder / "large")])
        return compared.returncode
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
