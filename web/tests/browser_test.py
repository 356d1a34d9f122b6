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
import contextlib
import functools
import io
import json
import re
import shutil
import signal
import statistics
import struct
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


def run_tone_step(job):
    node = ARGS.node or shutil.which("node") or "node"
    done = subprocess.run([node, str(Path(__file__).with_name("tone_step.mjs"))], input=json.dumps(job).encode(),
                          capture_output=True, check=True)
    return done.stdout


def tone_step(width, height, colour_at, settings):
    """The BMP that the page's own prepare step makes, under node, of the
    fitted picture of width x height whose pixel (x, y) is colour_at(x, y),
    with the settings of tones: what the page must give in every engine
    once its own fitting is right."""
    rgb = bytes(v for y in range(height) for x in range(width) for v in colour_at(x, y))
    return run_tone_step({"width": width, "height": height, "rgb": base64.b64encode(rgb).decode(),
                          "settings": settings})


def page_steps(image, settings):
    """The BMP that the page's own steps make, under node, of a picture
    (a Pillow image) from its pixels: reduced as the page keeps a large
    picture, placed and toned. What every engine must give of a picture
    it decodes exactly."""
    rgba = image.convert("RGBA").tobytes()
    return run_tone_step({"picture": {"width": image.width, "height": image.height,
                                      "rgba": base64.b64encode(rgba).decode()}, "settings": settings})


def png_steps(path, settings, frame=None):
    """The BMP that the page's own steps make, under node, of a PNG's
    bytes, decoded as the page decodes them: its still picture, or frame
    `frame` of its animation."""
    return run_tone_step({"png": base64.b64encode(path.read_bytes()).decode(), "frame": frame, "settings": settings})


def planes_set(page, x, y):
    """The number of planes that set pixel (x, y) of a page image."""
    width = page[0] | page[1] << 8
    planes = 1 if width == 102 else 8
    count = 0
    for k in range(planes):
        px, py = x + 102 * (k // 3), y + 64 * (k % 3)
        count += page[4 + (py >> 3) * width + px] >> (py & 7) & 1
    return count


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


def write_big_bmp(path, small, side=7072):
    """A 24-bit BMP of side x side pixels (at 7072, about 150 MB) whose
    top-left 102x64 pixels are those of `small`, a 102x64 24-bit BMP: a
    sparse file with only its header and the top rows written."""
    width = height = side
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


# What a test reads of a card: its text, its state and what it offers.
DESCRIBE_CARD = """
// Shown: it has a box, in a card laid out or not (a card out of sight is
// not laid out, and its parts have no rectangles until it is).
const visible = (element) => element.checkVisibility();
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
    viewsShown: visible(card.querySelector('.display')),
    problemTitle: card.querySelector('.problem').hidden ? null : card.querySelector('.problem-title').textContent,
    kind: card.dataset.kind,
    mode: card.dataset.mode,
    version: Number(card.dataset.version),
    choices: card.querySelector('.source-choice').hidden ? null
      : Array.from(card.querySelectorAll('.source-choice input'), (input) => input.value),
    note: card.querySelector('.fit-note').hidden ? null : card.querySelector('.fit-note').textContent,
    exactness: card.querySelector('.exactness').hidden ? null : card.querySelector('.exactness').textContent,
    bmpName: card.querySelector('.download-bmp').hidden ? null : card.querySelector('.download-bmp').getAttribute('download'),
    textMs: card.dataset.textMs === undefined ? null : Number(card.dataset.textMs),
    bytesRead: Number(card.dataset.bytesRead),
    bytesFetched: card.dataset.bytesFetched === undefined ? null : Number(card.dataset.bytesFetched),
    fetches: card.dataset.fetches === undefined ? null : Number(card.dataset.fetches),
    rounds: card.dataset.rounds === undefined ? null : Number(card.dataset.rounds),
    reads: Number(card.dataset.reads),
    cardState: card.dataset.cardState,
    summary: card.querySelector('.summary').textContent,
    pictureShown: visible(card.querySelector('canvas.picture')),
    pictureCaption: visible(card.querySelector('.picture-caption')) ? card.querySelector('.picture-caption').textContent : null,
    animatedCaption: card.querySelector('.animated-caption').textContent,
    planesCaption: card.querySelector('.planes-caption').textContent,
    choiceLabels: Array.from(card.querySelectorAll('.source-choice label'), (label) => label.textContent.replace(/\s+/g, ' ').trim()),
    decodes: Number(card.dataset.decodes || 0),
    halftone: card.dataset.halftone || null,
    halftoneWords: card.querySelector('.halftone').hidden ? null : card.querySelector('.halftone').textContent,
    reading: card.querySelector('.reading').hidden ? null : card.querySelector('.reading-words').textContent,
    readingFolded: !card.querySelector('.reading').open,
    consoleCaption: card.querySelector('.console-caption').textContent,
    displayCaption: card.querySelector('.display-caption').textContent,
    fitNoteShown: visible(card.querySelector('.fit-note')),
  };
};
"""

# Waits until the newest `count` cards are finished and describes them, in
# the order their files were given; or says how far the page got.
CARDS_SCRIPT = DESCRIBE_CARD + """
const [count, seconds] = args;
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

# Waits until an expression is true in the page.
WAIT_SCRIPT = """
const [expression, seconds] = args;
const deadline = performance.now() + seconds * 1000;
while (!(0, eval)(expression)) {
  if (performance.now() > deadline) throw new Error(`still not so after ${seconds} s: ${expression}`);
  await new Promise((resolve) => setTimeout(resolve, 10));
}
return true;
"""

# Does `action` to the page (a click on a selector, or controls set to
# values), then waits until each card of `selectors` has drawn again and
# describes them.
REDRAW_SCRIPT = DESCRIBE_CARD + """
const [selectors, action, seconds] = args;
const cards = selectors.map((selector) => document.querySelector(selector));
const before = cards.map((card) => Number(card.dataset.version));
if (action.click) {
  document.querySelector(action.click).click();
} else {
  for (const [id, value] of Object.entries(action.set)) {
    const control = document.getElementById(id);
    if (control.type === 'checkbox') control.checked = value;
    else control.value = String(value);
    control.dispatchEvent(new Event('input', {bubbles: true}));
    control.dispatchEvent(new Event('change', {bubbles: true}));
  }
}
const deadline = performance.now() + seconds * 1000;
while (!cards.every((card, i) => Number(card.dataset.version) > before[i])) {
  if (performance.now() > deadline)
    throw new Error(`not drawn again: ${cards.map((card) => card.querySelector('.name').textContent)}`);
  await new Promise((resolve) => setTimeout(resolve, 10));
}
return cards.map(describe);
"""

# Opens a card's C array box and gives its text, once it is there.
C_ARRAY_SCRIPT = """
const [selector, seconds] = args;
const box = document.querySelector(selector + ' .c-array-box');
const text = box.querySelector('.c-array');
box.open = true;
const deadline = performance.now() + seconds * 1000;
while (text.value === '') {
  if (performance.now() > deadline) throw new Error(`no C array in ${selector} after ${seconds} s`);
  await new Promise((resolve) => setTimeout(resolve, 10));
}
return text.value;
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

# Files dragged over the page and away, without a drop, as the browser
# sends it: into the page, into a part of it, out of each. Whether the
# page shows that it takes them, after each step.
DRAG_SCRIPT = """
const files = new DataTransfer();
files.items.add(new File([new Uint8Array(4)], 'a.bmp', {type: 'image/bmp'}));
const words = new DataTransfer();
words.setData('text/plain', 'words');
const shown = () => document.body.classList.contains('dragging');
const seen = {};
for (const [step, type, transfer] of [['words dragged in', 'dragenter', words], ['files dragged in', 'dragenter', files],
    ['into a part of the page', 'dragenter', files], ['out of that part', 'dragleave', files],
    ['out of the page', 'dragleave', files]]) {
  document.body.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
  seen[step] = shown();
}
return seen;
"""

# A canvas against expected pixels, compared in the page: a PNG (decoded by
# the same browser), or RGBA bytes, in either case the part of it at
# `region` (left, top, width, height; all of it when null).
COMPARE_SCRIPT = """
const [selector, expected, region] = args;
const canvas = document.querySelector(selector);
if (!canvas) throw new Error(`no element matches ${selector}`);
// A card holds its pictures while it is in sight, as a person looks at it.
canvas.scrollIntoView({block: 'center'});
const painted = performance.now() + 10000;
while (canvas.closest('article').dataset.painted !== 'true') {
  if (performance.now() > painted) throw new Error(`${selector} is not painted in sight`);
  await new Promise((resolve) => setTimeout(resolve, 10));
}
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

# Where an element's content box is on the screen, once it is scrolled
# into view and the page has painted it.
SHOWN_BOX_SCRIPT = """
const element = document.querySelector(args[0]);
if (!element) throw new Error(`no element matches ${args[0]}`);
element.scrollIntoView({block: 'start', inline: 'start'});
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const box = element.getBoundingClientRect();
const style = getComputedStyle(element);
const left = box.left + parseFloat(style.borderLeftWidth), top = box.top + parseFloat(style.borderTopWidth);
return {left, top, width: box.right - parseFloat(style.borderRightWidth) - left,
        height: box.bottom - parseFloat(style.borderBottomWidth) - top, ratio: devicePixelRatio};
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

# What an engine's own image decoder reports, as an error of the page, of
# a picture that it cannot decode; the page asked for the decode, and says
# itself that the browser cannot draw the file. Firefox reports damaged
# BMPs so.
DECODER_REPORTS = ("Image corrupt or truncated",)

# From here on, what the page writes to its console as an error is kept,
# for engines whose driver does not tell it.
COUNT_CONSOLE_ERRORS_SCRIPT = """
if (!console.error.counted) {
  const write = console.error.bind(console);
  window.velmornConsoleErrors = [];
  console.error = (...parts) => {
    window.velmornConsoleErrors.push(parts.map(String).join(' '));
    write(...parts);
  };
  console.error.counted = true;
}
return true;
"""

# What the page itself counted that it did not expect, and what it wrote
# to the console as an error since COUNT_CONSOLE_ERRORS_SCRIPT.
PAGE_ERRORS_SCRIPT = """
const found = (window.velmornConsoleErrors || []).map((text) => `console: ${text}`);
const faults = Number(document.documentElement.dataset.faults || 0);
if (faults > 0) found.push(`${faults} faults: ${document.getElementById('page-problem').textContent}`);
return found;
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


# What WebKitGTK's driver says when the page's web process has crashed
# under it. WebKitGTK 2.50 was seen to do so now and then (SIGILL inside
# libwebkit2gtk, in about one of ten loads of some forty pictures, and
# never with the page's decoding of pictures turned off); Chromium and
# Firefox never did, on the same page.
WEBKIT_CRASH_SIGNS = ("Could not parse script result", "Could not parse element info",
                      "session deleted because of page crash")


def is_webkit_crash(error):
    return ARGS.engine == "webkit" and any(sign in str(error) for sign in WEBKIT_CRASH_SIGNS)


class WebKitCrashed(Exception):
    """WebKit's web process crashed inside a subtest: the whole test is run
    again, which a subtest, whose failures unittest keeps to itself, cannot
    ask for."""


def survives_a_webkit_crash(test):
    """Runs a test once more, in a fresh browser, when WebKit's web process
    crashed under it, and says so; a second crash fails it. Nothing else is
    run again: a failed check fails at once."""
    @functools.wraps(test)
    def run(self):
        try:
            return test(self)
        except Exception as error:
            if not isinstance(error, WebKitCrashed) and not is_webkit_crash(error):
                raise
            note(f"WebKit's web process crashed in {test.__name__} ({str(error).strip()[:120]}): "
                 "the test runs once more in a fresh browser")
            self.engine.restart()
            self.engine.open(PAGE_URL)
            self.page_opened()
            return test(self)
    return run


class PageTest(unittest.TestCase):
    """A fresh page for each test, in the engine of the run."""

    def __init_subclass__(cls, **keywords):
        super().__init_subclass__(**keywords)
        for name, member in list(vars(cls).items()):
            if name.startswith("test_") and callable(member):
                setattr(cls, name, survives_a_webkit_crash(member))

    def setUp(self):
        self.engine = ENGINE
        self.repository = Path(ARGS.repository)
        self.engine.page_errors()  # what the page before met is the test before's
        try:
            self.engine.open(PAGE_URL)
        except Exception as error:
            # A browser that crashed in the test before fails that test, not
            # every one after it.
            note(f"the browser cannot open the page ({str(error).strip()[:200]}): starting it afresh")
            self.engine.restart()
            self.engine.open(PAGE_URL)
        self.page_opened()

    def page_opened(self):
        """Keeps what the page just opened writes to its console as an error."""
        self.engine.run(COUNT_CONSOLE_ERRORS_SCRIPT)

    def without_search(self):
        """The dithers set to Sierra Lite before files are opened, where the
        test is not of the halftone: a search for each picture would only
        take time."""
        self.engine.run("for (const id of ['dither', 'eight-tone-dither']) document.getElementById(id).value = 'sierra-lite'; "
                        "return true;")

    def open_page(self, width=None, height=None):
        """A fresh page, `width` x `height` when given (in a frame where the
        engine's window cannot be so narrow): what the page before met is
        the test's own."""
        self.assert_no_page_errors()
        if width is None:
            self.engine.set_window_size(self.engine.width, self.engine.height)
            self.engine.open(PAGE_URL)
        else:
            self.engine.open_at_width(PAGE_URL, width, height)
        self.page_opened()

    def tearDown(self):
        # Every test fails on an error the page did not handle: an uncaught
        # error or rejection (which the page counts, and engines but WebKit
        # tell), or anything written to the console as an error.
        try:
            self.assert_no_page_errors()
        except Exception as error:
            if is_webkit_crash(error):
                return  # the crash has been said by the test itself
            raise

    def assert_no_page_errors(self):
        errors = self.engine.page_errors() + self.engine.run(PAGE_ERRORS_SCRIPT)
        errors = [error for error in errors if not any(words in error for words in DECODER_REPORTS)]
        self.assertEqual(errors, [], "the page met errors it did not handle")

    @contextlib.contextmanager
    def subTest(self, msg=None, **params):
        crashed = None
        with super().subTest(msg, **params):
            try:
                yield
            except Exception as error:
                if not is_webkit_crash(error):
                    raise
                crashed = error
        if crashed is not None:
            raise WebKitCrashed(str(crashed)) from crashed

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

    def assert_shown(self, selector, png, message=""):
        """The element's content box on the screen is the PNG, pixel for
        pixel: scrolled into view, and found within a pixel of where its
        box says, as engines round a box at a fraction of a pixel either
        way."""
        Image = pillow()
        from PIL import ImageChops
        box = self.engine.run(SHOWN_BOX_SCRIPT, selector)
        if box["ratio"] != 1:
            self.skipTest(f"the screen has {box['ratio']} pixels a CSS pixel")
        shot = Image.open(io.BytesIO(self.engine.screenshot())).convert("RGB")
        expected = Image.open(io.BytesIO(png)).convert("RGB")
        self.assertEqual((round(box["width"]), round(box["height"])), expected.size,
                         f"{message}: the size {selector} is shown at")
        for dy in (0, 1, -1):
            for dx in (0, 1, -1):
                left, top = round(box["left"]) + dx, round(box["top"]) + dy
                shown = shot.crop((left, top, left + expected.width, top + expected.height))
                if ImageChops.difference(shown, expected).getbbox() is None:
                    return
        left, top = round(box["left"]), round(box["top"])
        shown = shot.crop((left, top, left + expected.width, top + expected.height))
        self.fail(f"{message}: the screen does not show {selector} as expected, {box}; they differ within "
                  f"{ImageChops.difference(shown, expected).getbbox()}")

    def assert_same_as_native(self, path, card):
        """The card says what the command says of the file, but for a file
        that is no BMP: that gets the page's own reason alone."""
        status, stdout, stderr, page = native_run(path)
        if stderr == f"velmorn : {path.name}: not a bmp file\n":
            stderr = ""
        self.assertEqual(card["state"], "done" if page is not None else "failed")
        self.assertEqual(card["status"], status)
        self.assertEqual(card["console"], stdout)
        self.assertEqual(card["stderr"], stderr)
        self.assertEqual(card["problemShown"], stderr != "")
        return page

    def c_array(self, index):
        """The C array text of the card at `index`, its box opened as a
        click on it opens it: asked for one card at a time, as 47 of them
        at once make a reply some drivers choke on."""
        return self.engine.run(C_ARRAY_SCRIPT, card(index), WAIT_SECONDS)

    def redraw(self, indexes, action):
        """Does `action` ({"click": selector} or {"set": {control: value}})
        and describes the cards at `indexes` once each has drawn again."""
        return self.engine.run(REDRAW_SCRIPT, [card(i) for i in indexes], action, WAIT_SECONDS)

    def as_the_command_reads(self, cards_found):
        """The cards again, each BMP that the page prepared by default
        switched to the command's own reading of the file."""
        prepared = [i for i, found in enumerate(cards_found) if found["kind"] == "bitmap" and found["mode"] == "prepared"]
        for i in prepared:
            [cards_found[i]] = self.redraw([i], {"click": card(i) + " .source-choice input[value=command]"})
        return cards_found

    def set_controls(self, indexes, **values):
        """Sets the preparation controls; the cards at `indexes`, drawn again."""
        return self.redraw(indexes, {"set": values})

    def prepared(self, index):
        return read_bmp(self.engine.link_bytes(card(index) + " .download-bmp"))

    def assert_classic(self, bmp, width, height, bits, message):
        offset = 54 if bits == 24 else 62
        stride = (width * bits + 31) // 32 * 4
        self.assertEqual((bmp["magic"], bmp["infoBytes"], bmp["compression"], bmp["width"], bmp["height"],
                          bmp["bits"], bmp["offset"], bmp["fileBytes"], bmp["length"]),
                         (b"BM", 40, 0, width, height, bits, offset, offset + stride * height,
                          offset + stride * height), message)

    def assert_converts_as_shown(self, index, found, bmp_bytes):
        """The prepared BMP, converted by the command, gives the card's text and page image."""
        path = WORK / found["bmpName"]
        path.write_bytes(bmp_bytes)
        status, stdout, stderr, page = native_run(path)
        self.assertEqual((status, stderr), (0, ""), f"{found['name']}: velmorn on its prepared BMP")
        self.assertEqual(found["console"], stdout, found["name"])
        self.assertEqual(self.engine.link_bytes(card(index) + " .download"), page, found["name"])

    def c_program_output(self, header_name, header, body):
        """What a C program of `body`, including the header given, prints:
        compiled with every warning an error. None, and said so, without a
        C compiler."""
        compiler = shutil.which("cc") or shutil.which("gcc")
        if not compiler:
            note(f"{header_name} is not compiled: no C compiler on PATH")
            return None
        (WORK / header_name).write_bytes(header)
        source = WORK / f"{Path(header_name).stem}-program.c"
        source.write_text(f'#include <stdio.h>\n#include "{header_name}"\n{body}')
        program = WORK / source.stem
        built = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-o", str(program),
                                str(source)], capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        return subprocess.run([str(program)], capture_output=True, text=True, check=True).stdout

    def examples(self, *names):
        return [self.repository / "examples" / name for name in names]

    def frames_of(self, index, stem):
        """The page images and the prepared BMPs of an animation's frames, from its two zips."""
        name, pages = self.download(card(index) + " .download-frames")
        self.assertEqual(name, f"{stem}.zip")
        name, bmps = self.download(card(index) + " .download-frame-bmps")
        self.assertEqual(name, f"{stem}-prepared.zip")
        return read_zip(pages), read_zip(bmps)

    def assert_frames_convert_as_their_bmps(self, pages, bmps, stem, count):
        self.assertEqual(sorted(pages), [f"{stem}-{k:03}.rnz" for k in range(count)])
        self.assertEqual(sorted(bmps), [f"{stem}-{k:03}-prepared.bmp" for k in range(count)])
        for k in range(count):
            path = WORK / f"{stem}-{k:03}-prepared.bmp"
            path.write_bytes(bmps[path.name])
            status, _, stderr, page = native_run(path)
            self.assertEqual((status, stderr), (0, ""), path.name)
            self.assertEqual(pages[f"{stem}-{k:03}.rnz"], page, f"frame {k}: not what velmorn makes of its BMP")


class ConversionTest(PageTest):
    def test_every_fixture_seed_and_example_matches_the_command(self):
        paths = sorted((self.repository / "tests" / "fixtures").glob("*.bmp"))
        paths += sorted((self.repository / "examples").glob("*.bmp"))
        paths += sorted((self.repository / "fuzz" / "seeds").glob("*.bmp"))
        for index, (path, card_found) in enumerate(zip(paths, self.as_the_command_reads(self.open_files(paths)))):
            with self.subTest(str(path.relative_to(self.repository))):
                self.assertEqual(card_found["name"], path.name)
                page = self.assert_same_as_native(path, card_found)
                self.assertEqual(card_found["downloadShown"], page is not None)
                if page is None:
                    self.assertTrue(card_found["problemSerious"])
                    continue
                self.assertEqual(card_found["downloadName"], path.stem + ".rnz")
                self.assertEqual(self.engine.link_bytes(card(index) + " .download"), page)
                _, length, values, lines = parse_c_array(self.c_array(index))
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
        for index, (path, card_found) in enumerate(zip(paths, self.as_the_command_reads(self.open_files(paths)))):
            with self.subTest(path.name):
                page = self.assert_same_as_native(path, card_found)
                self.assertEqual(card_found["downloadShown"], page is not None)
                self.assertEqual(card_found["viewsShown"], page is not None)
                if page is None:
                    self.assertTrue(card_found["problemSerious"])
                    # The command's words of a file that begins as a BMP; of
                    # one that does not, the page's reason alone.
                    self.assertEqual(card_found["stderr"],
                                     f"velmorn : {path.name}: too short for a bitmap header\n"
                                     if path.stat().st_size == 0 or path.read_bytes()[:2] == b"BM" else "")
                    # Neither the command nor the browser opens it, and the page says why.
                    self.assertEqual(card_found["problemTitle"],
                                     f"{path.name} is not converted: " +
                                     ("the file is empty." if path.stat().st_size == 0 else
                                      "it looks like a BMP file, but this browser cannot decode it (damaged, cut short, or "
                                      "of a kind it does not read)."
                                      if path.read_bytes()[:2] == b"BM" else
                                      "it is neither a picture this browser can open nor a page image (.rnz)."))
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
                 ("4bit.bmp", "4bit.rnz", "image_4bit_rnz"),
                 ("logo.v2.bmp", "logo.v2.rnz", "logo_v2_rnz"),
                 ("noextension", "noextension.rnz", "noextension_rnz"),
                 (".bmp", ".bmp.rnz", "bmp_rnz"),
                 ("süd ost.bmp", "süd ost.rnz", "s_d_ost_rnz")]
        dropped = self.engine.run(DROP_SCRIPT, [name for name, _, _ in names],
                                  base64.b64encode(badge.read_bytes()).decode())
        self.assertEqual(dropped, len(names))
        for index, ((name, rnz_name, array_name), card_found) in enumerate(zip(names, self.wait_for_cards(len(names)))):
            with self.subTest(name):
                self.assertEqual(card_found["name"], name)
                self.assertEqual(card_found["console"], stdout)
                self.assertEqual(card_found["downloadName"], rnz_name)
                self.assertEqual(parse_c_array(self.c_array(index))[:3], (array_name, len(page), page))
        self.assertEqual(self.download(card(2) + " .download"), ("dropped badge.rnz", page))

    def test_the_page_shows_it_takes_files_while_they_are_dragged_over_it_and_no_longer_once_they_leave(self):
        seen = self.engine.run(DRAG_SCRIPT)
        self.assertEqual(seen, {"words dragged in": False, "files dragged in": True, "into a part of the page": True,
                                "out of that part": True, "out of the page": False})


