// The chat column in the real app, default build (no agent, no cloud: the local reply answers): a
// typed line sent by Enter and its reply with a draft card stored in nolt.db's "sessions"; the
// batch card of the pick bar's "标为完成" undone by its button and by Ctrl+Z, each once; the
// session drawer's new conversation, rename, switch and delete, each seen in nolt.db; light and
// dark pictures of the column under build/screenshots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { kvListIn, seedKv } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

let app;
let db;

const kvList = (key) => kvListIn(db, key);
const liveSessions = () => kvList('sessions').filter((s) => !s.deletedAt);
const todo = (id, title) => ({ id, title, priority: 'mid', done: false, activity: [] });
const SEEDED = [todo('i80001', '买牛奶'), todo('i80002', '交房租'), todo('i80003', '回邮件')];

const main = (script, args) => app.in('main', script, args);
const el = (selector) => app.session.findElement(selector);
const click = async (selector) => app.session.click(await el(selector));
/** Clicks the first element under `scope` whose text is `label`. */
async function clickText(scope, label) {
  const index = await main(
    `return [...document.querySelectorAll(arguments[0])].findIndex((b) => b.textContent.trim() === arguments[1]);`,
    [scope, label],
  );
  if (index < 0) throw new Error(`no ${label} in ${scope}`);
  const handle = await main(`return [...document.querySelectorAll(arguments[0])][arguments[1]];`, [scope, index]);
  await app.session.click(Object.values(handle)[0]);
}

const KEY = { down: '\uE015', shift: '\uE008', enter: '\uE007', control: '\uE009' };
const press = (key) => [
  { type: 'keyDown', value: key },
  { type: 'keyUp', value: key },
];
const keys = (...sequence) => app.session.perform([{ type: 'key', id: 'keyboard', actions: sequence }]);
const ctrl = (key) => keys({ type: 'keyDown', value: KEY.control }, ...press(key), { type: 'keyUp', value: KEY.control });

async function typeLine(line) {
  const input = await el('[data-testid="chat-input"]');
  await app.session.click(input);
  await app.session.sendKeys(input, line);
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="chat-input"]').value`)) === line, { what: `${line} typed` });
  await keys(...press(KEY.enter));
}

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      db = seedKv(home, { todos: SEEDED, events: [] });
    },
  });
  // The schedule page opens on the calendar; the list pane is one click away.
  await waitFor(() => main(`return !!document.querySelector('[data-testid="pane-switch"]') && !!document.querySelector('[data-testid="chat-input"]')`), {
    what: 'the schedule page and the chat column',
    timeoutMs: START_TIMEOUT_MS,
  });
  if (!(await main(`return !!document.querySelector('[data-testid="todo-list"]')`))) await click('[data-testid="pane-switch"] [data-value="list"]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="todo-list"] [data-row]')`), { what: 'the to-do list with its rows', timeoutMs: 30000 });
});

after(() => stopApp(app));

test('a line typed and sent by Enter gets the local reply with its draft card, both stored in "sessions"', async () => {
  const line = '明天下午3点开会';
  await typeLine(line);
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="chat-input"]').value`)) === '', { what: 'the input emptied' });
  await waitFor(() => main(`return !!document.querySelector('[data-testid="draft-card"]')`), { what: 'the draft card', timeoutMs: 20000 });
  const shown = await main(`return [...document.querySelectorAll('[data-testid="user-message"]')].map((m) => m.textContent)`);
  assert.ok(shown.some((t) => t.includes(line)), shown.join('|'));
  const stored = await waitFor(
    () => {
      const messages = liveSessions().flatMap((s) => s.messages);
      const user = messages.findIndex((m) => m.role === 'user' && m.text === line);
      const reply = messages.slice(user + 1).find((m) => m.role === 'assistant' && m.draft);
      return user >= 0 && reply ? reply : null;
    },
    { what: 'the line and its reply in nolt.db', timeoutMs: 20000 },
  );
  const tomorrow = new Date();
  tomorrow.setDate(tomorrow.getDate() + 1);
  tomorrow.setHours(15, 0, 0, 0);
  assert.equal(stored.text, '好,帮你整理成一条日程,确认一下细节:');
  assert.deepEqual([stored.draft.kind, stored.draft.title, stored.draft.startAt, stored.draftState], ['event', '开会', tomorrow.toISOString(), 'pending']);
  const card = await main(`return document.querySelector('[data-testid="draft-card"]').innerText`);
  for (const part of ['新建日程', '开会', '15:00', '确认创建']) assert.ok(card.includes(part), `${part} in ${card}`);
});

