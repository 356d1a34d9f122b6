"""How many animation frames a card's pictures come after its text, in a
browser engine, for bench/web_bench.py (--parts frames).

Five of the picture quality bench's real photos (picture_quality/photos.py:
two PNGs, a JPEG with an Adobe RGB profile and two 2560x1600 JPEGs), each
given alone to a fresh, settled page, then all five given at once, then
three 480x320 PNGs given at once (as the browser test gives them), to a
settled page and to one just loaded. A
requestAnimationFrame loop in the page counts the frames: a card's text is
there in the first frame whose callback finds its console text, and its
pictures in the first whose callback finds the card painted
(data-painted) with its display drawn. What a callback finds is what that
frame paints, so the count is how many frames the pictures are shown
after the text (0: in the same frame); the loop's clock gives the same in
milliseconds. Of pictures given at once, only the cards in the window
when their text came are counted: a card out of sight paints its
pictures when it comes near sight.

With --trace the page is opened from a copy of it that first wraps the
browser's ways of running the page's code later (setTimeout,
requestAnimationFrame, requestIdleCallback, Worker and MessagePort
messages), so that each task is recorded with its start, its end and the
first words of its function; for the slowest first card of each set
given at once, the tasks that ran between its text's frame and its
pictures' frame are printed.
"""
import statistics
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOP / "bench" / "picture_quality"))
import photos  # noqa: E402

NAMES = ("coffee", "astronaut", "rocket", "evening glow", "ladybird")
SECONDS = 60

# Counts the page's animation frames from now on, and for each card the
# frame (and time) at which its text and its pictures were first there.
FRAMES_SCRIPT = """
const watch = {frame: 0, cards: [], seen: new Map(), stopped: false};
window.velmornFrames = watch;
const look = () => {
  watch.frame += 1;
  const now = performance.now();
  for (const card of document.querySelectorAll('#results > article.result')) {
    let found = watch.seen.get(card);
    if (!found) {
      found = {name: card.querySelector('.name').textContent};
      watch.seen.set(card, found);
      watch.cards.push(found);
    }
    const console = card.querySelector('.console');
    if (found.text === undefined && !card.querySelector('.console-view').hidden && console.textContent) {
      found.text = watch.frame;
      found.textAt = now;
      const box = card.getBoundingClientRect();
      found.inSight = box.top < innerHeight && box.bottom > 0;
    }
    if (found.text !== undefined && found.pictures === undefined && card.dataset.painted === 'true' &&
        card.querySelector('canvas.display').width > 0) {
      found.pictures = watch.frame;
      found.picturesAt = now;
    }
  }
  if (!watch.stopped) requestAnimationFrame(look);
};
requestAnimationFrame(look);
return true;
"""

# Until `count` cards are drawn (a card out of sight paints no pictures),
# or `seconds` pass, and ten frames more: the cards.
FRAMES_WATCHED_SCRIPT = """
const [count, seconds] = args;
const watch = window.velmornFrames;
const deadline = performance.now() + seconds * 1000;
const drawn = () => Array.from(document.querySelectorAll('#results > article.result'))
  .filter((card) => card.dataset.drawn === 'true').length;
while (drawn() < count && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
const until = watch.frame + 10;
while (watch.frame < until && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
watch.stopped = true;
return watch.cards;
"""

# Put before the page's own script: records every task that the page's
# code asks the browser to run later.
TRACER = """<script>
(() => {
  const tasks = [];
  window.velmornTasks = tasks;
  const label = (fn) => `${fn.name || ''} ${String(fn).replace(/\\s+/g, ' ').slice(0, 90)}`;
  const timed = (kind, fn) => typeof fn !== 'function' ? fn : function (...rest) {
    const start = performance.now();
    try { return fn.apply(this, rest); } finally { tasks.push({kind, what: label(fn), start, end: performance.now()}); }
  };
  const wrap = (owner, name, kind) => {
    const original = owner[name];
    owner[name] = function (fn, ...rest) { return original.call(this, timed(kind, fn), ...rest); };
  };
  wrap(window, 'setTimeout', 'timeout');
  wrap(window, 'requestAnimationFrame', 'frame');
  if (window.requestIdleCallback) wrap(window, 'requestIdleCallback', 'idle');
  for (const type of [Worker, MessagePort]) {
    const listen = type.prototype.addEventListener;
    type.prototype.addEventListener = function (name, fn, ...rest) {
      return listen.call(this, name, name === 'message' ? timed(`${type.name} message`, fn) : fn, ...rest);
    };
    const handler = Object.getOwnPropertyDescriptor(type.prototype, 'onmessage');
    Object.defineProperty(type.prototype, 'onmessage', {
      configurable: true, get() { return handler.get.call(this); },
      set(fn) { handler.set.call(this, timed(`${type.name} message`, fn)); },
    });
  }
})();
</script>
"""


