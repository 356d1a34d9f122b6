#!/usr/bin/python3
"""The web page's speed in each browser engine.

For examples/sunrise.bmp (19,766 bytes) and a 150 MB BMP with the same
window (7072x7072 at 24 bits, a sparse file in a temporary folder), each
on a page freshly loaded from file:// and settled (its first-use work done
in idle time after load): the time from the file input's change event to
the console text in the document, as a MutationObserver in the page sees
it, and to its paint, as Element Timing reports it where the engine has it
(Chromium). The median over the runs counts.

Then many files dropped at once: 100, 200 and 400 copies of
examples/sunrise.bmp, each timed until every card is drawn, the median
of --many-runs drops (3) of each; the time a card at each count says
whether the cost grows with the files alone or faster.

Prints one line per engine.

The targets: in headless Chromium at most 12 ms from change to text for
sunrise.bmp, the big file at most 1.5 times that, and 400 files at most
4.4 times the cost of 100: linear within a tenth.

Usage: bench/web_bench.py [--runs N] [--many-runs N] [--engines chromium,firefox,webkit] [build-folder]

Needs the page built (build/web/velmorn.html) and each engine as the
browser tests find it (web/README.md): Debian's chromium, chromium-driver
and python3-selenium; firefox-esr with web/node_modules (npm ci --prefix
web); webkit2gtk-driver and xvfb. An engine that cannot start is named
and left out.
"""
import argparse
import base64
import statistics
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOP / "web" / "tests"))
import engines  # noqa: E402
from browser_test import CARDS_SCRIPT, DROP_SCRIPT, WAIT_SCRIPT, write_big_bmp  # noqa: E402

TARGET_MS = 12.0
TARGET_RATIO = 1.5
MANY_COUNTS = (100, 200, 400)
TARGET_MANY_RATIO = 4.4  # 400 files against 100
WARM_UP = 1
SECONDS = 60

# Watches the next file the page is given: when its change event comes,
# when the console text is first in the document, and when it is painted.
WATCH_SCRIPT = """
const watch = {change: null, text: null, painted: null};
window.velmornWatch = watch;
window.addEventListener('change', () => { watch.change = performance.now(); }, {capture: true, once: true});
const results = document.getElementById('results');
const observer = new MutationObserver(() => {
  if (watch.text === null && Array.from(results.querySelectorAll('.console')).some((pre) => pre.textContent !== '')) {
    watch.text = performance.now();
    observer.disconnect();
  }
});
observer.observe(results, {subtree: true, childList: true, characterData: true});
if (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes('element')) {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      if (entry.identifier === 'console' && watch.painted === null) watch.painted = entry.renderTime || entry.loadTime;
  }).observe({type: 'element', buffered: false});
} else {
  watch.painted = 'not measured';
}
return true;
"""

WATCHED_SCRIPT = """
const watch = window.velmornWatch;
return {text: watch.text - watch.change,
        painted: typeof watch.painted === 'number' ? watch.painted - watch.change : null};
"""

# Drops `count` copies of a file, and gives the time until every card is
# drawn. The cards drawn are counted as their data-drawn changes, so that
# the watching costs the same for each card however many there are.
MANY_SCRIPT = DROP_SCRIPT.replace("const [names, data] = args;", """const [names, data] = args;
const drawn = new Set();
let allDrawn = null;
const everyCard = new Promise((resolve) => { allDrawn = resolve; });
const watcher = new MutationObserver((records) => {
  for (const record of records) {
    const card = record.target;
    if (card.dataset.drawn === 'true') drawn.add(card);
    else drawn.delete(card);
  }
  if (drawn.size === names.length) allDrawn(performance.now());
});
watcher.observe(document.getElementById('results'), {subtree: true, attributes: true, attributeFilter: ['data-drawn']});
const started = performance.now();""").replace("return transfer.files.length;", """const ended = await everyCard;
watcher.disconnect();
return ended - started;""")


