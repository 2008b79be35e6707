// The tray icon, its menu and the desktop notifications of the real app, seen from a tray host
// and a notification service on the private session bus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appBinary, launchApp, makeHome, requestClose, stopApp } from './lib/app.mjs';
import { startFakeDesktop } from './lib/fake_desktop.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

let desktop;
let app;

const PAGE_EVENTS = ['nolt://quit-requested', 'nolt://open-settings', 'nolt://pause-reminders', 'nolt://mini-toggled'];

before(async () => {
  desktop = await startFakeDesktop();
  app = await launchApp();
  await waitFor(() => desktop.registrations().length > 0, { what: 'the tray icon registered', timeoutMs: START_TIMEOUT_MS });
  await waitFor(() => app.in('main', "return document.readyState === 'complete'"), { what: 'main page', timeoutMs: START_TIMEOUT_MS });
  // The main page records the host events the tray sends.
  const ok = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__trayEvents = [];
     Promise.all(arguments[0].map((name) =>
       window.__NOLT_INTERNALS__.listen(name, (e) => window.__trayEvents.push({ event: e.event, at: Date.now() }))))
       .then(() => done(true), (e) => done(String(e)));`,
    [PAGE_EVENTS],
  );
  assert.equal(ok, true);
});

after(async () => {
  await stopApp(app);
  await desktop?.stop();
});

function invoke(name, args, label = 'main') {
  return app.inAsync(
    label,
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ err: e }));`,
    [name, args],
  );
}

const trayEvents = () => app.in('main', 'return window.__trayEvents.map((e) => e.event)');
const visible = (label) => app.in(label, "return document.visibilityState === 'visible'");
const labels = async () => (await desktop.cmd({ cmd: 'menu' })).map((e) => (e.type === 'separator' ? '---' : e.label));

// One pixel of a 32 x 32 ARGB pixmap, as [a, r, g, b].
const pixel = (pixmap, x, y) => pixmap.argb.slice((y * 32 + x) * 4, (y * 32 + x) * 4 + 4);

test('the icon registers with its id, resting tooltip, own picture and the menu for no events', async () => {
  const [registration] = desktop.registrations();
  assert.match(registration.service, /^org\.kde\.StatusNotifierItem-\d+-1$/);
  const item = await desktop.cmd({ cmd: 'item' });
  assert.equal(item.id, 'nolt-tray');
  assert.equal(item.tooltip, 'Nolt — 在的');
  assert.equal(item.pixmaps.length, 1);
  const [pixmap] = item.pixmaps;
  assert.deepEqual([pixmap.width, pixmap.height, pixmap.argb.length], [32, 32, 32 * 32 * 4]);
  assert.equal(pixel(pixmap, 0, 0)[0], 0, 'transparent corner');
  assert.equal(pixel(pixmap, 16, 16)[0], 255, 'opaque middle');

  const menu = await desktop.cmd({ cmd: 'menu' });
  assert.deepEqual(
    menu.map((e) => [e.type, e.label, e.enabled]),
    [
      ['standard', '今天暂无日程', false],
      ['separator', '', true],
      ['standard', '打开 Nolt', true],
      ['standard', '暂停提醒 1 小时', true],
      ['standard', '设置', true],
      ['standard', '退出', true],
    ],
  );
});

test("set_tray_today shows the first three of today's events, underscores as written", async () => {
  const expected = [
    '今日日程',
    '  09:00 站__会',
    '  10:30 b',
    '  14:00 c',
    '---',
    '打开 Nolt',
    '暂停提醒 1 小时',
    '设置',
    '退出',
  ];
  // The page sends its own (empty) list once its reminders start, which may come after this
  // test's list on a slow start; the menu shows whichever list came last, so send ours again
  // until it is the last one.
  let shown;
  await waitFor(
    async () => {
      assert.deepEqual(await invoke('set_tray_today', { items: ['09:00 站_会', '10:30 b', '14:00 c', '16:00 d', '18:00 e'] }), {
        ok: null,
      });
      await new Promise((r) => setTimeout(r, 200));
      shown = await labels();
      return JSON.stringify(shown) === JSON.stringify(expected);
    },
    { what: "the tray menu showing the test's list", timeoutMs: 15000, intervalMs: 300 },
  ).catch(() => assert.deepEqual(shown, expected));
  await invoke('set_tray_today', { items: [] });
  assert.equal((await labels())[0], '今天暂无日程');
});

test('set_tray_care sets the tooltip and the badge, and a count of 0 clears both', async () => {
  const plain = (await desktop.cmd({ cmd: 'item' })).pixmaps[0];
  assert.deepEqual(await invoke('set_tray_care', { text: '喝水,顺便起来走两步', count: 12 }), { ok: null });
  let item = await desktop.cmd({ cmd: 'item' });
  assert.equal(item.tooltip, 'Nolt — 喝水,顺便起来走两步');
  const badged = item.pixmaps[0];
  // "9+": the nine's fourth row lights only its right column (23); the plus's middle row spans 25-27.
  assert.deepEqual(pixel(badged, 23, 25), [255, 255, 255, 255]);
  assert.deepEqual(pixel(badged, 22, 25), [255, 214, 73, 74]);
  assert.deepEqual(pixel(badged, 26, 24), [255, 255, 255, 255]);
  assert.deepEqual(pixel(badged, 5, 5), pixel(plain, 5, 5), 'away from the badge nothing changes');

  assert.deepEqual(await invoke('set_tray_care', {}), { ok: null });
  item = await desktop.cmd({ cmd: 'item' });
  assert.equal(item.tooltip, 'Nolt — 在的');
  assert.deepEqual(item.pixmaps[0].argb, plain.argb);
});

