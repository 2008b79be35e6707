// Updates from the test variant's update server (a fake on 127.0.0.1:18400), signed with the
// test-only key in e2e/fixtures. The app runs from a temp copy of the variant binary, so an
// install replaces that copy and nothing else. The package's `nolt` is the same executable with
// a marker appended, so it runs and can be told apart from the copy. Pictures of the banner:
// build/screenshots/update-banner-light.png and update-banner-dark.png.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { machine, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, makeHome, startApp, stopApp, variantBinary } from './lib/app.mjs';
import { mainAt1280, pictureMain } from './lib/pictures.mjs';
import { dbFile, inStores, kv, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

const fixtures = resolve(fileURLToPath(new URL('./fixtures', import.meta.url)));
const FAILED = '更新包校验或下载失败,已中止安装 —— 当前版本不受影响,稍后重试';
const PORT = 18400;
const platform = `linux-${machine()}`;

const work = mkdtempSync(join(tmpdir(), 'nolt-update-'));
const served = { manifest: null, package: null, hang: false, manifestRequests: 0, holdPackage: false, packageRequests: 0 };
const hanging = [];
const heldPackages = [];
let server;
let app;

function minisign(args) {
  execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// A .tar.gz holding `bytes` as its one file "nolt".
function pack(name, bytes) {
  const dir = join(work, `${name}-src`);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'nolt'), bytes, { mode: 0o755 });
  const file = join(work, `${name}.tar.gz`);
  execFileSync('tar', ['-czf', file, '-C', dir, 'nolt']);
  return file;
}

function signature(file, version, key = join(fixtures, 'update-test.key')) {
  minisign(['-S', '-s', key, '-m', file, '-x', `${file}.minisig`, '-t', `nolt ${version} ${platform}`]);
  return readFileSync(`${file}.minisig`, 'utf8');
}

function offer(version, sig) {
  return JSON.stringify({
    version,
    notes: '测试用',
    packages: { [platform]: { url: `http://127.0.0.1:${PORT}/nolt.tar.gz`, signature: sig } },
  });
}

const original = readFileSync(variantBinary);
const nextBytes = Buffer.concat([original, Buffer.from('\nnolt-update-marker 0.3.0\n')]);
let goodPackage;

before(async () => {
  goodPackage = pack('good', nextBytes);
  server = createServer((req, res) => {
    if (req.url === '/prod/latest.json') {
      served.manifestRequests++;
      if (served.hang) return hanging.push(res);
      if (!served.manifest) return res.writeHead(404).end();
      return res.writeHead(200, { 'content-type': 'application/json' }).end(served.manifest);
    }
    if (req.url === '/nolt.tar.gz' && served.package) {
      served.packageRequests++;
      if (served.holdPackage) return heldPackages.push(res);
      return res.writeHead(200).end(served.package);
    }
    res.writeHead(404).end();
  });
  await new Promise((ok) => server.listen(PORT, '127.0.0.1', ok));
});

after(async () => {
  await stopApp(app);
  for (const res of hanging) res.destroy();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// A fresh copy of the variant binary in a folder of its own.
function appCopy(name) {
  const dir = join(work, name);
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, 'nolt');
  copyFileSync(variantBinary, exe);
  execFileSync('chmod', ['755', exe]);
  return exe;
}

const bannerText = () =>
  app.in('main', `const b = document.querySelector('[data-testid="update-banner"]'); return b ? b.textContent : null;`);
const click = (testid) => app.in('main', `document.querySelector('[data-testid="${testid}"]').click();`);
const toastTexts = () =>
  app.in('main', `return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.textContent);`);
const staging = () => join(app.home.env.XDG_CACHE_HOME, 'app.nolt.desktop', 'update');
const restartLines = () => (app.driverLog().match(/\[migrate\] SamePath\n/g) || []).length;

async function reloadMain() {
  const before = served.manifestRequests;
  await app.in('main', 'location.reload();');
  await waitFor(() => served.manifestRequests > before, { what: 'the check after the reload', timeoutMs: 30000 });
}

test('no banner for the running version or a server that never answers; refused packages change nothing', async () => {
  const exe = appCopy('refusals');
  served.manifest = offer('0.2.0', signature(goodPackage, '0.2.0'));
  served.package = readFileSync(goodPackage);
  app = await launchApp({ binary: exe });
  await waitFor(() => served.manifestRequests > 0, { what: 'the start-up check', timeoutMs: 30000 });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await bannerText(), null, 'no banner for the same version');

  served.hang = true;
  await reloadMain();
  await new Promise((r) => setTimeout(r, 2000));
  assert.equal(await bannerText(), null, 'no banner while the server says nothing');
  served.hang = false;

  const otherKey = join(work, 'other.key');
  minisign(['-G', '-W', '-p', join(work, 'other.pub'), '-s', otherKey]);
  const tampered = Buffer.from(readFileSync(goodPackage));
  tampered[tampered.length - 40] ^= 0x20;
  const cases = [
    ['signed with another key', offer('0.3.0', signature(goodPackage, '0.3.0', otherKey)), readFileSync(goodPackage)],
    ['changed after signing', offer('0.3.0', signature(goodPackage, '0.3.0')), tampered],
    ['unsigned', offer('0.3.0', ''), readFileSync(goodPackage)],
  ];
  for (const [what, manifest, bytes] of cases) {
    served.manifest = manifest;
    served.package = bytes;
    await reloadMain();
    await waitFor(async () => (await bannerText())?.includes('0.3.0 可以更新了'), { what: `the banner (${what})` });
    await click('update-apply');
    await waitFor(async () => (await toastTexts()).includes(FAILED), { what: `the failure toast (${what})`, timeoutMs: 30000 });
    assert.ok(readFileSync(exe).equals(original), `${what}: the executable is unchanged`);
    assert.deepEqual(readdirSync(join(work, 'refusals')), ['nolt'], `${what}: nothing left beside it`);
    assert.ok(!existsSync(staging()) || readdirSync(staging()).length === 0, `${what}: staging is empty`);
    assert.ok((await bannerText())?.includes('0.3.0 可以更新了'), `${what}: the banner stays for another try`);
  }
  assert.match(app.driverLog(), /\[update\] 更新没装上: /);
  await stopApp(app);
  app = null;
});

