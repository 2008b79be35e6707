// The reminders page in the browser mock with the clock fixed: the timeline's sections, times and
// leads in the morning and just before midnight, the detail beside or over the chat column, and
// light and dark screenshots of the timeline and the rules at 1280x800 under build/screenshots/.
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

/** Local time in March 2026 (the browser runs in Asia/Shanghai): iso('10 09:30'). */
const local = (dayAndClock) => {
  const [day, clock] = dayAndClock.split(' ');
  return new Date(`2026-03-${day}T${clock}:00+08:00`);
};
const iso = (dayAndClock) => local(dayAndClock).toISOString();

const event = (id, title, start, fields = {}) => ({ id, title, startAt: iso(start), remindBeforeMin: 0, repeat: 'none', activity: [], ...fields });
const EVENTS = [
  event('standup', '站会', '01 09:30', { repeat: 'daily', remindBeforeMin: 15 }),
  event('night', '夜跑', '10 23:50'),
  event('late', '给家里打电话', '10 23:45'),
  event('trip', '出差', '11 00:00', { allDay: true, endAt: iso('12 00:00') }),
  event('call', '电话面试', '11 10:00'),
];
const TODOS = [
  { id: 'report', title: '交周报', priority: 'mid', done: false, dueAt: iso('10 14:00'), activity: [] },
  { id: 'milk', title: '买牛奶', priority: 'mid', done: false, dueAt: iso('11 00:00'), allDay: true, activity: [] },
];
// Today's stored plan: the evening run was already snoozed past midnight.
const PLAN = [{ id: 'ev:night:2026-03-10', kind: 'event', refId: 'night', title: '夜跑', fireAt: local('10 23:50').getTime(), at: local('10 23:50').getTime(), state: 'snoozed', snoozeUntil: local('11 01:40').getTime(), snoozeCount: 1 }];

before(async () => {
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(time, width = 1280) {
  await page.setViewportSize({ width, height: 800 });
  await page.clock.setFixedTime(local(time));
  await openSeeded(page, server.url,
    ({ events, todos, plan }) => {
      localStorage.clear();
      localStorage.setItem('nolt:prefs', JSON.stringify({ ftuDone: true, everEntered: true }));
      localStorage.setItem('nolt:care', '{}');
      localStorage.setItem('nolt:events', JSON.stringify(events));
      localStorage.setItem('nolt:todos', JSON.stringify(todos));
      localStorage.setItem('nolt:reminders:2026-03-10', JSON.stringify(plan));
    },
    { events: EVENTS, todos: TODOS, plan: PLAN },
  );
  await page.getByTestId('rail-reminders').click();
  await page.getByTestId('timeline').waitFor();
}

/** Each section's rows as "time title lead" (past rows: "time title status"). */
function timeline() {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-section]')].map((section) => [
        section.dataset.section,
        [...section.querySelectorAll('[data-row-key]')].map((row) =>
          ['time', 'title', 'lead', 'status']
            .map((part) => row.querySelector(`[data-part="${part}"]`)?.textContent)
            .filter((text) => text !== undefined)
            .join(' '),
        ),
      ]),
    ),
  );
}

