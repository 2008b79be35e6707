// The phone schedule screen in the browser mock on a phone-sized touch screen: a line captured
// lands on its day under its part of the day, a tick closes it, a blank line adds nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { launchChromium, openSeeded, serveDist, storedAfterSaves } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');
let server;
let browser;
let tab;
const problems = [];

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await serveDist();
  browser = await launchChromium({ phone: true });
  tab = await browser.context.newPage();
  tab.on('pageerror', (error) => problems.push(String(error)));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const stored = (key) => storedAfterSaves(tab, key, []);

test('a captured line shows under its day and part of the day; a tick closes it; a blank Enter adds nothing', async () => {
  await openSeeded(tab, server.url, () => {
    localStorage.clear();
    const due = new Date();
    due.setDate(due.getDate() + 1);
    due.setHours(16, 0, 0, 0);
    const todo = { id: 'i9', title: '交材料', dueAt: due.toISOString(), priority: 'high', done: false, activity: [] };
    localStorage.setItem('nolt:todos', JSON.stringify([todo]));
    localStorage.setItem('nolt:events', '[]');
  });
  await tab.getByTestId('tab-schedule').tap();
  const screen = tab.getByTestId('mobile-schedule');
  await screen.waitFor();
  const capture = screen.getByRole('textbox', { name: '快速捕获' });

  await capture.tap();
  await capture.press('Enter');
  await capture.fill('   ');
  await capture.press('Enter');
  await tab.waitForTimeout(300);
  assert.equal((await stored('todos')).length, 1);
  assert.deepEqual(await stored('events'), []);
  assert.equal(await tab.locator('[data-toast-text]').count(), 0);

  await capture.fill('明天下午3点交报告');
  await capture.press('Enter');
  await tab.locator('[data-toast-text]', { hasText: '交报告' }).waitFor();
  const toast = await tab.locator('[data-toast-text]').first().textContent();
  assert.match(toast, /^记下了 · \d+月\d+日 15:00 交报告$/);
  assert.equal(await capture.inputValue(), '');

  const tomorrow = await tab.evaluate(() => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    return { weekday: '日一二三四五六'[d.getDay()], date: d.getDate() };
  });
  // The strip shows the selected day's week, Monday to Sunday; on a Sunday tomorrow is not in it.
  const dayButton = screen.getByRole('button', { name: `周${tomorrow.weekday} ${tomorrow.date} 日` });
  if (tomorrow.weekday === '一') return;
  await dayButton.tap();
  assert.equal(await dayButton.getAttribute('aria-current'), 'date');
  const afternoon = screen.getByRole('region', { name: '下午' });
  await afternoon.getByText('交报告').waitFor();
  assert.equal(await afternoon.locator('[data-testid="phone-row"]').first().locator('span').first().textContent(), '15:00');

  const [saved] = await stored('events');
  assert.equal(saved.title, '交报告');
  assert.deepEqual([saved.source.kind, saved.source.text], ['chat', '明天下午3点交报告']);

  // The seeded to-do sits after the event, with its priority word; a tick closes it.
  assert.deepEqual(await afternoon.locator('[data-testid="phone-row"]').allTextContents(), ['15:00交报告', '16:00交材料高']);
  await afternoon.getByRole('button', { name: '勾掉「交材料」' }).tap();
  await tab.waitForFunction(() => JSON.parse(localStorage.getItem('nolt:todos') ?? '[]')[0]?.done === true);
  assert.deepEqual(problems, []);
});

test('"新建日程" opens the editor for the picked day, 09:00 to 10:00 with a 15-minute lead, and saves the event', async () => {
  await openSeeded(tab, server.url, () => {
    localStorage.clear();
    localStorage.setItem('nolt:events', '[]');
    localStorage.setItem('nolt:todos', '[]');
  });
  await tab.getByTestId('tab-schedule').tap();
  const screen = tab.getByTestId('mobile-schedule');
  await screen.waitFor();

  // Another day of the strip than today: the editor takes the picked day.
  const picked = await tab.evaluate(() => {
    const d = new Date();
    const monday = new Date(d);
    monday.setDate(d.getDate() - ((d.getDay() + 6) % 7));
    const other = new Date(monday);
    other.setDate(monday.getDate() + (d.getDay() === 3 ? 4 : 2));
    const pad = (n) => String(n).padStart(2, '0');
    return {
      name: `周${'日一二三四五六'[other.getDay()]} ${other.getDate()} 日`,
      key: `${other.getFullYear()}-${pad(other.getMonth() + 1)}-${pad(other.getDate())}`,
    };
  });
  await screen.getByRole('button', { name: picked.name }).tap();
  await screen.getByRole('button', { name: '新建日程' }).tap();
  const editor = tab.getByTestId('item-editor');
  await editor.waitFor();
  assert.equal(await editor.getByLabel('日期').inputValue(), picked.key.replaceAll('-', '/'));
  assert.equal(await editor.getByLabel('时刻', { exact: true }).inputValue(), '09:00');
  assert.equal(await editor.getByLabel('结束时刻').inputValue(), '10:00');
  assert.equal(await editor.getByLabel('提醒').inputValue(), '15');
  const box = await editor.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, `the editor fits the screen: ${JSON.stringify(box)}`);

  await editor.getByLabel('标题').fill('看牙');
  await editor.getByTestId('editor-save').tap();
  await editor.waitFor({ state: 'detached' });
  const [saved] = await stored('events');
  assert.equal(saved.title, '看牙');
  assert.equal(saved.remindBeforeMin, 15);
  assert.equal(saved.repeat, 'none');
  const local = await tab.evaluate((at) => {
    const d = new Date(at);
    return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()];
  }, saved.startAt);
  assert.deepEqual(local, [...picked.key.split('-').map(Number), 9, 0]);
  await screen.getByRole('region', { name: '上午' }).getByText('看牙').waitFor();
  assert.deepEqual(problems, []);
});

test('light and dark pictures of the screen at 390x844', async () => {
  await openSeeded(tab, server.url, () => {
    localStorage.clear();
    const at = (days, hour, minute = 0) => {
      const d = new Date();
      d.setDate(d.getDate() + days);
      d.setHours(hour, minute, 0, 0);
      return d.toISOString();
    };
    const events = [
      { id: 'i1', title: '晨会', startAt: at(0, 9, 30), endAt: at(0, 10), location: '三楼会议室', repeat: 'weekdays', remindBeforeMin: 15, activity: [] },
      { id: 'i2', title: '和老王过合同', startAt: at(0, 15), endAt: at(0, 16), repeat: 'none', remindBeforeMin: 15, activity: [] },
      { id: 'i3', title: '跑步', startAt: at(0, 19), endAt: at(0, 20), repeat: 'daily', remindBeforeMin: 0, activity: [] },
    ];
    const todos = [
      { id: 'i4', title: '交周报', dueAt: at(0, 17), priority: 'high', done: false, activity: [] },
      { id: 'i5', title: '买牛奶', priority: 'low', done: false, activity: [] },
      { id: 'i6', title: '给妈妈打电话', priority: 'mid', done: false, activity: [] },
    ];
    localStorage.setItem('nolt:events', JSON.stringify(events));
    localStorage.setItem('nolt:todos', JSON.stringify(todos));
  });
  await tab.getByTestId('tab-schedule').tap();
  await tab.getByTestId('mobile-schedule').getByText('和老王过合同').waitFor();
  for (const theme of ['light', 'dark']) {
    await tab.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await tab.screenshot({ path: resolve(SHOTS, `phone-schedule-${theme}.png`) });
  }
  assert.deepEqual(problems, []);
});
