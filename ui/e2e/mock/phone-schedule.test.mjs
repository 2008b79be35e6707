// The phone schedule screen in the browser mock on a phone-sized touch screen: a line captured
// lands on its day under its part of the day, a tick closes it, a blank line adds nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { serveDist } from '../lib.mjs';

let server;
let browser;
let tab;
const problems = [];

before(async () => {
  server = await serveDist();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu'],
  });
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    hasTouch: true,
    isMobile: true,
    locale: 'zh-CN',
    timezoneId: 'Asia/Shanghai',
  });
  tab = await context.newPage();
  tab.on('pageerror', (error) => problems.push(String(error)));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const stored = (key) => tab.evaluate((k) => JSON.parse(localStorage.getItem(`nolt:${k}`) ?? '[]'), key);

test('a captured line shows under its day and part of the day; a tick closes it; a blank Enter adds nothing', async () => {
  await tab.goto(server.url);
  await tab.evaluate(() => {
    localStorage.clear();
    const due = new Date();
    due.setDate(due.getDate() + 1);
    due.setHours(16, 0, 0, 0);
    const todo = { id: 'i9', title: '交材料', dueAt: due.toISOString(), priority: 'high', done: false, activity: [] };
    localStorage.setItem('nolt:todos', JSON.stringify([todo]));
    localStorage.setItem('nolt:events', '[]');
  });
  await tab.reload();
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