test('the batch card of 标为完成: a row\'s 撤销 puts its to-do back in nolt.db, once', async () => {
  await main(`document.activeElement?.blur();`);
  await click('[data-testid="todo-list"] [data-row="i80001"]');
  await keys({ type: 'keyDown', value: KEY.shift }, ...press(KEY.down), { type: 'keyUp', value: KEY.shift });
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="pickbar"]')?.textContent ?? ''`)).startsWith('已选 2 条'), { what: '已选 2 条' });
  await click('[data-testid="pickbar-done"]');
  await waitFor(() => kvList('todos').filter((t) => t.done).length === 2, { what: 'two to-dos done in nolt.db' });
  const done = kvList('todos').filter((t) => t.done).map((t) => t.id);
  await waitFor(() => main(`return !!document.querySelector('[data-testid="tool-batch"]')`), { what: 'the batch card' });
  assert.deepEqual(done, ['i80001', 'i80002']);
  const rowButtons = () =>
    main(`return [...document.querySelectorAll('[data-testid="batch-row"]')].map((r) => r.querySelector('[data-testid="tool-undo"]')?.textContent)`);
  assert.deepEqual(await rowButtons(), ['撤销', '撤销']);
  // The card's own button on 买牛奶 puts it back and then reads 已撤销, stored as undone.
  await clickText('[data-testid="batch-row"] [data-testid="tool-undo"]', '撤销');
  await waitFor(() => kvList('todos').find((t) => t.id === 'i80001').done === false, { what: '买牛奶 open again in nolt.db' });
  assert.deepEqual(await rowButtons(), ['已撤销', '撤销']);
  assert.equal(kvList('todos').find((t) => t.id === 'i80002').done, true);
  await waitFor(() => liveSessions().flatMap((s) => s.messages).find((m) => m.tool?.display?.title === '买牛奶')?.tool.undone === true, { what: 'the card stored as undone' });
  // Done again by hand, 买牛奶 stays done when its card's button is pressed a second time.
  await main(`window.__noltStores.schedule.getState().updateTodo('i80001', { done: true });`);
  await waitFor(() => kvList('todos').find((t) => t.id === 'i80001').done === true, { what: '买牛奶 done again' });
  await clickText('[data-testid="batch-row"] [data-testid="tool-undo"]', '已撤销');
  await new Promise((r) => setTimeout(r, 800));
  assert.equal(kvList('todos').find((t) => t.id === 'i80001').done, true);
});

test('Ctrl+Z right after 标为完成 puts the to-do back, marks its card, and does not undo twice', async () => {
  await main(`document.activeElement?.blur();`);
  await click('[data-testid="todo-list"] [data-row="i80003"]');
  await waitFor(async () => (await main(`return document.querySelector('[data-testid="pickbar"]')?.textContent ?? ''`)).startsWith('已选 1 条'), { what: '已选 1 条' });
  await click('[data-testid="pickbar-done"]');
  await waitFor(() => kvList('todos').find((t) => t.id === 'i80003').done === true, { what: '回邮件 done in nolt.db' });
  const card = '[data-testid="tool-card-slim"]';
  await waitFor(async () => (await main(`return document.querySelector(arguments[0])?.innerText ?? ''`, [card])).includes('回邮件'), { what: 'the card of 回邮件' });
  await main(`document.activeElement?.blur();`);
  await ctrl('z');
  await waitFor(() => kvList('todos').find((t) => t.id === 'i80003').done === false, { what: '回邮件 open again in nolt.db' });
  await waitFor(async () => (await main(`return document.querySelector(arguments[0]).querySelector('[data-testid="tool-undo"]').textContent`, [card])) === '已撤销', {
    what: 'the card reading 已撤销',
  });
  await waitFor(() => liveSessions().flatMap((s) => s.messages).find((m) => m.tool?.display?.title === '回邮件')?.tool.undone === true, { what: 'the card stored as undone' });
  // Done again by hand: neither a second Ctrl+Z nor the card's button undoes it again.
  await main(`window.__noltStores.schedule.getState().updateTodo('i80003', { done: true });`);
  await waitFor(() => kvList('todos').find((t) => t.id === 'i80003').done === true, { what: '回邮件 done again' });
  await ctrl('z');
  await clickText(`${card} [data-testid="tool-undo"]`, '已撤销');
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(kvList('todos').find((t) => t.id === 'i80003').done, true);
});

