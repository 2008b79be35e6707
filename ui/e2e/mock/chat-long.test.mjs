// The chat column with long conversations (two of 600 messages) in the browser mock: it opens at
// the end whichever road opens it, draws only what is on screen, keeps what is being read in place
// while scrolling up to the oldest message (also when a message grows before the scroll is reported),
// goes to the end for a new line, shows a streamed reply as the store holds it, and loses no typed
// character. Screenshots under build/screenshots/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { launchChromium, openMockPage, openSeeded } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');

let server;
let browser;
let page;
const problems = [];

const WORDS = '今天下午要把方案再过一遍然后发给老板周五前交报销单记得买牛奶晚上跑步三公里';
const words = (n, shift) => Array.from({ length: n }, (_, i) => WORDS[(i * 7 + shift) % WORDS.length]).join('');

// Replies of one to twenty lines (the longest fold), short questions, and a turn of tool cards now and then.
function conversation(prefix, count) {
  const messages = [];
  for (let i = 0; i < count; i++) {
    const id = `${prefix}${1000 + i}`;
    if (i % 2 === 0) messages.push({ id, role: 'user', text: `第 ${i + 1} 条 ${words(8 + (i % 30), i)}` });
    else if (i % 23 === 0) {
      messages.push({
        id,
        role: 'assistant',
        text: '',
        tool: { status: 'done', name: 'item', turnId: `${prefix}t${i}`, batchTotal: 1, display: { kind: 'todo', action: 'create', title: words(6, i) } },
      });
    } else {
      const lines = 1 + (i % 7 === 0 ? 19 : i % 4);
      messages.push({ id, role: 'assistant', text: `回 ${i + 1}:` + Array.from({ length: lines }, (_, k) => words(20 + ((i + k) % 40), k)).join('\n') });
    }
  }
  return messages;
}

const A = conversation('a', 600);
const B = conversation('b', 600);
const SESSIONS = [
  { id: '101', title: '第一段', updatedAt: Date.now(), messages: A },
  { id: '102', title: '第二段', updatedAt: Date.now() - 60_000, messages: B },
];

