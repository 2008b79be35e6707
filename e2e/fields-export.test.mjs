// Date and time fields set with the mouse alone, and the export's files, in the real app. Every
// date and clock field (the chat's draft card, the offline entry form, the repeat picker's end day,
// the reminder settings, the item editor) opens the app's own picker on a real click of the X
// server's pointer (xdotool), and a day, an hour and a minute clicked in it reach nolt.db. Then, in
// an app running in Asia/Shanghai, 导出 writes a calendar file whose weekday series a second
// reader (python-dateutil) places on the same local weekdays at the same clock time; and with one
// stored record that cannot be read, 导出 says which store it is.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, startApp, stopApp } from './lib/app.mjs';
import { dbFile, kv, kvListIn, seedKv, sqlite, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { focusedTopLevel, windowsByName, xdo, xwin } from './lib/x11.mjs';

const SHOTS = resolve(import.meta.dirname, '..', 'build', 'screenshots');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pad = (n) => String(n).padStart(2, '0');
const dayKeyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
/** The day `offset` days from today, as "YYYY-MM-DD" in the test's zone. */
function dayFromToday(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return dayKeyOf(d);
}
/** The instant of a local day and clock time, as the app stores it. */
const instantOf = (day, time) => new Date(`${day}T${time}:00`).toISOString();

/** Drives one running app with the X server's pointer. */
function pointer(app) {
  let win;
  const main = (script, args) => app.in('main', script, args);
  const shown = (selector) => main(`return !!document.querySelector(arguments[0])`, [selector]);
  const mainWindow = () => {
    win ??= windowsByName(app.env, 'Nolt').find((id) => xwin(id).viewable);
    return win;
  };
  const rect = (selector, text) =>
    main(
      `const all = [...document.querySelectorAll(arguments[0])];
       const el = arguments[1] === null ? all[0] : all.find((e) => e.textContent.trim() === arguments[1]);
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return [r.left, r.top, r.width, r.height];`,
      [selector, text ?? null],
    );
  const moveTo = async (selector, text) => {
    // Where the element has come to rest: a page still laying out moves it under the pointer.
    let box = await rect(selector, text);
    for (let i = 0; i < 20 && box; i++) {
      await sleep(100);
      const again = await rect(selector, text);
      if (JSON.stringify(again) === JSON.stringify(box)) break;
      box = again;
    }
    assert.ok(box, `${selector}${text ? ` 「${text}」` : ''} on the page`);
    const at = xwin(mainWindow());
    xdo(app.env, 'mousemove', '--sync', String(Math.round(at.x + box[0] + box[2] / 2)), String(Math.round(at.y + box[1] + box[3] / 2)));
  };
  /** A real click on the element (the first one whose text is `text`, when given). */
  const click = async (selector, text) => {
    await moveTo(selector, text);
    xdo(app.env, 'click', '1');
    await sleep(150);
  };
  /** Turns the wheel over a list until the item is wholly in its sight. */
  const wheelTo = async (list, item, text) => {
    const offset = () =>
      main(
        `const list = document.querySelector(arguments[0]);
         const item = [...list.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[2]);
         const a = list.getBoundingClientRect(), b = item.getBoundingClientRect();
         return b.top < a.top ? b.top - a.top : b.bottom > a.bottom ? b.bottom - a.bottom : 0;`,
        [list, item, text],
      );
    await moveTo(list);
    // Notches by the distance left, at the pixels one notch turned the list last time.
    let step = 40;
    for (let turn = 0; turn < 12; turn++) {
      const left = await offset();
      if (left === 0) return;
      const notches = Math.min(12, Math.max(1, Math.round(Math.abs(left) / step)));
      xdo(app.env, 'click', '--repeat', String(notches), '--delay', '20', left < 0 ? '4' : '5');
      await sleep(120);
      const moved = Math.abs(left - (await offset()));
      if (moved > 0) step = Math.max(10, moved / notches);
    }
    assert.fail(`${text} never came into sight in ${list}`);
  };
  /** A click through the session, for the way to a page (the rail and the settings' sections). */
  const go = async (selector) => {
    await waitFor(() => shown(selector), { what: selector, timeoutMs: 20000 });
    await app.session.click(await app.session.findElement(selector));
  };
  return {
    main,
    shown,
    click,
    go,
    /** Clicks a date field and, in the month picker that opens, the day (turning months as needed). */
    async pickDate(field, day, picture) {
      await click(field);
      await waitFor(() => shown('[data-date-pop]'), { what: `the month picker of ${field}` });
      if (picture) await shot(app, picture);
      const month = `${Number(day.slice(0, 4))} 年 ${Number(day.slice(5, 7))} 月`;
      for (let turn = 0; turn < 24; turn++) {
        const head = await main(`return document.querySelector('[data-date-pop] span.font-medium').textContent`);
        if (head === month) break;
        const later = head.localeCompare(month, 'en', { numeric: true }) > 0;
        await click(`[data-date-pop] button[title="${later ? '上个月' : '下个月'}"]`);
      }
      await click(`[data-date-pop] [data-day="${day}"]`);
      await waitFor(async () => !(await shown('[data-date-pop]')), { what: 'the month picker closed by the pick' });
    },
    /** Clicks a clock field and, in the hour and minute columns that open, the hour and the minute. */
    async pickTime(field, time, picture) {
      const [hour, minute] = time.split(':');
      await click(field);
      await waitFor(() => shown('[data-time-pop]'), { what: `the hour and minute picker of ${field}` });
      if (picture) await shot(app, picture);
      const hours = '[data-time-pop] [data-timepicker] > div:nth-child(1) > div:last-child';
      const minutes = '[data-time-pop] [data-timepicker] > div:nth-child(2) > div:last-child';
      await wheelTo(hours, 'button', hour);
      await click(`${hours} button`, hour);
      await wheelTo(minutes, 'button', minute);
      await click(`${minutes} button`, minute);
      await waitFor(async () => !(await shown('[data-time-pop]')), { what: 'the picker closed by the minute' });
    },
    async focusWindow() {
      // Over the session's own window (at the screen's corner), which would take the clicks there.
      xdo(app.env, 'windowraise', String(mainWindow()));
      xdo(app.env, 'windowfocus', '--sync', String(mainWindow()));
      await waitFor(() => focusedTopLevel(app.env) === mainWindow(), { what: 'the main window to have the keyboard' });
    },
  };
}

async function shot(app, name) {
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(join(SHOTS, name), Buffer.from(await app.session.screenshot(), 'base64'));
}

// ---------------------------------------------------------------------------------------------
// Every date and clock field with the mouse alone

let app;
let db;
let ui;

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      db = seedKv(home, { events: [], todos: [] });
    },
  });
  await app.session.setWindowRect({ width: 1500, height: 950 });
  await waitHydrated(app, ['chat', 'schedule']);
  ui = pointer(app);
  await ui.focusWindow();
});

