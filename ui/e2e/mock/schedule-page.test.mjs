// The schedule page in the browser mock: where the detail goes at each window width, the chat
// column's collapse and its divider's bounds, a damaged stored width, and pictures of the day,
// week and month views and the open right-click menu in both themes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { openMockPage, openSeeded } from '../lib.mjs';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');
let server;
let browser;
let page;
const problems = [];

// The rows are built in the page, so that their times are the browser's local times.
function seeds() {
  const at = (dayOffset, hour, minute = 0) => {
    const d = new Date();
    d.setDate(d.getDate() + dayOffset);
    d.setHours(hour, minute, 0, 0);
    return d.toISOString();
  };
  const event = (id, title, fields) => ({ id, title, remindBeforeMin: 15, repeat: 'none', activity: [], ...fields });
  const todo = (id, title, fields = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...fields });

  const EVENTS = [
    event('e1', '产品评审', { startAt: at(0, 9), endAt: at(0, 10, 30), location: '三楼会议室' }),
    event('e2', '和设计对稿', { startAt: at(0, 9, 30), endAt: at(0, 10, 15) }),
    event('e3', '站会', { startAt: at(-20, 11), endAt: at(-20, 11, 15), repeat: 'daily' }),
    event('e4', '健身', { startAt: at(-7, 19), endAt: at(-7, 20), repeat: 'weekly' }),
    event('e5', '妈妈生日', { startAt: at(0, 0), allDay: true }),
    event('e6', '牙医复诊', { startAt: at(2, 15), endAt: at(2, 16) }),
  ];
  const TODOS = [
    todo('t1', '交季度报表', { dueAt: at(0, 17), priority: 'high' }),
    todo('t2', '买牛奶', { dueAt: at(0, 0), allDay: true }),
    todo('t3', '回复房东', { dueAt: at(-1, 18) }),
    todo('t4', '整理照片', { dueAt: at(3, 10) }),
  ];
  const SLOTS = [{ id: 'x1', todoId: 't4', startAt: at(0, 14), endAt: at(0, 15, 30), by: 'manual' }];
  const SESSIONS = [
    {
      id: 's1',
      title: '对话',
      createdAt: at(0, 8),
      updatedAt: at(0, 8),
      messages: [
        { id: '101', role: 'user', text: '下午四点约了客户电话' },
        { id: '102', role: 'assistant', text: '记一下?', draft: { kind: 'event', title: '客户电话', startAt: at(0, 16), endAt: at(0, 16, 30) }, draftState: 'pending' },
      ],
    },
  ];
  return { EVENTS, TODOS, SLOTS, SESSIONS };
}

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  ({ server, browser, page } = await openMockPage(problems));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function freshPage({ chatWidth = null, width = 1500 } = {}) {
  await page.setViewportSize({ width, height: 800 });
  await openSeeded(page, server.url,
    ({ source, chatWidth }) => {
      const { EVENTS, TODOS, SLOTS, SESSIONS } = new Function(`${source}; return seeds();`)();
      localStorage.clear();
      localStorage.setItem('nolt:events', JSON.stringify(EVENTS));
      localStorage.setItem('nolt:todos', JSON.stringify(TODOS));
      localStorage.setItem('nolt:slots', JSON.stringify(SLOTS));
      localStorage.setItem('nolt:sessions', JSON.stringify(SESSIONS));
      localStorage.setItem('nolt:pane', 'cal');
      if (chatWidth !== null) localStorage.setItem('nolt:chatWidth', chatWidth);
    },
    { source: seeds.toString(), chatWidth },
  );
  await page.locator('[data-block="event"][data-event-id="e1"]').waitFor();
}

const widthOf = (testId) => page.getByTestId(testId).evaluate((el) => Math.round(el.getBoundingClientRect().width));

