// The chat column in the browser mock over a stored "nolt:sessions" fixture: the cards' texts, a
// card's undo taking its to-do out of "nolt:todos", the input's keys and suggestions, the session
// drawer, and light and dark screenshots at 1280x800 under build/screenshots/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { launchChromium, openMockPage, openSeeded, storedAfterSaves } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');

let server;
let browser;
let page;
const problems = [];

const at = '2026-03-04T01:00:00.000Z';
const tool = (id, turnId, total, fields) => ({ id, role: 'assistant', text: '', tool: { status: 'done', name: 'item', turnId, batchTotal: total, at, ...fields } });
const created = (id, turnId, todoId, title) =>
  tool(id, turnId, 3, { display: { kind: 'todo', action: 'create', title, undo: { kind: 'todo', id: todoId, op: 'remove' } } });
const REPLY = Array.from({ length: 20 }, (_, i) => `第 ${i + 1} 行`).join('\n');

const SESSIONS = [
  {
    id: '101',
    title: '今天',
    trimmed: 3,
    updatedAt: Date.now(),
    messages: [
      { id: '102', role: 'user', text: '帮我记三件事:买牛奶、交房租、回邮件' },
      created('103', 't1', 'i1', '买牛奶'),
      created('104', 't1', 'i2', '交房租'),
      tool('105', 't1', 3, { status: 'failed', error: '写不进去' }),
      { id: '106', role: 'user', text: '明天有什么安排' },
      tool('107', 't2', 1, { display: { kind: 'event', action: 'query', title: '明天的安排', items: [{ id: 'e1', title: '产品周会', time: '09:30', kind: 'event' }], note: '共 1 条' } }),
      { id: '108', role: 'user', text: '把周会删了' },
      tool('109', 't3', 2, { status: 'protocol', args: { action: 'delete', id: 'x' }, error: 'bad id' }),
      tool('110', 't3', 2, { status: 'protocol', args: { action: 'delete', id: 'x' }, error: 'bad id' }),
      { id: '111', role: 'assistant', text: REPLY },
      { id: '112', role: 'user', text: '我的银行卡密码别记', private: true },
      { id: '113', role: 'assistant', text: '', ask: { id: 'a1', question: '要删哪一个?', options: [{ label: '周会' }, { label: '例会' }], multi: false, state: 'pending' } },
    ],
  },
  { id: '120', title: '旅行计划', updatedAt: Date.now() - 86_400_000, messages: [{ id: '121', role: 'user', text: '帮我查下周去杭州的安排' }] },
];

const TODOS = [
  { id: 'i1', title: '买牛奶', priority: 'mid', done: false, activity: [] },
  { id: 'i2', title: '交房租', priority: 'mid', done: false, activity: [] },
];

before(async () => {
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function showChat(theme = 'light') {
  await openSeeded(page, server.url,
    ({ sessions, todos, theme }) => {
      localStorage.clear();
      localStorage.setItem('nolt:sessions', JSON.stringify(sessions));
      localStorage.setItem('nolt:todos', JSON.stringify(todos));
      localStorage.setItem('nolt:events', '[]');
      const prefs = JSON.parse(localStorage.getItem('nolt:prefs') ?? '{}');
      localStorage.setItem('nolt:prefs', JSON.stringify({ ...prefs, appearance: theme, ftuDone: true }));
    },
    { sessions: SESSIONS, todos: TODOS, theme },
  );
  await page.getByTestId('chat-messages').waitFor();
  await page.getByTestId('tool-batch').first().waitFor();
  // The chat shows before the schedule is read; a card's undo before then is refused with a toast.
  await page.waitForFunction(() => window.__noltStores?.schedule?.getState().hydrated);
}

const panel = () => page.getByTestId('chat-panel');
const stored = (key) => storedAfterSaves(page, key);

test('the fixture reads as the cards say', async () => {
  await showChat();
  assert.deepEqual(await page.getByTestId('batch-headline').allInnerTexts(), ['已创建 2 条 · 1 条没动', '同一次调用试了 2 次,都没被接受']);
  assert.equal(await page.getByTestId('session-trimmed').innerText(), '更早的 3 条没有保留在这台设备上');
  assert.equal(await page.getByTestId('message-fold').innerText(), '共 20 行');
  // A question still pending when the page loaded belongs to a turn that is over.
  assert.equal(await page.getByTestId('ask-chip').innerText(), 'ask · 中断了');
  assert.equal(await page.getByTestId('choice-card').count(), 0);
  // A read alone in its turn shows; its note only repeats the list's length and is left out.
  assert.equal(await page.getByTestId('tool-read').innerText(), '明天的安排\n\n09:30\n产品周会');
  const text = await panel().innerText();
  for (const line of ['写不进去', '全部撤销', '产品周会']) assert.ok(text.includes(line), line);
  assert.equal(await page.getByLabel('这条只在本机,不会被送出去').count(), 1);
  await page.screenshot({ path: resolve(SHOTS, 'chat-panel-light.png') });
});

test("a card's 撤销 takes its to-do out and then reads 已撤销", async () => {
  await showChat();
  const row = page.getByTestId('batch-row').filter({ hasText: '买牛奶' });
  await row.getByTestId('tool-undo').click();
  await page.waitForFunction(() => !JSON.parse(localStorage.getItem('nolt:todos')).some((t) => t.id === 'i1'));
  assert.equal(await row.getByTestId('tool-undo').innerText(), '已撤销');
  assert.equal(await page.getByTestId('batch-undo-all').innerText(), '撤销其余 1 条');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('nolt:sessions'))[0].messages.find((m) => m.id === '103').tool.undone === true);
  assert.deepEqual((await stored('todos')).map((t) => t.id), ['i2']);
});

