#!/usr/bin/python3
"""The web page's speed in each browser engine: from the file input's
change event to the console text on the page, as the page itself measures
it, for examples/sunrise.bmp (19,766 bytes) and a 150 MB BMP with the same
window (7072x7072 at 24 bits, a sparse file in a temporary folder). Each
engine opens the page from file:// and takes both files in turn, after two
runs to warm up; the median of the runs counts. Prints one line per engine.

The targets: in headless Chromium at most 10 ms for sunrise.bmp, the big
file at most 1.3 times that, and at most 64 KiB read of the big file.

Usage: bench/web_bench.py [--runs N] [--engines chromium,firefox,webkit] [build-folder]

Needs the page built (build/web/velmorn.html) and each engine as the
browser tests find it (web/README.md): Debian's chromium, chromium-driver
and python3-selenium; firefox-esr with web/node_modules (npm ci --prefix
web); webkit2gtk-driver and xvfb. An engine that cannot start is named
and left out.
"""
import argparse
import statistics
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOP / "web" / "tests"))
import engines  # noqa: E402
from browser_test import CARDS_SCRIPT, write_big_bmp  # noqa: E402

TARGET_MS = 10.0
TARGET_RATIO = 1.3
MOST_BYTES = 64 * 1024
WARM_UP = 2


def measure(engine, page_url, paths, runs):
    """{path: [the card's description of each run]}, the files taking turns."""
    engine.open(page_url)
    found = {path: [] for path in paths}
    for run in range(WARM_UP + runs):
        for path in paths:
            engine.run("document.getElementById('clear').click();")
            engine.give_files([path])
            [card] = engine.run(CARDS_SCRIPT, 1, 60)
            if card["status"] != 0:
                raise engines.EngineError(f"{path.name} was not converted: {card['stderr']}")
            if run >= WARM_UP:
                found[path].append(card)
    return found


def summary(name, small, big, runs):
    small_ms = statistics.median(card["textMs"] for card in runs[small])
    big_ms = statistics.median(card["textMs"] for card in runs[big])
    last = runs[big][-1]
    ratio = big_ms / small_ms if small_ms > 0 else float("inf")
    verdict = ""
    if name == "chromium":
        met = lambda ok: "met" if ok else "NOT met"
        verdict = (f"; targets: sunrise <= {TARGET_MS:g} ms {met(small_ms <= TARGET_MS)}, "
                   f"big <= {TARGET_RATIO:g}x {met(ratio <= TARGET_RATIO)}, "
                   f"<= 64 KiB read {met(last['bytesFetched'] <= MOST_BYTES)}")
    return (f"{name}: sunrise.bmp median {small_ms:.1f} ms, 150 MB BMP median {big_ms:.1f} ms ({ratio:.2f}x), "
            f"{last['bytesFetched']:,} bytes of it read in {last['fetches']} slices over {last['rounds']} rounds, "
            f"{len(runs[big])} runs each{verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(TOP / "build"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--engines", default=",".join(engines.NAMES))
    args = parser.parse_args()
    page = Path(args.build) / "web" / "velmorn.html"
    if not page.exists():
        sys.exit(f"web_bench: no page at {page}: build it first (cmake --build {args.build} --target velmorn-web)")
    small = TOP / "examples" / "sunrise.bmp"
    options = dict.fromkeys(("chromium", "chromedriver", "firefox", "node", "minibrowser", "webkitdriver", "xvfb"))
    with tempfile.TemporaryDirectory(prefix="velmorn-web-bench-") as work:
        big = Path(work) / "big.bmp"
        write_big_bmp(big, small.read_bytes())
        for name in args.engines.split(","):
            try:
                engine = engines.start(name, options)
            except Exception as error:  # one engine missing leaves the others to run
                print(f"{name}: not measured, it could not start: {str(error).strip().splitlines()[0]}", flush=True)
                continue
            try:
                runs = measure(engine, page.resolve().as_uri(), [small, big], args.runs)
                print(summary(name, small, big, runs), flush=True)
            finally:
                engine.quit()
    engines.quit_all()


if __name__ == "__main__":
    main()
