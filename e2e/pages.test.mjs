// The focus, habits and goals pages in the real app, each action read back from nolt.db: a
// pomodoro started from the card with the rail badge following it onto the goals page and ended
// within its first minute; a habit built and ticked (Ctrl+click takes it back); a goal refused
// without a target, then built with a picked deadline. Beside them, the card shadow's thin layer,
// painted from a picture, read off the screen against the box shadow it stands for.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { kv, seedKv, waitHydrated } from './lib/stores.mjs';
import { decodePng, difference } from './lib/png.mjs';
import { waitFor } from './lib/webdriver.mjs';

let app;

// One conversation in the chat column: a reply of one line and one of several.
const SEEDED_REPLIES = ['7003', '7005'];
const seededChat = [
  {
    id: '7000',
    title: '周末安排',
    updatedAt: Date.now(),
    messages: [
      { id: '7002', role: 'user', text: '周六上午有空吗' },
      { id: SEEDED_REPLIES[0], role: 'assistant', text: '有' },
      { id: '7004', role: 'user', text: '那帮我想想周末做什么' },
      { id: SEEDED_REPLIES[1], role: 'assistant', text: '周六上午去公园跑步,下午整理书架,晚上看一部电影;周日睡个懒觉,中午和家人吃饭,下午把下周的方案再过一遍,晚上早点休息。' },
    ],
  },
];

before(async () => {
  app = await launchApp({ prepare: (home) => seedKv(home, { sessions: seededChat }) });
  await waitHydrated(app);
});

after(() => stopApp(app));

const main = (script, args) => app.in('main', script, args);
const text = (css) => main('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', [css]);
const click = async (css) => app.session.click(await app.session.findElement(css));
const clickText = (label) =>
  main(
    `const b = [...document.querySelectorAll('button')].find((el) => el.textContent.trim() === arguments[0]);
     if (!b) return false; b.click(); return true;`,
    [label],
  );
const toastTexts = () => main("return [...document.querySelectorAll('[data-toast-text]')].map((e) => e.firstChild.textContent)");
const todayKey = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

async function typeInto(css, value) {
  const el = await app.session.findElement(css);
  await app.session.click(el);
  await app.session.sendKeys(el, value);
}

test('focus: a pomodoro from the card, the rail badge on the goals page, and an end within a minute that records nothing', async () => {
  await click('[data-testid="rail-focus"]');
  await waitFor(async () => (await text('[data-testid="focus-time"]')) === '25:00', { what: 'the idle focus card' });
  assert.ok(await clickText('开始'));
  await waitFor(async () => (await text('[data-testid="focus-badge"]')) === '25分', { what: 'the badge at 25分' });
  await click('[data-testid="rail-goals"]');
  await waitFor(async () => (await text('[data-testid="goal-empty"] h3')) === '还没有目标', { what: 'the goals page' });
  assert.equal(await text('[data-testid="focus-badge"]'), '25分');

  await click('[data-testid="rail-focus"]');
  await waitFor(() => clickText('暂停'), { what: 'the pause button' });
  await waitFor(async () => (await text('[data-testid="focus-badge"]')) === '暂停中', { what: 'the paused badge' });
  assert.ok(await clickText('结束'));
  await waitFor(async () => (await toastTexts()).includes('不到一分钟,这次没记下'), { what: 'the too-short toast' });
  await waitFor(() => kv(app.home, 'focusActive') === null, { what: 'no running session stored', timeoutMs: 20_000 });
  assert.equal(await text('[data-testid="focus-badge"]'), null);
  assert.deepEqual(kv(app.home, 'focusRecords') ?? [], []);
});

test('habits: "建好" writes the goals document, a click ticks today and Ctrl+click takes it back', async () => {
  await click('[data-testid="rail-habits"]');
  await click('[data-testid="habit-empty-new"]');
  await typeInto('[data-testid="habit-form"] input', '早起');
  assert.ok(await clickText('建好'));
  await waitFor(() => kv(app.home, 'goals')?.habits?.length === 1, { what: 'the habit stored', timeoutMs: 20_000 });
  const [habit] = kv(app.home, 'goals').habits;
  assert.deepEqual({ title: habit.title, cadence: habit.cadence, checkIns: habit.checkIns }, { title: '早起', cadence: { per: 'day', times: 1 }, checkIns: [] });

  await click(`[data-testid="habit-tick-${habit.id}"]`);
  await waitFor(() => kv(app.home, 'goals').habits[0].checkIns?.[0] === todayKey(), { what: 'the check-in stored', timeoutMs: 20_000 });
  assert.equal(await text('[data-testid="habit-count"]'), '1 个在养 · 今天的都齐了');

  const [x, y] = await main(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]',
    [`[data-testid="habit-tick-${habit.id}"]`],
  );
  await app.session.perform([
    { type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'keyUp', value: '\uE009' }] },
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x, y },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
        { type: 'pause', duration: 0 },
      ],
    },
  ]);
  await waitFor(() => kv(app.home, 'goals').habits[0].checkIns.length === 0, { what: 'the check-in taken back', timeoutMs: 20_000 });
});

