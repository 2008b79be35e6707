// The reminders page in the real app, each action read back from nolt.db: one reminder skipped
// without touching its rule, the water switch turning care on with it, the brief's time typed into
// its time field, and the one-hour pause from the page's header. The app runs in a zone where it is
// mid-morning, clear of quiet hours.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { kv, seedKv } from './lib/stores.mjs';
import { zoneNear } from './lib/time.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

// The app inherits the zone; the test reads local times in it too.
process.env.TZ = zoneNear(10);

const pad = (n) => String(n).padStart(2, '0');
const dayKey = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
const clock = (t) => `${pad(new Date(t).getHours())}:${pad(new Date(t).getMinutes())}`;

// An event three hours ahead, reminded 15 minutes before: it waits under "今天晚些".
const START = Math.ceil((Date.now() + 3 * 3600_000) / 60_000) * 60_000;
const EVENT = { id: 'i90001', title: '和设计对稿', startAt: new Date(START).toISOString(), remindBeforeMin: 15, repeat: 'none', activity: [] };
const TODAY = dayKey(Date.now());
const ROW = `ev:${EVENT.id}:${TODAY}`;

let app;

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      seedKv(home, { events: [EVENT], todos: [], care: { careEnabled: false, water: false } });
    },
  });
  await waitFor(() => Array.isArray(kv(app.home, `reminders:${TODAY}`)), { what: "today's plan saved", timeoutMs: START_TIMEOUT_MS });
  await click('[data-testid="rail-reminders"]');
  await waitFor(() => main('return !!document.querySelector(arguments[0])', [`[data-row-key="${ROW}"]`]), { what: 'the event row' });
});

after(() => stopApp(app));

const main = (script, args) => app.in('main', script, args);
const text = (css) => main('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', [css]);
async function click(css) {
  await app.session.click(await app.session.findElement(css));
}
const planItem = (id) => (kv(app.home, `reminders:${TODAY}`) ?? []).find((item) => item.id === id);

test('"这一次不用提醒我(不动规则)" marks the day\'s plan "这次跳过" and moves the row to what already rang', async () => {
  assert.equal(await text(`[data-section="今天晚些"] [data-row-key="${ROW}"] [data-part="lead"]`), '提前 15 分钟');
  await click(`[data-row-key="${ROW}"] [data-part="title"]`);
  await click(`[data-row-key="${ROW}"] [data-action="skip-once"]`);
  await waitFor(() => planItem(ROW)?.state === 'skipped', { what: 'the skipped item stored' });
  assert.equal(planItem(ROW).note, '这次跳过');
  await waitFor(async () => (await text(`[data-section="今天已经响过"] [data-row-key="${ROW}"] [data-part="status"]`)) === '这次跳过', {
    what: 'the row among those that rang',
  });
  // The rule behind it stays as it was: the event keeps its lead.
  assert.equal(kv(app.home, 'events')[0].remindBeforeMin, 15);
});

test('rules: the water switch with care off turns both on; the brief time is typed into its time field', async () => {
  await click('[data-testid="reminders-tabs"] [data-value="rules"]');
  await waitFor(() => main('return document.querySelector(\'[data-testid="rule-detail"]\')?.dataset.rule'), { what: 'the rule detail' });
  assert.equal(await main('return document.querySelector(\'[data-testid="rule-detail"]\').dataset.rule'), 'water');
  await click('[data-rule="water"] button[aria-label="喝水"]');
  await waitFor(() => kv(app.home, 'care')?.careEnabled === true && kv(app.home, 'care')?.water === true, { what: 'care and water stored on' });
  await waitFor(async () => (await text('[data-rule="water"] [data-part="sub"]')) === '开', { what: 'the switch shown on' });

  await click('[data-rule="brief"]');
  await click('[data-field="briefTime"]');
  assert.equal(await main('return document.querySelector(\'[data-field="briefTime"]\').type'), 'text');
  await main('document.querySelector(\'[data-field="briefTime"]\').select()');
  await app.session.sendKeys(await app.session.findElement('[data-field="briefTime"]'), '0815\uE007');
  await waitFor(() => kv(app.home, 'care')?.briefTime === '08:15', { what: 'the brief time stored' });
  assert.equal(await text('[data-rule="brief"] [data-part="sub"]'), '08:15');
  assert.equal(await text('[data-rule="brief"] [data-part="next"]'), '下次 明天 08:15');
});

test('"暂停 1 小时" shows "已暂停至 HH:mm" and writes "reminderPause"; a click resumes', async () => {
  await click('[data-testid="reminders-tabs"] [data-value="timeline"]');
  await waitFor(async () => (await text('[data-testid="reminders-pause"]')) === '暂停 1 小时', { what: 'the pause button' });
  const before = Date.now();
  await click('[data-testid="reminders-pause"]');
  await waitFor(() => (kv(app.home, 'reminderPause') ?? 0) > before, { what: 'the pause stored' });
  const until = kv(app.home, 'reminderPause');
  assert.ok(until >= before + 60 * 60_000 && until <= Date.now() + 60 * 60_000, `paused until ${new Date(until).toISOString()}`);
  await waitFor(async () => (await text('[data-testid="reminders-pause"]')) === `已暂停至 ${clock(until)}`, { what: 'the paused button' });

  await click('[data-testid="reminders-pause"]');
  await waitFor(() => kv(app.home, 'reminderPause') === 0, { what: 'the pause cleared' });
  assert.equal(await text('[data-testid="reminders-pause"]'), '暂停 1 小时');
});