const activeTitle = () => main(`return window.__noltStores.chat.getState().activeId`);
const drawerTitles = () => main(`return [...document.querySelectorAll('[data-testid="session-row"]')].map((r) => r.textContent.trim())`);
async function openDrawer() {
  if (!(await main(`return !!document.querySelector('[data-testid="session-drawer"]')`))) await click('[data-drawer-toggle]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="session-drawer"]')`), { what: 'the session drawer' });
}
async function rowMenu(index, item) {
  const more = await main(`return document.querySelectorAll('[data-testid="session-row"]')[arguments[0]].querySelector('[aria-label="更多"]').dataset.sessionMore`, [index]);
  await click(`[data-session-more="${more}"]`);
  await waitFor(() => main(`return !!document.querySelector('[role="menuitem"]')`), { what: 'the row menu' });
  await clickText('[role="menuitem"]', item);
}

test('the session drawer: a new conversation, rename, switch and delete, each in nolt.db', async () => {
  const [first] = liveSessions();
  assert.equal(await activeTitle(), first.id);
  await click('[aria-label="新建对话(Ctrl+N)"]');
  await typeLine('第二段对话');
  await waitFor(() => liveSessions().length === 2, { what: 'two sessions in nolt.db', timeoutMs: 20000 });
  const second = liveSessions().find((s) => s.id !== first.id);
  assert.equal(second.title, '第二段对话');
  assert.ok(second.messages.some((m) => m.role === 'user' && m.text === '第二段对话'));
  await openDrawer();
  assert.deepEqual(await drawerTitles(), ['第二段对话', first.title]);

  // Rename the older one by its menu and Enter.
  await rowMenu(1, '重命名');
  const name = await el('[aria-label="会话名称"]');
  await waitFor(() => main(`return document.activeElement?.getAttribute('aria-label') === '会话名称'`), { what: 'the name field focused' });
  await app.session.sendKeys(name, '开会安排');
  await keys(...press(KEY.enter));
  await waitFor(() => liveSessions().find((s) => s.id === first.id)?.title === '开会安排', { what: 'the new name in nolt.db' });
  assert.deepEqual(await drawerTitles(), ['第二段对话', '开会安排']);

  // Switch to it: the panel shows its lines and the app keeps it as the active one. The focus of
  // the closed drawer goes on to the input, not into the list, which would scroll to what it focused.
  await clickText('[data-testid="session-row"] button', '开会安排');
  await waitFor(async () => (await activeTitle()) === first.id, { what: 'the older session active' });
  await waitFor(() => main(`return document.activeElement?.dataset.testid === 'chat-input'`), { what: 'the input focused after the pick' });
  await waitFor(
    async () => (await main(`return [...document.querySelectorAll('[data-testid="user-message"]')].map((m) => m.textContent).join('|')`)).includes('明天下午3点开会'),
    { what: 'its lines shown' },
  );

  // Delete the other one: stored with its deletion mark, gone from the drawer, with an undo toast.
  await openDrawer();
  await rowMenu(0, '删除');
  await waitFor(() => liveSessions().length === 1 && kvList('sessions').find((s) => s.id === second.id)?.deletedAt, { what: 'the deletion in nolt.db' });
  await waitFor(async () => (await drawerTitles()).join('|') === '开会安排', { what: 'the drawer without it' });
  await waitFor(
    async () => (await main(`return [...document.querySelectorAll('[data-toast-text]')].map((e) => e.textContent)`)).some((t) => t.startsWith('已删除对话「第二段对话」')),
    { what: 'the delete toast' },
  );
});

// Pictures to look at, not to compare: build/screenshots/chat-real-light.png and chat-real-dark.png.
test('the column is pictured at 1280 × 800 in the light and the dark theme', async () => {
  const out = resolve(import.meta.dirname, '..', 'build', 'screenshots');
  mkdirSync(out, { recursive: true });
  await main(`document.activeElement?.blur();`);
  await main(`document.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));`);
  await app.session.switchTo(app.windows.main);
  await app.session.setWindowRect({ width: 1280, height: 800 });
  await waitFor(async () => (await main(`return [innerWidth, innerHeight].join('x')`)) === '1280x800', { what: 'the window at 1280 × 800' });
  for (const theme of ['light', 'dark']) {
    await main(`document.documentElement.setAttribute('data-theme', arguments[0]);`, [theme]);
    await new Promise((r) => setTimeout(r, 400));
    const png = Buffer.from(await app.session.screenshot(), 'base64');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1280, 800]);
    writeFileSync(join(out, `chat-real-${theme}.png`), png);
  }
});
