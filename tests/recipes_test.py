#!/usr/bin/env python3
"""Runs the ImageMagick recipes of velmorn(1), section FROM ANY PICTURE,
each line as it stands with only in.png and out.bmp replaced, on pictures
drawn here, and converts every result with velmorn: no warning, the BMP
the recipe promises, the page image it should give, and the picture placed
where the recipe says. Also checks that each recipe the user's guide
(docs/guide.md) shows is one of the manual's, word for word.

Usage: recipes_test.py --velmorn PATH --guide docs/guide.md --manual velmorn.1
                       [--convert /usr/bin/convert]

The real ImageMagick is needed, and Pillow to draw the pictures; without
either the test says why and exits 77, which ctest counts as skipped.
"""
import argparse
import importlib.util
import math
import random
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SKIPPED = 77
WIDTH, HEIGHT = 102, 64
GRAY_FILE_BYTES, MONO_FILE_BYTES = 7348, 820
MOSAIC_WIDTH = 306

# What each recipe must give: its geometry, and eight tones or one plane
# made by a threshold or a dither.
RECIPE_KINDS = {
    "fit": ("fit", "tones"),
    "fill": ("fill", "tones"),
    "threshold": ("fit", "threshold"),
    "floyd-steinberg": ("fit", "dither"),
    "ordered": ("fit", "dither"),
}

ARGS = None


def skip(reason):
    print(f"picture_recipes skipped: {reason}")
    sys.exit(SKIPPED)


# ------------------------------------------------------------ the recipes

def guide_recipe_lines(guide_text):
    """The lines of every shell block (```sh) of the guide."""
    blocks = re.findall(r"^```sh\n(.*?)^```$", guide_text, re.MULTILINE | re.DOTALL)
    return [line for block in blocks for line in block.splitlines()]


def manual_recipe_lines(manual_text):
    """The lines of the FROM ANY PICTURE section's .nf block, unescaped."""
    section = manual_text.split("\n.SH FROM ANY PICTURE\n", 1)[1].split("\n.SH ", 1)[0]
    block = section.split("\n.nf\n", 1)[1].split("\n.fi\n", 1)[0]
    lines = []
    for line in block.splitlines():
        plain = line.replace("\\-", "-").replace("\\(aq", "'").replace("\\(ha", "^")
        if "\\" in plain:
            raise AssertionError(f"an escape the test does not know in velmorn.1: {line}")
        lines.append(plain)
    return lines


def pair_recipes(lines):
    """(name, command line) pairs, each command after a "# name: ..." line."""
    recipes = []
    name = None
    for line in lines:
        label = re.fullmatch(r"# ([a-z-]+): .+", line)
        if label:
            name = label.group(1)
        elif line.strip():
            if name is None:
                raise AssertionError(f"a command with no '# name:' line before it: {line}")
            recipes.append((name, line))
            name = None
    return recipes


def command_for(line, convert, picture, bmp):
    """The recipe line as a shell command on these files: the real convert,
    and the two file names replaced, nothing else."""
    words = line.split(" ", 1)
    assert words[0] == "convert", line
    rest = words[1].replace("in.png", shlex.quote(str(picture)), 1).replace("out.bmp", shlex.quote(str(bmp)), 1)
    return f"{shlex.quote(convert)} {rest}"


# ----------------------------------------------------------- the pictures

def photo_like(width, height, seed):
    """A noisy colour gradient, nothing near white and nothing near black."""
    from PIL import Image
    generator = random.Random(seed)
    picture = Image.new("RGB", (width, height))
    pixels = picture.load()
    for y in range(height):
        for x in range(width):
            noise = generator.randint(-12, 12)
            red = 50 + 110 * x / width + noise
            green = 70 + 90 * y / height + noise
            blue = 125 + 50 * math.sin(6 * x / width + 3 * y / height) + noise
            pixels[x, y] = tuple(int(max(30, min(200, c))) for c in (red, green, blue))
    return picture


class Picture:
    """A test picture as ImageMagick shows it (after any EXIF turn), with
    what stands where in its own coordinates."""

    def __init__(self, path, width, height, photo, dark, clear=None, stroke=None, patches=()):
        self.path, self.width, self.height, self.photo = path, width, height, photo
        self.dark = dark        # the centre of a solid near-black area
        self.clear = clear      # the centre of a transparent area
        self.stroke = stroke    # a point on a thin black line
        self.patches = patches  # (left, top, right, bottom, gray) of flat gray areas


