// The calendar in the real app: events, to-dos and repeats moved, stretched, skipped and retimed
// with the mouse and the right-click menu, new events drawn on empty time, the week and month
// views walked; every change read back from nolt.db. Rows are seeded before the first start with
// times from the test's clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchApp, stopApp } from './lib/app.mjs';
import { clickToastAction, kvListIn, seedKv } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';
import { xwin } from './lib/x11.mjs';
import { dayAt as at } from './lib/time.mjs';

let app;
let db;

const kvList = (key) => kvListIn(db, key);
const keyOf = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const today = keyOf(new Date());
const event = (id, title, fields) => ({ id, title, remindBeforeMin: 15, repeat: 'none', activity: [], ...fields });
const todo = (id, title, fields = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...fields });

const EVENTS = [
  event('i80001', '产品评审', { startAt: at(0, 9), endAt: at(0, 10) }),
  event('i80002', '健身', { startAt: at(-7, 12), endAt: at(-7, 13), repeat: 'weekly' }),
  event('i80003', '读书会', { startAt: at(-14, 16), endAt: at(-14, 17), repeat: 'weekly' }),
  event('i80004', '面试', { startAt: at(0, 18), endAt: at(0, 19) }),
];
const TODOS = [todo('i80010', '交报表', { dueAt: at(0, 14) })];

const main = (script, args) => app.in('main', script, args);
const eventById = (id) => kvList('events').find((e) => e.id === id);
const toastTexts = () => main(`return [...document.querySelectorAll('[data-toast-text]')].map((el) => el.firstChild.textContent);`);

/** The centre (or a point given by fractions) of an element, scrolled into view first. */
async function pointOf(selector, fx = 0.5, fy = 0.5) {
  const box = await main(
    `const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: 'center' }); const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`,
    [selector],
  );
  return [Math.round(box[0] + box[2] * fx), Math.round(box[1] + box[3] * fy)];
}

/** A primary-button drag from a point by dx, dy, in small steps as a hand moves. */
async function dragBy([x0, y0], dx, dy) {
  const steps = 12;
  const moves = [];
  for (let i = 1; i <= steps; i++) moves.push({ type: 'pointerMove', duration: 25, origin: 'viewport', x: Math.round(x0 + (dx * i) / steps), y: Math.round(y0 + (dy * i) / steps) });
  await app.session.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: x0, y: y0 }, { type: 'pointerDown', button: 0 }, ...moves, { type: 'pause', duration: 120 }, { type: 'pointerUp', button: 0 }],
    },
  ]);
}

async function rightClick([x, y]) {
  await app.session.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 }],
    },
  ]);
}

/** A left click with the mouse at the element's centre. */
async function click(selector) {
  const [x, y] = await pointOf(selector);
  await app.session.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    },
  ]);
}
const hourHeight = () => main(`return Number(document.querySelector('[data-grid-area]').getAttribute('data-drop-hourh'))`);

/** The mapped X windows that are menus (WebKit's own context menu would be one; tooltips are not). */
function mappedMenus() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { env: app.env, encoding: 'utf8' });
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number(m[1]));
  return ids.filter((id) => {
    try {
      if (!xwin(id).viewable) return false;
      const type = execFileSync('xprop', ['-id', String(id), '_NET_WM_WINDOW_TYPE'], { env: app.env, encoding: 'utf8' });
      return /MENU/.test(type);
    } catch {
      return false;
    }
  }).length;
}

/** Closes whatever menu or editor a test left open, as Escape does. */
async function closeLayers() {
  for (let i = 0; i < 3; i++) {
    const open = await main(`return !!document.querySelector('[data-ctx-menu], [data-testid="item-editor"]')`);
    if (!open) return;
    // Typed into the menu's or the editor's own input: keyboard actions through the session would
    // leave WebKit's automation dropping the pointer actions that follow.
    await app.session.sendKeys(await app.session.findElement('[data-testid="ctx-line"], [data-testid="editor-title"]'), '\uE00C');
  }
}

async function menuFor(title) {
  await waitFor(() => main(`return document.querySelector('[data-ctx-menu="event"]')?.textContent.startsWith(arguments[0]) ?? false`, [title]), {
    what: `the menu of ${title}`,
  });
}

