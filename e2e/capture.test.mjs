// The capture road in the real app: the global hotkey shows the mini bar on the primary display
// with the keyboard focus, a typed line becomes a to-do in the main window's store and in the
// database, "撤销" moves it to the trash, a line starting with a colon stays in the bar until the
// chat can take it, a bare time and an over-long line are refused and Escape hides the bar. Expected dates come from this test's clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { kvListIn, sqlite } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';
import { focusedTopLevel, typeText, windowByName, windowsByName, xwin, xdo } from './lib/x11.mjs';

// The virtual display of scripts/test.d (1920 × 1080 at scale 1): the bar is centred for its 656
// pixels, with its top at the height divided by 5.5.
const EXPECTED = { x: Math.trunc((1920 - 656) / 2), y: Math.trunc(1080 / 5.5) };

let app;
let db;
let mini;

// Before the page has created the schema the CLI complains on stderr; the poll just tries again.
const sql = (query) => sqlite(db, query, { quiet: true });
const kvList = (key) => kvListIn(db, key, { quiet: true });
const miniValue = () => app.in('mini', `return document.querySelector('[data-testid="mini-input"]').value`);
const miniText = (testid) =>
  app.in('mini', `const el = document.querySelector('[data-testid="${testid}"]'); return el ? el.textContent : null;`);

// Shows the bar with the focus. A bar still showing from the test before may be hiding just now
// (the focus went to the main window, and every focus loss hides it): then it is shown again.
async function showMini() {
  for (let attempt = 0; ; attempt++) {
    if (!xwin(mini).viewable) xdo(app.env, 'key', 'alt+space');
    const shown = await waitFor(() => xwin(mini).viewable && focusedTopLevel(app.env) === mini, {
      what: 'the mini bar shown with the focus',
      timeoutMs: 10000,
    }).catch((error) => (attempt === 2 ? Promise.reject(error) : false));
    if (shown) return;
  }
}

// Where the bar shows, as the settings page sets it; true once the host has taken it.
const setMiniPos = (pos) =>
  app.inAsync(
    'mini',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke('set_mini_pos', { pos: arguments[0] }).then(() => done(true), (e) => done(String(e)));`,
    [pos],
  );

// Types `typed` after what the line already holds; the line then reads `line`.
async function typeLine(line, typed = line) {
  typeText(app.env, typed);
  await waitFor(async () => (await miniValue()) === line, { what: `the line ${line}` }).catch(async (error) => {
    throw new Error(`${error.message}; the line holds ${JSON.stringify(await miniValue())}`);
  });
}

before(async () => {
  app = await launchApp();
  db = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'nolt.db');
  await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="app-root"]')`), { what: 'the main page', timeoutMs: START_TIMEOUT_MS });
  await waitFor(() => app.in('mini', `return !!document.querySelector('[data-testid="mini-input"]')`), { what: 'the mini bar page', timeoutMs: START_TIMEOUT_MS });
  // The schedule has been read (and its first documents written) before captures are taken.
  await waitFor(() => sql(`select count(*) from kv where key = 'todos'`) === '1', { what: 'the schedule on disk', timeoutMs: START_TIMEOUT_MS });
  mini = windowByName(app.env, 'Nolt 迷你条');
  // Lines said in the mini bar are recorded where the main window receives them.
  await app.in('main', `window.__said = []; window.__NOLT_INTERNALS__.listen('nolt://say', (e) => window.__said.push([e.payload, e.source]));`);
});

after(() => stopApp(app));

test('the hotkey shows the mini bar at its place on the primary display, with the focus', async () => {
  assert.equal(xwin(mini).viewable, false, 'the mini bar starts hidden');
  xdo(app.env, 'key', 'alt+space');
  await waitFor(() => xwin(mini).viewable, { what: 'the mini bar to show' });
  const at = xwin(mini);
  assert.deepEqual({ x: at.x, y: at.y }, EXPECTED);
  await waitFor(() => focusedTopLevel(app.env) === mini, { what: 'the mini bar to have the focus' });
  await waitFor(() => app.in('mini', `return document.activeElement?.dataset.testid === 'mini-input'`), {
    what: 'the input to have the focus',
  });
});

