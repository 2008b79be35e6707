// Settings benchmark of the real app over a full history: 2,000 events (300 repeating), 10,000
// to-dos, 500 chats × 200 messages (100 of them recently deleted) and 300 remembered facts.
// 1. the settings screen opened from the rail, until painted;
// 2. a switch from "通用" to "AI 与隐私" (the facts and the deleted chats), until painted with its first
//    facts and all 400 rows in place;
// 3. a keystroke in the nickname field, until painted;
// 4. "导出" to the export's toast; then again with 20 attachments of 10 MB, with the growth of the
//    memory of the app and its web processes meanwhile;
// 5. the confirming press of "清除" until both windows are loaded again and empty.
// Times 1-3 are the median of N rounds (default 15), taken in the page from the input to the next
// painted frame; 4 and 5 are single runs. Run through bench/settings.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { dbFile, inStores, seedKv, waitHydrated } from '../e2e/lib/stores.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { makeSessions } from './chatData.mjs';
import { fmt, timed } from './pageTiming.mjs';
import { descendants, memoryKb } from './processes.mjs';

const rounds = Number(process.argv[2] ?? 15);
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const DAY = 86_400_000;
const REPEATS = ['daily', 'weekdays', 'weekly', 'monthly', 'custom'];
const FILES = 20;
const FILE_BYTES = 10 * 1024 * 1024;

function history() {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const events = [];
  for (let i = 0; i < 2000; i++) {
    const repeat = i < 300 ? REPEATS[i % REPEATS.length] : 'none';
    const start = midnight + (((i * 37) % 720) - 360) * DAY + (7 + (i % 13)) * 3_600_000;
    events.push({
      id: `i${200000 + i}`,
      title: `基准日程 ${i}`,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + 3_600_000).toISOString(),
      remindBeforeMin: 15,
      repeat,
      ...(repeat === 'custom' ? { repeatCustom: { unit: 'week', every: 2, weekdays: [1, 3], until: { kind: 'forever' } } } : {}),
      activity: [],
    });
  }
  const todos = [];
  for (let i = 0; i < 10000; i++) {
    const todo = { id: `i${400000 + i}`, title: `基准待办 ${i}`, priority: ['high', 'mid', 'low'][i % 3], done: i % 5 === 0, activity: [] };
    if (i % 3 === 0) todo.dueAt = new Date(midnight + ((i % 400) - 200) * DAY + 15 * 3_600_000).toISOString();
    todos.push(todo);
  }
  const memories = Array.from({ length: 300 }, (_, i) => ({
    id: `m${500000 + i}`,
    text: `记住的第 ${i} 件事:周三晚上有羽毛球课,别排会。`,
    createdAt: new Date(midnight - (i % 20) * DAY).toISOString(),
    category: ['profile', 'people', 'worry'][i % 3],
    ...(i % 2 ? { source: { at: new Date(midnight - DAY).toISOString(), kind: 'said' } } : {}),
  }));
  return { events, todos, memories };
}

// The app (which writes the archive) and its web processes.
function pssOfAppProcesses(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      total += memoryKb(p).pss;
    } catch {}
  }
  return total;
}

