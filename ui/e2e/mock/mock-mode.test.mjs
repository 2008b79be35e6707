// The pages in a plain browser: they load with the mock bridge, an undo toast works by mouse and
// by Ctrl+Z, the mini bar captures into the tab's own store, and the theme tokens repaint the page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { buildToastProbe } from '../probe/build.mjs';
import { openMockPage } from '../lib.mjs';

let server;
let browser;
let page;
let probe;
const problems = [];

before(async () => {
  probe = await buildToastProbe();
  ({ server, browser, page } = await openMockPage(problems));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) problems.push(message.text());
  });
  // The browser asks for a favicon on its own; the page itself references nothing missing.
  page.on('response', (response) => {
    if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) problems.push(`${response.status()} ${response.url()}`);
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function freshPage() {
  await page.goto(server.url);
  await page.getByTestId('app-root').waitFor();
}

// The page's own toaster and undo shortcut, with a line whose removal offers undo.
async function pageWithUndo() {
  await freshPage();
  await page.addScriptTag({ content: probe });
  await page.getByTestId('probe-item').waitFor();
  return page.locator('#toast-probe').getByTestId('toaster');
}

test('the page loads in the browser mock, without the shell', async () => {
  await freshPage();
  assert.equal(await page.title(), 'Nolt');
  assert.equal(await page.evaluate(() => typeof window.__NOLT_INTERNALS__), 'undefined');
  assert.equal(await page.getByTestId('toaster').count(), 1);
  assert.deepEqual(problems, []);
});

test('an undo toast undoes by its button, once', async () => {
  const toaster = await pageWithUndo();
  await page.getByRole('button', { name: '删除示例' }).click();
  const toast = toaster.getByText('删掉了 · 示例待办');
  await toast.waitFor();
  assert.equal(await page.getByTestId('probe-item').count(), 0);
  await toaster.getByRole('button', { name: '撤销' }).click();
  await page.getByTestId('probe-item').waitFor();
  await toast.waitFor({ state: 'detached' });
  assert.equal(await toaster.locator('[role="status"]').count(), 0);
});

test('Ctrl+Z undoes the change just made, with the modifier pressed first as a keyboard does', async () => {
  const toaster = await pageWithUndo();
  await page.getByRole('button', { name: '删除示例' }).click();
  await toaster.getByText('删掉了 · 示例待办').waitFor();
  await page.keyboard.down('Control');
  await page.waitForTimeout(150);
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await page.getByTestId('probe-item').waitFor();
  await toaster.getByText('撤销了 —— 删掉了 · 示例待办').waitFor();
  assert.equal(await toaster.getByText('删掉了 · 示例待办', { exact: true }).count(), 0);

  // The undone toast's button is gone with it; nothing is left to undo twice.
  assert.equal(await toaster.getByRole('button', { name: '撤销' }).count(), 0);
});

test('after a click elsewhere, Ctrl+Z no longer undoes, and the click closes the undo toast', async () => {
  const toaster = await pageWithUndo();
  await page.getByRole('button', { name: '删除示例' }).click();
  await toaster.getByText('删掉了 · 示例待办').waitFor();
  await page.mouse.click(600, 400);
  await toaster.getByText('删掉了 · 示例待办').waitFor({ state: 'detached' });
  await page.keyboard.press('Control+z');
  await page.waitForTimeout(100);
  assert.equal(await page.getByTestId('probe-item').count(), 0);
  assert.equal(await page.getByTestId('probe-gone').count(), 1);
});

// The mini bar in one browser tab: captures go straight into the page's own schedule store.
async function miniPage() {
  // A fresh load: the window kind is decided once, when the page loads.
  await page.goto('about:blank');
  await page.goto(server.url + '#/mini');
  await page.getByTestId('mini-input').waitFor();
}

test('the mini bar captures a line, confirms it, and "撤销" puts the title back', async () => {
  await miniPage();
  problems.length = 0;
  assert.equal(await page.evaluate(() => document.documentElement.dataset.window), 'mini');
  const input = page.getByTestId('mini-input');
  await input.fill('买牛奶');
  await input.press('Enter');
  const card = page.getByTestId('mini-added-text');
  await card.waitFor();
  assert.equal(await card.textContent(), '加好了 —— 未安排 买牛奶');
  assert.equal(await input.inputValue(), '');
  await page.getByTestId('mini-added').getByRole('button', { name: '撤销' }).click();
  await card.waitFor({ state: 'detached' });
  assert.equal(await input.inputValue(), '买牛奶');
  // The tab's store holds the item, but a page opened as the mini bar never writes records.
  assert.ok(problems.length > 0 && problems.every((p) => p.startsWith('[schedule] 这扇窗不是数据的所有者')), problems.join('\n'));
  problems.length = 0;
});

test('the mini bar refuses a line that holds only a time, and Escape clears the line', async () => {
  await miniPage();
  const input = page.getByTestId('mini-input');
  await input.fill('明天3点');
  await input.press('Enter');
  assert.equal(await page.getByTestId('mini-reject').textContent(), '这条只有时间,没说要做什么');
  assert.equal(await page.getByTestId('mini-added').count(), 0);
  await input.press('Escape');
  assert.equal(await input.inputValue(), '');
});

test('a colon line goes to the main page, whose chat answers it and keeps the turn', async () => {
  await miniPage();
  const input = page.getByTestId('mini-input');
  await input.fill('：明天开会');
  await input.press('Enter');
  await page.waitForURL((url) => !url.hash.startsWith('#/mini'));
  const turn = () =>
    page.evaluate(() => {
      const sessions = JSON.parse(localStorage.getItem('nolt:sessions') ?? '[]');
      return sessions.flatMap((s) => s.messages).map((m) => [m.role, m.text, m.streaming ?? false]);
    });
  await page.waitForFunction(() => /"role":"assistant","text":"[^"]+"/.test(localStorage.getItem('nolt:sessions') ?? ''));
  const [user, reply] = await turn();
  assert.deepEqual(user, ['user', '明天开会', false]);
  assert.equal(reply[0], 'assistant');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('nolt:say')), null);
});

test('switching the theme repaints with the dark tokens at once; the mini window has no canvas', async () => {
  await freshPage();
  const colours = () =>
    page.evaluate(() => {
      const body = getComputedStyle(document.body);
      return { background: body.backgroundColor, text: body.color };
    });
  assert.deepEqual(await colours(), { background: 'rgb(238, 241, 246)', text: 'rgb(26, 34, 48)' });
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  assert.deepEqual(await colours(), { background: 'rgb(20, 23, 29)', text: 'rgb(232, 234, 240)' });
  await page.evaluate(() => document.documentElement.setAttribute('data-window', 'mini'));
  assert.equal((await colours()).background, 'rgba(0, 0, 0, 0)');
});