def photo_paths():
    """[(name, path)] of the five photos, read from their Debian packages."""
    chosen = []
    for name in NAMES:
        package, inside, _, _ = photos.PHOTOS[name]
        chosen.append((name, photos.package_root(package) / inside))
    return chosen


def traced_page(page, folder):
    """A copy of the page, in `folder`, that records its tasks."""
    html = page.read_text(encoding="utf-8")
    at = html.index("<script")
    copy = Path(folder) / f"traced-{page.name}"
    copy.write_text(html[:at] + TRACER + html[at:], encoding="utf-8")
    return copy


def counted(engine, page_url, paths, fresh_page):
    fresh_page(engine, page_url)
    engine.run(FRAMES_SCRIPT)
    engine.give_files(paths)
    return engine.run(FRAMES_WATCHED_SCRIPT, len(paths), SECONDS)


def summary(counts):
    if not counts:
        return "no card drew its pictures"
    return f"median {statistics.median(counts):g}, {min(counts)} to {max(counts)} ({len(counts)} cards)"


def trace_lines(tasks, card):
    """The tasks that ran between the card's text and its pictures."""
    if tasks is None:
        return ["  no trace: the page was not the traced copy"]
    lines = [f"  text at {card['textAt']:.0f} ms (frame {card['text']}), "
             f"pictures at {card['picturesAt']:.0f} ms (frame {card['pictures']}); between them:"]
    for task in sorted(tasks, key=lambda t: t["start"]):
        if task["end"] >= card["textAt"] - 20 and task["start"] <= card["picturesAt"] and task["end"] - task["start"] >= 1:
            lines.append(f"    {task['start']:8.1f} +{task['end'] - task['start']:6.1f} ms  {task['kind']:<16} "
                         f"{task['what'][:100]}")
    return lines


def three_pngs(folder):
    """Three 480x320 PNGs of fine patterns, as the browser test gives them."""
    from PIL import Image
    paths = []
    for k in range(3):
        image = Image.new("RGB", (480, 320))
        image.putdata([((x * 7 + y * k) % 256, (y * 3) % 256, (x ^ y) % 256) for y in range(320) for x in range(480)])
        paths.append(Path(folder) / f"pattern-{k}.png")
        image.save(paths[-1])
    return paths


def just_loaded(engine, page_url):
    """The page just loaded, its first-use work not yet done."""
    engine.open(page_url)


def at_once(engine, page_url, paths, fresh_page):
    """The counts of the cards in sight when their text came, and the first
    such card, of the pictures given at once."""
    cards = counted(engine, page_url, paths, fresh_page)
    # A card out of sight paints its pictures only once it comes near
    # sight: only the cards in sight when their text came are counted.
    drawn = [card for card in cards if card.get("inSight") and card.get("pictures") is not None]
    return [card["pictures"] - card["text"] for card in drawn], (drawn[0] if drawn else None)


def measure(name, engine, page_url, runs, fresh_page, folder, trace=False):
    """Lines of the frame counts in one engine (and the traces)."""
    chosen = photo_paths()
    patterns = three_pngs(folder)
    alone, together, three, cold, firsts = [], [], [], [], {}
    for _ in range(runs):
        for _, path in chosen:
            for card in counted(engine, page_url, [path], fresh_page):
                if card.get("pictures") is not None:
                    alone.append(card["pictures"] - card["text"])
        for found, label, paths, opened in (
                (together, "the five photos at once", [path for _, path in chosen], fresh_page),
                (three, "three 480x320 PNGs at once", patterns, fresh_page),
                (cold, "three 480x320 PNGs at once, given as the page loads", patterns, just_loaded)):
            counts, first = at_once(engine, page_url, paths, opened)
            found.extend(counts)
            # The slowest first card is the one traced.
            if first and (label not in firsts or first["pictures"] - first["text"] >
                          firsts[label][0]["pictures"] - firsts[label][0]["text"]):
                firsts[label] = (first, engine.run("return window.velmornTasks || null;"))
    lines = [f"{name}: animation frames from a card's text to its pictures: {', '.join(NAMES)} each alone "
             f"{summary(alone)}; the five at once, each card in sight {summary(together)}; "
             f"three 480x320 PNGs at once {summary(three)}, given as the page loads {summary(cold)}"]
    for label, (first, tasks) in firsts.items():
        lines.append(f"  {label}, the slowest first card: {first['picturesAt'] - first['textAt']:.0f} ms, "
                     f"{first['pictures'] - first['text']} frames")
        if trace:
            lines += trace_lines(tasks, first)
    return lines
