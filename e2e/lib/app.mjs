// Starts the real app under WebKitWebDriver with private folders, and finds its two windows.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { dbFile, seedKv, sqlite } from './stores.mjs';
import { zoneNear } from './time.mjs';
import { newSession, START_TIMEOUT_MS, waitFor } from './webdriver.mjs';

// The zone the real-app tests run in unless a file sets its own: one in which it is now about two
// in the afternoon, clear of midnight, of the morning brief's noon cut-off and of quiet hours for
// longer than any test file runs, whatever the machine's clock says. The apps a test starts
// inherit it, so the test's own dates and the app's agree.
process.env.TZ = zoneNear(14);

const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const appBinary = process.env.NOLT_BINARY ?? join(repo, 'build/host/shell/nolt');
// The test variant (scripts/build-variant): outside services pointed at fakes on 127.0.0.1.
export const variantBinary = join(repo, 'build/e2e-variant/shell/nolt');
// The cloud test variant: account, sync and chat gateway pointed at e2e/cloud.test.mjs's fake.
export const cloudVariantBinary = join(repo, 'build/e2e-cloud/shell/nolt');
const closeTool = join(repo, 'build/host/shell/x11_close_window');

// What a window manager sends when the user clicks a window's close button.
export function requestClose(title) {
  execFileSync(closeTool, [title]);
}

function freePort() {
  return new Promise((res, rej) => {
    const server = createServer();
    server.unref();
    server.on('error', rej);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => res(port));
    });
  });
}

/**
 * The reminder settings every test home starts with: the daily care prompts (water, sitting, the
 * morning brief, the evening review) off and no quiet hours, so nothing the app plans by the hour
 * rings into a test or holds back its reminders, whenever the test runs. A test about them writes
 * its own "care" record (seedKv replaces this one) and runs on a clock it sets.
 */
export const QUIET_CARE = Object.freeze({ water: false, sit: false, brief: false, review: false, quietStart: '00:00', quietEnd: '00:00' });

// Private XDG folders so a test never touches the user's data or another test's instance; the
// app's database starts with the quiet care settings above.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'nolt-e2e-'));
  const env = {
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_RUNTIME_DIR: join(root, 'run'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  const home = { root, env, remove: () => rmSync(root, { recursive: true, force: true }) };
  seedKv(home, { care: QUIET_CARE });
  return home;
}

/**
 * Marks first use as finished in the home's preferences record, as the welcome does when the user
 * is through it, unless the record already says either way: a fresh home gets {ftuDone: true},
 * a record a test seeded without the field gets the field added.
 */
export function finishFirstUse(home) {
  const file = dbFile(home);
  mkdirSync(join(file, '..'), { recursive: true, mode: 0o700 });
  sqlite(
    file,
    `CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
     INSERT INTO kv (key, value) VALUES ('prefs', '{"ftuDone":true}')
       ON CONFLICT (key) DO UPDATE SET value = json_set(value, '$.ftuDone', json('true'))
       WHERE CASE WHEN json_valid(value) THEN json_type(value) = 'object' AND json_type(value, '$.ftuDone') IS NULL END;`,
  );
}

/**
 * Starts the app in fresh private folders (`app.home`); `prepare(home)` runs before the start,
 * for what the test puts beside the app (a fake opener, a probe). The app starts past its
 * first-use welcome unless `fresh` is set (see `startApp`). Every test file starts its app
 * through this and ends it with `stopApp`.
 */
export async function launchApp({ prepare, extraArgs, binary, fresh } = {}) {
  const home = makeHome();
  try {
    await prepare?.(home);
    return await startApp(home, { extraArgs, binary, fresh });
  } catch (error) {
    home.remove();
    throw error;
  }
}

// Ends the app, then removes its folders; the web processes may still be writing their shader
// cache for a moment after the app ends, so the removal is retried until it goes through.
export async function stopApp(app, home = app?.home) {
  await app?.stop();
  await waitFor(
    () => {
      try {
        home?.remove();
        return true;
      } catch {
        return false;
      }
    },
    { what: 'the test folders removed' },
  );
}

function childPids(pid) {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {}
  }
  return out;
}

/**
 * Starts the app in `home` (again, for a restart). Unless `fresh` is set, first use is marked
 * finished before (`finishFirstUse`), so the welcome does not cover the pages a test drives.
 */
export async function startApp(home, { extraArgs = [], binary = appBinary, fresh = false } = {}) {
  if (!fresh) finishFirstUse(home);
  const port = await freePort();
  const env = { ...process.env, ...home.env };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driver.stdout.on('data', (d) => (driverLog += d));
  driver.stderr.on('data', (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(() => fetch(`${base}/status`).then((r) => r.ok), { what: 'WebKitWebDriver', timeoutMs: START_TIMEOUT_MS });
  const session = await newSession(base, {
    'webkitgtk:browserOptions': { binary, args: ['--automation', ...extraArgs] },
  });
  await session.setTimeouts({ script: 15000 });

  // The app's own windows are among the session's browsing contexts, each known by its page.
  const windows = await waitFor(
    async () => {
      const found = {};
      for (const handle of await session.handles()) {
        await session.switchTo(handle);
        const url = await session.url();
        if (url === 'nolt://localhost/index.html') found.main = handle;
        else if (url === 'nolt://localhost/#/mini') found.mini = handle;
      }
      return found.main && found.mini ? found : null;
    },
    { what: 'the main and mini windows', timeoutMs: START_TIMEOUT_MS },
  );
  const appPid = () => childPids(driver.pid)[0];

  return {
    session,
    windows,
    home,
    env,
    driverLog: () => driverLog,
    pid: appPid,
    async in(label, script, args = []) {
      await session.switchTo(windows[label]);
      return session.execute(script, args);
    },
    async inAsync(label, script, args = []) {
      await session.switchTo(windows[label]);
      return session.executeAsync(script, args);
    },
    // Launches the app a second time with the same folders; resolves with its exit code.
    launchAgain(args = []) {
      return new Promise((res) => {
        const second = spawn(binary, args, { env, stdio: 'ignore' });
        const timer = setTimeout(() => second.kill('SIGKILL'), 15000);
        second.on('exit', (code, signal) => {
          clearTimeout(timer);
          res(code ?? signal);
        });
      });
    },
    async stop() {
      const pid = appPid();
      await session.delete().catch(() => {});
      if (pid) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {}
        await waitFor(() => !childPids(driver.pid).includes(pid), { what: 'the app to end' }).catch(() => {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {}
        });
      }
      driver.kill('SIGTERM');
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.on('exit', r)));
    },
  };
}

/** 设置 → AI 与隐私 → 清除全部数据, pressed twice as the button asks, in the main window. */
export async function confirmClearAll(app) {
  await app.session.switchTo(app.windows.main);
  await app.session.click(await app.session.findElement('[data-testid="rail-settings"]'));
  await app.session.click(await app.session.findElement('nav [data-section="ai"]'));
  const clearAll = () => app.session.findElement('[data-testid="clear-all"]');
  await app.session.click(await clearAll());
  await waitFor(() => app.in('main', `return document.querySelector('[data-testid="clear-all"]').textContent === '再点一次确认清除'`), {
    what: 'the wipe armed',
  });
  await app.session.click(await clearAll());
}
