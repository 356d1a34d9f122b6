"""Headless Chromium under Selenium: offline, with a fresh profile, and
downloads saved to a given folder without asking."""
import os
import shutil

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def find_program(given, variable, names):
    """The path given, else the one in the environment variable, else the
    first of `names` on PATH."""
    for candidate in [given, os.environ.get(variable)] + [shutil.which(name) for name in names]:
        if candidate:
            return candidate
    raise SystemExit(f"cannot find {names[0]}: put it on PATH or set {variable}")


def start(download_dir, profile_dir, chromium=None, chromedriver=None, width=1280, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program(chromium, "VELMORN_CHROMIUM", ["chromium", "chromium-browser"])
    # Without these Chromium reaches for the network: updates, sync, field trials.
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile_dir}",
             f"--window-size={width},{height}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(download_dir),
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    driver_path = find_program(chromedriver, "VELMORN_CHROMEDRIVER", ["chromedriver"])
    driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(download_dir)})
    return driver
