// The focus page and the schedule's habit bar in the real app over seeded records, each action read
// back from nolt.db: stored focus sessions fill the stream and the charts and a session stamped in
// the future goes with "删掉"; a habit's chip on the schedule page ticks it until the bar says the
// day is complete.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { kv, seedKv, waitHydrated } from './lib/stores.mjs';
import { dayAt } from './lib/time.mjs';
import { waitFor } from './lib/webdriver.mjs';

const record = (id, startAt, minutes, fields = {}) => ({
  id,
  startAt,
  endAt: new Date(Date.parse(startAt) + minutes * 60_000).toISOString(),
  endedBy: 'done',
  mode: 'pomodoro',
  pausedMs: 0,
  ...fields,
});
const FUTURE = new Date(Date.now() + 2 * 3600_000).toISOString();
const RECORDS = [
  record('f1', dayAt(-1, 9), 25),
  record('f2', dayAt(-1, 10), 25),
  record('f3', dayAt(-2, 14), 40, { mode: 'stopwatch', endedBy: 'stopped' }),
  record('f4', FUTURE, 30, { mode: 'stopwatch', endedBy: 'stopped' }),
];
const HABIT = { id: 'h1', title: '拉伸', cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: dayAt(-30, 8) };
const todayKey = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

let app;

before(async () => {
  app = await launchApp({
    prepare: (home) => seedKv(home, { focusRecords: RECORDS, goals: { goals: [], goalTrash: [], habits: [HABIT], habitTrash: [] } }),
  });
  await waitHydrated(app);
});

after(() => stopApp(app));

const main = (script, args) => app.in('main', script, args);
const text = (css) => main('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', [css]);
async function click(css) {
  await app.session.click(await app.session.findElement(css));
}

test('focus: the stored sessions fill the stream and the charts; "删掉" takes the one in the future away', async () => {
  await click('[data-testid="rail-focus"]');
  // Days before yesterday start folded: open them all.
  await waitFor(async () => (await text('[data-testid="stream-all"]')) === '全部展开', { what: 'the stream with folded days' });
  await click('[data-testid="stream-all"]');
  await waitFor(() => main('return document.querySelectorAll(\'[data-testid="focus-stream"] [data-record]\').length === 4'), { what: 'four sessions in the stream' });
  assert.match(await text('[data-testid="focus-days-chart"]'), /总共 2 个番茄/);
  assert.equal(await main('return document.querySelectorAll(\'[data-testid="focus-record-remove"]\').length'), 1);

  await click('[data-record="f4"] [data-testid="focus-record-remove"]');
  await waitFor(() => (kv(app.home, 'focusRecords') ?? []).length === 3, { what: 'the session removed from the database', timeoutMs: 20_000 });
  assert.deepEqual(kv(app.home, 'focusRecords').map((r) => r.id).sort(), ['f1', 'f2', 'f3']);
  await waitFor(() => main('return document.querySelectorAll(\'[data-testid="focus-stream"] [data-record]\').length === 3'), { what: 'three sessions shown' });
  assert.match(await text('[data-testid="focus-days-chart"]'), /总共 2 个番茄 · 90 分/);
});

test("habits: the chip in the schedule's bar ticks the habit and the bar ends in \"今天的都齐了\"", async () => {
  await click('[data-testid="rail-today"]');
  await waitFor(() => main('return !!document.querySelector(\'[data-testid="habit-chip"][data-habit="h1"]\')'), { what: 'the habit chip' });
  await click('[data-testid="habit-chip"][data-habit="h1"]');
  await waitFor(async () => (await text('[data-testid="habit-bar-done"]')) === '今天的都齐了', { what: 'the completed bar' });
  await waitFor(() => kv(app.home, 'goals')?.habits?.[0]?.checkIns?.includes(todayKey()), { what: 'the check-in stored', timeoutMs: 20_000 });
});
