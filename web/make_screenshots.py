#!/usr/bin/python3
"""Takes the user guide's pictures of the page: a PNG larger than the display
fitted to it in eight tones (docs/web-fit.png), the same picture as one
plane at the default threshold and dither (docs/web-threshold.png), and the planes of
examples/sunrise.bmp as stored (docs/web-planes.png). The PNG is drawn
here, a landscape of 480x320 with soft edges, as a photo would have.

Usage: web/make_screenshots.py [BUILD]   (default build; needs the page
built in BUILD/web, Chromium, chromedriver, Debian's python3-selenium and
python3-pil)
"""
import base64
import math
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter
from selenium.webdriver.common.by import By

TOP = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOP / "web" / "tests"))
import chromium  # noqa: E402


def draw_landscape(path):
    """A lighthouse on a headland under an evening sky, drawn at four times
    its size and scaled down, so its edges are soft."""
    width, height, scale = 480, 320, 4
    image = Image.new("RGB", (width * scale, height * scale))
    pen = ImageDraw.Draw(image)
    for y in range(height * scale):
        t = y / (height * scale)
        pen.line([(0, y), (width * scale, y)], fill=(int(40 + 180 * t), int(60 + 120 * t), int(140 + 60 * t)))
    s = scale
    pen.ellipse([330 * s, 60 * s, 400 * s, 130 * s], fill=(255, 236, 170))
    pen.rectangle([0, 230 * s, width * s, height * s], fill=(30, 70, 110))
    hill = [(0, 230 * s)] + [(x * s, (200 - 50 * math.sin(x / 70)) * s) for x in range(0, 300, 5)] + [(300 * s, 235 * s)]
    pen.polygon(hill + [(0, height * s)], fill=(50, 90, 40))
    pen.polygon([(140 * s, 175 * s), (170 * s, 175 * s), (162 * s, 70 * s), (148 * s, 70 * s)], fill=(235, 235, 230))
    for band in (95, 135):
        pen.rectangle([146 * s, band * s, 166 * s, (band + 12) * s], fill=(180, 30, 30))
    pen.rectangle([144 * s, 52 * s, 166 * s, 70 * s], fill=(250, 220, 90))
    pen.polygon([(142 * s, 52 * s), (168 * s, 52 * s), (155 * s, 38 * s)], fill=(60, 40, 40))
    image = image.filter(ImageFilter.GaussianBlur(scale / 2)).resize((width, height), Image.LANCZOS)
    image.save(path)


def clip(driver, top, bottom, path):
    """Saves the page from `top` to `bottom` (elements), the page's whole
    width, at one pixel a CSS pixel."""
    box = driver.execute_script(
        "window.scrollTo(0, 0); const [a, b] = arguments; const r = a.getBoundingClientRect(), s = b.getBoundingClientRect();"
        "return {y: r.top + scrollY, bottom: s.bottom + scrollY, width: document.documentElement.clientWidth};",
        top, bottom)
    region = {"x": 0, "y": max(box["y"] - 12, 0), "width": box["width"],
              "height": box["bottom"] - box["y"] + 24, "scale": 1}
    shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                  {"format": "png", "clip": region, "captureBeyondViewport": True})
    path.write_bytes(base64.b64decode(shot["data"]))
    print(f"wrote {path}")


def wait_drawn(driver, after=0):
    """The card once drawn and settled at a version of its model later
    than `after`."""
    card = driver.find_element(By.CSS_SELECTOR, "article.result")
    while card.get_attribute("data-drawn") != "true" or int(card.get_attribute("data-version") or 0) <= after:
        time.sleep(0.05)
    return card


def version_of(card):
    return int(card.get_attribute("data-version"))


def stop_on_plane(driver, card, plane):
    animated = card.find_element(By.CSS_SELECTOR, "canvas.animated")
    while animated.get_attribute("data-plane") != str(plane):
        driver.execute_script("document.getElementById('step').click()")


def set_control(driver, control, value):
    driver.execute_script(
        "const c = document.getElementById(arguments[0]); c.value = arguments[1];"
        "c.dispatchEvent(new Event('input')); c.dispatchEvent(new Event('change'));", control, value)


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else TOP / "build"
    with tempfile.TemporaryDirectory(prefix="velmorn-shots-") as work:
        picture = Path(work) / "lighthouse.png"
        draw_landscape(picture)
        driver = chromium.start(Path(work), Path(work) / "profile", width=1100, height=1400)
        try:
            driver.get((build / "web" / "velmorn.html").resolve().as_uri())
            driver.find_element(By.ID, "file-input").send_keys(str(picture))
            card = wait_drawn(driver)
            stop_on_plane(driver, card, 3)
            top = driver.find_element(By.CSS_SELECTOR, "section.files")
            clip(driver, top, card.find_element(By.CSS_SELECTOR, ".actions"), TOP / "docs" / "web-fit.png")

            fitted = version_of(card)
            set_control(driver, "tones", "one")
            card = wait_drawn(driver, after=fitted)
            clip(driver, driver.find_element(By.ID, "prepare-controls"), card.find_element(By.CSS_SELECTOR, ".actions"),
                 TOP / "docs" / "web-threshold.png")

            driver.find_element(By.ID, "clear").click()
            driver.find_element(By.ID, "file-input").send_keys(str(TOP / "examples" / "sunrise.bmp"))
            card = wait_drawn(driver)
            planes = card.find_element(By.CSS_SELECTOR, ".planes-view")
            clip(driver, planes, planes, TOP / "docs" / "web-planes.png")
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