after(() => stopApp(app));

const events = () => kvListIn(db, 'events', { quiet: true });
const eventTitled = (title) => events().find((e) => e.title === title);

async function schedulePage() {
  await ui.go('[data-testid="rail-today"]');
  await waitFor(() => ui.shown('[data-testid="new-event"]'), { what: 'the schedule page', timeoutMs: 30000 });
}

/** Sends a chat line (typed through the session: xdotool's keys for Chinese text are unreliable). */
async function say(line) {
  await schedulePage();
  const input = await app.session.findElement('[data-testid="chat-input"]');
  await app.session.click(input);
  await app.session.sendKeys(input, line + '\uE007');
}

async function newEventEditor(title) {
  await schedulePage();
  await ui.click('[data-testid="new-event"]');
  await waitFor(() => ui.shown('[data-testid="item-editor"]'), { what: 'the editor of a new event' });
  await app.session.sendKeys(await app.session.findElement('[data-testid="item-editor"] input[aria-label="标题"]'), title);
}

const D1 = dayFromToday(3);
const D2 = dayFromToday(40); // a month or two ahead: the month picker is turned by its arrow

// Each surface: how a user opens it, its fields with what is picked in them, how it is finished,
// and what nolt.db then holds.
const SURFACES = [
  {
    name: "the chat's draft card",
    open: async () => {
      await say('明天下午3点开会');
      await waitFor(() => ui.shown('[data-testid="draft-card"] [data-testid="draft-edit"]'), { what: 'the draft card', timeoutMs: 20000 });
      await ui.click('[data-testid="draft-card"] [data-testid="draft-edit"]');
    },
    fields: [
      ['date', '[data-testid="draft-card"] input[data-field="date"]', D1],
      ['time', '[data-testid="draft-card"] input[data-field="clock"]', '16:35'],
      ['time', '[data-testid="draft-card"] input[data-field="endClock"]', '18:50'],
    ],
    finish: () => ui.click('[data-testid="draft-confirm"]'),
    stored: () => eventTitled('开会'),
    want: { startAt: instantOf(D1, '16:35'), endAt: instantOf(D1, '18:50') },
  },
  {
    name: 'the offline entry form',
    open: async () => {
      // WebKitGTK may call a machine without a default route offline; here the page is told so.
      await ui.main("Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false }); window.dispatchEvent(new Event('offline')); return true;");
      await say('后天上午10点看牙医');
      await waitFor(() => ui.shown('[data-testid="offline-form"]'), { what: 'the offline entry form', timeoutMs: 20000 });
    },
    fields: [
      ['date', { in: '[data-testid="offline-form"]', row: '日期' }, D2],
      ['time', { in: '[data-testid="offline-form"]', row: '开始' }, '07:05'],
    ],
    finish: async () => {
      await ui.click('[data-testid="offline-form"] button', '保存');
      await ui.main("Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true }); window.dispatchEvent(new Event('online')); return true;");
    },
    stored: () => eventTitled('看牙医'),
    want: { startAt: instantOf(D2, '07:05'), endAt: instantOf(D2, '08:05') },
  },
  {
    name: "the repeat picker's end day",
    open: async () => {
      await newEventEditor('晨跑');
      await ui.click('[data-testid="editor-repeat"]');
      await waitFor(() => ui.shown('[data-testid="repeat-picker"]'), { what: 'the repeat picker' });
      await ui.click('[data-testid="repeat-picker"] button', '工作日');
      await ui.click('[data-testid="repeat-picker"] button', '到某天');
    },
    fields: [['date', '[data-testid="repeat-picker"] input[aria-label="停在哪天"]', D2]],
    finish: async () => {
      await ui.click('[data-testid="repeat-picker"] button', '用这个');
      await ui.click('[data-testid="editor-save"]');
    },
    stored: () => {
      const e = eventTitled('晨跑');
      return e && { repeat: e.repeat, until: e.repeatCustom?.until };
    },
    want: { repeat: 'custom', until: { kind: 'date', date: D2 } },
  },
  {
    name: 'the reminder settings',
    open: async () => {
      await ui.go('[data-testid="rail-settings"]');
      await ui.go('nav [data-section="reminders"]');
      await waitFor(() => ui.shown('[data-testid="settings-page"][data-section="reminders"]'), { what: 'the reminder settings' });
    },
    fields: [['time', 'input[aria-label="没定时刻的待办几点响"]', '08:45']],
    finish: async () => {},
    stored: () => ({ todoRemindTime: kv(app.home, 'care')?.todoRemindTime }),
    want: { todoRemindTime: '08:45' },
  },
  {
    name: 'the item editor',
    open: () => newEventEditor('复盘会'),
    fields: [
      ['date', '[data-testid="item-editor"] input[aria-label="日期"]', D2],
      ['time', '[data-testid="item-editor"] input[aria-label="时刻"]', '21:10'],
      ['time', '[data-testid="item-editor"] input[aria-label="结束时刻"]', '22:40'],
    ],
    finish: () => ui.click('[data-testid="editor-save"]'),
    stored: () => eventTitled('复盘会'),
    want: { startAt: instantOf(D2, '21:10'), endAt: instantOf(D2, '22:40') },
  },
];

