// The start with a year of use (bench/startup --year): a home seeded with a year of records
// (e2e/lib/yearData.mjs) and 500 conversations of 200 messages kept as rows is started N times
// after a first start, each time from launch to the today page painted with the real schedule,
// with where the time goes: the host's stages (--report-startup, on standard error) and the page's
// marks (its console lines on standard output, with their wall-clock times). In the same run, one
// after another: the floor program (bench/floor.c, two blank web views) to its page loaded, and
// two GTK peers (Debian's endeavour and gnome-calendar) in fresh homes to their empty window
// shown; a peer that is not installed is left out.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { finishFirstUse, makeHome } from '../e2e/lib/app.mjs';
import { seedChatRows, seedYear } from '../e2e/lib/yearData.mjs';
import { makeSessions } from './chatData.mjs';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

function freshEnv() {
  const root = mkdtempSync(join(tmpdir(), 'nolt-bench-peer-'));
  const env = { ...process.env, HOME: join(root, 'home') };
  for (const [k, dir] of [['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_CONFIG_HOME', 'config'], ['XDG_RUNTIME_DIR', 'run']])
    env[k] = join(root, dir);
  for (const k of ['HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR']) mkdirSync(env[k], { recursive: true });
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  return { root, env };
}

async function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.on('exit', r));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await gone;
  clearTimeout(timer);
  // WebKit's helpers end with the app; give them a moment.
  await sleep(300);
}

/** One start of the app: the host's stages and the page's marks, in ms from launch. */
async function appStart(binary, home, until = 'schedule painted') {
  const launched = Date.now();
  const child = spawn(binary, ['--report-startup'], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const stages = {};
  const marks = {};
  let log = '';
  const read = (chunk) => {
    log += chunk;
    for (const m of chunk.toString().matchAll(/\[nolt\]\s+([\d.]+) ms\s+(.+)/g)) stages[m[2].trim()] ??= Number(m[1]);
    for (const m of chunk.toString().matchAll(/\[nolt-page\]\s+[\d.]+ ms\s+(.+?)\s+@([\d.]+)/g)) marks[m[1]] ??= Number(m[2]) - launched;
  };
  child.stdout.on('data', read);
  child.stderr.on('data', read);
  const deadline = Date.now() + 120_000;
  while (!(until in marks)) {
    if (child.exitCode !== null) throw new Error(`the app ended early:\n${log.slice(-2000)}`);
    if (Date.now() > deadline) throw new Error(`no "${until}" within 120 s:\n${log.slice(-2000)}`);
    await sleep(10);
  }
  // The chat's first conversation comes a moment later; it is noted when it comes within 10 s.
  const chatBy = Date.now() + 10_000;
  while (!('chat painted' in marks) && Date.now() < chatBy) await sleep(10);
  await end(child);
  return { stages, marks };
}

/** Launch to the first visible window of a program, in ms; null when it shows none within 60 s. */
async function windowShown(command) {
  const { root, env } = freshEnv();
  const launched = Date.now();
  const child = spawn(command, [], { env, stdio: 'ignore' });
  let shown = null;
  while (Date.now() - launched < 60_000 && child.exitCode === null) {
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid)], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) {
      shown = Date.now() - launched;
      break;
    }
    await sleep(5);
  }
  await end(child);
  rmSync(root, { recursive: true, force: true });
  return shown;
}

async function floorLoaded(floorBinary) {
  const { root } = freshEnv();
  const launched = Date.now();
  const child = spawn(floorBinary, [join(root, 'data', 'webview'), join(root, 'cache', 'webview')], { stdio: ['ignore', 'ignore', 'pipe'] });
  const ms = await new Promise((res, rej) => {
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
      if (err.includes('main page loaded')) res(Date.now() - launched);
    });
    child.on('exit', (code) => rej(new Error(`the floor program ended with ${code}: ${err}`)));
  });
  child.removeAllListeners('exit');
  await end(child);
  rmSync(root, { recursive: true, force: true });
  return ms;
}

const installed = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;

export async function yearBench({ binary, floorBinary, runs }) {
  const home = makeHome();
  finishFirstUse(home);
  seedYear(home);
  seedChatRows(home, makeSessions());
  const peers = ['endeavour', 'gnome-calendar'].filter(installed);
  const skipped = ['endeavour', 'gnome-calendar'].filter((p) => !peers.includes(p));
  try {
    // The first start makes the schema and the web view's caches; the timed ones are later starts.
    await appStart(binary, home);
    const apps = [];
    const floors = [];
    const peerTimes = Object.fromEntries(peers.map((p) => [p, []]));
    const loads = [];
    for (let i = 0; i < runs; i++) {
      loads.push(loadAverage());
      apps.push(await appStart(binary, home));
      floors.push(await floorLoaded(floorBinary));
      for (const peer of peers) peerTimes[peer].push(await windowShown(peer));
    }
    const fmt = (xs) => `${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')})`;
    console.log(`runs: ${runs}, a year of data and 500 x 200 messages; load average at each run: ${loads.join(' / ')}`);
    const stageNames = [...new Set(apps.flatMap((a) => Object.keys(a.stages)))];
    console.log('host stages, ms from launch (median):');
    for (const name of stageNames) console.log(`  ${name.padEnd(26)} ${median(apps.map((a) => a.stages[name] ?? NaN)).toFixed(1)}`);
    const markNames = [...new Set(apps.flatMap((a) => Object.keys(a.marks)))];
    console.log('page marks, ms from launch (median):');
    for (const name of markNames) console.log(`  ${name.padEnd(26)} ${median(apps.map((a) => a.marks[name] ?? NaN)).toFixed(1)}`);
    const toList = apps.map((a) => a.marks['schedule painted']);
    const shownToList = apps.map((a) => a.marks['schedule painted'] - a.marks['page shown']);
    console.log(`launch to the today page painted with the real schedule: ${fmt(toList)}`);
    console.log(`page shown to the real schedule painted: ${fmt(shownToList)} (target <= 100 ms)`);
    console.log(`floor program, launch to its blank page loaded: ${fmt(floors)}`);
    for (const peer of peers) {
      const times = peerTimes[peer].filter((t) => t !== null);
      console.log(`${peer}, launch to its empty window shown: ${times.length ? fmt(times) : 'no window within 60 s'}`);
    }
    const fastest = Math.min(...peers.map((p) => median(peerTimes[p].filter((t) => t !== null))).filter(Number.isFinite));
    if (Number.isFinite(fastest))
      console.log(`launch to the real schedule / the faster peer's empty window: ${(median(toList) / fastest).toFixed(2)} (target <= 0.5)`);
    if (skipped.length) console.log(`not installed, left out: ${skipped.join(', ')} (apt-get install ${skipped.join(' ')})`);
    console.log(`load average at the end: ${loadAverage()}`);
  } finally {
    home.remove();
  }
}