test('a stored chat width that is no number reads as 424; the divider stops at its bounds and a double click gives 340', async () => {
  await freshPage({ chatWidth: 'wide' });
  assert.equal(await widthOf('chat-column'), 424);
  const divider = page.getByTestId('chat-divider');
  const box = await divider.boundingBox();
  const y = box.y + box.height / 2;
  const dragBy = async (dx) => {
    const start = await divider.boundingBox();
    await page.mouse.move(start.x + 2, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(start.x + 2 + (dx * i) / 10, y);
    await page.mouse.up();
  };
  await dragBy(-700);
  assert.equal(await widthOf('chat-column'), 560);
  assert.equal(await page.evaluate(() => localStorage.getItem('nolt:chatWidth')), '560');
  await dragBy(700);
  assert.equal(await widthOf('chat-column'), 320);
  await divider.dblclick();
  assert.equal(await widthOf('chat-column'), 340);
  assert.equal(await page.evaluate(() => localStorage.getItem('nolt:chatWidth')), '340');

});

test('below 800 px the chat collapses without its divider; wider again it has its stored width', async () => {
  await freshPage({ chatWidth: '500' });
  assert.equal(await widthOf('chat-column'), 500);
  await page.setViewportSize({ width: 780, height: 800 });
  await page.waitForFunction(() => document.querySelector('[data-testid="chat-column"]').getBoundingClientRect().width === 46);
  assert.equal(await page.getByTestId('chat-divider').count(), 0);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForFunction(() => document.querySelector('[data-testid="chat-column"]').getBoundingClientRect().width === 500);
  assert.equal(await page.getByTestId('chat-divider').count(), 1);
});

test('the detail shows as a column from 1400 px, as a layer over the chat from 1100 px, and instead of the page below', async () => {
  for (const [width, place] of [
    [1500, 'detail-column'],
    [1200, 'detail-layer'],
    [1000, 'detail-page'],
  ]) {
    await freshPage({ width });
    await page.locator('[data-block="event"][data-event-id="e6"], [data-block="event"][data-event-id="e1"]').first().click();
    await page.getByTestId(place).waitFor();
    assert.equal(await page.getByTestId('schedule-page').count(), place === 'detail-page' ? 0 : 1, `page beside the detail at ${width}`);
    if (place === 'detail-layer') assert.equal(await widthOf('detail-layer'), 360);
    if (place === 'detail-column') assert.equal(await widthOf('detail-column'), 424);
    await page.keyboard.press('Escape');
    await page.getByTestId('schedule-page').waitFor();
    assert.equal(await page.getByTestId(place).count(), 0);
  }
});

test('pictures: day, week, month and the open menu, light and dark, 1280 × 800', async () => {
  await freshPage({ width: 1280 });
  const shoot = async (name) => {
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.waitForTimeout(100);
      await page.screenshot({ path: resolve(SHOTS, `calendar-${name}-${theme}.png`) });
    }
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  };
  // The day: two overlapping events side by side, the slot, the pending draft and the strip.
  const lanes = await page.locator('[data-event-id="e1"], [data-event-id="e2"]').evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().width)));
  assert.ok(Math.abs(lanes[0] - lanes[1]) <= 1, `two lanes of one width: ${lanes}`);
  await page.locator('[data-block="slot"]').waitFor();
  await page.locator('[data-block="draft"]').waitFor();
  assert.deepEqual(await page.locator('[data-chip]').evaluateAll((els) => els.map((el) => el.dataset.chipKind)), ['overdue', 'todo', 'allday']);
  await shoot('day');

  await page.locator('[data-event-id="e1"]').click({ button: 'right' });
  await page.locator('[data-ctx-menu="event"]').waitFor();
  await page.locator('[data-ctx-menu] [data-field="time"]').first().click();
  await page.locator('[data-time-pop]').waitFor();
  await shoot('menu');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('[data-time-pop]').count(), 0);
  assert.equal(await page.locator('[data-ctx-menu]').count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('[data-ctx-menu]').count(), 0);

  await page.getByTestId('mode-switch').getByText('周').click();
  await page.getByTestId('week-view').waitFor();
  assert.equal(await page.getByTestId('span-title').textContent(), '本周');
  await shoot('week');
  await page.getByTestId('mode-switch').getByText('月').click();
  await page.getByTestId('month-view').waitFor();
  assert.equal(await page.locator('[data-dense-bar]').count() > 0, true);
  await shoot('month');
  assert.deepEqual(problems, []);
});

test('a block moved or stretched in the day view stays in its lane and follows the pointer by quarter hours', async () => {
  await freshPage();
  const block = page.locator('[data-event-id="e1"]');
  const hourH = Number(await page.locator('[data-testid="day-view"] [data-drop-hourh]').getAttribute('data-drop-hourh'));
  const centre = async () => {
    const b = await block.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2, height: b.height };
  };
  const before = await centre();
  const press = async (x, y, dy, check) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(x, y + (dy * i) / 10);
    await check();
    // Back where it started: nothing changes.
    await page.mouse.move(x, y);
    await page.mouse.up();
  };
  // Moved down an hour: the whole block, in its lane.
  await press(before.x, before.y, hourH, async () => {
    const now = await centre();
    assert.ok(Math.abs(now.x - before.x) <= 1 && Math.abs(now.y - (before.y + hourH)) <= 1, `moved to ${now.x},${now.y} from ${before.x},${before.y}`);
  });
  // Its start stretched half an hour earlier: the top goes up, the bottom stays.
  const edge = await page.locator('[data-event-id="e1"] [data-edge="start"]').boundingBox();
  await press(edge.x + edge.width / 2, edge.y + edge.height / 2, -hourH / 2, async () => {
    const now = await centre();
    assert.ok(Math.abs(now.x - before.x) <= 1 && Math.abs(now.y - (before.y - hourH / 4)) <= 1, `stretched to ${now.x},${now.y} from ${before.x},${before.y}`);
    assert.ok(now.height > before.height + hourH / 2 - 1, `stretched to ${now.height} high`);
  });
  const after = await centre();
  assert.ok(Math.abs(after.y - before.y) <= 1 && Math.abs(after.height - before.height) <= 1, 'put back where it was');
  assert.deepEqual(problems, []);
});