def draw_pictures(folder):
    from PIL import Image, ImageDraw

    # Landscape, larger than the display and wider than its shape, with an
    # alpha channel: a fully transparent disc whose hidden colour is black,
    # so a recipe that does not put it on white shows it dark.
    landscape = photo_like(480, 240, 1).convert("RGBA")
    draw = ImageDraw.Draw(landscape)
    draw.ellipse((72, 48, 168, 192), fill=(10, 10, 15, 255))
    draw.ellipse((252, 60, 372, 180), fill=(0, 0, 0, 0))
    landscape_path = folder / "landscape.png"
    landscape.save(landscape_path)

    # Portrait as shown, stored on its side with the EXIF orientation that
    # turns it upright, as a camera does: only a recipe that honours the
    # orientation puts it upright in the display. Nothing in it is white,
    # so a recipe that stretches the contrast changes the tones of its two
    # flat grays.
    patches = ((20, 290, 115, 370, 96), (125, 290, 220, 370, 160))
    portrait = photo_like(240, 400, 2)
    draw = ImageDraw.Draw(portrait)
    draw.ellipse((60, 150, 180, 250), fill=(10, 10, 15))
    for left, top, right, bottom, gray in patches:
        draw.rectangle((left, top, right - 1, bottom - 1), fill=(gray, gray, gray))
    stored = portrait.rotate(90, expand=True)
    exif = Image.Exif()
    exif[0x0112] = 6  # turn 90 degrees clockwise to show
    portrait_path = folder / "portrait.jpg"
    stored.save(portrait_path, quality=95, exif=exif.tobytes())

    # A drawing: black strokes on a transparent background, its hidden
    # colour black too.
    drawing = Image.new("RGBA", (300, 200), (0, 0, 0, 0))
    draw = ImageDraw.Draw(drawing)
    draw.ellipse((70, 20, 230, 180), outline=(0, 0, 0, 255), width=12)
    draw.rectangle((20, 90, 50, 110), fill=(0, 0, 0, 255))
    drawing_path = folder / "drawing.png"
    drawing.save(drawing_path)

    # An animation of two frames, the second adding a disc to the first:
    # one picture of both comes out, not a file per frame.
    first = Image.new("RGB", (200, 100), "white")
    ImageDraw.Draw(first).rectangle((20, 25, 60, 75), fill="black")
    second = first.copy()
    ImageDraw.Draw(second).ellipse((120, 25, 180, 75), fill="black")
    animation_path = folder / "animation.gif"
    first.save(animation_path, save_all=True, append_images=[second], duration=500, loop=0)

    return [
        Picture(landscape_path, 480, 240, True, dark=(120, 120), clear=(312, 120)),
        Picture(portrait_path, 240, 400, True, dark=(120, 200), patches=patches),
        Picture(drawing_path, 300, 200, False, dark=(35, 100), clear=(150, 100), stroke=(224, 100)),
        Picture(animation_path, 200, 100, False, dark=(40, 50), clear=(100, 50), stroke=(150, 50)),
    ]


# ------------------------------------------------------ the placement

class Placement:
    """Where a picture lands in the 102x64 frame: its scale and offset, as
    -resize and -gravity center -extent place it."""

    def __init__(self, picture, geometry):
        choose = min if geometry == "fit" else max
        scale = choose(WIDTH / picture.width, HEIGHT / picture.height)
        self.width, self.height = round(picture.width * scale), round(picture.height * scale)
        self.x_scale, self.y_scale = self.width / picture.width, self.height / picture.height
        # Centred; an odd margin may fall either way, so the checks keep a
        # pixel away from the picture's edges.
        self.left, self.top = (WIDTH - self.width) / 2, (HEIGHT - self.height) / 2

    def point(self, source_point):
        x, y = source_point
        return int(self.left + (x + 0.5) * self.x_scale), int(self.top + (y + 0.5) * self.y_scale)

    def background(self):
        """Frame pixels a pixel or more outside the picture."""
        return [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
                if x < self.left - 1 or x > self.left + self.width or y < self.top - 1 or y > self.top + self.height]

    def rim(self):
        """Frame pixels just inside the picture's four edges."""
        left, right = math.ceil(self.left) + 1, math.floor(self.left + self.width) - 2
        top, bottom = math.ceil(self.top) + 1, math.floor(self.top + self.height) - 2
        return [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)
                if x in (left, right) or y in (top, bottom)]


