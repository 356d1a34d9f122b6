#!/usr/bin/env python3
"""The built page in a browser engine (Chromium, Firefox or WebKit), opened
from file:// and given files through its real file input (and some by a
drop), checked against the native velmorn and velmorn-view.

Usage: browser_test.py --engine chromium|firefox|webkit --page velmorn.html --native velmorn
                       [--view velmorn-view] --repository TOP [engine paths] [unittest options]

Engine paths: --chromium, --chromedriver (or VELMORN_CHROMIUM, VELMORN_CHROMEDRIVER);
--firefox, --node (VELMORN_FIREFOX, VELMORN_NODE); --minibrowser, --webkitdriver, --xvfb
(VELMORN_MINIBROWSER, VELMORN_WEBKITDRIVER, VELMORN_XVFB). Without them each is looked
for on PATH.
The engines themselves are in engines.py.
"""
import argparse
import base64
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import engines  # noqa: E402
from bad_inputs import bad_files  # noqa: E402

ARGS = None
ENGINE = None
PAGE_URL = None
WORK = None
WORK_REAPER = None
WAIT_SECONDS = 60


def note(text):
    """A line for the log of the run, beside unittest's own."""
    print(f"\n[{ARGS.engine}] {text}", file=sys.stderr, flush=True)


# ------------------------------------------------------ the native programs

def native_run(path):
    """velmorn NAME RNZ in the file's folder, so that its lines name the
    file as the page does: (status, stdout, stderr, rnz bytes or None)."""
    with tempfile.TemporaryDirectory(prefix="velmorn-native-") as folder:
        rnz = Path(folder) / "out.rnz"
        done = subprocess.run([ARGS.native, path.name, str(rnz)], cwd=path.parent, capture_output=True,
                              stdin=subprocess.DEVNULL)
        page = rnz.read_bytes() if rnz.exists() and rnz.stat().st_size > 0 else None
        return done.returncode, done.stdout.decode(), done.stderr.decode(), page


def viewer_png(rnz, *options):
    with tempfile.TemporaryDirectory(prefix="velmorn-view-") as folder:
        (Path(folder) / "in.rnz").write_bytes(rnz)
        subprocess.run([ARGS.view, *options, "in.rnz", "out.png"], cwd=folder, check=True)
        return (Path(folder) / "out.png").read_bytes()


def parse_c_array(text):
    """(name, declared length, bytes, lines of values) of the page's C array."""
    match = re.fullmatch(r"const unsigned char (\w+)\[(\d+)\] = \{\n(.*)\n\};\n", text, re.S)
    if not match:
        raise AssertionError(f"not a C array: {text[:80]!r}")
    lines = match.group(3).split("\n")
    values = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", match.group(3)))
    return match.group(1), int(match.group(2)), values, lines


def bmp24_window(data, columns=102, rows=64):
    """The top-left pixels of a bottom-up 24-bit BMP as RGBA bytes."""
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    offset = int.from_bytes(data[10:14], "little")
    stride = (width * 24 + 31) // 32 * 4
    out = bytearray()
    for y in range(min(rows, height)):
        row = offset + (height - 1 - y) * stride
        for x in range(min(columns, width)):
            b, g, r = data[row + 3 * x:row + 3 * x + 3]
            out += bytes((r, g, b, 255))
    return bytes(out)


def write_big_bmp(path, small):
    """A 24-bit 7072x7072 BMP of about 150 MB whose top-left 102x64 pixels
    are those of `small`, a 102x64 24-bit BMP: a sparse file with only its
    header and the top rows written."""
    width = height = 7072
    stride = width * 3
    size = 54 + stride * height
    header = bytearray(small[:54])
    header[2:6] = size.to_bytes(4, "little")
    header[18:22] = width.to_bytes(4, "little")
    header[22:26] = height.to_bytes(4, "little")
    header[34:38] = (stride * height).to_bytes(4, "little")
    small_stride = (102 * 24 + 31) // 32 * 4
    with open(path, "wb") as out:
        out.write(header)
        out.truncate(size)
        # Stored bottom-up: the picture's top 64 rows are the file's last.
        for y in range(64):
            out.seek(54 + (height - 64 + y) * stride)
            out.write(small[54 + y * small_stride:54 + y * small_stride + 102 * 3])


# ------------------------------------------------------ scripts in the page

def card(index):
    """The selector of the index-th card from the top. The files given last
    are on top, in the order they were given."""
    return f"#results > article.result:nth-child({index + 1})"