/** The input of a form's row, by the words beside it: marked for the selectors that follow. */
async function rowField({ in: scope, row }) {
  const mark = row;
  const found = await ui.main(
    `const label = [...document.querySelectorAll(arguments[0] + ' label')].find((l) => l.querySelector('span')?.textContent.trim() === arguments[1]);
     const input = label?.querySelector('input');
     if (!input) return false;
     input.setAttribute('data-under-test', arguments[2]);
     return true;`,
    [scope, row, mark],
  );
  assert.ok(found, `the ${row} field of ${scope}`);
  return `[data-under-test="${mark}"]`;
}

/** Closes what a failed case left open, with real Escape presses. */
async function closeAll() {
  for (let i = 0; i < 4 && (await ui.shown('[data-modal], [data-time-pop], [data-date-pop]')); i++) {
    await ui.focusWindow();
    xdo(app.env, 'key', 'Escape');
    await sleep(200);
  }
}

for (const surface of SURFACES) {
  test(`${surface.name}: every date and time is set with the mouse alone`, async () => {
    await closeAll();
    await surface.open();
    const n = SURFACES.indexOf(surface) + 1;
    for (const [i, [kind, spec, value]] of surface.fields.entries()) {
      const field = typeof spec === 'string' ? spec : await rowField(spec);
      const picture = `mouse-fields-${n}-${kind}-${i + 1}.png`;
      if (kind === 'date') await ui.pickDate(field, value, picture);
      else await ui.pickTime(field, value, picture);
      const shownValue = kind === 'date' ? value.replaceAll('-', '/') : value;
      assert.equal(await ui.main(`return document.querySelector(arguments[0]).value`, [field]), shownValue, `${field} shows the pick`);
    }
    await shot(app, `mouse-fields-${n}.png`);
    await surface.finish();
    await waitFor(
      () => {
        const got = surface.stored();
        return got && Object.entries(surface.want).every(([k, v]) => JSON.stringify(got[k]) === JSON.stringify(v));
      },
      { what: `what ${surface.name} set in nolt.db`, timeoutMs: 15000 },
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(surface.stored())}`);
    });
  });
}

// ---------------------------------------------------------------------------------------------
// The export, in an app that runs in Asia/Shanghai

let cn;
let downloads;

// A weekday series at 07:30 in Beijing, from a Monday two weeks ahead to a day after it: UTC puts
// every start on the day before, so a reader that expanded it in UTC would move it to Sun–Thu.
function firstMondayAhead() {
  const d = new Date(Date.now() + 14 * 86400000);
  const shanghai = new Date(d.toLocaleString('en-US', { timeZone: 'Asia/Shanghai' }));
  shanghai.setDate(shanghai.getDate() + ((8 - shanghai.getDay()) % 7));
  return dayKeyOf(shanghai);
}
const MONDAY = firstMondayAhead();
const shanghaiInstant = (day, time) => new Date(`${day}T${time}:00+08:00`).toISOString();
const SERIES = {
  id: 'x90001',
  title: '晨会',
  startAt: shanghaiInstant(MONDAY, '07:30'),
  endAt: shanghaiInstant(MONDAY, '08:00'),
  remindBeforeMin: 15,
  repeat: 'weekdays',
  activity: [],
};

async function launchInShanghai() {
  const zone = process.env.TZ;
  process.env.TZ = 'Asia/Shanghai';
  try {
    return await launchApp({
      prepare: (home) => {
        seedKv(home, { events: [SERIES], todos: [] });
        // The desktop's own record of the user's folders names where downloads go.
        downloads = join(home.root, '下载');
        mkdirSync(downloads);
        writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
      },
    });
  } finally {
    process.env.TZ = zone;
  }
}

async function exportFromSettings(app) {
  const p = pointer(app);
  await p.focusWindow();
  await p.go('[data-testid="rail-settings"]');
  await p.go('nav [data-section="ai"]');
  await p.click('[data-testid="export-data"]');
}

const toastTexts = (app) => app.in('main', `return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.firstChild.textContent)`);

// The series as python-dateutil reads the file: the zone from the file's own VTIMEZONE, the
// rule expanded in it; each start given as weekday and clock time in Asia/Shanghai and in UTC.
const READ = `
import io, json, sys
from dateutil.rrule import rrulestr
from dateutil.tz import tzical, gettz, UTC
text = open(sys.argv[1], encoding='utf-8').read().replace('\\r\\n', '\\n')
zones = {}
if 'BEGIN:VTIMEZONE' in text:
    block = text[text.index('BEGIN:VTIMEZONE'):text.index('END:VTIMEZONE') + len('END:VTIMEZONE')]
    cal = tzical(io.StringIO(block))
    zones = {k: cal.get(k) for k in cal.keys()}
event = text[text.index('BEGIN:VEVENT'):text.index('END:VEVENT')]
start = next(l for l in event.split('\\n') if l.startswith('DTSTART'))
rule = next(l for l in event.split('\\n') if l.startswith('RRULE:'))
r = rrulestr(start + '\\n' + rule, tzids=zones)
out = []
for d in r[:10]:
    if d.tzinfo is None:
        out.append({'floating': d.strftime('%a %H:%M')})
        continue
    out.append({'local': d.astimezone(gettz('Asia/Shanghai')).strftime('%a %H:%M'), 'utc': d.astimezone(UTC).strftime('%a %H:%M')})
print(json.dumps({'zones': list(zones), 'starts': out}))
`;

test('in Asia/Shanghai, 导出 writes the weekday series with its zone, and a second reader keeps it on Mon–Fri at 07:30', async () => {
  // The first app is done with: its window, of the same title on the same display, goes first.
  await stopApp(app);
  app = null;
  cn = await launchInShanghai();
  await waitHydrated(cn, ['schedule']);
  assert.equal(await cn.in('main', 'return Intl.DateTimeFormat().resolvedOptions().timeZone'), 'Asia/Shanghai');
  await exportFromSettings(cn);
  const ics = await waitFor(() => readdirSync(downloads).find((n) => /^nolt-events-.*\.ics$/.test(n)), { what: 'the calendar file', timeoutMs: 20000 });
  const file = join(downloads, ics);
  const text = readFileSync(file, 'utf8');
  const lines = text.split('\r\n');
  assert.ok(lines.includes('BEGIN:VTIMEZONE') && lines.includes('TZID:Asia/Shanghai'), 'the zone is in the file');
  assert.ok(lines.includes(`DTSTART;TZID=Asia/Shanghai:${MONDAY.replaceAll('-', '')}T073000`), lines.filter((l) => l.startsWith('DTSTART')).join(' '));
  const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', READ, file], { encoding: 'utf8' }));
  assert.deepEqual(read.zones, ['Asia/Shanghai']);
  const week = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri'];
  assert.deepEqual(
    read.starts.map((s) => s.local ?? `floating ${s.floating}`),
    [...week, ...week].map((d) => `${d} 07:30`),
  );
  // The same instants in UTC fall on the evening before: the reader took the zone, not UTC.
  assert.deepEqual(read.starts.map((s) => s.utc), ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Sun', 'Mon', 'Tue', 'Wed', 'Thu'].map((d) => `${d} 23:30`));
});

test('with one stored record that cannot be read, 导出 names its store and says another try will not help', async () => {
  assert.ok(cn, 'the app in Asia/Shanghai ran');
  await cn.stop();
  // The to-dos row is damaged on disk, as a torn write or a bad disk leaves it.
  sqlite(dbFile(cn.home), `UPDATE kv SET value = '[{"id":"t1","title":"交房租"' WHERE key = 'todos';`);
  cn = await startApp(cn.home);
  await waitHydrated(cn, ['chat']);
  const before = readdirSync(downloads);
  await exportFromSettings(cn);
  const want = '导出没成功 —— 「待办」读不出来,再试也一样;先别清除';
  await waitFor(async () => (await toastTexts(cn)).includes(want), { what: 'the toast naming 待办', timeoutMs: 20000 }).catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await toastTexts(cn))}`);
  });
  await shot(cn, 'export-unreadable-record.png');
  assert.deepEqual(readdirSync(downloads), before, 'no file written');
  // The damaged row is left as it was, for whoever repairs it.
  assert.equal(sqlite(dbFile(cn.home), `SELECT value FROM kv WHERE key = 'todos'`), '[{"id":"t1","title":"交房租"');
});

after(() => stopApp(cn));