async function dayShown(day = today) {
  await waitFor(() => main(`return document.querySelector('[data-testid="day-view"]')?.dataset.day ?? null`).then((d) => d === day), {
    what: `the day view of ${day}`,
    timeoutMs: 30000,
  });
}

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      db = seedKv(home, { events: EVENTS, todos: TODOS });
    },
  });
  await app.session.setWindowRect({ width: 1500, height: 950 });
  await waitFor(() => main(`return !!document.querySelector('[data-event-id="i80001"]')`), { what: 'the day view with its events', timeoutMs: START_TIMEOUT_MS });
});

after(() => stopApp(app));

test('dragging a one-off event two hours down moves it with a toast, and 撤销 puts it back', async () => {
  const hourH = await hourHeight();
  await dragBy(await pointOf('[data-event-id="i80001"]', 0.5, 0.3), 0, 2 * hourH);
  await waitFor(() => eventById('i80001')?.startAt === at(0, 11), { what: 'the event at 11:00 in nolt.db' });
  assert.equal(eventById('i80001').endAt, at(0, 12));
  const text = (await toastTexts()).find((t) => t.startsWith('「产品评审」已移到 '));
  assert.match(text, /已移到 \d+月\d+日\(周.\)11:00$/);
  await clickToastAction(app, text, '撤销');
  await waitFor(() => eventById('i80001')?.startAt === at(0, 9), { what: 'the event back at 09:00' });
});

test('dragging a weekly occurrence moves the series to begin that day; 撤销 restores its old start', async () => {
  const hourH = await hourHeight();
  await dragBy(await pointOf('[data-event-id="i80002"]', 0.5, 0.3), 40, hourH);
  await waitFor(() => eventById('i80002')?.startAt === at(0, 13), { what: 'the series from today 13:00' });
  assert.equal(eventById('i80002').repeat, 'weekly');
  const text = (await toastTexts()).find((t) => t.startsWith('「健身」已移到 '));
  await clickToastAction(app, text, '撤销');
  await waitFor(() => eventById('i80002')?.startAt === at(-7, 12), { what: 'the series back to its first day' });
});

test('stretching a to-do’s end edge an hour down writes its end', async () => {
  const hourH = await hourHeight();
  await dragBy(await pointOf('[data-todo-id="i80010"] [data-edge="end"]'), 0, hourH);
  await waitFor(() => kvList('todos').find((t) => t.id === 'i80010')?.endAt === at(0, 15, 30), { what: 'the to-do ending 15:30' });
  assert.equal(kvList('todos').find((t) => t.id === 'i80010').dueAt, at(0, 14));
});

test('drawing on empty time opens the editor on that span; saving stores the event', async () => {
  await closeLayers();
  const hourH = await hourHeight();
  const from = await main(`return Number(document.querySelector('[data-grid-area]').getAttribute('data-drop-from'))`);
  const [gx, gy] = await main(
    `const g = document.querySelector('[data-grid-area]'); const r = g.getBoundingClientRect(); return [Math.round(r.right - 40), Math.round(r.top)];`,
  );
  // 20:00 is empty: the seeded events are elsewhere.
  const y = gy + Math.round((20 - from) * hourH) + 2;
  const under = await main(`const el = document.elementFromPoint(arguments[0], arguments[1]); return el ? el.outerHTML.slice(0, 120) : null;`, [gx, y]);
  assert.match(under ?? '', /data-grid-area/, 'the empty grid under the pointer');
  await dragBy([gx, y], 0, Math.round(hourH * 1.5));
  await waitFor(() => main(`return !!document.querySelector('[data-testid="editor-save"]')`), { what: 'the editor' });
  await app.session.sendKeys(await app.session.findElement('input[aria-label="标题"]'), '复盘');
  await click('[data-testid="editor-save"]');
  await waitFor(() => kvList('events').some((e) => e.title === '复盘'), { what: 'the new event in nolt.db' });
  const created = kvList('events').find((e) => e.title === '复盘');
  assert.equal(created.startAt, at(0, 20));
  assert.equal(created.endAt, at(0, 21, 30));
});

