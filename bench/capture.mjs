// Capture benchmark of the real app: from the global hotkey press to the mini bar shown with the
// keyboard focus, and from Enter to the "加好了" card, each the median of N rounds (default 20).
// Times are taken on one clock: this process stamps the moment it sends the key, the mini page
// stamps the moment it sees the result. Run through bench/capture.
import { execFileSync } from 'node:child_process';
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { focusedTopLevel, windowByName, xwin, xdo } from '../e2e/lib/x11.mjs';

const rounds = Number(process.argv[2] ?? 20);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const app = await launchApp();
const { home } = app;
try {
  await waitFor(() => app.in('mini', `return !!document.querySelector('[data-testid="mini-input"]')`), { what: 'the mini bar page' });
  const dbReady = () =>
    execFileSync('sqlite3', [`${home.env.XDG_DATA_HOME}/app.nolt.desktop/nolt.db`, `select count(*) from kv where key = 'todos'`], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim() === '1';
  await waitFor(dbReady, { what: 'the schedule on disk', timeoutMs: 20000 });
  const mini = windowByName(app.env, 'Nolt 迷你条');

  // The mini page notes when it gains the focus and when the confirmation card appears.
  await app.in(
    'mini',
    `window.__bench = { focused: 0, added: 0 };
     const stampFocus = () => {
       const input = document.querySelector('[data-testid="mini-input"]');
       if (!window.__bench.focused && document.hasFocus() && document.activeElement === input) window.__bench.focused = Date.now();
     };
     window.addEventListener('focus', stampFocus);
     document.addEventListener('focusin', stampFocus);
     new MutationObserver(() => {
       if (!window.__bench.added && document.querySelector('[data-testid="mini-added-text"]')) window.__bench.added = Date.now();
     }).observe(document.body, { childList: true, subtree: true });
     return true;`,
  );

  const shown = [];
  const added = [];
  for (let i = 1; i <= rounds; i++) {
    await app.in('mini', 'window.__bench.focused = 0; window.__bench.added = 0; return true;');
    const pressed = Date.now();
    xdo(app.env, 'key', 'alt+space');
    const focusedAt = await waitFor(() => app.in('mini', 'return window.__bench.focused'), { what: 'the mini bar focused' });
    if (!xwin(mini).viewable) throw new Error('the mini bar took the focus without being shown');
    shown.push(focusedAt - pressed);

    // Not timed: the typing itself needs the keyboard settled on the bar.
    await waitFor(() => focusedTopLevel(app.env) === mini, { what: 'the keyboard focus on the bar' });
    const line = `基准第${i}条`;
    const typed = () => app.in('mini', `return document.querySelector('[data-testid="mini-input"]').value`);
    for (let attempt = 0; ; attempt++) {
      xdo(app.env, 'type', '--delay', '25', line);
      // xdotool types CJK text by remapping a spare key; now and then a character is dropped.
      const ok = await waitFor(async () => (await typed()) === line, { what: `the typed line ${line}`, timeoutMs: 3000 }).catch(() => false);
      if (ok) break;
      if (attempt === 2) throw new Error(`could not type ${line}: the input holds ${await typed()}`);
      xdo(app.env, 'key', 'ctrl+a', 'BackSpace');
    }
    const entered = Date.now();
    xdo(app.env, 'key', 'Return');
    const addedAt = await waitFor(() => app.in('mini', 'return window.__bench.added'), { what: 'the 加好了 card' });
    added.push(addedAt - entered);

    // Close the card, then hide the bar, ready for the next press.
    xdo(app.env, 'key', 'Escape');
    await waitFor(async () => !(await app.in('mini', `return !!document.querySelector('[data-testid="mini-added"]')`)), {
      what: 'the card closed',
    });
    xdo(app.env, 'key', 'Escape');
    await waitFor(() => !xwin(mini).viewable, { what: 'the mini bar hidden' });
  }

  console.log(`capture benchmark, ${rounds} rounds`);
  console.log(`  hotkey → mini bar shown and focused: median ${median(shown)} ms (min ${Math.min(...shown)}, max ${Math.max(...shown)}), target ≤ 50 ms`);
  console.log(`  Enter → "加好了" card:              median ${median(added)} ms (min ${Math.min(...added)}, max ${Math.max(...added)}), target ≤ 150 ms`);
} finally {
  await stopApp(app);
}
