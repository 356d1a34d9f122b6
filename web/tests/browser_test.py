#!/usr/bin/env python3
"""The built page in headless Chromium, opened from file:// and given files
through its real file input (and some by a drop), checked against the native
velmorn and velmorn-view.

Usage: browser_test.py --page velmorn.html --native velmorn [--view velmorn-view]
                       [--chromium PATH] [--chromedriver PATH] --repository TOP [unittest options]

Chromium and its driver are found on PATH when not given, or from the
VELMORN_CHROMIUM and VELMORN_CHROMEDRIVER variables.
"""
import argparse
import base64
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import chromium  # noqa: E402
from bad_inputs import bad_files  # noqa: E402

ARGS = None
WAIT_SECONDS = 60


def browser_memory(driver):
    """Resident bytes of the driver's Chromium and every process under it,
    after a garbage collection in the page."""
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    children = {}
    for status in Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line)
        except OSError:
            continue
        children.setdefault(int(fields["PPid"]), []).append((int(fields["Pid"]), fields.get("VmRSS", "0 kB")))
    total = 0
    pending = [driver.service.process.pid]
    while pending:
        for pid, rss in children.get(pending.pop(), []):
            total += int(rss.split()[0]) * 1024
            pending.append(pid)
    return total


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


CARD_SCRIPT = """
const card = arguments[0];
const visible = (selector) => card.querySelector(selector).getClientRects().length > 0;
const link = card.querySelector('.download');
return {
  name: card.querySelector('.name').textContent,
  state: card.dataset.state,
  status: card.dataset.status === undefined ? null : Number(card.dataset.status),
  console: card.querySelector('.console').textContent,
  stderr: card.querySelector('.stderr').textContent,
  problemShown: visible('.stderr'),
  problemSerious: card.querySelector('.problem').classList.contains('serious'),
  downloadShown: visible('.download'),
  downloadName: link.getAttribute('download'),
  cArray: card.querySelector('.c-array').value,
  viewsShown: visible('.display'),
  milliseconds: Number(card.dataset.milliseconds),
  bytesRead: Number(card.dataset.bytesRead),
  reads: Number(card.dataset.reads),
};
"""

# The pixels of a canvas, or of a PNG decoded by the same browser, as
# base64 RGBA: the two are then compared byte for byte.
PIXELS_SCRIPT = """
const [source, done] = [arguments[0], arguments[arguments.length - 1]];
const rgba = (canvas) => {
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
  return {width: canvas.width, height: canvas.height, rgba: btoa(text)};
};
if (source instanceof HTMLCanvasElement) { done(rgba(source)); return; }
const bytes = Uint8Array.from(atob(source), (c) => c.charCodeAt(0));
createImageBitmap(new Blob([bytes], {type: 'image/png'})).then((bitmap) => {
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  done(rgba(canvas));
});
"""