test('a left click on the icon shows the mini window and a right click does not', async () => {
  // The mini bar hides itself when it loses the focus, so its showing is watched through the
  // event the host sends each time it shows it.
  const toggles = async () => (await trayEvents()).filter((e) => e === 'nolt://mini-toggled').length;
  const before = await toggles();
  await desktop.cmd({ cmd: 'context' });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await toggles(), before, 'a right click leaves the mini bar alone');
  await desktop.cmd({ cmd: 'activate' });
  await waitFor(async () => (await toggles()) > before, { what: 'the mini bar shown by a left click' });
});

test('"打开 Nolt" shows the hidden main window; "设置" shows it and opens the settings; pause tells the pages', async () => {
  requestClose('Nolt');
  await waitFor(async () => !(await visible('main')), { what: 'main hidden' });
  await desktop.cmd({ cmd: 'click', label: '打开 Nolt' });
  await waitFor(() => visible('main'), { what: 'main shown by the menu' });

  requestClose('Nolt');
  await waitFor(async () => !(await visible('main')), { what: 'main hidden again' });
  await desktop.cmd({ cmd: 'click', label: '设置' });
  await waitFor(() => visible('main'), { what: 'main shown by settings' });
  await waitFor(async () => (await trayEvents()).includes('nolt://open-settings'), { what: 'open-settings event' });

  await desktop.cmd({ cmd: 'click', label: '暂停提醒 1 小时' });
  await waitFor(async () => (await trayEvents()).includes('nolt://pause-reminders'), { what: 'pause event' });
  // A disabled today line does nothing.
  await desktop.cmd({ cmd: 'click', label: '今天暂无日程' });
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual((await trayEvents()).filter((e) => e !== 'nolt://mini-toggled'), [
    'nolt://open-settings',
    'nolt://pause-reminders',
  ]);
});

test('notify_reminder_native reaches the notification service with its title and body', async () => {
  const before = desktop.notifications().length;
  const r = await invoke('notify_reminder_native', {
    id: 'ev:i1:2026-12-17',
    kind: 'event',
    title: '10:00 周会',
    body: '还有 5 分钟\n3 楼会议室',
    intrusive: true,
  });
  assert.deepEqual(r, { ok: null });
  const shown = await waitFor(() => desktop.notifications().slice(before).find((n) => n.summary === '10:00 周会'), {
    what: 'the reminder notification',
  });
  assert.equal(shown.body, '还有 5 分钟\n3 楼会议室');
});

test('a second schedule_focus_toast supersedes the first; a cancel stops the next', async () => {
  // Only the focus toasts this test asks for count: the app's own reminders may ring meanwhile.
  const focusToasts = () =>
    desktop.notifications().filter((n) => ['第一段', '这一段跑完了', '取消了'].includes(n.summary));
  const before = focusToasts().length;
  const now = Date.now();
  // Due times far enough apart that a slow machine still sends the second before the first is due.
  assert.deepEqual(await invoke('schedule_focus_toast', { atMs: now + 2000, title: '第一段', body: '不该出现' }), {
    ok: null,
  });
  assert.deepEqual(await invoke('schedule_focus_toast', { atMs: now + 2500, title: '这一段跑完了', body: '要不要歇一会儿' }), {
    ok: null,
  });
  await waitFor(() => focusToasts().length > before, { what: 'the focus-done notification' });
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(
    focusToasts().slice(before).map((n) => [n.summary, n.body]),
    [['这一段跑完了', '要不要歇一会儿']],
  );
  assert.ok(Date.now() >= now + 2500, 'not before its time');

  await invoke('schedule_focus_toast', { atMs: Date.now() + 1500, title: '取消了', body: 'x' });
  await invoke('cancel_focus_toast', {});
  await new Promise((r) => setTimeout(r, 2000));
  assert.equal(focusToasts().length, before + 1);
});

test('a tray host that starts later still gets the icon', async () => {
  await desktop.stop();
  desktop = await startFakeDesktop();
  await waitFor(() => desktop.registrations().length > 0, { what: 'registered with the new tray host' });
  assert.equal((await desktop.cmd({ cmd: 'item' })).id, 'nolt-tray');
});

test('"退出" tells the pages, then the app ends about 700 ms later', async () => {
  const pid = app.pid();
  const clicked = Date.now();
  await desktop.cmd({ cmd: 'click', label: '退出' });
  const events = await waitFor(
    async () => {
      const got = await app.in('main', 'return window.__trayEvents').catch(() => null);
      return got?.find((e) => e.event === 'nolt://quit-requested') ? got : null;
    },
    { what: 'quit-requested event' },
  );
  assert.ok(events.find((e) => e.event === 'nolt://quit-requested').at < clicked + 600, 'the event comes first');
  await waitFor(
    () => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    },
    { what: 'the app to end' },
  );
  assert.ok(Date.now() - clicked >= 700, 'not before the grace time');
});

test('quitting from the tray ends the process with exit code 0', async () => {
  const own = makeHome();
  try {
    const known = desktop.registrations().length;
    const proc = spawn(appBinary, [], { env: { ...process.env, ...own.env }, stdio: 'ignore' });
    const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal, at: Date.now() })));
    await waitFor(() => desktop.registrations().length > known, { what: 'the second icon', timeoutMs: 20000 });
    assert.equal(desktop.registrations().at(-1).service, `org.kde.StatusNotifierItem-${proc.pid}-1`);
    const clicked = Date.now();
    await desktop.cmd({ cmd: 'click', label: '退出' });
    const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
    if (!end) proc.kill('SIGKILL');
    assert.deepEqual(end && { code: end.code, signal: end.signal }, { code: 0, signal: null });
    assert.ok(end.at - clicked >= 700, `ended ${end.at - clicked} ms after the click`);
  } finally {
    own.remove();
  }
});
