// The morning brief, the evening review and the offline entry form in the browser mock, with fixed
// data: their texts, their buttons, the form saving into local storage, and a light and a dark
// screenshot at 1280x800 under build/screenshots/ to look at.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { buildBriefCardsProbe } from '../probe/build.mjs';
import { openMockPage, openSeeded } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');

let server;
let browser;
let page;
let probe;
const problems = [];

before(async () => {
  probe = await buildBriefCardsProbe();
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function showCards() {
  await openSeeded(page, server.url, () => localStorage.clear());
  await page.addScriptTag({ content: probe });
  await page.getByTestId('offline-form').waitFor();
}

const text = (testId) => page.getByTestId(testId).innerText();
const lines = async (testId) => (await text(testId)).split('\n').map((line) => line.trim()).filter(Boolean);

test('the three cards say what their fixed data holds', async () => {
  await showCards();
  assert.deepEqual(await lines('morning-brief-card'), [
    '早安简报',
    '07:30',
    '早上好,小林。今天 3 件事,另有待办 2 条:',
    '08',
    '12',
    '16',
    '20',
    '09:30',
    '产品周会',
    '3 楼大会议室',
    '14:00',
    '和设计对稿',
    '线上',
    '18:30',
    '牙医复诊',
    '1 条逾期',
    '·',
    '2 条待办',
    '查看日程',
  ]);
  assert.equal(await page.locator('[data-testid="day-strip"] [data-block]').count(), 3);

  assert.deepEqual(await lines('evening-review-card'), [
    '晚间回顾',
    '22:30',
    '2/4',
    '今天完成了 2 件',
    '还有 2 条没做完',
    '还没做完 2',
    '整理照片',
    '顺延过 4 次',
    '18:00',
    '预约体检',
    '2 条都顺延到明天',
    '做完的 2',
    '回复客户邮件',
    '10:12',
    '写周报',
    '16:40',
    '「整理照片」你推了 4 次了。是还想做,还是其实已经不打算做了?',
    '还要做',
    '改个时间',
    '删了吧',
  ]);

  assert.deepEqual(await lines('offline-form'), [
    '离线 · 本机只认出了时间',
    '「12月18日 15:00」认得,是日程还是待办得你点一下。',
    '日程',
    '待办',
    '提醒',
    '标题',
    '日期',
    '开始',
    '保存',
    '先存下,细节随时能改',
  ]);
  assert.deepEqual(problems, []);
});

test('light and dark screenshots at 1280x800', async () => {
  await showCards();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    // Buttons ease into the new colours: the picture is taken once they have.
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
    const background = await page.getByTestId('evening-review-card').evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.equal(background, theme === 'dark' ? 'rgb(29, 33, 41)' : 'rgb(255, 255, 255)');
    await page.screenshot({ path: resolve(SHOTS, `brief-cards-${theme}.png`) });
  }
  assert.deepEqual(page.viewportSize(), { width: 1280, height: 800 });
});

test('the buttons answer, and the offline form saves a to-do into local storage', async () => {
  await showCards();
  await page.getByRole('button', { name: '查看日程' }).click();
  await page.getByRole('button', { name: '2 条都顺延到明天' }).click();
  await page.getByText('已顺延到明天').waitFor();
  await page.getByRole('button', { name: '删了吧' }).click();
  assert.deepEqual(await page.evaluate(() => window.__briefCards), { opened: 1, postponed: 1, answers: ['drop:u1'], saved: [] });

  const form = page.getByTestId('offline-form');
  await form.getByRole('radio', { name: '待办' }).click();
  assert.equal(await form.getByText('截止').count(), 1);
  await form.locator('input:not([type])').fill('  和老王开会  ');
  await form.getByRole('button', { name: '保存' }).click();
  await form.getByRole('button', { name: '已保存' }).waitFor();
  assert.equal(await form.getByRole('button', { name: '已保存' }).isDisabled(), true);
  await page.locator('[data-toast-text]', { hasText: '已存下「和老王开会」' }).waitFor();

  const [id] = await page.evaluate(() => window.__briefCards.saved);
  await page.waitForFunction((want) => (localStorage.getItem('nolt:todos') ?? '').includes(want), id);
  const todos = await page.evaluate(() => JSON.parse(localStorage.getItem('nolt:todos')));
  assert.equal(todos.length, 4);
  const saved = todos.find((t) => t.id === id);
  assert.equal(saved.title, '和老王开会');
  assert.equal(saved.dueAt, '2026-12-18T07:00:00.000Z');
  assert.deepEqual(saved.source.kind, 'chat');
  assert.deepEqual(problems, []);
});