# Waits until the newest `count` cards are finished and describes them, in
# the order their files were given; or says how far the page got.
CARDS_SCRIPT = """
const [count, seconds] = args;
const visible = (element) => element.getClientRects().length > 0;
const describe = (card) => {
  const link = card.querySelector('.download');
  return {
    name: card.querySelector('.name').textContent,
    state: card.dataset.state,
    status: card.dataset.status === undefined ? null : Number(card.dataset.status),
    console: card.querySelector('.console').textContent,
    stderr: card.querySelector('.stderr').textContent,
    problemShown: visible(card.querySelector('.stderr')),
    problemSerious: card.querySelector('.problem').classList.contains('serious'),
    downloadShown: visible(link),
    downloadName: link.getAttribute('download'),
    cArray: card.querySelector('.c-array').value,
    viewsShown: visible(card.querySelector('.display')),
    milliseconds: Number(card.dataset.milliseconds),
    bytesRead: Number(card.dataset.bytesRead),
    reads: Number(card.dataset.reads),
  };
};
const deadline = performance.now() + seconds * 1000;
for (;;) {
  const cards = Array.from(document.querySelectorAll('#results > article.result')).slice(0, count);
  if (cards.length === count && cards.every((card) => card.dataset.drawn === 'true')) return cards.map(describe);
  if (performance.now() > deadline) {
    const problem = document.getElementById('page-problem');
    return {late: cards.map((card) => `${card.querySelector('.name').textContent}: ${card.dataset.state}`),
            pageProblem: problem.hidden ? '' : problem.textContent};
  }
  await new Promise((resolve) => setTimeout(resolve, 20));
}
"""

SET_RANGE_SCRIPT = """
const input = document.getElementById(args[0]);
input.value = args[1];
input.dispatchEvent(new Event('input'));
return input.value;
"""

DROP_SCRIPT = """
const [names, data] = args;
const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
for (const name of names) transfer.items.add(new File([bytes], name, {type: 'image/bmp'}));
for (const type of ['dragenter', 'dragover', 'drop'])
  document.body.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
return transfer.files.length;
"""

# A canvas against expected pixels, compared in the page: a PNG (decoded by
# the same browser), or RGBA bytes, in either case the part of it at
# `region` (left, top, width, height; all of it when null).
COMPARE_SCRIPT = """
const [selector, expected, region] = args;
const canvas = document.querySelector(selector);
if (!canvas) throw new Error(`no element matches ${selector}`);
const actual = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let reference, width, height;
if (expected.png) {
  const bytes = Uint8Array.from(atob(expected.png), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/png'}));
  const decoded = document.createElement('canvas');
  [decoded.width, decoded.height] = [bitmap.width, bitmap.height];
  decoded.getContext('2d').drawImage(bitmap, 0, 0);
  [width, height] = [bitmap.width, bitmap.height];
  reference = decoded.getContext('2d').getImageData(0, 0, width, height).data;
} else {
  reference = Uint8Array.from(atob(expected.rgba), (c) => c.charCodeAt(0));
  [width, height] = [expected.width, expected.height];
}
const [left, top, w, h] = region || [0, 0, width, height];
const answer = {canvas: [canvas.width, canvas.height], expected: [w, h], differing: 0, first: null};
if (canvas.width !== w || canvas.height !== h) return answer;
for (let y = 0; y < h; ++y) {
  for (let x = 0; x < w; ++x) {
    const a = 4 * (y * w + x);
    const b = 4 * ((top + y) * width + left + x);
    if (actual[a] !== reference[b] || actual[a + 1] !== reference[b + 1] || actual[a + 2] !== reference[b + 2] ||
        actual[a + 3] !== reference[b + 3]) {
      answer.differing += 1;
      if (!answer.first) answer.first = {x, y, shown: Array.from(actual.subarray(a, a + 4)),
                                         expected: Array.from(reference.subarray(b, b + 4))};
    }
  }
}
return answer;
"""

# The console box of a card against its widest line: the box is to show
# the whole line without scrolling sideways.
CONSOLE_SCRIPT = """
const box = document.querySelector(args[0]);
const style = getComputedStyle(box);
const range = document.createRange();
range.selectNodeContents(box);
const lines = box.textContent.split('\\n');
return {
  scrollWidth: box.scrollWidth,
  clientWidth: box.clientWidth,
  // The widest line box of the text, wherever the box clips it.
  textWidth: range.getBoundingClientRect().width,
  room: box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
  columns: Math.max(...lines.map((line) => line.length)),
};
"""

