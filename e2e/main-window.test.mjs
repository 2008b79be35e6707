// The main window in the real app: the rail and its pages beside the chat column, the to-do
// list's quick add with undo and restore, picks by keyboard deleted at once, rows dragged with
// the mouse between and within buckets, all landing in nolt.db in the order shown; the
// collapsed buckets survive a restart. To-dos are seeded into nolt.db before the first start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, startApp, stopApp } from './lib/app.mjs';
import { kvListIn, seedKv } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { dayAt as at } from './lib/time.mjs';

let app;
let db;

const kvList = (key) => kvListIn(db, key);
const todo = (id, title, fields = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...fields });

// Stored newest first, as the app stores them; 收集箱 shows 交房租 (late), 写周报 (09:00),
// 买牛奶 (10:00), 整理照片.
const SEEDED = [
  todo('i90006', '交房租', { dueAt: at(-1, 18), priority: 'high', note: '转给房东 **3200** 元\n备注写「12月房租」', tags: ['家里'] }),
  todo('i90003', '整理照片'),
  todo('i90002', '买牛奶', { dueAt: at(1, 10) }),
  todo('i90001', '写周报', { dueAt: at(1, 9) }),
  todo('i90004', '等报价回复', { stage: 'waiting' }),
  todo('i90005', '读完那本书', { done: true, doneAt: at(-1, 20) }),
];

const main = (script, args) => app.in('main', script, args);
const text = (selector) => main(`const el = document.querySelector(arguments[0]); return el ? el.textContent : null;`, [selector]);
// A toast's text, without the keyboard hint the toaster adds to undo offers.
const toastTexts = () =>
  main(`return [...document.querySelectorAll('[data-toast-text]')].map((el) => el.textContent.replace('(或按 Ctrl+Z)', ''));`);
const shownRows = (bucket) =>
  main(`return [...document.querySelectorAll('[data-drop-bucket="${bucket}"] [data-row]')].map((el) => el.dataset.row);`);
const rowOf = (title) =>
  main(`const el = [...document.querySelectorAll('[data-row]')].find((r) => r.textContent.includes(arguments[0])); return el ? el.dataset.row : null;`, [title]);

