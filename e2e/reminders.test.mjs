// Reminders in the real app: they ring on time while the main window is hidden or minimised, the
// morning brief comes at its minute, a damaged stored setting silences nothing, and the tray's pause
// survives a restart. The app runs in a zone where it is mid-morning, clear of quiet hours and of
// the brief's noon cut-off; notifications are stamped as they reach the fake desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { QUIET_CARE, launchApp, requestClose, startApp, stopApp } from './lib/app.mjs';
import { kv as storedDocument, sqlite } from './lib/stores.mjs';
import { startFakeDesktop } from './lib/fake_desktop.mjs';
import { zoneNear } from './lib/time.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { windowsByName, xdo, xwin } from './lib/x11.mjs';

// The test reads local times in the app's zone.
process.env.TZ = zoneNear(10);

const ON_TIME_MS = 2000;
const pad = (n) => String(n).padStart(2, '0');
const dayKey = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
const clock = (t) => `${pad(new Date(t).getHours())}:${pad(new Date(t).getMinutes())}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Schedule times are whole minutes: the first one at least `ms` from now. */
const wholeMinuteAfter = (ms) => Math.ceil((Date.now() + ms) / 60_000) * 60_000;

let desktop;
let app;

const db = () => join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'nolt.db');
const sql = (query) => sqlite(db(), query, { quiet: true });
// A stored document parsed; the chat history ("sessions") is put together from its rows.
const kv = (key) => storedDocument(app.home, key);
const putKv = (key, text) => sql(`insert or replace into kv (key, value) values ('${key}', '${text.replaceAll("'", "''")}')`);

async function untilStarted() {
  await waitFor(() => app.in('main', "return document.readyState === 'complete'"), { what: 'main page', timeoutMs: 30000 });
  // The reminder service has started once it saved today's plan (over whatever the row held).
  const planSaved = () => {
    try {
      return Array.isArray(kv(`reminders:${dayKey(Date.now())}`));
    } catch {
      return false;
    }
  };
  await waitFor(planSaved, { what: 'the reminder service started', timeoutMs: 30000 });
}

/** Restarts the app with these rows written while it is down. */
async function relaunchWith(rows) {
  await app.stop();
  for (const [key, text] of Object.entries(rows)) {
    if (text === null) sql(`delete from kv where key = '${key}'` + (key === 'sessions' ? "; delete from chat_rows where list = 'sessions' or list like 'sessions/%'" : ''));
    else putKv(key, text);
  }
  const started = Date.now();
  app = await startApp(app.home);
  await untilStarted();
  return started;
}

const todayEvent = (id, title, at) =>
  JSON.stringify({ id, title, startAt: new Date(at).toISOString(), remindBeforeMin: 0, repeat: 'none', activity: [] });
const todayAt = (hour) => new Date(new Date().setHours(hour, 0, 0, 0)).getTime();

/** Creates an item the way the mini bar does: a draft handed to the main window. */
async function addFromMini(draft) {
  const reply = await app.inAsync(
    'mini',
    `const done = arguments[arguments.length - 1];
     const I = window.__NOLT_INTERNALS__;
     const reqId = 'e2e-' + Math.random();
     I.listen('nolt://add-draft-done', (e) => { if (e.payload.reqId === reqId) done(e.payload); })
       .then(() => I.emit('nolt://add-draft', { reqId, draft: arguments[0], source: { kind: 'mini', at: new Date().toISOString(), text: arguments[0].title } }));`,
    [draft],
  );
  assert.ok(reply.id, `created: ${JSON.stringify(reply)}`);
  return reply.id;
}

const mainVisible = () => app.in('main', "return document.visibilityState === 'visible'");
const mainWindow = () => windowsByName(app.env, 'Nolt').find((id) => xwin(id).viewable);

/** The first notification with this summary that arrived after `since`. */
function notified(summary, since) {
  return desktop.notifications().find((n) => n.summary === summary && n.at >= since);
}

before(async () => {
  desktop = await startFakeDesktop();
  // The app reads the day in the zone the test runs in.
  app = await launchApp({ prepare: (home) => (home.env.TZ = process.env.TZ) });
  await untilStarted();
});

after(async () => {
  await stopApp(app);
  await desktop?.stop();
});

test('reminders ring on time behind a closed and behind a minimised main window', { timeout: 300_000 }, async () => {
  const since = Date.now();
  const due = wholeMinuteAfter(15_000);
  const eventId = await addFromMini({ kind: 'event', title: '周会', location: '3 楼', startAt: new Date(due).toISOString(), endAt: new Date(due + 60_000).toISOString(), remindBeforeMin: 0 });
  await sleep(due - 5000 - Date.now());
  requestClose('Nolt');
  await waitFor(async () => !(await mainVisible()), { what: 'the main window hidden' });
  assert.ok(Date.now() < due - 1000, 'hidden before the reminder is due');
  const shown = await waitFor(() => notified('日程提醒', since), { what: 'the event reminder', timeoutMs: 30000 });
  assert.equal(shown.body, '周会\n3 楼');
  assert.ok(shown.at >= due - 100 && shown.at - due <= ON_TIME_MS, `rang ${shown.at - due} ms after its time`);
  // The event takes the focus: the main window comes forward.
  await waitFor(mainVisible, { what: 'the main window shown for the event' });

  const todoDue = due + 3 * 60_000;
  const todoId = await addFromMini({ kind: 'todo', title: '交周报', dueAt: new Date(todoDue).toISOString() });
  // Minimised the way a window manager does it: the window is unmapped behind the app's back.
  const win = await waitFor(mainWindow, { what: 'the main window on screen' });
  xdo(app.env, 'windowunmap', String(win));
  await waitFor(async () => !(await mainVisible()), { what: 'the main window minimised' });
  const todo = await waitFor(() => notified('交周报', since), { what: 'the to-do reminder', timeoutMs: 4 * 60_000, intervalMs: 20 });
  assert.ok(todo.at >= todoDue - 100 && todo.at - todoDue <= ON_TIME_MS, `rang ${todo.at - todoDue} ms after its time`);

  const state = (id) => kv(`reminders:${dayKey(Date.now())}`).find((item) => item.id === id)?.state;
  await waitFor(() => state(`ev:${eventId}:${dayKey(due)}`) === 'fired' && state(`td:${todoId}:${dayKey(todoDue)}`) === 'fired', {
    what: 'both reminders stored as fired',
  });
  xdo(app.env, 'windowmap', String(win));
});

test('the morning brief comes at its minute behind the hidden main window and leaves its card in the chat', { timeout: 180_000 }, async () => {
  const briefAt = wholeMinuteAfter(45_000);
  const today = dayKey(briefAt);
  const since = await relaunchWith({
    care: JSON.stringify({ ...QUIET_CARE, brief: true, briefTime: clock(briefAt) }),
    events: `[${todayEvent('i9001', '评审', todayAt(14))}]`,
    todos: '[]',
    sessions: null,
    [`reminders:${today}`]: null,
  });
  requestClose('Nolt');
  await waitFor(async () => !(await mainVisible()), { what: 'the main window hidden' });
  const brief = await waitFor(() => notified('早,你好。今天 1 件事,14:00 评审。', since), { what: 'the brief', timeoutMs: 150_000, intervalMs: 20 });
  assert.ok(Math.abs(brief.at - briefAt) <= ON_TIME_MS, `brief ${brief.at - briefAt} ms from its minute`);
  assert.equal(brief.body, '14:00  评审');
  const markers = () => (kv('sessions') ?? []).flatMap((s) => s.messages).filter((m) => m.brief?.kind === 'morning');
  await waitFor(() => markers().length === 1, { what: 'the morning marker in the chat' });
  assert.deepEqual(markers().map((m) => [m.brief.time, m.briefDay]), [[clock(briefAt), new Date(briefAt).toDateString()]]);
});

test('damaged "care" and day-plan rows silence nothing', { timeout: 180_000 }, async () => {
  const dueAt = wholeMinuteAfter(45_000);
  const since = await relaunchWith({
    care: '{"brief": tru',
    [`reminders:${dayKey(dueAt)}`]: '[{"id": ',
    events: `[${todayEvent('i9002', '站会', dueAt)}]`,
  });
  const menuLabels = async () => (await desktop.cmd({ cmd: 'menu' })).map((e) => e.label.trim());
  await waitFor(async () => (await menuLabels()).includes(`${clock(dueAt)} 站会`), { what: 'the tray listing today\'s event' });
  const queued = await app.in('main', "return JSON.parse(localStorage.getItem('nolt_track_queue') || '[]').map((e) => e.name)");
  assert.ok(queued.includes('perf_launch'), `queued: ${queued}`);
  const shown = await waitFor(() => desktop.notifications().find((n) => n.at >= since && n.body === '站会'), {
    what: 'the reminder',
    timeoutMs: 150_000,
    intervalMs: 20,
  });
  assert.equal(shown.summary, '日程提醒');
  assert.ok(Math.abs(shown.at - dueAt) <= ON_TIME_MS, `rang ${shown.at - dueAt} ms from its time`);
  // The damaged settings row stays as it was until the user changes a setting.
  assert.equal(sql("select value from kv where key = 'care'"), '{"brief": tru');
});

test('the tray pauses reminders for an hour, and the pause holds across a restart', { timeout: 180_000 }, async () => {
  const clicked = Date.now();
  await desktop.cmd({ cmd: 'click', label: '暂停提醒 1 小时' });
  const until = await waitFor(() => (kv('reminderPause') > clicked ? kv('reminderPause') : null), { what: 'the stored pause' });
  assert.ok(Math.abs(until - (clicked + 3_600_000)) <= 5000, `paused until ${until - clicked} ms after the click`);
  const toaster = () => app.in('main', `return document.querySelector('[data-testid="toaster"]')?.textContent ?? ''`);
  await waitFor(async () => (await toaster()).includes(`提醒已暂停,${clock(until)} 恢复`), { what: 'the pause toast' });

  const dueAt = wholeMinuteAfter(45_000);
  const since = await relaunchWith({ care: JSON.stringify(QUIET_CARE), events: `[${todayEvent('i9003', '复盘', dueAt)}]` });
  await sleep(dueAt + 4000 - Date.now());
  assert.equal(desktop.notifications().filter((n) => n.at >= since && n.body === '复盘').length, 0, 'silent during the pause');
  const held = kv(`reminders:${dayKey(dueAt)}`).find((item) => item.id === `ev:i9003:${dayKey(dueAt)}`);
  assert.deepEqual([held.state, held.heldBy], ['quiet_held', 'paused']);
});

test('a line said in the mini bar after a colon is answered and kept with its draft; offline it gets an entry form', { timeout: 120_000 }, async () => {
  const say = (text) => app.in('mini', 'window.__NOLT_INTERNALS__.emit("nolt://say", arguments[0]); return true;', [text]);
  const messages = () => (kv('sessions') ?? []).flatMap((s) => s.messages);
  const tomorrow3pm = new Date(new Date().setHours(15, 0, 0, 0) + 86_400_000).toISOString();

  await say('明天下午3点开会');
  await waitFor(() => messages().some((m) => m.role === 'assistant' && m.draftState === 'pending' && !m.streaming), { what: 'the stored answer', timeoutMs: 30000 });
  const online = messages();
  const line = online.findIndex((m) => m.role === 'user' && m.text === '明天下午3点开会');
  assert.ok(line >= 0, 'the line is stored');
  assert.equal(online[line + 1].text, '好,帮你整理成一条日程,确认一下细节:');
  assert.deepEqual([online[line + 1].draft.kind, online[line + 1].draft.startAt], ['event', tomorrow3pm]);

  // WebKitGTK may call a machine without a default route offline; here the page is told so.
  await app.in('main', "Object.defineProperty(navigator, 'onLine', { get: () => false }); window.dispatchEvent(new Event('offline')); return true;");
  await say('明天下午3点开会');
  await waitFor(() => messages().some((m) => m.offlineForm), { what: 'the entry form', timeoutMs: 30000 });
  const form = messages().find((m) => m.offlineForm);
  assert.equal(form.text, '');
  assert.deepEqual(form.offlineForm, { title: '开会', startAt: tomorrow3pm });
});