class ViewTest(PageTest):
    def test_views_are_what_velmorn_view_draws(self):
        if not ARGS.view:
            self.skipTest("velmorn-view was not built")
        paths = self.examples("sunrise.bmp", "badge.bmp")
        self.open_files(paths)
        pages = [native_run(path)[3] for path in paths]
        for index, (path, page) in enumerate(zip(paths, pages)):
            selector = card(index)
            # Each canvas holds the picture at its own size; the screen
            # shows it enlarged by the zoom, each pixel a square.
            self.assert_pixels(selector + " canvas.display", {"png": viewer_png(page, "--scale", "1")})
            self.assert_pixels(selector + " canvas.planes", {"png": viewer_png(page, "--planes", "--scale", "1")})
            for zoom in (1, 3, 8):
                with self.subTest(path.name, zoom=zoom):
                    self.set_zoom(zoom)
                    self.assert_shown(selector + " canvas.display", viewer_png(page, "--scale", str(zoom)), f"{zoom}x")
                    if zoom < 8:  # 8x planes are wider than the window, and drawn smaller
                        self.assert_shown(selector + " canvas.planes", viewer_png(page, "--planes", "--scale", str(zoom)),
                                          f"{zoom}x")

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
    def test_keyboard_order_zoom_and_copy(self):
        self.open_files(self.examples("sunrise.bmp"))
        # A click on the title starts keyboard navigation from the top.
        self.engine.run("window.scrollTo(0, 0);")
        self.engine.click("h1")
        reached = []
        expected = ["file-input", "as-animation", "samples", "download-header", "download-zip", "clear", "zoom", "rate",
                    "play", "step", "response"]
        for _ in expected:
            self.engine.press("Tab")
            reached.append(self.engine.run("return document.activeElement.id;"))
        self.assertEqual(reached, expected)
        self.engine.focus("#zoom")
        self.engine.press("ArrowRight")
        # Shown at 4x: 408 pixels and the border.
        self.assertEqual(self.engine.run("return document.querySelector(args[0]).getBoundingClientRect().width;",
                                         card(0) + " canvas.display"), 410)
        with self.subTest("Enter on Copy"):
            if not self.engine.keys_activate_buttons:
                note("Enter on the Copy button is not checked: this engine's driver sends key presses that no "
                     "button acts on")
                self.skipTest(f"{ARGS.engine}: the driver's key presses do not activate buttons")
            self.engine.focus(card(0) + " .copy")
            self.engine.press("Enter")
            self.assertTrue(self.engine.run("return document.querySelector(args[0]).open;", card(0) + " .c-array-box"))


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


# The pixels each card's canvases hold, top card first, and the
# canvases' largest natural width and height.
CANVAS_PIXELS_SCRIPT = """
const cards = Array.from(document.querySelectorAll('#results > article.result'));
return cards.map((card) => Array.from(card.querySelectorAll('canvas'), (c) => c.width * c.height).reduce((a, b) => a + b, 0));
"""


class CardMemoryTest(PageTest):
    def test_cards_hold_their_pictures_at_their_own_size_and_only_near_sight(self):
        [sunrise] = self.examples("sunrise.bmp")
        count = 40
        memory_before = self.engine.memory()
        dropped = self.engine.run(DROP_SCRIPT, [f"sunrise-{n}.bmp" for n in range(count)],
                                  base64.b64encode(sunrise.read_bytes()).decode())
        self.assertEqual(dropped, count)
        self.wait_for_cards(count)
        memory_after = self.engine.memory()
        # At its own size a card of eight planes holds the picture, the
        # display and the running view, 102x64 each, and the planes, 306x192.
        own = 3 * 102 * 64 + 306 * 192
        held = self.engine.run(CANVAS_PIXELS_SCRIPT)
        self.assertEqual(held[0], own, "the top card, in sight")
        self.assertLessEqual(max(held), own)
        # Cards far from sight hold none, and the top card gives its back
        # once the last comes into sight.
        self.assertEqual(held[-1], 0, f"the last card, out of sight: {held}")
        self.engine.run("document.querySelector(args[0]).scrollIntoView();", card(count - 1))
        self.engine.run(WAIT_SCRIPT, f"document.querySelector('{card(count - 1)}').dataset.painted === 'true'",
                        WAIT_SECONDS)
        held = self.engine.run(CANVAS_PIXELS_SCRIPT)
        self.assertEqual((held[0], held[-1]), (0, own), held)
        if memory_before is None or not self.engine.collects_garbage:
            self.skipTest(f"{ARGS.engine} cannot be asked for a garbage collection: the memory check is not made")
        # Drawn at the zoom, each card took about 5 MiB in Chromium; it
        # takes about one.
        growth = (memory_after - memory_before) / count
        note(f"{count} cards: the browser's memory grew by {growth / 2**20:.2f} MiB a card")
        self.assertLess(growth, 2.5 * 2**20)


class HugeFileTest(PageTest):
    def test_huge_file_costs_what_a_small_one_does(self):
        [small] = self.examples("sunrise.bmp")
        big = WORK / "big.bmp"
        write_big_bmp(big, small.read_bytes())
        self.assertGreater(big.stat().st_size, 150_000_000)
        self.open_files([small, big])  # the first runs warm the page up

        times = {small: [], big: []}
        for _ in range(9):
            for path in (small, big):
                self.engine.click("#clear")
                [card_found] = self.open_files([path])
                self.assertEqual((card_found["state"], card_found["status"]), ("done", 0),
                                 f"{path.name} was not converted: {card_found['stderr']}")
                self.assertIsNotNone(card_found["textMs"], f"the page gave no time for {path.name}")
                times[path].append(card_found["textMs"])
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
        note(f"huge file: {big.stat().st_size:,} bytes, {card_found['bytesFetched']:,} fetched for "
             f"{card_found['reads']} reads; median {big_time:.2f} ms against {small_time:.2f} ms for {small.stat().st_size:,} bytes "
             f"(the clock's step {step:.3f} ms): ratio {ratio:.2f}; "
             + ("the browser's memory not measured" if growth is None else
                f"the browser's memory grew by {growth / 2**20:.1f} MiB over ten more big ones"
                + ("" if self.engine.collects_garbage else " (no garbage collection asked for)")))

        page = self.assert_same_as_native(big, card_found)
        self.assertEqual(page, native_run(small)[3], "the big file's window is the small file's picture")
        self.assertEqual(self.download(card(0) + " .download"), ("big.rnz", page))
        # The core reads only the window's rows; the page fetches their
        # span, 64 rows of 21,216 bytes, as one slice.
        self.assertLess(card_found["bytesRead"], 64 * 1024)
        self.assertEqual(card_found["bytesFetched"], 54 + 63 * 7072 * 3 + 102 * 3 + 6)
        # Its cost is its reads, made as the small file's are: the header,
        # then everything it locates, at once. (What each read costs is the
        # engine's; bench/ measures the time.)
        self.assertEqual((card_found["rounds"], card_found["fetches"]), (2, 1 + 1))
        if growth is None or not self.engine.collects_garbage:
            # Without a collection the resident size swings by tens or
            # hundreds of MiB either way (seen: from -191 to -15 MiB in
            # Firefox, from -251 to +17 MiB in WebKit), which says nothing
            # of what the page keeps.
            self.skipTest(f"{ARGS.engine} cannot be asked for a garbage collection: the memory check is not made")
        # Reading the whole file even once would take more than this.
        self.assertLess(growth, 64 * 2**20)



# ------------------------------------------------ pictures made into BMPs

