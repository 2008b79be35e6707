// How late reminders ring in the real app: 10 to-dos due while the main window is hidden and 10
// while it shows, each stamped as its notification reaches a fake desktop. Targets: median
// <= 0.5 s, max <= 2 s. Takes about five minutes (the to-dos fall due on whole minutes). Run
// through bench/reminder-lateness.
import { launchApp, requestClose, stopApp } from '../e2e/lib/app.mjs';
import { startFakeDesktop } from '../e2e/lib/fake_desktop.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { seedKv } from '../e2e/lib/stores.mjs';

/** A fixed-offset zone in which it is now about ten in the morning: clear of quiet hours. */
function midMorningZone() {
  const offset = ((10 - new Date().getUTCHours() + 36) % 24) - 12;
  return offset === 0 ? 'Etc/UTC' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}`;
}
process.env.TZ = midMorningZone();

const MINUTE = 60_000;
const firstMinute = Math.ceil((Date.now() + 75_000) / MINUTE) * MINUTE;
// Five to-dos on each of four minutes: the first two minutes hidden, the last two shown.
const due = Array.from({ length: 20 }, (_, i) => firstMinute + Math.floor(i / 5) * MINUTE);
const todos = due.map((at, i) => ({
  id: `i${900000 + i}`,
  title: `准时 ${i}`,
  dueAt: new Date(at).toISOString(),
  priority: 'mid',
  done: false,
  activity: [],
}));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const desktop = await startFakeDesktop();
const app = await launchApp({
  prepare: (home) => {
    home.env.TZ = process.env.TZ;
    seedKv(home, { todos });
  },
});
try {
  await waitFor(() => app.in('main', "return document.readyState === 'complete'"), { what: 'main page', timeoutMs: 30000 });
  const visible = () => app.in('main', "return document.visibilityState === 'visible'");
  requestClose('Nolt');
  await waitFor(async () => !(await visible()), { what: 'the main window hidden' });
  const rang = (i) => desktop.notifications().find((n) => n.summary === `准时 ${i}`);
  await waitFor(() => [...Array(10).keys()].every(rang), { what: 'the hidden round', timeoutMs: 4 * MINUTE, intervalMs: 50 });
  await desktop.cmd({ cmd: 'click', label: '打开 Nolt' });
  await waitFor(visible, { what: 'the main window shown' });
  if (Date.now() > due[10] - 5000) throw new Error('the main window showed too late for the shown round');
  await waitFor(() => [...Array(20).keys()].every(rang), { what: 'the shown round', timeoutMs: 4 * MINUTE, intervalMs: 50 });

  const late = (from) => [...Array(10).keys()].map((k) => (rang(from + k).at - due[from + k]) / 1000);
  console.log('reminder lateness, 10 to-dos per round (s):');
  for (const [name, values] of [['main window hidden', late(0)], ['main window shown', late(10)]]) {
    console.log(`  ${name.padEnd(19)} median ${median(values).toFixed(2)}  max ${Math.max(...values).toFixed(2)}  (targets 0.5 / 2)`);
  }
} finally {
  await stopApp(app);
  await desktop.stop();
}
