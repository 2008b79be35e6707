// The settings screen in the browser mock: its six sections (a light and a dark screenshot of
// each at 1280x800 under build/screenshots/), the version a plain browser shows, the export's
// downloads, the memory list and the recently deleted chats, and a wipe that keeps other items.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { openMockPage, openSeeded } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');
const SECTIONS = ['general', 'reminders', 'connect', 'ai', 'account', 'about'];

let server;
let browser;
let page;
const problems = [];

before(async () => {
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const now = new Date();
const SEED = {
  'nolt:prefs': { ftuDone: true, everEntered: true, nickname: '小林' },
  'nolt:events': [{ id: 'i1', title: '周会', startAt: now.toISOString(), remindBeforeMin: 10, repeat: 'weekly', activity: [] }],
  'nolt:todos': [{ id: 'i2', title: '写周报', priority: 'mid', done: false, activity: [] }],
  'nolt:memories': [{ id: 'm1', text: '喜欢早上跑步', createdAt: now.toISOString(), category: 'profile' }],
  'nolt:sessions': [
    { id: 's1', title: '现在的对话', messages: [] },
    { id: 's2', title: '上周的旧对话', messages: [], deletedAt: now.toISOString() },
  ],
};

async function openSettings(seed = SEED) {
  await openSeeded(page, server.url, (entries) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
    localStorage.setItem('other-app', 'keep');
  }, seed);
  await page.getByRole('button', { name: '设置' }).first().click();
  await page.getByTestId('settings-screen').waitFor();
}

async function section(key) {
  await page.locator(`nav [data-section="${key}"]`).click();
  await page.locator(`[data-testid="settings-page"][data-section="${key}"]`).waitFor();
}

test('six sections, each in light and dark; the about page shows the browser preview version', async () => {
  for (const appearance of ['light', 'dark']) {
    await openSettings({ ...SEED, 'nolt:prefs': { ...SEED['nolt:prefs'], appearance } });
    for (const key of SECTIONS) {
      await section(key);
      await page.screenshot({ path: resolve(SHOTS, `settings-${key}-${appearance}.png`) });
    }
  }
  await section('about');
  await page.getByText('dev(浏览器预览)').waitFor();
  assert.deepEqual(problems, []);
});

test('a running install of the offline engine shows its stage, percentage and bar, light and dark', async () => {
  for (const appearance of ['light', 'dark']) {
    await openSettings({ ...SEED, 'nolt:prefs': { ...SEED['nolt:prefs'], appearance } });
    await section('ai');
    await page.evaluate(() => window.__noltStores.localAi.setState({ busy: true, pct: 42, stage: 'model' }));
    const block = page.getByTestId('local-ai-progress');
    await block.waitFor();
    assert.equal(await block.getByText('正在下载 AI 模型').count(), 1);
    assert.equal(await page.getByTestId('local-ai-percent').textContent(), '42%');
    assert.equal(await page.getByRole('button', { name: '隐私模式' }).first().isDisabled(), true);
    await page.screenshot({ path: resolve(SHOTS, `settings-ai-install-${appearance}.png`) });
    await page.evaluate(() => window.__noltStores.localAi.setState({ busy: false }));
    await block.waitFor({ state: 'detached' });
  }
  assert.deepEqual(problems, []);
});

test('an export downloads the JSON, calendar and nothing else without attachments', async () => {
  await openSettings();
  await section('ai');
  const names = [];
  page.on('download', (d) => names.push(d.suggestedFilename()));
  await page.getByTestId('export-data').click();
  await page.locator('[data-toast-text]', { hasText: '已导出' }).waitFor();
  // Both files, however slowly the browser hands them over; then a moment in which a third would come.
  for (const deadline = Date.now() + 30_000; names.length < 2 && Date.now() < deadline; ) await page.waitForTimeout(50);
  await page.waitForTimeout(500);
  const day = new Date().toISOString().slice(0, 10);
  assert.deepEqual(names.sort(), [`nolt-events-${day}.ics`, `nolt-export-${day}.json`]);
});

test('memory edit, delete and undo; a deleted chat comes back', async () => {
  await openSettings();
  await section('ai');
  const fact = page.getByTestId('memory-fact').first();
  await fact.getByRole('button', { name: '编辑' }).click();
  await page.getByTestId('memory-edit').fill('喜欢晚上跑步');
  await page.getByTestId('memory-edit').press('Enter');
  await page.getByText('喜欢晚上跑步').waitFor();
  await page.getByTestId('memory-fact').first().getByRole('button', { name: '删除' }).click();
  await page.locator('[data-toast-text]', { hasText: '已删除这条记忆' }).waitFor();
  assert.equal(await page.getByTestId('memory-fact').count(), 0);
  await page.getByRole('button', { name: '撤销' }).click();
  await page.getByText('喜欢晚上跑步').waitFor();

  assert.equal(await page.getByTestId('deleted-chat').count(), 1);
  await page.getByTestId('deleted-chat').getByRole('button', { name: '恢复' }).click();
  await page.getByText('没有最近删除的对话', { exact: false }).waitFor();
});

test('the wipe needs two presses and keeps items of other programs', async () => {
  await openSettings();
  await section('ai');
  await page.getByTestId('clear-all').click();
  await page.getByText('再点一次确认清除').waitFor();
  await page.getByText('你的数据怎么走').click();
  await page.getByText('再点一次确认清除').waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('clear-all').innerText(), '清除');
  await page.getByTestId('clear-all').click();
  await Promise.all([page.waitForEvent('load'), page.getByTestId('clear-all').click()]);
  await page.getByTestId('app-root').waitFor();
  await page.waitForTimeout(1000);
  const stored = await page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));
  assert.equal(stored['other-app'], 'keep');
  // The reloaded page may write its empty documents again; none of the wiped records is back.
  const text = JSON.stringify(stored);
  for (const gone of ['周会', '写周报', '喜欢早上跑步', '上周的旧对话', '小林']) assert.equal(text.includes(gone), false, gone);
});
