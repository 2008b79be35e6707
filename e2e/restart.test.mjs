// Restart after an update: the app starts itself again in place, runs its start-up once more
// (the setup hook's "[migrate]" line appears a second time) and shows its windows again, as the
// one instance (it does not hand over to its own earlier self).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchApp, stopApp } from './lib/app.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

let app;

after(() => stopApp(app));

const migrateLines = () => (app.driverLog().match(/\[migrate\] SamePath\n/g) || []).length;
const topLevelTitles = () =>
  execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' })
    .split('\n')
    .map((line) => line.match(/^\s+0x[0-9a-f]+ "([^"]*)"/)?.[1])
    .filter(Boolean);

test('process restart starts the app again in place', async () => {
  app = await launchApp();
  const pid = app.pid();
  assert.equal(migrateLines(), 1);

  // The page's call never returns: the process image is replaced.
  app
    .inAsync('main', `window.__NOLT_INTERNALS__.invoke('plugin:process|restart', {}); arguments[arguments.length - 1](true);`)
    .catch(() => {});
  await waitFor(() => migrateLines() === 2, { what: 'the second start-up', timeoutMs: START_TIMEOUT_MS });
  await waitFor(() => topLevelTitles().includes('Nolt') && topLevelTitles().includes('Nolt 迷你条'), {
    what: 'both windows again',
    timeoutMs: START_TIMEOUT_MS,
  });
  assert.equal(app.pid(), pid);
  assert.doesNotThrow(() => process.kill(pid, 0));
});