def read_bmp(data):
    """A BMP read by the format's own rules: its header fields and a
    function giving the (r, g, b) of pixel (x, y), the top row 0."""
    field = lambda at, size, signed=False: int.from_bytes(data[at:at + size], "little", signed=signed)
    bmp = {"magic": data[:2], "fileBytes": field(2, 4), "offset": field(10, 4), "infoBytes": field(14, 4),
           "width": field(18, 4, True), "height": field(22, 4, True), "bits": field(28, 2),
           "compression": field(30, 4), "length": len(data)}
    stride = (bmp["width"] * bmp["bits"] + 31) // 32 * 4
    palette = [tuple(data[54 + 4 * i:54 + 4 * i + 3][::-1]) for i in range(2)]

    def pixel(x, y):
        row = bmp["offset"] + (bmp["height"] - 1 - y) * stride
        if bmp["bits"] == 1:
            return palette[(data[row + x // 8] >> (7 - x % 8)) & 1]
        return tuple(data[row + 3 * x:row + 3 * x + 3][::-1])
    bmp["pixel"] = pixel
    return bmp


def pillow():
    try:
        from PIL import Image
    except ImportError:
        raise unittest.SkipTest("Pillow (Debian's python3-pil) is needed to make the pictures")
    return Image


def save_picture(path, width, height, colour_at, mode="RGB", **options):
    Image = pillow()
    image = Image.new(mode, (width, height))
    image.putdata([colour_at(x, y) for y in range(height) for x in range(width)])
    image.save(path, **options)
    return path


# A picture small enough to check pixel by pixel: every pixel its own colour.
SMALL_WIDTH, SMALL_HEIGHT = 51, 16


def small_colour(x, y):
    return (5 * x, 16 * y, (37 * x + 11 * y) % 256)


WHITE, BLACK = (255, 255, 255), (0, 0, 0)


# settings -> (width, height, bits, the colour of each pixel of the fitted
# picture). The 51x16 picture fits twice its size, 32 rows on white above
# and below; fills at four times, cropped by 51 columns on each side;
# stretches by 2 across and 4 down; and stands as it is, turned or
# mirrored, at 1:1. The prepared BMP is what the prepare step's tones
# (tone_step) make of that fitted picture under the same settings.
CONTROL_CASES = [
    ({}, 102, 64, 24, lambda x, y: WHITE if y < 16 or y >= 48 else small_colour(x // 2, (y - 16) // 2)),
    ({"background": "black"}, 102, 64, 24,
     lambda x, y: BLACK if y < 16 or y >= 48 else small_colour(x // 2, (y - 16) // 2)),
    ({"placement": "fill"}, 102, 64, 24, lambda x, y: small_colour((x + 51) // 4, y // 4)),
    ({"placement": "stretch"}, 102, 64, 24, lambda x, y: small_colour(x // 2, y // 4)),
    ({"placement": "as-is"}, 51, 16, 24, small_colour),
    ({"placement": "as-is", "rotation": 90}, 16, 51, 24, lambda x, y: small_colour(y, 15 - x)),
    ({"placement": "as-is", "rotation": 180}, 51, 16, 24, lambda x, y: small_colour(50 - x, 15 - y)),
    ({"placement": "as-is", "rotation": 270}, 16, 51, 24, lambda x, y: small_colour(50 - y, x)),
    ({"placement": "as-is", "rotation": 90, "mirror": True}, 16, 51, 24, lambda x, y: small_colour(y, x)),
    ({"placement": "as-is", "invert": True}, 51, 16, 24, small_colour),
    ({"placement": "as-is", "tones": "one"}, 51, 16, 1, small_colour),
    ({"placement": "as-is", "tones": "one", "threshold": 60, "dither": "none"}, 51, 16, 1, small_colour),
    ({"placement": "as-is", "tones": "one", "threshold": 200, "dither": "ordered", "invert": True}, 51, 16, 1,
     small_colour),
]
# The settings each case starts from, the page's own: those a case does
# not name are these.
DEFAULT_CONTROLS = {"placement": "fit", "background": "white", "rotation": 0, "mirror": False, "tones": "eight",
                    "threshold": 188, "dither": "floyd-steinberg", "invert": False}

BAYER_4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


class PreparedPictureTest(PageTest):
    def test_a_png_a_jpeg_and_a_gif_convert_as_their_prepared_bmp_does(self):
        def landscape(x, y):
            sky = (40 + y, 60 + y, 200)
            return (250, 220, 90) if (x - 140) ** 2 + (y - 40) ** 2 < 400 else sky if y < 100 else (30, 90 + x % 40, 30)
        png = save_picture(WORK / "landscape.png", 200, 150, lambda x, y: landscape(x, y) + (255 if x > 10 else 0,),
                           mode="RGBA")
        jpeg = save_picture(WORK / "landscape.jpg", 200, 150, landscape, quality=90)
        Image = pillow()
        # A GIF of one frame: an animated one is AnimationTest's.
        gif = WORK / "frames.gif"
        Image.new("RGB", (120, 90), (200, 20, 20)).save(gif)
        paths = [png, jpeg, gif]
        found = self.open_files(paths)
        for index, (path, card_found) in enumerate(zip(paths, found)):
            with self.subTest(path.name):
                self.assertEqual((card_found["kind"], card_found["mode"], card_found["stderr"]),
                                 ("picture", "prepared", ""))
                self.assertEqual(card_found["bmpName"], f"{path.stem}-prepared.bmp")
                self.assertEqual(card_found["exactness"],
                                 f"This page image and the text below are exactly what the command velmorn "
                                 f"{path.stem}-prepared.bmp {path.stem}.rnz makes of the BMP offered here.")
                if index == 0:
                    name, data = self.download(card(index) + " .download-bmp")
                    self.assertEqual(name, card_found["bmpName"])
                else:
                    data = self.engine.link_bytes(card(index) + " .download-bmp")
                bmp = read_bmp(data)
                self.assert_classic(bmp, 102, 64, 24, path.name)
                self.assert_converts_as_shown(index, card_found, data)
        # 200x150 fits as 85x64, 8 columns of white on the left, which stay clear.
        self.assertEqual(self.prepared(0)["pixel"](3, 30), WHITE)
        self.assertEqual(self.prepared(0)["pixel"](9, 30), WHITE, "transparent pixels show the background")
        # The GIF, 120x90, fits as 85x64 from column 8 and is red, whose
        # light is 0.128 of white (0.2126 of red 200 in linear light, 0.578,
        # and a little of green and blue 20): 8 x (1 - 0.128) = 6.97 planes
        # on average.
        page = self.engine.link_bytes(card(2) + " .download")
        mean = statistics.fmean(planes_set(page, x, y) for y in range(64) for x in range(8, 93))
        self.assertAlmostEqual(mean, 6.97, delta=0.1)

    def test_each_control_changes_the_prepared_bmp_as_it_says(self):
        small = save_picture(WORK / "small.png", SMALL_WIDTH, SMALL_HEIGHT, small_colour)
        self.open_files([small])
        for settings, width, height, bits, colour_at in CONTROL_CASES:
            label = ", ".join(f"{k} {v}" for k, v in settings.items()) or "fit"
            with self.subTest(label):
                [found] = self.set_controls([0], **{**DEFAULT_CONTROLS, **settings})
                data = self.engine.link_bytes(card(0) + " .download-bmp")
                bmp = read_bmp(data)
                self.assert_classic(bmp, width, height, bits, label)
                expected_bytes = tone_step(width, height, colour_at, {**DEFAULT_CONTROLS, **settings})
                expected = read_bmp(expected_bytes)
                wrong = [(x, y, bmp["pixel"](x, y), expected["pixel"](x, y)) for y in range(height)
                         for x in range(width) if bmp["pixel"](x, y) != expected["pixel"](x, y)]
                self.assertEqual(wrong[:3], [], f"{len(wrong)} pixels differ: (x, y, shown, expected)")
                self.assertEqual(data, expected_bytes)
                self.assertEqual(found["choices"], None)
                if bits == 1:
                    self.assertEqual(found["console"].splitlines()[1],
                                     " 1 Planes 1 bitcount 2 Colors 2 used Colors")
        # The last case, converted by the command, is what the card shows.
        self.assert_converts_as_shown(0, found, self.engine.link_bytes(card(0) + " .download-bmp"))

    def test_dithers_spread_a_flat_gray_as_each_says(self):
        # Gray 100 is 0.127 of white in linear light; the default threshold,
        # 188, is the middle of the light, where the tones are not bent.
        gray = save_picture(WORK / "gray.png", 102, 64, lambda x, y: (100, 100, 100))
        self.open_files([gray])
        shares = {}
        for dither in ("none", "ordered", "floyd-steinberg", "atkinson", "sierra-lite"):
            with self.subTest(dither):
                self.set_controls([0], **{**DEFAULT_CONTROLS, "tones": "one", "dither": dither})
                bmp = self.prepared(0)
                black = [[bmp["pixel"](x, y) == BLACK for x in range(102)] for y in range(64)]
                shares[dither] = sum(map(sum, black)) / (102 * 64)
                if dither == "ordered":
                    # White where (rank + 0.5) / 16 <= 0.127: the cells 0 and 1 of the 4x4 matrix.
                    self.assertEqual(black, [[BAYER_4[y % 4][x % 4] >= 2 for x in range(102)] for y in range(64)])
        self.assertEqual(shares["none"], 1.0, "gray 100 is below the threshold 188")
        # Floyd-Steinberg keeps the gray's light: 1 - 0.127 of it black.
        # Atkinson lets a quarter of the error go, so a dark gray comes out
        # darker.
        self.assertAlmostEqual(shares["floyd-steinberg"], 0.873, delta=0.01)
        self.assertAlmostEqual(shares["sierra-lite"], 0.873, delta=0.01)
        self.assertGreater(shares["atkinson"], 0.873)
        self.assertLess(shares["atkinson"], 1.0)

    def test_a_bmp_the_command_misreads_is_prepared_and_can_be_read_as_the_command_does(self):
        path = self.repository / "fuzz" / "seeds" / "top-down.bmp"
        status, stdout, stderr, page = native_run(path)
        self.assertIn("top-down", stderr)
        [found] = self.open_files([path])
        self.assertEqual((found["kind"], found["mode"], found["choices"]), ("bitmap", "prepared", ["prepared", "command"]))
        self.assertTrue(found["problemTitle"].startswith("velmorn warns of this file"))
        self.assertEqual(found["stderr"], stderr, "the command's warning is still shown")
        self.assert_converts_as_shown(0, found, self.engine.link_bytes(card(0) + " .download-bmp"))
        [found] = self.redraw([0], {"click": card(0) + " .source-choice input[value=command]"})
        self.assertEqual(found["mode"], "command")
        self.assertEqual(self.assert_same_as_native(path, found), page)
        self.assertEqual(self.engine.link_bytes(card(0) + " .download"), page)
        # The two readings are one group of choices: from the keyboard, an
        # arrow key on the one chosen takes the other.
        version = self.engine.run("const c = document.querySelector(args[0]); "
                                  "c.querySelector('.source-choice input[value=command]').focus(); "
                                  "return Number(c.dataset.version);", card(0))
        self.engine.press("ArrowUp")
        self.engine.run(WAIT_SCRIPT, f"Number(document.querySelector({json.dumps(card(0))}).dataset.version) > {version}",
                        WAIT_SECONDS)
        found = self.engine.run(DESCRIBE_CARD + "return describe(document.querySelector(args[0]));", card(0))
        self.assertEqual(found["mode"], "prepared", "ArrowUp on the command's reading")
        self.assert_converts_as_shown(0, found, self.engine.link_bytes(card(0) + " .download-bmp"))

    def test_the_new_misreads_are_shown_and_prepared_but_a_negative_width_which_no_engine_decodes(self):
        def bmp(width, height, bits, palette=b"", after=b""):
            row = (abs(width) * bits + 31) // 32 * 4
            off = 54 + len(palette)
            rows = bytes(range(256)) * (row * height // 256) + bytes(row * height % 256)
            return (b"BM" + struct.pack("<iHHi", off + len(rows) + len(after), 0, 0, off)
                    + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2835, 2835,
                                  len(palette) // 4, 0) + palette + rows + after)
        folder = WORK / "misreads"
        folder.mkdir(exist_ok=True)
        files = {
            # 30x20 at 24 bits, 184 bytes after the rows: two rows of 92.
            "profiled.bmp": bmp(30, 20, 24, after=bytes(range(184))),
            # 1 bit, a palette of mid gray alone, every pixel index 0.
            "one-entry.bmp": bmp(16, 8, 1, palette=bytes((128, 128, 128, 0)))[:58] + bytes(32),
            "negative.bmp": bmp(-30, 20, 24),
        }
        paths = []
        for name, data in files.items():
            (folder / name).write_bytes(data)
            paths.append(folder / name)
        found = self.open_files(paths)
        engines_differ = ("; its palette holds one colour, and engines differ on the pixels past it: Chromium and "
                          "Firefox draw them black, WebKit transparent")
        for index, (path, card_found) in enumerate(zip(paths, found)):
            with self.subTest(path.name):
                _, _, stderr, page = native_run(path)
                self.assertIn(": warning: ", stderr)
                self.assertEqual(card_found["stderr"], stderr, "the command's warning is shown")
                if path.name == "negative.bmp":
                    self.assertEqual((card_found["mode"], card_found["choices"], card_found["bmpName"]),
                                     ("command", None, None))
                    self.assertEqual(card_found["problemTitle"],
                                     "velmorn warns of this file, and no browser engine decodes a BMP of negative "
                                     "width, so this page cannot make it into a BMP: save the picture again from its "
                                     "original with a positive width, as any BMP writer saves it.")
                    self.assertEqual(self.engine.link_bytes(card(index) + " .download"), page)
                else:
                    self.assertEqual((card_found["mode"], card_found["choices"]), ("prepared", ["prepared", "command"]))
                    self.assertTrue(card_found["problemTitle"].startswith("velmorn warns of this file"))
                    self.assert_converts_as_shown(index, card_found, self.engine.link_bytes(card(index) + " .download-bmp"))
                    self.assertEqual(card_found["pictureCaption"].endswith(engines_differ), path.name == "one-entry.bmp",
                                     card_found["pictureCaption"])

    def test_a_bmp_larger_than_the_display_says_so_and_offers_the_fit(self):
        path = self.repository / "tests" / "fixtures" / "rgb24-magick.bmp"
        [found] = self.open_files([path])
        self.assertEqual((found["mode"], found["choices"]), ("command", ["prepared", "command"]))
        self.assertEqual(found["note"], "Only its top-left 102×64 of 120×70 is converted.")
        page = self.assert_same_as_native(path, found)
        [found] = self.redraw([0], {"click": card(0) + " .source-choice input[value=prepared]"})
        self.assertEqual((found["mode"], found["note"]), ("prepared", None))
        bmp = self.prepared(0)
        # 120x70 fits as 102x60, two rows of white above and below.
        self.assert_classic(bmp, 102, 64, 24, path.name)
        self.assertEqual([bmp["pixel"](50, y) for y in (0, 1, 62, 63)], [WHITE] * 4)
        self.assert_converts_as_shown(0, found, self.engine.link_bytes(card(0) + " .download-bmp"))
        self.assertNotEqual(self.engine.link_bytes(card(0) + " .download"), page)


# A picture beyond a megapixel, 1,500 x 1,000 pixels, of one-pixel checks:
# black and, in each quarter, its own colour.
LARGE_WIDTH, LARGE_HEIGHT = 1500, 1000
LARGE_TINTS = {(False, False): (255, 0, 0), (True, False): (0, 255, 0), (False, True): (0, 0, 255),
               (True, True): (255, 255, 0)}


def large_checks(x, y):
    right, bottom = x >= LARGE_WIDTH // 2, y >= LARGE_HEIGHT // 2
    return LARGE_TINTS[right, bottom] if (x + y) % 2 else (0, 0, 0)


def large_checks_png():
    path = WORK / "checks.png"
    if not path.exists():
        save_picture(path, LARGE_WIDTH, LARGE_HEIGHT, large_checks)
    return path


class LargePictureTest(PageTest):
    def test_as_is_takes_a_large_picture_at_its_full_size(self):
        # More than the page keeps of a picture to fit it: its corners are
        # kept at full size for "as is", each its own colour.
        width, height = LARGE_WIDTH, LARGE_HEIGHT
        self.open_files([large_checks_png()])
        for rotation, mirror, source in [
                (0, False, lambda x, y: (x, y)),
                (90, False, lambda x, y: (y, height - 1 - x)),
                (180, False, lambda x, y: (width - 1 - x, height - 1 - y)),
                (0, True, lambda x, y: (width - 1 - x, y))]:
            with self.subTest(rotation=rotation, mirror=mirror):
                self.set_controls([0], **{**DEFAULT_CONTROLS, "placement": "as-is", "rotation": rotation,
                                          "mirror": mirror})
                bmp = self.prepared(0)
                self.assert_classic(bmp, 102, 64, 24, f"{rotation} {mirror}")
                expected = read_bmp(tone_step(102, 64, lambda x, y: large_checks(*source(x, y)),
                                              {**DEFAULT_CONTROLS, "placement": "as-is"}))
                wrong = [(x, y) for y in range(64) for x in range(102) if bmp["pixel"](x, y) != expected["pixel"](x, y)]
                self.assertEqual(wrong[:3], [], f"{len(wrong)} pixels differ")

    def test_as_is_takes_the_top_left_of_a_wide_short_picture_the_browser_decodes(self):
        # 12,000x100 is more than the page keeps, and the browser decodes a
        # GIF: its rows go to the Workers in bands lower than the corner
        # kept at full size, which is then read across them.
        width, height = 12000, 100
        tints = [(255, 0, 0), (0, 0, 255), (0, 255, 0)]
        colour_at = lambda x, y: tints[(x // 10 + y // 7) % 3] if (x + y) % 2 else (255, 255, 255)
        self.open_files([save_picture(WORK / "wide.gif", width, height, colour_at)])
        self.set_controls([0], **{**DEFAULT_CONTROLS, "placement": "as-is"})
        bmp = self.prepared(0)
        self.assert_classic(bmp, 102, 64, 24, "wide.gif")
        expected = read_bmp(tone_step(102, 64, colour_at, {**DEFAULT_CONTROLS, "placement": "as-is"}))
        wrong = [(x, y) for y in range(64) for x in range(102) if bmp["pixel"](x, y) != expected["pixel"](x, y)]
        self.assertEqual(wrong[:3], [], f"{len(wrong)} pixels differ")

    def test_a_large_picture_is_fitted_by_the_pages_own_arithmetic_in_linear_light(self):
        # Reduced to a megapixel and fitted by the page, not by the
        # browser's scaling, which each engine does its own way: the BMP is
        # what the page's steps make of the picture's pixels under node, so
        # every engine gives the same, and velmorn converts it to the page
        # image shown.
        path = large_checks_png()
        [found] = self.open_files([path])
        data = self.engine.link_bytes(card(0) + " .download-bmp")
        expected = page_steps(pillow().open(path), DEFAULT_CONTROLS)
        bmp, wanted = read_bmp(data), read_bmp(expected)
        wrong = [(x, y) for y in range(64) for x in range(102) if bmp["pixel"](x, y) != wanted["pixel"](x, y)]
        self.assertEqual(wrong[:3], [], f"{len(wrong)} of 6,528 pixels differ from the page's own steps")
        self.assertEqual(data, expected)
        self.assert_converts_as_shown(0, found, data)
        # Averaged in linear light: each quarter's checks show half its
        # colour's light. 1,500 x 1,000 is kept at 1,225 x 816 and fitted
        # as 96 x 64 from column 3, so the quarters meet at column 51 and
        # row 32. Red's light is 0.2126, and half of it, 0.1063, is 7.15
        # planes of 8 on average (8 x (1 - 0.1063)); green's 0.7152 half,
        # 5.14; blue's 0.0722, 7.71; yellow's 0.9278, 4.29. Averaged as
        # encoded values (128 for half) they would be 7.63, 6.76, 7.88 and
        # 6.40.
        page = self.engine.link_bytes(card(0) + " .download")
        for (right, bottom), planes in {(False, False): 7.15, (True, False): 5.14, (False, True): 7.71,
                                        (True, True): 4.29}.items():
            columns = range(53, 95) if right else range(5, 49)
            rows = range(34, 62) if bottom else range(2, 30)
            mean = statistics.fmean(planes_set(page, x, y) for y in rows for x in columns)
            self.assertAlmostEqual(mean, planes, delta=0.1, msg=LARGE_TINTS[right, bottom])

    def test_a_choice_made_while_the_picture_is_read_stands(self):
        going = WORK / "slow.bmp"
        write_big_bmp(going, (self.repository / "examples" / "sunrise.bmp").read_bytes(), side=2600)
        [found] = self.open_files([going])
        self.assertEqual((found["mode"], found["choices"]), ("command", ["prepared", "command"]))
        # Asked for the fit, then at once back for the command's reading,
        # before the whole picture has been read.
        self.engine.run("""
const card = document.querySelector(args[0]);
card.querySelector('.source-choice input[value=prepared]').click();
card.querySelector('.source-choice input[value=command]').click();
""", card(0))
        self.engine.run(WAIT_SCRIPT, f"!document.querySelector('{card(0)} .summary').textContent.startsWith('Reading')",
                        WAIT_SECONDS)
        [found] = self.engine.run(CARDS_SCRIPT, 1, WAIT_SECONDS)
        self.assertEqual(found["mode"], "command")
        self.assertEqual(self.engine.run("return document.querySelector(args[0]).checked;",
                                         card(0) + " .source-choice input[value=command]"), True)
        self.assertEqual(self.assert_same_as_native(going, found), native_run(going)[3])
        # Asked for again, the fit takes the picture already read: it is never read twice.
        [fitted] = self.redraw([0], {"click": card(0) + " .source-choice input[value=prepared]"})
        self.assertEqual((fitted["mode"], fitted["decodes"]), ("prepared", 1))


# Counts, in the page, the jobs its Workers are given by name and the
# Workers given the pixels' pass, and every read of more than a corner's
# pixels from a canvas on the page's own thread; from the end of the
# page's warm-up in idle time, whose own jobs are not the file's.
WATCH_WORKERS_SCRIPT = """
const deadline = performance.now() + 30000;
while (document.documentElement.dataset.warm !== 'true' && performance.now() < deadline)
  await new Promise((resolve) => setTimeout(resolve, 10));
const seen = {jobs: {}, workers: new Set(), reads: []};
window.velmornWorkers = seen;
const post = Worker.prototype.postMessage;
Worker.prototype.postMessage = function (message, ...rest) {
  if (message && typeof message.name === 'string') {
    seen.jobs[message.name] = (seen.jobs[message.name] || 0) + 1;
    if (message.name === 'keep-rows') seen.workers.add(this);
  }
  return post.call(this, message, ...rest);
};
for (const kind of [window.CanvasRenderingContext2D, window.OffscreenCanvasRenderingContext2D]) {
  if (!kind) continue;
  const read = kind.prototype.getImageData;
  kind.prototype.getImageData = function (x, y, width, height, ...rest) {
    if (width * height > 102 * 102) seen.reads.push([width, height]);
    return read.call(this, x, y, width, height, ...rest);
  };
}
return navigator.hardwareConcurrency;
"""

WATCHED_WORKERS_SCRIPT = """
const seen = window.velmornWorkers;
return {jobs: seen.jobs, workers: seen.workers.size, reads: seen.reads};
"""


class WorkerTest(PageTest):
    def test_a_large_photos_pixels_are_read_and_reduced_in_workers(self):
        # A 2,000 x 1,200 JPEG, more than the megapixel kept: its pixels are
        # read back and reduced in two bands for each Worker, as many
        # Workers as the cores and at most four, and none is read on the
        # page's own thread.
        path = save_picture(WORK / "photo.jpg", 2000, 1200,
                            lambda x, y: ((x * 255) // 1999, (y * 255) // 1199, ((x + y) * 255) // 3198), quality=95)
        cores = self.engine.run(WATCH_WORKERS_SCRIPT)
        [found] = self.open_files([path])
        seen = self.engine.run(WATCHED_WORKERS_SCRIPT)
        workers = min(4, max(1, cores or 1))
        self.assertEqual((seen["workers"], seen["jobs"].get("keep-rows")), (workers, 2 * workers), seen)
        self.assertEqual(seen["reads"], [], "pixels read on the page's own thread")
        self.assert_converts_as_shown(0, found, self.engine.link_bytes(card(0) + " .download-bmp"))


# Holds back every search job the page sends its Workers, so that a test
# sees the card before the search ends; RELEASE_SEARCHES sends on the
# first `count` held (all, for null).
HOLD_SEARCHES_SCRIPT = """
const held = [];
window.velmornHeld = held;
const post = Worker.prototype.postMessage;
window.velmornPost = post;
Worker.prototype.postMessage = function (message, ...rest) {
  if (message && message.name === 'search-tones') {
    held.push([this, message, rest]);
    return undefined;
  }
  return post.call(this, message, ...rest);
};
return true;
"""

RELEASE_SEARCHES_SCRIPT = """
const [count] = args;
const taken = window.velmornHeld.splice(0, count === null ? window.velmornHeld.length : count);
for (const [worker, message, rest] of taken) window.velmornPost.call(worker, message, ...rest);
return {released: taken.length, left: window.velmornHeld.length};
"""

DESCRIBE_NOW_SCRIPT = DESCRIBE_CARD + "return describe(document.querySelector(args[0]));"


def gradient_frame(k):
    """Frame k of an animation of grays that slide along, 51x32: a picture
    whose halftone the search changes everywhere."""
    Image = pillow()
    frame = Image.new("L", (51, 32))
    frame.putdata([(x * 4 + y * 3 + 40 * k) % 256 for y in range(32) for x in range(51)])
    return frame


class SearchTest(PageTest):
    """The halftone search: the error diffusion it starts from at once,
    then the searched result in its place, found in the Workers alone, the
    same bytes in every engine as under node, and each what velmorn makes
    of the BMP the card offers."""

    def refining(self, index, words):
        """The card at `index` once it shows a result still being refined
        whose words contain `words`."""
        selector = card(index)
        self.engine.run(WAIT_SCRIPT, f"(() => {{ const c = document.querySelector({json.dumps(selector)}); "
                        f"return c && c.dataset.halftone === 'refining' && "
                        f"c.querySelector('.halftone').textContent.includes({json.dumps(words)}) && "
                        f"!c.querySelector('.actions').hidden; }})()", WAIT_SECONDS)
        return self.engine.run(DESCRIBE_NOW_SCRIPT, selector)

    def release_until_searched(self, index):
        """Sends on every search held, as the page asks for more, until the
        card at `index` is searched and drawn."""
        deadline = time.monotonic() + WAIT_SECONDS
        while self.engine.run(DESCRIBE_NOW_SCRIPT, card(index))["halftone"] != "searched":
            self.engine.run(RELEASE_SEARCHES_SCRIPT, None)
            if time.monotonic() > deadline:
                self.fail("the search did not end")
            time.sleep(0.05)
        return self.wait_for_cards(index + 1)[index]

    def test_the_search_runs_in_workers_and_its_result_takes_the_diffusions_place(self):
        Image = pillow()
        image = Image.new("RGB", (120, 80))
        image.putdata([((x * 2) % 256, (y * 3) % 256, (x * y) % 256) for y in range(80) for x in range(120)])
        path = WORK / "search.png"
        image.save(path)
        self.engine.run(HOLD_SEARCHES_SCRIPT)
        self.engine.give_files([path])
        found = self.refining(0, "Refining")
        # Held back from the Workers, the search does not end: the page does
        # not search on its own thread. The card meanwhile shows, and offers,
        # the Sierra Lite dither, as it says.
        time.sleep(1)
        found = self.engine.run(DESCRIBE_NOW_SCRIPT, card(0))
        self.assertEqual(found["halftone"], "refining")
        self.assertEqual(found["halftoneWords"], "Refining: this is the Sierra Lite dither, shown while a search finds a "
                         "halftone nearer the picture. What the card offers is what it shows now.")
        self.assertEqual(self.engine.run("return window.velmornHeld.length;"), 1)
        start = self.engine.link_bytes(card(0) + " .download-bmp")
        self.assertEqual(start, page_steps(image, {"eightToneDither": "sierra-lite"}))
        self.assert_converts_as_shown(0, found, start)
        found = self.release_until_searched(0)
        self.assertEqual(found["halftoneWords"], "Searched: a halftone found by search from the Sierra Lite dither, until "
                         "no change of a pixel brings it nearer the picture.")
        searched = self.engine.link_bytes(card(0) + " .download-bmp")
        self.assertNotEqual(searched, start)
        # The same bytes as node's prepare step, in eight tones and in one
        # plane, each what velmorn makes of the BMP offered.
        self.assertEqual(searched, page_steps(image, {}))
        self.assert_converts_as_shown(0, found, searched)
        self.engine.run(RELEASE_SEARCHES_SCRIPT, None)
        self.engine.run("Worker.prototype.postMessage = window.velmornPost; return true;")
        [found] = self.set_controls([0], tones="one", dither="search")
        self.assertEqual(found["halftone"], "searched")
        one_plane = self.engine.link_bytes(card(0) + " .download-bmp")
        self.assertEqual(one_plane, page_steps(image, {"tones": "one", "dither": "search"}))
        self.assert_converts_as_shown(0, found, one_plane)

    def test_each_frame_of_an_animation_is_searched_and_the_card_counts_them(self):
        frames = [gradient_frame(k) for k in range(3)]
        gif = WORK / "slide.gif"
        frames[0].save(gif, save_all=True, append_images=frames[1:], duration=100, loop=0)
        self.engine.run(HOLD_SEARCHES_SCRIPT)
        self.engine.give_files([gif])
        self.refining(0, "Refining: 0 of 3 frames searched so far")
        self.engine.run(RELEASE_SEARCHES_SCRIPT, 1)
        found = self.refining(0, "Refining: 1 of 3 frames searched so far")
        self.assertEqual(found["halftoneWords"], "Refining: 1 of 3 frames searched so far; the others show the Sierra "
                         "Lite dither, where the search starts. What the card offers is what it shows now.")
        # What the zips hold is what the card shows: frame 0 searched, the
        # others still the diffusion.
        pages, bmps = self.frames_of(0, "slide")
        self.assert_frames_convert_as_their_bmps(pages, bmps, "slide", 3)
        self.assertEqual(bmps["slide-000-prepared.bmp"], page_steps(frames[0], {}))
        for k in (1, 2):
            self.assertEqual(bmps[f"slide-{k:03}-prepared.bmp"], page_steps(frames[k], {"eightToneDither": "sierra-lite"}))
        found = self.release_until_searched(0)
        self.assertEqual(found["halftoneWords"], "Searched: each of the 3 frames is a halftone found by search from the "
                         "Sierra Lite dither, until no change of a pixel brings it nearer the picture.")
        pages, bmps = self.frames_of(0, "slide")
        self.assert_frames_convert_as_their_bmps(pages, bmps, "slide", 3)
        for k in range(3):
            self.assertEqual(bmps[f"slide-{k:03}-prepared.bmp"], page_steps(frames[k], {}), f"frame {k}")


class PageImageTest(PageTest):
    def test_an_rnz_opens_back_to_its_views_and_c_array(self):
        names = ("sunrise", "badge")
        rnz_paths = []
        for name in names:
            rnz_paths.append(WORK / f"{name}.rnz")
            rnz_paths[-1].write_bytes(native_run(self.repository / "examples" / f"{name}.bmp")[3])
        short = WORK / "short.rnz"
        short.write_bytes(rnz_paths[1].read_bytes()[:819])
        wrong = WORK / "wrong-size-words.rnz"
        wrong.write_bytes(b"\x32\x01\xc0\x00" + rnz_paths[1].read_bytes()[4:])
        paths = rnz_paths + [short, wrong]
        found = self.open_files(paths)
        for index, (path, card_found) in enumerate(zip(rnz_paths, found)):
            with self.subTest(path.name):
                self.assertEqual((card_found["kind"], card_found["state"], card_found["console"]),
                                 ("page-image", "done", ""))
                self.assertEqual(self.engine.link_bytes(card(index) + " .download"), path.read_bytes())
                text = self.c_array(index)
                _, _, values, _ = parse_c_array(text)
                self.assertEqual(values, path.read_bytes())
                if ARGS.view:
                    # The very text of velmorn-view's C array, named the same.
                    header = WORK / f"{path.stem}.h"
                    subprocess.run([ARGS.view, str(path), str(header)], check=True)
                    self.assertEqual(text, header.read_text())
                    self.assert_pixels(card(index) + " canvas.display", {"png": viewer_png(path.read_bytes(), "--scale", "1")},
                                       message=path.name)
        for path, card_found in zip([short, wrong], found[2:]):
            with self.subTest(path.name):
                self.assertEqual(card_found["state"], "failed")
                data = path.read_bytes()
                words = f" for {int.from_bytes(data[0:2], 'little')}x{int.from_bytes(data[2:4], 'little')}"
                self.assertEqual(card_found["problemTitle"],
                                 f"{path.name}: not an rnz page image: {len(data)} bytes{words}; a page image is "
                                 "820 bytes for 102x64 or 7348 bytes for 306x192")
                self.assertFalse(card_found["downloadShown"])

    def test_many_files_download_as_one_c_header_and_one_zip(self):
        import zipfile
        import io
        png = save_picture(WORK / "sunrise.png", 60, 40, lambda x, y: (4 * x, 6 * y, 90))
        accented = save_picture(WORK / "café.png", 30, 20, lambda x, y: (200, 8 * x, 8 * y))
        paths = [*self.examples("sunrise.bmp", "badge.bmp"), png, accented]
        self.open_files(paths)
        pages = [self.engine.link_bytes(card(i) + " .download") for i in range(4)]
        self.assertEqual(pages[:2], [native_run(p)[3] for p in paths[:2]])
        self.engine.run(WAIT_SCRIPT, "document.getElementById('download-zip').dataset.pages === '4'", WAIT_SECONDS)
        name, header = self.download("#download-header")
        self.assertEqual(name, "velmorn-pages.h")
        text = header.decode()
        arrays = re.findall(r"/\* (.*): (.*), (\d+) bytes \*/\n"
                            r"static const unsigned char (\w+)\[(\d+)\] = \{\n([^}]*)\n\};\n", text)
        self.assertEqual([a[:5] for a in arrays], [
            ("sunrise.bmp", "eight planes, 306x192", "7348", "sunrise_rnz", "7348"),
            ("badge.bmp", "one plane, 102x64", "820", "badge_rnz", "820"),
            ("sunrise.png", "eight planes, 306x192", "7348", "sunrise_2_rnz", "7348"),
            ("café.png", "eight planes, 306x192", "7348", "caf_rnz", "7348"),
        ])
        for array, page in zip(arrays, pages):
            self.assertEqual(bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", array[5])), page, array[3])
        compiler = shutil.which("cc") or shutil.which("gcc")
        if compiler:
            # Two C files of one program include it, twice each.
            (WORK / "pages.h").write_bytes(header)
            (WORK / "one.c").write_text('#include "pages.h"\n#include "pages.h"\n'
                                        "unsigned long one(void) { return sizeof sunrise_rnz + sizeof badge_rnz; }\n")
            (WORK / "two.c").write_text('#include "pages.h"\n#include "pages.h"\nunsigned long one(void);\n'
                                        "int main(void) { return one() + sizeof sunrise_2_rnz + sizeof caf_rnz + "
                                        "badge_rnz[0] == 0; }\n")
            done = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                                   "-o", str(WORK / "pages"), str(WORK / "one.c"), str(WORK / "two.c")],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        name, data = self.download("#download-zip")
        self.assertEqual(name, "velmorn-pages.zip")
        archive = zipfile.ZipFile(io.BytesIO(data))
        self.assertEqual(archive.namelist(), ["sunrise.rnz", "badge.rnz", "sunrise-2.rnz", "café.rnz"])
        self.assertEqual([archive.read(n) for n in archive.namelist()], pages)
        # Made on Unix, a name beyond ASCII marked as UTF-8, so that unzip keeps it.
        self.assertEqual({info.create_system for info in archive.infolist()}, {3})
        self.assertTrue(archive.getinfo("café.rnz").flag_bits & 0x800)
        self.assertIsNone(archive.testzip())


class FailureTest(PageTest):
    def test_a_file_that_is_no_picture_and_a_refused_read_each_say_so(self):
        notes = WORK / "notes.txt"
        notes.write_text("Not a picture at all.\n" * 4)
        # A BMP too large for the page to draw beside its result, so that it
        # reads the whole file only when the fit is asked for.
        going = WORK / "going away.bmp"
        write_big_bmp(going, (self.repository / "examples" / "sunrise.bmp").read_bytes(), side=2600)
        found = self.open_files([notes, going])
        self.assertEqual((found[0]["state"], found[0]["problemTitle"]),
                         ("failed", "notes.txt is not converted: it is neither a picture this browser can open nor "
                                    "a page image (.rnz)."))
        self.assertEqual((found[0]["stderr"], found[0]["problemShown"]), ("", False),
                         "and no words of the command's, which reads no BMP in it")
        # The file goes away after it was opened, and the read is refused.
        going.unlink()
        [late] = self.redraw([1], {"click": card(1) + " .source-choice input[value=prepared]"})
        self.assertRegex(late["problemTitle"], r"^cannot read going away\.bmp: \S.*")
        self.assertTrue(late["problemSerious"])
        self.assertEqual(late["mode"], "command", "the command's reading stays shown")
        # The card is still the converted card it was: its summary, views and download.
        self.assertEqual((late["state"], late["cardState"], late["summary"], late["viewsShown"], late["downloadShown"],
                          late["console"]),
                         ("done", "shown", found[1]["summary"], True, True, found[1]["console"]))
        self.assertNotIn("too short", late["problemTitle"] + late["stderr"])
        # A file opened after it is refused converts as usual.
        [found] = self.open_files(self.examples("badge.bmp"))
        self.assertEqual(found["status"], 0)


class CardWordsTest(PageTest):
    """What a card says, word for word: its summary, captions and choices."""

    def test_summaries_captions_and_choices_say_what_the_card_holds(self):
        sunrise, badge = self.examples("sunrise.bmp", "badge.bmp")
        larger = self.repository / "tests" / "fixtures" / "rgb24-magick.bmp"
        rnz = WORK / "sunrise.rnz"
        rnz.write_bytes(native_run(sunrise)[3])
        paths = [sunrise, badge, larger, rnz]
        found = dict(zip((p.name for p in paths), self.open_files(paths)))

        def reading(card_found, source):
            return (f"velmorn read {card_found['bytesRead']:,} bytes in {card_found['reads']} reads of {source}, which "
                    f"this page fetched from the file in {card_found['fetches']} slices of "
                    f"{card_found['bytesFetched']:,} bytes in all.")
        eight = ("The eight planes as the file stores them, 306×192: planes 0–2 down the left column, 3–5 the middle, "
                 "6–7 the right, the last tile always clear; a set bit is black")
        one = "The one plane as the file stores it, 102×64: a set bit is black"
        cases = [
            # name, summary, how it was read, picture caption, planes caption, start of the running view's caption
            ("sunrise.bmp", "A 102×64 BMP, converted as velmorn reads it: eight tones in eight planes, a page image of "
             "7,348 bytes.", reading(found["sunrise.bmp"], "the 19,766-byte file"),
             "The picture, 102×64", eight, "The display running, a plane at a time: plane "),
            ("badge.bmp", "A 102×64 BMP, converted as velmorn reads it: black and white in one plane, a page image of "
             "820 bytes.", reading(found["badge.bmp"], f"the {badge.stat().st_size:,}-byte file"),
             "The picture, 102×64", one, "The display running: its one plane"),
            ("rgb24-magick.bmp", "A 120×70 BMP, converted as velmorn reads it: eight tones in eight planes, a page "
             "image of 7,348 bytes.", reading(found["rgb24-magick.bmp"], f"the {larger.stat().st_size:,}-byte file"),
             "The picture: its top-left 102×64 of 120×70", eight, "The display running, a plane at a time: plane "),
            ("sunrise.rnz", "A page image (.rnz) for the 102×64 display: eight tones in eight planes, 7,348 bytes, "
             "shown as it is.", None, None, eight, "The display running, a plane at a time: plane "),
        ]
        for name, summary, read, picture, planes, animated in cases:
            with self.subTest(name):
                card_found = found[name]
                self.assertEqual(card_found["summary"], summary)
                # How the file was read is there, folded away.
                self.assertEqual((card_found["reading"], card_found["readingFolded"]), (read, True))
                self.assertEqual(card_found["pictureCaption"], picture)
                # A page image has no picture of its own: its figure is not shown.
                self.assertEqual(card_found["pictureShown"], picture is not None)
                self.assertEqual(card_found["planesCaption"], planes)
                self.assertTrue(card_found["animatedCaption"].startswith(animated), card_found["animatedCaption"])
                self.assertEqual((card_found["consoleCaption"], card_found["displayCaption"]),
                                 ("What velmorn prints on standard output", "What the display shows"))
        self.assertRegex(found["sunrise.bmp"]["animatedCaption"],
                         r"^The display running, a plane at a time: plane [0-7] of planes 0–7$")
        self.assertEqual(found["sunrise.bmp"]["exactness"],
                         "This page image and the text below are exactly what the command velmorn sunrise.bmp "
                         "sunrise.rnz makes of the file.")
        self.assertEqual(found["rgb24-magick.bmp"]["exactness"],
                         "This page image, the text below and the warnings above are exactly what the command velmorn "
                         "rgb24-magick.bmp rgb24-magick.rnz makes of the file.")
        # Only the BMP larger than the display says what of it is converted.
        self.assertEqual({name: card_found["fitNoteShown"] for name, card_found in found.items()},
                         {"sunrise.bmp": False, "badge.bmp": False, "rgb24-magick.bmp": True, "sunrise.rnz": False})
        self.assertEqual(found["rgb24-magick.bmp"]["choiceLabels"],
                         ["the picture made into a 102×64 BMP by this page", "the file as velmorn rgb24-magick.bmp reads it"])
        # One plane, prepared: the picture's caption says so.
        [prepared] = self.redraw([2], {"click": card(2) + " .source-choice input[value=prepared]"})
        [prepared] = self.set_controls([2], tones="one")
        self.assertEqual(prepared["pictureCaption"], "The BMP that was converted, 102×64 (one plane, 1-bit)")
        self.assertEqual(prepared["planesCaption"], one)
        bmp = self.engine.link_bytes(card(2) + " .download-bmp")
        self.assertEqual(prepared["summary"], "A 120×70 BMP, made into a 102×64 BMP by this page: black and white in "
                                              "one plane, a page image of 820 bytes.")
        self.assertRegex(prepared["reading"], rf"^velmorn read {prepared['bytesRead']:,} bytes in \d+ reads? of the "
                                              rf"{len(bmp):,}-byte BMP this page made; the browser read [\d,]+ bytes of the file to "
                                              r"decode it\.$")
        [prepared] = self.set_controls([2], tones="eight")
        self.assertEqual(prepared["pictureCaption"], "The BMP that was converted, 102×64 (eight tones, 24-bit)")

    def test_a_large_bmp_of_a_compression_no_one_reads_cannot_be_fitted(self):
        # 20 MB, too large to draw beside its result, with biCompression 9,
        # which neither the command nor a browser knows.
        path = WORK / "unknown compression.bmp"
        write_big_bmp(path, (self.repository / "examples" / "sunrise.bmp").read_bytes(), side=2600)
        with open(path, "r+b") as bmp:
            bmp.seek(30)
            bmp.write((9).to_bytes(4, "little"))
        # The command reads its rows as they stand, and the page offers the fit.
        status, stdout, stderr, page = native_run(path)
        [found] = self.open_files([path])
        self.assertEqual((found["mode"], found["choices"], found["note"]),
                         ("command", ["prepared", "command"], "Only its top-left 102×64 of 2600×2600 is converted."))
        self.assertEqual(self.assert_same_as_native(path, found), page)
        [late] = self.redraw([0], {"click": card(0) + " .source-choice input[value=prepared]"})
        self.assertEqual(late["problemTitle"],
                         "unknown compression.bmp cannot be fitted: it looks like a BMP file, but this browser cannot "
                         "decode it (damaged, cut short, or of a kind it does not read).")
        self.assertTrue(late["problemSerious"])
        self.assertEqual((late["mode"], late["console"], late["state"]), ("command", stdout, "done"))
        self.assertEqual(self.engine.link_bytes(card(0) + " .download"), page)


class CardRemovalTest(PageTest):
    def test_a_card_goes_on_its_own_and_clear_leaves_the_focus_on_the_open_control(self):
        paths = self.examples("sunrise.bmp", "badge.bmp", "testcard.bmp")
        self.open_files(paths)
        names = "return Array.from(document.querySelectorAll('article.result .name'), (e) => e.textContent);"
        self.engine.click(card(1) + " .remove")
        self.assertEqual(self.engine.run(names), ["sunrise.bmp", "testcard.bmp"])
        # The focus goes to the next card's own control.
        self.assertEqual(self.engine.run("return document.activeElement.getAttribute('aria-label');"),
                         "Remove testcard.bmp")
        self.engine.run(WAIT_SCRIPT, "document.getElementById('download-zip').dataset.pages === '2'", WAIT_SECONDS)
        name, data = self.download("#download-zip")
        import zipfile
        import io
        self.assertEqual(zipfile.ZipFile(io.BytesIO(data)).namelist(), ["sunrise.rnz", "testcard.rnz"])
        self.engine.click("#clear")
        self.assertEqual(self.engine.run(names), [])
        self.assertEqual(self.engine.run("return document.activeElement.id;"), "file-input")


AXE_SCRIPT = """
(0, eval)(args[0]);
const results = await axe.run(document, {resultTypes: ['violations']});
return results.violations.map((violation) => ({
  id: violation.id, impact: violation.impact,
  nodes: violation.nodes.slice(0, 3).map((node) => node.target.join(' ')),
}));
"""


class FirstVisitTest(PageTest):
    def test_the_samples_open_and_controls_wait_for_a_result(self):
        hidden = "return Array.from(document.querySelectorAll(args[0]), (e) => e.hidden);"
        self.assertEqual(set(self.engine.run(hidden, ".needs-result")), {True})
        self.assertEqual(self.engine.run(hidden, "#prepare-controls, #clear"), [True, True])
        # A file that gives no result can still be cleared away.
        notes = WORK / "notes.txt"
        notes.write_text("no picture\n")
        self.open_files([notes])
        self.assertEqual(self.engine.run(hidden, ".needs-result"), [True, True])
        self.engine.click("#clear")
        self.assertEqual(self.engine.run("return document.querySelectorAll('article.result').length;"), 0)
        self.engine.click("#samples")
        found = self.wait_for_cards(3)
        paths = self.examples("sunrise.bmp", "badge.bmp", "testcard.bmp")
        for path, card_found in zip(paths, found):
            with self.subTest(path.name):
                self.assertEqual(card_found["name"], path.name)
                self.assert_same_as_native(path, card_found)
        self.assertEqual(set(self.engine.run(hidden, ".needs-result")), {False})
        # BMPs the command reads need no preparation; a picture does, and
        # its controls appear with it.
        shown = "return document.getElementById('prepare-controls').checkVisibility();"
        self.assertFalse(self.engine.run(shown))
        self.open_files([save_picture(WORK / "small.png", 51, 16, small_colour)])
        self.assertTrue(self.engine.run(shown))


# ------------------------------------------------------------ animations

# What a test reads of an animation's card: its frames, the frame its
# display shows, and what it says.
FRAMES_SCRIPT = """
const card = document.querySelector(args[0]);
const display = card.querySelector('canvas.display');
return {
  summary: card.querySelector('.summary').textContent,
  frameActions: !card.querySelector('.frame-actions').hidden,
  shownFrame: display.dataset.frame === undefined ? null : Number(display.dataset.frame),
  consoleCaption: card.querySelector('.console-caption').textContent,
  formats: document.getElementById('animation-formats').dataset.formats,
};
"""

# The frames the display view shows in `seconds`, each with when it came.
FRAME_TIMES_SCRIPT = """
const [selector, seconds] = args;
const canvas = document.querySelector(selector);
const seen = [];
const start = performance.now();
const watcher = new MutationObserver(() => seen.push([Number(canvas.dataset.frame), performance.now() - start]));
watcher.observe(canvas, {attributes: true, attributeFilter: ['data-frame']});
await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
watcher.disconnect();
return seen;
"""

# One plane, no dither, threshold in the middle: a black or white pixel
# of the picture is that pixel of the prepared BMP, whatever the tones.
PLAIN_ONE_PLANE = {"tones": "one", "dither": "none", "threshold": 128}


def square_frames(count, size=(34, 16)):
    """Frames of a black 4x4 square moving right on white, 8 pixels a frame."""
    Image = pillow()
    frames = []
    for k in range(count):
        frame = Image.new("RGB", size, WHITE)
        for y in range(6, 10):
            for x in range(2 + 8 * k, 6 + 8 * k):
                frame.putpixel((x, y), BLACK)
        frames.append(frame)
    return frames


def square_at(k):
    """The prepared 102x64 BMP of frame k: 34x16 fitted three times, 8 rows of white above."""
    def colour(x, y):
        sx, sy = x // 3, (y - 8) // 3
        inside = 8 <= y < 56 and 2 + 8 * k <= sx < 6 + 8 * k and 6 <= sy < 10
        return BLACK if inside else WHITE
    return colour


def read_zip(data):
    import io
    import zipfile
    archive = zipfile.ZipFile(io.BytesIO(data))
    return {name: archive.read(name) for name in archive.namelist()}


class AnimationTest(PageTest):
    def open_animation(self, path, **controls):
        self.engine.give_files([path])
        [found] = self.wait_for_cards(1)
        if controls:
            [found] = self.set_controls([0], **controls)
        return found

    def test_a_gif_becomes_frames_each_converted_as_its_prepared_bmp(self):
        gif = WORK / "square.gif"
        frames = square_frames(3)
        # Pillow stores the later frames as the rectangles that changed, drawn over the frame before.
        frames[0].save(gif, save_all=True, append_images=frames[1:], duration=[100, 250, 400], loop=0)
        found = self.open_animation(gif, **{**DEFAULT_CONTROLS, **PLAIN_ONE_PLANE})
        self.assertTrue(found["summary"].startswith("An animation of 3 frames, 0.75 s in all, from a 34×16 GIF"),
                        found["summary"])
        self.assertIn("black and white in one plane", found["summary"])
        pages, bmps = self.frames_of(0, "square")
        self.assert_frames_convert_as_their_bmps(pages, bmps, "square", 3)
        for k in range(3):
            with self.subTest(frame=k):
                bmp = read_bmp(bmps[f"square-{k:03}-prepared.bmp"])
                self.assert_classic(bmp, 102, 64, 1, f"frame {k}")
                expected = square_at(k)
                wrong = [(x, y) for y in range(64) for x in range(102) if bmp["pixel"](x, y) != expected(x, y)]
                self.assertEqual(wrong[:3], [], f"frame {k}: {len(wrong)} pixels differ")
        # In eight tones too, each frame is what velmorn makes of its BMP.
        self.set_controls([0], tones="eight")
        pages, bmps = self.frames_of(0, "square")
        self.assert_frames_convert_as_their_bmps(pages, bmps, "square", 3)

        # One C header: an array a frame, the pointers in order, the count and each frame's time.
        name, header = self.download(card(0) + " .download-frames-header")
        self.assertEqual(name, "square.h")
        text = header.decode()
        arrays = re.findall(r"static const unsigned char (square_\d{3}_rnz)\[(\d+)\] = \{\n([^}]*)\n\};", text)
        self.assertEqual([(a[0], int(a[1])) for a in arrays], [(f"square_{k:03}_rnz", 7348) for k in range(3)])
        for array_name, _, values in arrays:
            self.assertEqual(bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", values)),
                             pages[array_name.replace("_rnz", ".rnz").replace("_", "-")])
        printed = self.c_program_output("square.h", header,
                                        "int main(void) {\n  unsigned i;\n  printf(\"%d\", SQUARE_FRAME_COUNT);\n"
                                        "  for (i = 0; i < SQUARE_FRAME_COUNT; ++i)\n"
                                        "    printf(\" %lu:%d\", square_frame_ms[i], square_frames[i] == (i == 0 ? "
                                        "square_000_rnz : i == 1 ? square_001_rnz : square_002_rnz));\n  return 0;\n}\n")
        if printed is not None:
            self.assertEqual(printed, "3 100:1 250:1 400:1")

    def test_frames_play_at_their_own_timing_through_the_display_model(self):
        if not ARGS.view:
            self.skipTest("velmorn-view was not built")
        gif = WORK / "timing.gif"
        frames = square_frames(3)
        frames[0].save(gif, save_all=True, append_images=frames[1:], duration=[100, 200, 600], loop=0)
        self.set_zoom(2)
        self.open_animation(gif, **{**DEFAULT_CONTROLS, "tones": "eight"})
        if self.engine.run("return document.getElementById('play').textContent;") == "Play":
            self.engine.click("#play")
        # Only the cards in sight play.
        self.engine.run("document.querySelector(args[0]).scrollIntoView();", card(0) + " canvas.animated")
        seen = self.engine.run(FRAME_TIMES_SCRIPT, card(0) + " canvas.display", 3.0)
        self.assertGreaterEqual(len(seen), 4, seen)
        # How long each frame stood, in all: about 1/9, 2/9 and 6/9 of the
        # time. An engine whose frames come late may pass over a short
        # frame, as a player does, but never holds it long.
        stood = [0.0, 0.0, 0.0]
        for (frame, at), (_, then) in zip(seen, seen[1:]):
            stood[frame] += then - at
        shares = [t / sum(stood) for t in stood]
        self.assertGreater(shares[2], 0.45, f"{seen}")
        self.assertLess(shares[0], 0.25, f"{seen}")
        # Stepped by hand, each frame's display is velmorn-view's picture of its page image.
        pages, _ = self.frames_of(0, "timing")
        for _ in range(3):
            self.engine.click("#next-frame")
            found = self.engine.run(FRAMES_SCRIPT, card(0))
            k = found["shownFrame"]
            self.assertEqual(found["consoleCaption"], f"What velmorn prints on standard output for frame {k + 1} of 3")
            self.assert_pixels(card(0) + " canvas.display", {"png": viewer_png(pages[f"timing-{k:03}.rnz"], "--scale", "1")},
                               message=f"frame {k}")

    def test_an_animated_png_and_webp_animate_where_the_engine_decodes_their_frames(self):
        frames = square_frames(3)
        paths = [WORK / "square.png", WORK / "square.webp"]
        frames[0].save(paths[0], save_all=True, append_images=frames[1:], duration=[100, 250, 400], loop=0)
        frames[0].save(paths[1], save_all=True, append_images=frames[1:], duration=[100, 250, 400], loop=0, lossless=True)
        self.open_files(paths)
        found = self.set_controls([0, 1], **{**DEFAULT_CONTROLS, **PLAIN_ONE_PLANE})
        for index, (path, card_found) in enumerate(zip(paths, found)):
            with self.subTest(path.name):
                if ARGS.engine == "webkit" and path.suffix == ".webp":
                    # WebKit has no ImageDecoder: the first frame of a WebP,
                    # and words that say so. Its APNG the page decodes.
                    self.assertEqual(card_found["problemTitle"], "This browser takes only the first frame of an "
                                     "animated WebP; Chromium and Firefox take every frame.")
                    self.assertEqual(read_bmp(self.engine.link_bytes(card(index) + " .download-bmp"))["pixel"](3 * 3, 8 + 3 * 7),
                                     BLACK)
                    continue
                self.assertTrue(card_found["summary"].startswith("An animation of 3 frames, 0.75 s in all"),
                                card_found["summary"])
                pages, bmps = self.frames_of(index, "square")
                self.assert_frames_convert_as_their_bmps(pages, bmps, "square", 3)
                for k in range(3):
                    bmp = read_bmp(bmps[f"square-{k:03}-prepared.bmp"])
                    expected = square_at(k)
                    wrong = [(x, y) for y in range(64) for x in range(102) if bmp["pixel"](x, y) != expected(x, y)]
                    self.assertEqual(wrong[:3], [], f"frame {k}: {len(wrong)} pixels differ")

    def test_a_png_with_partial_transparency_and_an_apng_give_the_same_bytes_in_every_engine(self):
        # The page decodes PNG itself: the BMP of each is what the page's
        # own steps make of the file's bytes under node, in every engine
        # the same, and velmorn converts it to the page image shown. The
        # pixels are partly transparent throughout, which a canvas would
        # round its own way in each engine.
        Image = pillow()
        still = Image.new("RGBA", (150, 90))
        still.putdata([((x * 255) // 149, (y * 255) // 89, (x * y) % 256, 20 + (x + y) % 220)
                       for y in range(90) for x in range(150)])
        still.save(WORK / "translucent.png")
        # Three frames of a translucent square moving over a translucent
        # field: the second given back once shown (PREVIOUS), the third
        # drawn over what is there (OVER).
        frames = []
        for k in range(3):
            frame = Image.new("RGBA", (120, 80), (40 * k, 200, 90, 150))
            frame.paste((255, 30, 30, 90 + 60 * k), (10 + 30 * k, 20, 50 + 30 * k, 60))
            frames.append(frame)
        frames[0].save(WORK / "translucent-apng.png", save_all=True, append_images=frames[1:], duration=[100, 200, 300],
                       disposal=[0, 2, 0], blend=[0, 0, 1], default_image=False)
        paths = [WORK / "translucent.png", WORK / "translucent-apng.png"]
        found = self.open_files(paths)
        data = self.engine.link_bytes(card(0) + " .download-bmp")
        self.assertEqual(data, png_steps(paths[0], DEFAULT_CONTROLS), "the still PNG's BMP")
        self.assert_converts_as_shown(0, found[0], data)
        self.assertTrue(found[1]["summary"].startswith("An animation of 3 frames, 0.6 s in all"), found[1]["summary"])
        pages, bmps = self.frames_of(1, "translucent-apng")
        self.assert_frames_convert_as_their_bmps(pages, bmps, "translucent-apng", 3)
        for k in range(3):
            self.assertEqual(bmps[f"translucent-apng-{k:03}-prepared.bmp"], png_steps(paths[1], DEFAULT_CONTROLS, k),
                             f"frame {k}")

    def test_pictures_opened_as_one_animation_are_its_frames_in_name_order(self):
        # Named so that a plain sort would put frame 10 before frame 2.
        paths = []
        for k, name in enumerate(["walk-1.png", "walk-2.png", "walk-10.png"]):
            paths.append(WORK / name)
            square_frames(3)[k].save(paths[-1])
        self.engine.run("document.getElementById('as-animation').click();")
        self.engine.run("const t = document.getElementById('frame-ms'); t.value = '150';")
        self.engine.give_files(list(reversed(paths)))
        [found] = self.wait_for_cards(1)
        self.assertEqual(found["name"], "walk: 3 pictures as the frames of one animation, walk-1.png to walk-10.png")
        [found] = self.set_controls([0], **{**DEFAULT_CONTROLS, **PLAIN_ONE_PLANE})
        self.assertTrue(found["summary"].startswith("An animation of 3 frames, 0.45 s in all"), found["summary"])
        pages, bmps = self.frames_of(0, "walk")
        self.assert_frames_convert_as_their_bmps(pages, bmps, "walk", 3)
        for k in range(3):
            bmp = read_bmp(bmps[f"walk-{k:03}-prepared.bmp"])
            self.assertEqual(bmp["pixel"](3 * (3 + 8 * k), 8 + 3 * 7), BLACK, f"frame {k} is walk-{[1, 2, 10][k]}.png")
        _, header = self.download(card(0) + " .download-frames-header")
        self.assertIn("static const unsigned long walk_frame_ms[WALK_FRAME_COUNT] = {\n    150, 150, 150\n};",
                      header.decode())
        # The page-wide downloads hold every frame as a page image of its own.
        _, everything = self.download("#download-zip")
        self.assertEqual(read_zip(everything), pages)


# ------------------------------------------------ settings and bad input

def struct_png(width, height, chunks=(), end=True):
    """A PNG of a header declaring width x height, an IDAT of a few
    deflated bytes, the chunks given, and IEND unless `end` is False."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    for kind, data in chunks:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(b"\0" * 8))
    return out + (chunk(b"IEND", b"") if end else b"")


def icc_profile(gamma):
    """An ICC profile of RGB whose curves are the power `gamma` (1: the
    stored values are linear light) and whose primaries are sRGB's."""
    import struct

    def s15(v):
        return struct.pack(">i", round(v * 65536))

    def xyz(x, y, z):
        return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)
    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, round(gamma * 256)) + b"\0\0"
    tags = [(b"rXYZ", xyz(0.4361, 0.2225, 0.0139)), (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
            (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve),
            (b"wtpt", xyz(0.9642, 1.0, 0.8249))]
    offset = 128 + 4 + 12 * len(tags)
    table, data = struct.pack(">I", len(tags)), b""
    for name, body in tags:
        table += name + struct.pack(">II", offset + len(data), len(body))
        data += body
    header = bytearray(128)
    header[0:4] = struct.pack(">I", offset + len(data))
    header[8:12] = bytes([2, 0x10, 0, 0])
    header[12:24] = b"mntrRGB XYZ "
    header[36:40] = b"acsp"
    return bytes(header) + table + data


def top_down(bmp):
    """A bottom-up 24-bit BMP stored top-down: its rows reversed, its height negated."""
    width = int.from_bytes(bmp[18:22], "little", signed=True)
    height = int.from_bytes(bmp[22:26], "little", signed=True)
    offset = int.from_bytes(bmp[10:14], "little")
    stride = (width * 24 + 31) // 32 * 4
    rows = [bmp[offset + y * stride:offset + (y + 1) * stride] for y in range(height)]
    header = bytearray(bmp[:offset])
    header[22:26] = (-height).to_bytes(4, "little", signed=True)
    return bytes(header) + b"".join(reversed(rows))


class SettingsTest(PageTest):
    def test_the_display_response_draws_and_prepares_and_is_refused_outside_its_range(self):
        if not ARGS.view:
            self.skipTest("velmorn-view was not built")
        gradient = save_picture(WORK / "ramp.png", 102, 64, lambda x, y: (2 * x, 2 * x, 2 * x))
        [sunrise] = self.examples("sunrise.bmp")
        self.open_files([sunrise])
        self.open_files([gradient])  # on top
        self.set_controls([1], **{**DEFAULT_CONTROLS, "eight-tone-dither": "none"})
        before = self.engine.link_bytes(card(0) + " .download-bmp")
        [found] = self.set_controls([0], response=2.2)
        self.assert_pixels(card(1) + " canvas.display",
                           {"png": viewer_png(native_run(sunrise)[3], "--response", "2.2", "--scale", "1")},
                           message="the command's page image at response 2.2")
        # The prepare step aims at the looks of the response too, and the BMP it makes is the command's.
        after = self.engine.link_bytes(card(0) + " .download-bmp")
        self.assertNotEqual(after, before)
        self.assert_converts_as_shown(0, found, after)
        self.assert_pixels(card(0) + " canvas.display",
                           {"png": viewer_png(self.engine.link_bytes(card(0) + " .download"), "--response", "2.2",
                                              "--scale", "1")}, message="the prepared page image at response 2.2")
        # Outside 0.3 to 3, as velmorn-view refuses it: said, and the last response kept.
        for typed in ("5", "0.2", "", "x"):
            with self.subTest(typed=typed):
                problem = self.engine.run("""
const input = document.getElementById('response');
input.value = args[0];
input.dispatchEvent(new Event('input', {bubbles: true}));
const problem = document.getElementById('response-problem');
return problem.hidden ? null : [problem.textContent, input.getAttribute('aria-invalid')];
""", typed)
                shown = typed if self.engine.run("return document.getElementById('response').value;") else "nothing"
                self.assertEqual(problem, [f"The display response needs a number from 0.3 to 3, not {shown}; the display "
                                           "is drawn at 2.2.", "true"])
        view = subprocess.run([ARGS.view, "--response", "5", "in.rnz", "out.png"], cwd=WORK, capture_output=True, text=True)
        self.assertEqual(view.returncode, 2)
        self.assertIn("--response needs a number from 0.3 to 3", view.stderr)
        self.assertEqual(self.engine.link_bytes(card(0) + " .download-bmp"), after, "a refused response changes nothing")

    def test_the_best_dither_is_none_for_a_bmp_already_102x64_and_the_measured_one_else(self):
        [sunrise] = self.examples("sunrise.bmp")
        flipped = WORK / "sunrise-top-down.bmp"
        flipped.write_bytes(top_down(sunrise.read_bytes()))
        photo = save_picture(WORK / "photo.png", 120, 80, lambda x, y: (x * 2, y * 3, 128))
        found = self.open_files([flipped, photo])
        self.assertEqual([f["mode"] for f in found], ["prepared", "prepared"])
        for tones, control, dither in (("eight", "eight-tone-dither", "search"), ("one", "dither", "search")):
            with self.subTest(tones=tones):
                bmps = {}
                for value in ("best", "none", dither):
                    self.set_controls([0, 1], **{**DEFAULT_CONTROLS, "tones": tones, control: value})
                    bmps[value] = [self.engine.link_bytes(card(i) + " .download-bmp") for i in (0, 1)]
                self.assertEqual(bmps["best"][0], bmps["none"][0], "a 102x64 BMP: no dither")
                self.assertEqual(bmps["best"][1], bmps[dither][1], "a picture: the dither measured best")
                self.assertNotEqual(bmps["none"][1], bmps[dither][1])

    def test_a_one_plane_page_image_that_shows_almost_nothing_says_so_and_what_helps(self):
        # A light yellow logo on white: at the threshold 128 and no dither, nothing is black.
        def logo(x, y):
            return (255, 230, 120) if 10 <= x < 30 and 10 <= y < 30 else WHITE
        path = save_picture(WORK / "logo.png", 102, 64, logo)
        self.open_files([path])
        [found] = self.set_controls([0], **{**DEFAULT_CONTROLS, "tones": "one", "threshold": 128, "dither": "none"})
        match = re.fullmatch(r"Almost nothing shows: none of the page image's pixels are set\. "
                             r"The threshold (\d+) would set 6\.1 %\.", found["problemTitle"] or "")
        self.assertTrue(match, found["problemTitle"])
        self.assertFalse(found["problemSerious"])
        [found] = self.set_controls([0], threshold=int(match.group(1)))
        self.assertIsNone(found["problemTitle"], "the threshold named shows the logo")
        bmp = self.prepared(0)
        self.assertEqual(sum(bmp["pixel"](x, y) == BLACK for y in range(64) for x in range(102)), 400)


class BadPictureTest(PageTest):
    def test_pictures_refused_from_their_headers_and_files_cut_short(self):
        Image = pillow()
        huge = WORK / "huge.png"
        huge.write_bytes(struct_png(30000, 30000))
        # A gigabyte named .png that is no picture, sparse on the disk.
        gigabyte = WORK / "gigabyte.png"
        with open(gigabyte, "wb") as out:
            out.write(b"Not a picture at all.\n")
            out.truncate(2 ** 30)
        picture = Image.new("RGB", (40, 30), (30, 120, 200))
        whole = {}
        for name, options in (("cut.png", {}), ("cut.jpg", {"quality": 90}), ("cut.gif", {})):
            picture.save(WORK / name, **options)
            whole[name] = (WORK / name).read_bytes()
        (WORK / "cut.png").write_bytes(whole["cut.png"][:-12])  # no IEND
        (WORK / "cut.jpg").write_bytes(whole["cut.jpg"][:-2])  # no EOI
        (WORK / "cut.gif").write_bytes(whole["cut.gif"][:-1])  # no trailer
        paths = [huge, gigabyte, WORK / "cut.png", WORK / "cut.jpg", WORK / "cut.gif"]
        found = self.open_files(paths)
        limit = "larger than this page decodes: at most 100 megapixels and 32,767 pixels a side"
        self.assertEqual(found[0]["problemTitle"], f"huge.png is not converted: it is 30,000×30,000 pixels, {limit}.")
        self.assertEqual(found[1]["problemTitle"], "gigabyte.png is not converted: it is neither a picture this browser "
                                                   "can open nor a page image (.rnz).")
        # The page's reason alone: the command's "not a bmp file" says nothing of a PNG.
        self.assertEqual([(card_found["stderr"], card_found["problemShown"]) for card_found in found[:2]], [("", False)] * 2)
        # Neither was read whole: the first bytes told.
        read = self.engine.run("return Array.from(document.querySelectorAll('#results > article'), "
                               "(a) => Number(a.dataset.pictureBytesRead));")
        self.assertEqual(read[:2], [huge.stat().st_size, 4096], "bytes read of huge.png and gigabyte.png")
        missing = {"cut.png": "its IEND chunk", "cut.jpg": "its end marker (EOI)", "cut.gif": "its trailer"}
        for path, card_found in zip(paths[2:], found[2:]):
            with self.subTest(path.name):
                self.assertEqual(card_found["state"], "done")
                self.assertEqual(card_found["problemTitle"], f"{path.name} is cut short: it ends before "
                                 f"{missing[path.name]}, and what is missing is left out.")
        # The page goes on.
        [found] = self.open_files(self.examples("badge.bmp"))
        self.assertEqual(found["status"], 0)

    def test_an_animation_of_too_many_or_too_large_frames_gives_the_frames_up_to_the_limit(self):
        Image = pillow()
        many = WORK / "many.gif"
        frames = [Image.new("P", (2, 2), k % 2) for k in range(1005)]
        for frame in frames:
            frame.putpalette([0, 0, 0, 255, 255, 255] + [0] * 762)
        frames[0].save(many, save_all=True, append_images=frames[1:], duration=40, loop=0, optimize=False)
        # Two frames of a 4x4 screen, then one that declares 65,535 x 65,535 pixels.
        small = WORK / "small.gif"
        two = [Image.new("P", (4, 4), k) for k in range(2)]
        for frame in two:
            frame.putpalette([0, 0, 0, 255, 255, 255] + [0] * 762)
        two[0].save(small, save_all=True, append_images=two[1:], duration=100, loop=0, optimize=False)
        data = small.read_bytes()
        huge_frame = (b"\x2c" + (0).to_bytes(2, "little") * 2 + (65535).to_bytes(2, "little") * 2 + b"\x00"
                      + b"\x02\x02\x4c\x01\x00")
        (WORK / "huge-frame.gif").write_bytes(data[:-1] + huge_frame + b"\x3b")
        self.without_search()
        found = self.open_files([many, WORK / "huge-frame.gif"])
        self.assertEqual(found[0]["problemTitle"], "Only its first 1,000 of 1,005 frames are taken: an animation gives "
                                                   "this page at most 1,000 frames.")
        self.assertTrue(found[0]["summary"].startswith("An animation of 1,000 frames, 40 s in all"), found[0]["summary"])
        self.assertEqual(found[1]["problemTitle"], "Only its first 2 of 3 frames are taken: its frame 3 reaches "
                                                   "65,535×65,535 pixels, more than this page decodes.")
        formats = self.engine.run("return document.getElementById('animation-formats').dataset.formats;")
        self.assertEqual(formats, "GIF PNG" if ARGS.engine == "webkit" else "GIF PNG WebP")
        [found] = self.open_files(self.examples("badge.bmp"))
        self.assertEqual(found["status"], 0, "the page goes on")


class ProfileTest(PageTest):
    def test_a_profiled_png_a_png_of_gamma_1_and_a_cmyk_jpeg_give_the_same_page_image_in_every_engine(self):
        Image = pillow()
        from PIL import PngImagePlugin
        # Stored grays 30, 64, 128 and 200 under a profile that says they are
        # linear light: as sRGB they are 97, 137, 188 and 229. At the
        # threshold 120 the first is black and the rest white; taken as sRGB
        # without the profile, 64 would be black too.
        stored = [30, 64, 128, 200]
        profiled = Image.new("RGB", (102, 64))
        profiled.putdata([(stored[x * 4 // 102],) * 3 for y in range(64) for x in range(102)])
        profiled.save(WORK / "profiled.png", icc_profile=icc_profile(1.0))
        # The same grays, with no profile but a gamma of 1 (gAMA 100000):
        # linear light too.
        gamma = PngImagePlugin.PngInfo()
        gamma.add(b"gAMA", struct.pack(">I", 100000))
        profiled.save(WORK / "gamma.png", pnginfo=gamma)
        # CMYK in columns of 32 pixels, which every engine turns into RGB
        # alike: no ink is white, full black ink black, and cyan and magenta
        # at 230 of 255 a deep blue, RGB (25, 25, 255), whose luminance in
        # linear light is 0.123 of white, encoded 99.
        inks = [(0, 0, 0, 0), (0, 0, 0, 255), (230, 230, 0, 0), (0, 0, 0, 0)]
        cmyk = Image.new("CMYK", (102, 64))
        cmyk.putdata([inks[min(3, x // 32)] for y in range(64) for x in range(102)])
        cmyk.save(WORK / "cmyk.jpg", quality=100)
        black_at = {
            "profiled.png": lambda x, y: stored[x * 4 // 102] == 30,
            "gamma.png": lambda x, y: stored[x * 4 // 102] == 30,
            "cmyk.jpg": lambda x, y: x // 32 in (1, 2),
        }
        paths = [WORK / "profiled.png", WORK / "gamma.png", WORK / "cmyk.jpg"]
        self.open_files(paths)
        self.set_controls([0, 1, 2], **{**DEFAULT_CONTROLS, "placement": "as-is", "tones": "one", "threshold": 120,
                                     "dither": "none"})
        for index, path in enumerate(paths):
            with self.subTest(path.name):
                expected = WORK / f"{path.stem}-expected.bmp"
                save_picture(expected, 102, 64, lambda x, y: 0 if black_at[path.name](x, y) else 255, mode="1")
                bmp = self.prepared(index)
                wrong = [(x, y) for y in range(64) for x in range(102)
                         if (bmp["pixel"](x, y) == BLACK) != black_at[path.name](x, y)]
                self.assertEqual(wrong[:3], [], f"{len(wrong)} pixels differ")
                # So the page image is the one velmorn makes of that picture, in every engine.
                self.assertEqual(self.engine.link_bytes(card(index) + " .download"), native_run(expected)[3])


# ------------------------------------------- the page as people use it

# Whether the page scrolls sideways: the root's overflow, and the shown
# elements that stick out past the window, each card brought into sight
# in turn (a card out of sight is not laid out again). Text inside a box that
# scrolls on its own (the console, the C array) is that box's. Also the
# sliders squeezed too short to drag on a phone (under 80 px).
SIDEWAYS_SCRIPT = """
const root = document.documentElement;
const sticking = [];
const cramped = [];
const look = () => {
  for (const slider of document.querySelectorAll('input[type="range"]')) {
    const width = slider.getBoundingClientRect().width;
    if (slider.checkVisibility() && width < 80) cramped.push(`input#${slider.id} is ${Math.round(width)} px long`);
  }
  for (const element of document.querySelectorAll('body *')) {
    // A card out of sight keeps the layout it had: it is looked at in sight.
    if (!element.checkVisibility({contentVisibilityAuto: true}) || element.closest('.console, .c-array')) continue;
    const box = element.getBoundingClientRect();
    if (box.width > 0 && box.right > root.clientWidth + 0.5)
      sticking.push(`${element.tagName.toLowerCase()}.${element.className || element.id} ` +
        `${element.closest('article') ? `of ${element.closest('article').querySelector('.name').textContent.slice(0, 24)} ` : ''}` +
        `reaches ${Math.round(box.right)}`);
  }
};
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
// A card that comes into sight is laid out again within a few frames.
const laidOut = (target) => target === document.body || target.querySelector('.result-head').checkVisibility({contentVisibilityAuto: true});
let overflow = 0;
for (const target of [document.body, ...document.querySelectorAll('#results > article.result')]) {
  target.scrollIntoView({block: 'start'});
  await frame();
  await frame();
  for (let i = 0; i < 10 && !laidOut(target); ++i) await frame();
  overflow = Math.max(overflow, root.scrollWidth - root.clientWidth);
  if (!laidOut(target))
    sticking.push(`${target.querySelector('.name').textContent} is not laid out in sight`);
  look();
}
window.scrollTo(0, 0);
return {overflow, sticking: [...new Set(sticking)].slice(0, 6), cramped: [...new Set(cramped)], width: root.clientWidth};
"""

def sunrise_rnz():
    """A page image made by the command, for a card to open as it is."""
    rnz = WORK / "sunrise.rnz"
    if not rnz.exists():
        rnz.write_bytes(native_run(Path(ARGS.repository) / "examples" / "sunrise.bmp")[3])
    return rnz


def moving_square_gif(name, durations):
    """A GIF of the square moving right, a frame a duration (ms)."""
    gif = WORK / name
    frames = square_frames(len(durations))
    frames[0].save(gif, save_all=True, append_images=frames[1:], duration=list(durations), loop=0)
    return gif


class SchemeAndWidthTest(PageTest):
    """In the light and the dark scheme, with pictures, an animation and a
    page image open: no axe-core violation, and nowhere from 320 to 1300 px
    does the page scroll sideways."""
    WIDTHS = (1300, 1024, 768, 447, 414, 375, 360, 320)

    def test_no_axe_violation_and_no_sideways_scrolling_in_light_and_dark(self):
        axe = self.repository / "web" / "node_modules" / "axe-core" / "axe.min.js"
        if not axe.exists():
            self.fail("axe-core is not in web/node_modules: npm ci --prefix web installs it")
        source = axe.read_text()
        # A name with no room to break in, a photo-like picture, a BMP the
        # command warns of (its choice and warnings), one larger than the
        # display, an animation and a page image opened as it is.
        long_name = save_picture(WORK / "a-picture-of-the-garden-taken-from-the-kitchen-window-in-winter.png", 480, 320,
                                 lambda x, y: ((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256))
        paths = [long_name, self.repository / "fuzz" / "seeds" / "top-down.bmp",
                 moving_square_gif("square.gif", (100, 200, 300)), sunrise_rnz(), *self.examples("sunrise.bmp"),
                 self.repository / "tests" / "fixtures" / "rgb24-magick.bmp"]
        try:
            for scheme in ("light", "dark"):
                with self.subTest(scheme):
                    self.assert_no_page_errors()
                    self.engine.prefer_dark(scheme == "dark")
                    self.open_page(1300, 900)
                    self.without_search()
                    self.open_files(paths)
                    background = self.engine.run("return getComputedStyle(document.documentElement).backgroundColor;")
                    self.assertEqual(background != "rgb(255, 255, 255)", scheme == "dark",
                                     f"the page follows prefers-color-scheme: {scheme}")
                    self.assertEqual(self.engine.run(AXE_SCRIPT, source), [])
                    # The frames' time control shown, and a C array.
                    self.engine.run("document.getElementById('as-animation').click();")
                    self.c_array(0)
                    for tones in ("eight", "one"):
                        self.set_controls([0, 1, 2], tones=tones)
                        # The dark scheme changes colours alone: its narrowest widths stand for it.
                        widths = self.WIDTHS if tones == "eight" and scheme == "light" else (375, 320)
                        for width in widths:
                            reached, _ = self.engine.set_page_size(width, 800)
                            self.assertEqual(reached, width, "the page is shown at the width asked for")
                            for zoom in (3, 8) if width == 375 else (3,):
                                self.set_zoom(zoom)
                                found = self.engine.run(SIDEWAYS_SCRIPT)
                                self.assertEqual((found["overflow"], found["sticking"]), (0, []),
                                                 f"{scheme}, {tones}, zoom {zoom}: the page scrolls sideways at {width} px")
                                self.assertEqual(found["cramped"], [], f"{scheme}, {tones}: sliders at {width} px")
                    self.set_zoom(3)
        finally:
            self.assert_no_page_errors()
            self.engine.prefer_dark(False)
            self.open_page()


# Records the window's scroll position at every frame from now on, and
# how each scroll into view is asked of the browser (smooth or not).
SCROLL_RECORDER_SCRIPT = """
window.scrolls = [];
window.scrollsAsked = [];
const record = () => { scrolls.push(Math.round(scrollY)); requestAnimationFrame(record); };
requestAnimationFrame(record);
const scrollIntoView = Element.prototype.scrollIntoView;
Element.prototype.scrollIntoView = function (options) {
  scrollsAsked.push(options && options.behavior || 'auto');
  return scrollIntoView.call(this, options);
};
return true;
"""

# Once the window has stood still for ten frames: where the card, its
# display and download, and its console and planes are, against the
# window, and every scroll position the window passed through.
FOLD_SCRIPT = """
const [selector, seconds] = args;
const deadline = performance.now() + seconds * 1000;
while (!(scrolls.length > 10 && scrolls.slice(-10).every((y) => y === scrolls[scrolls.length - 1]))) {
  if (performance.now() > deadline) throw new Error(`the window still scrolls after ${seconds} s`);
  await new Promise((resolve) => setTimeout(resolve, 20));
}
const card = document.querySelector(selector);
const box = (part) => card.querySelector(part).getBoundingClientRect();
return {
  height: innerHeight, cardTop: card.getBoundingClientRect().top, display: box('canvas.display').bottom,
  download: box('.download').bottom, planes: box('.planes-view').top, console: box('.console-view').top,
  scrolls: [...new Set(scrolls)], asked: [...new Set(scrollsAsked)],
};
"""


# A card scrolled to the top of the window: where the bottom of its
# display and of a download stand, against the window's height.
CARD_OPENING_SCRIPT = """
const [selector, download] = args;
const card = document.querySelector(selector);
card.scrollIntoView({block: 'start'});
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const bottom = (part) => card.querySelector(part).getBoundingClientRect().bottom;
return {height: innerHeight, display: bottom('canvas.display'), download: bottom(download)};
"""


class FirstCardTest(PageTest):
    def test_the_first_new_card_comes_into_view_opening_with_the_display_and_its_download(self):
        png = save_picture(WORK / "garden.png", 480, 320, lambda x, y: ((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256))
        gif = moving_square_gif("square.gif", (100, 200, 300))
        try:
            for reduce in (False, True):
                self.assert_no_page_errors()
                self.engine.prefer_reduced_motion(reduce)
                for width, height in ((375, 812), (1300, 900)):
                    with self.subTest(width=width, reduced_motion=reduce):
                        self.open_page(width, height)
                        self.without_search()
                        self.open_files(self.examples("sunrise.bmp"))
                        self.engine.run(SCROLL_RECORDER_SCRIPT)
                        self.open_files([png, gif])
                        found = self.engine.run(FOLD_SCRIPT, card(0), WAIT_SECONDS)
                        self.assertLessEqual(abs(found["cardTop"] - 8), 1, f"the card is scrolled into view: {found}")
                        self.assertLessEqual(found["display"], found["height"], f"the display is above the fold: {found}")
                        self.assertLessEqual(found["download"], found["height"], f"the download is above the fold: {found}")
                        self.assertGreaterEqual(min(found["planes"], found["console"]), found["download"],
                                                f"the planes and the console follow: {found}")
                        # An animation's card opens with its frames' downloads as a
                        # picture's does with its own.
                        opened = self.engine.run(CARD_OPENING_SCRIPT, card(1), ".download-frames")
                        self.assertLessEqual(opened["download"], opened["height"], f"the animation's zip: {opened}")
                        # Smoothly, through positions between, unless the system asks for
                        # less motion. How many frames a smooth scroll is drawn in is
                        # the engine's (a busy WebKit drew one of 221 px in two), so it
                        # is asked of the browser as smooth or not, and a jump passes
                        # through no more than one place between, where the cards drawn
                        # after it moved it.
                        self.assertEqual(found["asked"], ["auto"] if reduce else ["smooth"], found)
                        if reduce:
                            self.assertLessEqual(len(found["scrolls"]), 3, f"the window scrolled {found['scrolls']}")
                        else:
                            self.assertGreater(len(found["scrolls"]), 2, f"the window scrolled {found['scrolls']}")
        finally:
            self.assert_no_page_errors()
            self.engine.prefer_reduced_motion(False)
            self.open_page()


# Every view of an animation's card at each frame for `seconds`, and
# whether they agreed: the display's frame, the captions of the picture,
# the running view, the planes and the console, and the square's pixels
# in the picture, the display, the running view and the planes as stored.
# Frame k's square is black at (3 (3 + 8 k) + 1, 30) of each 102x64 view.
SAME_FRAME_SCRIPT = """
const [selector, seconds] = args;
const card = document.querySelector(selector);
card.scrollIntoView({block: 'start'});
const canvases = ['picture', 'display', 'animated', 'planes'].map((name) => card.querySelector(`canvas.${name}`));
const squareAt = (canvas) => [0, 1, 2].filter((k) => canvas.getContext('2d').getImageData(3 * (3 + 8 * k) + 1, 30, 1, 1).data[0] < 128);
const text = (part) => card.querySelector(part).textContent;
const seen = [];
const disagreeing = [];
const end = performance.now() + seconds * 1000;
await new Promise((resolve) => {
  const look = () => {
    const frame = Number(card.querySelector('canvas.display').dataset.frame);
    const k = frame + 1;
    const views = {
      squares: canvases.map(squareAt).map((found) => found.join()),
      picture: text('.picture-caption').startsWith(`The BMP of frame ${k} of 3 `),
      running: text('.animated-caption').includes(`; frame ${k} of 3, shown for`),
      planes: text('.planes-caption').startsWith(`The one plane of frame ${k} as the file stores it`),
      console: text('.console-caption') === `What velmorn prints on standard output for frame ${k} of 3`,
    };
    if (views.squares.some((found) => found !== String(frame)) || !views.picture || !views.running || !views.planes ||
        !views.console)
      disagreeing.push({frame, ...views});
    seen.push(frame);
    if (performance.now() < end) requestAnimationFrame(look);
    else resolve();
  };
  requestAnimationFrame(look);
});
return {frames: [...new Set(seen)], changes: seen.filter((f, i) => i > 0 && f !== seen[i - 1]).length,
        disagreeing: disagreeing.slice(0, 3)};
"""


class WholeAnimationTest(PageTest):
    def test_every_view_shows_one_frame_playing_paused_and_stepped_and_copy_takes_every_frame(self):
        gif = moving_square_gif("square.gif", (150, 150, 150))
        self.set_zoom(1)
        self.without_search()
        self.open_files([gif, *self.examples("sunrise.bmp")])
        [found] = self.set_controls([0], **{**DEFAULT_CONTROLS, **PLAIN_ONE_PLANE})
        if self.engine.run("return document.getElementById('play').textContent;") == "Play":
            self.engine.click("#play")
        playing = self.engine.run(SAME_FRAME_SCRIPT, card(0), 1.2)
        self.assertEqual(playing["disagreeing"], [], "every view on the same frame while playing")
        self.assertEqual(sorted(playing["frames"]), [0, 1, 2], playing)
        # Pause stops every view on one frame; Play starts them again.
        self.engine.click("#play")
        self.assertEqual(self.engine.run("return document.getElementById('play').textContent;"), "Play")
        paused = self.engine.run(SAME_FRAME_SCRIPT, card(0), 0.5)
        self.assertEqual((paused["disagreeing"], paused["changes"]), ([], 0), f"paused: {paused}")
        self.engine.click("#play")
        again = self.engine.run(SAME_FRAME_SCRIPT, card(0), 0.8)
        self.assertEqual(again["disagreeing"], [])
        self.assertGreater(again["changes"], 0, "playing again, the frames move on")
        # Next frame pauses them all, one frame on.
        console_script = "return document.querySelector(args[0] + ' .console').textContent;"
        self.engine.click("#next-frame")
        first = self.engine.run(SAME_FRAME_SCRIPT, card(0), 0.3)
        first_console = self.engine.run(console_script, card(0))
        self.engine.click("#next-frame")
        second = self.engine.run(SAME_FRAME_SCRIPT, card(0), 0.3)
        second_console = self.engine.run(console_script, card(0))
        self.assertEqual((first["disagreeing"], second["disagreeing"], first["changes"], second["changes"]), ([], [], 0, 0))
        self.assertEqual(second["frames"], [(first["frames"][0] + 1) % 3])
        # Stopped on a frame, the console holds what velmorn prints of that frame's BMP.
        pages, bmps = AnimationTest.frames_of(self, 0, "square")
        printed = []
        for stopped in (first, second):
            path = WORK / f"square-{stopped['frames'][0]:03}-prepared.bmp"
            path.write_bytes(bmps[path.name])
            printed.append(native_run(path)[1])
        self.assertNotEqual(printed[0], printed[1], "the square's frames print differently")
        self.assertEqual([first_console, second_console], printed)

        # Copy takes the card's C header of every frame, and says so; the
        # frame shown alone is copied by its own button.
        words = self.engine.run("const c = document.querySelector(args[0]); return [c.querySelector('.copy').textContent, "
                                "c.querySelector('.copy-note').checkVisibility() ? c.querySelector('.copy-note').textContent "
                                ": null];", card(0))
        self.assertEqual(words, ["Copy as C: the header of all 3 frames", "To copy one frame alone, stop on it with Next "
                                 "frame, then press Copy the frame shown."])
        copied = self.copied(card(0) + " .copy")
        self.assertIn("#define SQUARE_FRAME_COUNT 3\n", copied)
        self.assertIn("static const unsigned long square_frame_ms[SQUARE_FRAME_COUNT] = {\n    150, 150, 150\n};", copied)
        self.assertEqual(c_arrays(copied), {f"square_{k:03}_rnz": pages[f"square-{k:03}.rnz"] for k in range(3)})
        k = second["frames"][0]
        self.assertEqual(c_arrays(self.copied(card(0) + " .copy-frame")), {f"square_{k:03}_rnz": pages[f"square-{k:03}.rnz"]})

        # The page-wide header gives the animation its frame count and
        # times beside the other cards' arrays, and compiles.
        _, header = self.download("#download-header")
        text = header.decode()
        self.assertEqual(c_arrays(text), {"sunrise_rnz": self.engine.link_bytes(card(1) + " .download"),
                                          **{f"square_{k:03}_rnz": pages[f"square-{k:03}.rnz"] for k in range(3)}})
        printed = self.c_program_output("velmorn-pages.h", header,
                                        "int main(void) {\n  unsigned i;\n  printf(\"%u %d\", (unsigned) sizeof sunrise_rnz, "
                                        "SQUARE_FRAME_COUNT);\n  for (i = 0; i < SQUARE_FRAME_COUNT; ++i) printf(\" %lu\", "
                                        "square_frame_ms[i]);\n  return square_frames[2] != square_002_rnz;\n}\n")
        if printed is not None:
            self.assertEqual(printed, "7348 3 150 150 150")
        # The downloads leave no link of their own in the page.
        self.assertEqual(self.engine.run("return document.querySelectorAll('a:not(.result a)').length;"), 0)

    def copied(self, button):
        """The C text a Copy button gives, as its card shows it."""
        self.engine.click(button)
        return self.engine.run(C_ARRAY_SCRIPT, button.rsplit(" ", 1)[0], WAIT_SECONDS)

    def test_an_animation_of_two_frames_is_an_animation(self):
        self.without_search()
        self.open_files([moving_square_gif("two.gif", (100, 300))])
        [found] = self.set_controls([0], **{**DEFAULT_CONTROLS, **PLAIN_ONE_PLANE})
        self.assertTrue(found["summary"].startswith("An animation of 2 frames, 0.4 s in all"), found["summary"])
        pages, bmps = AnimationTest.frames_of(self, 0, "two")
        AnimationTest.assert_frames_convert_as_their_bmps(self, pages, bmps, "two", 2)


def c_arrays(text):
    """The bytes of each C array in a C text, by name."""
    return {name: bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", values))
            for name, values in re.findall(r"const unsigned char (\w+)\[\d+\] = \{\n([^}]*)\n\};", text)}


class FrameTimeWordsTest(PageTest):
    def test_captions_say_where_each_frames_time_comes_from(self):
        # Pillow writes the second frame's 0 ms as the file's own.
        gif = moving_square_gif("quick.gif", (100, 0, 250))
        paths = []
        for k, name in enumerate(["walk-1.png", "walk-2.png"]):
            paths.append(WORK / name)
            square_frames(2)[k].save(paths[-1])
        self.without_search()
        self.open_files([gif])
        self.engine.run("document.getElementById('as-animation').click(); document.getElementById('frame-ms').value = '250';")
        self.engine.give_files(paths)
        found = self.wait_for_cards(1)
        quick, walk = self.set_controls([1, 0], **{**DEFAULT_CONTROLS, **PLAIN_ONE_PLANE})
        self.assertEqual(quick["displayCaption"], "What the display shows, each frame for the time the file gives it, but "
                         "frame 2, which the file gives less than 20 ms, is shown for 100 ms, as browsers show it")
        self.assertEqual(walk["displayCaption"], "What the display shows, each frame for the 250 ms typed in")
        self.assertTrue(walk["summary"].startswith("An animation of 2 frames, 0.5 s in all, from 2 pictures"), walk["summary"])
        # Stopped on the frame given 0 ms, the running view says how long it is shown.
        for _ in range(3):
            self.engine.click("#next-frame")
            caption = self.engine.run("return document.querySelector(args[0]).textContent;", card(1) + " .animated-caption")
            if "; frame 2 of 3" in caption:
                break
        self.assertTrue(caption.endswith("; frame 2 of 3, shown for 100 ms (the file gives 0 ms)"), caption)
        self.assertEqual(self.engine.run("return document.querySelector(args[0]).textContent;", card(1) + " .console-caption"),
                         "What velmorn prints on standard output for frame 2 of 3")
        self.assertTrue(quick["readingFolded"])


# The frame at which the first card's text, and then its pictures, were
# first there, counted in the page's animation frames from now on.
TEXT_AND_PICTURES_SCRIPT = """
window.timing = {frame: 0};
const look = () => {
  timing.frame += 1;
  const card = document.querySelector('#results > article.result');
  if (card) {
    const console = card.querySelector('.console-view');
    if (timing.text === undefined && !console.hidden && card.querySelector('.console').textContent) timing.text = timing.frame;
    if (timing.text !== undefined && timing.pictures === undefined && card.dataset.painted === 'true' &&
        card.querySelector('canvas.display').width > 0) timing.pictures = timing.frame;
  }
  if (timing.pictures === undefined) requestAnimationFrame(look);
};
requestAnimationFrame(look);
return true;
"""


class PicturesWithTextTest(PageTest):
    def test_a_cards_pictures_come_in_the_frame_after_its_text(self):
        pictures = [save_picture(WORK / f"turn-{k}.png", 480, 320, lambda x, y, k=k: ((x * 7 + y * k) % 256, (y * 3) % 256,
                                                                                      (x ^ y) % 256)) for k in range(3)]
        counts = []
        for paths in (pictures, self.examples("sunrise.bmp")):
            self.open_page()
            self.without_search()
            self.engine.run(TEXT_AND_PICTURES_SCRIPT)
            self.open_files(paths)
            timing = self.engine.run(WAIT_SCRIPT.replace("return true;", "return timing;"), "timing.pictures !== undefined", 10)
            counts.append(timing["pictures"] - timing["text"])
        note(f"animation frames from a card's text to its pictures: {counts}")
        self.assertLessEqual(max(counts), 2, "the pictures come with the text or in a frame or two after it")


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
