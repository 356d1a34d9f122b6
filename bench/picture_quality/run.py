#!/usr/bin/python3
"""How well each mode of the page's prepare step shows a picture on the
display: eight tones and one plane, each with every dither.

Each of the bench's real photos and scans (photos.py) and of its own drawn
pictures (scenes.py) is fitted and prepared by the page's own prepare step
under node, converted by velmorn, and what the display then shows is
scored against the fitted picture (scoring.py): the picture fitted by the
bench itself, each pixel the mean of the light it covers (fitting.py),
both in linear light, blurred by a Gaussian of sigma 1 pixel, RMS
difference in CIE L*. Prints a table of the scores for each set of
pictures, a row per mode and a column per picture, with their mean.

Usage: bench/picture_quality/run.py [--velmorn build/velmorn] [--node node]
           [--module web/page/picture_preparation.js] [--response GAMMA]
           [--modes eight-none,one-atkinson,...] [--pictures photos,scenes]
           [--json FILE] [--base REVISION]

--base REVISION scores the prepare step of that revision of the page
instead (its web/page and web/package.json, taken from git), against the
same build of velmorn: how the figures stood before a change.
--response is the display's, used by the prepare step and by the display
the scores are taken on alike. Needs Pillow (Debian: python3-pil) and
node. Takes a few seconds.
"""
import argparse
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE))
import fitting  # noqa: E402
import photos  # noqa: E402
import scenes  # noqa: E402
import scoring  # noqa: E402

DITHERS = ("none", "floyd-steinberg", "atkinson", "ordered", "sierra-lite", "search")
# Each mode names its dither for both kinds of tones: the page takes the
# one of its kind (and a page from before eight-tone dithers, `dither`
# alone, for one plane).
MODES = {f"{tones}-{dither}": {"placement": "fit", "tones": tones, "dither": dither, "eightToneDither": dither}
         for tones in ("eight", "one") for dither in DITHERS}

PLANE_WIDTH, PLANE_HEIGHT = 102, 64


def planes_set(rnz):
    """The number of planes that set each pixel of a page image, and how
    many planes it has: ([counts, rows top first], planes)."""
    width = rnz[0] | rnz[1] << 8
    planes = 1 if width == PLANE_WIDTH else 8

    def is_set(x, y):
        return rnz[4 + (y >> 3) * width + x] >> (y & 7) & 1

    counts = []
    for y in range(PLANE_HEIGHT):
        for x in range(PLANE_WIDTH):
            counts.append(sum(is_set(x + PLANE_WIDTH * (k // 3), y + PLANE_HEIGHT * (k % 3)) for k in range(planes)))
    return counts, planes


def shown(rnz, response):
    """What the display shows of a page image, in linear light."""
    counts, planes = planes_set(rnz)
    return PLANE_WIDTH, PLANE_HEIGHT, [(1 - n / planes) ** response for n in counts]


def prepare(work, pictures, settings, module, node):
    """Runs the page's prepare step (`module`) on every picture with each of
    `settings`, a list of settings: picture i as the page fits it goes to
    i.rgb in `work` (RGB), and its BMP with settings j to i-j.bmp."""
    entries = []
    for i, (name, picture) in enumerate(pictures.items()):
        (work / f"{i}.rgba").write_bytes(picture.tobytes())
        entries.append({"name": name, "width": picture.width, "height": picture.height, "file": f"{i}.rgba"})
    modes = [{"name": str(j), "settings": given} for j, given in enumerate(settings)]
    job = {"module": str(module), "folder": str(work), "pictures": entries, "modes": modes}
    (work / "job.json").write_text(json.dumps(job))
    subprocess.run([node, str(HERE / "prepare.mjs"), str(work / "job.json")], check=True)


def convert(velmorn, bmp, rnz):
    subprocess.run([velmorn, str(bmp), str(rnz)], check=True, stdout=subprocess.DEVNULL)
    return rnz.read_bytes()


PICTURE_SETS = {"photos": photos.pictures, "scenes": scenes.scenes}


def measure(args, pictures):
    """{mode: {picture: score}} of `pictures`, {name: RGBA image}."""
    modes = args.modes
    response = args.response or 1.0
    with tempfile.TemporaryDirectory(prefix="velmorn-quality-") as folder:
        work = Path(folder)
        setting = {"response": args.response} if args.response else {}
        prepare(work, pictures, [{**MODES[mode], **setting} for mode in modes], args.module, args.node)
        scores = {mode: {} for mode in modes}
        for i, (name, picture) in enumerate(pictures.items()):
            wanted = fitting.fitted(picture.width, picture.height, picture.tobytes())
            for j, mode in enumerate(modes):
                rnz = convert(args.velmorn, work / f"{i}-{j}.bmp", work / f"{i}-{j}.rnz")
                scores[mode][name] = scoring.score(shown(rnz, response), wanted)
    return scores


def table(scores):
    names = list(next(iter(scores.values())))
    width = max(len(n) for n in names + ["mean"])
    lines = ["mode".ljust(22) + "".join(n.rjust(width + 2) for n in names + ["mean"])]
    for mode, by_picture in scores.items():
        values = list(by_picture.values())
        cells = values + [sum(values) / len(values)]
        lines.append(mode.ljust(22) + "".join(f"{v:.2f}".rjust(width + 2) for v in cells))
    return "\n".join(lines)


def module_of_revision(revision, folder):
    """The page's prepare step as it stood at `revision`, unpacked into `folder`."""
    archive = subprocess.run(["git", "-C", str(TOP), "archive", revision, "web/page", "web/package.json"],
                             check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", str(folder)], input=archive, check=True)
    return folder / "web" / "page" / "picture_preparation.js"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velmorn", default=str(TOP / "build" / "velmorn"))
    parser.add_argument("--node", default=shutil.which("node") or "node")
    parser.add_argument("--module", type=Path, default=TOP / "web" / "page" / "picture_preparation.js")
    parser.add_argument("--response", type=float, default=None)
    parser.add_argument("--modes", type=lambda text: text.split(","), default=list(MODES))
    parser.add_argument("--pictures", type=lambda text: text.split(","), default=list(PICTURE_SETS),
                        help="the sets of pictures to score: photos (real photos and scans), scenes (drawn here)")
    parser.add_argument("--json", type=Path, help="also write the scores to this file")
    parser.add_argument("--base", help="score the prepare step of this git revision instead")
    args = parser.parse_args()
    unknown = [m for m in args.modes if m not in MODES]
    if unknown:
        parser.error(f"unknown modes {', '.join(unknown)}; the modes are {', '.join(MODES)}")
    unknown = [p for p in args.pictures if p not in PICTURE_SETS]
    if unknown:
        parser.error(f"unknown pictures {', '.join(unknown)}; the sets are {', '.join(PICTURE_SETS)}")
    scores = {}
    with tempfile.TemporaryDirectory(prefix="velmorn-quality-base-") as base:
        if args.base:
            args.module = module_of_revision(args.base, Path(base))
        for name in args.pictures:
            scores[name] = measure(args, PICTURE_SETS[name]())
    for name, by_mode in scores.items():
        print(f"{name}: RMS difference in L* (linear light, Gaussian sigma 1), lower is better")
        print(table(by_mode))
    if args.json:
        args.json.write_text(json.dumps(scores, indent=2) + "\n")


if __name__ == "__main__":
    main()
