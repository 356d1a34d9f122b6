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

Then big photos (--photos): a JPEG of 2560x1600 and one of 5640x3172,
each baseline and progressive, made by ImageMagick (/usr/bin/convert)
from a photo of Debian's mate-backgrounds (Elephants_5640x3172.jpg). For
each, taking turns: the time from the file input's change event to the
console text of its prepared BMP, on a fresh page (cold) and given again
to the same page (warm); and createImageBitmap of the same file alone,
the browser's own decoding with its defaults, cold (a fresh page) and
warm (again); the
median of --photo-runs (5) of each, and the page's time as a multiple of
the browser's own decode. Then 20 copies of each photo given at once,
until every card is drawn (prepared, and its halftone searched): in
Chromium the main-thread tasks over 50 ms (PerformanceObserver,
longtask), in every engine the longest gap between the turns of a 10 ms
timer. The machine's cores are printed first
(navigator.hardwareConcurrency, and os.cpu_count() here).

Then the halftone search (--search-runs, 5): its time a picture in a
Worker, in eight tones and in one plane, on the picture quality bench's
ten real photos and scans, and whether its BMPs are node's
(search_timing.py).

Then (--parts frames, not in the default parts) how many animation
frames a card's pictures come after its text (card_frames.py), on five
of the picture quality bench's real photos and on three PNGs given at
once, --frame-runs (3) times each; --trace also prints the page's tasks
that ran between the text and the pictures.

Prints one line per engine for the small and many files, one per engine
and photo, one per engine and kind of tones for the search, and one per
engine for the frames.

The targets: in headless Chromium at most 12 ms from change to text for
sunrise.bmp, the big file at most 1.5 times that, and 400 files at most
4.4 times the cost of 100: linear within a tenth.

Usage: bench/web_bench.py [--runs N] [--many-runs N] [--photo-runs N] [--search-runs N]
                          [--frame-runs N] [--trace] [--parts files,photos,search,frames]
                          [--engines chromium,firefox,webkit] [--page PAGE] [build-folder]

