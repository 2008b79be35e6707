// A launch while another instance holds the lock but never answers (hung, or stuck in its
// start-up) must not become a second app on the same data: it gives up with a message and a
// non-zero code, and opens no window.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { appBinary, makeHome } from './lib/app.mjs';
import { windowsByName } from './lib/x11.mjs';
import { waitFor } from './lib/webdriver.mjs';

const home = makeHome();
const cleanups = [() => home.remove()];
after(() => {
  for (const clean of cleanups.reverse()) clean();
});

test('a lock holder whose socket never answers keeps a second launch from starting', async () => {
  const dir = join(home.env.XDG_RUNTIME_DIR, 'app.nolt.desktop');
  mkdirSync(dir, { mode: 0o700 });
  // In a process group of its own, so that the sleep under flock ends with it (left alive it would
  // hold the pipe, and with it this file, open for ten minutes).
  const holder = spawn('flock', [join(dir, 'instance.lock'), 'sh', '-c', 'echo held; exec sleep 600'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  cleanups.push(() => process.kill(-holder.pid, 'SIGKILL'));
  const held = new Promise((res, rej) => {
    holder.stdout.once('data', res);
    holder.once('exit', () => rej(new Error('flock ended before it held the lock')));
  });
  // Connections are taken and then left without a word.
  const silent = createServer(() => {});
  await new Promise((res) => silent.listen(join(dir, 'instance.sock'), res));
  cleanups.push(() => silent.close());
  await held;

  const env = { ...process.env, ...home.env };
  const launch = spawn(appBinary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  launch.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((res) => launch.on('exit', (code, signal) => res(code ?? signal)));
  cleanups.push(() => launch.exitCode === null && launch.kill('SIGKILL'));
  let exit = null;
  ended.then((code) => (exit = code));

  // xdotool fails when nothing matches.
  const count = (title) => {
    try {
      return windowsByName(env, title).length;
    } catch {
      return 0;
    }
  };
  let windowsSeen = 0;
  await waitFor(
    () => {
      windowsSeen += count('Nolt') + count('Nolt 迷你条');
      return exit !== null;
    },
    { what: 'the second launch to give up', timeoutMs: 30000 },
  );
  assert.notEqual(exit, 0);
  assert.match(stderr, /already running but did not answer/);
  assert.equal(windowsSeen, 0);
  assert.ok(!existsSync(join(home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'webview')), 'no web view was set up');
});