# Counts the planes the animated canvas shows in `seconds`.
ANIMATION_SCRIPT = """
const [selector, seconds] = args;
const canvas = document.querySelector(selector);
let changes = 0;
const watcher = new MutationObserver((records) => {
  for (const record of records) if (record.oldValue !== canvas.dataset.plane) changes += 1;
});
watcher.observe(canvas, {attributes: true, attributeFilter: ['data-plane'], attributeOldValue: true});
await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
watcher.disconnect();
return changes;
"""


# ------------------------------------------------------------------- tests

def setUpModule():
    global ENGINE, PAGE_URL, WORK, WORK_REAPER
    WORK = Path(tempfile.mkdtemp(prefix="velmorn-browser-"))
    WORK_REAPER = engines.Reaper(WORK)
    PAGE_URL = Path(ARGS.page).resolve().as_uri()
    started = time.monotonic()
    ENGINE = engines.start(ARGS.engine, vars(ARGS))
    note(f"started in {time.monotonic() - started:.1f} s; downloads go to {ENGINE.downloads}")


def tearDownModule():
    engines.quit_all()
    remove_work()


def remove_work():
    global WORK
    if WORK is not None:
        shutil.rmtree(WORK, ignore_errors=True)
        WORK_REAPER.close()
        WORK = None


class PageTest(unittest.TestCase):
    """A fresh page for each test, in the engine of the run."""

    def setUp(self):
        self.engine = ENGINE
        self.repository = Path(ARGS.repository)
        try:
            self.engine.open(PAGE_URL)
        except Exception as error:
            # A browser that crashed in the test before fails that test, not
            # every one after it.
            note(f"the browser cannot open the page ({str(error).strip()[:200]}): starting it afresh")
            self.engine.restart()
            self.engine.open(PAGE_URL)

    # ------------------------------------------------------------ helpers

    def set_zoom(self, zoom):
        self.engine.run(SET_RANGE_SCRIPT, "zoom", zoom)

    def wait_for_cards(self, count):
        """The newest `count` cards, once finished, in the order their files
        were given."""
        found = self.engine.run(CARDS_SCRIPT, count, WAIT_SECONDS)
        if isinstance(found, dict):
            self.fail(f"the page did not finish {count} files in {WAIT_SECONDS} s: {found['late']} "
                      f"{found['pageProblem']}")
        return found

    def open_files(self, paths):
        self.engine.give_files(paths)
        return self.wait_for_cards(len(paths))

    def download(self, selector):
        """(name, bytes) of the file saved by a click on the link."""
        self.engine.click(selector)
        return self.engine.wait_for_download()

    def assert_pixels(self, selector, expected, region=None, message=""):
        if "png" in expected:
            expected = {"png": base64.b64encode(expected["png"]).decode()}
        else:
            expected = dict(expected, rgba=base64.b64encode(expected["rgba"]).decode())
        found = self.engine.run(COMPARE_SCRIPT, selector, expected, region)
        self.assertEqual(found["canvas"], found["expected"], f"{message}: the size of {selector}")
        self.assertEqual(found["differing"], 0, f"{message}: pixels of {selector} differ, the first {found['first']}")

    def assert_same_as_native(self, path, card):
        status, stdout, stderr, page = native_run(path)
        self.assertEqual(card["state"], "done")
        self.assertEqual(card["status"], status)
        self.assertEqual(card["console"], stdout)
        self.assertEqual(card["stderr"], stderr)
        self.assertEqual(card["problemShown"], stderr != "")
        return page

    def examples(self, *names):
        return [self.repository / "examples" / name for name in names]