test('the thin shadow layer painted as a picture around a card and a reply bubble looks as the card shadow itself, light and dark', async () => {
  await click('[data-testid="rail-habits"]');
  const boxes = [
    ['the habits summary card', '[data-testid="habit-summary"]'],
    ['a one-line reply', `[data-testid="chat-column"] [data-msg="${SEEDED_REPLIES[0]}"] .bubble-shadow`],
    ['a long reply', `[data-testid="chat-column"] [data-msg="${SEEDED_REPLIES[1]}"] .bubble-shadow`],
  ];
  await waitFor(() => main('return arguments[0].every((css) => !!document.querySelector(css))', [boxes.map(([, css]) => css)]), { what: 'the habits page and the seeded replies' });
  const EDGE = ['--card-shadow-soft', ...['card', 'bubble'].flatMap((shape) => [`--${shape}-edge`, `--${shape}-edge-out`, `--${shape}-edge-slice`, `--${shape}-edge-width`])];
  // The painted pixels, after the root's edge settings are given the values passed.
  const shot = async (settings) => {
    await main(
      `const root = document.documentElement;
       for (const [name, value] of Object.entries(arguments[0])) value === null ? root.style.removeProperty(name) : root.style.setProperty(name, value);
       return true`,
      [settings],
    );
    await app.inAsync('main', 'requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)))');
    return decodePng(Buffer.from(await app.session.screenshot(), 'base64'));
  };
  const appearance = await main('return window.__noltStores.usePrefs.getState().appearance');
  try {
    for (const theme of ['light', 'dark']) {
      await main('window.__noltStores.usePrefs.getState().setPrefs({ appearance: arguments[0] }); return true', [theme]);
      await waitFor(() => main(`return document.documentElement.dataset.theme === arguments[0] && document.documentElement.style.getPropertyValue('--bubble-edge').startsWith('url("data:image/png')`, [theme]), {
        what: `the ${theme} edge pictures drawn`,
      });
      // The colours that move with the theme (buttons, the habit dots) have settled.
      await waitFor(() => main('return document.getAnimations().every((a) => !(a instanceof CSSTransition))'), { what: `the ${theme} colours settled` });
      const drawn = Object.fromEntries(await main('return arguments[0].map((n) => [n, document.documentElement.style.getPropertyValue(n)])', [EDGE]));
      const picture = await shot(drawn);
      const token = await shot(Object.fromEntries(EDGE.map((n) => [n, null])));
      const softOnly = await shot({ ...drawn, '--card-edge': 'none', '--bubble-edge': 'none' });
      await shot(drawn);
      for (const [what, css] of boxes) {
        const [left, top, right, bottom] = await main('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(Math.round)', [css]);
        // Within rounding of the token's own box shadow, pixel by pixel and all along the edge, where
        // leaving the thin layer out is seen; in the light theme at the lower corners too (1 px down,
        // the layer shows most there; on the dark canvas it is as faint there as the rounding).
        const corner = (x, y) => ({ left: x - 24, top: y - 24, right: x + 24, bottom: y + 24 });
        const areas = [['edge', { left: left - 24, top: top - 24, right: right + 24, bottom: bottom + 28 }]];
        if (theme === 'light') areas.push(['bottom left', corner(left, bottom)], ['bottom right', corner(right, bottom)]);
        for (const [where, area] of areas) {
          const kept = difference(picture, token, area);
          const thin = difference(softOnly, token, area);
          assert.ok(kept.largest <= 6 && kept.total * 2 < thin.total, `${theme}, ${what}, ${where}: the picture differs from the box shadow by ${JSON.stringify(kept)}, the thin layer by ${JSON.stringify(thin)}`);
        }
      }
    }
  } finally {
    await main('window.__noltStores.usePrefs.getState().setPrefs({ appearance: arguments[0] }); return true', [appearance]);
  }
});

test('goals: a title alone is refused with the no-target toast; with a picked deadline it is built', async () => {
  await click('[data-testid="rail-goals"]');
  await click('[data-testid="goal-new"]');
  await typeInto('[data-testid="goal-form"] input[placeholder="想达成什么?"]', '跑半马');
  assert.ok(await clickText('建'));
  await waitFor(async () => (await toastTexts()).includes('再给一个「怎么算做到了」—— 期限,或者一句达成判定'), { what: 'the no-target toast' });
  assert.equal((kv(app.home, 'goals')?.goals ?? []).length, 0);

  await click('[data-testid="goal-due-btn"]');
  const day = await main(`const cells = [...document.querySelectorAll('[data-testid="goal-due-cal"] [data-day]')];
    const last = cells.filter((c) => !c.disabled).at(-1); last.click(); return last.getAttribute('data-day');`);
  await waitFor(async () => (await text('[data-testid="goal-due-btn"]'))?.includes('还有'), { what: 'the picked deadline' });
  assert.ok(await clickText('建'));
  await waitFor(() => kv(app.home, 'goals')?.goals?.length === 1, { what: 'the goal stored', timeoutMs: 20_000 });
  assert.deepEqual(
    (({ title, targetAt }) => ({ title, targetAt }))(kv(app.home, 'goals').goals[0]),
    { title: '跑半马', targetAt: day },
  );
  assert.ok((await toastTexts()).includes('「跑半马」建好了'));
});
