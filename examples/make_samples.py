#!/usr/bin/python3
"""Draws the bundled sample pictures (needs Debian's python3-pil).

sunrise.bmp: 24-bit, 102x64, a sun over hills: eight tones.
badge.bmp: 1-bit, 102x64, a ringed star: one plane.
"""
import math
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
W, H = 102, 64


def sunrise(x, y):
    sky = 40 + int(200 * y / H)
    colour = (sky, max(sky - 30, 0), 150)
    if (x - 70) ** 2 + (y - 26) ** 2 < 13 ** 2:
        colour = (255, 230, 90)
    if y > 44 + 8 * math.sin(x / 9.0):
        shade = 60 + (x * 3 + y * 5) % 40
        colour = (20, shade, 30)
    return colour


def badge(x, y):
    dx, dy = x - W / 2, y - H / 2
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    star = r < 14 + 9 * math.cos(5 * angle)
    ring = 27 <= r <= 30
    return 0 if (star or ring) else 1


def main():
    image = Image.new("RGB", (W, H))
    image.putdata([sunrise(x, y) for y in range(H) for x in range(W)])
    image.save(HERE / "sunrise.bmp", format="BMP")
    mono = Image.new("1", (W, H))
    mono.putdata([badge(x, y) for y in range(H) for x in range(W)])
    mono.save(HERE / "badge.bmp", format="BMP")


if __name__ == "__main__":
    main()
