"""The bench's own pictures, drawn here so that every run scores the same
pixels: gradients, a photo-like scene of smooth areas and edges, fine
text and line art. Each is an RGBA picture larger than the display, so that
the page fits it as it fits a user's picture.

scenes() gives {name: PIL.Image in RGBA}.
"""
import math
import random

from PIL import Image, ImageDraw, ImageFont


def _from_function(width, height, colour_of):
    picture = Image.new("RGBA", (width, height))
    picture.putdata([colour_of(x / (width - 1), y / (height - 1)) + (255,)
                     for y in range(height) for x in range(width)])
    return picture


def _encoded(linear):
    linear = min(1.0, max(0.0, linear))
    v = 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(255 * v)


def gray_ramps():
    """Black to white left to right: the top half in even steps of the
    encoded value, the bottom half in even steps of linear light."""
    def colour(u, v):
        g = round(255 * u) if v < 0.5 else _encoded(u)
        return (g, g, g)
    return _from_function(408, 256, colour)


def colour_ramps():
    """Hues left to right, from dark at the top to light at the bottom."""
    def colour(u, v):
        hue = 6 * u
        rgb = [max(0.0, min(1.0, abs((hue + shift) % 6 - 3) - 1)) for shift in (0, 4, 2)]
        light = 0.1 + 0.9 * v
        return tuple(_encoded((light * c + (1 - light) * 0.02) * (0.3 + 0.7 * v)) for c in rgb)
    return _from_function(408, 256, colour)


def landscape():
    """A sky fading to the horizon, a sun with its glow, shaded hills, a
    house of flat walls and sharp edges, a tree, and grass with texture."""
    width, height = 408, 256
    noise = random.Random(19)
    grain = [noise.uniform(-1, 1) for _ in range(width * height)]

    def colour(x, y):
        u, v = x / width, y / height
        hill_one = 0.62 + 0.08 * math.sin(5.5 * u + 0.6)
        hill_two = 0.74 + 0.05 * math.sin(9 * u + 2.0)
        if v < hill_one:
            sun = math.hypot(u - 0.78, (v - 0.2) * height / width)
            glow = max(0.0, 1 - sun / 0.25) ** 2
            if sun < 0.05:
                return (255, 250, 230)
            sky = 0.35 + 0.55 * v / hill_one
            return (_encoded(sky * 0.55 + glow * 0.5), _encoded(sky * 0.7 + glow * 0.45),
                    _encoded(sky * 0.95 + glow * 0.2))
        slope = 0.5 + 0.5 * math.cos(5.5 * u + 0.6)
        shade = 0.08 + 0.22 * slope if v < hill_two else 0.05 + 0.15 * (1 - v) + 0.03 * grain[y * width + x]
        return (_encoded(shade * 0.5), _encoded(shade), _encoded(shade * 0.35))

    picture = Image.new("RGBA", (width, height))
    picture.putdata([colour(x, y) + (255,) for y in range(height) for x in range(width)])
    draw = ImageDraw.Draw(picture)
    draw.rectangle((70, 130, 170, 200), fill=(225, 215, 190))            # the wall
    draw.polygon([(60, 132), (120, 85), (180, 132)], fill=(120, 40, 30))  # the roof
    draw.rectangle((85, 150, 105, 170), fill=(40, 50, 70))               # windows
    draw.rectangle((135, 150, 155, 170), fill=(40, 50, 70))
    draw.rectangle((110, 165, 128, 200), fill=(90, 60, 40))              # the door
    draw.ellipse((250, 120, 310, 185), fill=(25, 60, 20))                # the tree
    draw.rectangle((275, 180, 285, 215), fill=(60, 40, 25))
    return picture


def sphere():
    """A lit sphere on a wall that darkens to one side, its soft shadow on
    the floor; narrower than the display, so the fit leaves white bands."""
    width, height = 360, 240

    def colour(u, v):
        dx, dy = (u - 0.45) * 1.5 / 0.32, (v - 0.42) / 0.32
        r2 = dx * dx + dy * dy
        if r2 < 1:
            nz = math.sqrt(1 - r2)
            light = max(0.0, (-0.5 * dx - 0.55 * dy + 0.67 * nz))
            lit = 0.03 + 0.85 * light + 0.25 * light ** 20
            return (_encoded(lit), _encoded(lit * 0.8), _encoded(lit * 0.6))
        if v > 0.75:
            shadow = math.hypot((u - 0.55) * 1.5 / 0.3, (v - 0.8) / 0.06)
            floor = 0.25 + 0.2 * (v - 0.75) / 0.25
            floor *= 1 - 0.7 * max(0.0, 1 - shadow) ** 0.7
            return (_encoded(floor),) * 3
        wall = 0.15 + 0.6 * u
        return (_encoded(wall * 0.9), _encoded(wall * 0.95), _encoded(wall))
    return _from_function(width, height, colour)


def fine_text():
    """Small text as a screenshot scaled down gives it: drawn one pixel a
    stroke at the display's size, in black on white, dark gray on light
    gray and white on black, then enlarged four times and set two pixels
    off the grid, so that the fit leaves the strokes' edges gray."""
    small = Image.new("RGBA", (102, 64), (255, 255, 255, 255))
    draw = ImageDraw.Draw(small)
    font = ImageFont.load_default()
    draw.rectangle((0, 32, 101, 47), fill=(200, 200, 200, 255))
    draw.rectangle((0, 48, 101, 63), fill=(0, 0, 0, 255))
    lines = (("velmorn 1.0", (0, 0, 0)), ("Battery 87%", (0, 0, 0)), ("12:45 Mon 3", (70, 70, 70)),
             ("Set: on/off", (255, 255, 255)))
    for row, (line, colour) in enumerate(lines):
        draw.text((2, 2 + 16 * row), line, fill=colour + (255,), font=font)
    picture = Image.new("RGBA", (408, 256), (255, 255, 255, 255))
    picture.paste(small.resize((408, 256), Image.NEAREST), (2, 2))
    return picture


def line_art():
    """A diagram drawn four times the display's size: lines at many angles,
    circles, a hatched box and a thin grid, which the fit makes fine and
    partly gray."""
    picture = Image.new("RGBA", (408, 256), (255, 255, 255, 255))
    draw = ImageDraw.Draw(picture)
    for i in range(12):
        angle = math.pi * i / 24
        draw.line((20, 236, 20 + 200 * math.cos(angle), 236 - 200 * math.sin(angle)), fill=(0, 0, 0), width=3)
    for r in (30, 55, 80):
        draw.ellipse((300 - r, 90 - r, 300 + r, 90 + r), outline=(0, 0, 0), width=4)
    draw.rectangle((240, 180, 390, 245), outline=(0, 0, 0), width=4)
    for x in range(250, 390, 12):
        draw.line((x, 185, x - 10, 240), fill=(0, 0, 0), width=2)
    for y in range(8, 60, 10):
        draw.line((230, y, 400, y), fill=(140, 140, 140), width=1)
    return picture


def scenes():
    return {
        "gray ramps": gray_ramps(),
        "colour ramps": colour_ramps(),
        "landscape": landscape(),
        "sphere": sphere(),
        "fine text": fine_text(),
        "line art": line_art(),
    }
