// Calendar benchmark of the real app over the ui-core schedule (2,000 events, 300 of them
// repeating; 10,000 to-dos) with 300 one-off items in the shown week (260 events and 40 timed
// to-dos) besides the repeating series, all begun before it: the week view switch until painted,
// the frames of a drag (p95 over 100 pointer moves), the month view's 下一个, and a day of 60
// overlapping blocks. Each time is the median of N rounds (default 20), taken in the page from
// the input to the next painted frame. Run through bench/calendar.
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { timed } from './pageTiming.mjs';
import { seedKv } from '../e2e/lib/stores.mjs';

const rounds = Number(process.argv[2] ?? 20);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const fmt = (values) => `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;

const DAY = 86_400_000;
const REPEATS = ['daily', 'weekdays', 'weekly', 'monthly'];
function schedule() {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const events = [];
  for (let i = 0; i < 2000; i++) {
    const repeating = i < 300;
    // 300 one-off items in the shown week: the first 260 one-off events fall within the next 6 days.
    const dayOffset = repeating ? -((i % 60) + 1) : i < 560 ? i % 6 : ((i * 37) % 720) - 360;
    const start = midnight + dayOffset * DAY + (7 + (i % 13)) * 3_600_000 + (i % 4) * 900_000;
    events.push({
      id: `i${200000 + i}`,
      title: `基准日程 ${i}`,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + 3_600_000).toISOString(),
      remindBeforeMin: 15,
      repeat: repeating ? REPEATS[i % 4] : 'none',
      activity: [],
    });
  }
  // A day of 60 overlapping blocks, three weeks ahead.
  const crowded = midnight + 21 * DAY;
  for (let i = 0; i < 60; i++) {
    const start = crowded + 9 * 3_600_000 + (i % 12) * 900_000;
    events.push({ id: `i${300000 + i}`, title: `重叠 ${i}`, startAt: new Date(start).toISOString(), endAt: new Date(start + 2 * 3_600_000).toISOString(), remindBeforeMin: 15, repeat: 'none', activity: [] });
  }
  const todos = [];
  for (let i = 0; i < 10000; i++) {
    const todo = { id: `i${400000 + i}`, title: `基准待办 ${i}`, priority: ['high', 'mid', 'low'][i % 3], done: i % 5 === 0, activity: [] };
    if (i % 3 === 0) todo.dueAt = new Date(midnight + ((i % 400) - 200) * DAY + 15 * 3_600_000).toISOString();
    // 40 timed to-dos in the shown week.
    if (i < 40) todo.dueAt = new Date(midnight + (i % 6) * DAY + 16 * 3_600_000).toISOString();
    if (i < 40) todo.done = false;
    todos.push(todo);
  }
  return { events, todos, crowdedDay: new Date(crowded) };
}

function seed(lists) {
  return (home) => seedKv(home, lists);
}

const clickIn = (selector) => `document.querySelector('${selector}').click();`;

const { events, todos, crowdedDay } = schedule();
const app = await launchApp({ prepare: seed({ events, todos }) });
try {
  await app.session.setWindowRect({ width: 1500, height: 950 });
  await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="day-view"]')`), { what: 'the day view', timeoutMs: 120000 });
  await new Promise((r) => setTimeout(r, 3000));

  const week = [];
  for (let i = 0; i < rounds; i++) {
    week.push(await timed(app, clickIn('[data-testid="mode-switch"] [data-value="week"]'), `return !!document.querySelector('[data-testid="week-view"] [data-block="event"]')`));
    await timed(app, clickIn('[data-testid="mode-switch"] [data-value="day"]'), `return !!document.querySelector('[data-testid="day-view"]')`);
  }
  console.log(`week view switch until painted: ${fmt(week)}`);

  // Drag frames: a one-off event of today dragged by 100 small pointer moves; the page records
  // the time between painted frames while the pointer moves.
  const selector = await app.in(
    'main',
    `const el = [...document.querySelectorAll('[data-testid="day-view"] [data-block="event"]')].find((b) => b.className.includes('cursor-grab'));
     el.scrollIntoView({ block: 'center' }); return '[data-event-id="' + el.dataset.eventId + '"]';`,
  );
  const [x, y] = await app.in('main', `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + 4)];`, [selector]);
  await app.in(
    'main',
    `window.__frames = []; let last = performance.now(); window.__stop = false;
     const tick = (t) => { window.__frames.push(t - last); last = t; if (!window.__stop) requestAnimationFrame(tick); };
     requestAnimationFrame(tick);`,
  );
  const moves = [];
  for (let i = 1; i <= 100; i++) moves.push({ type: 'pointerMove', duration: 16, origin: 'viewport', x: x + (i % 3), y: y + i });
  await app.session.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerUp', button: 0 }],
    },
  ]);
  const frames = await app.in('main', `window.__stop = true; return window.__frames.slice(1);`);
  console.log(`drag frame: p95 ${p95(frames).toFixed(1)} ms over ${frames.length} frames (median ${median(frames).toFixed(1)} ms)`);

  await timed(app, clickIn('[data-testid="mode-switch"] [data-value="month"]'), `return !!document.querySelector('[data-testid="month-view"]')`);
  const month = [];
  for (let i = 0; i < rounds; i++) {
    const before = await app.in('main', `return document.querySelector('[data-testid="month-view"]').dataset.month`);
    month.push(await timed(app, clickIn('button[title="下一个"]'), `return document.querySelector('[data-testid="month-view"]').dataset.month !== '${before}'`));
  }
  console.log(`month 下一个: ${fmt(month)}`);

  // The crowded day: from the day before it, 下一个 until its 60 blocks are drawn.
  const key = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const eve = new Date(crowdedDay.getTime() - DAY);
  const crowded = [];
  await timed(app, clickIn('[data-testid="mode-switch"] [data-value="day"]'), `return !!document.querySelector('[data-testid="day-view"]')`);
  for (let i = 0; i < rounds; i++) {
    await app.in('main', `window.__noltStores?.schedule?.getState().setAnchor(arguments[0]);`, [key(eve)]);
    await waitFor(() => app.in('main', `return document.querySelector('[data-testid="day-view"]')?.dataset.day === arguments[0]`, [key(eve)]), { what: 'the day before' });
    crowded.push(await timed(app, clickIn('button[title="下一个"]'), `return document.querySelectorAll('[data-testid="day-view"] [data-block="event"]').length >= 60`));
  }
  console.log(`a day of 60 overlapping blocks: ${fmt(crowded)}`);
} finally {
  await stopApp(app);
}
