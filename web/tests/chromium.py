"""Headless Chromium under Selenium: offline, with a fresh profile, and
downloads saved to a given folder without asking. `start` gives a bare
Selenium driver (for web/make_screenshots.py); `Chromium` is the engine of
the page's tests."""
import os
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

import engines
from selenium_engine import SeleniumEngine


def find_program(given, variable, names):
    return engines.find_program(given, variable, names, folders=["/usr/lib/chromium"])


def start(download_dir, profile_dir, chromium=None, chromedriver=None, width=1280, height=1000, environment=None,
          own_session=False):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program(chromium, "VELMORN_CHROMIUM", ["chromium", "chromium-browser"])
    # Without these Chromium reaches for the network: updates, sync, field trials.
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile_dir}",
             f"--window-size={width},{height}"]
    # Chromium will not run as root with its sandbox.
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    # The page's console errors and uncaught errors, for the tests to see.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.add_experimental_option("prefs", {
        "download.default_directory": str(download_dir),
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    driver_path = find_program(chromedriver, "VELMORN_CHROMEDRIVER", ["chromedriver"])
    # In a session of its own the driver and the browser are one process
    # group, which a Reaper can end.
    popen = {"start_new_session": True} if own_session else {}
    driver = webdriver.Chrome(service=Service(executable_path=driver_path, env=environment, popen_kw=popen),
                              options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(download_dir)})
    return driver


class Chromium(SeleniumEngine):
    name = "chromium"
    collects_garbage = True
    _last_download = float("-inf")

    def _start(self):
        profile = self._fresh_folder("profile")
        # Its crash reports and caches go to a home of its own too.
        self._driver_started(start(self.downloads, profile, self.options.get("chromium"),
                                   self.options.get("chromedriver"), self.width, self.height,
                                   environment=engines.own_environment(self.work), own_session=True))
        self._service = self.driver.service.process.pid
        self._emulate_media()
        # Chromium outlives its driver: should this process be killed, the
        # reaper ends the driver's process group, the browser's too.
        self.reaper.watch_group(self._service)
        self._browser = engines.descendants(self._service)

    def _stop(self):
        if self.driver is None:
            return
        processes = engines.descendants(self._service)
        processes.update(engines.still_running(self._browser))
        self._quit_driver()
        engines.end_processes(processes)
        self.reaper.forget_group(self._service)

    # Of downloads started a tenth of a second apart Chromium silently drops
    # every eleventh; 0.4 s apart, it dropped none of 30.
    DOWNLOAD_SPACING = 0.5

    def click(self, selector):
        wait = self._last_download + self.DOWNLOAD_SPACING - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        super().click(selector)

    def _downloaded(self):
        self._last_download = time.monotonic()

    def page_errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def prefer_dark(self, dark):
        self.dark = dark
        self._emulate_media()

    def prefer_reduced_motion(self, reduce):
        self.reduced_motion = reduce
        self._emulate_media()

    def _emulate_media(self):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
            {"name": "prefers-color-scheme", "value": "dark" if self.dark else "light"},
            {"name": "prefers-reduced-motion", "value": "reduce" if self.reduced_motion else "no-preference"}]})

    def memory(self):
        self.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
        return engines.resident_bytes(engines.descendants(self._service))
