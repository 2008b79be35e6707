// First use in the real app, from a fresh home: the welcome takes a name (cut to 12 characters),
// sees the global hotkey pressed through the mini bar's toggle, fills the field from an example
// without sending it, saves the first item and the finished mark into nolt.db, and does not come
// back after a restart. With Alt+Space held by another application it asks for the combination
// the host registered instead; "以后再说" then finishes without an item. Expected dates come from
// this test's clock. Pictures of each step: build/screenshots/first-use-*.png.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, startApp, stopApp } from './lib/app.mjs';
import { dbFile, kvListIn, sqlite } from './lib/stores.mjs';
import { mainAt1280, pictureMain } from './lib/pictures.mjs';
import { dayAt } from './lib/time.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { holdKeys, xdo } from './lib/x11.mjs';

const text = (app, testid) =>
  app.in('main', `const el = document.querySelector('[data-testid="${testid}"]'); return el ? el.textContent : null;`);
const value = (app, testid) => app.in('main', `return document.querySelector('[data-testid="${testid}"]').value`);
const overlayShown = (app) => app.in('main', `return !!document.querySelector('[data-testid="ftu"]')`);
const toasts = (app) => app.in('main', `return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.firstChild.textContent)`);
const storedPrefs = (app) => {
  const stored = sqlite(dbFile(app.home), `select value from kv where key = 'prefs'`, { quiet: true });
  return stored ? JSON.parse(stored) : null;
};
const storedList = (app, key) => kvListIn(dbFile(app.home), key, { quiet: true });

async function click(app, css) {
  await app.session.switchTo(app.windows.main);
  await app.session.click(await app.session.findElement(css));
}

async function type(app, testid, typed) {
  await app.session.switchTo(app.windows.main);
  await app.session.sendKeys(await app.session.findElement(`[data-testid="${testid}"]`), typed);
}

async function waitOverlay(app) {
  await waitFor(() => overlayShown(app), { what: 'the welcome', timeoutMs: 30000 });
}

/** "M月D日 HH:mm" of an ISO time, in this test's zone. */
function monthDay(iso) {
  const d = new Date(iso);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getMonth() + 1}月${d.getDate()}日 ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

