// A wipe in the real app on a desktop whose keyring refuses to delete the login tokens: the
// logout mark is left behind (alone of the product's local-storage items) so the next start stays
// logged out, everything else is gone, and the wiped text is in neither the database file nor its
// write-ahead log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { confirmClearAll, launchApp, stopApp } from './lib/app.mjs';
import { dbFile, inStores, kv, waitHydrated } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

// A Secret Service that answers nothing: it owns the keyring's name on the session bus, so every
// call fails instead of finding no keyring at all, and a delete counts as refused.
const FAKE_KEYRING = `
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
name = dbus.service.BusName('org.freedesktop.secrets', dbus.SessionBus())
print('ready', flush=True)
GLib.MainLoop().run()
`;

let app;
let keyring;

before(async () => {
  keyring = spawn('/usr/bin/python3', ['-c', FAKE_KEYRING], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  keyring.stdout.on('data', (d) => (out += d));
  await waitFor(() => out.includes('ready'), { what: 'the refusing keyring' });
  app = await launchApp();
  await waitHydrated(app, ['schedule']);
});

after(async () => {
  await stopApp(app);
  keyring?.kill();
});

const invoke = (name, args) =>
  app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    [name, args],
  );

const fileHolds = (file, text) => existsSync(file) && readFileSync(file).includes(Buffer.from(text));

test('a keyring that keeps the tokens leaves only the logout mark, and the wiped text is in no database file', async () => {
  const db = dbFile(app.home);
  const wal = `${db}-wal`;
  const title = '清除前记下的看牙医病历号';
  await inStores(app, `stores.schedule.getState().addDraft({ kind: 'todo', title: arguments[0] }); return true;`, [title]);
  await waitFor(() => (kv(app.home, 'todos') ?? []).some((t) => t.title === title), { what: 'the to-do stored' });
  assert.ok(fileHolds(wal, title), 'the new to-do is in the write-ahead log before the wipe');

  assert.deepEqual(await invoke('plugin:secrets|set', { key: 'nolt_token', value: 'tok-kept-by-the-keyring' }), { value: null });
  assert.match((await invoke('plugin:secrets|delete', { key: 'nolt_refresh' })).error ?? '', /the keyring kept nolt_refresh/);
  await app.in('main', `localStorage.setItem('nolt:schedulePane', 'list'); localStorage.setItem('nolt_first_use_done', '1'); window.__beforeWipe = true; return true`);

  await confirmClearAll(app);
  await waitFor(() => app.in('main', 'return document.readyState === "complete" && window.__beforeWipe === undefined'), {
    what: 'the main window loaded again',
    timeoutMs: START_TIMEOUT_MS,
  });
  await waitHydrated(app, ['schedule']);

  const items = await app.in(
    'main',
    'return Object.fromEntries(Object.keys(localStorage).filter((k) => /^nolt[:_]/.test(k) && k !== "nolt_track_queue").map((k) => [k, localStorage.getItem(k)]))',
  );
  assert.deepEqual(items, { nolt_logout_pending: '1' });
  assert.deepEqual(await invoke('plugin:secrets|get', { key: 'nolt_token' }), { value: null });
  for (const file of [db, wal]) assert.equal(fileHolds(file, title), false, `${file} still holds the wiped to-do`);
});
