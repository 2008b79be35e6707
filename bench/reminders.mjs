// Reminder engine benchmark: one tick and one full rebuild of a day with 1,000 event occurrences and
// 500 to-dos. Targets: rebuild <= 10 ms, tick <= 2 ms.
//
//   node bench/reminders.mjs            (after `npm ci` in ui/)
//
// Figures are printed as median / p95 / max in milliseconds. "engine" feeds the engine ready-made
// entries; "from records" builds them from schedule records as the reminder store does, and each of
// its rebuilds follows a change of the schedule (a new event list), so the occurrences of the day are
// worked out again inside the measured time.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';

process.env.TZ = 'Asia/Shanghai';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ui = path.join(root, 'ui');
const require = createRequire(path.join(ui, 'package.json'));
const vite = await import(pathToFileURL(require.resolve('vite')).href);
const load = async (file) => (await vite.runnerImport(path.join(ui, file), { root: ui, configFile: false, logLevel: 'error' })).module;

const { ReminderScheduler } = await load('src/reminders/engine.ts');
const { eventsTodayOf, todosTodayOf } = await load('src/reminders/sources.ts');
const { CARE_DEFAULTS } = await load('src/reminders/types.ts');

const EVENTS = 1000;
const TODOS = 500;
const RUNS = 400;
const WARMUP = 50;

const day = (clock) => new Date(`2026-03-10T${clock}:00`).getTime();
const MIN = 60_000;
// Spread over 07:00-22:00 with a fixed pattern so every run sees the same day.
const spread = (i, n) => day('07:00') + Math.floor(((i * 7919) % n) / n * 15 * 60) * MIN;

// By start, as the day's occurrences of the schedule come.
const entries = Array.from({ length: EVENTS }, (_, i) => {
  const startAt = spread(i, EVENTS);
  return { id: `i${i}`, title: `事件 ${i}`, location: i % 3 ? undefined : '会议室', startAt, endAt: startAt + 30 * MIN, remindBeforeMin: 15 };
}).sort((a, b) => a.startAt - b.startAt);
const todoEntries = Array.from({ length: TODOS }, (_, i) => ({ id: `t${i}`, title: `待办 ${i}`, dueAt: spread(i * 3 + 1, TODOS) }));

const iso = (ms) => new Date(ms).toISOString();
const records = entries.map((e, i) => ({
  id: e.id,
  title: e.title,
  startAt: iso(e.startAt - (i % 5) * 86_400_000),
  endAt: iso(e.endAt - (i % 5) * 86_400_000),
  location: e.location,
  remindBeforeMin: 15,
  repeat: i % 5 ? 'daily' : 'none',
  activity: [],
}));
let schedule = records;
const todoRecords = todoEntries.map((t) => ({ id: t.id, title: t.title, dueAt: iso(t.dueAt), priority: 'mid', done: false, activity: [] }));

function makeEngine(fromRecords, clock) {
  const cache = new Map();
  return new ReminderScheduler({
    now: () => clock.now,
    notify: () => {},
    inApp: () => {},
    quiet: () => ({ start: '23:00', end: '07:00', meeting: true }),
    eventsToday: fromRecords ? () => eventsTodayOf(schedule, clock.now) : () => entries,
    todosToday: fromRecords ? () => todosTodayOf(todoRecords, clock.now, '09:00') : () => todoEntries,
    care: () => ({ ...CARE_DEFAULTS, sit: true }),
    sittingMin: () => 0,
    load: (d) => cache.get(d) ?? null,
    save: (d, items) => cache.set(d, items),
  });
}

function measure(fn) {
  for (let i = 0; i < WARMUP; i++) fn();
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return `${at(0.5).toFixed(3)} / ${at(0.95).toFixed(3)} / ${times.at(-1).toFixed(3)} ms`;
}

console.log(`reminder engine: ${EVENTS} event occurrences + ${TODOS} to-dos, ${RUNS} runs (median / p95 / max)`);
for (const fromRecords of [false, true]) {
  const clock = { now: day('12:00') };
  const engine = makeEngine(fromRecords, clock);
  engine.start(30_000, false);
  const label = fromRecords ? 'from records' : 'engine';
  console.log(`  plan size ${engine.list().length} items (${label})`);
  const rebuild = fromRecords
    ? () => {
        schedule = schedule.slice();
        engine.rebuild();
      }
    : () => engine.rebuild();
  console.log(`  rebuild (${label}): ${measure(rebuild)}   target <= 10 ms`);
  // Steady state in the middle of the day: the morning has rung, the afternoon is pending.
  console.log(`  tick    (${label}): ${measure(() => engine.tick())}   target <= 2 ms`);
}
// The share of a rebuild from records that is the day's occurrences of the schedule itself.
const now = day('12:00');
console.log(`  today's event entries from ${EVENTS} records: ${measure(() => eventsTodayOf((schedule = schedule.slice()), now))}`);
console.log(`  today's to-do entries from ${TODOS} records: ${measure(() => todosTodayOf(todoRecords, now, '09:00'))}`);