/** A point of an element's box in the page (fx, fy: 0..1 of its width and height). */
async function pagePoint(selector, fx = 0.5, fy = 0.5) {
  const box = await main(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`,
    [selector],
  );
  return [Math.round(box[0] + box[2] * fx), Math.round(box[1] + box[3] * fy)];
}

/** A drag with the mouse, in small steps as a hand moves. */
async function drag(fromSelector, toSelector, fy = 0.5) {
  const [x0, y0] = await pagePoint(fromSelector, 0.3);
  const [x1, y1] = await pagePoint(toSelector, 0.3, fy);
  const steps = 12;
  const moves = [];
  for (let i = 1; i <= steps; i++) {
    moves.push({ type: 'pointerMove', duration: 30, origin: 'viewport', x: Math.round(x0 + ((x1 - x0) * i) / steps), y: Math.round(y0 + ((y1 - y0) * i) / steps) });
  }
  await app.session.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x: x0, y: y0 },
        { type: 'pointerDown', button: 0 },
        ...moves,
        { type: 'pause', duration: 150 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
}

const KEY = { down: '\uE015', up: '\uE013', shift: '\uE008', delete: '\uE017', enter: '\uE007' };
function keys(...sequence) {
  return app.session.perform([{ type: 'key', id: 'keyboard', actions: sequence }]);
}
const press = (key) => [
  { type: 'keyDown', value: key },
  { type: 'keyUp', value: key },
];

async function listShown() {
  // The schedule page opens on the calendar; the list pane is one click away and is remembered.
  await waitFor(() => main(`return !!document.querySelector('[data-testid="pane-switch"]')`), { what: 'the schedule page', timeoutMs: 30000 });
  if (!(await main(`return !!document.querySelector('[data-testid="todo-list"]')`))) {
    await app.session.click(await app.session.findElement('[data-testid="pane-switch"] [data-value="list"]'));
  }
  await waitFor(() => main(`return !!document.querySelector('[data-testid="todo-list"] [data-row]')`), {
    what: 'the to-do list with its rows',
    timeoutMs: 30000,
  });
}

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      db = seedKv(home, { todos: SEEDED, events: [] });
    },
  });
  await listShown();
});

after(() => stopApp(app));

test('the window opens on the rail and the to-do list beside the chat column; the rail switches pages', async () => {
  assert.deepEqual(await shownRows('open'), ['i90006', 'i90001', 'i90002', 'i90003']);
  assert.equal(await main(`return document.querySelector('[data-testid="chat-column"]').getBoundingClientRect().width`), 424);
  await app.session.click(await app.session.findElement('[data-testid="chat-toggle"]'));
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="chat-column"]').getBoundingClientRect().width`)) === 46, {
    what: 'the chat column collapsed',
  });

  for (const key of ['reminders']) {
    await app.session.click(await app.session.findElement(`[data-testid="rail-${key}"]`));
    await waitFor(() => main(`return document.querySelector('[data-view]')?.dataset.view === '${key}'`), { what: `the ${key} page` });
    assert.equal(await main(`return document.querySelectorAll('[data-view]').length`), 1);
    assert.equal(await main(`return document.querySelector('[data-testid="todo-list"]')`), null);
  }
  await app.session.click(await app.session.findElement('[data-testid="rail-today"]'));
  await waitFor(() => main(`return !!document.querySelector('[data-testid="todo-list"]')`), { what: 'the today page again' });
  // Mounted anew, the page starts with the chat column expanded.
  assert.equal(await main(`return document.querySelector('[data-testid="chat-column"]').getBoundingClientRect().width`), 424);
});

// Pictures to look at, not to compare: build/screenshots/today-light.png and today-dark.png.
test('the today page is pictured at 1280 × 800 in the light and the dark theme', async () => {
  const out = resolve(import.meta.dirname, '..', 'build', 'screenshots');
  mkdirSync(out, { recursive: true });
  await app.session.switchTo(app.windows.main);
  await app.session.setWindowRect({ width: 1280, height: 800 });
  await waitFor(async () => (await main(`return [innerWidth, innerHeight].join('x')`)) === '1280x800', { what: 'the window at 1280 × 800' });
  const backgrounds = [];
  for (const theme of ['light', 'dark']) {
    await main(`document.documentElement.setAttribute('data-theme', arguments[0]);`, [theme]);
    await new Promise((r) => setTimeout(r, 400));
    backgrounds.push(await main(`return getComputedStyle(document.querySelector('[data-testid="desktop-shell"]')).backgroundColor`));
    const png = Buffer.from(await app.session.screenshot(), 'base64');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1280, 800]);
    writeFileSync(join(out, `today-${theme}.png`), png);
  }
  assert.notEqual(backgrounds[0], backgrounds[1]);
  await main(`document.documentElement.setAttribute('data-theme', 'light');`);
});

test('a quick-add line becomes a to-do in nolt.db; "撤销" takes it out and "恢复" puts the same record back', async () => {
  const input = await app.session.findElement('[data-testid="todo-quick-add"]');
  await app.session.sendKeys(input, '明天3点交周报');
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="todo-quick-add"]').value`)) === '明天3点交周报', {
    what: 'the typed line',
  });
  await app.session.sendKeys(input, KEY.enter);
  const due = new Date(at(1, 15));
  const expected = `加好了 —— ${due.getMonth() + 1}月${due.getDate()}日 15:00 交周报`;
  await waitFor(async () => (await toastTexts()).includes(expected), { what: expected });
  const saved = await waitFor(() => kvList('todos').find((t) => t.title === '交周报'), { what: 'the to-do in nolt.db' });
  assert.equal(saved.dueAt, due.toISOString());
  assert.equal(saved.source.kind, 'manual');
  assert.equal(await main(`return document.querySelector('[data-testid="todo-quick-add"]').value`), '');

  await main(`[...document.querySelectorAll('[data-testid="toaster"] button')].find((b) => b.textContent === '撤销').click();`);
  await waitFor(() => !kvList('todos').some((t) => t.id === saved.id), { what: 'the to-do taken out of nolt.db' });
  await waitFor(async () => (await toastTexts()).includes('撤销了 —— 那条就当没加过'), { what: 'the undone toast' });
  await main(`[...document.querySelectorAll('[data-testid="toaster"] button')].find((b) => b.textContent === '恢复').click();`);
  const back = await waitFor(() => kvList('todos').find((t) => t.id === saved.id), { what: 'the same to-do back in nolt.db' });
  assert.deepEqual(back, saved);
});

