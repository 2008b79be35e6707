// The goals page in the real app over seeded goals and to-dos, each action read back from nolt.db:
// a card dragged by the mouse onto the first one takes its place, and over empty space goes last; to-dos linked to a goal fill its
// ring as they are done until it reads "关联的都完成了"; a deleted goal waits in the trash group,
// comes back with "恢复" and goes for good with "立即删除".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { kv, seedKv, waitHydrated } from './lib/stores.mjs';
import { dayAt } from './lib/time.mjs';
import { waitFor } from './lib/webdriver.mjs';

const goal = (id, title, manualRank) => ({ id, title, targetNote: `${title}就算成`, manualRank, createdAt: dayAt(-10, 9) });
const GOALS = [goal('g1', '读完三本书', 0), goal('g2', '学会游泳', 1), goal('g3', '存够旅费', 2)];
const todo = (id, title) => ({ id, title, priority: 'mid', done: false, activity: [] });
const TODOS = [todo('t1', '借《百年孤独》'), todo('t2', '读完第一章')];

let app;

before(async () => {
  app = await launchApp({
    prepare: (home) => seedKv(home, { goals: { goals: GOALS, goalTrash: [], habits: [], habitTrash: [] }, todos: TODOS, events: [] }),
  });
  await waitHydrated(app);
});

after(() => stopApp(app));

const main = (script, args) => app.in('main', script, args);
const text = (css) => main('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', [css]);
const goalsDoc = () => kv(app.home, 'goals') ?? {};
const storedTodo = (id) => (kv(app.home, 'todos') ?? []).find((t) => t.id === id);
/** The live cards' ids in the order the page shows them. */
const liveOrder = () => main(`return [...document.querySelectorAll('[data-goal-section="进行中"] [data-goal-card]')].map((el) => el.getAttribute('data-goal-card'))`);
/** The stored live goals' ids by their rank. */
const rankedIds = () =>
  goalsDoc()
    .goals.filter((g) => !g.doneAt)
    .sort((a, b) => (a.manualRank ?? Infinity) - (b.manualRank ?? Infinity))
    .map((g) => g.id);

/**
 * The centre of an element (or of the button with the given label inside it), scrolled into view
 * first; null when there is none.
 */