test('in the week view a one-off event moves by one day', async () => {
  await closeLayers();
  await click('[data-testid="mode-switch"] [data-value="week"]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="week-view"] [data-event-id="i80001"]')`), { what: 'the week view' });
  const colWidth = await main(`const g = document.querySelector('[data-week-grid]'); return g.getBoundingClientRect().width / 7;`);
  // A Sunday under Monday weeks is the last column: move back a day then.
  const lastColumn = await main(`const cols = [...document.querySelectorAll('[data-week-grid] [data-drop-day]')]; return cols[6].dataset.dropDay === arguments[0];`, [today]);
  const days = lastColumn ? -1 : 1;
  const [ex, ey] = await pointOf('[data-testid="week-view"] [data-event-id="i80001"]', 0.5, 0.3);
  const under = await main(`const el = document.elementFromPoint(arguments[0], arguments[1]); return el?.closest('[data-event-id]')?.dataset.eventId ?? (el ? el.outerHTML.slice(0, 120) : null);`, [ex, ey]);
  assert.equal(under, 'i80001', 'the event under the pointer');
  await dragBy(await pointOf('[data-testid="week-view"] [data-event-id="i80001"]', 0.5, 0.3), Math.round(colWidth * days), 0);
  await waitFor(() => eventById('i80001')?.startAt === at(days, 9), { what: 'the event a day away' });
  assert.equal(eventById('i80001').endAt, at(days, 10));
});

test('in the month view 下一个 shows the next month, and a double click opens a day', async () => {
  await click('[data-testid="mode-switch"] [data-value="month"]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="month-view"]')`), { what: 'the month view' });
  const next = new Date();
  next.setDate(1);
  next.setMonth(next.getMonth() + 1);
  await click('button[title="下一个"]');
  await waitFor(() => main(`return document.querySelector('[data-testid="span-title"]').textContent`).then((t) => t === `${next.getMonth() + 1}月`), { what: 'the next month' });
  next.setDate(15);
  const key = keyOf(next);
  // The double click as the page receives it: WebKit's automation does not reliably pair two
  // clicks of one action sequence into a double click after text typed through the session.
  await main(`const cell = document.querySelector(arguments[0]); cell.scrollIntoView({ block: 'center' }); cell.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2 }));`, [
    `[data-cell="${key}"]`,
  ]);
  await dayShown(key);
  assert.equal(await main(`return document.querySelector('[data-testid="span-title"]').textContent`), `${next.getMonth() + 1}月15日`);
});

/** A field of the open editor emptied as select-all and delete would, then typed into as the user does. */
async function retype(label, text) {
  const selector = `[data-testid="item-editor"] input[aria-label="${label}"]`;
  await main(
    `const el = document.querySelector(arguments[0]); el.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, ''); el.dispatchEvent(new Event('input', { bubbles: true }));`,
    [selector],
  );
  await app.session.sendKeys(await app.session.findElement(selector), text);
}

const fieldValue = (label) => main(`return document.querySelector('[data-testid="item-editor"] input[aria-label="' + arguments[0] + '"]').value`, [label]);

