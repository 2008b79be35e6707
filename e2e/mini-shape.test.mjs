// The mini bar on a desktop without a compositor (this virtual display has none): the window is
// cut to the bar's rounded panel, and to the card under it while the card shows, so the desktop
// shows around them instead of the window's black transparent parts.
// The picture to look at: build/screenshots/mini-bare-x.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';
import { focusedTopLevel, shapeRects, snapshot, windowByName, windowsByName, xdo, xwin } from './lib/x11.mjs';

let app;
let mini;

const panels = () =>
  app.in(
    'mini',
    `return [...document.querySelector('[data-testid="mini-bar"]').firstElementChild.children].map((el) => {
       const b = el.getBoundingClientRect();
       return { x: b.left, y: b.top, right: b.right, bottom: b.bottom, radius: parseFloat(getComputedStyle(el).borderTopLeftRadius) };
     })`,
  );

const covers = (rects, x, y) => rects.some(([rx, ry, w, h]) => x >= rx && x < rx + w && y >= ry && y < ry + h);

// The whole pixels the panels touch, top to bottom.
const outline = (boxes) =>
  boxes.map((b) => [Math.floor(b.x), Math.floor(b.y), Math.ceil(b.right), Math.ceil(b.bottom)]);

// Whether the window's shape is these panels: each one's box filled but for its rounded corners,
// and nothing outside them (the gap between the bar and the card included).
function assertShapedTo(rects, boxes) {
  const spans = outline(boxes);
  const left = Math.min(...spans.map((s) => s[0]));
  const right = Math.max(...spans.map((s) => s[2]));
  const top = Math.min(...spans.map((s) => s[1]));
  const bottom = Math.max(...spans.map((s) => s[3]));
  assert.deepEqual(
    [Math.min(...rects.map((r) => r[0])), Math.min(...rects.map((r) => r[1])), Math.max(...rects.map((r) => r[0] + r[2])), Math.max(...rects.map((r) => r[1] + r[3]))],
    [left, top, right, bottom],
    'the shape spans the panels',
  );
  for (const [[x0, y0, x1, y1], box] of spans.map((s, i) => [s, boxes[i]])) {
    assert.ok(box.radius >= 8, 'the panel is rounded');
    const midX = Math.floor((x0 + x1) / 2);
    const midY = Math.floor((y0 + y1) / 2);
    for (const [x, y] of [[midX, y0], [midX, y1 - 1], [x0, midY], [x1 - 1, midY], [midX, midY]])
      assert.ok(covers(rects, x, y), `(${x}, ${y}) inside the panel is in the shape`);
    for (const [x, y] of [[x0, y0], [x1 - 1, y0], [x0, y1 - 1], [x1 - 1, y1 - 1], [x0 + 1, y0 + 1]])
      assert.ok(!covers(rects, x, y), `the rounded corner (${x}, ${y}) is cut off`);
  }
  for (let i = 1; i < spans.length; i++) {
    const gap = Math.floor((spans[i - 1][3] + spans[i][1]) / 2);
    assert.ok(!covers(rects, Math.floor((left + right) / 2), gap), 'the gap between the panels is cut off');
  }
}

async function waitShapedTo(count) {
  let boxes = [];
  await waitFor(
    async () => {
      boxes = await panels();
      if (boxes.length !== count) return false;
      try {
        assertShapedTo(shapeRects(app.env, mini), boxes);
        return true;
      } catch {
        return false;
      }
    },
    { what: `the window cut to ${count} panel(s)` },
  );
  // Once more outside the poll, so a failure says what is wrong.
  const rects = shapeRects(app.env, mini);
  assertShapedTo(rects, boxes);
  assert.deepEqual(shapeRects(app.env, mini, 'input'), rects, 'the pointer goes where the bar shows');
  return boxes;
}

before(async () => {
  app = await launchApp();
  await waitFor(() => app.in('mini', `return !!document.querySelector('[data-testid="mini-input"]')`), { what: 'the mini bar page', timeoutMs: START_TIMEOUT_MS });
  mini = windowByName(app.env, 'Nolt 迷你条');
});

