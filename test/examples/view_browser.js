'use strict';
// Debian's chromium for the live view's tests, driven headless by playwright-core: no
// browser is downloaded, the executable comes from DAX_CHROMIUM or PATH. Each launch
// gets a fresh profile folder, removed on close.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const NAMES = ['chromium', 'chromium-browser'];

/** The chromium executable, or null when the machine has none. */
function chromiumPath() {
  if (process.env.DAX_CHROMIUM) return process.env.DAX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of NAMES) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// Flags for a machine without a display, GPU or network beyond the loopback; the
// sandbox needs user namespaces that root in a container does not get.
const FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

/**
 * A headless chromium with one fresh profile.
 * @returns {Promise<{ context: import('playwright-core').BrowserContext, close: () => Promise<void> }>}
 */
async function launch() {
  const executablePath = chromiumPath();
  if (executablePath === null) throw new Error('no chromium: install Debian\'s chromium or set DAX_CHROMIUM');
  const { chromium } = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-view-profile-'));
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  // The asan preset preloads the sanitizer runtime into node; the browser is not ours to check.
  const env = { ...process.env };
  for (const k of ['LD_PRELOAD', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) delete env[k];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    env,
    headless: true,
    args: FLAGS,
    chromiumSandbox: !asRoot,
    viewport: { width: 1000, height: 700 },
    timeout: 60000,
  });
  return {
    context,
    close: async () => {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A page of a fresh chromium at `url`, both closed when the test ends, with the page's
 * uncaught errors collected for the test to check.
 * @returns {Promise<{ page: import('playwright-core').Page, complaints: string[] }>}
 */
async function openPage(t, url) {
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const complaints = [];
  page.on('pageerror', (e) => complaints.push(String(e)));
  await page.goto(url);
  return { page, complaints };
}

module.exports = { chromiumPath, launch, openPage };
