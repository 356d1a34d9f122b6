"""One small interface to a browser engine, so that the page's checks are
written once and run in Chromium, Firefox and WebKit alike.

`start(name, options)` starts one, `name` one of NAMES, and gives an Engine:

  name                        "chromium", "firefox" or "webkit"
  downloads                   the folder where the browser saves downloads
  open(url)                   loads `url` in the one tab and waits for its load event
  give_files(paths, selector="#file-input")
                              hands the files, by absolute path, to the file
                              input as the browser's own file chooser does,
                              which fires its input and change events
  run(script, *args)          runs `script`, the body of an async function of
                              `args` (the list of JSON values given), in the
                              page; returns its value, through JSON (undefined
                              comes back as None); a throw in the page raises
                              ScriptError with its message and stack
  click(selector)             a real pointer click on the first element matching
                              the CSS selector, scrolled into view first
  press(key)                  a real key press sent to the focused element: a
                              key name as in KeyboardEvent.key ("Tab", "Enter",
                              "ArrowRight", ...) or one character
  focus(selector)             focuses the first element matching the selector
  wait_for_download(seconds=60) -> (name, bytes)
                              the next download to finish since the last one
                              taken, as its file name and bytes; the file is
                              then deleted, so that the same name can come again
  link_bytes(selector) -> bytes
                              the bytes behind the href of the first link
                              matching the selector (a blob: URL), fetched in
                              the page: no download, no file on disk
  screenshot() -> bytes         a PNG of the viewport as the page shows it now,
                              one pixel a CSS pixel where devicePixelRatio is 1
  set_window_size(width, height) -> (innerWidth, innerHeight)
                              resizes the window, or the viewport where the
                              engine has no window; returns what the page then
                              measures, which may be wider than asked where
                              the engine has a smallest window
  page_errors() -> [text]     the page's console errors and uncaught errors since
                              the last call, as far as the engine tells them
                              (WebKit's driver tells none: the page's own count
                              of what it did not expect stands in there)
  prefer_dark(dark)           makes the pages opened from now on see
                              prefers-color-scheme: dark (or light): Chromium
                              by emulation, Firefox and WebKit by a browser
                              started afresh with their own setting (Firefox's
                              preference, WebKitGTK's GTK_THEME), after which
                              no page is loaded
  prefer_reduced_motion(reduce)
                              the same for prefers-reduced-motion: reduce (Firefox
                              by its preference, WebKitGTK by GTK's setting
                              gtk-enable-animations)
  open_at_width(url, width, height) -> (innerWidth, innerHeight)
                              loads `url` where its window is width x height,
                              which may be narrower than the engine's smallest
                              window: then the page is in a frame of that
                              size in a page of its own, and every call after
                              (run, give_files, click, ...) acts in the frame
                              until the next open
  set_page_size(width, height) -> (innerWidth, innerHeight)
                              resizes what open_at_width opened
  memory() -> bytes or None   resident bytes of every process of the browser,
                              after a garbage collection where the engine can
                              be asked for one; None where it cannot be measured
  collects_garbage            whether memory() collects garbage first
  keys_activate_buttons       whether press("Enter") or press(" ") on a focused
                              button clicks it, as a user's key press does
  restart()                   a fresh browser: new profile, empty downloads
                              folder, no page loaded
  quit()                      closes the browser and every process it started,
                              and removes its temporary folder; quit_all()
                              quits every engine not yet quit

Every engine runs headless or on a display of its own, with a fresh
profile, home and downloads folder in one temporary folder, and saves
downloads without asking. Waits fail with EngineError, naming what did not
happen.
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WAIT_SECONDS = 60
# Longest a script in the page may take; waits inside scripts are shorter
# and fail with their own message first.
SCRIPT_SECONDS = 300

NAMES = ("chromium", "firefox", "webkit")


class ScriptError(AssertionError):
    """A script run in the page threw."""


class EngineError(RuntimeError):
    """The engine could not do what it was asked."""


def find_program(given, variable, names, folders=()):
    """The path given, else the one in the environment variable, else the
    first of `names` on PATH or in `folders`."""
    if given:
        return given
    if os.environ.get(variable):
        return os.environ[variable]
    for name in names:
        found = shutil.which(name) or next(
            (str(Path(folder) / name) for folder in folders if os.access(Path(folder) / name, os.X_OK)), None)
        if found:
            return found
    raise EngineError(f"cannot find {names[0]}: put it on PATH or set {variable}")


# --------------------------------------------------------------- processes

def _parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # The command name is in parentheses and may hold spaces.
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def _start_time(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def descendants(pid):
    """{pid: start time} of every living process under `pid`, and `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = _parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent, []).append(int(entry))
    found = {}
    pending = [pid]
    while pending:
        current = pending.pop()
        started = _start_time(current)
        if started is not None and current not in found:
            found[current] = started
            pending.extend(children.get(current, []))
    return found


def still_running(processes):
    """Every living process of a {pid: start time} map, and every process
    under them. A pid whose start time differs is another process by now,
    and is left out with whatever runs under it."""
    found = {}
    for pid, started in processes.items():
        if _start_time(pid) == started:
            found.update(descendants(pid))
    return found


def resident_bytes(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def end_processes(processes, grace=5.0):
    """Ends the processes of a {pid: start time} map that still run, first
    asking, then killing. A pid whose start time differs is another process
    by now, and is left alone."""
    def alive():
        return [pid for pid, started in processes.items() if _start_time(pid) == started
                and not _is_zombie(pid)]
    for pid in alive():
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    deadline = time.monotonic() + grace
    while alive() and time.monotonic() < deadline:
        time.sleep(0.05)
    for pid in alive():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def die_with_parent():
    """For preexec_fn: the child gets SIGTERM when this process dies,
    however it dies."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Reaper:
    """A watcher for the case where this process is killed outright, with no
    chance to clean up: it then kills the process groups it was told of (a
    driver started in a session of its own, whose browser would outlive it)
    and removes a temporary folder. `close` says all ended well."""

    SCRIPT = """
import os, shutil, signal, sys, time
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
groups = set()
for line in sys.stdin:
    word, _, value = line.strip().partition(" ")
    if word == "done":
        sys.exit(0)
    elif word == "group":
        groups.add(int(value))
    elif word == "forget":
        groups.discard(int(value))
for group in groups:
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass
# What the killed processes had open goes with them, a moment later.
for _ in range(5):
    time.sleep(0.5)
    shutil.rmtree(sys.argv[1], ignore_errors=True)
    if not os.path.exists(sys.argv[1]):
        break
"""

    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, "-c", self.SCRIPT, str(folder)], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, start_new_session=True)

    def _say(self, line):
        try:
            self.process.stdin.write(line.encode() + b"\n")
            self.process.stdin.flush()
        except (OSError, ValueError):  # the watcher gone, or closed already
            pass

    def watch_group(self, group):
        self._say(f"group {group}")

    def forget_group(self, group):
        self._say(f"forget {group}")

    def close(self):
        self._say("done")
        try:
            self.process.stdin.close()
        except (OSError, ValueError):
            pass
        self.process.wait()


# ------------------------------------------------------------------ scripts

# The bytes behind a link, read in the page as base64.
LINK_BYTES_SCRIPT = """
const link = document.querySelector(args[0]);
if (!link) throw new Error(`no element matches ${args[0]}`);
if (!link.href) throw new Error(`${args[0]} has no href`);
const response = await fetch(link.href);
const bytes = new Uint8Array(await response.arrayBuffer());
let text = '';
for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
return btoa(text);
"""

FOCUS_SCRIPT = """
const target = document.querySelector(args[0]);
if (!target) throw new Error(`no element matches ${args[0]}`);
target.focus();
return document.activeElement === target;
"""


def answer_of(script, args_expression):
    """A JavaScript expression: the promise of JSON text {"value": ...} or
    {"error": ...} of running `script`, the body of an async function, on
    the arguments that `args_expression` gives."""
    return ("(async (args) => {\n" + script + "\n})(" + args_expression + ").then(\n"
            "  (value) => JSON.stringify({value: value === undefined ? null : value}),\n"
            "  (error) => JSON.stringify({error: error && error.stack ? `${error}\\n${error.stack}` : String(error)}))")


# Files that a browser writes while a download is under way.
PARTIAL_SUFFIXES = (".crdownload", ".part", ".download", ".wkdownload")


class Engine:
    """What every engine shares: the temporary folder, downloads, and the
    calls that are scripts in the page."""
    name = None
    collects_garbage = False
    keys_activate_buttons = True

    def __init__(self, options):
        self.options = options
        self.work = Path(tempfile.mkdtemp(prefix=f"velmorn-{self.name}-"))
        self.reaper = Reaper(self.work)
        self.downloads = self.work / "downloads"
        self.downloads.mkdir()
        self.width, self.height = 1280, 1000
        self.dark = False
        self.reduced_motion = False
        self._quit = False
        RUNNING.append(self)

    # Each engine defines these.
    def _start(self):
        raise NotImplementedError

    def _stop(self):
        raise NotImplementedError

    def open(self, url):
        raise NotImplementedError

    def give_files(self, paths, selector="#file-input"):
        raise NotImplementedError

    def _evaluate(self, script, args):
        """Runs `script` on `args` in the page and gives the JSON text of
        its answer, as answer_of makes it."""
        raise NotImplementedError

    def click(self, selector):
        raise NotImplementedError

    def press(self, key):
        raise NotImplementedError

    def screenshot(self):
        raise NotImplementedError

    def set_window_size(self, width, height):
        raise NotImplementedError

    def memory(self):
        return None

    def page_errors(self):
        return []

    def prefer_dark(self, dark):
        if dark != self.dark:
            self.dark = dark
            self.restart()

    def prefer_reduced_motion(self, reduce):
        if reduce != self.reduced_motion:
            self.reduced_motion = reduce
            self.restart()

    def open_at_width(self, url, width, height):
        self.set_window_size(width, height)
        self.open(url)
        return self.set_page_size(width, height)

    def set_page_size(self, width, height):
        return self.set_window_size(width, height)

    # Shared.
    def run(self, script, *args):
        answer = json.loads(self._evaluate(script, list(args)))
        if "error" in answer:
            raise ScriptError(f"{self.name}: a script in the page threw: {answer['error']}")
        return answer["value"]

    def focus(self, selector):
        if not self.run(FOCUS_SCRIPT, selector):
            raise EngineError(f"{self.name}: {selector} does not take the focus")

    def link_bytes(self, selector):
        return base64.b64decode(self.run(LINK_BYTES_SCRIPT, selector))

    def wait_for_download(self, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        seen = None
        while True:
            entries = list(self.downloads.iterdir())
            partial = [p for p in entries if p.name.endswith(PARTIAL_SUFFIXES)]
            done = sorted((p.stat().st_mtime_ns, p.name, p.stat().st_size) for p in entries
                          if p not in partial and p.is_file())
            # Finished: nothing under way, and the oldest file as it was at
            # the last look (a browser may make the file before its partial
            # one, and fill it at the end).
            if done and not partial and done[0] == seen:
                found = self.downloads / seen[1]
                data = found.read_bytes()
                found.unlink()
                self._downloaded()
                return found.name, data
            seen = done[0] if done and not partial else None
            if time.monotonic() > deadline:
                raise EngineError(f"{self.name}: no download finished in {seconds} s in {self.downloads} "
                                  f"(there: {sorted(p.name for p in entries) or 'nothing'})")
            time.sleep(0.05)

    def _downloaded(self):
        pass

    def _release(self):
        """Frees what outlives a restart, once the browser is stopped."""

    def _fresh_folder(self, name):
        folder = self.work / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        return folder

    def restart(self):
        self._stop()
        shutil.rmtree(self.downloads, ignore_errors=True)
        self.downloads.mkdir()
        self._start()

    def quit(self):
        if self._quit:
            return
        self._quit = True
        try:
            try:
                self._stop()
            finally:
                self._release()
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
            self.reaper.close()
            if self in RUNNING:
                RUNNING.remove(self)


# Every engine not yet quit, for quit_all at the end of a run however it ends.
RUNNING = []


def quit_all():
    for engine in list(RUNNING):
        try:
            engine.quit()
        except Exception as error:  # the others still get their turn
            print(f"{engine.name} did not quit cleanly: {error}", flush=True)


def start(name, options):
    """A started engine. `options` has the paths given on the command line
    (chromium, chromedriver, firefox, node, minibrowser, webkitdriver, xvfb),
    any of them None."""
    if name == "chromium":
        import chromium
        engine = chromium.Chromium(options)
    elif name == "firefox":
        import firefox
        engine = firefox.Firefox(options)
    elif name == "webkit":
        import webkit
        engine = webkit.WebKit(options)
    else:
        raise EngineError(f"no engine named {name}: one of {', '.join(NAMES)}")
    try:
        engine._start()
    except BaseException:
        engine.quit()
        raise
    return engine


def own_environment(work):
    """Environment for a browser that touches nothing of the user's: a home,
    configuration, caches and temporary files of its own in `work`."""
    home = work / "home"
    for folder in (home, home / ".config", home / ".cache", home / ".local" / "share", work / "tmp"):
        folder.mkdir(parents=True, exist_ok=True)
    environment = dict(os.environ)
    environment.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
                       XDG_DATA_HOME=str(home / ".local" / "share"), TMPDIR=str(work / "tmp"))
    return environment