# ---------------------------------------------------- reading the results

def bmp_header(data):
    fields = struct.unpack_from("<2sI4xIIiiHHI", data, 0)
    names = ("magic", "bfSize", "bfOffBits", "biSize", "biWidth", "biHeight", "biPlanes", "biBitCount",
             "biCompression")
    return dict(zip(names, fields))


class PageImage:
    """An rnz file's planes: how many of them set each frame pixel."""

    def __init__(self, data):
        self.data = data
        self.gray = len(data) == GRAY_FILE_BYTES
        self.width = MOSAIC_WIDTH if self.gray else WIDTH
        self.planes = 8 if self.gray else 1

    def bit(self, x, y):
        return self.data[4 + (y // 8) * self.width + x] >> (y % 8) & 1

    def set_in(self, plane, x, y):
        if not self.gray:
            return self.bit(x, y)
        return self.bit(x + plane // 3 * WIDTH, y + plane % 3 * HEIGHT)

    def planes_set(self, x, y):
        return sum(self.set_in(plane, x, y) for plane in range(self.planes))


def is_white(rgb):
    return min(rgb) >= 250


def neighbourhood(x, y, reach=1):
    return [(x + dx, y + dy) for dy in range(-reach, reach + 1) for dx in range(-reach, reach + 1)
            if 0 <= x + dx < WIDTH and 0 <= y + dy < HEIGHT]


# ------------------------------------------------------------- the test

class Recipes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="velmorn-recipes-")
        cls.root = Path(cls.folder.name)
        cls.recipes = pair_recipes(manual_recipe_lines(Path(ARGS.manual).read_text(encoding="utf-8")))
        cls.pictures = draw_pictures(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_manual_gives_each_recipe_once(self):
        self.assertEqual(sorted(name for name, _ in self.recipes), sorted(RECIPE_KINDS))
        for name, line in self.recipes:
            with self.subTest(recipe=name):
                self.assertTrue(line.startswith("convert in.png "), line)
                self.assertTrue(line.endswith(" -compress none BMP3:out.bmp"), line)
                self.assertEqual((line.count("in.png"), line.count("out.bmp")), (1, 1), line)
                if RECIPE_KINDS[name][1] != "tones":
                    self.assertIn(" -type bilevel ", line)

    def test_the_guide_shows_recipes_of_the_manual_word_for_word(self):
        shown = pair_recipes(guide_recipe_lines(Path(ARGS.guide).read_text(encoding="utf-8")))
        self.assertTrue(shown, "the guide shows no recipe")
        for name, line in shown:
            with self.subTest(recipe=name):
                self.assertEqual(line, dict(self.recipes).get(name), "not the manual's line of that name")

    def test_each_recipe_makes_a_bmp_that_velmorn_converts_as_promised(self):
        for index, (name, line) in enumerate(self.recipes):
            for picture in self.pictures:
                with self.subTest(recipe=name, picture=picture.path.name):
                    self.check_recipe(index, name, line, picture)

    def check_recipe(self, index, name, line, picture):
        geometry, tones = RECIPE_KINDS[name]
        one_plane = tones != "tones"
        folder = self.root / f"{index}-{name}-{picture.path.stem}"
        folder.mkdir()
        bmp, rnz = folder / "out.bmp", folder / "out.rnz"
        command = command_for(line, ARGS.convert, picture.path, bmp)
        made = subprocess.run(["/bin/sh", "-c", command], capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, f"{command}\n{made.stderr}")
        self.assertEqual(sorted(path.name for path in folder.iterdir()), ["out.bmp"], "not one BMP file")

        data = bmp.read_bytes()
        header = bmp_header(data)
        self.assertEqual(header["magic"], b"BM")
        self.assertEqual(header["biSize"], 40, "not a 40-byte info header")
        self.assertEqual(header["biCompression"], 0, "compressed")
        self.assertEqual((header["biWidth"], header["biHeight"]), (WIDTH, HEIGHT), "not 102x64, or top-down")
        self.assertEqual(header["biBitCount"], 1 if one_plane else 24)

        converted = subprocess.run([ARGS.velmorn, str(bmp), str(rnz)], capture_output=True, timeout=60)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual(converted.stderr, b"", "velmorn warned")
        page = PageImage(rnz.read_bytes())
        self.assertEqual(len(page.data), MONO_FILE_BYTES if one_plane else GRAY_FILE_BYTES)

        from PIL import Image
        with Image.open(bmp) as opened:
            frame = opened.convert("RGB").load()
        placement = Placement(picture, geometry)
        self.check_planes_are_drawn(page, frame, one_plane)
        self.check_placement(page, frame, picture, placement, geometry, one_plane)
        self.check_content(page, frame, picture, placement)
        if one_plane:
            self.check_flat_grays(page, picture, placement, tones)

    def check_planes_are_drawn(self, page, frame, one_plane):
        everywhere = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
        for plane in range(page.planes):
            bits = {page.set_in(plane, x, y) for x, y in everywhere}
            self.assertEqual(bits, {0, 1}, f"plane {plane} is all {bits}")
        if one_plane:
            # Pure black and white, and set exactly where black.
            self.assertEqual({frame[p] for p in everywhere}, {(0, 0, 0), (255, 255, 255)})
            wrong = [p for p in everywhere if page.bit(*p) != (frame[p] == (0, 0, 0))]
            self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels set where not black or clear where black")

    def check_placement(self, page, frame, picture, placement, geometry, one_plane):
        if geometry == "fit":
            background = placement.background()
            self.assertGreater(len(background), 2 * WIDTH, "the picture was not fitted with a border")
            self.assertEqual([p for p in background if not is_white(frame[p])][:5], [], "the border is not white")
            self.assertEqual([p for p in background if page.planes_set(*p)][:5], [], "the border is not clear")
            if picture.photo and not one_plane:
                # The whole picture fills its box, up to the frame on its long sides.
                rim = placement.rim()
                self.assertEqual([p for p in rim if is_white(frame[p])][:5], [], "the picture does not fill its box")
        elif picture.photo:
            edges = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if x in (0, WIDTH - 1) or y in (0, HEIGHT - 1)]
            self.assertEqual([p for p in edges if is_white(frame[p])][:5], [], "the filled frame shows background")

    def check_content(self, page, frame, picture, placement):
        """Dark where the picture is black, clear and white where it was
        transparent."""
        for source, want_set in ((picture.dark, True), (picture.stroke, True), (picture.clear, False)):
            if source is None:
                continue
            x, y = placement.point(source)
            around = neighbourhood(x, y)
            if want_set:
                # A dither scatters a few light dots even in near-black.
                share = sum(page.planes_set(*p) == page.planes for p in around) / len(around)
                self.assertGreaterEqual(share, 0.3 if source == picture.stroke else 0.6, f"not dark at {x},{y}")
            else:
                self.assertEqual([p for p in around if page.planes_set(*p)], [], f"not clear at {x},{y}")
                self.assertTrue(all(is_white(frame[p]) for p in around), f"not white at {x},{y}")

    def check_flat_grays(self, page, picture, placement, tones):
        """A threshold sets a flat gray darker than the middle wholly and a
        lighter one not at all; a dither sets a share of it that matches its
        tone, 1 - gray / 255."""
        for left, top, right, bottom, gray in picture.patches:
            x0, y0 = placement.point((left, top))
            x1, y1 = placement.point((right - 1, bottom - 1))
            inside = [(x, y) for y in range(y0 + 1, y1) for x in range(x0 + 1, x1)]
            self.assertGreater(len(inside), 50, "the flat gray is too small to judge")
            share = sum(page.bit(*p) for p in inside) / len(inside)
            if tones == "threshold":
                self.assertEqual(share, 1.0 if gray < 128 else 0.0, f"gray {gray}")
            else:
                self.assertAlmostEqual(share, 1 - gray / 255, delta=0.07, msg=f"gray {gray}")


def find_tools(convert):
    if importlib.util.find_spec("PIL") is None:
        skip(f"{sys.executable} has no Pillow (Debian: python3-pil)")
    if not Path(convert).exists():
        skip(f"no ImageMagick convert at {convert} (Debian: imagemagick)")
    try:
        version = subprocess.run([convert, "-version"], capture_output=True, text=True, timeout=30).stdout
    except OSError as error:
        skip(f"{convert} does not run: {error}")
    first_line = version.splitlines()[0] if version else ""
    if "ImageMagick" not in first_line:
        skip(f"{convert} is not ImageMagick's convert; its -version says {first_line!r}")
    print(f"picture_recipes: {convert}: {first_line}")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velmorn", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--convert", default="/usr/bin/convert", help="ImageMagick's convert (default /usr/bin/convert)")
    ARGS, rest = parser.parse_known_args()
    find_tools(ARGS.convert)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
