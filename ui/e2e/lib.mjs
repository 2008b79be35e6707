// Helpers for the browser tests of the mock mode: a tiny static server for the built pages on
// 127.0.0.1 and Debian's Chromium, headless, with a fresh profile every run.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

export const DIST = resolve(import.meta.dirname, '..', 'dist');

// A page of the served origin that runs none of the app's script: its local storage is the app's.
const SEED_PATH = '/__seed.html';

export async function serveDist(root = DIST) {
  statSync(join(root, 'index.html'));
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    if (path === SEED_PATH) {
      res.writeHead(200, { 'content-type': TYPES['.html'] }).end('<!doctype html><title>seed</title>');
      return;
    }
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

// Runs before every page's own scripts: marks first use as finished in the stored preferences
// unless the record already says either way (a record a test put there without the field gets
// it added), so the welcome does not cover the pages a test drives.
function finishFirstUse() {
  try {
    const raw = localStorage.getItem('nolt:prefs');
    const record = raw === null ? {} : JSON.parse(raw);
    if (record && typeof record === 'object' && !Array.isArray(record) && !('ftuDone' in record))
      localStorage.setItem('nolt:prefs', JSON.stringify({ ...record, ftuDone: true }));
  } catch {
    // A page without local storage (about:blank) or a record that is not JSON: left as it is.
  }
}

// Runs before every page's own scripts: with no stored reminder settings, stores ones with the
// daily care prompts (water, sitting, the morning brief, the evening review) off and no quiet
// hours, so nothing the page plans by the hour rings into a test, whenever it runs; also after a
// test cleared the storage. A test about them stores its own settings ('{}' for the defaults)
// and fixes the page's clock.
function quietCare() {
  try {
    if (localStorage.getItem('nolt:care') === null)
      localStorage.setItem(
        'nolt:care',
        JSON.stringify({ water: false, sit: false, brief: false, review: false, quietStart: '00:00', quietEnd: '00:00' }),
      );
  } catch {
    // A page without local storage (about:blank): nothing to store.
  }
}

// The browser runs in this zone, and so do the tests' own dates: a test that seeds "today" from
// Node's clock must mean the page's today, also in the hours when the two zones' dates differ.
const ZONE = 'Asia/Shanghai';
process.env.TZ = ZONE;

// Under scripts/test-at's shifted clock (libfaketime) the other programs keep the real monotonic
// clock, but Chromium loads no page unless its monotonic clock is shifted along with the time.
function browserEnv() {
  const env = { ...process.env };
  if (env.FAKETIME) delete env.FAKETIME_DONT_FAKE_MONOTONIC;
  return env;
}

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

/**
 * Debian's Chromium, headless, with a fresh profile: a 1280x800 desktop, or with `phone` a
 * 390x844 touch screen. Pages start with the daily care prompts off (`quietCare`) and past the
 * first-use welcome unless `fresh` is set.
 */
export async function launchChromium({ phone = false, fresh = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'nolt-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1280, height: 800 },
    ...(phone ? PHONE : {}),
    locale: 'zh-CN',
    timezoneId: ZONE,
    env: browserEnv(),
  });
  await context.addInitScript(quietCare);
  if (!fresh) await context.addInitScript(finishFirstUse);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * The built pages (`root`, the default build unless given) served, a browser (`launchChromium`
 * options: `phone`, `fresh`) and one page in it; the page's uncaught errors go to problems.
 */
export async function openMockPage(problems, { root = DIST, ...options } = {}) {
  const server = await serveDist(root);
  const browser = await launchChromium(options);
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => problems.push(String(error)));
  return {
    server,
    browser,
    page,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * What the page keeps under `nolt:<key>` in local storage, read once the schedule's saves are
 * written: a change is shown first and stored just after its frame. `fallback` stands in for a
 * key not stored.
 */
export function storedAfterSaves(page, key, fallback = null) {
  return page.evaluate(
    async ([k, none]) => {
      const schedule = window.__noltStores?.schedule;
      if (!schedule) throw new Error('the page has not lent its schedule store');
      await schedule.getState().writesSettled();
      const text = localStorage.getItem(`nolt:${k}`);
      return text === null ? none : JSON.parse(text);
    },
    [key, fallback],
  );
}

/**
 * Opens the app at `url` on the local storage that `seed(arg)` lays out (it runs in the page, and
 * usually starts with `localStorage.clear()`). The seeding runs on a page of the same origin that
 * runs no app script: a live app page saves its own records while it starts (its preferences
 * among them, read after the clear as a new user's, without the finished welcome) and could write
 * them between the seeding and the reload.
 */
export async function openSeeded(page, url, seed, arg) {
  await page.goto(new URL(SEED_PATH, url).href);
  await page.evaluate(seed, arg);
  await page.goto(url);
}
