// 10 MB attachment write and read through the real app's bridge. Run through bench/attachments.
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';

const runs = Number(process.argv[2] ?? 5);
const TEN_MB = 10 * 1024 * 1024;
const PROBE_MS = 2500;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The mini window sends get_active_hotkey again and again for PROBE_MS; each reply waits for the
// host's main thread, so the slowest one shows how long that thread was held.
const startProbe = `const done = arguments[arguments.length - 1];
  const I = window.__NOLT_INTERNALS__;
  window.__probe = (async () => {
    let worst = 0;
    const end = performance.now() + ${PROBE_MS};
    while (performance.now() < end) {
      const t = performance.now();
      await I.invoke('get_active_hotkey', {});
      worst = Math.max(worst, performance.now() - t);
    }
    return worst;
  })();
  done(true);`;
const probeResult = `const done = arguments[arguments.length - 1]; window.__probe.then(done);`;

async function measure(app, label, script) {
  await app.inAsync('mini', startProbe);
  const ms = await app.inAsync('main', script);
  const held = await app.inAsync('mini', probeResult);
  return { ms, held };
}

const write = `const done = arguments[arguments.length - 1];
  const data = window.__data ??= new Uint8Array(${TEN_MB}).map((_, i) => (i * 2654435761) >>> 24);
  const t = performance.now();
  window.__NOLT_INTERNALS__.invoke('attachment_write', data, { headers: { 'x-id': 'aBench_0123456789' } })
    .then(() => done(performance.now() - t), (e) => done('failed: ' + e));`;
const read = `const done = arguments[arguments.length - 1];
  const t = performance.now();
  window.__NOLT_INTERNALS__.invoke('attachment_read', { id: 'aBench_0123456789' })
    .then((b) => done(b.byteLength === ${TEN_MB} ? performance.now() - t : 'short read'), (e) => done('failed: ' + e));`;
const idle = `const done = arguments[arguments.length - 1]; setTimeout(() => done(0), 200);`;

const app = await launchApp();
try {
  // The bench's file has no metadata: the attachment collector's pass at start goes first.
  await waitFor(() => app.in('main', 'return window.__noltCollectorReady === true'), { what: 'the collector started', timeoutMs: 30000 });
  await app.inAsync('main', write); // warm-up: first allocation of the page's buffer and the folder
  const results = { idle: [], write: [], read: [] };
  for (let i = 0; i < runs; i++) {
    results.idle.push(await measure(app, 'idle', idle));
    results.write.push(await measure(app, 'write', write));
    results.read.push(await measure(app, 'read', read));
  }
  for (const [name, rs] of Object.entries(results)) {
    if (rs.some((r) => typeof r.ms !== 'number')) throw new Error(`${name}: ${rs.map((r) => r.ms)}`);
  }
  const fmt = (x) => x.toFixed(1).padStart(7);
  console.log(`10 MB attachment through the bridge, median of ${runs} runs (ms):`);
  console.log(`  idle   main thread held ${fmt(median(results.idle.map((r) => r.held)))}   (tiny-command baseline)`);
  for (const name of ['write', 'read']) {
    const rs = results[name];
    console.log(
      `  ${name.padEnd(6)} main thread held ${fmt(median(rs.map((r) => r.held)))}   round trip ${fmt(median(rs.map((r) => r.ms)))}`,
    );
  }
} finally {
  await stopApp(app);
}