class ConversionTest(PageTest):
    def test_every_fixture_seed_and_example_matches_the_command(self):
        paths = sorted((self.repository / "tests" / "fixtures").glob("*.bmp"))
        paths += sorted((self.repository / "examples").glob("*.bmp"))
        paths += sorted((self.repository / "fuzz" / "seeds").glob("*.bmp"))
        for index, (path, card_found) in enumerate(zip(paths, self.open_files(paths))):
            with self.subTest(str(path.relative_to(self.repository))):
                self.assertEqual(card_found["name"], path.name)
                page = self.assert_same_as_native(path, card_found)
                self.assertEqual(card_found["downloadShown"], page is not None)
                if page is None:
                    self.assertTrue(card_found["problemSerious"])
                    continue
                self.assertEqual(card_found["downloadName"], path.stem + ".rnz")
                self.assertEqual(self.engine.link_bytes(card(index) + " .download"), page)
                _, length, values, lines = parse_c_array(card_found["cArray"])
                self.assertEqual((length, values), (len(page), page))
                self.assertEqual([line.count("0x") for line in lines],
                                 [12] * (len(page) // 12) + ([len(page) % 12] if len(page) % 12 else []))

    def test_download_saves_the_rnz_file_under_the_bitmaps_name(self):
        # Eight planes, one plane, and a name with a space and a letter
        # beyond ASCII; the same name twice is saved as that name again.
        named = WORK / "süd ost.bmp"
        shutil.copyfile(self.repository / "examples" / "badge.bmp", named)
        paths = [*self.examples("sunrise.bmp"), self.repository / "tests" / "fixtures" / "mono-netpbm.bmp", named]
        self.open_files(paths)
        for index, path in enumerate(paths):
            with self.subTest(path.name):
                selector = card(index) + " .download"
                expected = native_run(path)[3]
                self.assertEqual(self.download(selector), (path.stem + ".rnz", expected))
                if index == 0:
                    self.assertEqual(self.download(selector), (path.stem + ".rnz", expected))

    def test_console_shows_its_widest_line_without_scrolling(self):
        # The 79 columns of a full-width preview, a narrower one, and a
        # file whose console holds only the facts.
        paths = [*self.examples("sunrise.bmp", "badge.bmp"), self.repository / "fuzz" / "seeds" / "1bit.bmp"]
        for path, card_found in zip(paths, self.open_files(paths)):
            self.assertEqual(card_found["console"], native_run(path)[1], f"{path.name}: not the command's console text")
        for zoom in (1, 3, 8):  # the console beside the planes, and below them
            self.set_zoom(zoom)
            for index, path in enumerate(paths):
                with self.subTest(path.name, zoom=zoom):
                    box = self.engine.run(CONSOLE_SCRIPT, card(index) + " pre.console")
                    self.assertLessEqual(box["scrollWidth"], box["clientWidth"],
                                         f"the console scrolls sideways to show its {box['columns']} columns: {box}")
                    self.assertLessEqual(box["textWidth"], box["room"] + 0.5,
                                         f"the console is narrower than its {box['columns']} columns: {box}")


class BadFileTest(PageTest):
    def test_bad_files_get_the_commands_messages_and_the_page_goes_on(self):
        sunrise = self.repository / "examples" / "sunrise.bmp"
        folder = WORK / "bad"
        folder.mkdir(exist_ok=True)
        paths = []
        for name, data in bad_files(sunrise.read_bytes()).items():
            (folder / name).write_bytes(data)
            paths.append(folder / name)
        for index, (path, card_found) in enumerate(zip(paths, self.open_files(paths))):
            with self.subTest(path.name):
                page = self.assert_same_as_native(path, card_found)
                self.assertEqual(card_found["downloadShown"], page is not None)
                self.assertEqual(card_found["viewsShown"], page is not None)
                if page is None:
                    self.assertTrue(card_found["problemSerious"])
                    self.assertRegex(card_found["stderr"],
                                     r"^velmorn : .*: (not a bmp file|too short for a bitmap header)\n$")
                else:
                    self.assertEqual(self.engine.link_bytes(card(index) + " .download"), page)
        # The page is still at work: the next file converts as usual.
        [card_found] = self.open_files([sunrise])
        self.assertEqual(card_found["status"], 0)
        self.assertEqual(self.download(card(0) + " .download"), ("sunrise.rnz", native_run(sunrise)[3]))


class DropTest(PageTest):
    def test_dropped_files_convert_and_are_named_after_the_bitmap(self):
        [badge] = self.examples("badge.bmp")
        _, stdout, _, page = native_run(badge)
        # name dropped -> rnz file, C array
        names = [("sunrise.bmp", "sunrise.rnz", "sunrise_rnz"),
                 ("Photo.BMP", "Photo.rnz", "Photo_rnz"),
                 ("dropped badge.bmp", "dropped badge.rnz", "dropped_badge_rnz"),
                 ("4bit.bmp", "4bit.rnz", "_4bit_rnz"),
                 ("logo.v2.bmp", "logo.v2.rnz", "logo_v2_rnz"),
                 ("noextension", "noextension.rnz", "noextension_rnz"),
                 (".bmp", ".bmp.rnz", "_bmp_rnz")]
        dropped = self.engine.run(DROP_SCRIPT, [name for name, _, _ in names],
                                  base64.b64encode(badge.read_bytes()).decode())
        self.assertEqual(dropped, len(names))
        for (name, rnz_name, array_name), card_found in zip(names, self.wait_for_cards(len(names))):
            with self.subTest(name):
                self.assertEqual(card_found["name"], name)
                self.assertEqual(card_found["console"], stdout)
                self.assertEqual(card_found["downloadName"], rnz_name)
                self.assertEqual(parse_c_array(card_found["cArray"])[:3], (array_name, len(page), page))
        self.assertEqual(self.download(card(2) + " .download"), ("dropped badge.rnz", page))


class ViewTest(PageTest):
    def test_views_are_what_velmorn_view_draws(self):
        if not ARGS.view:
            self.skipTest("velmorn-view was not built")
        paths = self.examples("sunrise.bmp", "badge.bmp")
        self.open_files(paths)
        pages = [native_run(path)[3] for path in paths]
        for index, (path, page) in enumerate(zip(paths, pages)):
            selector = card(index)
            for zoom in (1, 3, 8):
                with self.subTest(path.name, zoom=zoom):
                    self.set_zoom(zoom)
                    self.assert_pixels(selector + " canvas.display",
                                       {"png": viewer_png(page, "--scale", str(zoom))}, message=f"{zoom}x")
                    if zoom < 8:  # 8x planes are 2448x1536: slow to compare, and no new case
                        self.assert_pixels(selector + " canvas.planes",
                                           {"png": viewer_png(page, "--planes", "--scale", str(zoom))},
                                           message=f"{zoom}x")

        # The animation, stepped by hand: each plane in turn, as stored.
        self.set_zoom(1)
        self.engine.click("#step")
        self.assertEqual(self.engine.run("return document.getElementById('play').textContent;"), "Play")
        for index, (path, page, plane_count) in enumerate(zip(paths, pages, (8, 1))):
            stored = viewer_png(page, "--planes", "--scale", "1")
            animated = card(index) + " canvas.animated"
            shown = set()
            for _ in range(plane_count):
                self.engine.click("#step")
                plane = int(self.engine.run("return document.querySelector(args[0]).dataset.plane;", animated))
                shown.add(plane)
                self.assert_pixels(animated, {"png": stored}, [102 * (plane // 3), 64 * (plane % 3), 102, 64],
                                   message=f"{path.name} plane {plane}")
            self.assertEqual(shown, set(range(plane_count)))

    def test_picture_is_the_top_left_of_the_bitmap(self):
        paths = [*self.examples("sunrise.bmp"), self.repository / "tests" / "fixtures" / "rgb24-magick.bmp"]
        self.set_zoom(1)
        self.open_files(paths)
        for index, path in enumerate(paths):
            with self.subTest(path.name):
                self.assert_pixels(card(index) + " canvas.picture",
                                   {"rgba": bmp24_window(path.read_bytes()), "width": 102, "height": 64},
                                   message=path.name)

    def test_animation_runs_at_the_rate_set(self):
        self.open_files(self.examples("sunrise.bmp"))
        self.engine.run(SET_RANGE_SCRIPT, "rate", 20)
        if self.engine.run("return document.getElementById('play').textContent;") == "Play":
            self.engine.click("#play")
        changes = self.engine.run(ANIMATION_SCRIPT, card(0) + " canvas.animated", 1.0)
        self.engine.click("#play")
        # About 20 planes in the second, not one a frame; a busy machine may drop frames.
        self.assertGreaterEqual(changes, 8)
        self.assertLessEqual(changes, 30)


class KeyboardTest(PageTest):
    def test_keyboard_and_phone_width(self):
        self.open_files(self.examples("sunrise.bmp"))
        # A click on the title starts keyboard navigation from the top.
        self.engine.run("window.scrollTo(0, 0);")
        self.engine.click("h1")
        reached = []
        for _ in range(6):
            self.engine.press("Tab")
            reached.append(self.engine.run("return document.activeElement.id;"))
        self.assertEqual(reached, ["file-input", "zoom", "rate", "play", "step", "clear"])
        self.engine.focus("#zoom")
        self.engine.press("ArrowRight")
        self.assertEqual(self.engine.run("return document.querySelector(args[0]).width;", card(0) + " canvas.display"),
                         408)
        with self.subTest("Enter on Copy"):
            if not self.engine.keys_activate_buttons:
                note("Enter on the Copy button is not checked: this engine's driver sends key presses that no "
                     "button acts on")
                self.skipTest(f"{ARGS.engine}: the driver's key presses do not activate buttons")
            self.engine.focus(card(0) + " .copy")
            self.engine.press("Enter")
            self.assertTrue(self.engine.run("return document.querySelector(args[0]).open;", card(0) + " .c-array-box"))

        width, _ = self.engine.set_window_size(390, 844)
        try:
            if width > 390:
                # MiniBrowser's toolbar keeps its window wider than a phone.
                note(f"the window is no narrower than {width} px: the phone's width is checked at {width} px, "
                     f"not 390")
            for zoom in (3, 8):
                self.set_zoom(zoom)
                overflow = self.engine.run(
                    "return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
                self.assertLessEqual(overflow, 0, f"the page scrolls sideways at zoom {zoom}, {width} px wide")
        finally:
            self.engine.set_window_size(1280, 1000)


# The finest step of the page's clock, which browsers coarsen: the least
# difference between two readings that differ.
CLOCK_SCRIPT = """
let finest = Infinity;
for (let i = 0; i < 5; ++i) {
  const start = performance.now();
  let now = start;
  while (now === start) now = performance.now();
  finest = Math.min(finest, now - start);
}
return finest;
"""


class HugeFileTest(PageTest):
    def test_huge_file_costs_what_a_small_one_does(self):
        [small] = self.examples("sunrise.bmp")
        big = WORK / "big.bmp"
        write_big_bmp(big, small.read_bytes())
        self.assertGreater(big.stat().st_size, 150_000_000)
        self.open_files([small, big])  # the first run of a worker warms it up

        times = {small: [], big: []}
        for _ in range(9):
            for path in (small, big):
                self.engine.click("#clear")
                [card_found] = self.open_files([path])
                self.assertEqual((card_found["state"], card_found["status"]), ("done", 0),
                                 f"{path.name} was not converted: {card_found['stderr']}")
                self.assertIsNotNone(card_found["milliseconds"], f"the page gave no time for {path.name}")
                times[path].append(card_found["milliseconds"])
        # Memory once the page has settled: ten more of the big file.
        memory_before = self.engine.memory()
        for _ in range(10):
            self.engine.click("#clear")
            [card_found] = self.open_files([big])
        memory_after = self.engine.memory()
        growth = None if memory_before is None else memory_after - memory_before
        # Times of a few clock steps are noise: the small file's time counts
        # as at least ten steps.
        step = self.engine.run(CLOCK_SCRIPT)
        big_time, small_time = statistics.median(times[big]), statistics.median(times[small])
        ratio = big_time / max(small_time, 10 * step, 0.1)
        note(f"huge file: {big.stat().st_size:,} bytes, {card_found['bytesRead']:,} read in {card_found['reads']} "
             f"reads; median {big_time:.2f} ms against {small_time:.2f} ms for {small.stat().st_size:,} bytes "
             f"(the clock's step {step:.3f} ms): ratio {ratio:.2f}; "
             + ("the browser's memory not measured" if growth is None else
                f"the browser's memory grew by {growth / 2**20:.1f} MiB over ten more big ones"
                + ("" if self.engine.collects_garbage else " (no garbage collection asked for)")))

        page = self.assert_same_as_native(big, card_found)
        self.assertEqual(page, native_run(small)[3], "the big file's window is the small file's picture")
        self.assertEqual(self.download(card(0) + " .download"), ("big.rnz", page))
        self.assertLess(card_found["bytesRead"], 64 * 1024)
        self.assertLessEqual(ratio, 3.0)
        if growth is None or not self.engine.collects_garbage:
            # Without a collection the resident size swings by tens or
            # hundreds of MiB either way (seen: from -191 to -15 MiB in
            # Firefox, from -251 to +17 MiB in WebKit), which says nothing
            # of what the page keeps.
            self.skipTest(f"{ARGS.engine} cannot be asked for a garbage collection: the memory check is not made")
        # Reading the whole file even once would take more than this.
        self.assertLess(growth, 64 * 2**20)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, choices=engines.NAMES)
    parser.add_argument("--page", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--view")
    parser.add_argument("--repository", required=True)
    for program in ("chromium", "chromedriver", "firefox", "node", "minibrowser", "webkitdriver", "xvfb"):
        parser.add_argument(f"--{program}")
    ARGS, rest = parser.parse_known_args()
    ARGS.native = str(Path(ARGS.native).resolve())
    if ARGS.view:
        ARGS.view = str(Path(ARGS.view).resolve())

    # A run stopped from outside still closes its browser.
    def stop(number, frame):
        raise KeyboardInterrupt(f"signal {number}")
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        engines.quit_all()
        remove_work()


if __name__ == "__main__":
    main()
