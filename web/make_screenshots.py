#!/usr/bin/python3
"""Takes the README's pictures of the page with examples/sunrise.bmp
loaded: the display view (the picture beside what the display shows and
the display running) and the planes view (the planes as stored).

Usage: web/make_screenshots.py [BUILD]   (default build; needs the page
built in BUILD/web, Chromium, chromedriver and Debian's python3-selenium)
"""
import base64
import sys
import tempfile
import time
from pathlib import Path

from selenium.webdriver.common.by import By

TOP = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOP / "web" / "tests"))
import chromium  # noqa: E402


def clip(driver, element, path, margin=12):
    """Saves the part of the page around `element`, at one pixel a CSS pixel."""
    box = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "return {x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height};", element)
    region = {"x": max(box["x"] - margin, 0), "y": max(box["y"] - margin, 0),
              "width": box["width"] + 2 * margin, "height": box["height"] + 2 * margin, "scale": 1}
    shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                  {"format": "png", "clip": region, "captureBeyondViewport": True})
    path.write_bytes(base64.b64decode(shot["data"]))
    print(f"wrote {path}")


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else TOP / "build"
    with tempfile.TemporaryDirectory(prefix="velmorn-shots-") as work:
        driver = chromium.start(Path(work), Path(work) / "profile", width=1100, height=1400)
        try:
            driver.get((build / "web" / "velmorn.html").resolve().as_uri())
            driver.find_element(By.ID, "file-input").send_keys(str(TOP / "examples" / "sunrise.bmp"))
            card = driver.find_element(By.CSS_SELECTOR, "article.result")
            while card.get_attribute("data-drawn") != "true":
                time.sleep(0.05)
            # A still picture: the animation stopped on plane 3.
            animated = card.find_element(By.CSS_SELECTOR, "canvas.animated")
            while animated.get_attribute("data-plane") != "3":
                driver.execute_script("document.getElementById('step').click()")
            top_down_to(driver, card.find_element(By.CSS_SELECTOR, ".c-array-box"), TOP / "docs" / "web-display.png")
            clip(driver, card.find_element(By.CSS_SELECTOR, ".planes-view"), TOP / "docs" / "web-planes.png")
        finally:
            driver.quit()


def top_down_to(driver, end, path):
    """The page from its top down to `end`: the controls and the display view."""
    bottom = driver.execute_script("const r = arguments[0].getBoundingClientRect(); return r.bottom + scrollY;", end)
    width = driver.execute_script("return document.documentElement.clientWidth;")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": width, "height": bottom + 12, "scale": 1}})
    path.write_bytes(base64.b64decode(shot["data"]))
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
