"""What the engines driven by Selenium share: Chromium and WebKit."""
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from engines import SCRIPT_SECONDS, Engine, EngineError, answer_of

# KeyboardEvent.key names of the keys the checks press.
KEYS = {"Tab": Keys.TAB, "Enter": Keys.ENTER, "Escape": Keys.ESCAPE, "Space": Keys.SPACE,
        "ArrowLeft": Keys.ARROW_LEFT, "ArrowRight": Keys.ARROW_RIGHT, "ArrowUp": Keys.ARROW_UP,
        "ArrowDown": Keys.ARROW_DOWN, "Home": Keys.HOME, "End": Keys.END}

INNER_SIZE_SCRIPT = "return [innerWidth, innerHeight];"

# Scrolls an element to the middle of the window and waits until the page
# has drawn it there: what comes into sight may be laid out only then.
SCROLL_TO_SCRIPT = """
const [element, done] = arguments;
element.scrollIntoView({block: 'center', inline: 'center'});
requestAnimationFrame(() => requestAnimationFrame(() => {
  element.scrollIntoView({block: 'center', inline: 'center'});
  requestAnimationFrame(() => done());
}));
"""


class SeleniumEngine(Engine):
    driver = None

    def _driver_started(self, driver):
        self.driver = driver
        driver.set_script_timeout(SCRIPT_SECONDS)
        driver.set_page_load_timeout(SCRIPT_SECONDS)

    def _find(self, selector):
        found = self.driver.find_elements(By.CSS_SELECTOR, selector)
        if not found:
            raise EngineError(f"{self.name}: no element matches {selector}")
        return found[0]

    def open(self, url):
        # A page opened is the window's own, whatever frame was acted in before.
        self.driver.switch_to.default_content()
        self.driver.get(url)

    def give_files(self, paths, selector="#file-input"):
        # Several files are one path a line, as WebDriver defines it.
        self._find(selector).send_keys("\n".join(str(path) for path in paths))

    def _evaluate(self, script, args):
        import json
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];\n" + answer_of(script, "JSON.parse(arguments[0])") +
            ".then(done);", json.dumps(args))

    def click(self, selector):
        element = self._find(selector)
        # Scrolled to, and drawn where it then is, as a person sees it
        # before the click.
        self.driver.execute_async_script(SCROLL_TO_SCRIPT, element)
        element.click()

    def press(self, key):
        ActionChains(self.driver).send_keys(KEYS.get(key, key)).perform()

    def screenshot(self):
        return self.driver.get_screenshot_as_png()

    def set_window_size(self, width, height):
        # WebDriver answers once the window has its new size.
        self.driver.set_window_size(width, height)
        return tuple(self.driver.execute_script(INNER_SIZE_SCRIPT))

    def _quit_driver(self):
        driver, self.driver = self.driver, None
        if driver is None:
            return
        try:
            driver.quit()
        except Exception as error:  # a driver already gone: its processes are ended by pid next
            print(f"{self.name}: the driver did not quit cleanly: {error}", flush=True)
