// Firefox under puppeteer-core (WebDriver BiDi), driven by firefox.py over
// JSON lines: each line on standard input is one request
//   {"id": 1, "command": "open", ...}
// and each line on standard output the answer to one,
//   {"id": 1, "result": ...}  or  {"id": 1, "error": "message"}.
// Requests are answered one at a time, in order. The first must be
// "launch"; "quit", or standard input closing (firefox.py ended, however it
// ended), closes the browser and ends this bridge.
import { createInterface } from 'node:readline';
import process from 'node:process';
import puppeteer from 'puppeteer-core';

let browser = null;
let page = null;
// The page's console errors and uncaught errors since they were last asked for.
let pageErrors = [];

function send(answer) {
  process.stdout.write(JSON.stringify(answer) + '\n');
}

async function element(selector) {
  const found = await page.$(selector);
  if (!found) throw new Error(`no element matches ${selector}`);
  return found;
}

const commands = {
  async launch({ executable, profile, downloads, environment, width, height, dark, reducedMotion }) {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: executable,
      headless: true,
      userDataDir: profile,
      env: environment,
      // firefox.py and standard input decide when the browser ends.
      handleSIGINT: false,
      handleSIGTERM: false,
      handleSIGHUP: false,
      args: [`--width=${width}`, `--height=${height}`],
      extraPrefsFirefox: {
        // Downloads go to the given folder, without a dialog or a panel.
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.alwaysOpenPanel': false,
        'browser.download.panel.shown': true,
        'browser.download.manager.showWhenStarting': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
        // Nothing reaches for the network.
        'app.update.enabled': false,
        'browser.safebrowsing.downloads.enabled': false,
        'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false,
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'toolkit.telemetry.enabled': false,
        // The colour scheme pages see: 0 dark, 1 light.
        'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1,
        // Whether pages see prefers-reduced-motion: reduce.
        'ui.prefersReducedMotion': reducedMotion ? 1 : 0,
      },
    });
    const pages = await browser.pages();
    page = pages.length > 0 ? pages[0] : await browser.newPage();
    page.setDefaultTimeout(120_000);
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => pageErrors.push(`uncaught: ${error.message || error}`));
    await page.setViewport({ width, height });
    return { pid: browser.process() ? browser.process().pid : null };
  },

  async open({ url }) {
    await page.goto(url, { waitUntil: 'load' });
    return null;
  },

  async files({ selector, paths }) {
    const input = await element(selector);
    await input.uploadFile(...paths);
    return null;
  },

  // The value of a JavaScript expression in the page, once it settles: a
  // promise is waited for.
  async evaluate({ expression }) {
    return await page.evaluate(expression);
  },

  // Scrolled to, and drawn where it then is, as a person sees it before
  // the click: what comes into sight may be laid out only then.
  async click({ selector }) {
    const target = await element(selector);
    await target.evaluate(async (node) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      node.scrollIntoView({ block: 'center', inline: 'center' });
      await frame();
      await frame();
      node.scrollIntoView({ block: 'center', inline: 'center' });
      await frame();
    });
    await target.click();
    return null;
  },

  async press({ key }) {
    await page.keyboard.press(key);
    return null;
  },

  // The viewport as the page shows it, a PNG in base64.
  async screenshot() {
    return await page.screenshot({ type: 'png', encoding: 'base64' });
  },

  async size({ width, height }) {
    await page.setViewport({ width, height });
    return null;
  },

  async errors() {
    const found = pageErrors;
    pageErrors = [];
    return found;
  },

  async quit() {
    await closeBrowser();
    return null;
  },
};

async function closeBrowser() {
  const closing = browser;
  browser = null;
  page = null;
  if (closing) await closing.close();
}

// Stopped from outside (firefox.py gone, a time limit): the browser, which
// runs in a process group of its own, ends at once with the bridge.
for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
  process.on(signal, () => {
    const child = browser && browser.process();
    if (child && child.exitCode === null) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch (error) {
        child.kill('SIGKILL');
      }
    }
    process.exit(1);
  });
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (line.trim() === '') continue;
  let request;
  try {
    request = JSON.parse(line);
  } catch (error) {
    send({ id: null, error: `not a JSON request: ${line.slice(0, 80)}` });
    continue;
  }
  const run = commands[request.command];
  if (!run) {
    send({ id: request.id, error: `no such command: ${request.command}` });
    continue;
  }
  if (request.command !== 'launch' && request.command !== 'quit' && page === null) {
    send({ id: request.id, error: 'the browser is not running' });
    continue;
  }
  try {
    send({ id: request.id, result: await run(request) });
  } catch (error) {
    send({ id: request.id, error: String(error && error.stack ? error.stack : error) });
  }
  if (request.command === 'quit') break;
}
await closeBrowser().catch(() => {});
process.exit(0);