test('a signed update is offered, can wait for the next start, then installs and restarts into itself', async () => {
  const exe = appCopy('good');
  served.manifest = offer('0.3.0', signature(goodPackage, '0.3.0'));
  served.package = readFileSync(goodPackage);

  const home = makeHome();
  app = await startApp(home, { binary: exe });
  await waitFor(async () => (await bannerText())?.includes('0.3.0 可以更新了'), { what: 'the banner', timeoutMs: 30000 });
  await click('update-later');
  await waitFor(async () => (await bannerText()) === null, { what: '"下次再说" hiding the banner' });
  await app.stop();

  app = await startApp(home, { binary: exe });
  await waitFor(async () => (await bannerText())?.includes('0.3.0 可以更新了'), { what: 'the banner after the next start', timeoutMs: 30000 });
  await mainAt1280(app);
  await pictureMain(app, 'update-banner');
  const pid = app.pid();
  assert.equal(restartLines(), 1);
  const checks = served.manifestRequests;
  await click('update-apply');
  await waitFor(() => restartLines() === 2, { what: 'the restart into the new executable', timeoutMs: 60000 });
  assert.match(app.driverLog(), /\[update\] 0\.3\.0 installed at /);
  assert.ok(readFileSync(exe).equals(nextBytes), "the package's bytes are at the executable's path");
  assert.equal(app.pid(), pid, 'the same process, restarted in place');
  assert.equal(readlinkSync(`/proc/${pid}/exe`), exe, 'running the new file, not a deleted one');
  assert.ok(!existsSync(staging()), 'the staging folder is gone');
  assert.deepEqual(readdirSync(join(work, 'good')), ['nolt']);
  // The pages load again in the new process.
  await waitFor(
    () => {
      const titles = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
      return titles.includes('"Nolt"') && titles.includes('"Nolt 迷你条"');
    },
    { what: 'both windows again', timeoutMs: 30000 },
  );
  await waitFor(() => served.manifestRequests > checks, { what: 'the restarted page checking again', timeoutMs: 30000 });
});

// Holds the database's write lock from outside (the sqlite3 program runs each statement as it
// reads it), so that the app's next write waits; `release` commits and lets it through.
async function lockDatabase(file) {
  const proc = spawn('sqlite3', [file], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stdin.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
  await waitFor(() => out.includes('locked'), { what: 'the database locked' });
  const ended = new Promise((ok) => proc.on('exit', ok));
  return {
    release: async () => {
      proc.stdin.end('COMMIT;\n');
      await ended;
    },
  };
}

test('a change still being written when the update is installed is on disk after the restart', async () => {
  await stopApp(app);
  app = null;
  const exe = appCopy('busy');
  served.manifest = offer('0.3.0', signature(goodPackage, '0.3.0'));
  served.package = readFileSync(goodPackage);
  served.holdPackage = true;
  const home = makeHome();
  app = await startApp(home, { binary: exe });
  await waitFor(async () => (await bannerText())?.includes('0.3.0 可以更新了'), { what: 'the banner', timeoutMs: 30000 });
  await waitHydrated(app, ['schedule']);
  const requests = served.packageRequests;
  await click('update-apply');
  await waitFor(() => served.packageRequests > requests, { what: 'the package asked for', timeoutMs: 30000 });

  // While the package comes down, a to-do is added whose save waits for the database.
  const lock = await lockDatabase(dbFile(home));
  let released = false;
  try {
    await inStores(app, `stores.schedule.getState().addDraft({ kind: 'todo', title: '重启前刚记的待办' }); return true;`);
    served.holdPackage = false;
    for (const res of heldPackages.splice(0)) res.writeHead(200).end(served.package);
    await waitFor(() => /\[update\] 0\.3\.0 installed at /.test(app.driverLog()), { what: 'the install', timeoutMs: 60000 });
    // Long enough for a restart that did not wait; well within the writer's patience for the lock.
    await new Promise((r) => setTimeout(r, 600));
    assert.equal(restartLines(), 1, 'no restart while a write waits');
    await lock.release();
    released = true;
  } finally {
    if (!released) await lock.release();
  }
  await waitFor(() => restartLines() === 2, { what: 'the restart into the new executable', timeoutMs: 60000 });
  assert.ok(readFileSync(exe).equals(nextBytes));
  const titles = (kv(home, 'todos') ?? []).map((t) => t.title);
  assert.ok(titles.includes('重启前刚记的待办'), JSON.stringify(titles));
});
