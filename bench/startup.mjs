// Start-up benchmark of the real app: cold start to "main page loaded", then the memory of the
// app and its WebKit processes with both windows' pages loaded, and the processor time they take at
// rest. Each run of the app is followed by one of the floor program (bench/floor.c: two empty web
// views made as the app makes its own), so the app's figures are set against WebKit's own floor
// taken in the same minutes. With --year it times instead the start with a year of data, beside the
// floor program and two GTK peers (bench/startupYear.mjs). Run through bench/startup, which builds
// the floor program.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendants, memoryKb } from './processes.mjs';
import { yearBench } from './startupYear.mjs';

const repo = resolve(fileURLToPath(new URL('..', import.meta.url)));
const binary = process.env.NOLT_BINARY ?? join(repo, 'build/host/shell/nolt');
const floorBinary = join(repo, 'build/bench/floor');
const args = process.argv.slice(2);
const year = args.includes('--year');
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? (year ? 5 : 7));
if (year) {
  await yearBench({ binary, floorBinary, runs });
  process.exit(0);
}
const settleMs = Number(process.env.NOLT_BENCH_SETTLE_MS ?? 3000);
// How long the processes are watched at rest, once settled, for the processor time they take.
const restMs = Number(process.env.NOLT_BENCH_REST_MS ?? 5000);
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

/** User and system time a process has taken, in clock ticks (0 once it is gone). */
function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

async function once(floor = false) {
  const root = mkdtempSync(join(tmpdir(), 'nolt-bench-'));
  const env = {
    ...process.env,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_RUNTIME_DIR: join(root, 'run'),
  };
  for (const k of ['HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR'])
    mkdirSync(env[k], { recursive: true });
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);

  const started = process.hrtime.bigint();
  const app = floor
    ? spawn(floorBinary, [join(root, 'data', 'webview'), join(root, 'cache', 'webview')], { env, stdio: ['ignore', 'ignore', 'pipe'] })
    : spawn(binary, ['--report-startup'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const loadedMs = await new Promise((res, rej) => {
    let err = '';
    const timer = setTimeout(() => rej(new Error(`no "main page loaded" within 30 s:\n${err}`)), 30000);
    app.stderr.on('data', (d) => {
      err += d;
      if (/\[(nolt|floor)\].*main page loaded/.test(err)) {
        clearTimeout(timer);
        res(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
    app.on('exit', (code) => rej(new Error(`app exited with ${code}:\n${err}`)));
  });
  await new Promise((r) => setTimeout(r, settleMs));
  const byProcess = descendants(app.pid).map((pid) => ({ pid, name: comm(pid), ...memoryKb(pid) }));
  // At rest nothing should be drawn: what the processes take now is the page's animations and timers.
  const before = byProcess.map((p) => cpuTicks(p.pid));
  await new Promise((r) => setTimeout(r, restMs));
  byProcess.forEach((p, i) => (p.restPercent = ((cpuTicks(p.pid) - before[i]) / ticksPerSecond / (restMs / 1000)) * 100));
  app.removeAllListeners('exit');
  app.kill('SIGTERM');
  await new Promise((r) => (app.exitCode !== null || app.signalCode !== null ? r() : app.on('exit', r)));
  // WebKit's helpers end with the app; give them a moment before the folders go.
  await new Promise((r) => setTimeout(r, 300));
  rmSync(root, { recursive: true, force: true });
  return { loadedMs, byProcess };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// NOLT_BENCH_BLACKHOLE=<port>: an update server on 127.0.0.1 that takes the connection and never
// answers (the test variant's update check goes there), so the start pays for a check that hangs.
const held = [];
const blackhole = process.env.NOLT_BENCH_BLACKHOLE
  ? await new Promise((ok) => {
      const server = createServer((socket) => held.push(socket));
      server.listen(Number(process.env.NOLT_BENCH_BLACKHOLE), '127.0.0.1', () => ok(server));
    })
  : null;

const results = [];
const floors = [];
for (let i = 0; i < runs; i++) {
  results.push(await once());
  floors.push(await once(true));
}
for (const socket of held) socket.destroy();
blackhole?.close();
const mb = (kb) => (kb / 1024).toFixed(1);
const pss = results.map((r) => r.byProcess.reduce((a, p) => a + p.pss, 0));
const rss = results.map((r) => r.byProcess.reduce((a, p) => a + p.rss, 0));
console.log(`runs: ${runs}${blackhole ? `, update server black-holed on ${process.env.NOLT_BENCH_BLACKHOLE}` : ''}`);
console.log(`start to main page loaded (ms): ${results.map((r) => r.loadedMs.toFixed(0)).join(' ')}`);
console.log(`median start to main page loaded: ${median(results.map((r) => r.loadedMs)).toFixed(0)} ms`);
console.log(`median PSS, app + WebKit processes: ${mb(median(pss))} MB (highest ${mb(Math.max(...pss))} MB)`);
console.log(`median RSS, app + WebKit processes: ${mb(median(rss))} MB`);
const anon = results.map((r) => r.byProcess.reduce((a, p) => a + p.anon, 0));
console.log(`median anonymous memory, app + WebKit processes: ${mb(median(anon))} MB`);
const floorPss = floors.map((r) => r.byProcess.reduce((a, p) => a + p.pss, 0));
const floorRss = floors.map((r) => r.byProcess.reduce((a, p) => a + p.rss, 0));
console.log(`floor program (two empty web views), start to first page loaded (ms): ${floors.map((r) => r.loadedMs.toFixed(0)).join(' ')}`);
console.log(`floor program, median PSS: ${mb(median(floorPss))} MB (highest ${mb(Math.max(...floorPss))} MB), median RSS ${mb(median(floorRss))} MB`);
const floorAnon = floors.map((r) => r.byProcess.reduce((a, p) => a + p.anon, 0));
console.log(`floor program, median anonymous memory: ${mb(median(floorAnon))} MB`);
console.log(`app / floor, median PSS: ${(median(pss) / median(floorPss)).toFixed(2)}`);
// A library's pages count in PSS shared among every process on the machine that maps them, other
// programs' web processes too: on a busy machine the ratio moves with them. Anonymous memory and
// RSS do not.
console.log(`app - floor, median anonymous memory: ${mb(median(anon) - median(floorAnon))} MB; median RSS: ${mb(median(rss) - median(floorRss))} MB`);
const rest = (run) => run.byProcess.reduce((a, p) => a + p.restPercent, 0);
console.log(`processor time at rest over ${restMs / 1000} s, app + WebKit processes: median ${median(results.map(rest)).toFixed(1)} % of a core; floor ${median(floors.map(rest)).toFixed(1)} %`);
console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
const byProcess = (label, run) => {
  console.log(`last run by process, ${label} (PSS / RSS / anonymous MB, % of a core at rest):`);
  for (const p of run.byProcess)
    console.log(`  ${p.name.padEnd(20)} ${mb(p.pss).padStart(7)} ${mb(p.rss).padStart(7)} ${mb(p.anon).padStart(7)} ${p.restPercent.toFixed(1).padStart(6)}`);
};
byProcess('app', results.at(-1));
byProcess('floor', floors.at(-1));
