// The page's browsers behind one small interface, so that one suite runs in
// each engine: Chromium through playwright-core, Firefox ESR through
// puppeteer-core over WebDriver BiDi, and WebKitGTK through WebKitWebDriver
// driving a window of our own (webkit-window.py). A page goes to an
// address, runs a function in itself (`evaluate`) or a script that the
// test brings (`inject`, past the page's policy), is clicked and typed at,
// and keeps the errors its console reported and, where the engine tells,
// the origins it asked for.
import { spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';

/** Starts an engine: 'chromium', 'firefox' or 'webkit'. */
export async function launch(name) {
  return { chromium, firefox, webkit }[name]();
}

const defaults = { width: 1280, height: 860, locale: 'en-GB', scheme: 'light' };

/**
 * A page of playwright-core or puppeteer-core, which name their events and
 * calls alike, behind the suite's interface: its console's errors and the
 * origins it asks for are kept from the start.
 */
function driven(page, { press, close }) {
  const errors = [];
  const hosts = new Set();
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => hosts.add(request.url().startsWith('data:') ? 'data:' : new URL(request.url()).origin));
  return {
    errors,
    hosts,
    goto: (url) => page.goto(url).then(() => undefined),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    inject: (source) => page.evaluate(source),
    click: (selector) => page.click(selector),
    press,
    screenshot: (path) => page.screenshot({ path }),
    url: async () => page.url(),
    close,
  };
}

const languagesOf = (locale) => [locale, locale.split('-')[0]].join(',');

async function chromium() {
  const { chromium: browserType } = await import('playwright-core');
  const browser = await browserType.launch({
    executablePath: process.env.OSOBA_CHROMIUM,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run'],
  });
  return {
    name: 'chromium',
    async open(options = {}) {
      const { width, height, locale, scheme } = { ...defaults, ...options };
      const context = await browser.newContext({ viewport: { width, height }, locale, colorScheme: scheme });
      const page = await context.newPage();
      return driven(page, { press: (key) => page.keyboard.press(key), close: () => context.close() });
    },
    close: () => browser.close(),
  };
}

async function firefox() {
  const { default: puppeteer } = await import('puppeteer-core');
  // Firefox takes the reader's languages and colour scheme as preferences,
  // so there is one browser for each pair that the suite asks for.
  const browsers = new Map();
  const browserFor = (locale, scheme) => {
    const key = `${locale} ${scheme}`;
    if (!browsers.has(key)) {
      browsers.set(key, puppeteer.launch({
        browser: 'firefox',
        protocol: 'webDriverBiDi',
        executablePath: process.env.OSOBA_FIREFOX,
        headless: true,
        extraPrefsFirefox: {
          'intl.accept_languages': languagesOf(locale),
          'layout.css.prefers-color-scheme.content-override': scheme === 'dark' ? 0 : 1,
        },
      }));
    }
    return browsers.get(key);
  };
  return {
    name: 'firefox',
    async open(options = {}) {
      const { width, height, locale, scheme } = { ...defaults, ...options };
      const page = await (await browserFor(locale, scheme)).newPage();
      await page.setViewport({ width, height });
      return driven(page, {
        async press(key) {
          const [modifier, pressed] = key.includes('+') ? key.split('+') : [null, key];
          if (modifier) await page.keyboard.down(modifier);
          await page.keyboard.press(pressed === 'Space' ? ' ' : pressed);
          if (modifier) await page.keyboard.up(modifier);
        },
        close: () => page.close(),
      });
    },
    async close() {
      for (const browser of browsers.values()) await (await browser).close();
    },
  };
}

// WebDriver's codes for the keys the suite presses.
const KEYS = { Tab: '\uE004', Shift: '\uE008', Control: '\uE009', Escape: '\uE00C', Enter: '\uE007', Space: '\uE00D', ArrowLeft: '\uE012', ArrowRight: '\uE014', ArrowDown: '\uE015' };

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function webkit() {
  const window = fileURLToPath(new URL('webkit-window.py', import.meta.url));
  return {
    name: 'webkit',
    // A driver and a window of its own for every page: WebKitWebDriver
    // holds one session at a time.
    async open(options = {}) {
      const { width, height, locale, scheme } = { ...defaults, ...options };
      const port = await freePort();
      // In a process group of its own, so that the window it starts ends with it.
      const driver = spawn(process.env.OSOBA_WEBKIT_DRIVER, [`--port=${port}`], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
      // The window writes the page's console to standard output, which the driver passes on.
      const errors = [];
      let pending = '';
      driver.stderr.setEncoding('utf8').on('data', (chunk) => {
        const lines = (pending + chunk).split('\n');
        pending = lines.pop();
        for (const line of lines) if (/^CONSOLE .*ERROR/.test(line)) errors.push(line);
      });
      const base = `http://127.0.0.1:${port}`;
      const call = async (method, path, body) => {
        const response = await fetch(base + path, {
          method,
          headers: { 'content-type': 'application/json' },
          body: body && JSON.stringify(body),
        });
        const { value } = await response.json();
        if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value.error} ${value.message}`);
        return value;
      };
      let session;
      for (let tries = 0; !session; tries++) {
        try {
          session = await call('POST', '/session', {
            capabilities: {
              alwaysMatch: {
                'webkitgtk:browserOptions': { binary: window, args: [`--lang=${locale}`, ...(scheme === 'dark' ? ['--dark'] : [])] },
              },
            },
          });
        } catch (error) {
          if (tries > 50) throw error;
          await new Promise((resolve) => setTimeout(resolve, 100)); // the driver is still starting
        }
      }
      const at = `/session/${session.sessionId}`;
      await call('POST', `${at}/window/rect`, { width, height });
      const element = async (selector) => {
        const found = await call('POST', `${at}/element`, { using: 'css selector', value: selector });
        return Object.values(found)[0];
      };
      return {
        errors,
        hosts: null, // WebDriver tells nothing of the requests a page makes
        async goto(url) {
          await call('POST', `${at}/url`, { url });
        },
        async evaluate(fn, arg) {
          const script = `const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${fn})(arguments[0]))
              .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
          const { value, error } = await call('POST', `${at}/execute/async`, { script, args: [arg ?? null] });
          if (error) throw new Error(error);
          return value;
        },
        async inject(source) {
          await call('POST', `${at}/execute/sync`, { script: `${source};\nreturn null;`, args: [] });
        },
        async click(selector) {
          await call('POST', `${at}/element/${await element(selector)}/click`, {});
        },
        async press(key) {
          // A letter is its own key's value.
          const keys = key.split('+').map((name) => KEYS[name] ?? name);
          const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))];
          await call('POST', `${at}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
          await call('DELETE', `${at}/actions`);
        },
        async screenshot(path) {
          // WebKit's snapshot is the last frame painted: two frames on, it holds what the script last did.
          await this.evaluate(() => new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))));
          await writeFile(path, Buffer.from(await call('GET', `${at}/screenshot`), 'base64'));
        },
        url: () => call('GET', `${at}/url`),
        async close() {
          await call('DELETE', at).catch(() => {}); // the window may be gone already
          try {
            process.kill(-driver.pid);
          } catch {
            // gone already
          }
        },
      };
    },
    async close() {},
  };
}