test('a typed line becomes a to-do from the mini bar, confirmed with its date and title; "撤销" trashes it', async () => {
  await showMini();
  await typeLine('明天3点交周报');
  xdo(app.env, 'key', 'Return');

  const due = new Date();
  due.setDate(due.getDate() + 1);
  due.setHours(15, 0, 0, 0);
  const expected = `加好了 —— ${due.getMonth() + 1}月${due.getDate()}日 15:00 交周报`;
  await waitFor(async () => (await miniText('mini-added-text')) === expected, { what: expected });

  const stored = kvList('todos').filter((t) => t.title === '交周报');
  assert.equal(stored.length, 1);
  assert.equal(stored[0].source.kind, 'mini');
  assert.equal(Date.parse(stored[0].dueAt), due.getTime());

  await app.in('mini', `[...document.querySelectorAll('[data-testid="mini-added"] button')].find((b) => b.textContent === '撤销').click()`);
  await waitFor(() => kvList('trash').some((t) => t.id === stored[0].id), { what: 'the to-do in the trash' });
  assert.equal(kvList('todos').some((t) => t.id === stored[0].id), false);
  assert.equal(await miniValue(), '交周报');
  assert.equal(await miniText('mini-added'), null);
});

test('"改一下" changes the stored to-do instead of adding a second one', async () => {
  await showMini();
  xdo(app.env, 'key', 'ctrl+a', 'BackSpace');
  await waitFor(async () => (await miniValue()) === '', { what: 'an empty line' });
  await typeLine('后天9点交月报');
  xdo(app.env, 'key', 'Return');
  await waitFor(async () => (await miniText('mini-added-text'))?.endsWith(' 交月报'), { what: 'the card' });
  const [first] = kvList('todos').filter((t) => t.title === '交月报');
  await app.in('mini', `[...document.querySelectorAll('[data-testid="mini-added"] button')].find((b) => b.textContent === '改一下').click()`);
  await waitFor(async () => (await miniValue()) === '交月报', { what: 'the title back in the line' });
  // Changed in place: a line emptied on the way would end the change.
  xdo(app.env, 'key', 'End', 'BackSpace', 'BackSpace');
  await waitFor(async () => (await miniValue()) === '交', { what: 'the title cut back' });
  await typeLine('交季度月报', '季度月报');
  xdo(app.env, 'key', 'Return');
  await waitFor(async () => (await miniText('mini-added-text'))?.endsWith(' 交季度月报'), { what: 'the card of the change' });
  await waitFor(() => kvList('todos').some((t) => t.id === first.id && t.title === '交季度月报'), { what: 'the change on disk' });
  const stored = kvList('todos').filter((t) => t.title === '交月报' || t.title === '交季度月报');
  assert.deepEqual(stored.map((t) => [t.id, t.title, t.dueAt]), [[first.id, '交季度月报', first.dueAt]]);
});

test('a bare time is refused with its notice and adds nothing', async () => {
  await showMini();
  xdo(app.env, 'key', 'ctrl+a', 'BackSpace');
  await waitFor(async () => (await miniValue()) === '', { what: 'an empty line' });
  await typeLine('明天3点');
  const before = sql(`select value from kv where key = 'todos'`);
  xdo(app.env, 'key', 'Return');
  await waitFor(async () => (await miniText('mini-reject')) === '这条只有时间,没说要做什么', { what: 'the refusal' });
  assert.equal(sql(`select value from kv where key = 'todos'`), before);
});

