// Page benchmark of the real app: opening the focus page over 5,000 records, the habits page over
// 30 habits with two years of check-ins, the goals page over 100 goals with 2,000 linked to-dos,
// and the reminders page over 150 of today's reminders out of 2,000 events; a habit tick from click
// to paint; the reminders page's 30 s refresh. Each time is the median of N rounds (default 20),
// taken in the page from the click to the next painted frame. Run through bench/pages.
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { seedKv } from '../e2e/lib/stores.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { fmt, timed } from './pageTiming.mjs';

const rounds = Number(process.argv[2] ?? 20);
const DAY = 86_400_000;
const HOUR = 3_600_000;
const pad = (n) => String(n).padStart(2, '0');
const key = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

function data() {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const created = new Date(midnight - 800 * DAY).toISOString();

  // 5,000 focus records over the last 500 days, ten a day.
  const focusRecords = [];
  for (let i = 0; i < 5000; i++) {
    const start = midnight - Math.floor(i / 10) * DAY + (8 + (i % 10)) * HOUR;
    focusRecords.push({ id: `f${100000 + i}`, startAt: new Date(start).toISOString(), endAt: new Date(start + 25 * 60_000).toISOString(), endedBy: 'done', mode: 'pomodoro', pausedMs: 0 });
  }

  // 30 daily habits, each checked in on most of the last two years; none yet today.
  const habits = [];
  for (let h = 0; h < 30; h++) {
    const checkIns = [];
    for (let d = 730; d >= 1; d--) if ((d + h) % 4 !== 0) checkIns.push(key(midnight - d * DAY + 12 * HOUR));
    habits.push({ id: `h${1000 + h}`, title: `基准习惯 ${h}`, cadence: { per: 'day', times: 1 }, checkIns, createdAt: created });
  }

  // 100 goals, each with 20 linked to-dos (a third done).
  const goals = [];
  const todos = [];
  for (let g = 0; g < 100; g++) {
    goals.push({ id: `g${2000 + g}`, title: `基准目标 ${g}`, targetAt: key(midnight + (10 + g) * DAY), createdAt: created, manualRank: g });
    for (let t = 0; t < 20; t++) {
      const i = g * 20 + t;
      todos.push({ id: `i${500000 + i}`, title: `目标待办 ${i}`, priority: 'mid', done: t % 3 === 0, goalId: `g${2000 + g}`, activity: [] });
    }
  }

  // 2,000 events: 140 one-off ones today spread over the day, 10 daily ones, the rest on other days.
  const events = [];
  for (let i = 0; i < 2000; i++) {
    const repeating = i >= 140 && i < 150;
    const dayOffset = i < 150 ? (repeating ? -30 : 0) : ((i * 37) % 720) - 360 || 400;
    const start = midnight + dayOffset * DAY + (6 + (i % 17)) * HOUR + (i % 4) * 900_000;
    events.push({
      id: `i${200000 + i}`,
      title: `基准日程 ${i}`,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + HOUR).toISOString(),
      remindBeforeMin: 15,
      repeat: repeating ? 'daily' : 'none',
      activity: [],
    });
  }
  return { focusRecords, goals: { goals, goalTrash: [], habits, habitTrash: [] }, todos, events };
}

const clickIn = (selector) => `document.querySelector('${selector}').click();`;
const PAGES = [
  ['focus', `return !!document.querySelector('[data-testid="focus-card"]')`],
  ['habits', `return document.querySelectorAll('[data-habit-card]').length === 30`],
  ['goals', `return document.querySelectorAll('[data-goal-card]').length >= 100`],
  ['reminders', `return !!document.querySelector('[data-testid="timeline"]')`],
];

const app = await launchApp({ prepare: (home) => seedKv(home, data()) });
try {
  await app.session.setWindowRect({ width: 1500, height: 950 });
  await waitFor(() => app.in('main', `return !!window.__noltStores?.goals?.getState().hydrated && !!window.__noltStores?.focus?.getState().hydrated`), {
    what: 'the stores hydrated',
    timeoutMs: 120_000,
  });
  await new Promise((r) => setTimeout(r, 3000));
  const planned = await app.in('main', `return window.__noltStores.reminders.getState().items.length`);

  const opened = Object.fromEntries(PAGES.map(([view]) => [view, []]));
  for (let i = 0; i < rounds; i++) {
    for (const [view, shown] of PAGES) {
      // From the settings page each time (light to take down), so every page mounts anew.
      await timed(app, clickIn('[data-testid="rail-settings"]'), `return document.querySelector('[data-view]')?.dataset.view === 'settings'`);
      opened[view].push(await timed(app, clickIn(`[data-testid="rail-${view}"]`), shown));
    }
  }
  for (const [view] of PAGES) console.log(`open ${view}: ${fmt(opened[view])}`);
  console.log(`(the reminders page lists ${planned} of today's items)`);

  await timed(app, clickIn('[data-testid="rail-habits"]'), PAGES[1][1]);
  const ticks = [];
  for (let i = 0; i < rounds; i++) {
    const before = await app.in('main', `return document.querySelector('[data-habit-card="h1000"]').dataset.full ?? ''`);
    ticks.push(await timed(app, clickIn('[data-testid="habit-tick-h1000"]'), `return (document.querySelector('[data-habit-card="h1000"]').dataset.full ?? '') !== '${before}'`));
  }
  console.log(`habit tick, click to paint: ${fmt(ticks)}`);

  await timed(app, clickIn('[data-testid="rail-reminders"]'), PAGES[3][1]);
  const refresh = [];
  const painted = [];
  for (let i = 0; i < rounds; i++) {
    // The page's clock calls the store's refresh; the work is the refresh and the page's render after it.
    refresh.push(
      await app.inAsync(
        'main',
        `const done = arguments[0];
         const t0 = performance.now();
         window.__noltStores.reminders.getState().refresh();
         setTimeout(() => done(performance.now() - t0));`,
      ),
    );
    painted.push(await timed(app, `window.__noltStores.reminders.getState().refresh();`, 'return true'));
  }
  console.log(`30 s refresh with its render: ${fmt(refresh)}; to the painted frame: ${fmt(painted)}`);
} finally {
  await stopApp(app);
}
