// Record-stores benchmark of the real app (run through bench/stores-app):
// 1. page load to the chat store hydrated, with 500 sessions × 200 messages stored (median of 5
//    starts; the page stamps the moment itself, in milliseconds since it began loading);
// 2. the largest gap between two focus ticks while a stopwatch runs for N minutes (default 10),
//    the first half with the main window hidden, the second half shown.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, requestClose, startApp, stopApp } from '../e2e/lib/app.mjs';
import { dbFile, inStores, waitHydrated } from '../e2e/lib/stores.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { makeSessions } from './chatData.mjs';

const minutes = Number(process.argv[2] ?? 10);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const home = makeHome();
let app = await startApp(home);
try {
  await waitHydrated(app);
  await app.stop();
  const file = join(home.root, 'sessions.json');
  writeFileSync(file, JSON.stringify(makeSessions()));
  execFileSync('sqlite3', [dbFile(home), `update kv set value = cast(readfile('${file}') as text) where key = 'sessions'`]);

  const loads = [];
  for (let run = 0; run < 5; run++) {
    app = await startApp(home);
    await waitHydrated(app);
    loads.push(await app.in('main', 'return window.__noltHydratedAt.chat'));
    const count = await inStores(app, 'return stores.chat.getState().sessions.length');
    if (count !== 500) throw new Error(`the chat holds ${count} sessions, not 500`);
    if (run < 4) await app.stop();
  }
  console.log(`page load to the chat hydrated (500 x 200 messages): median ${median(loads).toFixed(0)} ms (${loads.map((n) => n.toFixed(0)).join(', ')}; target <= 800)`);

  // Every change of the running session's heartbeat is one tick.
  await inStores(
    app,
    `window.__tickGaps = { hidden: 0, shown: 0, phase: 'hidden', last: 0, count: 0 };
     stores.focus.subscribe((s, prev) => {
       const t = s.active?.lastTick, was = prev.active?.lastTick;
       if (!t || t === was) return;
       const g = window.__tickGaps;
       if (g.last) g[g.phase] = Math.max(g[g.phase], t - g.last);
       g.last = t;
       g.count++;
     });
     return stores.focus.getState().start({ mode: 'stopwatch' });`,
  );
  requestClose('Nolt');
  await waitFor(() => app.in('main', "return document.visibilityState === 'hidden'"), { what: 'the main window hidden' });
  await sleep((minutes * 60_000) / 2);
  await app.in('main', "window.__tickGaps.phase = 'shown'; return true");
  await app.inAsync(
    'main',
    "const done = arguments[arguments.length - 1]; window.__NOLT_INTERNALS__.invoke('plugin:window|show', { label: 'main' }).then(() => done(true), (e) => done(String(e)));",
  );
  await waitFor(() => app.in('main', "return document.visibilityState === 'visible'"), { what: 'the main window shown' });
  await sleep((minutes * 60_000) / 2);
  const gaps = await app.in('main', 'return window.__tickGaps');
  await inStores(app, 'return stores.focus.getState().stop() && true');
  console.log(
    `largest gap between focus ticks over ${minutes} min: ${gaps.hidden} ms with the main window hidden, ${gaps.shown} ms shown (${gaps.count} ticks; target <= 1500)`,
  );
} finally {
  await stopApp(app, home);
}
