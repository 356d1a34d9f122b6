#!/usr/bin/python3
"""Draws docs/tones.png for the user guide (docs/guide.md): a scene of the picture quality
bench as the page prepares it, side by side: the fitted picture, eight
tones without a dither, eight tones with Floyd-Steinberg and one plane
with Floyd-Steinberg, the last three as velmorn-view draws what the
display shows. Each is three times the display's size, pixel for pixel.

Usage: docs/make_tones_picture.py [build-folder]

Needs Pillow, node and a build with velmorn-view.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOP / "bench" / "picture_quality"))
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

import run as quality  # noqa: E402
import scenes  # noqa: E402

SCALE = 3
GAP = 12
PANELS = [
    ("the fitted picture", None),
    ("eight tones, no dither", {"tones": "eight", "eightToneDither": "none"}),
    ("eight tones, Floyd-Steinberg", {"tones": "eight", "eightToneDither": "floyd-steinberg"}),
    ("one plane, Floyd-Steinberg", {"tones": "one", "dither": "floyd-steinberg"}),
]


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else TOP / "build"
    picture = scenes.landscape()
    settings = [given for _, given in PANELS if given]
    with tempfile.TemporaryDirectory(prefix="velmorn-tones-picture-") as folder:
        work = Path(folder)
        quality.prepare(work, {"landscape": picture}, settings, TOP / "web" / "page" / "picture_preparation.js",
                        "node")
        fitted = Image.frombytes("RGB", (102, 64), (work / "0.rgb").read_bytes())
        drawn = [fitted.resize((102 * SCALE, 64 * SCALE), Image.NEAREST)]
        for j in range(len(settings)):
            subprocess.run([build / "velmorn", work / f"0-{j}.bmp", work / f"{j}.rnz"], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run([build / "velmorn-view", "--scale", str(SCALE), work / f"{j}.rnz", work / f"{j}.png"],
                           check=True)
            drawn.append(Image.open(work / f"{j}.png").convert("RGB"))
    font = ImageFont.load_default()
    width, height = 102 * SCALE, 64 * SCALE
    sheet = Image.new("RGB", (len(drawn) * width + (len(drawn) - 1) * GAP, height + 18), (255, 255, 255))
    draw = ImageDraw.Draw(sheet)
    for i, ((words, _), panel) in enumerate(zip(PANELS, drawn)):
        sheet.paste(panel, (i * (width + GAP), 0))
        draw.text((i * (width + GAP), height + 5), words, fill=(0, 0, 0), font=font)
    sheet.save(TOP / "docs" / "tones.png", optimize=True)


if __name__ == "__main__":
    main()
