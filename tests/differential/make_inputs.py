#!/usr/bin/env python3
"""Writes deterministic BMP files that drive velmorn through every path of
its reader, gray range, tone levels and output, for comparing two builds.

Usage: make_inputs.py OUT_DIR [--count N] [--seed S]

The structured cases come first (depths, palettes, damaged headers, edge
widths and heights, narrow ranges, compression and bit fields, other info
header sizes); seeded random files fill the rest up to N. The same N and S
always give the same files, byte for byte. Each case draws its random bytes
from a generator seeded by S and its own name, so adding a case does not
change the others.
"""
import argparse
import random
import struct
import sys
from pathlib import Path

INT32_MIN = -2**31
INT32_MAX = 2**31 - 1
# Data is generated for at most this many bytes of one file; a header that
# asks for more gets a file that ends early, which is a case of its own.
DATA_LIMIT = 120_000

INDEXED = (1, 2, 4, 8)
DECODED = (1, 2, 4, 8, 16, 24, 32)
ODD_DEPTHS = (0, 3, 5, 7, 12, 15, 31, 33, 40, 48, 64, 255, 256, -1, -8, -24, 32767, -32768)
ALL_DEPTHS = DECODED + ODD_DEPTHS
EDGE_WIDTHS = (0, 1, 2, 7, 8, 9, 31, 32, 33, 77, 78, 79, 80, 81, 101, 102, 103, 104, 105, 106, 640,
               -1, -102, 32767, 32768, 65536, 2**29 + 1, 2**30, INT32_MAX, -INT32_MAX, INT32_MIN)
EDGE_HEIGHTS = (0, 1, 7, 8, 9, 63, 64, 65, 200, 480, -1, -8, -64, -65, 32767, 65536,
                INT32_MAX, -INT32_MAX, INT32_MIN)


def s32(value):
    """value wrapped to a signed 32-bit field."""
    return (value + 2**31) % 2**32 - 2**31


def s16(value):
    return (value + 2**15) % 2**16 - 2**15


def stored_row_bytes(width, bits):
    """Bytes of one stored row for a positive width and depth, else 0."""
    if width <= 0 or bits <= 0:
        return 0
    return (width * bits + 31) // 32 * 4


# ---------------------------------------------------------------- palettes

def quads(colours):
    """Palette entries as blue, green, red, reserved bytes; colours are (r, g, b)."""
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours)


