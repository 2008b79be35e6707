// The plug-in operations the pages use, in the real app: notifications reach the desktop's
// notification service, launch at login writes and removes the autostart entry, the app tells
// its identity, and the window operations act on the named window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { appBinary, launchApp, stopApp } from './lib/app.mjs';
import { waitFor } from './lib/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));

let app;
let service;
const notices = [];

async function call(name, args = {}, label = 'main') {
  return app.inAsync(
    label,
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [name, args],
  );
}

before(async () => {
  service = spawn('/usr/bin/python3', [join(here, 'tools/fake_notifications.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  let buffer = '';
  let ready;
  const isReady = new Promise((r) => (ready = r));
  service.stdout.on('data', (chunk) => {
    buffer += chunk;
    for (let nl; (nl = buffer.indexOf('\n')) >= 0; buffer = buffer.slice(nl + 1)) {
      const line = buffer.slice(0, nl);
      if (line === 'ready') ready();
      else notices.push(JSON.parse(line));
    }
  });
  await isReady;
  app = await launchApp();
});

after(async () => {
  await stopApp(app);
  service?.kill('SIGTERM');
});

test('notifications are always permitted and reach the notification service', async () => {
  assert.deepEqual(await call('plugin:notification|is_permission_granted'), { ok: true });
  assert.deepEqual(await call('plugin:notification|request_permission', {}, 'mini'), { ok: 'granted' });
  const before = notices.length;
  assert.deepEqual(await call('plugin:notification|notify', { options: { title: '该喝水了', body: '起来走走 <b>5</b> 分钟' } }), {
    ok: null,
  });
  await waitFor(() => notices.length > before, { what: 'the notification' });
  assert.deepEqual(
    notices.slice(before).map(({ summary, body }) => ({ summary, body })),
    [{ summary: '该喝水了', body: '起来走走 <b>5</b> 分钟' }],
  );
  assert.equal(typeof (await call('plugin:notification|notify', { options: { body: 'no title' } })).err, 'string');
});

test('launch at login writes an autostart entry that starts this program, and removes it', async () => {
  const entry = join(app.home.env.XDG_CONFIG_HOME, 'autostart', 'app.nolt.desktop');
  // The first start switches launch at login on (the preference's default reaches the host).
  await waitFor(async () => (await call('plugin:autostart|is_enabled')).ok === true, { what: 'launch at login on at first start' });
  assert.deepEqual(await call('plugin:autostart|disable'), { ok: null });
  assert.deepEqual(await call('plugin:autostart|is_enabled'), { ok: false });
  assert.deepEqual(await call('plugin:autostart|enable'), { ok: null });
  assert.deepEqual(await call('plugin:autostart|is_enabled', {}, 'mini'), { ok: true });
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^\[Desktop Entry\]\nType=Application\nName=Nolt\n/);
  assert.ok(text.includes(`\nExec="${realpathSync(resolve(appBinary))}"\n`), text);
  assert.deepEqual(await call('plugin:autostart|disable'), { ok: null });
  assert.equal(existsSync(entry), false);
  assert.deepEqual(await call('plugin:autostart|is_enabled'), { ok: false });
});

test('the app tells its version, name and identifier', async () => {
  assert.deepEqual(
    [await call('plugin:app|version'), await call('plugin:app|name'), await call('plugin:app|identifier', {}, 'mini')],
    [{ ok: '0.2.0' }, { ok: 'Nolt' }, { ok: 'app.nolt.desktop' }],
  );
});

test('window operations act on the named window, or on the caller', async () => {
  assert.deepEqual(await call('plugin:window|is_visible', { label: 'main' }, 'mini'), { ok: true });
  assert.deepEqual(await call('plugin:window|hide', { label: 'main' }, 'mini'), { ok: null });
  assert.deepEqual(await call('plugin:window|is_visible', { label: 'main' }, 'mini'), { ok: false });
  for (const op of ['show', 'unminimize', 'set_focus']) {
    assert.deepEqual(await call(`plugin:window|${op}`, { label: 'main' }, 'mini'), { ok: null }, op);
  }
  assert.deepEqual(await call('plugin:window|is_visible', { label: 'main' }, 'mini'), { ok: true });
  assert.deepEqual(await call('plugin:window|is_visible', {}, 'mini'), { ok: false });
  assert.deepEqual(await call('plugin:window|title', { label: 'main' }), { ok: 'Nolt' });
  assert.deepEqual(await call('plugin:window|hide', { label: 'settings' }), { err: 'window not found: settings' });
});

// PSS in kB of the app and its WebKit processes, read here the way a user's tool would.
const pss = (p) => {
  try {
    const m = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
};

function appPssKb(pid) {
  let total = pss(pid);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid && comm.startsWith('WebKit')) total += pss(entry);
    } catch {}
  }
  return total;
}

test('process_memory_mb reports the memory of the app with its web processes', async () => {
  const reply = await call('process_memory_mb');
  const measured = appPssKb(app.pid()) / 1024;
  assert.equal(typeof reply.ok, 'number');
  assert.ok(Number.isInteger(reply.ok));
  // The two readings are moments apart; the pages allocate a little in between.
  assert.ok(Math.abs(reply.ok - measured) <= Math.max(8, measured * 0.15), `reported ${reply.ok} MB, measured ${measured} MB`);
  // The web processes are counted, not only the app's own process.
  assert.ok(reply.ok > pss(app.pid()) / 1024 + 10, `reported ${reply.ok} MB`);
});

test('focus moving between the windows reaches the pages with the window label', async () => {
  const listening = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__focus = [];
     window.__NOLT_INTERNALS__.listen('nolt://window-focus', (e) => window.__focus.push(e.payload)).then(() => done(true), done);`,
  );
  assert.equal(listening, true);
  await call('plugin:window|set_focus', { label: 'main' });
  await call('plugin:window|show', { label: 'mini' });
  await call('plugin:window|set_focus', { label: 'mini' });
  await waitFor(() => app.in('main', 'return window.__focus.some((p) => p.label === "main" && p.focused === false)'), {
    what: 'the main window losing focus',
  });
  const seen = await app.in('main', 'return window.__focus');
  assert.ok(seen.some((p) => p.label === 'mini' && p.focused === true), JSON.stringify(seen));
  assert.ok(seen.every((p) => Object.keys(p).sort().join() === 'focused,label'), JSON.stringify(seen));
  await call('plugin:window|hide', { label: 'mini' });
});