test('Enter sends, Shift+Enter breaks the line, suggestions by arrows, Tab and Escape', async () => {
  await showChat();
  const input = page.getByTestId('chat-input');
  await input.click();
  await input.type('第一行');
  await input.press('Shift+Enter');
  await input.type('第二行');
  assert.equal(await input.inputValue(), '第一行\n第二行');
  await input.fill('');
  await input.type('帮我');
  const list = page.getByTestId('input-suggestions');
  await list.waitFor();
  assert.deepEqual(await list.getByRole('option').allInnerTexts(), ['帮我查下周去杭州的安排', '帮我记三件事:买牛奶、交房租、回邮件'].sort((a, b) => a.length - b.length));
  await input.press('ArrowDown');
  await input.press('ArrowDown');
  await input.press('Tab');
  assert.equal(await input.inputValue(), '帮我记三件事:买牛奶、交房租、回邮件');
  await input.fill('帮我');
  await list.waitFor();
  await input.press('Escape');
  assert.equal(await list.count(), 0);
  await input.fill('明天下午三点开会');
  await input.press('Enter');
  await page.getByTestId('user-message').filter({ hasText: '明天下午三点开会' }).waitFor();
  assert.equal(await input.inputValue(), '');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('nolt:sessions'))[0].messages.some((m) => m.text === '明天下午三点开会'));
});

test('the drawer renames by Enter, keeps the name on Escape, archives and takes back, deletes with an undo toast', async () => {
  await showChat('dark');
  await page.getByRole('button', { name: '会话列表' }).click();
  const drawer = page.getByTestId('session-drawer');
  await drawer.waitFor();
  const second = drawer.getByTestId('session-row').nth(1);
  await second.hover();
  await second.getByRole('button', { name: '更多' }).click();
  await page.screenshot({ path: resolve(SHOTS, 'chat-drawer-dark.png') });
  await page.getByRole('menuitem', { name: '重命名' }).click();
  await drawer.getByLabel('会话名称').fill('杭州');
  await drawer.getByLabel('会话名称').press('Enter');
  await drawer.getByText('杭州').waitFor();
  await second.hover();
  await second.getByRole('button', { name: '更多' }).click();
  await page.getByRole('menuitem', { name: '重命名' }).click();
  await drawer.getByLabel('会话名称').fill('别的');
  await drawer.getByLabel('会话名称').press('Escape');
  await drawer.getByText('杭州').waitFor();
  await second.hover();
  await second.getByRole('button', { name: '更多' }).click();
  await page.getByRole('menuitem', { name: '归档' }).click();
  await drawer.getByText('已归档 1 段').waitFor();
  await drawer.getByRole('button', { name: '取回' }).click();
  assert.equal(await drawer.getByTestId('session-row').count(), 2);
  const first = drawer.getByTestId('session-row').first();
  await first.hover();
  await first.getByRole('button', { name: '更多' }).click();
  await page.getByRole('menuitem', { name: '删除' }).click();
  await page.locator('[data-toast-text]').filter({ hasText: '已删除对话「今天」' }).waitFor();
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+n');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('nolt:sessions')).length >= 2);
  await page.screenshot({ path: resolve(SHOTS, 'chat-panel-dark.png') });
  assert.deepEqual(problems, []);
});

test("a row's menu opens at the pointer on a right click, under the 更多 button's right edge from the button", async () => {
  await showChat();
  await page.getByRole('button', { name: '会话列表' }).click();
  const row = page.getByTestId('session-drawer').getByTestId('session-row').nth(1);
  const box = await row.boundingBox();
  const point = { x: Math.round(box.x + 40), y: Math.round(box.y + box.height / 2) };
  await page.mouse.click(point.x, point.y, { button: 'right' });
  const menu = page.locator('[data-anchored-pop]').filter({ has: page.getByRole('menuitem', { name: '重命名' }) });
  await menu.waitFor();
  const atPointer = await menu.boundingBox();
  assert.deepEqual([Math.round(atPointer.x), Math.round(atPointer.y), Math.round(atPointer.width)], [point.x, point.y + 4, 110]);

  await page.keyboard.press('Escape');
  await row.hover();
  const more = row.getByRole('button', { name: '更多' });
  const button = await more.boundingBox();
  await more.click();
  const fromButton = await menu.boundingBox();
  assert.deepEqual([Math.round(fromButton.x + fromButton.width), Math.round(fromButton.y)], [Math.round(button.x + button.width), Math.round(button.y + button.height + 4)]);
  // The same button closes it again.
  await more.click();
  await menu.waitFor({ state: 'detached' });
});

test('the phone layout opens the session list by touch; light and dark at 390x844', async () => {
  const phone = await launchChromium({ phone: true });
  try {
    const tab = await phone.context.newPage();
    await openSeeded(tab, server.url, (sessions) => {
      localStorage.clear();
      localStorage.setItem('nolt:sessions', JSON.stringify(sessions));
    }, SESSIONS);
    await tab.getByRole('button', { name: '会话列表' }).tap();
    const dialog = tab.getByRole('dialog', { name: '会话列表' });
    await dialog.waitFor();
    assert.deepEqual(await dialog.getByTestId('session-group').locator('h2').allInnerTexts(), ['今天', '昨天']);
    for (const theme of ['light', 'dark']) {
      await tab.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await tab.screenshot({ path: resolve(SHOTS, `session-list-${theme}.png`) });
    }
    await dialog.getByRole('button', { name: '返回对话' }).tap();
    assert.equal(await dialog.count(), 0);
  } finally {
    await phone.close();
  }
});