function pointOf(selector, label = null) {
  return main(
    `let el = document.querySelector(arguments[0]);
     if (el && arguments[1] !== null) el = [...el.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]);
     if (!el) return null;
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    [selector, label],
  );
}

const mouse = (actions) => app.session.perform([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);

/** A left click with the mouse where a user would put it. */
async function click(selector, label = null) {
  const point = await waitFor(() => pointOf(selector, label), { what: `${selector} ${label ?? ''}` });
  const [x, y] = point;
  await mouse([{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
}

/** A primary-button drag from one point to another in small steps, as a hand moves. */
async function drag([x0, y0], [x1, y1]) {
  const steps = 14;
  const moves = [];
  for (let i = 1; i <= steps; i++) moves.push({ type: 'pointerMove', duration: 30, origin: 'viewport', x: Math.round(x0 + ((x1 - x0) * i) / steps), y: Math.round(y0 + ((y1 - y0) * i) / steps) });
  await mouse([{ type: 'pointerMove', duration: 0, origin: 'viewport', x: x0, y: y0 }, { type: 'pointerDown', button: 0 }, ...moves, { type: 'pause', duration: 150 }, { type: 'pointerUp', button: 0 }]);
}

/** A point on a card's own surface (its title), where a press starts a drag. */
const grip = (id) => pointOf(`[data-goal-card="${id}"] h3`);

/**
 * Where a drag of one card onto another starts and ends, read together once the page has stopped
 * moving them (reading a grip scrolls its card into view, which moves the other; a page just opened
 * settles its cards). It ends near the top of the other card: the drop slot that opens before that
 * card pushes it down, and the point stays over the slot, not the gap under it (which means the end).
 */
async function steadyGrips(from, to) {
  await grip(to);
  let last = null;
  return waitFor(
    async () => {
      const now = JSON.stringify(
        await main(
          `const [from, to] = arguments[0].map((id) => document.querySelector('[data-goal-card="' + id + '"]'));
           const grip = from.querySelector('h3').getBoundingClientRect();
           const title = to.querySelector('h3').getBoundingClientRect();
           return [
             [Math.round(grip.left + grip.width / 2), Math.round(grip.top + grip.height / 2)],
             [Math.round(title.left + title.width / 2), Math.round(to.getBoundingClientRect().top + 10)],
           ];`,
          [[from, to]],
        ),
      );
      const steady = now === last;
      last = now;
      return steady && JSON.parse(now);
    },
    { what: `${from} and ${to} in place`, intervalMs: 150 },
  );
}

test('reorder: the third card dragged onto the first goes first, over empty space it goes last; the ranks are stored', async () => {
  await click('[data-testid="rail-goals"]');
  await waitFor(async () => (await liveOrder()).join() === 'g1,g2,g3', { what: 'the three live cards in their stored order' });
  assert.equal(await text('[data-testid="goal-count"]'), '3 个在追');

  const [g3, g1] = await steadyGrips('g3', 'g1');
  await drag(g3, g1);
  await waitFor(async () => (await liveOrder()).join() === 'g3,g1,g2', { what: 'the dragged card first' });
  await waitFor(() => rankedIds().join() === 'g3,g1,g2', { what: 'the new order stored', timeoutMs: 20_000 });
  assert.equal(await main('return document.querySelectorAll("[data-goal-drop-slot]").length'), 0, 'the drop slot is gone after the drop');

  // Dropped over empty space below the cards, it goes last.
  const below = await main(
    `const grid = document.querySelector('[data-goal-section="进行中"] [data-goal-card]').parentElement.parentElement;
     const r = grid.getBoundingClientRect();
     return [Math.round(r.left + 40), Math.round(r.bottom + 60)];`,
  );
  await drag(await grip('g3'), below);
  await waitFor(async () => (await liveOrder()).join() === 'g1,g2,g3', { what: 'the card dropped on empty space last' });
  await waitFor(() => rankedIds().join() === 'g1,g2,g3', { what: 'the last place stored', timeoutMs: 20_000 });

  // A press on the first card that does not move far enough is no drag (a drag released over
  // itself would send it last): nothing changes.
  const [x, y] = await grip('g1');
  await drag([x, y], [x + 2, y + 1]);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal((await liveOrder()).join(), 'g1,g2,g3');
  assert.equal(rankedIds().join(), 'g1,g2,g3');
});

test('links: two to-dos hung on a goal fill its ring as they are done, until it reads "关联的都完成了"', async () => {
  const card = '[data-goal-card="g1"]';
  for (const id of ['t1', 't2']) {
    await click('[data-testid="goal-attach-g1"]');
    await click(`[data-pick-todo="${id}"]`);
    await waitFor(() => storedTodo(id)?.goalId === 'g1', { what: `${id} linked in the database`, timeoutMs: 20_000 });
  }
  await waitFor(() => main(`return document.querySelectorAll(arguments[0]).length === 2`, [`${card} [data-goal-todo-box]`]), { what: 'two linked to-dos on the card' });
  assert.match(await text(card), /0\/2 件/);
  assert.equal(await text(`${card} [data-testid="goal-ring-arc"]`), null, 'no arc before anything is done');

  await click(`${card} [data-goal-todo-box="t1"]`);
  await waitFor(() => storedTodo('t1')?.done === true, { what: 't1 done in the database', timeoutMs: 20_000 });
  await waitFor(async () => /1\/2 件/.test(await text(card)), { what: 'the card at 1/2' });
  assert.equal(await main(`return document.querySelector(arguments[0]).getAttribute('data-ratio')`, [`${card} [data-testid="goal-ring-arc"]`]), '0.5');

  await click(`${card} [data-goal-todo-box="t2"]`);
  await waitFor(() => storedTodo('t2')?.done === true, { what: 't2 done in the database', timeoutMs: 20_000 });
  await waitFor(async () => (await text('[data-testid="goal-done-line-g1"]')) === '已达成 · 关联的都完成了', { what: 'the goal reached by its links' });
  assert.equal(await text('[data-testid="goal-unmark-g1"]'), null, 'nothing to take back: the user did not mark it');
  assert.ok(await main(`return !!document.querySelector('[data-goal-section="已达成"] [data-goal-card="g1"] [data-testid="goal-ring-done"]')`), 'it moves to 已达成 with the full ring');
  assert.equal((await liveOrder()).join(), 'g2,g3');
  assert.equal(await text('[data-testid="goal-count"]'), '2 个在追 · 1 个达成');
  // Reached by its links, not by a mark: the goal itself keeps no doneAt.
  assert.equal(goalsDoc().goals.find((g) => g.id === 'g1').doneAt, undefined);
});

test('trash: a deleted goal waits under "最近删除", "恢复" brings it back, "立即删除" drops it for good', async () => {
  assert.equal(await text('[data-testid="trash-group"]'), null, 'no trash group while the trash is empty');
  await click('[data-goal-card="g2"]', '删除');
  await waitFor(() => goalsDoc().goalTrash?.some((g) => g.id === 'g2') && !goalsDoc().goals.some((g) => g.id === 'g2'), {
    what: 'g2 moved to the trash in the database',
    timeoutMs: 20_000,
  });
  assert.ok(goalsDoc().goalTrash.find((g) => g.id === 'g2').deletedAt, 'the trashed goal carries its deletion time');
  await waitFor(async () => (await text('[data-testid="trash-toggle"]'))?.replace(/\s/g, '') === '最近删除1', { what: 'the trash group with one record' });
  assert.equal((await liveOrder()).join(), 'g3');

  await click('[data-testid="trash-toggle"]');
  await waitFor(async () => (await text('[data-testid="trash-row"]'))?.includes('学会游泳'), { what: 'the trashed goal listed' });
  assert.match(await text('[data-testid="trash-row"]'), /删于 \d{1,2}月\d{1,2}日 \d\d:\d\d/);
  await click('[data-testid="trash-restore"]');
  await waitFor(() => goalsDoc().goals.some((g) => g.id === 'g2') && goalsDoc().goalTrash.length === 0, { what: 'g2 restored in the database', timeoutMs: 20_000 });
  await waitFor(async () => (await liveOrder()).includes('g2'), { what: 'g2 back among the live cards' });
  await waitFor(async () => (await text('[data-testid="trash-group"]')) === null, { what: 'the empty trash group hidden' });

  await click('[data-goal-card="g2"]', '删除');
  await waitFor(() => goalsDoc().goalTrash?.some((g) => g.id === 'g2'), { what: 'g2 in the trash again', timeoutMs: 20_000 });
  // The group stays as the user left it (open) while it was hidden.
  if ((await text('[data-testid="trash-row"]')) === null) await click('[data-testid="trash-toggle"]');
  await click('[data-testid="trash-purge"]');
  await waitFor(() => goalsDoc().goalTrash.length === 0 && !goalsDoc().goals.some((g) => g.id === 'g2'), { what: 'g2 gone from the database', timeoutMs: 20_000 });
  await waitFor(async () => (await text('[data-testid="trash-row"]')) === null, { what: 'the row gone at once' });
  assert.deepEqual(goalsDoc().goals.map((g) => g.id).sort(), ['g1', 'g3']);
});