before(async () => {
  ({ server, browser, page } = await openMockPage(problems));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function seed(tab) {
  await openSeeded(tab, server.url, (sessions) => {
    localStorage.clear();
    localStorage.setItem('nolt:sessions', JSON.stringify(sessions));
    localStorage.setItem('nolt:events', '[]');
    localStorage.setItem('nolt:todos', '[]');
    localStorage.setItem('nolt:prefs', JSON.stringify({ ftuDone: true }));
  }, SESSIONS);
  await tab.getByTestId('chat-messages').locator('[data-msg]').first().waitFor();
}

/** Waits for a few frames, long enough for rows drawn by a scroll to be measured and settled. */
const frames = (tab, n = 4) =>
  tab.evaluate(
    (n) =>
      new Promise((done) => {
        const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
        step(n);
      }),
    n,
  );

/** The list's distance from its end, the rows drawn, and whether a message shows inside the list. */
const where = (tab, id) =>
  tab.evaluate((id) => {
    const list = document.querySelector('[data-testid="chat-messages"]');
    const box = list.getBoundingClientRect();
    const el = list.querySelector(`[data-msg="${id}"]`);
    const rect = el?.getBoundingClientRect();
    return {
      fromEnd: Math.round(list.scrollHeight - list.scrollTop - list.clientHeight),
      drawn: list.querySelectorAll('[data-msg]').length,
      shows: !!rect && rect.bottom > box.top && rect.top < box.bottom,
    };
  }, id);

/** The orbs inside a part of the page, and how many of their layers are animating. */
const orbs = (tab, selector) =>
  tab.evaluate((selector) => {
    const part = document.querySelector(selector);
    return {
      orbs: part?.querySelectorAll('.halo').length ?? 0,
      moving: document.getAnimations().filter((a) => part?.contains(a.effect?.target ?? null)).length,
    };
  }, selector);

async function assertAtEnd(tab, messages, road) {
  await frames(tab);
  const at = await where(tab, messages.at(-1).id);
  assert.ok(at.fromEnd <= 4, `${road}: ${at.fromEnd} px above the end`);
  assert.ok(at.shows, `${road}: the newest message shows`);
  assert.ok(at.drawn < 120, `${road}: ${at.drawn} of 600 messages drawn`);
}

test('a long conversation opens at its end from the start, the drawer and the phone session list', async () => {
  await seed(page);
  await assertAtEnd(page, A, 'start');
  await page.screenshot({ path: resolve(SHOTS, 'chat-long-end.png') });
  // The rows' orbs hold still (a moving one has its part of the window painted at every frame);
  // the header's orb breathes.
  const list = await orbs(page, '[data-testid="chat-messages"]');
  assert.ok(list.orbs > 0 && list.moving === 0, `the list's orbs: ${JSON.stringify(list)}`);
  assert.ok((await orbs(page, '[data-testid="chat-panel"] header')).moving > 0, "the header's orb breathes");

  await page.getByRole('button', { name: '会话列表' }).click();
  await page.getByTestId('session-drawer').getByRole('button', { name: '第二段' }).click();
  await assertAtEnd(page, B, 'drawer');
  // The closed drawer's focus goes on to the input, not to a message the list would scroll to.
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'chat-input');
  await page.getByRole('button', { name: '会话列表' }).click();
  await page.getByTestId('session-drawer').getByRole('button', { name: '第一段' }).click();
  await assertAtEnd(page, A, 'drawer, back');

  const phone = await launchChromium({ phone: true });
  try {
    const tab = await phone.context.newPage();
    await seed(tab);
    await assertAtEnd(tab, A, 'phone start');
    await tab.getByRole('button', { name: '会话列表' }).tap();
    const rows = await orbs(tab, '[role="dialog"]');
    assert.ok(rows.orbs > 0 && rows.moving === 0, `the session list's orbs: ${JSON.stringify(rows)}`);
    await tab.getByRole('dialog', { name: '会话列表' }).getByText('第二段').tap();
    await assertAtEnd(tab, B, 'phone session list');
  } finally {
    await phone.close();
  }
  assert.deepEqual(problems, []);
});

test('scrolling up reaches the oldest message, and what is being read stays in place as the rows above it are drawn', async () => {
  await seed(page);
  await frames(page);
  let steps = 0;
  for (;;) {
    // Scroll up by most of a screen, note the top row showing, let the rows above it be drawn.
    const before = await page.evaluate(() => {
      const list = document.querySelector('[data-testid="chat-messages"]');
      list.scrollTop = Math.max(0, list.scrollTop - 500);
      const top = list.getBoundingClientRect().top;
      const row = [...list.querySelectorAll('[data-row]')].find((r) => r.getBoundingClientRect().bottom > top + 40);
      return { scrollTop: list.scrollTop, row: row?.dataset.row, at: row && Math.round(row.getBoundingClientRect().top) };
    });
    await frames(page);
    const after = await page.evaluate((key) => {
      const list = document.querySelector('[data-testid="chat-messages"]');
      const row = list.querySelector(`[data-row="${key}"]`);
      return { at: row && Math.round(row.getBoundingClientRect().top), drawn: list.querySelectorAll('[data-msg]').length };
    }, before.row);
    assert.ok(before.row, `step ${steps}: a row shows`);
    assert.ok(Math.abs(after.at - before.at) <= 1, `step ${steps}: row ${before.row} moved from ${before.at} to ${after.at}`);
    assert.ok(after.drawn < 120, `step ${steps}: ${after.drawn} messages drawn`);
    steps += 1;
    if (before.scrollTop === 0) break;
    assert.ok(steps < 400, 'the top is reached');
  }
  const oldest = await where(page, A[0].id);
  assert.ok(oldest.shows, 'the oldest message shows at the top');
  assert.ok(steps > 20, `${steps} steps: the conversation is many screens long`);
  await page.screenshot({ path: resolve(SHOTS, 'chat-long-top.png') });
});

test('a scroll away from the end is kept when a message changes before the scroll is reported', async () => {
  await seed(page);
  await frames(page);
  // In one task: the reader scrolls up, and a message near the end grows (a reply's text coming
  // in) before the scroll event is handed to the page.
  const left = await page.evaluate(() => {
    const list = document.querySelector('[data-testid="chat-messages"]');
    list.scrollTop -= 600;
    const chat = window.__noltStores.chat;
    const { sessions, activeId } = chat.getState();
    chat.setState({
      sessions: sessions.map((s) =>
        s.id !== activeId ? s : { ...s, messages: s.messages.map((m, i) => (i === s.messages.length - 2 ? { ...m, text: `${m.text}\n多出来的一行` } : m)) },
      ),
    });
    return Math.round(list.scrollHeight - list.scrollTop - list.clientHeight);
  });
  await frames(page);
  const at = await where(page, A.at(-1).id);
  assert.ok(left >= 500, `scrolled ${left} px above the end`);
  assert.ok(at.fromEnd >= 500, `the list went back to ${at.fromEnd} px above its end`);
  assert.deepEqual(problems, []);
});

test('a new line while scrolled up goes to the end, its streamed reply reads as stored, and fast typing loses nothing', async () => {
  await seed(page);
  await frames(page);
  await page.evaluate(() => {
    const list = document.querySelector('[data-testid="chat-messages"]');
    list.scrollTop = list.scrollHeight / 2;
  });
  await frames(page);
  assert.ok((await where(page, A.at(-1).id)).fromEnd > 5000, 'scrolled far up');

  // From here on, at every change of the chat, the next frame must show the newest reply's text
  // as the store holds it, with the list at its end.
  await page.evaluate(() => {
    const chat = window.__noltStores.chat;
    window.__stream = { checks: 0, wrong: [] };
    chat.subscribe(() =>
      requestAnimationFrame(() => {
        const s = chat.getState();
        const m = s.sessions.find((x) => x.id === s.activeId).messages.at(-1);
        // The stored conversation's own messages are not the reply.
        if (m.role !== 'assistant' || !m.text || m.id.startsWith('a')) return;
        const list = document.querySelector('[data-testid="chat-messages"]');
        const shown = list.querySelector(`[data-msg="${m.id}"] [data-testid="message-text"]`)?.innerText.replace(/\u00a0/g, '');
        const fromEnd = list.scrollHeight - list.scrollTop - list.clientHeight;
        window.__stream.checks += 1;
        if (shown !== m.text.trim() || fromEnd > 4) window.__stream.wrong.push({ shown, text: m.text, fromEnd });
      }),
    );
  });

  const input = page.getByTestId('chat-input');
  await input.click();
  const typed = '明天下午三点和小王开会 review the plan, 然后 5 点去健身房跑步三公里';
  await page.keyboard.type(typed);
  assert.equal(await input.inputValue(), typed);
  await input.press('Enter');
  await page.getByTestId('user-message').filter({ hasText: typed }).waitFor();
  await page.waitForFunction(() => !window.__noltStores?.chat?.getState().sending, null, { timeout: 20000 });
  await frames(page);
  const stream = await page.evaluate(() => window.__stream);
  assert.deepEqual(stream.wrong, []);
  assert.ok(stream.checks > 3, `${stream.checks} frames of the reply checked`);
  const last = await page.evaluate(() => {
    const s = window.__noltStores.chat.getState();
    return s.sessions.find((x) => x.id === s.activeId).messages.at(-1);
  });
  assert.equal(last.role, 'assistant');
  const end = await where(page, last.id);
  assert.ok(end.fromEnd <= 4 && end.shows, `after the reply: ${end.fromEnd} px above the end`);
  await page.screenshot({ path: resolve(SHOTS, 'chat-long-reply.png') });
  assert.deepEqual(problems, []);
});
