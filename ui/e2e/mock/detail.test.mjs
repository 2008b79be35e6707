// The detail panel and the item editor in the browser mock: files picked into a to-do land in the
// browser's database, an event's panel with its pills, link, lead, repetition and "稍后 10 分钟",
// the editor saving a night shift across midnight, and light and dark pictures at 1280x800.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { openMockPage, openSeeded, storedAfterSaves } from '../lib.mjs';

// The page runs in Shanghai time; the times this file expects are written in the same zone.
process.env.TZ = 'Asia/Shanghai';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');
let server;
let browser;
let page;
const problems = [];

const at = (offsetDays, hour, minute = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
};
const minutesFromNow = (m) => new Date(Math.floor(Date.now() / 60_000) * 60_000 + m * 60_000).toISOString();

before(async () => {
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function seeded({ todos = [], events = [], width = 1500 }) {
  // The schedule page shows the detail as a column of its own from 1400 px, over the chat below.
  await page.setViewportSize({ width, height: 800 });
  await openSeeded(page, server.url,
    async ({ todos, events }) => {
      localStorage.clear();
      localStorage.setItem('nolt:todos', JSON.stringify(todos));
      localStorage.setItem('nolt:events', JSON.stringify(events));
      localStorage.setItem('nolt:pane', 'list');
      await new Promise((done) => {
        const request = indexedDB.deleteDatabase('nolt-attachments');
        request.onsuccess = request.onerror = request.onblocked = () => done();
      });
    },
    { todos, events },
  );
  await page.waitForFunction(() => window.__noltStores?.schedule?.getState().hydrated);
}

const select = (kind, id, day) => page.evaluate(([kind, id, day]) => window.__noltStores.picks.getState().selectOne({ kind, id, day }), [kind, id, day]);
// A toast's text, without the keyboard hint the toaster adds to undo offers.
const toastTexts = async () => (await page.locator('[data-toast-text]').allTextContents()).map((t) => t.replace('(或按 Ctrl+Z)', ''));
const stored = (key) => storedAfterSaves(page, key);
const pressToast = (text, label) => page.locator('[data-toast-text]', { hasText: text }).locator('xpath=ancestor::*[.//button][1]').getByRole('button', { name: label }).click();

test('files picked into a to-do are kept in the browser database, listed, linked in the note and downloaded', async () => {
  await seeded({ todos: [{ id: 'i1', title: '报销', priority: 'mid', done: false, activity: [] }] });
  await page.locator('[data-row="i1"]').click();
  const panel = page.getByTestId('detail-panel');
  await panel.getByTestId('detail-title').waitFor();
  await panel.getByTestId('attachment-input').setInputFiles([
    { name: '发票.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(2048, 1) },
    { name: '明细.csv', mimeType: 'text/csv', buffer: Buffer.from('a,b\n1,2\n') },
  ]);
  await page.getByTestId('attachment-row').nth(1).waitFor();
  assert.deepEqual(await page.getByTestId('attachment-meta').allTextContents(), ['PDF · 2 KB', '表格 · 8 B']);
  assert.equal(await page.locator('section[data-testid="detail-attachments"] span').first().textContent(), '附件 · 2');

  const metas = await page.evaluate(() => window.__noltStores.attachments.getState().items);
  assert.deepEqual(metas.map((m) => [m.name, m.owner, m.bytes]), [
    ['发票.pdf', { kind: 'todo', id: 'i1' }, 2048],
    ['明细.csv', { kind: 'todo', id: 'i1' }, 8],
  ]);
  const keys = await page.evaluate(
    () =>
      new Promise((done) => {
        const open = indexedDB.open('nolt-attachments', 1);
        open.onsuccess = () => {
          const all = open.result.transaction('blobs').objectStore('blobs').getAllKeys();
          all.onsuccess = () => done(all.result.map(String).sort());
        };
      }),
  );
  assert.deepEqual(keys, metas.map((m) => m.id).sort());
  await page.waitForFunction(() => (JSON.parse(localStorage.getItem('nolt:todos'))[0].note ?? '').includes('明细.csv'));
  const note = (await stored('todos'))[0].note;
  assert.equal(note, `[附件:发票.pdf](attach:${metas[0].id})[附件:明细.csv](attach:${metas[1].id})`);

  // The download link the page clicks: its name and the bytes behind its address.
  await page.evaluate(() => {
    window.__downloads = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (this.download) window.__downloads.push(fetch(this.href).then(async (r) => [this.download, await r.text()]));
      else click.call(this);
    };
  });
  // Adding put the caret into the note; leaving it redraws the note before the click.
  await page.getByTestId('detail-note').blur();
  await page.getByRole('button', { name: '打开 明细.csv' }).click();
  await page.waitForFunction(() => window.__downloads.length === 1);
  assert.deepEqual(await page.evaluate(() => Promise.all(window.__downloads)), [['明细.csv', 'a,b\n1,2\n']]);
  assert.deepEqual(problems, []);
});

test("an event's panel: pills, the meeting link, the lead, the repetition with its undo, skipping and later", async () => {
  const start = minutesFromNow(-20);
  const end = minutesFromNow(40);
  await seeded({
    events: [
      { id: 'e1', title: '周会', startAt: start, endAt: end, remindBeforeMin: 15, repeat: 'none', activity: [], url: 'https://meeting.tencent.com/dm/abc' },
      { id: 'e2', title: '晨跑', startAt: at(-2, 7), endAt: at(-2, 7, 30), remindBeforeMin: 0, repeat: 'daily', activity: [] },
    ],
  });
  // The occurrence's own day: just after midnight the meeting began yesterday.
  await select('event', 'e1', new Date(start).toLocaleDateString('sv'));
  const panel = page.getByTestId('detail-panel');
  const left = Number((await panel.getByTestId('detail-pills').textContent()).match(/^进行中还剩 (\d+) 分钟$/)?.[1]);
  assert.ok(left > 30 && left <= 41, `${left} minutes left`);
  assert.equal(await panel.getByTestId('event-join').textContent(), '进入会议');
  const popup = page.waitForEvent('popup');
  await panel.getByTestId('event-join').click();
  const opened = await popup;
  assert.match(opened.url(), /^https:\/\/meeting\.tencent\.com\/dm\/abc|^about:blank|^chrome-error/);
  await opened.close();

  await panel.getByRole('button', { name: '提前 15 分钟' }).click();
  await page.getByRole('option', { name: '准时提醒' }).click();
  assert.ok((await toastTexts()).includes('「周会」改为准时提醒'));
  assert.equal((await stored('events'))[0].remindBeforeMin, 0);

  await panel.getByTestId('event-repeat').click();
  const picker = page.getByTestId('repeat-picker');
  await picker.getByRole('button', { name: '工作日' }).click();
  await picker.getByRole('button', { name: '用这个' }).click();
  assert.ok((await toastTexts()).includes('「周会」改为工作日'));
  assert.equal(await panel.getByTestId('event-repeat').textContent(), '工作日');
  await pressToast('「周会」改为工作日', '撤销');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('nolt:events'))[0].repeat === 'none');
  assert.equal(await panel.getByTestId('event-repeat').textContent(), '不重复');

  // A daily series that began two days ago: "稍后 10 分钟" moves the series to today's start plus 10 minutes.
  await select('event', 'e2');
  assert.equal(await panel.getByText(/^第 \d+ 次$/).textContent(), '第 3 次');
  await panel.getByRole('button', { name: '更多' }).click();
  await page.getByRole('menuitem', { name: '稍后 10 分钟' }).click();
  await page.waitForFunction((want) => JSON.parse(localStorage.getItem('nolt:events'))[1].startAt === want, at(0, 7, 10));
  await pressToast('「晨跑」已移到', '撤销');
  await page.waitForFunction((want) => JSON.parse(localStorage.getItem('nolt:events'))[1].startAt === want, at(-2, 7));
  assert.equal((await stored('events'))[1].endAt, at(-2, 7, 30));

  await panel.getByRole('button', { name: '跳过本次' }).click();
  await page.getByTestId('detail-column').waitFor({ state: 'detached' });
  const today = await page.evaluate(() => new Date().toLocaleDateString('sv'));
  assert.deepEqual((await stored('events'))[1].skippedOn, [today]);
  assert.deepEqual(problems, []);
});