async function shoot(name) {
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
    await page.screenshot({ path: resolve(SHOTS, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

const TOMORROW = ['07:30 早安简报 明天', '09:00 出差 明天', '09:00 买牛奶 明天', '09:15 站会 明天 · 提前 15 分钟', '10:00 电话面试 明天', '22:30 晚间回顾 明天'];

test('the timeline at 09:00', async () => {
  await open('10 09:00');
  await page.locator('[data-section="今天已经响过"] [data-row-key="water:2026-03-10:9"]').waitFor();
  assert.deepEqual(await timeline(), {
    '接下来 2 小时': ['09:15 站会 提前 15 分钟'],
    今天晚些: ['11:00 喝水,顺便起来走两步 距上次 2 小时', '14:00 交周报', '22:30 晚间回顾', '23:45 给家里打电话'],
    明天: ['01:40 夜跑 明天 · 已推后 · 原定 23:50', ...TOMORROW],
    今天已经响过: ['09:00 喝水,顺便起来走两步 没理', '07:30 早安简报 已过 1 小时 · 电脑刚唤醒'],
  });
  await shoot('reminders-timeline');
  assert.deepEqual(problems, []);
});

test('the timeline at 23:30: held rows wait, the snooze past midnight is listed under tomorrow', async () => {
  await open('10 23:30');
  await page.locator('[data-section="该响没响"]').waitFor();
  const shown = await timeline();
  assert.deepEqual(Object.keys(shown), ['接下来 2 小时', '明天', '该响没响', '今天已经响过']);
  assert.deepEqual(shown['接下来 2 小时'], ['23:45 给家里打电话']);
  assert.deepEqual(shown.明天, ['01:40 夜跑 明天 · 已推后 · 原定 23:50', ...TOMORROW]);
  assert.deepEqual(shown.该响没响, ['14:00 交周报 勿扰期间先压住', '09:15 站会 勿扰期间先压住', '07:30 早安简报 勿扰期间先压住']);
  assert.deepEqual(shown.今天已经响过.slice(0, 2), ['22:30 晚间回顾 过了就不补了', '17:00 喝水,顺便起来走两步 过了就不补了']);
  // The stored row keeps its buttons under tomorrow; the planned ones have none.
  const night = page.locator('[data-section="明天"] [data-row-key="ev:night:2026-03-10"]');
  await night.hover();
  assert.equal(await night.getByRole('button', { name: '往后挪一挪(只挪这一次)' }).isVisible(), true);
  assert.equal(await page.locator('[data-row-key="tm-brief"] button').count(), 0);
  assert.deepEqual(problems, []);
});

test('the detail lies over the chat column at 1300 px and stands beside it at 1400', async () => {
  for (const [width, shown, hidden] of [
    [1300, 'detail-layer', 'detail-column'],
    [1400, 'detail-column', 'detail-layer'],
  ]) {
    await open('10 09:00', width);
    await page.locator('[data-row-key="tm-brief"] [data-part="title"]').click();
    await page.getByTestId(shown).getByTestId('reminder-detail').waitFor();
    assert.equal(await page.getByTestId(hidden).count(), 0);
    const box = await page.getByTestId(shown).boundingBox();
    assert.equal(box.width, width === 1300 ? 360 : 424);
    assert.equal(Math.round(box.x + box.width), width);
  }
  // An event row opens the schedule's own detail panel.
  await page.locator('[data-row-key="ev:standup:2026-03-10"] [data-part="title"]').click();
  await page.getByTestId('detail-column').getByTestId('detail-event-title').waitFor();
  assert.equal(await page.getByTestId('detail-event-title').textContent(), '站会');
  assert.equal(await page.getByTestId('reminder-detail').count(), 0);
  assert.deepEqual(problems, []);
});

test('the rules, and their screenshots', async () => {
  await open('10 09:00');
  await page.getByRole('radio', { name: '规则' }).click();
  await page.getByTestId('rule-detail').waitFor();
  const next = await page.locator('[data-rule] [data-part="next"]').evaluateAll((els) => els.map((el) => [el.closest('[data-rule]').dataset.rule, el.textContent]));
  assert.deepEqual(next, [
    ['brief', '下次 明天 07:30'],
    ['review', '下次 今天 22:30'],
    ['water', '下次 11:00 · 今天已 1 次'],
    ['quiet', '今晚 23:00 起 · 到 07:00'],
  ]);
  await shoot('reminders-rules');
  await page.locator('[data-rule="brief"]').click();
  await page.getByTestId('brief-preview').waitFor();
  assert.match(await page.getByTestId('brief-preview').textContent(), /^早,你好。今天 3 件事,另有待办 2 条。/);
  await shoot('reminders-rules-brief');
  assert.deepEqual(problems, []);
});