let downloads;
const { events, todos, memories } = history();
const app = await launchApp({
  prepare: (home) => {
    downloads = join(home.root, 'Downloads');
    mkdirSync(downloads);
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const file = seedKv(home, { events, todos, memories });
    // The chat history is too large for one statement's text: it is read from a file.
    const sessions = makeSessions().map((s, i) => (i < 100 ? { ...s, deletedAt: new Date(Date.now() - (i % 20) * DAY).toISOString() } : s));
    const json = join(home.root, 'sessions.json');
    writeFileSync(json, JSON.stringify(sessions));
    execFileSync('sqlite3', [file, `insert into kv values ('sessions', cast(readfile('${json}') as text))`]);
  },
});
try {
  await waitHydrated(app, ['chat', 'schedule', 'memory', 'attachments']);
  await waitFor(() => app.in('main', 'return window.__noltCollectorReady === true'), { what: 'the collector started', timeoutMs: 60000 });
  await app.session.setTimeouts({ script: 300000 });
  const shown = await inStores(app, 'return [stores.schedule.getState().events.length, stores.schedule.getState().todos.length, stores.chat.getState().sessions.length]');
  if (shown.join() !== '2000,10000,500') throw new Error(`the stores hold ${shown}`);

  const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click();`;
  const pageShown = (section) => `return !!document.querySelector('[data-testid="settings-page"][data-section="${section}"]');`;

  const open = [];
  for (let i = 0; i < rounds; i++) {
    await app.in('main', click('[data-testid="rail-today"]'));
    await waitFor(() => app.in('main', `return !document.querySelector('[data-testid="settings-screen"]')`), { what: 'the settings left' });
    await sleep(200);
    open.push(await timed(app, click('[data-testid="rail-settings"]'), pageShown('general')));
  }

  const section = [];
  for (let i = 0; i < rounds; i++) {
    await app.in('main', click('nav [data-section="general"]'));
    await waitFor(() => app.in('main', pageShown('general')), { what: 'the general page' });
    await sleep(200);
    section.push(
      // The page draws the rows near the view; the others are in place as empty rows of their height.
      await timed(
        app,
        click('nav [data-section="ai"]'),
        `return !!document.querySelector('[data-testid="memory-fact"]') && document.querySelectorAll('[data-settings-row]').length === 400;`,
      ),
    );
  }

  await app.in('main', click('nav [data-section="general"]'));
  await waitFor(() => app.in('main', pageShown('general')), { what: 'the general page' });
  const keystroke = [];
  for (let i = 0; i < rounds; i++) {
    const value = i % 2 ? '小明' : '小明明';
    keystroke.push(
      await timed(
        app,
        `const input = document.querySelector('[data-testid="nickname"]');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(value)});
         input.dispatchEvent(new Event('input', { bubbles: true }));`,
        `return document.querySelector('[data-testid="nickname"]').value === ${JSON.stringify(value)} && window.__noltStores.usePrefs.getState().nickname === ${JSON.stringify(value)};`,
      ),
    );
  }
  console.log(`settings open ${fmt(open)}`);
  console.log(`section switch to AI 与隐私 (300 facts, 100 deleted chats) ${fmt(section)}`);
  console.log(`nickname keystroke ${fmt(keystroke)}`);

  await app.in('main', click('nav [data-section="ai"]'));
  await waitFor(() => app.in('main', pageShown('ai')), { what: 'the AI page' });
  const exportToasts = `[...document.querySelectorAll('[data-toast-text]')].filter((t) => t.firstChild.textContent.startsWith('已导出')).length`;
  const exportToToast = () =>
    timed(app, `window.__toastsBefore = ${exportToasts}; ${click('[data-testid="export-data"]')}`, `return ${exportToasts} > window.__toastsBefore;`);
  const plain = await exportToToast();
  console.log(`export of the history, "导出" to its toast: ${plain.toFixed(0)} ms (${readdirSync(downloads).join(', ')}; load average ${loadavg()})`);

  // 20 files of 10 MB, written into the attachments folder with their metadata.
  const folder = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'attachments');
  mkdirSync(folder, { recursive: true });
  const metas = [];
  for (let i = 0; i < FILES; i++) {
    const id = `aBenchExport_${i}`;
    writeFileSync(join(folder, id), Buffer.alloc(FILE_BYTES, i));
    metas.push({ id, owner: { kind: 'todo', id: 'i400001' }, name: `录像 ${i}.mp4`, bytes: FILE_BYTES, mime: 'video/mp4', addedAt: new Date().toISOString() });
  }
  await inStores(app, `stores.attachments.setState({ items: [...stores.attachments.getState().items, ...arguments[0]] }); return stores.attachments.getState().writesSettled?.().then(() => true) ?? true;`, [metas]);
  await sleep(2000);
  const before = pssOfAppProcesses(app.pid());
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, pssOfAppProcesses(app.pid()));
  }, 100);
  const big = await exportToToast();
  clearInterval(sampler);
  const zip = readdirSync(downloads).find((n) => n.includes('attachments'));
  console.log(`export with ${FILES} × 10 MB attachments, "导出" to its toast: ${big.toFixed(0)} ms (${zip}); the app's and its web processes' PSS grew by ${((peak - before) / 1024).toFixed(0)} MB at most; load average ${loadavg()}`);

  // The wipe: the confirming press until both windows are loaded again and show nothing.
  for (const label of ['main', 'mini']) await app.in(label, 'window.__beforeWipe = true; return true');
  await app.in('main', click('[data-testid="clear-all"]'));
  await waitFor(() => app.in('main', `return document.querySelector('[data-testid="clear-all"]').dataset.armed === '1'`), { what: 'the wipe armed' });
  const wipeStart = Date.now();
  await app.in('main', click('[data-testid="clear-all"]'));
  const empty = async (label) => {
    try {
      return await app.in(
        label,
        `const s = window.__noltStores;
         if (window.__beforeWipe || document.readyState !== 'complete' || !s?.usePrefs?.getState().prefsHydrated) return false;
         if (!s.schedule) return true;
         const sch = s.schedule.getState();
         return sch.hydrated && sch.events.length === 0 && sch.todos.length === 0 && s.chat.getState().hydrated && s.chat.getState().sessions.every((x) => x.messages.length === 0);`,
      );
    } catch {
      return false;
    }
  };
  await waitFor(async () => (await empty('main')) && (await empty('mini')), { what: 'both windows empty', timeoutMs: 120000, intervalMs: 20 });
  console.log(`wipe, confirming press to both windows loaded again and empty: ${Date.now() - wipeStart} ms (polled every 20 ms through WebDriver)`);
  if (Number(execFileSync('sqlite3', [dbFile(app.home), 'select count(*) from kv where key in ("events", "todos") and length(value) > 2'], { encoding: 'utf8' })) !== 0) {
    throw new Error('records left after the wipe');
  }
} finally {
  await stopApp(app);
}
