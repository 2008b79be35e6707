// The day and week views in the real app on days that are not 24 hours long and with an evening
// that runs past midnight, in a zone with summer time (America/New_York): a block's edges sit on
// the hour lines its times name, and the hours after midnight show on the next day. The seeded
// days lie in 2027, far from the test's own clock, so nothing rings while it runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { mainAt1280, pictureMain } from './lib/pictures.mjs';
import { inStores, seedKv, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

process.env.TZ = 'America/New_York';

let app;

const event = (id, title, startAt, endAt) => ({ id, title, startAt, endAt, remindBeforeMin: 15, repeat: 'none', activity: [] });
const EVENTS = [
  // 2027-03-14: the clocks go from 02:00 to 03:00; 01:00 EST to 04:00 EDT is two hours.
  event('i90001', '夜航', '2027-03-14T06:00:00.000Z', '2027-03-14T08:00:00.000Z'),
  // 2027-11-07: the clocks go from 02:00 back to 01:00; 00:00 EDT to 03:00 EST is four hours.
  event('i90002', '守夜', '2027-11-07T04:00:00.000Z', '2027-11-07T08:00:00.000Z'),
  // Saturday 2027-03-20 22:00 to Sunday 01:00 (EDT).
  event('i90003', '值班', '2027-03-21T02:00:00.000Z', '2027-03-21T05:00:00.000Z'),
];

const main = (script, args) => app.in('main', script, args);

async function show(mode, day) {
  await inStores(app, 'stores.schedule.getState().setAnchor(arguments[0]);', [day]);
  await main(`document.querySelector('[data-testid="mode-switch"] [data-value="' + arguments[0] + '"]').click();`, [mode]);
  const view = mode === 'day' ? `[data-testid="day-view"][data-day="${day}"]` : '[data-testid="week-view"]';
  await waitFor(() => main(`return !!document.querySelector(arguments[0])`, [view]), { what: `the ${mode} view of ${day}` });
}

/**
 * The top and bottom of each block of the event in the view, by the day column it is in, each
 * with the y of the hour lines drawn there: what the user reads the block's times against.
 */
function blocksOf(view, id) {
  return main(
    `const view = document.querySelector(arguments[0]);
     const lines = {};
     for (const line of view.querySelectorAll('[data-hour]')) lines[line.dataset.hour] = line.getBoundingClientRect().top;
     return [...view.querySelectorAll('[data-event-id="' + arguments[1] + '"]')].map((el) => {
       const r = el.getBoundingClientRect();
       return { day: el.closest('[data-drop-day]')?.dataset.dropDay, top: r.top, bottom: r.bottom, text: el.textContent, lines };
     });`,
    [view, id],
  );
}

/** The block runs from the `from` hour line to 2 px above the `to` one (the gap between blocks). */
function assertSpans(block, from, to, what) {
  assert.ok(Math.abs(block.top - block.lines[from]) <= 1, `${what}: top ${block.top} on the ${from} line ${block.lines[from]}`);
  assert.ok(Math.abs(block.bottom - (block.lines[to] - 2)) <= 1, `${what}: bottom ${block.bottom} on the ${to} line ${block.lines[to]}`);
}

before(async () => {
  app = await launchApp({ prepare: (home) => seedKv(home, { events: EVENTS }) });
  await mainAt1280(app);
  await waitHydrated(app, ['schedule']);
});

after(() => stopApp(app));

test('on the day summer time starts, 01:00–04:00 reaches from the 01 line to the 04 line, in the day and the week view', async () => {
  await show('day', '2027-03-14');
  const [day] = await blocksOf('[data-testid="day-view"]', 'i90001');
  assert.match(day.text, /01:00 – 04:00/);
  assertSpans(day, 1, 4, 'day view');
  // The hour the clocks skip is marked as such.
  assert.deepEqual(await main(`return [...document.querySelectorAll('[data-testid="day-view"] [data-skipped-hour]')].map((el) => el.dataset.skippedHour + ' ' + el.textContent)`), ['2 夏令时跳过']);
  await pictureMain(app, 'calendar-spring-forward-day');
  await show('week', '2027-03-14');
  const [week] = await blocksOf('[data-testid="week-view"]', 'i90001');
  assert.equal(week.day, '2027-03-14');
  assertSpans(week, 1, 4, 'week view');
  assert.deepEqual(await main(`return [...document.querySelectorAll('[data-testid="week-view"] [data-skipped-hour]')].map((el) => el.closest('[data-drop-day]').dataset.dropDay + ' ' + el.dataset.skippedHour)`), ['2027-03-14 2']);
  await pictureMain(app, 'calendar-spring-forward-week');
});

test('on the day summer time ends, 00:00–03:00 reaches from the 00 line to the 03 line', async () => {
  await show('day', '2027-11-07');
  const [day] = await blocksOf('[data-testid="day-view"]', 'i90002');
  assertSpans(day, 0, 3, 'day view');
  await show('week', '2027-11-07');
  const [week] = await blocksOf('[data-testid="week-view"]', 'i90002');
  assertSpans(week, 0, 3, 'week view');
});

test('an evening from 22:00 to 01:00 fills its day to midnight and the next day from 00 to 01, in the day and the week view', async () => {
  await show('day', '2027-03-20');
  const [evening] = await blocksOf('[data-testid="day-view"]', 'i90003');
  assertSpans(evening, 22, 24, 'its own day');
  await show('day', '2027-03-21');
  const [after] = await blocksOf('[data-testid="day-view"]', 'i90003');
  assert.ok(after, 'the next day shows the evening');
  assert.match(after.text, /值班.*22:00 – 01:00/);
  assertSpans(after, 0, 1, 'the next day');
  await pictureMain(app, 'calendar-overnight-next-day');
  // Saturday and Sunday are in one week: the weeks start on Monday (the default).
  await show('week', '2027-03-21');
  const week = await blocksOf('[data-testid="week-view"]', 'i90003');
  assert.deepEqual(week.map((b) => b.day).sort(), ['2027-03-20', '2027-03-21']);
  assertSpans(week.find((b) => b.day === '2027-03-20'), 22, 24, 'the week view, Saturday');
  assertSpans(week.find((b) => b.day === '2027-03-21'), 0, 1, 'the week view, Sunday');
  await pictureMain(app, 'calendar-overnight-week');
});
