// The main window's pages in the browser mock: picks by Ctrl and Shift clicks, the drop place
// while a row is dragged, the time and priority popovers, Escape, the draft card, and the phone
// layout on a touch screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { buildDraftCardProbe, buildMarkdownProbe } from '../probe/build.mjs';
import { launchChromium, openMockPage, openSeeded, storedAfterSaves } from '../lib.mjs';

let server;
let browser;
let page;
let draftProbe;
let markdownProbe;
const problems = [];

const day = (offset, hour, minute = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
};
const todo = (id, title, fields = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...fields });
const SEEDED = [
  todo('i4', '整理照片'),
  todo('i3', '买牛奶', { dueAt: day(1, 10) }),
  todo('i2', '写周报', { dueAt: day(1, 9) }),
  todo('i1', '回邮件', { dueAt: day(1, 8) }),
  todo('i5', '等报价回复', { stage: 'waiting' }),
];

before(async () => {
  draftProbe = await buildDraftCardProbe();
  markdownProbe = await buildMarkdownProbe();
  ({ server, browser, page } = await openMockPage(problems));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The list pane over these to-dos only, shown once the row `first` is drawn.
async function freshList(todos = SEEDED, first = 'i4') {
  await openSeeded(page, server.url, (todos) => {
    localStorage.clear();
    localStorage.setItem('nolt:todos', JSON.stringify(todos));
    localStorage.setItem('nolt:events', '[]');
    localStorage.setItem('nolt:pane', 'list');
  }, todos);
  await page.locator(`[data-row="${first}"]`).waitFor();
}

const rows = (bucket) => page.locator(`[data-drop-bucket="${bucket}"] [data-row]`).evaluateAll((els) => els.map((el) => el.dataset.row));
const toastText = () => page.locator('[data-toast-text]').allTextContents();

test('Ctrl and Shift clicks pick rows, a click on empty space and Escape let go', async () => {
  await freshList();
  assert.deepEqual(await rows('open'), ['i1', 'i2', 'i3', 'i4']);
  await page.locator('[data-row="i1"]').click({ modifiers: ['Control'] });
  await page.locator('[data-row="i3"]').click({ modifiers: ['Control'] });
  assert.equal(await page.getByTestId('pickbar-n').textContent(), '2');
  await page.locator('[data-row="i4"]').click({ modifiers: ['Shift'] });
  assert.deepEqual(await page.locator('[data-picked="1"]').evaluateAll((els) => els.map((el) => el.dataset.row)), ['i3', 'i4']);
  // The range keeps its start: from i3 back up to i1.
  await page.locator('[data-row="i1"]').click({ modifiers: ['Shift'] });
  assert.deepEqual(await page.locator('[data-picked="1"]').evaluateAll((els) => els.map((el) => el.dataset.row)), ['i1', 'i2', 'i3']);
  assert.equal(await page.getByTestId('pickbar').textContent().then((t) => t.includes('Ctrl 点加减 · Shift 点连选 · 点空白处或 Esc 退出')), true);

  const list = await page.getByTestId('todo-list').boundingBox();
  await page.mouse.click(list.x + 200, list.y + list.height - 80);
  assert.equal(await page.getByTestId('pickbar').count(), 0);

  await page.locator('[data-row="i2"]').click({ modifiers: ['Control'] });
  await page.keyboard.press('Escape');
  assert.equal(await page.getByTestId('pickbar').count(), 0);
  assert.deepEqual(problems, []);
});

test('a dragged row shows the drop place under the pointer and lands there', async () => {
  await freshList();
  const from = await page.locator('[data-row="i4"]').boundingBox();
  const onto = await page.locator('[data-row="i2"]').boundingBox();
  await page.mouse.move(from.x + 60, from.y + from.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + 60, from.y + from.height / 2 + ((onto.y + 6 - from.y - from.height / 2) * i) / 10);
  await page.getByTestId('drag-slot').waitFor();
  // The lifted row follows the pointer: it stands where it started, moved by as much as the pointer.
  const lifted = await page.locator('[data-row="i4"] > div').boundingBox();
  assert.ok(Math.abs(lifted.x - from.x) <= 1 && Math.abs(lifted.y - (onto.y + 6 - from.height / 2)) <= 1, `the lifted row at ${lifted.x},${lifted.y}`);
  assert.equal(await page.locator('[data-drop-bucket="open"]').getAttribute('data-incoming'), '1');
  assert.match(await page.locator('[data-drop-bucket="open"] [data-bucket-header]').textContent(), /放这儿/);
  // The drop place stands before the row under the pointer.
  const slotBefore = await page.getByTestId('drag-slot').evaluate((slot) => slot.nextElementSibling?.dataset.row);
  assert.equal(slotBefore, 'i2');
  await page.mouse.up();
  await page.getByTestId('drag-slot').waitFor({ state: 'detached' });
  assert.deepEqual(await rows('open'), ['i1', 'i4', 'i2', 'i3']);
  const stored = await storedAfterSaves(page, 'todos');
  const ranked = stored.filter((t) => typeof t.manualRank === 'number').sort((a, b) => a.manualRank - b.manualRank).map((t) => t.id);
  assert.deepEqual(ranked, ['i1', 'i4', 'i2', 'i3']);
});

test('the time popover writes each pick and reports it when it closes; the priority menu sets the priority', async () => {
  await freshList();
  await page.locator('[data-time-chip="i4"]').click();
  const pop = page.locator('[data-time-inline]');
  await pop.waitFor();
  assert.equal(await pop.getByRole('button', { name: '1 小时' }).isDisabled(), true);
  // The day after tomorrow, in the page's own zone.
  const { key, month, date } = await page.evaluate(() => {
    const d = new Date();
    d.setDate(d.getDate() + 2);
    const pad = (n) => String(n).padStart(2, '0');
    return { key: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, month: d.getMonth() + 1, date: d.getDate() };
  });
  if ((await pop.locator(`[data-day="${key}"]`).count()) === 0) await pop.getByTitle('下个月').click();
  await pop.locator(`[data-day="${key}"]`).click();
  await page.keyboard.press('Escape');
  await pop.waitFor({ state: 'detached' });
  const said = `「整理照片」放到 ${month}月${date}日,没定时刻`;
  assert.ok((await toastText()).some((t) => t.startsWith(said)), `${said} in ${await toastText()}`);
  const t = (await storedAfterSaves(page, 'todos')).find((t) => t.id === 'i4');
  const stored = { allDay: t.allDay, date: new Date(t.dueAt).getDate(), clock: new Date(t.dueAt).toTimeString().slice(0, 5) };
  assert.deepEqual(stored, { allDay: true, date, clock: '00:00' });

  await page.locator('[data-row="i3"]').getByTitle('优先级 中').click();
  const menu = page.locator('[data-priority-menu]');
  await menu.getByRole('option', { name: '高' }).click();
  await menu.waitFor({ state: 'detached' });
  await page.locator('[data-row="i3"]').getByTitle('优先级 高').waitFor();
});

test('the draft card: a guessed time opens the form highlighted, Enter confirms it, Escape dismisses the other', async () => {
  await page.goto(server.url);
  await page.getByTestId('app-root').waitFor();
  await page.addScriptTag({ content: draftProbe });
  const guessed = page.locator('[data-probe-line="3点开会"]');
  await guessed.getByTestId('draft-form').waitFor();
  assert.equal(await guessed.getByText('请确认高亮字段').count(), 1);
  assert.deepEqual(await guessed.locator('[data-guessed="1"]').evaluateAll((els) => els.map((el) => el.dataset.field)), ['date', 'clock']);
  await guessed.locator('[data-field="title"]').fill('开周会');
  await guessed.locator('[data-field="title"]').press('Enter');
  await guessed.getByTestId('draft-decided').waitFor();
  assert.match(await guessed.textContent(), /开周会.*已采纳/);

  const said = page.locator('[data-probe-line="明天下午3点到4点在三楼开会"]');
  assert.equal(await said.getByTestId('draft-form').count(), 0);
  assert.match(await said.getByTestId('draft-summary').textContent(), /15:00–16:00/);
  await said.getByTestId('draft-edit').click();
  await said.locator('[data-field="place"]').press('Escape');
  await said.getByTestId('draft-decided').waitFor();
  assert.match(await said.textContent(), /已忽略/);

  const decisions = await page.evaluate(() => window.__draftDecisions);
  assert.deepEqual(decisions.map((d) => [d.line, d.state]), [['3点开会', 'accepted'], ['明天下午3点到4点在三楼开会', 'dismissed']]);
  assert.equal(decisions[0].final.title, '开周会');
  assert.equal('ambiguous' in decisions[0].final, false);
});

test('MarkdownView draws every block kind as text, with tables in a CJK monospace font', async () => {
  await page.goto(server.url);
  await page.getByTestId('app-root').waitFor();
  await page.addScriptTag({ content: markdownProbe });
  const view = page.locator('#markdown-probe [data-markdown]');
  await view.waitFor();
  const kinds = await view.locator(':scope > [data-md]').evaluateAll((els) => els.map((el) => el.dataset.md + (el.dataset.level ?? '') + (el.dataset.ordered ?? '')));
  assert.deepEqual(kinds, ['h1', 'h2', 'h3', 'quote', 'list1', 'list', 'table', 'fence', 'p']);
  assert.deepEqual(await view.locator('[data-md="h"]').evaluateAll((els) => els.map((el) => el.tagName)), ['H4', 'H5', 'H6']);
  assert.equal(await view.locator('[data-md="url"]').textContent(), '(https://docs.example.com/plans/q1.pdf)');
  assert.equal(await view.locator('a, b, img, script').count(), 0);
  assert.equal(await view.locator('[data-md="p"]').last().textContent(), '<b>不是粗体</b>');
  assert.equal(await view.locator('[data-md="attach"]').textContent(), '报价单.pdf(已不在附件区)');
  assert.equal(await view.locator('[data-md="table"] figcaption').textContent(), '表格,2 行 —— 按列对齐的纯文字');
  // Each CJK character takes exactly two Latin columns, so the columns line up.
  const widths = await view.locator('[data-md="table"] pre').evaluate((pre) => {
    const probe = (text) => {
      const span = document.createElement('span');
      span.textContent = text;
      pre.appendChild(span);
      const width = span.getBoundingClientRect().width;
      span.remove();
      return width;
    };
    return [probe('官网'), probe('abcd')];
  });
  assert.ok(Math.abs(widths[0] - widths[1]) < 0.5, `官网 ${widths[0]} px against abcd ${widths[1]} px`);
  assert.deepEqual(
    (await view.locator('[data-md="table"] pre').textContent()).split('\n'),
    ['| 项目 | 负责 |', '| ---- | ---- |', '| 官网 | ab   |'],
  );
});

test('on a phone-sized touch screen the page shows the phone layout with its three tabs', async () => {
  const phone = await launchChromium({ phone: true });
  try {
    const tab = await phone.context.newPage();
    await tab.goto(server.url);
    await tab.getByTestId('phone-shell').waitFor();
    assert.equal(await tab.getByTestId('nav-rail').count(), 0);
    assert.deepEqual(await tab.locator('[data-testid^="tab-"]').allTextContents(), ['对话', '日程', '我的']);
    assert.equal(await tab.getByTestId('tab-chat').getAttribute('aria-current'), 'page');
    await tab.getByTestId('tab-schedule').tap();
    assert.equal(await tab.getByTestId('tab-schedule').getAttribute('aria-current'), 'page');
    assert.equal(await tab.locator('[data-pane="chat"]').isHidden(), true);
    assert.equal(await tab.locator('[data-pane="schedule"]').isVisible(), true);
  } finally {
    await phone.close();
  }
});

test('a list of thousands draws only the rows in view; scrolling, the arrow keys and a drag reach the rest', async () => {
  await freshList(Array.from({ length: 3000 }, (_, i) => todo(`m${i}`, `第 ${i} 条`, { manualRank: i })), 'm0');
  const drawn = () => page.locator('[data-drop-bucket="open"] [data-row]').count();
  assert.ok((await drawn()) < 80, `${await drawn()} rows drawn`);

  // The scroll box keeps the whole list's height: scrolled to its end, the last row shows.
  const box = page.getByTestId('todo-list').locator('.overflow-y-auto');
  await box.evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await page.locator('[data-row="m2999"]').waitFor();
  assert.ok(await page.locator('[data-row="m2999"]').isVisible());
  assert.ok((await drawn()) < 80);

  // The cursor walks down from the top and stays in view.
  await box.evaluate((el) => el.scrollTo(0, 0));
  await page.locator('[data-row="m0"]').waitFor();
  for (let i = 0; i < 40; i++) await page.keyboard.press('ArrowDown');
  const cursor = page.locator('[data-cursor="1"]');
  assert.equal(await cursor.getAttribute('data-row'), 'm39');
  const [rowBox, listBox] = [await cursor.boundingBox(), await box.boundingBox()];
  assert.ok(rowBox.y >= listBox.y && rowBox.y + rowBox.height <= listBox.y + listBox.height + 1, 'the cursor row in view');
  await page.keyboard.press('Escape');

  // Far down the list a row dragged onto its neighbour lands before it, and is stored there.
  await box.evaluate((el) => el.scrollTo(0, 34 * 2000));
  await page.locator('[data-row="m2010"]').waitFor();
  const from = await page.locator('[data-row="m2010"]').boundingBox();
  const onto = await page.locator('[data-row="m2005"]').boundingBox();
  await page.mouse.move(from.x + 60, from.y + from.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + 60, from.y + from.height / 2 + ((onto.y + 6 - from.y - from.height / 2) * i) / 10);
  await page.getByTestId('drag-slot').waitFor();
  await page.mouse.up();
  await page.getByTestId('drag-slot').waitFor({ state: 'detached' });
  const order = (await storedAfterSaves(page, 'todos'))
    .sort((a, b) => a.manualRank - b.manualRank)
    .map((t) => t.id)
    .slice(2004, 2008);
  assert.deepEqual(order, ['m2004', 'm2010', 'm2005', 'm2006']);
  assert.deepEqual(problems, []);
});