DROP_SCRIPT = """
const [names, data] = arguments;
const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
for (const name of names) transfer.items.add(new File([bytes], name, {type: 'image/bmp'}));
for (const type of ['dragenter', 'dragover', 'drop'])
  document.body.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
"""


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="velmorn-browser-"))
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        cls.driver = chromium.start(cls.downloads, cls.work / "profile", ARGS.chromium, ARGS.chromedriver)
        cls.driver.get(Path(ARGS.page).resolve().as_uri())
        cls.repository = Path(ARGS.repository)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.driver.find_element(By.ID, "clear").click()
        self.set_zoom(3)

    # ------------------------------------------------------------ helpers

    def set_zoom(self, zoom):
        self.driver.execute_script(
            "const z = document.getElementById('zoom'); z.value = arguments[0];"
            "z.dispatchEvent(new Event('input'));", zoom)

    def cards(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "article.result")

    def wait_for_cards(self, count):
        """Waits until the newest `count` cards are finished; returns them in
        the order their files were given."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            cards = self.cards()[:count]
            if len(cards) == count and all(c.get_attribute("data-drawn") == "true" for c in cards):
                return cards
            time.sleep(0.02)
        self.fail(f"the page did not finish {count} files in {WAIT_SECONDS} s")

    def open_files(self, paths):
        self.driver.find_element(By.ID, "file-input").send_keys("\n".join(str(p) for p in paths))
        return self.wait_for_cards(len(paths))

    def card(self, element):
        return self.driver.execute_script(CARD_SCRIPT, element)

    def download(self, element, name):
        target = self.downloads / name
        if target.exists():
            target.unlink()
        element.find_element(By.CSS_SELECTOR, ".download").click()
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if target.exists() and not list(self.downloads.glob("*.crdownload")):
                return target.read_bytes()
            time.sleep(0.05)
        self.fail(f"{name} was not downloaded")

    def pixels(self, source):
        if isinstance(source, bytes):
            source = base64.b64encode(source).decode()
        found = self.driver.execute_async_script(PIXELS_SCRIPT, source)
        return found["width"], found["height"], base64.b64decode(found["rgba"])

    def assert_same_as_native(self, path, card):
        status, stdout, stderr, page = native_run(path)
        self.assertEqual(card["state"], "done")
        self.assertEqual(card["status"], status)
        self.assertEqual(card["console"], stdout)
        self.assertEqual(card["stderr"], stderr)
        self.assertEqual(card["problemShown"], stderr != "")
        return page

    # -------------------------------------------------------------- tests

    def test_every_fixture_seed_and_example_matches_the_command(self):
        paths = sorted((self.repository / "tests" / "fixtures").glob("*.bmp"))
        paths += sorted((self.repository / "examples").glob("*.bmp"))
        paths += sorted((self.repository / "fuzz" / "seeds").glob("*.bmp"))
        for path, element in zip(paths, self.open_files(paths)):
            with self.subTest(path.name):
                card = self.card(element)
                self.assertEqual(card["name"], path.name)
                page = self.assert_same_as_native(path, card)
                self.assertEqual(card["downloadShown"], page is not None)
                if page is None:
                    self.assertTrue(card["problemSerious"])
                    continue
                stem = path.name[:-len(".bmp")]
                self.assertEqual(card["downloadName"], f"{stem}.rnz")
                self.assertEqual(self.download(element, f"{stem}.rnz"), page)
                _, length, values, lines = parse_c_array(card["cArray"])
                self.assertEqual((length, values), (len(page), page))
                self.assertEqual([line.count("0x") for line in lines],
                                 [12] * (len(page) // 12) + ([len(page) % 12] if len(page) % 12 else []))

    def test_bad_files_get_the_commands_messages_and_the_page_goes_on(self):
        sunrise = self.repository / "examples" / "sunrise.bmp"
        folder = self.work / "bad"
        folder.mkdir(exist_ok=True)
        paths = []
        for name, data in bad_files(sunrise.read_bytes()).items():
            (folder / name).write_bytes(data)
            paths.append(folder / name)
        for path, element in zip(paths, self.open_files(paths)):
            with self.subTest(path.name):
                card = self.card(element)
                page = self.assert_same_as_native(path, card)
                self.assertEqual(card["downloadShown"], page is not None)
                self.assertEqual(card["viewsShown"], page is not None)
                if page is None:
                    self.assertTrue(card["problemSerious"])
                    self.assertRegex(card["stderr"], r"^velmorn : .*: (not a bmp file|too short for a bitmap header)\n$")
                else:
                    self.assertEqual(self.download(element, path.stem + ".rnz"), page)
        # The page is still at work: the next file converts as usual.
        [element] = self.open_files([sunrise])
        self.assertEqual(self.download(element, "sunrise.rnz"), native_run(sunrise)[3])

    def test_dropped_files_convert_and_are_named_after_the_bitmap(self):
        badge = self.repository / "examples" / "badge.bmp"
        _, stdout, _, page = native_run(badge)
        # name dropped -> rnz file, C array
        names = [("sunrise.bmp", "sunrise.rnz", "sunrise_rnz"),
                 ("Photo.BMP", "Photo.rnz", "Photo_rnz"),
                 ("dropped badge.bmp", "dropped badge.rnz", "dropped_badge_rnz"),
                 ("4bit.bmp", "4bit.rnz", "_4bit_rnz"),
                 ("logo.v2.bmp", "logo.v2.rnz", "logo_v2_rnz"),
                 ("noextension", "noextension.rnz", "noextension_rnz"),
                 (".bmp", ".bmp.rnz", "_bmp_rnz")]
        self.driver.execute_script(DROP_SCRIPT, [name for name, _, _ in names],
                                   base64.b64encode(badge.read_bytes()).decode())
        for (name, rnz_name, array_name), element in zip(names, self.wait_for_cards(len(names))):
            with self.subTest(name):
                card = self.card(element)
                self.assertEqual(card["name"], name)
                self.assertEqual(card["console"], stdout)
                self.assertEqual(card["downloadName"], rnz_name)
                self.assertEqual(parse_c_array(card["cArray"])[:3], (array_name, len(page), page))
        self.assertEqual(self.download(self.cards()[2], "dropped badge.rnz"), page)

    def test_views_are_what_velmorn_view_draws(self):
        if not ARGS.view:
            self.skipTest("velmorn-view was not built")
        paths = [self.repository / "examples" / "sunrise.bmp", self.repository / "examples" / "badge.bmp"]
        elements = self.open_files(paths)
        for path, element in zip(paths, elements):
            page = native_run(path)[3]
            display = element.find_element(By.CSS_SELECTOR, "canvas.display")
            planes = element.find_element(By.CSS_SELECTOR, "canvas.planes")
            for zoom in (1, 3, 8):
                with self.subTest(path.name, zoom=zoom):
                    self.set_zoom(zoom)
                    self.assertEqual(self.pixels(display), self.pixels(viewer_png(page, "--scale", str(zoom))))
                    if zoom < 8:  # 8x planes are 2448x1536: slow to compare, and no new case
                        self.assertEqual(self.pixels(planes),
                                         self.pixels(viewer_png(page, "--planes", "--scale", str(zoom))))

        # The animation, stepped by hand: each plane in turn, as stored.
        self.set_zoom(1)
        self.driver.find_element(By.ID, "step").click()
        self.assertEqual(self.driver.find_element(By.ID, "play").text, "Play")
        for path, element, plane_count in zip(paths, elements, (8, 1)):
            page = native_run(path)[3]
            _, _, stored = self.pixels(viewer_png(page, "--planes", "--scale", "1"))
            width = 306 if plane_count == 8 else 102
            animated = element.find_element(By.CSS_SELECTOR, "canvas.animated")
            shown = set()
            for _ in range(plane_count):
                self.driver.find_element(By.ID, "step").click()
                plane = int(animated.get_attribute("data-plane"))
                shown.add(plane)
                left, top = 102 * (plane // 3), 64 * (plane % 3)
                tile = b"".join(stored[4 * ((top + y) * width + left):4 * ((top + y) * width + left + 102)]
                                for y in range(64))
                self.assertEqual(self.pixels(animated), (102, 64, tile), f"{path.name} plane {plane}")
            self.assertEqual(shown, set(range(plane_count)))

    def test_picture_is_the_top_left_of_the_bitmap(self):
        paths = [self.repository / "examples" / "sunrise.bmp",
                 self.repository / "tests" / "fixtures" / "rgb24-magick.bmp"]
        self.set_zoom(1)
        for path, element in zip(paths, self.open_files(paths)):
            with self.subTest(path.name):
                expected = bmp24_window(path.read_bytes())
                picture = element.find_element(By.CSS_SELECTOR, "canvas.picture")
                self.assertEqual(self.pixels(picture), (102, 64, expected))

    def test_animation_runs_at_the_rate_set(self):
        self.open_files([self.repository / "examples" / "sunrise.bmp"])
        animated = self.driver.find_element(By.CSS_SELECTOR, "canvas.animated")
        self.driver.execute_script(
            "const r = document.getElementById('rate'); r.value = 20; r.dispatchEvent(new Event('input'));")
        if self.driver.find_element(By.ID, "play").text == "Play":
            self.driver.find_element(By.ID, "play").click()
        seen = []
        started = time.monotonic()
        while time.monotonic() - started < 1.0:
            plane = animated.get_attribute("data-plane")
            if not seen or seen[-1] != plane:
                seen.append(plane)
            time.sleep(0.01)
        self.driver.find_element(By.ID, "play").click()
        # About 20 planes in the second, not one a frame; a busy machine may drop frames.
        self.assertGreaterEqual(len(seen), 8)
        self.assertLessEqual(len(seen), 30)

    def test_keyboard_and_phone_width(self):
        self.open_files([self.repository / "examples" / "sunrise.bmp"])
        # A click on the title starts keyboard navigation from the top.
        self.driver.execute_script("window.scrollTo(0, 0);")
        self.driver.find_element(By.TAG_NAME, "h1").click()
        reached = []
        for _ in range(6):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            reached.append(self.driver.switch_to.active_element.get_attribute("id"))
        self.assertEqual(reached, ["file-input", "zoom", "rate", "play", "step", "clear"])
        zoom = self.driver.find_element(By.ID, "zoom")
        zoom.send_keys(Keys.ARROW_RIGHT)
        display = self.driver.find_element(By.CSS_SELECTOR, "canvas.display")
        self.assertEqual(display.get_attribute("width"), "408")
        self.driver.find_element(By.CSS_SELECTOR, "article.result .copy").send_keys(Keys.ENTER)
        self.assertTrue(self.driver.find_element(By.CSS_SELECTOR, "article.result .c-array-box").get_attribute("open"))

        self.driver.set_window_size(390, 844)
        try:
            for zoom in (3, 8):
                self.set_zoom(zoom)
                overflow = self.driver.execute_script(
                    "return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
                self.assertLessEqual(overflow, 0, f"the page scrolls sideways at zoom {zoom}")
        finally:
            self.driver.set_window_size(1280, 1000)

    def test_huge_file_costs_what_a_small_one_does(self):
        small = self.repository / "examples" / "sunrise.bmp"
        big = self.work / "big.bmp"
        write_big_bmp(big, small.read_bytes())
        self.assertGreater(big.stat().st_size, 150_000_000)
        self.open_files([small, big])  # the first run of a worker warms it up

        times = {small: [], big: []}
        for _ in range(9):
            for path in (small, big):
                self.driver.find_element(By.ID, "clear").click()
                card = self.card(self.open_files([path])[0])
                times[path].append(card["milliseconds"])
        # Memory once the page has settled: ten more of the big file.
        memory_before = browser_memory(self.driver)
        for _ in range(10):
            self.driver.find_element(By.ID, "clear").click()
            self.open_files([big])
        memory_growth = browser_memory(self.driver) - memory_before
        card = self.card(self.cards()[0])
        page = self.assert_same_as_native(big, card)
        self.assertEqual(page, native_run(small)[3], "the big file's window is the small file's picture")
        self.assertEqual(self.download(self.cards()[0], "big.rnz"), page)
        self.assertLess(card["bytesRead"], 64 * 1024)
        ratio = statistics.median(times[big]) / max(statistics.median(times[small]), 0.1)
        print(f"\nhuge file: {big.stat().st_size:,} bytes, {card['bytesRead']:,} read in {card['reads']} reads; "
              f"median {statistics.median(times[big]):.2f} ms against {statistics.median(times[small]):.2f} ms "
              f"for {small.stat().st_size:,} bytes: ratio {ratio:.2f}; the browser's memory grew by "
              f"{memory_growth / 2**20:.1f} MiB over ten more big ones", file=sys.stderr)
        self.assertLessEqual(ratio, 3.0)
        # Reading the whole file even once would take more than this.
        self.assertLess(memory_growth, 64 * 2**20)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--view")
    parser.add_argument("--chromium")
    parser.add_argument("--chromedriver")
    parser.add_argument("--repository", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
