// The focus timer in the real app: a pomodoro behind a closed main window ends on time with one
// desktop notification and its record on disk; a stopwatch keeps running and keeps its stored
// heartbeat fresh while the window is hidden or minimised; a killed app leaves a "lost" record at
// the last stored heartbeat.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, requestClose, startApp, stopApp } from './lib/app.mjs';
import { startFakeDesktop } from './lib/fake_desktop.mjs';
import { clickToastAction, inStores, kv, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { windowsByName, xdo, xwin } from './lib/x11.mjs';

let desktop;

before(async () => {
  desktop = await startFakeDesktop();
});

after(async () => {
  await desktop?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const visible = (app) => app.in('main', "return document.visibilityState === 'visible'");
const focusDone = () => desktop.notifications().filter((n) => n.summary === '这一段跑完了');

function hhmm(ms) {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

/** Waits, checking every few seconds that the stored heartbeat is never older than 35 s. */
async function watchHeartbeat(home, ms, what) {
  const until = Date.now() + ms;
  let checks = 0;
  while (Date.now() < until) {
    await sleep(4000);
    const active = kv(home, 'focusActive');
    assert.ok(active, `${what}: a running session is stored`);
    const age = Date.now() - active.lastTick;
    assert.ok(age <= 35_000, `${what}: the stored heartbeat is ${age} ms old`);
    checks++;
  }
  return checks;
}

test('a pomodoro behind the closed main window ends on time with one notification; a hidden, then minimised stopwatch keeps running', async () => {
  const app = await launchApp();
  const { home } = app;
  try {
    await waitHydrated(app);
    const before = focusDone().length;
    const startAt = await inStores(app, "stores.focus.getState().start({ mode: 'pomodoro', plannedMin: 1 }); return stores.focus.getState().active.startAt");
    requestClose('Nolt');
    await waitFor(async () => !(await visible(app)), { what: 'the main window hidden' });

    const due = startAt + 60_000;
    await waitFor(() => focusDone().length > before, { what: 'the done notification', timeoutMs: 90_000, intervalMs: 100 });
    const [shown] = focusDone().slice(before);
    assert.equal(shown.body, '要不要歇一会儿');
    assert.ok(Math.abs(shown.at - due) <= 2000, `the notification came ${shown.at - due} ms after the planned end`);

    await waitFor(() => kv(home, 'focusActive') === null, { what: 'the session ended on disk', timeoutMs: 30_000 });
    const [record] = kv(home, 'focusRecords');
    assert.equal(record.endedBy, 'done');
    assert.equal(record.mode, 'pomodoro');
    assert.equal(record.startAt, new Date(startAt).toISOString());
    assert.equal(record.endAt, new Date(due).toISOString());
    assert.equal(kv(home, 'focusBreakAt'), due);
    // Nothing more arrives for it: not the fallback, not a second host notification.
    await sleep(5000);
    assert.equal(focusDone().length, before + 1);

    // A stopwatch, hidden three minutes, then shown and minimised one minute.
    const wallStart = Date.now();
    await inStores(app, "stores.focus.getState().skipBreak(); return stores.focus.getState().start({ mode: 'stopwatch' })");
    assert.ok((await watchHeartbeat(home, 180_000, 'hidden')) > 30);
    await desktop.cmd({ cmd: 'click', label: '打开 Nolt' });
    await waitFor(() => visible(app), { what: 'the main window shown' });
    // Minimised the way a window manager does it (the virtual display has none): the window is
    // unmapped behind the app's back. GTK's hidden leader window may carry the same title; the
    // main window is the mapped one.
    const [main] = windowsByName(app.env, 'Nolt').filter((id) => xwin(id).viewable);
    xdo(app.env, 'windowunmap', String(main));
    await waitFor(async () => !(await visible(app)), { what: 'the main window minimised' });
    await watchHeartbeat(home, 60_000, 'minimised');
    assert.equal(await inStores(app, 'return stores.focus.getState().active?.mode'), 'stopwatch');
    const result = await inStores(app, 'return stores.focus.getState().stop()');
    const wallLength = Date.now() - wallStart;
    assert.equal(result.recorded, true);
    assert.equal(result.record.endedBy, 'stopped');
    const length = Date.parse(result.record.endAt) - Date.parse(result.record.startAt);
    assert.ok(Math.abs(length - wallLength) <= 1000, `recorded ${length} ms of ${wallLength} ms`);
    await waitFor(() => kv(home, 'focusRecords')?.[0]?.endedBy === 'stopped', { what: 'the stopwatch record on disk' });
  } finally {
    await stopApp(app);
  }
});

test('killed during a stopwatch, the next start records it as lost at the last stored heartbeat', async () => {
  let app = await launchApp();
  const { home } = app;
  try {
    await waitHydrated(app);
    await inStores(app, "return stores.focus.getState().start({ mode: 'stopwatch' })");
    await sleep(70_000);
    const stored = kv(home, 'focusActive');
    assert.ok(stored && stored.lastTick > stored.startAt, 'a heartbeat after the start is stored');
    process.kill(app.pid(), 'SIGKILL');
    await waitFor(() => !app.pid(), { what: 'the app to end' });
    await app.stop();

    app = await startApp(home);
    await waitHydrated(app);
    const last = kv(home, 'focusActive');
    assert.equal(last, null);
    const [record] = kv(home, 'focusRecords');
    assert.equal(record.endedBy, 'lost');
    assert.equal(record.startAt, new Date(stored.startAt).toISOString());
    assert.equal(record.endAt, new Date(stored.lastTick).toISOString());
    const text = `上次没收尾 —— 只能记到 ${hhmm(stored.lastTick)},那是最后一次心跳`;
    await waitFor(
      () => app.in('main', "return [...document.querySelectorAll('[data-toast-text]')].map((e) => e.firstChild.textContent)"),
      { what: 'the toasts' },
    );
    const toasts = await app.in('main', "return [...document.querySelectorAll('[data-toast-text]')].map((e) => e.firstChild.textContent)");
    assert.ok(toasts.includes(text), `toasts: ${toasts}`);
    // The toast offers to remove the record; a real click does.
    await clickToastAction(app, text, '删掉这条');
    await waitFor(() => (kv(home, 'focusRecords') ?? []).length === 0, { what: 'the lost record removed' });
  } finally {
    await stopApp(app);
  }
});
