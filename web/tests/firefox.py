"""Headless Firefox driven by puppeteer-core over WebDriver BiDi, through
firefox_bridge.mjs: a node process spoken to in JSON lines. puppeteer-core
comes from web/node_modules (`npm ci --prefix web`)."""
import base64
import json
import os
import select
import subprocess
import time
from pathlib import Path

import engines
from engines import Engine, EngineError, answer_of

BRIDGE = Path(__file__).resolve().parent / "firefox_bridge.mjs"
# Launching, and the longest script, with room to spare.
ANSWER_SECONDS = engines.SCRIPT_SECONDS + 30


class Firefox(Engine):
    name = "firefox"
    # The key events of puppeteer's Firefox (WebDriver BiDi input actions)
    # reach the page, trusted, as keydown, keypress and keyup, and move the
    # focus with Tab, and step a range with the arrows; but no button or
    # checkbox acts on Enter or Space, headless or not.
    keys_activate_buttons = False

    def __init__(self, options):
        super().__init__(options)
        self.bridge = None
        self._browser = {}
        self._group = None
        self._buffer = b""
        self._next_id = 1

    def _start(self):
        firefox = engines.find_program(self.options.get("firefox"), "VELMORN_FIREFOX", ["firefox-esr", "firefox"])
        node = engines.find_program(self.options.get("node"), "VELMORN_NODE", ["node", "nodejs"])
        self._log = open(self.work / "bridge.log", "wb")
        environment = engines.own_environment(self.work)
        environment["MOZ_CRASHREPORTER_DISABLE"] = "1"
        # The bridge, and through it the browser, end when this process does.
        self.bridge = subprocess.Popen([node, str(BRIDGE)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=self._log, cwd=BRIDGE.parent, preexec_fn=engines.die_with_parent)
        self._buffer = b""
        answer = self._ask("launch", executable=firefox, profile=str(self._fresh_folder("profile")),
                           downloads=str(self.downloads), environment=environment, dark=self.dark,
                           reducedMotion=self.reduced_motion,
                           width=self.width, height=self.height)
        pid = answer.get("pid")
        self._browser = engines.descendants(pid) if pid else {}
        # puppeteer starts the browser in a process group of its own.
        self._group = pid if pid and os.getpgid(pid) == pid else None
        if self._group:
            self.reaper.watch_group(self._group)

    def _stop(self):
        bridge, self.bridge = self.bridge, None
        if bridge is None:
            return
        processes = engines.still_running(self._browser)
        try:
            if bridge.poll() is None:
                self._ask_bridge(bridge, "quit", seconds=30)
        except (EngineError, OSError) as error:
            print(f"firefox: the bridge did not quit cleanly: {error}", flush=True)
        try:
            bridge.stdin.close()
            bridge.wait(timeout=15)
        except (OSError, subprocess.TimeoutExpired):
            bridge.kill()
            bridge.wait()
        bridge.stdout.close()
        engines.end_processes(processes)
        if self._group:
            self.reaper.forget_group(self._group)
            self._group = None
        self._log.close()

    def _ask(self, command, seconds=ANSWER_SECONDS, **fields):
        if self.bridge is None:
            raise EngineError("firefox: the browser is not running")
        return self._ask_bridge(self.bridge, command, seconds, **fields)

    def _ask_bridge(self, bridge, command, seconds=ANSWER_SECONDS, **fields):
        request_id = self._next_id
        self._next_id += 1
        bridge.stdin.write((json.dumps({"id": request_id, "command": command, **fields}) + "\n").encode())
        bridge.stdin.flush()
        deadline = time.monotonic() + seconds
        while True:
            line, newline, rest = self._buffer.partition(b"\n")
            if newline:
                self._buffer = rest
                answer = json.loads(line)
                if answer.get("id") != request_id:
                    raise EngineError(f"firefox: an answer to another request: {line[:200]!r}")
                if "error" in answer:
                    raise EngineError(f"firefox: {command} failed: {answer['error']}")
                return answer["result"]
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineError(f"firefox: no answer to {command} in {seconds} s{self._log_tail()}")
            ready, _, _ = select.select([bridge.stdout], [], [], min(left, 1.0))
            if ready:
                chunk = os.read(bridge.stdout.fileno(), 1 << 20)
                if not chunk:
                    raise EngineError(f"firefox: the bridge ended while asked to {command}{self._log_tail()}")
                self._buffer += chunk

    def _log_tail(self):
        try:
            self._log.flush()
            text = (self.work / "bridge.log").read_text(errors="replace").strip()
        except OSError:
            return ""
        return f"; the bridge said:\n{text[-3000:]}" if text else ""

    def open(self, url):
        self._ask("open", url=url)

    def give_files(self, paths, selector="#file-input"):
        self._ask("files", selector=selector, paths=[str(path) for path in paths])

    def _evaluate(self, script, args):
        return self._ask("evaluate", expression=answer_of(script, json.dumps(args)))

    def click(self, selector):
        self._ask("click", selector=selector)

    def press(self, key):
        self._ask("press", key=key)

    def screenshot(self):
        return base64.b64decode(self._ask("screenshot"))

    def set_window_size(self, width, height):
        # Headless Firefox has no window: the viewport is the size.
        self._ask("size", width=width, height=height)
        return tuple(self.run("return [innerWidth, innerHeight];"))

    def page_errors(self):
        return self._ask("errors")

    # puppeteer asks for another colour scheme over CDP only, which
    # Firefox under WebDriver BiDi does not speak: the browser is started
    # with a preference instead (prefer_dark).

    def memory(self):
        return engines.resident_bytes(engines.still_running(self._browser)) if self._browser else None