test('Escape clears the line, closes the card, then hides the bar', async () => {
  await showMini();
  xdo(app.env, 'key', 'Escape');
  await waitFor(async () => (await miniValue()) === '', { what: 'the line to be cleared' });
  assert.equal(xwin(mini).viewable, true);
  await typeLine('买牛奶');
  xdo(app.env, 'key', 'Return');
  await waitFor(async () => (await miniText('mini-added-text')) === '加好了 —— 未安排 买牛奶', { what: 'the card' });
  xdo(app.env, 'key', 'Escape');
  await waitFor(async () => (await miniText('mini-added')) === null, { what: 'the card to close' });
  assert.equal(xwin(mini).viewable, true);
  xdo(app.env, 'key', 'Escape');
  await waitFor(() => !xwin(mini).viewable, { what: 'the bar to hide' });
});

test('a line starting with a colon reaches the main window', async () => {
  await showMini();
  xdo(app.env, 'key', 'ctrl+a', 'BackSpace');
  await waitFor(async () => (await miniValue()) === '', { what: 'an empty line' });
  await typeLine('：明天开会');
  xdo(app.env, 'key', 'Return');
  await waitFor(async () => (await app.in('main', 'return window.__said')).length === 1, { what: 'the line in the main window' });
  assert.deepEqual(await app.in('main', 'return window.__said'), [['明天开会', 'mini']]);
});

test('a line over 200 characters is refused with the reason and stays in the bar', async () => {
  await showMini();
  const line = '整理' + '资料'.repeat(104);
  // Typed through the page: xdotool would need minutes for 210 CJK characters.
  await app.in(
    'mini',
    `const el = document.querySelector('[data-testid="mini-input"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, ${JSON.stringify(line)});
     el.dispatchEvent(new Event('input', { bubbles: true }));
     el.focus();`,
  );
  await waitFor(async () => (await miniValue()) === line, { what: 'the long line' });
  const before = sql(`select value from kv where key = 'todos'`);
  xdo(app.env, 'key', 'Return');
  await waitFor(async () => (await miniText('mini-reject')) === '没记上 —— 标题太长了,最多 200 字', { what: 'the reason' });
  assert.equal(await miniValue(), line);
  assert.equal(sql(`select value from kv where key = 'todos'`), before);
});

test('the centred placement puts the bar in the middle of the display', async () => {
  assert.equal(await setMiniPos('center'), true);
  if (xwin(mini).viewable) xdo(app.env, 'key', 'alt+space');
  await waitFor(() => !xwin(mini).viewable, { what: 'the bar hidden' });
  xdo(app.env, 'key', 'alt+space');
  await waitFor(() => xwin(mini).viewable, { what: 'the bar to show' });
  const at = xwin(mini);
  assert.deepEqual({ x: at.x, y: at.y }, { x: EXPECTED.x, y: Math.trunc((1080 - 140) / 2) });
  assert.equal(await setMiniPos('top'), true);
});

test('the hotkey hides the bar while it shows', async () => {
  await showMini();
  xdo(app.env, 'key', 'alt+space');
  await waitFor(() => !xwin(mini).viewable, { what: 'the bar to hide' });
});

test('the focus moving to another window right after the hotkey showed the bar hides it', async (t) => {
  const other = spawn('xmessage', ['-title', 'another program', 'x'], { env: app.env, stdio: 'ignore' });
  t.after(() => other.kill());
  const otherId = await waitFor(() => windowsByName(app.env, 'another program')[0] ?? null, { what: 'the other window' });
  if (xwin(mini).viewable) xdo(app.env, 'key', 'alt+space');
  await waitFor(() => !xwin(mini).viewable, { what: 'the bar hidden' });
  xdo(app.env, 'key', 'alt+space');
  await waitFor(() => focusedTopLevel(app.env) === mini, { what: 'the mini bar to have the focus' });
  // At once: no grace period after showing, the key grab's own focus changes never reach the page.
  xdo(app.env, 'windowfocus', String(otherId));
  await waitFor(() => !xwin(mini).viewable, { what: 'the bar to hide' });
});
