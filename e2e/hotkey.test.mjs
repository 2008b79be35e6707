// The global hotkey in the real app: Alt+Space by default, Ctrl+Alt+Space with one notice when
// another application holds Alt+Space, and a key press that reaches the mini window's toggle.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { appBinary, launchApp, stopApp } from './lib/app.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { windowByName, xwin } from './lib/x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const grabTool = join(dirname(resolve(appBinary)), 'x11_grab_key');

const FALLBACK_BODY =
  'Alt+Space 被其他应用占用(常见如 PowerToys Run),已临时改用 Ctrl+Alt+Space;可在 设置 · 通用 里改键';

// A child that prints `readyLine` once it is ready; its other lines are collected.
function startHelper(command, args, readyLine) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  let ready;
  const isReady = new Promise((res, rej) => {
    ready = res;
    child.on('exit', (code) => rej(new Error(`${command} ended early (${code})`)));
  });
  let buffer = '';
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      if (line === readyLine) ready();
      else lines.push(line);
    }
  });
  return {
    lines,
    ready: isReady,
    stop() {
      child.removeAllListeners('exit');
      child.kill('SIGTERM');
    },
  };
}

function xdotool(...args) {
  execFileSync('xdotool', args);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function call(app, name, args = {}) {
  return app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [name, args],
  );
}

// Asked of the X server, not of the pages: running a script in a window through WebDriver
// gives that window the focus, and the mini bar hides itself when it loses the focus.
async function miniVisible() {
  return xwin(windowByName(process.env, 'Nolt 迷你条')).viewable;
}

async function pressAndExpectMini(app, keys, visible) {
  xdotool('key', keys);
  await waitFor(async () => (await miniVisible()) === visible, { what: `${keys} to make the mini window ${visible ? 'shown' : 'hidden'}` });
}

describe('Alt+Space held by another application', () => {
  let app;
  let notices;
  let grabber;

  before(async () => {
    notices = startHelper('/usr/bin/python3', [join(here, 'tools/fake_notifications.py')], 'ready');
    await notices.ready;
    grabber = startHelper(grabTool, [], 'held');
    await grabber.ready;
    app = await launchApp();
  });

  after(async () => {
    await stopApp(app);
    grabber?.stop();
    notices?.stop();
  });

  test('one "Nolt" notice tells of the fallback and get_active_hotkey reports it', async () => {
    // The app's own reminders (a morning brief missed earlier today) may ring beside it.
    const fromNolt = () =>
      notices.lines.map((line) => JSON.parse(line)).filter(({ summary }) => summary === 'Nolt');
    await waitFor(() => fromNolt().length > 0, { what: 'the fallback notice' });
    await sleep(1500); // a second notice would have arrived by now
    assert.deepEqual(
      fromNolt().map(({ summary, body }) => ({ summary, body })),
      [{ summary: 'Nolt', body: FALLBACK_BODY }],
    );
    assert.deepEqual(await call(app, 'get_active_hotkey'), { ok: 'Ctrl+Alt+Space' });
    assert.match(app.driverLog(), /\[migrate\] SamePath\n/);
  });

  test('Ctrl+Alt+Space toggles the mini window; Alt+Space stays with its holder', async () => {
    assert.equal(await miniVisible(), false);
    await pressAndExpectMini(app, 'ctrl+alt+space', true);
    await pressAndExpectMini(app, 'ctrl+alt+space', false);

    xdotool('key', 'alt+space');
    await sleep(500);
    assert.equal(await miniVisible(), false);

    // Num Lock on is not a different combination to the user.
    xdotool('key', 'Num_Lock');
    try {
      await pressAndExpectMini(app, 'ctrl+alt+space', true);
    } finally {
      xdotool('key', 'Num_Lock');
    }
    await pressAndExpectMini(app, 'ctrl+alt+space', false);

    // Holding the keys down shows the mini window once, however long auto-repeat runs.
    const listening = await app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       window.__shown = 0;
       window.__NOLT_INTERNALS__.listen('nolt://mini-toggled', () => { window.__shown += 1; }).then(() => done(true), done);`,
    );
    assert.equal(listening, true);
    xdotool('keydown', 'ctrl+alt+space');
    await sleep(1500);
    xdotool('keyup', 'ctrl+alt+space');
    await waitFor(() => miniVisible(), { what: 'the mini window shown' });
    await sleep(500); // a toggle from the repeats would have arrived by now
    assert.equal(await miniVisible(), true);
    assert.equal(await app.in('main', 'return window.__shown'), 1);
    await pressAndExpectMini(app, 'ctrl+alt+space', false);
  });

  test('combinations the page registers toggle the mini window too, without changing the active hotkey', async () => {
    assert.deepEqual(await call(app, 'plugin:global-shortcut|register', { shortcuts: ['ctrl+shift+k'] }), { ok: null });
    assert.deepEqual(await call(app, 'plugin:global-shortcut|register', { shortcuts: ['Shift+Ctrl+K'] }), { ok: null });
    assert.deepEqual(await call(app, 'plugin:global-shortcut|is_registered', { shortcut: 'ctrl+shift+k' }), { ok: true });
    const taken = await call(app, 'plugin:global-shortcut|register', { shortcuts: ['alt+space'] });
    assert.equal(typeof taken.err, 'string');
    assert.deepEqual(await call(app, 'plugin:global-shortcut|is_registered', { shortcut: 'alt+space' }), { ok: false });

    await pressAndExpectMini(app, 'ctrl+shift+k', true);
    await pressAndExpectMini(app, 'ctrl+shift+k', false);
    assert.deepEqual(await call(app, 'get_active_hotkey'), { ok: 'Ctrl+Alt+Space' });

    assert.deepEqual(await call(app, 'plugin:global-shortcut|unregister_all', {}), { ok: null });
    assert.deepEqual(await call(app, 'plugin:global-shortcut|is_registered', { shortcut: 'ctrl+alt+space' }), { ok: false });
    xdotool('key', 'ctrl+shift+k');
    await sleep(500);
    assert.equal(await miniVisible(), false);
  });
});

describe('Alt+Space free', () => {
  let app;
  let notices;

  before(async () => {
    notices = startHelper('/usr/bin/python3', [join(here, 'tools/fake_notifications.py')], 'ready');
    await notices.ready;
    app = await launchApp();
  });

  after(async () => {
    await stopApp(app);
    notices?.stop();
  });

  test('no notice, Alt+Space reported and toggling the mini window', async () => {
    assert.deepEqual(await call(app, 'get_active_hotkey'), { ok: 'Alt+Space' });
    await pressAndExpectMini(app, 'alt+space', true);
    await pressAndExpectMini(app, 'alt+space', false);
    assert.deepEqual(notices.lines, []);
  });
});
