// Focus-restore benchmark in the browser mock (Debian's Chromium, headless): what the focus
// restore's watcher of the whole page costs per batch of added or removed elements, with the
// focus on a row of a 2,000-row to-do list. Each callback of that watcher is timed in the page;
// Chromium coarsens its clock, so the figure is the mean over many batches. Not a test: it prints
// its figures and never fails on a slow one. Needs `npm run build` in ui/ first.
//   node bench/focus-restore.mjs [batches]
import os from 'node:os';
import { launchChromium, serveDist } from '../ui/e2e/lib.mjs';

const batches = Number(process.argv[2] ?? 2000);

// Times the callbacks of every observer that watches the whole body (the focus restore's).
function timeBodyWatchers() {
  const Native = window.MutationObserver;
  window.__watchMs = [];
  window.MutationObserver = class extends Native {
    constructor(callback) {
      super((records, observer) => {
        if (!observer.__wholeBody) return callback(records, observer);
        const start = performance.now();
        try {
          return callback(records, observer);
        } finally {
          window.__watchMs.push(performance.now() - start);
        }
      });
    }
    observe(target, options) {
      if (target === document.body && options?.subtree) this.__wholeBody = true;
      return super.observe(target, options);
    }
  };
}

const server = await serveDist();
const browser = await launchChromium();
try {
  await browser.context.addInitScript(timeBodyWatchers);
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.evaluate(() => {
    localStorage.clear();
    const todos = Array.from({ length: 2000 }, (_, i) => ({ id: `b${i}`, title: `第 ${i} 条`, priority: 'mid', done: false, activity: [], manualRank: i }));
    localStorage.setItem('nolt:todos', JSON.stringify(todos));
    localStorage.setItem('nolt:events', '[]');
    localStorage.setItem('nolt:pane', 'list');
  });
  await page.reload();
  await page.locator('[data-row="b0"]').waitFor();

  const result = await page.evaluate(async (count) => {
    const row = document.querySelector('[data-row="b0"]');
    const focusable = row.matches('[tabindex]') ? row : row.querySelector('button, [tabindex]') ?? row;
    if (!focusable.hasAttribute('tabindex') && !focusable.matches('button')) focusable.tabIndex = -1;
    focusable.focus();
    const focusedDepth = (() => {
      let depth = 0;
      for (let el = document.activeElement; el && el !== document.body; el = el.parentElement) depth++;
      return depth;
    })();
    const tick = () => new Promise((r) => setTimeout(r, 0));
    window.__watchMs.length = 0;
    // One batch: an element added somewhere in the page, then one removed (a toast, a popover).
    const host = document.querySelector('[data-testid="todo-list"]') ?? document.body;
    for (let i = 0; i < count; i++) {
      const piece = document.createElement('div');
      host.appendChild(piece);
      await tick();
      piece.remove();
      await tick();
    }
    const times = window.__watchMs.slice();
    const kept = document.activeElement === focusable;
    return { times, kept, focusedDepth, nodes: document.getElementsByTagName('*').length };
  }, batches);

  const { times } = result;
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`focus-restore watcher: ${times.length} batches, page of ${result.nodes} elements, focus ${result.focusedDepth} levels deep (kept: ${result.kept})`);
  console.log(`mean per batch: ${(mean * 1000).toFixed(1)} µs; p99 ${(sorted[Math.floor(sorted.length * 0.99)] * 1000).toFixed(0)} µs (clock coarsened by the browser) (target <= 50 µs)`);
  console.log(`(machine load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
} finally {
  await browser.close();
  await server.close();
}
