// Record-stores benchmark of the real app (run through bench/stores-app):
// 1. page load to the chat store hydrated, with 500 sessions × 200 messages stored (the first start,
//    which moves the one-document history into rows, then the median of 4; the page stamps the
//    moment itself, in milliseconds since it began loading), beside the same start with no history;
// 2. the largest gap between two focus ticks while a stopwatch runs for N minutes (default 10),
//    the first half with the main window hidden, the second half shown.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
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
  // The same start with nothing stored: what the page takes before any history is read.
  const floor = await app.in('main', 'return window.__noltHydratedAt.chat');
  await app.stop();
  const file = join(home.root, 'sessions.json');
  writeFileSync(file, JSON.stringify(makeSessions()));
  execFileSync('sqlite3', [dbFile(home), `insert or replace into kv (key, value) values ('sessions', cast(readfile('${file}') as text))`]);

  // The first start moves the one-document history into rows (a build that keeps rows); the later
  // starts read the rows. Beside each: when every conversation's messages were in place.
  const loads = [];
  const full = [];
  for (let run = 0; run < 5; run++) {
    app = await startApp(home);
    await waitHydrated(app);
    await app.session.setTimeouts({ script: 300000 });
    loads.push(await app.in('main', 'return window.__noltHydratedAt.chat'));
    full.push(
      await app.inAsync(
        'main',
        `const done = arguments[arguments.length - 1];
         const chat = window.__noltStores.chat.getState();
         Promise.resolve(chat.messagesLoaded ? chat.messagesLoaded() : null).then(() => done(performance.now()));`,
      ),
    );
    const count = await inStores(app, 'return stores.chat.getState().sessions.filter((s) => s.messages.length === 200).length');
    if (count !== 500) throw new Error(`the chat holds ${count} sessions of 200 messages, not 500`);
    if (run < 4) await app.stop();
  }
  const later = loads.slice(1);
  console.log(
    `page load to the chat hydrated (500 x 200 messages): first start ${loads[0].toFixed(0)} ms, later starts median ${median(later).toFixed(0)} ms (${later.map((n) => n.toFixed(0)).join(', ')}; target <= 800); every message in place: ${full.map((n) => n.toFixed(0)).join(', ')} ms; with no history ${floor.toFixed(0)} ms; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
  );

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
