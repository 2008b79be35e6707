// Main-window benchmark of the real app over 2,000 to-dos (1,000 open, 300 in progress, 500 done,
// 200 in the trash, each with a 300-character note): the today page painted after a switch,
// Arrow Down to paint, one drag move over the 1,000-row bucket, quick-add Enter to its toast (the
// new row shows only when it falls in view), completing 200 picked to-dos, and the memory the list adds over an empty one. Each
// time is the median of N rounds (default 15), taken in the page from the input to the next
// painted frame. Run through bench/main-window.
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { descendants, memoryKb } from './processes.mjs';
import { timed } from './pageTiming.mjs';
import { seedKv } from '../e2e/lib/stores.mjs';

const rounds = Number(process.argv[2] ?? 15);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fmt = (values) => `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;

function pssKb(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      total += memoryKb(p).pss;
    } catch {}
  }
  return total;
}

const NOTE = '这一条的备注写得比较长,用来看列表在每行都带着备注时的样子。'.repeat(10).slice(0, 300);
function seededTodos() {
  const todos = [];
  const trash = [];
  const day = Date.now();
  for (let i = 0; i < 2000; i++) {
    const todo = { id: `i${100000 + i}`, title: `基准待办 ${i}`, priority: ['high', 'mid', 'low'][i % 3], done: false, activity: [], note: NOTE };
    if (i % 4 === 0) todo.dueAt = new Date(day + (i - 1000) * 3_600_000).toISOString();
    if (i < 1000) todos.push(todo);
    else if (i < 1300) todos.push({ ...todo, stage: 'doing' });
    else if (i < 1800) todos.push({ ...todo, done: true, doneAt: new Date(day).toISOString() });
    else trash.push({ ...todo, deletedAt: new Date(day).toISOString() });
  }
  return { todos, trash };
}

function seed(lists) {
  return (home) => seedKv(home, lists);
}

const settle = (ms) => new Promise((r) => setTimeout(r, ms));
// The schedule page opens on the calendar: the list pane is one click away.
const listShown = (app) =>
  waitFor(
    () =>
      app.in(
        'main',
        `if (!document.querySelector('[data-testid="todo-list"]')) document.querySelector('[data-testid="pane-switch"] [data-value="list"]')?.click();
         return !!document.querySelector('[data-testid="todo-list"]')`,
      ),
    { what: 'the to-do list', timeoutMs: 60000 },
  );


// Empty list first, for the memory baseline.
let app = await launchApp({ prepare: seed({ todos: [], trash: [], events: [] }) });
let emptyPss;
try {
  await listShown(app);
  await settle(4000);
  emptyPss = pssKb(app.pid());
} finally {
  await stopApp(app);
}

app = await launchApp({ prepare: seed({ ...seededTodos(), events: [] }) });
try {
  await listShown(app);
  // The list draws the rows in view (and a few beyond), not all 2,000.
  await waitFor(() => app.in('main', `return document.querySelectorAll('[data-row]').length > 20`), { what: 'the rows', timeoutMs: 60000 });
  await settle(4000);
  const fullPss = pssKb(app.pid());

  const painted = [];
  for (let i = 0; i < rounds; i++) {
    await app.in('main', `document.querySelector('[data-testid="rail-settings"]').click();`);
    await waitFor(() => app.in('main', `return !document.querySelector('[data-testid="todo-list"]')`), { what: 'the list gone' });
    painted.push(
      await timed(app, `document.querySelector('[data-testid="rail-today"]').click();`, `return document.querySelectorAll('[data-row]').length > 20;`),
    );
  }

  const arrow = [];
  await app.in('main', `document.activeElement?.blur();`);
  for (let i = 0; i < rounds; i++) {
    arrow.push(
      await timed(
        app,
        `window.__cursorWas = document.querySelector('[data-cursor="1"]')?.dataset.row; window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));`,
        `const now = document.querySelector('[data-cursor="1"]')?.dataset.row; return now && now !== window.__cursorWas;`,
      ),
    );
  }
  await app.in('main', `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);

  // One drag over the open bucket: the list scrolled 500 rows down, pressed on the row in the
  // middle of the view, then each move timed to its frame.
  const moves = [];
  await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     const box = document.querySelector('[data-testid="todo-list"] .overflow-y-auto');
     box.scrollTop = 34 * 500;
     requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
  );
  await app.in(
    'main',
    `const box = document.querySelector('[data-testid="todo-list"] .overflow-y-auto').getBoundingClientRect();
     const row = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2).closest('[data-drop-bucket="open"] [data-row]');
     window.__dragEl = row.firstElementChild;
     const r = window.__dragEl.getBoundingClientRect();
     window.__drag = { x: r.left + 60, y: r.top + 10 };
     const send = (type, x, y, buttons) => window.__dragEl.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, buttons, pointerId: 7, pointerType: 'mouse' }));
     window.__send = send;
     send('pointerdown', window.__drag.x, window.__drag.y, 1);
     send('pointermove', window.__drag.x, window.__drag.y + 8, 1);`,
  );
  for (let i = 1; i <= rounds; i++) {
    moves.push(
      await timed(
        app,
        `window.__moved = false; window.__send('pointermove', window.__drag.x, window.__drag.y + 8 + ${i * 11}, 1); window.__moved = true;`,
        `return window.__moved;`,
      ),
    );
  }
  await app.in('main', `window.__send('pointerup', window.__drag.x, window.__drag.y + 8, 0);`);

  const added = [];
  for (let i = 0; i < rounds; i++) {
    // The letters mark the line; the parser may tidy the words around them.
    const mark = `${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(97 + Math.floor(i / 26))}`;
    const title = `整理书架${mark}`;
    // Not timed: the line typed into the field.
    await app.session.switchTo(app.windows.main);
    await app.session.sendKeys(await app.session.findElement('[data-testid="todo-quick-add"]'), title);
    await waitFor(() => app.in('main', `return document.querySelector('[data-testid="todo-quick-add"]').value === '${title}'`), { what: 'the typed line' });
    // Timed from the moment the Enter key reaches the page to the frame with the toast. The page
    // watches its frames from that moment, so the time does not include WebDriver's round trip
    // back into the page (nor what the page does after that frame while it waits).
    await app.in(
      'main',
      `window.__enter = 0;
       window.__toastAt = 0;
       window.addEventListener('keydown', (e) => {
         if (e.key !== 'Enter' || window.__enter) return;
         window.__enter = performance.now();
         const check = () => {
           // The new row shows when it falls in view; the toast always does.
           const shown = [...document.querySelectorAll('[data-toast-text]')].some((t) => t.textContent.includes('${mark}'));
           if (!shown) return requestAnimationFrame(check);
           requestAnimationFrame(() => setTimeout(() => (window.__toastAt = performance.now())));
         };
         check();
       }, { capture: true, once: true });`,
    );
    await app.session.sendKeys(await app.session.findElement('[data-testid="todo-quick-add"]'), '\uE007');
    await waitFor(() => app.in('main', `return window.__toastAt > 0`), { what: 'the toast' });
    added.push(await app.in('main', `return window.__toastAt - window.__enter`));
  }

  // 200 rows of the open bucket picked with Ctrl held, a view at a time, then "标为完成" once.
  const completed = await app.inAsync(
    'main',
    `const callback = arguments[0];
     const box = document.querySelector('[data-testid="todo-list"] .overflow-y-auto');
     const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     (async () => {
       box.scrollTop = 0;
       await frame();
       const picked = new Set();
       while (picked.size < 200) {
         const view = box.getBoundingClientRect();
         for (const row of document.querySelectorAll('[data-drop-bucket="open"] [data-row]')) {
           const r = row.getBoundingClientRect();
           if (picked.size >= 200 || picked.has(row.dataset.row) || r.top < view.top || r.bottom > view.bottom) continue;
           const el = row.firstElementChild;
           el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, ctrlKey: true, button: 0, buttons: 1, pointerId: 9 }));
           el.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, ctrlKey: true, button: 0, buttons: 0, pointerId: 9 }));
           picked.add(row.dataset.row);
           await new Promise((r) => setTimeout(r));
         }
         box.scrollTop += view.height - 40;
         await frame();
       }
       const count = document.querySelector('[data-testid="pickbar-n"]').textContent;
       const t0 = performance.now();
       document.querySelector('[data-testid="pickbar-done"]').click();
       const check = () => {
         if (document.querySelector('[data-testid="pickbar"]')) return requestAnimationFrame(check);
         requestAnimationFrame(() => setTimeout(() => callback([count, performance.now() - t0])));
       };
       check();
     })();`,
  );

  console.log(`main-window benchmark, 2,000 to-dos, ${rounds} rounds`);
  console.log(`  today page painted after a switch:   ${fmt(painted)}, target ≤ 150 ms`);
  console.log(`  Arrow Down to paint:                 ${fmt(arrow)}, target ≤ 16 ms`);
  console.log(`  drag move over a 1,000-row bucket:   ${fmt(moves)}, target ≤ 16 ms`);
  console.log(`  quick-add Enter to its toast:        ${fmt(added)}, target ≤ 50 ms`);
  console.log(`  completing ${completed[0]} picked:             ${completed[1].toFixed(1)} ms, target ≤ 100 ms`);
  console.log(`  PSS: ${(emptyPss / 1024).toFixed(1)} MB with an empty list, ${(fullPss / 1024).toFixed(1)} MB with the 2,000 to-dos: ${((fullPss - emptyPss) / 1024).toFixed(1)} MB more, target ≤ 40 MB`);
} finally {
  await stopApp(app);
}