async function newEventEditor(title) {
  await closeLayers();
  await click('[data-testid="new-event"]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="item-editor"]')`), { what: 'the editor of a new event' });
  await app.session.sendKeys(await app.session.findElement('input[aria-label="标题"]'), title);
}

test('the new-event button: a picked date with typed times, then a typed date with a picked time, each lands in nolt.db', async () => {
  await main(
    `document.querySelector('[data-testid="mode-switch"] [data-value="day"]').click();
     [...document.querySelectorAll('header button')].find((b) => b.textContent === '今天').click();`,
  );
  await dayShown();
  await newEventEditor('季度评审');
  // Our own text fields, never the web view's date and time inputs.
  assert.deepEqual(await main(`return [...document.querySelectorAll('[data-testid="item-editor"] [data-picked-field]')].map((el) => el.type + ':' + el.getAttribute('aria-label'))`), [
    'text:日期',
    'text:时刻',
    'text:结束时刻',
  ]);
  assert.equal(await main(`return document.querySelectorAll('input[type="date"], input[type="time"]').length`), 0);

  const inTwoDays = new Date();
  inTwoDays.setDate(inTwoDays.getDate() + 2);
  const picked = keyOf(inTwoDays);
  await click('[data-testid="item-editor"] input[aria-label="日期"]');
  await waitFor(() => main(`return !!document.querySelector('[data-date-pop]')`), { what: 'the date picker' });
  if (!(await main(`return !!document.querySelector('[data-date-pop] [data-day="' + arguments[0] + '"]')`, [picked]))) await click('[data-date-pop] button[title="下个月"]');
  await click(`[data-date-pop] [data-day="${picked}"]`);
  await waitFor(() => main(`return !document.querySelector('[data-date-pop]')`), { what: 'the date picker closed by the pick' });
  assert.equal(await fieldValue('日期'), picked.replaceAll('-', '/'));
  // A short clock time counts when the field is left; a complete one at once.
  await retype('时刻', '1430\uE004');
  await waitFor(() => fieldValue('时刻').then((v) => v === '14:30'), { what: 'the typed start read as 14:30' });
  await retype('结束时刻', '15:45');
  await click('[data-testid="editor-save"]');
  await waitFor(() => kvList('events').some((e) => e.title === '季度评审'), { what: 'the first new event in nolt.db' });
  const first = kvList('events').find((e) => e.title === '季度评审');
  assert.equal(first.startAt, at(2, 14, 30));
  assert.equal(first.endAt, at(2, 15, 45));

  await newEventEditor('看牙');
  const inThreeDays = new Date();
  inThreeDays.setDate(inThreeDays.getDate() + 3);
  await retype('日期', keyOf(inThreeDays).replaceAll('-', '/'));
  await click('[data-testid="item-editor"] input[aria-label="时刻"]');
  await waitFor(() => main(`return !!document.querySelector('[data-time-pop]')`), { what: 'the time picker' });
  // The hour keeps the picker open for the minute; the minute finishes the pick.
  await click('[data-time-pop] [data-timepicker] > div:first-child > div:last-child > button:nth-child(17)');
  await click('[data-time-pop] [data-timepicker] > div:last-child > div:last-child > button:nth-child(31)');
  await waitFor(() => main(`return !document.querySelector('[data-time-pop]')`), { what: 'the time picker closed by the minute' });
  assert.equal(await fieldValue('时刻'), '16:30');
  await retype('结束时刻', '17:30');
  await click('[data-testid="editor-save"]');
  await waitFor(() => kvList('events').some((e) => e.title === '看牙'), { what: 'the second new event in nolt.db' });
  const second = kvList('events').find((e) => e.title === '看牙');
  assert.equal(second.startAt, at(3, 16, 30));
  assert.equal(second.endAt, at(3, 17, 30));
});

// The right-click menu comes last: after a right click, WebKit's automation drops the later
// left-button drags of the session.
test('a right click on an occurrence opens our menu only; 跳过本次 skips that day', async () => {
  await closeLayers();
  await main(
    `document.querySelector('[data-testid="mode-switch"] [data-value="day"]').click();
     [...document.querySelectorAll('header button')].find((b) => b.textContent === '今天').click();`,
  );
  await dayShown();
  await rightClick(await pointOf('[data-event-id="i80003"]'));
  await menuFor('读书会');
  await new Promise((r) => setTimeout(r, 800));
  assert.equal(mappedMenus(), 0, 'no menu window of the web view over ours');
  await click('[data-testid="ctx-skip"]');
  await waitFor(() => eventById('i80003')?.skippedOn?.includes(today), { what: 'today skipped in nolt.db' });
  assert.equal(eventById('i80003').startAt, at(-14, 16));
  await waitFor(() => main(`return !document.querySelector('[data-event-id="i80003"]')`), { what: 'the occurrence gone from the day' });
});

test('typing 0230 into the menu’s date field and applying moves the event to the rolled-over day', async () => {
  await closeLayers();
  await main(
    `document.querySelector('[data-testid="mode-switch"] [data-value="day"]').click();
     [...document.querySelectorAll('header button')].find((b) => b.textContent === '今天').click();`,
  );
  await dayShown();
  await rightClick(await pointOf('[data-event-id="i80004"]'));
  await menuFor('面试');
  const field = await app.session.findElement('[data-testid="ctx-start"] [data-field="date"]');
  // Empty the field as select-all and delete would, then type as the user does.
  await main(
    `const el = document.querySelector('[data-testid="ctx-start"] [data-field="date"]'); el.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, ''); el.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await app.session.sendKeys(field, '0230\uE007');
  const year = new Date().getFullYear();
  const expected = new Date(year, 1, 30, 18).toISOString();
  await waitFor(() => main(`return document.querySelector('[data-testid="ctx-start"] [data-field="date"]').value`).then((v) => v === keyOf(new Date(expected)).replaceAll('-', '/')), {
    what: 'the field showing the rolled-over date',
  });
  // The date picker opened with the field; Enter committed the typed date and closed it, and the
  // menu stays open for 确定.
  await waitFor(() => main(`return !document.querySelector('[data-date-pop]') && !!document.querySelector('[data-ctx-menu]')`), { what: 'the picker closed, the menu open' });
  await click('[data-testid="ctx-apply"]');
  await waitFor(() => eventById('i80004')?.startAt === expected, { what: 'the event on the rolled-over day' });
  assert.equal(eventById('i80004').endAt, new Date(year, 1, 30, 19).toISOString());
});
