// Pop-ups of the schedule under real key presses and clicks of the X server (xdotool): the item
// editor, its time fields' pickers, the repeat picker (from the editor and from the detail panel)
// and the right-click menu. Whatever holds the focus, only the top pop-up answers Escape and Enter,
// a dialog keeps Tab inside, and a field's picker closes once the focus leaves its field; what a
// key did to the stored items is read back from nolt.db. Rows are seeded at fixed clock times of
// today, the day the day view shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { kvListIn, seedKv } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { focusedTopLevel, windowsByName, xdo, xwin } from './lib/x11.mjs';
import { dayAt as at } from './lib/time.mjs';

let app;
let db;
let mainWindow;

const event = (id, title, fields) => ({ id, title, remindBeforeMin: 15, repeat: 'none', activity: [], ...fields });
const EVENTS = [
  event('p90001', '产品评审', { startAt: at(0, 9), endAt: at(0, 10) }),
  event('p90002', '周会', { startAt: at(0, 11), endAt: at(0, 12) }),
  event('p90003', '面试', { startAt: at(0, 14), endAt: at(0, 15) }),
];

const main = (script, args) => app.in('main', script, args);
const events = () => kvListIn(db, 'events');
const eventById = (id) => events().find((e) => e.id === id);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shown = (selector) => main(`return !!document.querySelector(arguments[0])`, [selector]);

/** Real key presses to the main window, as a keyboard sends them. */
function keys(...names) {
  xdo(app.env, 'windowfocus', '--sync', String(mainWindow));
  xdo(app.env, 'key', '--delay', '30', ...names);
}
function type(text) {
  xdo(app.env, 'windowfocus', '--sync', String(mainWindow));
  xdo(app.env, 'type', '--delay', '30', text);
}

/** A real click of the X server's pointer on an element (its centre, or a point by fractions). */
async function click(selector, fx = 0.5, fy = 0.5) {
  const box = await main(
    `const el = document.querySelector(arguments[0]); if (!el) return null; const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`,
    [selector],
  );
  assert.ok(box, `${selector} on the page`);
  const win = xwin(mainWindow);
  const x = Math.round(win.x + box[0] + box[2] * fx);
  const y = Math.round(win.y + box[1] + box[3] * fy);
  xdo(app.env, 'mousemove', '--sync', String(x), String(y));
  xdo(app.env, 'click', '1');
  await sleep(150);
}

/** Where the page's focus is: the closest pop-up or marked place around the focused element. */
const focusIn = () =>
  main(`const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const at = el.closest('[data-testid="repeat-picker"], [data-testid="item-editor"], [data-ctx-menu], [data-testid="detail-panel"]');
    return at ? (at.dataset.testid ?? 'ctx-menu') : 'page';`);

async function dayView() {
  await main(
    `document.querySelector('[data-testid="mode-switch"] [data-value="day"]').click();
     [...document.querySelectorAll('header button')].find((b) => b.textContent === '今天').click();`,
  );
  await waitFor(() => shown('[data-event-id="p90001"]'), { what: 'the day view with its events', timeoutMs: 30000 });
}

/** Closes what a case left open, top first, with real Escape presses. */
async function closeAll() {
  const open = () => main(`return document.querySelectorAll('[data-modal], [data-ctx-menu], [data-time-pop], [data-date-pop]').length`);
  for (let i = 0; i < 4; i++) {
    const before = await open();
    if (before === 0) break;
    keys('Escape');
    await waitFor(async () => (await open()) < before, { what: 'a pop-up closed by Escape', timeoutMs: 10000 }).catch(() => undefined);
  }
  assert.equal(await shown('[data-modal], [data-ctx-menu]'), false, 'every pop-up closed');
}

async function openEditorOfNew(title) {
  await click('[data-testid="new-event"]');
  await waitFor(() => shown('[data-testid="item-editor"]'), { what: 'the editor of a new event' });
  // Chinese text through the session (xdotool's remapped keys for it are unreliable); the keys
  // under test are all real presses.
  await app.session.sendKeys(await app.session.findElement('input[aria-label="标题"]'), title);
  await waitFor(() => main(`return document.querySelector('input[aria-label="标题"]').value`).then((v) => v === title), { what: 'the typed title' });
}