def gray_palette(count, low=0, high=255):
    span = max(count - 1, 1)
    return quads([(g, g, g) for g in (low + (high - low) * k // span for k in range(count))])


def random_palette(rng, count):
    return rng.randbytes(4 * count)


def narrow_palette(count, low, steps):
    """count grays that together span fewer than `steps` luminance steps."""
    return quads([(g, g, g) for g in (min(low + k % steps, 255) for k in range(count))])


# ------------------------------------------------------------------ pixels

def random_rows(rng, width, bits, rows):
    return rng.randbytes(min(stored_row_bytes(width, bits) * rows, DATA_LIMIT))


def gradient_rows(width, bits, rows):
    """Byte x of row y is (7x + 13y) mod 256: every row a shifted ramp."""
    stride = stored_row_bytes(width, bits)
    rows = min(rows, DATA_LIMIT // max(stride, 1))
    if rows <= 0:
        return b""
    ramp = bytes(x * 7 % 256 for x in range(256)) * (stride // 256 + 2)
    # 183 is the inverse of 7 modulo 256, so 7x + 13y = 7 (x + 13 * 183 y).
    return b"".join(ramp[y * 13 * 183 % 256:][:stride] for y in range(rows))


def flat_rows(width, bits, rows, pixel):
    """Every pixel the same: `pixel` is its bytes (true colour) or its index."""
    stride = stored_row_bytes(width, bits)
    if bits in INDEXED:
        pattern = 0
        for _ in range(8 // bits):
            pattern = pattern << bits | pixel
        row = bytes([pattern]) * stride
    else:
        used = (width * bits + 7) // 8
        row = (pixel * (used // max(len(pixel), 1) + 1))[:used].ljust(stride, b"\0")
    rows = min(rows, DATA_LIMIT // max(stride, 1))
    return row * rows


def true_colour_pixel(bits, r, g, b):
    if bits == 16:
        return struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
    if bits == 32:
        return bytes((b, g, r, 0))
    return bytes((b, g, r))


def gray_rows(rng, width, bits, rows, low, steps):
    """True-colour pixels, random grays from low to low + steps - 1."""
    stride = stored_row_bytes(width, bits)
    grays = [true_colour_pixel(bits, g, g, g) for g in range(low, min(low + steps, 256))]
    out = bytearray()
    for _ in range(min(rows, DATA_LIMIT // max(stride, 1))):
        out += b"".join(rng.choices(grays, k=width))[:stride].ljust(stride, b"\0")
    return bytes(out)


# ------------------------------------------------------------------ files

def bmp(width=102, height=64, bits=24, *, pixels=b"", palette=b"", planes=1, compression=0,
        clr_used=0, info_size=40, extra=b"", bf_size=None, off_bits=None, magic=b"BM", cut=None):
    """A BMP file with a 40-byte info header (plus `extra` bytes after it).

    bfOffBits defaults to the start of the pixels and bfSize to the end of the
    file, so the rows velmorn reads are the last ones stored. `cut` keeps only
    that many leading bytes.
    """
    body = extra + palette
    off = 54 + len(body) if off_bits is None else off_bits
    size = 54 + len(body) + len(pixels) if bf_size is None else bf_size
    head = magic + struct.pack("<iHHi", s32(size), 0, 0, s32(off))
    head += struct.pack("<IiihhIIiiii", info_size, s32(width), s32(height), s16(planes), s16(bits),
                        compression & 0xFFFFFFFF, len(pixels), 2835, 2835, s32(clr_used), 0)
    data = head + body + pixels
    return data if cut is None else data[:cut]


def default_palette(rng, bits):
    return random_palette(rng, 1 << bits) if bits in INDEXED else b""


def picture(rng, width=102, height=64, bits=24, *, rows=None, palette=None, kind="random", **fields):
    """A picture whose pixels are made by `kind`; fields go to bmp()."""
    rows = max(0, min(height, 64)) if rows is None else rows
    if palette is None:
        palette = default_palette(rng, bits)
    if kind == "random":
        pixels = random_rows(rng, width, bits, rows)
    else:
        pixels = gradient_rows(width, bits, rows)
    return bmp(width, height, bits, pixels=pixels, palette=palette, **fields)


# ------------------------------------------------------------ the cases

def depth_cases(case):
    for bits in ALL_DEPTHS:
        for width in (1, 8, 79, 102, 103, 104, 105, 640):
            case(f"depth{bits}-w{width}", lambda r, b=bits, w=width: picture(r, w, 64, b))
        for height in (1, 8, 63, 65, 200):
            case(f"depth{bits}-h{height}", lambda r, b=bits, h=height: picture(r, 102, h, b, kind="gradient"))
        case(f"depth{bits}-clrused2", lambda r, b=bits: picture(r, 102, 64, b, clr_used=2))
        case(f"depth{bits}-clrused2-gradient",
             lambda r, b=bits: picture(r, 40, 20, b, clr_used=2, kind="gradient"))
    for clr_used in (0, 1, 3, 16, 256, -1, -2, INT32_MAX, INT32_MIN):
        for bits in (1, 8, 24):
            case(f"clrused{clr_used}-depth{bits}", lambda r, b=bits, c=clr_used: picture(r, 50, 30, b, clr_used=c))


def palette_cases(case):
    for bits in INDEXED + (16, 24, 32):
        for count in (0, 1, 2, 3, 16, 255, 256, 257, 300):
            case(f"palette{count}-depth{bits}",
                 lambda r, b=bits, n=count: picture(r, 102, 64, b, palette=random_palette(r, n)))
            case(f"palette{count}-depth{bits}-gray",
                 lambda r, b=bits, n=count: picture(r, 90, 40, b, palette=gray_palette(n), kind="gradient"))
        # The file ends inside the palette, or the palette claims more than it has.
        for kept in (0, 3, 5, 100, 511):
            case(f"palette-truncated{kept}-depth{bits}",
                 lambda r, b=bits, k=kept: picture(r, 20, 4, b, palette=random_palette(r, 256))[:54 + k])
        case(f"palette-short-depth{bits}",
             lambda r, b=bits: picture(r, 20, 4, b, palette=random_palette(r, 2), off_bits=1078))
    case("palette-odd-remainder", lambda r: picture(r, 30, 10, 8, palette=random_palette(r, 16) + b"\1\2\3"))


def header_damage_cases(case):
    for length in (0, 1, 2, 3, 13, 14, 18, 30, 40, 53, 54, 55, 62, 100):
        case(f"length{length}", lambda r, n=length: picture(r, 102, 64, 24)[:n])
        case(f"length{length}-indexed", lambda r, n=length: picture(r, 102, 64, 8)[:n])
    for name, magic in (("xy", b"XY"), ("b-only", b"B\0"), ("bn", b"BN"), ("bm-lower", b"bm"), ("mb", b"MB"),
                        ("mm", b"MM"), ("ba", b"BA"), ("zero", b"\0\0"), ("m-only", b"\0M")):
        case(f"magic-{name}", lambda r, m=magic: picture(r, 10, 10, 24, magic=m))
        case(f"magic-{name}-54", lambda r, m=magic: picture(r, 10, 10, 24, magic=m)[:54])
    case("b-then-eof", lambda r: b"B")
    case("bm-then-eof", lambda r: b"BM")
    for bits in (1, 4, 8, 16, 24, 32):
        stride = stored_row_bytes(102, bits)
        natural = len(picture(random.Random(0), 102, 64, bits))
        for label, size in (("0", 0), ("1", 1), ("54", 54), ("minus1", -1), ("minus1000", -1000),
                            ("min", INT32_MIN), ("max", INT32_MAX), ("plus1", natural + 1),
                            ("minus-1byte", natural - 1), ("plus-row", natural + stride),
                            ("minus-row", natural - stride), ("half", natural // 2),
                            ("double", natural * 2), ("plus-3rows", natural + 3 * stride)):
            case(f"bfsize-{label}-depth{bits}",
                 lambda r, b=bits, s=size: picture(r, 102, 64, b, bf_size=s))
        for label, off in (("0", 0), ("1", 1), ("50", 50), ("51", 51), ("53", 53), ("54", 54), ("55", 55),
                           ("57", 57), ("58", 58), ("62", 62), ("66", 66), ("118", 118), ("1078", 1078),
                           ("1254", 1254), ("far", 0x7FFFFFF0), ("max", INT32_MAX), ("minus1", -1),
                           ("minus4", -4), ("minus1000", -1000), ("min", INT32_MIN),
                           ("inside-rows", 54 + 10 * stride), ("past-end", 54 + 80 * stride)):
            case(f"offbits-{label}-depth{bits}",
                 lambda r, b=bits, o=off: picture(r, 102, 64, b, off_bits=o))
    for planes in (0, 2, -1, 32767, -32768):
        case(f"planes{planes}", lambda r, p=planes: picture(r, 30, 8, 8, planes=p))


def edge_width_picture(rng, width, bits):
    """Rows of an ordinary width in full; for a huge or negative width only
    a few KB, since velmorn reads no more than 104 pixels of a row."""
    if 0 < width <= 640:
        return picture(rng, width, 64, bits)
    return bmp(width, 64, bits, pixels=rng.randbytes(4096), palette=default_palette(rng, bits))


def leading_part(data, fraction):
    return data[:int(len(data) * fraction)]


def geometry_cases(case):
    for bits in (1, 2, 4, 8, 16, 24, 32, 0, 12, 40):
        for width in EDGE_WIDTHS:
            case(f"width{width}-depth{bits}", lambda r, b=bits, w=width: edge_width_picture(r, w, b))
        for height in EDGE_HEIGHTS:
            case(f"height{height}-depth{bits}", lambda r, b=bits, h=height: picture(r, 102, h, b))
    # Top-down pictures: the rows are there, but stored the other way round.
    for bits in (1, 8, 24, 32):
        for height in (-1, -8, -64, -100):
            case(f"topdown{height}-depth{bits}",
                 lambda r, b=bits, h=height: picture(r, 102, h, b, rows=-h))
    # Files that end inside the rows.
    for bits in (1, 4, 8, 16, 24, 32):
        for fraction in (0.1, 0.5, 0.9, 0.99):
            case(f"truncated-rows{int(fraction * 100)}-depth{bits}",
                 lambda r, b=bits, f=fraction: leading_part(picture(r, 102, 64, b), f))
        case(f"truncated-one-byte-depth{bits}", lambda r, b=bits: picture(r, 102, 64, b)[:-1])
    for width, height in ((640, 480), (103, 1000), (1, 1)):
        case(f"large-{width}x{height}", lambda r, w=width, h=height: picture(r, w, h, 8, rows=min(h, 480)))


def range_cases(case):
    colours = {"black": (0, 0, 0), "white": (255, 255, 255), "mid": (128, 128, 128), "red": (255, 0, 0),
               "teal": (0, 128, 128), "near-white": (254, 254, 254), "near-black": (1, 1, 1)}
    for name, (red, green, blue) in colours.items():
        for bits in (16, 24, 32):
            case(f"flat-{name}-depth{bits}",
                 lambda r, b=bits, c=(red, green, blue): bmp(
                     102, 64, b, pixels=flat_rows(102, b, 64, true_colour_pixel(b, *c))))
        for bits in INDEXED:
            case(f"flat-{name}-indexed{bits}",
                 lambda r, b=bits, c=(red, green, blue): bmp(
                     102, 64, b, palette=quads([c] * (1 << b)), pixels=flat_rows(102, b, 64, (1 << b) - 1)))
    for bits in INDEXED:
        for index in (0, 1):
            case(f"flat-index{index}-nopalette{bits}",
                 lambda r, b=bits, i=index: bmp(102, 64, b, pixels=flat_rows(102, b, 64, i)))
            case(f"flat-index{index}-bw{bits}",
                 lambda r, b=bits, i=index: bmp(102, 64, b, palette=gray_palette(1 << b),
                                                pixels=flat_rows(102, b, 64, i)))
    # Grays spanning few luminance steps: below 8 the scale is absolute.
    for steps in (1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 64, 255, 256):
        for low in (0, 100, 200, 249):
            for bits in (24, 32):
                case(f"grays{steps}-from{low}-depth{bits}",
                     lambda r, b=bits, s=steps, lo=low: bmp(102, 64, b, pixels=gray_rows(r, 102, b, 64, lo, s)))
            case(f"grays{steps}-from{low}-indexed8",
                 lambda r, s=steps, lo=low: bmp(102, 64, 8, palette=narrow_palette(256, lo, s),
                                                pixels=random_rows(r, 102, 8, 64)))
    for bits in (16, 24, 32):
        for steps in (2, 8, 40):
            case(f"grays{steps}-narrow-window-depth{bits}",
                 lambda r, b=bits, s=steps: bmp(30, 10, b, pixels=gray_rows(r, 30, b, 10, 120, s)))
    # Random colours from a small set, and a palette with a repeated gray.
    for bits in (24, 32):
        case(f"two-colours-depth{bits}", lambda r, b=bits: bmp(
            102, 64, b, pixels=b"".join(
                b"".join(true_colour_pixel(b, *r.choice(((10, 20, 30), (200, 210, 220))))
                         for _ in range(102)).ljust(stored_row_bytes(102, b), b"\0") for _ in range(64))))


BITFIELDS = 3


def mask_header(*masks):
    return struct.pack(f"<{len(masks)}I", *masks)


def compression_cases(case):
    for compression in (1, 2, 3, 4, 5, 6, 7, 0x7FFFFFFF, 0xFFFFFFFF):
        for bits in (1, 4, 8, 16, 24, 32):
            case(f"compression{compression}-depth{bits}",
                 lambda r, b=bits, c=compression: picture(r, 102, 64, b, compression=c))
    masks16 = {"565": (0xF800, 0x07E0, 0x001F), "555": (0x7C00, 0x03E0, 0x001F),
               "444": (0x0F00, 0x00F0, 0x000F), "swapped": (0x001F, 0x07E0, 0xF800),
               "wide": (0xFFFF, 0, 0), "zero": (0, 0, 0), "single-bits": (0x8000, 0x4000, 0x0001),
               "overlap": (0xFF00, 0x0FF0, 0x00FF), "high": (0xFFFF0000, 0x0000FF00, 0x000000FF),
               "sparse": (0x8421, 0x4210, 0x2108)}
    masks32 = {"888": (0x00FF0000, 0x0000FF00, 0x000000FF), "bgr": (0x000000FF, 0x0000FF00, 0x00FF0000),
               "high": (0xFF000000, 0x00FF0000, 0x0000FF00), "101010": (0x3FF00000, 0x000FFC00, 0x000003FF),
               "zero": (0, 0, 0), "all": (0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
               "888-other-order": (0x0000FF00, 0x00FF0000, 0x000000FF)}
    for bits, table in ((16, masks16), (32, masks32)):
        for name, masks in table.items():
            case(f"bitfields-{name}-depth{bits}",
                 lambda r, b=bits, m=masks: picture(r, 102, 64, b, compression=BITFIELDS, palette=mask_header(*m)))
            case(f"bitfields-{name}-alpha-depth{bits}",
                 lambda r, b=bits, m=masks: picture(r, 60, 20, b, compression=BITFIELDS,
                                                    palette=mask_header(*m, 0xFF000000)))
            case(f"bitfields-{name}-gradient-depth{bits}",
                 lambda r, b=bits, m=masks: picture(r, 102, 64, b, compression=BITFIELDS, kind="gradient",
                                                    palette=mask_header(*m)))
        # Masks missing or cut short: fewer than three entries before the pixels.
        for entries in (0, 1, 2):
            case(f"bitfields-{entries}-masks-depth{bits}",
                 lambda r, b=bits, n=entries: picture(r, 40, 8, b, compression=BITFIELDS,
                                                      palette=mask_header(*list(table.values())[0][:n])))
        case(f"bitfields-file-ends-in-masks-depth{bits}",
             lambda r, b=bits: picture(r, 40, 8, b, compression=BITFIELDS,
                                       palette=mask_header(*list(table.values())[0]))[:60])


def info_header(size):
    """The info header fields past the first 40 bytes, for a header of `size` bytes."""
    fields = mask_header(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) + b"BGRs" + bytes(36 + 12)
    if size >= 124:
        fields += struct.pack("<IIII", 4, 0, 0, 0)
    return fields[:size - 40].ljust(size - 40, b"\0")


def info_header_cases(case):
    for size in (12, 16, 52, 56, 64, 108, 124, 0, 39, 41, 0xFFFFFFFF):
        for bits in (1, 4, 8, 16, 24, 32):
            extra_size = max(size - 40, 0) if size in (52, 56, 64, 108, 124) else 0
            case(f"infosize{size}-depth{bits}",
                 lambda r, b=bits, s=size, e=extra_size: picture(
                     r, 102, 64, b, info_size=s, extra=info_header(40 + e),
                     compression=BITFIELDS if b in (16, 32) and s >= 52 else 0))
    # OS/2 core headers: 16-bit width and height, three-byte palette entries.
    for bits in (1, 4, 8, 24):
        def core(r, b=bits):
            width, height = 102, 64
            palette = r.randbytes(3 << b) if b in INDEXED else b""
            pixels = random_rows(r, width, b, height)
            off = 26 + len(palette)
            head = b"BM" + struct.pack("<iHHi", off + len(pixels), 0, 0, off)
            head += struct.pack("<IHHHH", 12, width, height, 1, b)
            return head + palette + pixels
        case(f"core-header-depth{bits}", core)


def structured_cases():
    cases = []

    def case(name, make):
        cases.append((name, make))

    for group in (depth_cases, palette_cases, header_damage_cases, geometry_cases, range_cases,
                  compression_cases, info_header_cases):
        group(case)
    return cases


# ------------------------------------------------------------ random files

def pick(rng, common, rare, rare_chance=0.2):
    return rng.choice(rare) if rng.random() < rare_chance else rng.choice(common)


def random_case(rng):
    bits = pick(rng, DECODED, ODD_DEPTHS + (rng.randint(-32768, 32767),))
    width = pick(rng, (rng.randint(1, 130), rng.randint(95, 110), rng.randint(1, 300)),
                 EDGE_WIDTHS + (rng.randint(INT32_MIN, INT32_MAX),))
    height = pick(rng, (rng.randint(1, 70), 64, rng.randint(60, 200)),
                  EDGE_HEIGHTS + (rng.randint(INT32_MIN, INT32_MAX),))
    fields = {}
    if bits in INDEXED:
        entries = pick(rng, (1 << bits, 2, 0), (rng.randint(0, 300), 1, 3))
    else:
        entries = pick(rng, (0,), (3, 4, rng.randint(0, 20), 256))
    palette_kind = rng.choice(("random", "gray", "narrow"))
    if palette_kind == "random":
        palette = random_palette(rng, entries)
    elif palette_kind == "gray":
        palette = gray_palette(entries, rng.randint(0, 128), rng.randint(128, 255))
    else:
        palette = narrow_palette(entries, rng.randint(0, 255), rng.randint(1, 12))
    if rng.random() < 0.15:
        fields["compression"] = pick(rng, (BITFIELDS,), (1, 2, 4, 5, 6, rng.randint(0, 2**32 - 1)))
        if fields["compression"] == BITFIELDS and bits in (16, 32):
            palette = rng.randbytes(12) + palette[12:]
    if rng.random() < 0.15:
        fields["clr_used"] = pick(rng, (2,), (0, 1, 256, rng.randint(INT32_MIN, INT32_MAX)))
    rows = max(0, min(height, 64))
    stride = stored_row_bytes(width, bits)
    pixel_kind = rng.choice(("random", "random", "gradient", "grays"))
    if pixel_kind == "grays" and bits in (16, 24, 32) and 0 < width <= 640:
        pixels = gray_rows(rng, width, bits, rows, rng.randint(0, 255), rng.choice((1, 3, 7, 8, 9, 30, 256)))
    elif pixel_kind == "gradient":
        pixels = gradient_rows(width, bits, rows)
    else:
        pixels = rng.randbytes(min(stride * rows, DATA_LIMIT) if stride else rng.randint(0, 400))
    damage = rng.random()
    if damage < 0.08:
        fields["bf_size"] = pick(rng, (54 + len(palette) + len(pixels) + rng.randint(-400, 400),),
                                 (0, -1, INT32_MAX, INT32_MIN, rng.randint(INT32_MIN, INT32_MAX)))
    elif damage < 0.14:
        fields["off_bits"] = pick(rng, (rng.randint(0, 1300),), (0x7FFFFFF0, -1, rng.randint(INT32_MIN, INT32_MAX)))
    elif damage < 0.18:
        fields["info_size"] = rng.choice((12, 52, 56, 108, 124, rng.randint(0, 2**32 - 1)))
    elif damage < 0.20:
        fields["planes"] = rng.randint(-32768, 32767)
    data = bmp(width, height, bits, pixels=pixels, palette=palette, **fields)
    if rng.random() < 0.08:
        data = data[:rng.randint(0, len(data))]
    if rng.random() < 0.01:
        data = rng.choice((b"XY", b"B\0", b"BA", b"MB")) + data[2:]
    return data


# -------------------------------------------------------------------- main

def select(cases, count):
    """All the cases if there is room, else `count` of them spread evenly."""
    if count >= len(cases):
        return cases
    return [cases[i * len(cases) // count] for i in range(count)]


def write_inputs(folder, count, seed):
    cases = select(structured_cases(), count)
    total = 0
    for number, (name, make) in enumerate(cases):
        data = make(random.Random(f"{seed}:{name}"))
        (folder / f"{number:04d}-{name}.bmp").write_bytes(data)
        total += len(data)
    rng = random.Random(f"{seed}:random")
    for number in range(len(cases), count):
        data = random_case(rng)
        (folder / f"{number:04d}-random.bmp").write_bytes(data)
        total += len(data)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir", type=Path)
    parser.add_argument("--count", type=int, default=3000, help="number of files (default 3000)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random bytes (default 1)")
    args = parser.parse_args()
    if args.count < 1:
        parser.error("--count must be at least 1")
    args.out_dir.mkdir(parents=True, exist_ok=True)
    if any(args.out_dir.iterdir()):
        parser.error(f"{args.out_dir} is not empty")
    size = write_inputs(args.out_dir, args.count, args.seed)
    print(f"make_inputs: {args.count} files, {size / 1e6:.1f} MB in {args.out_dir}")


if __name__ == "__main__":
    sys.exit(main())
