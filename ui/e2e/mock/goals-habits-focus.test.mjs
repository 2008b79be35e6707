// The habits, goals and focus pages in the browser mock with seeded records: a habit ticked from
// its card, a goal card dragged to the front, a pomodoro started from the focus card with the rail
// badge following it, and light and dark screenshots at 1280x800 under build/screenshots/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { openMockPage, openSeeded } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');

let server;
let browser;
let page;
const problems = [];

const key = (offset) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
const at = (offset, hour, minute = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
};
const created = '2025-01-01T00:00:00.000Z';
const HABITS = [
  { id: 'h1', title: '早起', cadence: { per: 'day', times: 1 }, checkIns: [key(-3), key(-2), key(-1)], createdAt: created },
  { id: 'h2', title: '喝水', cadence: { per: 'day', times: 3 }, checkIns: [key(0)], createdAt: created },
  { id: 'h3', title: '跑步', cadence: { per: 'week', times: 3 }, checkIns: [key(-1)], createdAt: created },
];
const GOALS = [
  { id: 'g1', title: '读完 12 本书', emoji: '📚', targetAt: key(40), targetNote: '读完最后一页', createdAt: created },
  { id: 'g2', title: '半马跑进两小时', emoji: '🏃', targetAt: key(-2), createdAt: created },
  { id: 'g3', title: '存下应急金', targetNote: '账上有六个月开销', createdAt: created },
];
const TODOS = [
  { id: 'i1', title: '读《置身事内》', priority: 'mid', done: true, goalId: 'g1', activity: [] },
  { id: 'i2', title: '读《长安的荔枝》', priority: 'mid', done: false, goalId: 'g1', activity: [] },
  { id: 'i3', title: '写周报', priority: 'mid', done: false, activity: [] },
];
const record = (id, startAt, minutes, fields = {}) => ({
  id,
  startAt,
  endAt: new Date(Date.parse(startAt) + minutes * 60_000).toISOString(),
  endedBy: minutes >= 25 ? 'done' : 'stopped',
  mode: 'pomodoro',
  pausedMs: 0,
  ...fields,
});
// The latest two finished a few hours ago (yesterday's, just after midnight), never later today.
const hoursAgo = (hours) => new Date(Math.floor(Date.now() / 60_000) * 60_000 - hours * 3_600_000).toISOString();
const RECORDS = [
  record('f1', hoursAgo(3), 25, { todoId: 'i3' }),
  record('f2', hoursAgo(2), 25),
  record('f3', at(-1, 14), 25, { todoId: 'i3' }),
  record('f4', at(-1, 15), 40, { mode: 'stopwatch', endedBy: 'stopped' }),
  record('f5', at(-4, 10), 25),
];

before(async () => {
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(view) {
  await openSeeded(page, server.url,
    ({ habits, goals, todos, records }) => {
      localStorage.clear();
      localStorage.setItem('nolt:goals', JSON.stringify({ goals, goalTrash: [], habits, habitTrash: [] }));
      localStorage.setItem('nolt:todos', JSON.stringify(todos));
      localStorage.setItem('nolt:events', '[]');
      localStorage.setItem('nolt:focusRecords', JSON.stringify(records));
    },
    { habits: HABITS, goals: GOALS, todos: TODOS, records: RECORDS },
  );
  await page.getByTestId(`rail-${view}`).click();
}

async function shoot(name) {
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
    await page.screenshot({ path: resolve(SHOTS, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

test('habits: the card ticks today and the header follows', async () => {
  await open('habits');
  await page.locator('[data-habit-card="h1"]').waitFor();
  assert.equal(await page.getByTestId('habit-count').textContent(), '3 个在养 · 今天还有 3 个没打');
  assert.equal(await page.getByTestId('habit-streak-h1').textContent(), '连着 3 天');
  await shoot('habits');
  await page.getByTestId('habit-tick-h1').click();
  await page.getByTestId('habit-tick-h2').click({ button: 'right' });
  assert.equal(await page.getByTestId('habit-count').textContent(), '3 个在养 · 今天还有 2 个没打');
  assert.equal(await page.getByTestId('habit-status-h2').textContent(), '今天 0 / 3 次');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('nolt:goals')));
  assert.deepEqual(stored.habits.find((h) => h.id === 'h1').checkIns.at(-1), key(0));
  assert.deepEqual(problems, []);
});

test('goals: tones, progress, and dragging the third card to the front', async () => {
  await open('goals');
  await page.locator('[data-goal-card="g3"]').waitFor();
  assert.equal(await page.locator('[data-goal-card="g2"]').getAttribute('data-tone'), 'over');
  assert.equal(await page.getByTestId('goal-due-g2').textContent(), `${Number(key(-2).slice(5, 7))}月${Number(key(-2).slice(8))}日2 天前就该完成`);
  assert.equal(await page.locator('[data-goal-card="g1"] [data-testid="goal-ring-arc"]').getAttribute('data-ratio'), '0.5');
  await shoot('goals');
  const from = await page.locator('[data-goal-card="g3"] h3').boundingBox();
  const to = await page.locator('[data-goal-card="g1"] h3').boundingBox();
  await page.mouse.move(from.x + 10, from.y + 5);
  await page.mouse.down();
  await page.mouse.move(from.x + 20, from.y + 15, { steps: 3 });
  await page.mouse.move(to.x + 10, to.y + 5, { steps: 8 });
  await page.mouse.up();
  const order = await page.locator('[data-goal-section="进行中"] [data-goal-card]').evaluateAll((els) => els.map((el) => el.dataset.goalCard));
  assert.deepEqual(order, ['g3', 'g1', 'g2']);
  assert.deepEqual(problems, []);
});

test('focus: idle and running, with the rail badge', async () => {
  await open('focus');
  await page.getByTestId('focus-card').waitFor();
  assert.equal(await page.getByTestId('focus-time').textContent(), '25:00');
  assert.match(await page.getByTestId('focus-days-chart').textContent(), /总共 4 个番茄 · 140 分/);
  await shoot('focus-idle');
  await page.getByRole('button', { name: '开始', exact: true }).click();
  await page.getByTestId('focus-badge').waitFor();
  assert.equal(await page.getByTestId('focus-badge').textContent(), '25分');
  assert.equal(await page.getByTestId('focus-state').textContent(), '专注中');
  await shoot('focus-running');
  await page.getByRole('button', { name: '暂停', exact: true }).click();
  assert.equal(await page.getByTestId('focus-badge').textContent(), '暂停中');
  assert.deepEqual(problems, []);
});