async function openDetailOf(id) {
  await click(`[data-event-id="${id}"]`);
  await waitFor(() => shown('[data-testid="event-repeat"]'), { what: 'the detail of the event' });
}

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      db = seedKv(home, { events: EVENTS, todos: [] });
    },
  });
  await app.session.setWindowRect({ width: 1500, height: 950 });
  await main(`return 1`);
  mainWindow = windowsByName(app.env, 'Nolt').find((id) => xwin(id).viewable);
  xdo(app.env, 'windowfocus', '--sync', String(mainWindow));
  await waitFor(() => focusedTopLevel(app.env) === mainWindow, { what: 'the main window to have the keyboard' });
  await dayView();
});

after(() => stopApp(app));

// ---------------------------------------------------------------------------------------------
// Every pop-up against every key. A case opens the pop-up the way a user does, presses the key,
// and says what must still be open and where the focus must be.

const POPUPS = {
  'the repeat picker opened from the editor': {
    open: async () => {
      await openEditorOfNew('读书会');
      await click('[data-testid="editor-repeat"]');
      await waitFor(() => shown('[data-testid="repeat-picker"]'), { what: 'the repeat picker' });
    },
    self: '[data-testid="repeat-picker"]',
    under: '[data-testid="item-editor"]',
    outside: ['[data-modal]:has([data-testid="repeat-picker"]) > [data-testid="repeat-picker"]', 0.5, -0.3],
    unsaved: '读书会',
  },
  'the repeat picker after a click on its summary': {
    open: async () => {
      await openEditorOfNew('半成品');
      await click('[data-testid="editor-repeat"]');
      await waitFor(() => shown('[data-testid="repeat-picker"]'), { what: 'the repeat picker' });
      await click('[data-testid="repeat-summary"]');
    },
    self: '[data-testid="repeat-picker"]',
    under: '[data-testid="item-editor"]',
    outside: ['[data-testid="repeat-picker"]', 0.5, -0.3],
    unsaved: '半成品',
  },
  'the repeat picker opened from the event detail': {
    open: async () => {
      await openDetailOf('p90002');
      await click('[data-testid="event-repeat"]');
      await waitFor(() => shown('[data-testid="repeat-picker"]'), { what: 'the repeat picker' });
    },
    self: '[data-testid="repeat-picker"]',
    under: '[data-testid="detail-panel"]',
    outside: ['[data-testid="repeat-picker"]', 0.5, -0.3],
  },
  'the editor after a click on its heading': {
    open: async () => {
      await openEditorOfNew('草稿');
      await click('[data-testid="item-editor"] h2');
    },
    self: '[data-testid="item-editor"]',
    under: '[data-testid="day-view"]',
    outside: ['[data-testid="item-editor"]', 0.5, -0.2],
  },
  'the start time picker of the editor': {
    open: async () => {
      await openDetailOf('p90003');
      await click('[data-testid="detail-panel"] button[title="编辑"]');
      await waitFor(() => shown('[data-testid="item-editor"]'), { what: 'the editor of 面试' });
      await click('[data-testid="item-editor"] input[aria-label="时刻"]');
      await waitFor(() => shown('[data-picker-for="时刻"]'), { what: 'the start time picker' });
    },
    self: '[data-picker-for="时刻"]',
    under: '[data-testid="item-editor"]',
    // The picker lies over 地点 and 线上链接 while open: outside it is the heading.
    outside: ['[data-testid="item-editor"] h2', 0.5, 0.5],
  },
  'the end picker of the right-click menu': {
    open: async () => {
      const box = await main(`const r = document.querySelector('[data-event-id="p90003"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
      const win = xwin(mainWindow);
      xdo(app.env, 'mousemove', '--sync', String(Math.round(win.x + box[0])), String(Math.round(win.y + box[1])));
      xdo(app.env, 'click', '3');
      await waitFor(() => shown('[data-ctx-menu="event"] [data-testid="ctx-end"]'), { what: 'the menu of 面试 with its end' });
      await click('[data-testid="ctx-end"] [data-field="time"]');
      await waitFor(() => shown('[data-end-pop]'), { what: 'the end picker' });
    },
    self: '[data-end-pop]',
    under: '[data-ctx-menu]',
    outside: ['[data-ctx-menu] [data-testid="ctx-line"]', 0.5, 0.5],
  },
};

// What each key must leave: is the pop-up still there, is the one under it, where is the focus.
const CASES = [
  // Escape closes the top pop-up only, and the focus goes back to what opened it.
  ['the repeat picker opened from the editor', 'Escape', { self: false, under: true, focus: 'item-editor' }],
  ['the repeat picker after a click on its summary', 'Escape', { self: false, under: true, focus: 'item-editor' }],
  ['the repeat picker opened from the event detail', 'Escape', { self: false, under: true, focus: 'detail-panel' }],
  ['the editor after a click on its heading', 'Escape', { self: false, under: true }],
  ['the start time picker of the editor', 'Escape', { self: false, under: true, focus: 'item-editor' }],
  ['the end picker of the right-click menu', 'Escape', { self: false, under: true, focus: 'ctx-menu' }],
  // Enter picks in the repeat picker and goes no further; in a time field it finishes the field.
  ['the repeat picker opened from the editor', 'Return', { self: false, under: true, focus: 'item-editor' }],
  ['the repeat picker after a click on its summary', 'Return', { self: false, under: true, focus: 'item-editor' }],
  ['the repeat picker opened from the event detail', 'Return', { self: false, under: true, focus: 'detail-panel' }],
  ['the end picker of the right-click menu', 'Return', { self: false, under: true, focus: 'ctx-menu' }],
  // Tab stays inside a dialog; it takes the focus out of a field, whose picker then closes.
  ['the repeat picker opened from the editor', 'Tab', { self: true, under: true, focus: 'repeat-picker' }],
  ['the repeat picker opened from the event detail', 'shift+Tab', { self: true, under: true, focus: 'repeat-picker' }],
  ['the editor after a click on its heading', 'shift+Tab', { self: true, under: true, focus: 'item-editor' }],
  ['the start time picker of the editor', 'Tab', { self: false, under: true, focus: 'item-editor' }],
  ['the start time picker of the editor', 'shift+Tab', { self: false, under: true, focus: 'item-editor' }],
  ['the end picker of the right-click menu', 'Tab', { self: false, under: true, focus: 'ctx-menu' }],
  // A click outside closes the top pop-up only.
  ['the repeat picker opened from the editor', 'click outside', { self: false, under: true }],
  ['the repeat picker opened from the event detail', 'click outside', { self: false, under: true }],
  ['the start time picker of the editor', 'click outside', { self: false, under: true, focus: 'item-editor' }],
  ['the end picker of the right-click menu', 'click outside', { self: false, under: true, focus: 'ctx-menu' }],
];

for (const [name, key, want] of CASES) {
  test(`${name}: ${key}`, async () => {
    const popup = POPUPS[name];
    await closeAll();
    const before = events();
    await popup.open();
    assert.equal(await shown(popup.self), true, 'the pop-up is open');
    if (key === 'click outside') await click(...popup.outside);
    else keys(key);
    // What must close is waited for; what must stay is looked at once a close would have shown.
    await waitFor(async () => (want.self || !(await shown(popup.self))) && (want.under || !(await shown(popup.under))), {
      what: 'what the key closes closed',
    }).catch(() => undefined);
    await sleep(300);
    assert.equal(await shown(popup.self), want.self, want.self ? 'the pop-up stays' : 'the pop-up closed');
    assert.equal(await shown(popup.under), want.under, want.under ? 'what lies under it stays' : 'what lies under it closed');
    if (want.focus) {
      await waitFor(async () => (await focusIn()) === want.focus, { what: `the focus in ${want.focus}` }).catch(() => undefined);
      assert.equal(await focusIn(), want.focus, 'where the focus is');
    }
    // Nothing was saved by a key meant for the pop-up: the editor's new item is not in nolt.db.
    if (popup.unsaved) assert.equal(events().some((e) => e.title === popup.unsaved), false, `${popup.unsaved} not saved`);
    if (!popup.unsaved) assert.deepEqual(events().map((e) => [e.id, e.startAt, e.endAt]), before.map((e) => [e.id, e.startAt, e.endAt]), 'the stored times untouched');
  });
}

// ---------------------------------------------------------------------------------------------
// The faults as a user met them, each read back from nolt.db.

test('times typed with Tab between them close both pickers; a later click into 地点 leaves the start alone', async () => {
  await closeAll();
  await openDetailOf('p90001');
  await click('[data-testid="detail-panel"] button[title="编辑"]');
  await waitFor(() => shown('[data-testid="item-editor"]'), { what: 'the editor of 产品评审' });
  await click('[data-testid="item-editor"] input[aria-label="时刻"]');
  await waitFor(() => shown('[data-time-pop]'), { what: 'the start time picker' });
  keys('ctrl+a');
  type('2200');
  // The picker follows the typed time: hour 22 is in sight in the hour column.
  await waitFor(
    () =>
      main(`const col = document.querySelector('[data-time-pop] [data-timepicker] > div:first-child > div:last-child');
        const item = col.querySelector('[data-picked="1"]');
        if (!item || item.textContent !== '22') return false;
        const a = col.getBoundingClientRect(), b = item.getBoundingClientRect();
        return b.top >= a.top && b.bottom <= a.bottom;`),
    { what: 'hour 22 picked and in sight' },
  );
  keys('Tab');
  keys('ctrl+a');
  type('0100');
  keys('Tab');
  await waitFor(async () => !(await shown('[data-time-pop]')), { what: 'no time picker left open' });
  assert.equal(await focusIn(), 'item-editor');
  await click('[data-testid="item-editor"] input[aria-label="地点"]');
  type('B301');
  keys('Return');
  await waitFor(() => eventById('p90001')?.location === 'B301', { what: 'the edit saved in nolt.db' });
  assert.equal(eventById('p90001').startAt, at(0, 22));
  assert.equal(eventById('p90001').endAt, at(1, 1));
});

test('an end time typed in the right-click menu and Enter closes its picker; 确定 then applies it', async () => {
  await closeAll();
  const box = await main(`const r = document.querySelector('[data-event-id="p90002"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
  const win = xwin(mainWindow);
  xdo(app.env, 'mousemove', '--sync', String(Math.round(win.x + box[0])), String(Math.round(win.y + box[1])));
  xdo(app.env, 'click', '3');
  await waitFor(() => shown('[data-ctx-menu="event"] [data-testid="ctx-end"]'), { what: 'the menu of 周会' });
  await click('[data-testid="ctx-end"] [data-field="time"]');
  await waitFor(() => shown('[data-end-pop]'), { what: 'the end picker' });
  keys('ctrl+a');
  type('1330');
  keys('Return');
  await waitFor(async () => !(await shown('[data-end-pop]')), { what: 'the end picker closed by Enter' });
  await click('[data-testid="ctx-apply"]');
  await waitFor(() => eventById('p90002')?.endAt === at(0, 13, 30), { what: 'the typed end in nolt.db' });
  assert.equal(eventById('p90002').startAt, at(0, 11));
  assert.equal(await shown('[data-ctx-menu]'), false, '确定 closed the menu');
});

test('a drag in the day view selects no text, neither there nor after switching to the week', async () => {
  await closeAll();
  await dayView();
  const selection = () => main(`return String(window.getSelection())`);
  // From empty time left of the events across the hour labels, as a hand would sweep.
  const area = await main(`const r = document.querySelector('[data-grid-area]').getBoundingClientRect(); return [r.left, r.top, r.width];`);
  const scroller = await main(`const r = document.querySelector('[data-testid="day-view"]').getBoundingClientRect(); return [r.left, r.top, r.bottom];`);
  const win = xwin(mainWindow);
  const x0 = Math.round(win.x + area[0] + area[2] - 20);
  const y0 = Math.round(win.y + Math.max(area[1], scroller[1]) + 40);
  xdo(app.env, 'mousemove', '--sync', String(x0), String(y0));
  xdo(app.env, 'mousedown', '1');
  for (let i = 1; i <= 10; i++) xdo(app.env, 'mousemove', '--sync', String(Math.round(x0 - ((x0 - win.x - scroller[0] + 10) * i) / 10)), String(y0 + 25 * i));
  xdo(app.env, 'mouseup', '1');
  await sleep(300);
  assert.equal(await selection(), '', 'nothing selected in the day view');
  await closeAll();
  await main(`document.querySelector('[data-testid="mode-switch"] [data-value="week"]').click();`);
  await waitFor(() => shown('[data-testid="week-view"]'), { what: 'the week view' });
  assert.equal(await selection(), '', 'nothing selected in the week view');
  await dayView();
});