Needs the page built (build/web/velmorn.html) and each engine as the
browser tests find it (web/README.md): Debian's chromium, chromium-driver
and python3-selenium; firefox-esr with web/node_modules (npm ci --prefix
web); webkit2gtk-driver and xvfb. An engine that cannot start is named
and left out. The photos need Debian's mate-backgrounds and imagemagick;
the search's photos come from Debian's packages as
bench/picture_quality takes them.
--page times another build of the page (an earlier revision's), with
the same files.
"""
import argparse
import base64
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOP / "web" / "tests"))
sys.path.insert(0, str(TOP / "bench"))
import engines  # noqa: E402
import card_frames  # noqa: E402
import search_timing  # noqa: E402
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


# ------------------------------------------------------------- photos

PHOTO_SOURCE = Path("/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg")
CONVERT = "/usr/bin/convert"
PHOTO_RUNS = 5
MANY_PHOTOS = 20
LONG_TASK_MS = 50


def make_photos(folder):
    """[(name, path)] of the four photos, made from PHOTO_SOURCE."""
    if not PHOTO_SOURCE.exists() or not Path(CONVERT).exists():
        raise SystemExit(f"web_bench: the photos need {PHOTO_SOURCE} (Debian: mate-backgrounds) and {CONVERT} "
                         "(Debian: imagemagick)")
    photos = []
    for size, resize in (("2560x1600", ["-resize", "2560x1600^", "-gravity", "center", "-extent", "2560x1600"]),
                         ("5640x3172", [])):
        for kind, interlace in (("baseline", "none"), ("progressive", "JPEG")):
            path = folder / f"photo-{size}-{kind}.jpg"
            subprocess.run([CONVERT, str(PHOTO_SOURCE), *resize, "-quality", "92", "-interlace", interlace, str(path)],
                           check=True)
            photos.append((f"{size} {kind} ({path.stat().st_size:,} bytes)", path))
    return photos


# Watches the next file given for its card's console text: a console that
# was not in the page before and now has text.
PHOTO_WATCH_SCRIPT = """
const results = document.getElementById('results');
const known = new Set(results.querySelectorAll('.console'));
const watch = {change: null, text: null};
window.velmornPhoto = watch;
window.addEventListener('change', () => { watch.change = performance.now(); }, {capture: true, once: true});
const observer = new MutationObserver(() => {
  const consoles = Array.from(results.querySelectorAll('.console'));
  if (watch.text === null && consoles.some((pre) => !known.has(pre) && pre.textContent !== '')) {
    watch.text = performance.now();
    observer.disconnect();
  }
});
observer.observe(results, {subtree: true, childList: true, characterData: true});
return true;
"""

# A file input of the bench's own, which the page does not listen to.
BENCH_INPUT_SCRIPT = """
if (!document.getElementById('bench-input')) {
  const input = document.createElement('input');
  input.type = 'file';
  input.id = 'bench-input';
  document.body.append(input);
}
return true;
"""

# createImageBitmap of the file in the bench's input: the browser's own
# decoding, with its defaults.
DECODE_SCRIPT = """
const [file] = document.getElementById('bench-input').files;
const started = performance.now();
const bitmap = await createImageBitmap(file);
const taken = performance.now() - started;
bitmap.close();
return taken;
"""

# Until every one of `count` new cards is drawn, the main thread's long
# tasks where the engine reports them, and the longest gap between the
# turns of a 10 ms timer.
BUSY_WATCH_SCRIPT = """
const busy = {long: window.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes('longtask') ? [] : null,
              gap: 0, last: performance.now()};
window.velmornBusy = busy;
if (busy.long) new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) busy.long.push(entry.duration);
}).observe({type: 'longtask'});
busy.timer = setInterval(() => {
  const now = performance.now();
  busy.gap = Math.max(busy.gap, now - busy.last);
  busy.last = now;
}, 10);
return true;
"""

BUSY_WATCHED_SCRIPT = """
const busy = window.velmornBusy;
clearInterval(busy.timer);
return {long: busy.long, gap: busy.gap};
"""

ALL_DRAWN_SCRIPT = """
const [count, seconds] = args;
const deadline = performance.now() + seconds * 1000;
for (;;) {
  const cards = document.querySelectorAll('#results article');
  const drawn = Array.from(cards).filter((card) => card.dataset.drawn === 'true').length;
  if (cards.length >= count && drawn >= count) return true;
  if (performance.now() > deadline) return false;
  await new Promise((resolve) => setTimeout(resolve, 50));
}
"""


def page_photo(engine, path):
    engine.run(PHOTO_WATCH_SCRIPT)
    engine.give_files([path])
    engine.run(WAIT_SCRIPT, "window.velmornPhoto.text !== null", SECONDS)
    return engine.run("return window.velmornPhoto.text - window.velmornPhoto.change;")


def decoded_photo(engine, path):
    engine.run(BENCH_INPUT_SCRIPT)
    engine.give_files([path], "#bench-input")
    return engine.run(DECODE_SCRIPT)


def many_photos(engine, page_url, path, folder):
    links = []
    for n in range(MANY_PHOTOS):
        link = folder / f"{path.stem}-{n}{path.suffix}"
        if not link.exists():
            os.link(path, link)
        links.append(link)
    fresh_page(engine, page_url)
    engine.run(BUSY_WATCH_SCRIPT)
    engine.give_files(links)
    if not engine.run(ALL_DRAWN_SCRIPT, MANY_PHOTOS, 300):
        raise engines.EngineError(f"{MANY_PHOTOS} copies of {path.name} were not all drawn in 300 s")
    return engine.run(BUSY_WATCHED_SCRIPT)


def once_more_on_a_crash(engine, measuring):
    """What `measuring()` gives, run again once in a fresh browser when the
    browser failed under it (a WebKit web process that crashed)."""
    try:
        return measuring()
    except Exception as error:  # noqa: BLE001 - any failure of the browser
        print(f"{engine.name}: the browser failed ({str(error).strip()[:100]}), measured again afresh", flush=True)
        engine.restart()
        return measuring()


def measure_photos(name, engine, page_url, photos, runs, folder):
    lines = []
    for label, path in photos:
        times = {"page cold": [], "page warm": [], "decode cold": [], "decode warm": []}

        def one_turn():
            fresh_page(engine, page_url)
            page = (page_photo(engine, path), page_photo(engine, path))
            fresh_page(engine, page_url)
            return page + (decoded_photo(engine, path), decoded_photo(engine, path))
        for _ in range(runs):
            for key, value in zip(times, once_more_on_a_crash(engine, one_turn)):
                times[key].append(value)
        middle = {key: statistics.median(values) for key, values in times.items()}
        busy = once_more_on_a_crash(engine, lambda: many_photos(engine, page_url, path, folder))
        if busy["long"] is None:
            tasks = "long tasks not reported by this engine"
        else:
            over = [duration for duration in busy["long"] if duration > LONG_TASK_MS]
            tasks = (f"{len(over)} main-thread tasks over {LONG_TASK_MS} ms"
                     + (f", the longest {max(over):.0f} ms" if over else ""))
        lines.append(
            f"{name}, {label}: page cold {middle['page cold']:.0f} ms, warm {middle['page warm']:.0f} ms; "
            f"createImageBitmap cold {middle['decode cold']:.0f} ms, warm {middle['decode warm']:.0f} ms; "
            f"the page {middle['page cold'] / middle['decode cold']:.2f}x the decode cold, "
            f"{middle['page warm'] / middle['decode warm']:.2f}x warm (median of {runs}); "
            f"{MANY_PHOTOS} at once: {tasks}, the longest gap of a 10 ms timer {busy['gap']:.0f} ms")
        print(lines[-1], flush=True)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(TOP / "build"))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--many-runs", type=int, default=3)
    parser.add_argument("--photo-runs", type=int, default=PHOTO_RUNS)
    parser.add_argument("--search-runs", type=int, default=5)
    parser.add_argument("--parts", default="files,photos,search")
    parser.add_argument("--engines", default=",".join(engines.NAMES))
    parser.add_argument("--page")
    parser.add_argument("--frame-runs", type=int, default=3)
    parser.add_argument("--trace", action="store_true")
    args = parser.parse_args()
    parts = args.parts.split(",")
    page = Path(args.page) if args.page else Path(args.build) / "web" / "velmorn.html"
    if not page.exists():
        sys.exit(f"web_bench: no page at {page}: build it first (cmake --build {args.build} --target velmorn-web)")
    small = TOP / "examples" / "sunrise.bmp"
    options = dict.fromkeys(("chromium", "chromedriver", "firefox", "node", "minibrowser", "webkitdriver", "xvfb"))
    with tempfile.TemporaryDirectory(prefix="velmorn-web-bench-") as work:
        big = Path(work) / "big.bmp"
        write_big_bmp(big, small.read_bytes())
        photos = make_photos(Path(work)) if "photos" in parts else []
        search = search_timing.SearchTiming() if "search" in parts else None
        if photos:
            print(f"cores: {os.cpu_count()} here", flush=True)
        for name in args.engines.split(","):
            try:
                engine = engines.start(name, options)
            except Exception as error:  # one engine missing leaves the others to run
                print(f"{name}: not measured, it could not start: {str(error).strip().splitlines()[0]}", flush=True)
                continue
            try:
                url = page.resolve().as_uri()
                if photos:
                    fresh_page(engine, url)
                    print(f"{name}: navigator.hardwareConcurrency {engine.run('return navigator.hardwareConcurrency;')}",
                          flush=True)
                    measure_photos(name, engine, url, photos, args.photo_runs, Path(work))
                if "files" in parts:
                    print(measure(name, engine, url, small, big, args.runs, args.many_runs), flush=True)
                if search:
                    for line in search.measure(name, engine, url, args.search_runs):
                        print(line, flush=True)
                if "frames" in parts:
                    framed = card_frames.traced_page(page, work).resolve().as_uri() if args.trace else url
                    for line in card_frames.measure(name, engine, framed, args.frame_runs, fresh_page, work, args.trace):
                        print(line, flush=True)
            finally:
                engine.quit()
    engines.quit_all()


if __name__ == "__main__":
    main()