# Waits until the page has done its first-use work, or, for a page that
# does none (an earlier revision's), for as long as a person takes to
# choose a file.
SETTLE_SCRIPT = """
const deadline = performance.now() + 2000;
while (document.documentElement.dataset.warm !== 'true' && performance.now() < deadline)
  await new Promise((resolve) => setTimeout(resolve, 10));
return document.documentElement.dataset.warm === 'true';
"""


def fresh_page(engine, page_url):
    engine.open(page_url)
    engine.run(SETTLE_SCRIPT)


def one_file(engine, page_url, path):
    """(card, text ms, painted ms or None) of one file on a fresh page."""
    fresh_page(engine, page_url)
    engine.run(WATCH_SCRIPT)
    engine.give_files([path])
    [card] = engine.run(CARDS_SCRIPT, 1, SECONDS)
    if card["status"] != 0:
        raise engines.EngineError(f"{path.name} was not converted: {card['stderr']}")
    engine.run(WAIT_SCRIPT, "window.velmornWatch.text !== null", SECONDS)
    watched = engine.run(WATCHED_SCRIPT)
    return card, watched["text"], watched["painted"]


def many_files(engine, page_url, path, count):
    fresh_page(engine, page_url)
    names = [f"{path.stem}-{n}{path.suffix}" for n in range(count)]
    return engine.run(MANY_SCRIPT, names, base64.b64encode(path.read_bytes()).decode())


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def measure(name, engine, page_url, small, big, runs, many_runs):
    found = {small: [], big: []}
    for run in range(WARM_UP + runs):
        for path in (small, big):
            result = one_file(engine, page_url, path)
            if run >= WARM_UP:
                found[path].append(result)
    text = {path: median(r[1] for r in found[path]) for path in found}
    painted = {path: median(r[2] for r in found[path]) for path in found}
    last_card = found[big][-1][0]
    drops = {count: [] for count in MANY_COUNTS}
    for _ in range(many_runs):
        for count in MANY_COUNTS:
            drops[count].append(many_files(engine, page_url, small, count))
    many = {count: median(times) for count, times in drops.items()}
    ratio = text[big] / text[small] if text[small] > 0 else float("inf")
    first, last = MANY_COUNTS[0], MANY_COUNTS[-1]
    many_ratio = many[last] / many[first]
    many_words = ", ".join(f"{count} files {many[count]:.0f} ms ({many[count] / count:.1f} ms a card)"
                           for count in MANY_COUNTS)

    def ms(value):
        return "not measured" if value is None else f"{value:.1f} ms"
    line = (f"{name}: sunrise.bmp text {ms(text[small])}, painted {ms(painted[small])}; "
            f"150 MB BMP text {ms(text[big])} ({ratio:.2f}x), painted {ms(painted[big])}, "
            f"{last_card['bytesFetched']:,} bytes fetched in {last_card['fetches']} slices over {last_card['rounds']} rounds, "
            f"{last_card['bytesRead']:,} read by the core; {runs} runs each; "
            f"{many_words}, {last} against {first} {many_ratio:.2f}x, the median of {many_runs} drops each")
    if name == "chromium":
        def met(ok):
            return "met" if ok else "NOT met"
        line += (f"; targets: sunrise <= {TARGET_MS:g} ms {met(text[small] <= TARGET_MS)}, "
                 f"big <= {TARGET_RATIO:g}x {met(ratio <= TARGET_RATIO)}, "
                 f"{last} files <= {TARGET_MANY_RATIO:g}x {first} {met(many_ratio <= TARGET_MANY_RATIO)}")
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(TOP / "build"))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--many-runs", type=int, default=3)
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
                print(measure(name, engine, page.resolve().as_uri(), small, big, args.runs, args.many_runs), flush=True)
            finally:
                engine.quit()
    engines.quit_all()


if __name__ == "__main__":
    main()
