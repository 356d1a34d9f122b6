"""WebKitGTK's MiniBrowser under WebKitWebDriver and Selenium, on an X
display of its own (Xvfb, started here), with a home of its own where it
saves downloads."""
import html
import os
import secrets
import select
import subprocess
import time
from pathlib import Path

from selenium.webdriver.remote.file_detector import UselessFileDetector
from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

import engines
from engines import EngineError
from selenium_engine import SeleniumEngine

MINIBROWSER_FOLDERS = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1", "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1",
                       "/usr/lib/webkit2gtk-4.1", "/usr/libexec/webkit2gtk-4.1"]
# MiniBrowser lists every download in a bar that grows with each, taking
# about 42 px of the window's height a download; after about twenty it
# covers the page. The browser starts afresh at the next page opened after
# this many.
DOWNLOADS_BEFORE_RESTART = 5


def authority_entry(cookie):
    """An X authority file entry that any display and host match, as
    xauth would write it."""
    def field(data):
        return len(data).to_bytes(2, "big") + data
    family_wild = 0xFFFF
    return family_wild.to_bytes(2, "big") + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + field(cookie)


class Display:
    """Xvfb on the first free display, open only to holders of its cookie."""

    def __init__(self, work, xvfb=None):
        self.authority = work / "xauthority"
        self.authority.write_bytes(authority_entry(secrets.token_bytes(16)))
        self.authority.chmod(0o600)
        xvfb = engines.find_program(xvfb, "VELMORN_XVFB", ["Xvfb"])
        read_end, write_end = os.pipe()
        self._log = open(work / "xvfb.log", "wb")
        self.process = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-auth", str(self.authority), "-screen", "0", "1600x1200x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self._log, preexec_fn=engines.die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    self.close()
                    log = (work / "xvfb.log").read_text(errors="replace")[-2000:]
                    raise EngineError(f"webkit: Xvfb did not start a display:\n{log}")
                number += chunk
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


class WebKit(SeleniumEngine):
    name = "webkit"

    def __init__(self, options):
        super().__init__(options)
        self.display = None
        self.service = None
        self._downloads_since_start = 0

    def _environment(self):
        environment = engines.own_environment(self.work)
        # MiniBrowser saves where GLib says downloads go: the XDG download
        # folder of the user's configuration, else the home folder.
        with open(os.path.join(environment["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as dirs:
            dirs.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        environment.update(DISPLAY=self.display.name, XAUTHORITY=str(self.display.authority), GDK_BACKEND="x11",
                           XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="1",
                           # No session bus: nothing to meet a browser of the user's on.
                           DBUS_SESSION_BUS_ADDRESS="disabled:")
        environment.pop("WAYLAND_DISPLAY", None)
        # WebKitGTK gives pages the dark scheme of a dark GTK theme.
        environment.pop("GTK_THEME", None)
        if self.dark:
            environment["GTK_THEME"] = "Adwaita:dark"
        # And prefers-reduced-motion from GTK's own setting.
        gtk = Path(environment["XDG_CONFIG_HOME"]) / "gtk-3.0"
        gtk.mkdir(exist_ok=True)
        (gtk / "settings.ini").write_text(
            f"[Settings]\ngtk-enable-animations={'false' if self.reduced_motion else 'true'}\n")
        return environment

    def _start(self):
        minibrowser = engines.find_program(self.options.get("minibrowser"), "VELMORN_MINIBROWSER", ["MiniBrowser"],
                                           MINIBROWSER_FOLDERS)
        webdriver = engines.find_program(self.options.get("webkitdriver"), "VELMORN_WEBKITDRIVER",
                                         ["WebKitWebDriver"])
        if self.display is None:
            self.display = Display(self.work, self.options.get("xvfb"))
        options = Options()
        options.binary_location = minibrowser
        options.add_argument("--automation")
        # MiniBrowser and its processes end with the driver, which ends with
        # this process however it ends.
        self.service = Service(executable_path=webdriver, env=self._environment(),
                               popen_kw={"preexec_fn": engines.die_with_parent})
        self.service.start()
        self._service = self.service.process.pid
        self._driver_started(RemoteWebDriver(command_executor=self.service.service_url, options=options))
        # The driver runs here: file paths are given as they are, not uploaded.
        self.driver.file_detector = UselessFileDetector()
        self._browser = engines.descendants(self._service)
        self._downloads_since_start = 0
        self.driver.set_window_size(self.width, self.height)

    def _stop(self):
        if self.service is not None:
            processes = engines.descendants(self._service)
            processes.update(engines.still_running(self._browser))
            self._quit_driver()
            try:
                self.service.stop()
            except OSError:
                pass
            self.service = None
            engines.end_processes(processes)

    def _release(self):
        if self.display is not None:
            self.display.close()
            self.display = None

    def open(self, url):
        if self._downloads_since_start >= DOWNLOADS_BEFORE_RESTART:
            self.restart()
        super().open(url)

    def _downloaded(self):
        self._downloads_since_start += 1

    def memory(self):
        return engines.resident_bytes(engines.descendants(self._service))

    # MiniBrowser's window is no narrower than its toolbar, 447 px: a page
    # is shown narrower in a frame of that width, in a page of its own.
    FRAME_PAGE = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>frame</title>'
                  '<style>body {{ margin: 0; }} iframe {{ border: 0; display: block; }}</style></head>'
                  '<body><iframe src="{url}" style="width: {width}px; height: {height}px"></iframe></body></html>')

    def open_at_width(self, url, width, height):
        self.set_window_size(max(width, 1280) + 40, height + 200)
        page = self.work / "frame.html"
        page.write_text(self.FRAME_PAGE.format(url=html.escape(url), width=width, height=height))
        # The frame page's load, which the driver waits for, waits for the frame's.
        self.open(page.as_uri())
        self.driver.switch_to.frame(self._find("iframe"))
        return self.set_page_size(width, height)

    def set_page_size(self, width, height):
        self.driver.switch_to.parent_frame()
        self.run("const frame = document.querySelector('iframe'); frame.style.width = `${args[0]}px`; "
                 "frame.style.height = `${args[1]}px`; return true;", width, height)
        self.driver.switch_to.frame(self._find("iframe"))
        return tuple(self.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); "
                              "return [innerWidth, innerHeight];"))
