// The login tokens in the real app: only the main window reaches them, they are kept in the
// desktop keyring when one runs and for the session only when none does, and never in the web
// view's local storage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, startApp, stopApp } from './lib/app.mjs';

const invoke = (name, args) => `
  const done = arguments[arguments.length - 1];
  window.__NOLT_INTERNALS__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}).then(
    (value) => done({ value }),
    (error) => done({ error: String(error) }),
  );`;

let app;

function filesUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const kind = statSync(path);
    if (kind.isDirectory()) out.push(...filesUnder(path));
    else if (kind.isFile()) out.push(path);
  }
  return out;
}

before(async () => {
  app = await launchApp();
});

after(() => stopApp(app));

test('the main window keeps a token, the mini window may not touch it, and nothing is written in the clear', async () => {
  const token = 'tok-' + 'x'.repeat(24) + '-e2e';
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|set', { key: 'nolt_token', value: token })), { value: null });
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|get', { key: 'nolt_token' })), { value: token });
  assert.deepEqual(await app.inAsync('mini', invoke('plugin:secrets|get', { key: 'nolt_token' })), {
    error: 'plugin:secrets|get not allowed in window mini',
  });
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|get', { key: '../x' })), { error: 'invalid args `key` for get' });

  // Neither the web view's storage nor any other file of the app holds the token.
  await new Promise((r) => setTimeout(r, 500));
  for (const file of filesUnder(app.home.root)) {
    const bytes = readFileSync(file);
    assert.equal(bytes.includes(token), false, `${file} holds the token`);
  }

  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|delete', { key: 'nolt_token' })), { value: null });
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|get', { key: 'nolt_token' })), { value: null });
});

test('without a desktop keyring the token lasts for this session only', async () => {
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|set', { key: 'nolt_refresh', value: 'ref-e2e' })), { value: null });
  // A reload of the page keeps it: the host holds it for the session.
  await app.in('main', 'location.reload(); return true');
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|get', { key: 'nolt_refresh' })), { value: 'ref-e2e' });
  // A restart has forgotten it: the user logs in again.
  await app.stop();
  app = await startApp(app.home);
  assert.deepEqual(await app.inAsync('main', invoke('plugin:secrets|get', { key: 'nolt_refresh' })), { value: null });
});
