#!/usr/bin/python3
"""Draws the bundled sample pictures (needs Debian's python3-pil).

sunrise.bmp: 24-bit, 102x64, a sun over hills: eight tones.
badge.bmp: 1-bit, 102x64, a ringed star: one plane.
testcard.bmp: 24-bit, 102x64, a test card: which way is up, which bit is
the top row of a page, and the eight tones of the display.

Pillow is imported only when the pictures are drawn, so that a test can
take the test card's layout from here without it.
"""
import math
from pathlib import Path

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


# The test card. Everything is black on white but the tone wedge, so that
# the window spans the full range 0..255: the level step is then 31, a
# pixel of luminance y gets level 7 - y // 31, and a level L sets L + 1 of
# the eight planes for L >= 1 and none for L <= 0.
BLACK, WHITE = 0, 255
PAGE_ROWS = 8  # a page of the display is eight rows, bit 0 its top row

# Page-top ticks: rows 0, 8, ..., 56, TICK_LENGTH pixels in from each edge.
# The edge strips hold nothing else, so a display that takes bit 7 as the
# top row shows them at rows 7, 15, ..., 63 instead.
TICK_LENGTH = 4
TICK_ROWS = tuple(range(0, H, PAGE_ROWS))
TICK_COLUMNS = tuple(range(TICK_LENGTH)) + tuple(range(W - TICK_LENGTH, W))

# Corner marks: one page tall and CORNER_SIZE wide, CORNER_INSET columns in
# from the edge (past the ticks). Each corner has its own shape: top left a
# solid square, top right a square outline, bottom left an L of
# BRACKET_THICKNESS along the outer edges, bottom right a small solid
# square of DOT_SIZE in the outer corner.
CORNER_SIZE = PAGE_ROWS
CORNER_INSET = TICK_LENGTH + 1
CORNER_LEFT, CORNER_RIGHT = CORNER_INSET, W - CORNER_INSET - CORNER_SIZE
CORNER_TOP, CORNER_BOTTOM = 0, H - CORNER_SIZE
BRACKET_THICKNESS = 2
DOT_SIZE = 4
CORNERS = {  # name: (left column, top row, shape)
    "top-left": (CORNER_LEFT, CORNER_TOP, "solid"),
    "top-right": (CORNER_RIGHT, CORNER_TOP, "outline"),
    "bottom-left": (CORNER_LEFT, CORNER_BOTTOM, "bracket"),
    "bottom-right": (CORNER_RIGHT, CORNER_BOTTOM, "dot"),
}

