// Tool cards in the real app's chat column, seeded into nolt.db before the start: collapsed cards
// with long titles and long times, an undone deletion, a batch with its rows open and a short card,
// measured at the narrowest, the default and the widest column. Every title keeps a readable width
// (or shows whole), no button, label or time runs out of its card or the window, and the message
// list never scrolls sideways. Light and dark pictures under build/screenshots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { mainAt1280, pictureMain } from './lib/pictures.mjs';
import { seedKv } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

const LONG = '季度复盘会议 —— 和产品、设计、研发三组一起过一遍本季度的目标与结果';
const LONG_TIME = '12月20日 周日 14:00 – 15:30';

const user = (id, text) => ({ id, role: 'user', text });
const reply = (id, text) => ({ id, role: 'assistant', text });
const card = (id, turnId, display, extra = {}) => ({
  id,
  role: 'assistant',
  text: '',
  tool: { status: 'done', name: 'item', turnId, batchTotal: 1, display, ...extra },
});

const MESSAGES = [
  user('201', '周日下午两点到三点半开季度复盘会议,在三楼大会议室'),
  reply('202', '排好了。'),
  card('203', '202', {
    kind: 'event',
    action: 'create',
    title: '季度复盘会议',
    time: LONG_TIME,
    place: '三楼大会议室',
    undo: { kind: 'event', id: 'e9001', op: 'remove' },
  }),
  user('204', '把上周那个长会删了'),
  reply('205', '删了。'),
  card(
    '206',
    '205',
    {
      kind: 'event',
      action: 'delete',
      title: LONG,
      time: LONG_TIME,
      place: '三楼大会议室',
      undo: { kind: 'event', id: 'e9002', op: 'recreate', patch: { title: LONG } },
    },
    { undone: true },
  ),
  user('207', '再记两件事'),
  reply('208', '都记下了。'),
  // The batch's rows are open by the user's own choice on its first card.
  card('209', '208', { kind: 'todo', action: 'create', title: LONG, time: LONG_TIME, undo: { kind: 'todo', id: 't9001', op: 'remove' } }, { batchTotal: 2, open: true }),
  card('210', '208', { kind: 'todo', action: 'create', title: '交房租', time: '12月21日 周一 09:00', undo: { kind: 'todo', id: 't9002', op: 'remove' } }, { batchTotal: 2 }),
  user('211', '明早喝水'),
  reply('212', '好。'),
  card('213', '212', { kind: 'todo', action: 'create', title: '喝水', time: '9:00', undo: { kind: 'todo', id: 't9003', op: 'remove' } }),
  user('214', '好的,谢谢'),
];

let app;
const main = (script, args) => app.in('main', script, args);

before(async () => {
  app = await launchApp({
    prepare: (home) => seedKv(home, { events: [], todos: [], sessions: [{ id: 's1', title: '今天', messages: MESSAGES }] }),
  });
  await mainAt1280(app);
});

after(() => stopApp(app));

async function chatAt(width) {
  await main(`localStorage.setItem('nolt:chatWidth', String(arguments[0])); location.reload(); return true;`, [width]);
  let seen = null;
  await waitFor(
    async () => {
      seen = await main(
        `const panel = document.querySelector('[data-testid="chat-panel"]');
         return { width: panel ? Math.round(panel.getBoundingClientRect().width) : 0,
           slim: document.querySelectorAll('[data-testid="tool-card-slim"]').length, rows: document.querySelectorAll('[data-testid="batch-row"]').length };`,
      );
      return Math.abs(seen.width - width) <= 2 && seen.slim === 3 && seen.rows === 2;
    },
    { what: `the chat column ${width} px wide with its cards`, timeoutMs: 30000 },
  ).catch((error) => {
    throw new Error(`${error.message}; seen ${JSON.stringify(seen)}`);
  });
}

// Everything found wrong with the cards as drawn, one line each.
const LAYOUT_FAULTS = `
  const faults = [];
  const list = document.querySelector('[data-testid="chat-messages"]');
  if (list.scrollWidth > list.clientWidth + 1) faults.push('the list scrolls sideways by ' + (list.scrollWidth - list.clientWidth) + ' px');
  for (const box of document.querySelectorAll('[data-testid="tool-card-slim"], [data-testid="batch-row"]')) {
    const outer = box.getBoundingClientRect();
    const title = box.querySelector('[data-card-title]');
    const name = title ? title.textContent : box.textContent;
    if (!title) { faults.push('no title in ' + name); continue; }
    const whole = title.scrollWidth <= title.clientWidth + 1;
    const em = parseFloat(getComputedStyle(title).fontSize);
    const width = title.getBoundingClientRect().width;
    if (!whole && width < 6 * em) faults.push(name + ': title ' + Math.round(width) + ' px');
    for (const el of box.querySelectorAll('*')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.right > outer.right + 0.5 || r.left < outer.left - 0.5 || r.right > innerWidth) faults.push(name + ': ' + (el.textContent || el.tagName) + ' runs out by ' + Math.round(r.right - Math.min(outer.right, innerWidth)) + ' px');
    }
    for (const b of box.querySelectorAll('button')) {
      if (b.scrollWidth > b.clientWidth + 1) faults.push(name + ': the label ' + b.textContent + ' is cut');
    }
  }
  return faults;`;

const cardTexts = () => main(`return [...document.querySelectorAll('[data-testid="tool-card-slim"], [data-testid="batch-row"]')].map((c) => c.innerText.replace(/\\s+/g, ' '))`);

test('collapsed cards and batch rows keep their titles and buttons inside the column at every chat width', async () => {
  for (const width of [320, 424, 560]) {
    await chatAt(width);
    assert.deepEqual(await main(LAYOUT_FAULTS), [], `at ${width} px`);
    const texts = await cardTexts();
    assert.ok(texts.some((t) => t.includes('已撤销')), texts.join(' | '));
    for (const part of ['季度复盘会议', LONG_TIME, '展开', '撤销']) assert.ok(texts[0].includes(part), `${part} in ${texts[0]} at ${width} px`);
    // A short card stays on one line.
    const short = await main(
      `const c = [...document.querySelectorAll('[data-testid="tool-card-slim"]')].find((e) => e.textContent.includes('喝水'));
       return c.getBoundingClientRect().height;`,
    );
    assert.ok(short < 40, `the short card is ${short} px high at ${width} px`);
  }
});

test('the cards are pictured at the narrowest column, light and dark', async () => {
  await chatAt(320);
  await main(`document.querySelector('[data-testid="chat-messages"]').scrollTop = 1e6;`);
  await pictureMain(app, 'chat-cards-narrow');
});
