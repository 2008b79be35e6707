// The second start with a year of use (a seeded year of to-dos, events, goals, habits and focus
// sessions, and 500 conversations of 200 messages kept as rows), the schedule page left on its
// list: from the moment the page shows, the to-do list's header never claims the list is empty
// while to-dos are stored, the list never shows before the habits' bar above it, and a to-do
// typed into the quick add at once is kept and stored once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSessions } from '../bench/chatData.mjs';
import { launchApp, QUIET_CARE, startApp, stopApp } from './lib/app.mjs';
import { dbFile, kvListIn, seedKv } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';
import { seedChatRows, seedYear, YEAR_COUNTS } from './lib/yearData.mjs';

const ENTER = '\uE007';
const TITLE = '年度开机交周报';
let app;
let stored;
const main = (script, args) => app.in('main', script, args);

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      // The year has events and to-dos around this hour: quiet hours all day long hold their
      // reminders, so none rings into the start this test watches.
      seedKv(home, { care: { ...QUIET_CARE, quietStart: '00:00', quietEnd: '23:59' } });
      stored = seedYear(home);
      seedChatRows(home, makeSessions());
    },
  });
  // The first start: the list pane is chosen, and remembered for the next start.
  await waitFor(() => main(`return !!document.querySelector('[data-testid="pane-switch"]')`), { what: 'the schedule page', timeoutMs: START_TIMEOUT_MS });
  await app.session.click(await app.session.findElement('[data-testid="pane-switch"] [data-value="list"]'));
  await waitFor(() => main(`return !!document.querySelector('[data-testid="todo-list"] [data-row]')`), { what: 'the list', timeoutMs: START_TIMEOUT_MS });
  await app.stop();
  app = await startApp(app.home);
});

after(() => stopApp(app));

test('the list header reads the stored list or a reading state from the first moment, and a to-do typed at once is stored once', async () => {
  // Every text the header shows from now on, and the one it shows now; every toast shown (one may
  // be pushed out by the next before it is read).
  await main(`
    window.__headers = [];
    window.__toasts = [];
    const note = () => {
      const el = document.querySelector('[data-testid="todo-progress"]');
      const text = el ? el.textContent : null;
      if (text !== null && window.__headers.at(-1) !== text) window.__headers.push(text);
      // The habits' bar sits above the list: a list drawn before it is pushed down a moment later.
      if (document.querySelector('[data-testid="todo-list"] [data-row]') && !document.querySelector('[data-testid="habit-bar"]')) window.__barLate = true;
      for (const toast of document.querySelectorAll('[data-toast-text]'))
        if (!window.__toasts.includes(toast.textContent)) window.__toasts.push(toast.textContent);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);

  const input = await waitFor(() => app.session.findElement('[data-testid="todo-quick-add"]').catch(() => null), {
    what: 'the quick add',
    timeoutMs: START_TIMEOUT_MS,
  });
  await app.session.sendKeys(input, TITLE + ENTER);

  // The header until it counts the stored list: never a count of fewer to-dos than are stored.
  const counted = (header) => /^(\d+) \/ (\d+) 已完成$/.exec(header);
  await waitFor(async () => (await main('return window.__headers')).some((h) => Number(counted(h)?.[2]) >= YEAR_COUNTS.todos), {
    what: 'the header counting the stored list',
    timeoutMs: START_TIMEOUT_MS,
  });
  const headers = await main('return window.__headers');
  assert.equal(await main('return window.__barLate === true'), false, "the list was drawn before the habits' bar above it");
  const claims = headers.filter((h) => counted(h) && Number(counted(h)[2]) < YEAR_COUNTS.todos);
  assert.deepEqual(claims, [], `the header claimed fewer to-dos than the ${YEAR_COUNTS.todos} stored (seen: ${headers.join(' | ')})`);

  const done = stored.todos.filter((t) => t.done).length;
  const real = `${done} / ${YEAR_COUNTS.todos + 1} 已完成`;
  await waitFor(async () => (await main('return window.__headers')).includes(real), { what: `the typed to-do counted: ${real}` }).catch(async (error) => {
    const toasts = await main('return window.__toasts');
    throw new Error(`${error.message}; toasts: ${toasts.join(' | ')}`);
  });

  const db = dbFile(app.home);
  await waitFor(() => kvListIn(db, 'todos').some((t) => t.title === TITLE), { what: 'the typed to-do stored' });
  const toasts = await main('return window.__toasts');
  assert.ok(toasts.some((t) => t.startsWith(`加好了 —— 未安排 ${TITLE}`)), `the usual toast, got: ${toasts.join(' | ')}`);
  assert.equal(await main(`return document.querySelector('[data-testid="todo-quick-add"]').value`), '');
  // Whatever was saved after, the to-do is there once.
  await app.inAsync('main', 'const finish = arguments[arguments.length - 1]; window.__noltStores.schedule.getState().writesSettled().then(() => finish(true));');
  assert.equal(kvListIn(db, 'todos').filter((t) => t.title === TITLE).length, 1);
  assert.equal(kvListIn(db, 'todos').length, YEAR_COUNTS.todos + 1);
});