# The word TOP, in a 5x7 font, centred over the arrow.
CENTRE = 50
LETTER_WIDTH, LETTER_HEIGHT, LETTER_GAP = 5, 7, 1
FONT = {
    "T": ("#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."),
    "O": (".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "P": ("####.", "#...#", "#...#", "####.", "#....", "#....", "#...."),
}
TITLE = "TOP"
TITLE_TOP = 1
TITLE_LEFT = CENTRE - (len(TITLE) * (LETTER_WIDTH + LETTER_GAP) - LETTER_GAP) // 2

# An arrow pointing up at the word: a one-pixel tip widening by a pixel on
# each side per row for ARROW_HEAD_ROWS rows, then a shaft ARROW_SHAFT_WIDTH
# wide down to its tail row.
ARROW_TIP_Y = 10
ARROW_HEAD_ROWS = 7
ARROW_SHAFT_WIDTH = 3
ARROW_TAIL_Y = 30

# The tone wedge: eight patches, darkest on the left, each grey in the
# middle of its level's band of 31, so that they set 8, 7, 6, 5, 4, 3, 2 and
# 0 planes; a black frame around them, so that the patch of no planes shows
# on the white card; the number of planes under each patch, in a 3x5 font.
# Pure greys, though not every one weighs exactly its value: 108 weighs 107
# (the three products in doubles add up to just under 108), still in the
# middle of its band 93..123.
WEDGE_GREYS = (15, 46, 77, 108, 139, 170, 201, 232)
WEDGE_PLANES = (8, 7, 6, 5, 4, 3, 2, 0)
PATCH_WIDTH, PATCH_HEIGHT = 10, 12
WEDGE_LEFT = (W - len(WEDGE_GREYS) * PATCH_WIDTH) // 2  # first patch column
WEDGE_TOP = 35  # first patch row; the frame lies one pixel outside
DIGITS = {
    "0": ("###", "#.#", "#.#", "#.#", "###"),
    "2": ("###", "..#", "###", "#..", "###"),
    "3": ("###", "..#", "###", "..#", "###"),
    "4": ("#.#", "#.#", "###", "..#", "..#"),
    "5": ("###", "#..", "###", "..#", "###"),
    "6": ("###", "#..", "###", "#.#", "###"),
    "7": ("###", "..#", "..#", "..#", "..#"),
    "8": ("###", "#.#", "###", "#.#", "###"),
}
DIGIT_WIDTH, DIGIT_HEIGHT = 3, 5
LABEL_TOP = WEDGE_TOP + PATCH_HEIGHT + 2  # one white row below the frame


def wedge_patch(x, y):
    """The wedge step at (x, y), or None outside the patches."""
    if not WEDGE_TOP <= y < WEDGE_TOP + PATCH_HEIGHT:
        return None
    step = (x - WEDGE_LEFT) // PATCH_WIDTH
    return step if 0 <= step < len(WEDGE_GREYS) else None


def corner_ink(shape, dx, dy):
    """Whether (dx, dy) of a corner's CORNER_SIZE square is inked."""
    last = CORNER_SIZE - 1
    if shape == "solid":
        return True
    if shape == "outline":
        return dx in (0, last) or dy in (0, last)
    if shape == "bracket":  # along the left and bottom edges
        return dx < BRACKET_THICKNESS or dy > last - BRACKET_THICKNESS
    if shape == "dot":  # in the bottom-right corner
        return dx > last - DOT_SIZE and dy > last - DOT_SIZE
    raise ValueError(shape)


def glyph_ink(glyph, dx, dy):
    return 0 <= dy < len(glyph) and 0 <= dx < len(glyph[0]) and glyph[dy][dx] == "#"


def testcard_ink(x, y):
    """Whether (x, y) is black, outside the wedge's patches."""
    if x in TICK_COLUMNS:
        return y in TICK_ROWS
    for left, top, shape in CORNERS.values():
        if left <= x < left + CORNER_SIZE and top <= y < top + CORNER_SIZE:
            return corner_ink(shape, x - left, y - top)
    for i, letter in enumerate(TITLE):
        left = TITLE_LEFT + i * (LETTER_WIDTH + LETTER_GAP)
        if glyph_ink(FONT[letter], x - left, y - TITLE_TOP):
            return True
    if ARROW_TIP_Y <= y < ARROW_TIP_Y + ARROW_HEAD_ROWS:
        return abs(x - CENTRE) <= y - ARROW_TIP_Y
    if ARROW_TIP_Y + ARROW_HEAD_ROWS <= y <= ARROW_TAIL_Y:
        return abs(x - CENTRE) <= ARROW_SHAFT_WIDTH // 2
    right = WEDGE_LEFT + len(WEDGE_GREYS) * PATCH_WIDTH
    if WEDGE_TOP - 1 <= y <= WEDGE_TOP + PATCH_HEIGHT and WEDGE_LEFT - 1 <= x <= right:
        return True  # the frame; the patches inside it come first
    for step, planes in enumerate(WEDGE_PLANES):
        left = WEDGE_LEFT + step * PATCH_WIDTH + (PATCH_WIDTH - DIGIT_WIDTH) // 2
        if glyph_ink(DIGITS[str(planes)], x - left, y - LABEL_TOP):
            return True
    return False


def testcard(x, y):
    step = wedge_patch(x, y)
    if step is not None:
        grey = WEDGE_GREYS[step]
    else:
        grey = BLACK if testcard_ink(x, y) else WHITE
    return (grey, grey, grey)


def main():
    from PIL import Image

    image = Image.new("RGB", (W, H))
    image.putdata([sunrise(x, y) for y in range(H) for x in range(W)])
    image.save(HERE / "sunrise.bmp", format="BMP")
    mono = Image.new("1", (W, H))
    mono.putdata([badge(x, y) for y in range(H) for x in range(W)])
    mono.save(HERE / "badge.bmp", format="BMP")
    card = Image.new("RGB", (W, H))
    card.putdata([testcard(x, y) for y in range(H) for x in range(W)])
    card.save(HERE / "testcard.bmp", format="BMP")


if __name__ == "__main__":
    main()