describe('Alt+Space free', () => {
  let app;

  before(async () => {
    app = await launchApp({ fresh: true });
    await waitOverlay(app);
    await mainAt1280(app);
  });

  after(() => stopApp(app));

  test('the name is cut to 12 characters while typing', async () => {
    await type(app, 'ftu-name', '一二三四五六七八九十abcde');
    await waitFor(async () => (await value(app, 'ftu-name')).length >= 12, { what: 'the name typed' });
    assert.equal(await value(app, 'ftu-name'), '一二三四五六七八九十ab');
    await pictureMain(app, 'first-use-name');
    await click(app, '[data-testid="ftu-next"]');
    assert.equal(await text(app, 'ftu-hotkey-title'), '按一下 Alt + Space 试试');
    await pictureMain(app, 'first-use-hotkey');
  });

  test('Alt+Space, grabbed by the app and never seen by the page, counts through the mini bar', async () => {
    assert.equal(await app.in('main', `return document.querySelector('[data-testid="ftu-next2"]').disabled`), true);
    xdo(app.env, 'key', 'alt+space');
    await waitFor(async () => (await text(app, 'ftu-hotkey-title')) === '按到了', { what: '按到了' });
    assert.equal(await app.in('main', `return document.querySelector('[data-testid="ftu-next2"]').disabled`), false);
    await pictureMain(app, 'first-use-pressed');
    await click(app, '[data-testid="ftu-next2"]');
    await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="ftu-first"]')`), { what: 'the first item step' });
  });

  test('an example fills the field without sending; "记下来,开始用" saves the item and finishes', async () => {
    await app.session.switchTo(app.windows.main);
    const chips = await app.in('main', `return [...document.querySelectorAll('[data-testid="ftu-example"]')].map((c) => c.textContent)`);
    assert.deepEqual(chips, ['明天早上 9 点开周会', '周五前把周报交了', '每天 19:00 提醒我吃药']);
    await click(app, '[data-testid="ftu-example"]');
    assert.equal(await value(app, 'ftu-first'), '明天早上 9 点开周会');
    assert.equal(await app.in('main', `return document.activeElement?.dataset.testid ?? null`), 'ftu-first');
    assert.equal(await overlayShown(app), true);
    assert.deepEqual(await app.in('main', 'return window.__noltStores.schedule.getState().events.length'), 0);
    assert.deepEqual(storedList(app, 'events'), []);
    await pictureMain(app, 'first-use-item');

    await click(app, '[data-testid="ftu-done"]');
    const expected = `记下了 · ${monthDay(dayAt(1, 9))} 开周会`;
    await waitFor(async () => (await toasts(app)).includes(expected), { what: expected });
    await waitFor(async () => !(await overlayShown(app)), { what: 'the welcome gone' });

    await waitFor(() => storedList(app, 'events').length === 1, { what: 'the item in nolt.db' });
    const [event] = storedList(app, 'events');
    assert.equal(event.title, '开周会');
    assert.equal(event.startAt, dayAt(1, 9));
    assert.deepEqual({ kind: event.source.kind, text: event.source.text }, { kind: 'chat', text: '明天早上 9 点开周会' });
    await waitFor(() => storedPrefs(app)?.ftuDone === true, { what: 'the finished mark in nolt.db' });
    assert.equal(storedPrefs(app).nickname, '一二三四五六七八九十ab');
  });

  test('after a restart the welcome does not come back', async () => {
    await app.stop();
    app = await startApp(app.home, { fresh: true });
    await waitFor(() => app.in('main', 'return window.__noltStores?.usePrefs.getState().prefsHydrated === true'), {
      what: 'the preferences read',
      timeoutMs: 30000,
    });
    await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="app-root"]')`), { what: 'the main page' });
    assert.equal(await overlayShown(app), false);
    assert.equal(await app.in('main', 'return window.__noltStores.usePrefs.getState().nickname'), '一二三四五六七八九十ab');
  });
});

describe('Alt+Space held by another application', () => {
  let app;
  let grabber;

  before(async () => {
    grabber = await holdKeys(process.env, 'alt+space');
    app = await launchApp({ fresh: true });
    await waitOverlay(app);
  });

  after(async () => {
    await stopApp(app);
    grabber?.release();
  });

  test('the hotkey step asks for the combination the host registered, and it passes', async () => {
    await click(app, '[data-testid="ftu-next"]');
    const title = '按一下 Ctrl + Alt+Space 试试';
    await waitFor(async () => (await text(app, 'ftu-hotkey-title')) === title, { what: title });
    assert.deepEqual(
      await app.in('main', `return [...document.querySelectorAll('[data-testid="ftu-caps"] kbd')].map((k) => k.textContent)`),
      ['Ctrl', 'Alt', 'Space'],
    );
    xdo(app.env, 'key', 'ctrl+alt+space');
    await waitFor(async () => (await text(app, 'ftu-hotkey-title')) === '按到了', { what: '按到了' });
    await click(app, '[data-testid="ftu-next2"]');
  });

  test('"以后再说" with text in the field finishes without an item', async () => {
    await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="ftu-first"]')`), { what: 'the first item step' });
    await type(app, 'ftu-first', '明天下午3点交报告');
    await waitFor(async () => (await value(app, 'ftu-first')) === '明天下午3点交报告', { what: 'the line typed' });
    await click(app, '[data-testid="ftu-skip"]');
    await waitFor(async () => !(await overlayShown(app)), { what: 'the welcome gone' });
    await waitFor(() => storedPrefs(app)?.ftuDone === true, { what: 'the finished mark in nolt.db' });
    assert.equal(storedPrefs(app).nickname, '');
    const state = await app.in('main', 'const s = window.__noltStores.schedule.getState(); return [s.events.length, s.todos.length]');
    assert.deepEqual(state, [0, 0]);
    assert.deepEqual([storedList(app, 'events'), storedList(app, 'todos')], [[], []]);
    assert.deepEqual(await toasts(app), []);
  });
});
