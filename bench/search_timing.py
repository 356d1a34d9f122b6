"""The halftone search's time a picture in a Worker of a browser engine,
for bench/web_bench.py.

The pictures are the picture quality bench's real photos and scans
(picture_quality/photos.py), placed on 102x64 by the page's own prepare
step under node. In the engine, on a page loaded from file:// as the
page is, one Worker runs the page's own Workers' script (bundled from
web/page/worker_main.js as the page bundles it) from a Blob URL, and is
given each placed picture as the page's pool gives it a job
('search-tones'), in eight tones and in one plane. Each is timed from
the message sent to the result back, the median of the runs; the BMP it
gives is held to the one the prepare step makes under node, byte for
byte.
"""
import base64
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOP / "bench" / "picture_quality"))
import photos  # noqa: E402
import run as quality  # noqa: E402

SETTINGS = {"eight tones": {"eightToneDither": "search"}, "one plane": {"tones": "one", "dither": "search"}}

# Starts a Worker of the given script and times each job, as the page's
# pool sends it ({ id, name, input }, the pixels moved).
TIMING_SCRIPT = """
const [script, pictures, settingsList, runs] = args;
const url = URL.createObjectURL(new Blob([script], {type: 'text/javascript'}));
const worker = new Worker(url);
let next = 0;
const ask = (name, input, transfer) => new Promise((resolve, reject) => {
  const id = ++next;
  worker.onmessage = (event) => {
    if (event.data.id !== id) return;
    if (event.data.error) reject(new Error(event.data.error.message));
    else resolve(event.data.result);
  };
  worker.onerror = (event) => reject(new Error(event.message || 'the Worker failed'));
  worker.postMessage({id, name, input}, transfer);
});
await ask('echo', {}, []);
const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const textOf = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
const found = [];
for (const picture of pictures) {
  for (const settings of settingsList) {
    const times = [];
    let bmp = null;
    for (let run = 0; run < runs; ++run) {
      const rgb = bytesOf(picture.rgb);
      const started = performance.now();
      const result = await ask('search-tones', {placed: {width: picture.width, height: picture.height, rgb}, settings},
                               [rgb.buffer]);
      times.push(performance.now() - started);
      bmp = textOf(result.bmp);
    }
    found.push({times, bmp});
  }
}
worker.terminate();
URL.revokeObjectURL(url);
return found;
"""


def worker_script(node):
    """The page's Workers' script, bundled as build_page.js bundles it."""
    code = ("const { workerBundle } = await import(process.argv[1]);"
            "process.stdout.write((await workerBundle()).code);")
    done = subprocess.run([node, "--input-type=module", "-e", code, (TOP / "web" / "build_page.js").as_uri()],
                          check=True, capture_output=True, text=True)
    return done.stdout


def placed_photos(node):
    """[(name, width, height, rgb bytes, {settings name: BMP bytes})]: each
    photo placed by the page's prepare step under node, and its searched
    BMP in each of SETTINGS as node makes it."""
    pictures = photos.pictures()
    settings = [{"placement": "fit", **given} for given in SETTINGS.values()]
    with tempfile.TemporaryDirectory(prefix="velmorn-search-timing-") as folder:
        work = Path(folder)
        quality.prepare(work, pictures, settings, TOP / "web" / "page" / "picture_preparation.js", node)
        placed = []
        for i, (name, picture) in enumerate(pictures.items()):
            rgb = (work / f"{i}.rgb").read_bytes()
            bmps = {label: (work / f"{i}-{j}.bmp").read_bytes() for j, label in enumerate(SETTINGS)}
            placed.append((name, 102, len(rgb) // (3 * 102), rgb, bmps))
    return placed


class SearchTiming:
    """What every engine is given: the Workers' script and the photos."""

    def __init__(self, node=None):
        node = node or shutil.which("node") or "node"
        self.script = worker_script(node)
        self.photos = placed_photos(node)

    def measure(self, name, engine, page_url, runs):
        """Lines of the search's times in this engine, and whether its BMPs
        are node's."""
        engine.open(page_url)
        pictures = [{"width": w, "height": h, "rgb": base64.b64encode(rgb).decode()} for _, w, h, rgb, _ in self.photos]
        found = engine.run(TIMING_SCRIPT, self.script, pictures, list(SETTINGS.values()), runs)
        lines = []
        for k, label in enumerate(SETTINGS):
            medians = []
            differ = []
            for i, (photo, _, _, _, bmps) in enumerate(self.photos):
                entry = found[i * len(SETTINGS) + k]
                medians.append(statistics.median(entry["times"]))
                if base64.b64decode(entry["bmp"]) != bmps[label]:
                    differ.append(photo)
            each = ", ".join(f"{photo} {ms:.0f}" for (photo, *_), ms in zip(self.photos, medians))
            same = "the same BMPs as node" if not differ else f"BMPs unlike node's: {', '.join(differ)}"
            lines.append(f"{name}, the search in a Worker, {label}: mean {statistics.fmean(medians):.0f} ms a picture, "
                         f"longest {max(medians):.0f} ms (median of {runs} each: {each}); {same}")
        return lines


if __name__ == "__main__":
    print(json.dumps([(name, w, h) for name, w, h, *_ in SearchTiming().photos]))
