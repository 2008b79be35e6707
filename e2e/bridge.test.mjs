// The page's host bridge (`platform`) in the real app: the same module the pages use, put into
// the running windows, calling the real host commands and plug-ins with the shapes they expect.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { buildPlatformProbe } from '../ui/e2e/probe/build.mjs';
import { appBinary, launchApp, stopApp } from './lib/app.mjs';
import { waitFor } from './lib/webdriver.mjs';

let probe;
let app;

async function start() {
  const started = await launchApp();
  for (const label of ['main', 'mini']) {
    await waitFor(() => started.in(label, "return document.readyState === 'complete'"), { what: `${label} page` });
    await started.in(label, probe + '\nreturn true;');
  }
  return started;
}


// Runs an async body in a window with the probe's `platform` in scope; gives {value} or {error}.
function inPage(label, body) {
  return app.inAsync(
    label,
    `const done = arguments[arguments.length - 1];
     const { platform, HotkeyError } = window.__noltPlatformProbe;
     (async () => { ${body} })().then((value) => done({ value }),
       (e) => done({ error: typeof e === 'string' ? e : String(e && e.message || e), active: e && e.active }));`,
  );
}

before(async () => {
  probe = await buildPlatformProbe();
});

describe('a desktop where the default hotkey is free', () => {
  before(async () => {
    app = await start();
  });

  after(() => stopApp(app));

  test('inside the shell the bridge is the shell bridge with the desktop capabilities', async () => {
    const result = await inPage('main', `return { kind: platform.kind, caps: platform.capabilities,
      focusLost: typeof platform.onFocusLost };`);
    assert.notEqual(result.value.kind, 'mock');
    assert.deepEqual(result.value.caps, {
      tray: true, hotkey: true, autostart: true, updater: true, mini: true, localAi: true, nativeReminders: false,
    });
    assert.equal(result.value.focusLost, 'function');
  });

  test('host commands answer through the bridge', async () => {
    const result = await inPage('main', `return { hotkey: await platform.getActiveHotkey(), mb: await platform.processMemoryMb() };`);
    assert.equal(result.value.hotkey, 'Alt+Space');
    assert.ok(result.value.mb > 0, `memory ${result.value.mb} MB`);
  });

  test('the user hotkey replaces the default; one that cannot be registered falls back to Alt+Space', async () => {
    const own = await inPage('main', `return await platform.applyHotkey('Ctrl+Win+K');`);
    assert.deepEqual(own, { value: 'Ctrl+Win+K' });
    const registered = await inPage('main', `const I = window.__NOLT_INTERNALS__;
      return { own: await I.invoke('plugin:global-shortcut|is_registered', { shortcut: 'ctrl+super+k' }),
               dflt: await I.invoke('plugin:global-shortcut|is_registered', { shortcut: 'alt+space' }) };`);
    assert.deepEqual(registered.value, { own: true, dflt: false });

    const fallback = await inPage('main', `return await platform.applyHotkey('Ctrl+NoSuchKey');`);
    assert.deepEqual(fallback, { value: 'Alt+Space' });
    const after = await inPage('main', `const I = window.__NOLT_INTERNALS__;
      return { own: await I.invoke('plugin:global-shortcut|is_registered', { shortcut: 'ctrl+super+k' }),
               dflt: await I.invoke('plugin:global-shortcut|is_registered', { shortcut: 'alt+space' }) };`);
    assert.deepEqual(after.value, { own: false, dflt: true });
    // The setup hook's record of what it registered does not change.
    assert.deepEqual(await inPage('main', `return await platform.getActiveHotkey();`), { value: 'Alt+Space' });
  });

  test('launch at login writes and removes the autostart entry', async () => {
    const entry = join(app.home.env.XDG_CONFIG_HOME, 'autostart', 'app.nolt.desktop');
    const on = await inPage('main', `await platform.setAutostart(true); return await platform.isAutostartEnabled();`);
    assert.deepEqual(on, { value: true });
    assert.ok(existsSync(entry));
    assert.match(readFileSync(entry, 'utf8'), /^Exec=".*nolt"/m);
    const off = await inPage('main', `await platform.setAutostart(false); return await platform.isAutostartEnabled();`);
    assert.deepEqual(off, { value: false });
    assert.ok(!existsSync(entry));
  });

  test('the opener refuses addresses outside its scope', async () => {
    const refused = await inPage('main', `await platform.openExternal('file:///etc/passwd'); return 'opened';`);
    assert.ok(refused.error, 'a file address is refused');
  });

  test('a sentence said in the mini bar reaches the main window, which shows while the bar hides', async () => {
    await inPage('main', `window.__said = []; platform.onSayFromMini((t) => window.__said.push(t)); return true;`);
    await new Promise((r) => setTimeout(r, 200));
    const said = await inPage('mini', `await platform.sayInMain('明天九点开会'); return true;`);
    assert.deepEqual(said, { value: true });
    await waitFor(() => app.in('main', 'return window.__said.length === 1'), { what: 'the sentence in the main window' });
    assert.deepEqual(await app.in('main', 'return window.__said'), ['明天九点开会']);
    assert.equal(await app.in('main', 'return document.visibilityState'), 'visible');
  });
});

describe('another application holds Alt+Space', () => {
  let grabber;
  let heldApp;

  before(async () => {
    // Holds Alt+Space on the display before the app starts, as another program would.
    grabber = spawn(join(dirname(resolve(appBinary)), 'x11_grab_key'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((ok, fail) => {
      grabber.stdout.on('data', (chunk) => String(chunk).includes('held') && ok());
      grabber.on('exit', (code) => fail(new Error(`x11_grab_key ended (${code})`)));
    });
    heldApp = await start();
  });

  after(async () => {
    await stopApp(heldApp);
    grabber?.removeAllListeners('exit');
    grabber?.kill('SIGTERM');
  });

  test('when neither the new combination nor Alt+Space can be registered, the earlier one is registered again', async () => {
    const registered = (shortcut) =>
      heldApp.inAsync(
        'main',
        `const done = arguments[arguments.length - 1];
         window.__NOLT_INTERNALS__.invoke('plugin:global-shortcut|is_registered', { shortcut: arguments[0] }).then(done, (e) => done('error ' + e));`,
        [shortcut],
      );
    assert.equal(await registered('ctrl+alt+space'), true);
    const failed = await heldApp.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       const { platform, HotkeyError } = window.__noltPlatformProbe;
       platform.applyHotkey('Ctrl+NoSuchKey').then((v) => done({ value: v }),
         (e) => done({ hotkeyError: e instanceof HotkeyError, active: e.active }));`,
    );
    assert.deepEqual(failed, { hotkeyError: true, active: 'Ctrl+Alt+Space' });
    assert.equal(await registered('ctrl+alt+space'), true);
    assert.equal(await registered('alt+space'), false);
  });
});