test('the editor saves an event of 22:00 to 01:00 ending the next day', async () => {
  await seeded({ events: [{ id: 'e1', title: '值班', startAt: at(1, 9), endAt: at(1, 10), remindBeforeMin: 15, repeat: 'none', activity: [] }] });
  await select('event', 'e1');
  await page.getByTestId('detail-panel').getByRole('button', { name: '编辑' }).click();
  const editor = page.getByTestId('item-editor');
  await editor.getByLabel('时刻', { exact: true }).fill('22:00');
  await editor.getByLabel('结束时刻').fill('01:00');
  await editor.getByRole('button', { name: '保存' }).click();
  await editor.waitFor({ state: 'detached' });
  const [saved] = await stored('events');
  assert.equal(saved.startAt, at(1, 22));
  assert.equal(saved.endAt, at(2, 1));
  assert.deepEqual(problems, []);
});

test('light and dark pictures of the panel with files and of the repeat picker', async () => {
  await seeded({
    width: 1280,
    todos: [{ id: 'i1', title: '准备季度汇报', priority: 'high', done: false, activity: [], dueAt: at(1, 15), subtasks: [{ id: 'i7', title: '收集数据', done: true }, { id: 'i8', title: '做图表', done: false }] }],
    events: [{ id: 'e1', title: '产品评审', startAt: at(1, 14), endAt: at(1, 15, 30), remindBeforeMin: 15, repeat: 'weekly', activity: [], location: '三楼会议室' }],
  });
  await page.locator('[data-row="i1"]').click();
  await page.getByTestId('attachment-input').setInputFiles([
    { name: '季度数据.xlsx', mimeType: '', buffer: Buffer.alloc(30_000, 2) },
    { name: '封面.png', mimeType: 'image/png', buffer: Buffer.alloc(5000, 3) },
  ]);
  await page.getByTestId('attachment-row').nth(1).waitFor();
  await page.getByTestId('detail-note').blur();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => undefined))));
    await page.screenshot({ path: resolve(SHOTS, `detail-panel-${theme}.png`) });
  }
  await select('event', 'e1', new Date(at(1, 12)).toLocaleDateString('sv'));
  await page.getByTestId('event-repeat').click();
  await page.getByTestId('repeat-picker').getByRole('button', { name: '自定义' }).click();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => undefined))));
    await page.screenshot({ path: resolve(SHOTS, `repeat-picker-${theme}.png`) });
  }
  assert.deepEqual(page.viewportSize(), { width: 1280, height: 800 });
  assert.deepEqual(problems, []);
});