after(() => stopApp(app));

test('without a compositor the bar shows as its rounded panel alone, and the card below joins it while it shows', async () => {
  xdo(app.env, 'key', 'alt+space');
  await waitFor(() => xwin(mini).viewable, { what: 'the mini bar to show' });
  await waitFor(() => focusedTopLevel(app.env) === mini, { what: 'the mini bar to have the focus' });
  const [bar] = await waitShapedTo(1);

  const at = xwin(mini);
  let shown;
  await waitFor(
    () => {
      shown = snapshot(app.env);
      const [r, g, b] = shown.pixel(at.x + Math.floor((bar.x + bar.right) / 2), at.y + Math.floor(bar.y) + 4);
      return r > 200 && g > 200 && b > 200;
    },
    { what: 'the panel drawn' },
  );
  const out = resolve(import.meta.dirname, '..', 'build', 'screenshots');
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, 'mini-bare-x.png'), shown.png());

  // A line added: the card under the bar is shown, and the window grows to it; gone again with Escape.
  xdo(app.env, 'type', '--delay', '20', 'milk');
  await waitFor(() => app.in('mini', `return document.querySelector('[data-testid="mini-input"]').value === 'milk'`), { what: 'the line' });
  xdo(app.env, 'key', 'Return');
  await waitFor(() => app.in('mini', `return !!document.querySelector('[data-testid="mini-added"]')`), { what: 'the card' });
  await waitShapedTo(2);
  xdo(app.env, 'key', 'Escape');
  await waitFor(() => app.in('mini', `return !document.querySelector('[data-testid="mini-added"]')`), { what: 'the card to go' });
  await waitShapedTo(1);

  // What the user saw: around the panel and in its rounded corners, the windows under the bar as
  // they are once it has gone (not the black of its transparent parts); inside, the panel's face.
  xdo(app.env, 'key', 'Escape');
  await waitFor(() => !xwin(mini).viewable, { what: 'the bar to hide' });
  const desktop = snapshot(app.env);
  const outside = [
    [at.x + 2, at.y + 2],
    [at.x + Math.floor(bar.x) - 3, at.y + Math.floor((bar.y + bar.bottom) / 2)],
    [at.x + Math.floor(bar.x), at.y + Math.floor(bar.y)],
    [at.x + Math.ceil(bar.right) - 1, at.y + Math.ceil(bar.bottom) - 1],
    [at.x + Math.floor((bar.x + bar.right) / 2), at.y + Math.ceil(bar.bottom) + 6],
  ];
  for (const [x, y] of outside) assert.deepEqual(shown.pixel(x, y), desktop.pixel(x, y), `the desktop shows at (${x}, ${y})`);
  assert.ok(outside.some(([x, y]) => desktop.pixel(x, y).some((c) => c > 64)), 'a light desktop, where black would show');
});

test('the bar cuts only its own window, and a malformed outline is refused', async () => {
  const invoke = (args) => `
    const done = arguments[arguments.length - 1];
    window.__NOLT_INTERNALS__.invoke('plugin:window|set_shape', ${JSON.stringify(args)}).then(
      (value) => done({ value }),
      (error) => done({ error: String(error) }),
    );`;
  const [main] = windowsByName(app.env, 'Nolt').filter((id) => xwin(id).viewable);
  const box = { x: 0, y: 0, width: 100, height: 40, radius: 12 };
  assert.deepEqual(shapeRects(app.env, main), []);
  assert.deepEqual(await app.inAsync('mini', invoke({ label: 'main', boxes: [box] })), { value: true });
  assert.deepEqual(shapeRects(app.env, main), [], 'the main window is not cut');
  const refused = await app.inAsync('mini', invoke({ boxes: [{ x: 0, y: 0, width: -1, height: 40, radius: 0 }] }));
  assert.match(refused.error, /set_shape/);
  const fromMain = await app.inAsync('main', invoke({ boxes: [box] }));
  assert.match(fromMain.error, /not allowed in window main/);
});