test('a row dragged within 收集箱 is stored with ranks in the order shown', async () => {
  const photos = await rowOf('整理照片');
  const [first] = await shownRows('open');
  await drag(`[data-row="${photos}"]`, `[data-row="${first}"]`, 0.2);
  await waitFor(async () => (await shownRows('open'))[0] === photos, { what: 'the row shown first' });
  const shown = await shownRows('open');
  const ranks = await waitFor(
    () => {
      const todos = kvList('todos').filter((t) => shown.includes(t.id));
      return todos.every((t) => typeof t.manualRank === 'number') ? todos : null;
    },
    { what: 'ranks in nolt.db' },
  );
  const byRank = [...ranks].sort((a, b) => a.manualRank - b.manualRank).map((t) => t.id);
  assert.deepEqual(byRank, shown);
});

test('a row dragged onto 进行中 is stored with stage doing and says so', async () => {
  const milk = await rowOf('买牛奶');
  await drag(`[data-row="${milk}"]`, '[data-drop-bucket="doing"] [data-bucket-header]');
  await waitFor(() => kvList('todos').find((t) => t.id === milk)?.stage === 'doing', { what: 'stage doing in nolt.db' });
  await waitFor(async () => (await toastTexts()).includes('「买牛奶」标为进行中'), { what: 'the bucket toast' });
  assert.deepEqual(await shownRows('doing'), [milk]);
});

test('Arrow Down, Shift+Arrow Down picks two rows and Delete moves both to the trash in nolt.db', async () => {
  await main(`document.activeElement?.blur();`);
  const [first, second] = await shownRows('open');
  await keys(...press(KEY.down), { type: 'keyDown', value: KEY.shift }, ...press(KEY.down), { type: 'keyUp', value: KEY.shift });
  await waitFor(async () => (await text('[data-testid="pickbar"]'))?.startsWith('已选 2 条'), { what: '已选 2 条' });
  await keys(...press(KEY.delete));
  await waitFor(
    () => {
      const trash = kvList('trash').map((t) => t.id);
      return trash.includes(first) && trash.includes(second);
    },
    { what: 'both to-dos in the trash' },
  );
  assert.equal(kvList('todos').some((t) => t.id === first || t.id === second), false);
  assert.equal(await main(`return document.querySelector('[data-testid="pickbar"]')`), null);
});

test('the collapsed buckets survive a restart', async () => {
  await app.session.click(await app.session.findElement('[data-drop-bucket="waiting"] [data-bucket-header]'));
  await app.session.click(await app.session.findElement('[data-drop-bucket="done"] [data-bucket-header]'));
  const expanded = () =>
    main(`return Object.fromEntries([...document.querySelectorAll('[data-bucket-header]')].map((h) => [h.dataset.bucketHeader, h.getAttribute('aria-expanded')]));`);
  const before = await expanded();
  assert.deepEqual(before, { open: 'true', waiting: 'false', doing: 'true', done: 'true', trash: 'false' });
  await app.stop();
  app = await startApp(app.home);
  await listShown();
  assert.deepEqual(await expanded(), before);
});
