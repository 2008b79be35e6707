// Assistant benchmark of the real app (test build, the scripted fake engine; run through
// bench/agent-app). The history holds 300 events this week, 200 open to-dos, 500 remembered facts
// and 50 conversations of 200 messages, plus one of 500 and one of 600.
// 1. Enter in the chat input to the request at the engine, median of 20 turns (the first, which
//    starts the engine, left out): the page stamps the key press, the fake the request's arrival,
//    both in milliseconds since the epoch on this machine's clock. Beside it, where the time went:
//    the key press reaching the page, the two new rows in the list, the request leaving the page.
// 2. The reply's first chunk leaving the engine to its text in the frame that paints it, same turns,
//    the engine answering at once (the page still painting the Enter's frame); then 10 turns more
//    with the engine answering 300 ms after the request, as a model does. Beside each, the text
//    reaching the chat store and being drawn into the list.
// 3. A 2,000-token reply streamed at 50 tokens a second into the 200-message conversation: the
//    largest gaps between frames meanwhile (p99 and max).
// 4. Switching to the 500-message conversation until the frame that paints it, median of 5, and
//    how far above its end that frame shows it.
// 5. Picking the 600-message conversation in the session drawer: the click reaching the page to
//    the frame that paints it, median of 5, and how far above its end.
// 6. One keystroke in the input, with the 10,000 earlier lines as the suggestions' corpus, to the
//    frame that paints it, median of 20: with the 200-message conversation open, then the 600.
import os from 'node:os';
import { makeHome, startApp, stopApp, variantBinary } from '../e2e/lib/app.mjs';
import { endEngines, engineLaunches, engineRuntime, engineTimings, installFakeEngine, lockEnginePort, scriptEngine, textReply, typeChatLine } from '../e2e/lib/engine.mjs';
import { seedKv } from '../e2e/lib/stores.mjs';
import { dayAt } from '../e2e/lib/time.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { makeSessions } from './chatData.mjs';

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const ms = (n) => `${n.toFixed(1)} ms`;
const KEY = { control: '\uE009', backspace: '\uE003' };
const press = (key) => [
  { type: 'keyDown', value: key },
  { type: 'keyUp', value: key },
];

const lock = await lockEnginePort();
const home = makeHome();
const runtime = engineRuntime(home);
let app;
try {
  const monday = new Date();
  monday.setDate(monday.getDate() - ((monday.getDay() + 6) % 7));
  const events = Array.from({ length: 300 }, (_, i) => ({
    id: `i${10000 + i}`,
    title: `周内安排 ${i}`,
    startAt: dayAt(Math.round((monday - Date.now()) / 86_400_000) + (i % 7), 8 + (i % 12), (i * 7) % 60),
    activity: [],
  }));
  const todos = Array.from({ length: 200 }, (_, i) => ({ id: `i${20000 + i}`, title: `待办 ${i}`, priority: 'mid', done: false, activity: [] }));
  const memories = Array.from({ length: 500 }, (_, i) => ({ id: `m${i}`, text: `记住的第 ${i} 件事`, createdAt: new Date(Date.now() - i * 60_000).toISOString() }));
  const sessions = makeSessions(50, 200);
  const [big] = makeSessions(1, 500);
  big.id = 'big';
  big.title = '很长的一段';
  for (const m of big.messages) m.id = `b${m.id}`;
  sessions.push(big);
  const [long] = makeSessions(1, 600);
  long.id = 'long';
  long.title = '六百条的一段';
  for (const m of long.messages) m.id = `l${m.id}`;
  sessions.push(long);
  seedKv(home, { events, todos, memories, sessions });
  installFakeEngine(runtime);

  app = await startApp(home, { binary: variantBinary });
  const main = (script, args) => app.in('main', script, args);
  await waitFor(() => main(`return !!document.querySelector('[data-testid="chat-input"]') && !!window.__noltStores?.chat.getState().hydrated`), {
    what: 'the chat column',
    timeoutMs: 60000,
  });
  const activeId = await main('return window.__noltStores.chat.getState().activeId');

  // The page stamps each Enter and the frame that first shows a reply's marker text.
  await main(`
    window.__bench = { enters: [], handled: [], rows: [], fetches: [], stored: {}, drawn: {}, painted: {} };
    // The reply's text reaching the chat store, then drawn into the list, then its frame.
    window.__noltStores.chat.subscribe((state) => {
      const session = state.sessions.find((s) => s.id === state.activeId);
      const last = session?.messages.at(-1);
      const mark = last?.role === 'assistant' ? last.text.match(/〔回\\d+〕/)?.[0] : undefined;
      if (mark && !window.__bench.stored[mark]) window.__bench.stored[mark] = performance.timeOrigin + performance.now();
    });
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.target?.dataset?.testid !== 'chat-input') return;
      window.__bench.enters.push(performance.timeOrigin + e.timeStamp);
      window.__bench.handled.push(performance.timeOrigin + performance.now());
    }, true);
    // The request leaving the page: the engine's fetch, called through the page's own.
    const pageFetch = window.fetch;
    window.fetch = function (...args) {
      window.__bench.fetches.push(performance.timeOrigin + performance.now());
      return pageFetch.apply(this, args);
    };
    new MutationObserver((records) => {
      if (records.some((r) => [...r.addedNodes].some((n) => n.matches?.('[data-testid="user-message"]') || n.querySelector?.('[data-testid="user-message"]')))) {
        window.__bench.rows.push(performance.timeOrigin + performance.now());
      }
      const text = document.querySelector('[data-testid="chat-messages"]')?.textContent ?? '';
      for (const mark of text.match(/〔回\\d+〕/g) ?? []) {
        if (window.__bench.painted[mark]) continue;
        window.__bench.painted[mark] = -1;
        window.__bench.drawn[mark] = performance.timeOrigin + performance.now();
        requestAnimationFrame(() => (window.__bench.painted[mark] = performance.timeOrigin + performance.now()));
      }
    }).observe(document.querySelector('[data-testid="chat-messages"]'), { subtree: true, childList: true, characterData: true });
    return true;`);

  const enterToRequest = [];
  const parts = { reached: [], rows: [], left: [] };
  // The reply's first text: sent at once, while the page still paints the Enter's own frame, and
  // sent after 300 ms, as a model does, to a page at rest.
  const firstByte = { atOnce: { total: [], stored: [], drawn: [] }, later: { total: [], stored: [], drawn: [] } };
  for (let turn = 0; turn <= 30; turn++) {
    const mark = `〔回${turn}〕`;
    scriptEngine(runtime, { ...textReply(mark, '好的'), ...(turn > 20 ? { wait: 0.3 } : {}) });
    await typeChatLine(app, `第 ${turn} 句话`);
    await waitFor(() => main(`return window.__bench.painted[arguments[0]] > 0 && !window.__noltStores.chat.getState().sending`, [mark]), {
      what: `reply ${turn}`,
      timeoutMs: 60000,
    });
    const bench = await main('return window.__bench');
    const timing = engineTimings(runtime).filter((t) => t.arrived >= bench.enters.at(-1) - 1).at(0);
    if (turn === 0) continue;
    const reply = turn > 20 ? firstByte.later : firstByte.atOnce;
    reply.total.push(bench.painted[mark] - timing.firstByte);
    reply.stored.push(bench.stored[mark] - timing.firstByte);
    reply.drawn.push(bench.drawn[mark] - timing.firstByte);
    if (turn > 20) continue;
    const enter = bench.enters.at(-1);
    const after = (list) => list.find((t) => t >= bench.handled.at(-1)) - enter;
    enterToRequest.push(timing.arrived - enter);
    parts.reached.push(bench.handled.at(-1) - enter);
    parts.rows.push(after(bench.rows));
    parts.left.push(after(bench.fetches));
  }
  console.log(`Enter to the request at the engine: median ${ms(median(enterToRequest))} (max ${ms(Math.max(...enterToRequest))}; target <= 30 ms)`);
  console.log(
    `  of which: the key press reaching the page ${ms(median(parts.reached))}, its two rows in the list at ${ms(median(parts.rows))}, the request leaving the page at ${ms(median(parts.left))} (medians)`,
  );
  for (const [when, reply] of [['sent at once', firstByte.atOnce], ['sent 300 ms after the request', firstByte.later]]) {
    console.log(
      `first byte to its text painted, ${when}: median ${ms(median(reply.total))} (max ${ms(Math.max(...reply.total))}; target <= 16 ms); ` +
        `of which the text in the chat store at ${ms(median(reply.stored))}, drawn into the list at ${ms(median(reply.drawn))}, the frame that paints it beginning at the total`,
    );
  }

  // A long reply at 50 tokens a second, a token about one Chinese character.
  await main(`return window.__noltStores.chat.getState().setActive(arguments[0])`, [activeId]);
  const tokens = Array.from({ length: 2000 }, (_, i) => '今天下午要把方案再过一遍'[i % 12]);
  scriptEngine(runtime, { chunks: [...tokens.map((t) => ({ text: t })), { finish: 'stop' }], pause: 0.02 });
  await main(`
    window.__frames = [];
    let last = performance.now();
    const tick = (now) => { window.__frames.push(now - last); last = now; if (window.__framesOn) requestAnimationFrame(tick); };
    window.__framesOn = true;
    requestAnimationFrame(tick);
    return true;`);
  await typeChatLine(app, '说一段长的');
  await waitFor(() => main(`return window.__noltStores.chat.getState().sending`), { what: 'the long reply started', timeoutMs: 60000 });
  await waitFor(async () => !(await main(`return window.__noltStores.chat.getState().sending`)), { what: 'the long reply over', timeoutMs: 180000, intervalMs: 500 });
  const frames = (await main('window.__framesOn = false; return window.__frames')).slice(1);
  console.log(`2,000 tokens at 50 a second into 200 messages: frame gap p99 ${ms(quantile(frames, 0.99))}, max ${ms(Math.max(...frames))} over ${frames.length} frames (target every frame <= 16 ms)`);

  // How far above its end the list shows, and whether its newest message with text is drawn.
  const endCheck = `const list = document.querySelector('[data-testid="chat-messages"]');
    const last = window.__noltStores.chat.getState().sessions.find((s) => s.id === arguments[0]).messages.findLast((m) => m.text).id;
    const where = { fromEnd: Math.round(list.scrollHeight - list.scrollTop - list.clientHeight), lastDrawn: !!list.querySelector('[data-msg="' + last + '"]') };`;
  const ends = (list) => `${Math.max(...list.map((o) => o.fromEnd))} px above its end at most, newest text drawn ${list.filter((o) => o.lastDrawn).length} of ${list.length} times`;

  // Opening the 500-message conversation and going back, five times.
  const opens = [];
  for (let i = 0; i < 5; i++) {
    const took = await app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       const t0 = performance.now();
       window.__noltStores.chat.getState().setActive('big');
       requestAnimationFrame(() => { ${endCheck} done({ ms: performance.now() - t0, ...where }); });`,
      ['big'],
    );
    opens.push(took);
    await main(`window.__noltStores.chat.getState().setActive(arguments[0]); return true;`, [activeId]);
    await new Promise((r) => setTimeout(r, 300));
  }
  console.log(`opening a conversation of 500 messages to its frame: median ${ms(median(opens.map((o) => o.ms)))} (${opens.map((o) => o.ms.toFixed(0)).join(', ')}; ${ends(opens)}; target <= 100 ms, at its end)`);

  // Picking the 600-message conversation in the session drawer, five times.
  const picks = [];
  for (let i = 0; i < 5; i++) {
    await main(`window.__noltStores.chat.getState().setActive(arguments[0]); return true;`, [activeId]);
    await new Promise((r) => setTimeout(r, 300));
    await app.session.click(await app.session.findElement('[data-drawer-toggle]'));
    await waitFor(
      () =>
        main(`const row = [...document.querySelectorAll('[data-testid="session-row"]')].find((r) => r.textContent.includes(arguments[0]));
          if (!row) return false;
          row.querySelector('button').dataset.benchPick = '1';
          return true;`, [long.title]),
      { what: 'the drawer row' },
    );
    await main(`
      window.__pick = null;
      document.addEventListener('click', (e) => {
        if (!e.target.closest?.('[data-bench-pick]')) return;
        // Timed from the click reaching the page: this web view stamps a click with its press.
        const t0 = performance.now();
        let handled = 0;
        window.addEventListener('click', () => (handled = performance.now()), { once: true });
        requestAnimationFrame((now) => {
          ${endCheck}
          const pick = { ms: now - t0, ...where, handler: handled - t0 };
          requestAnimationFrame(() => { ${endCheck} window.__pick = { ...pick, nextFromEnd: where.fromEnd }; });
        });
      }, { capture: true, once: true });
      return true;`, ['long']);
    await app.session.click(await app.session.findElement('[data-bench-pick]'));
    picks.push(await waitFor(() => main('return window.__pick'), { what: 'the picked conversation painted' }));
  }
  console.log(`picking a conversation of 600 messages in the drawer to its frame: median ${ms(median(picks.map((o) => o.ms)))} (${picks.map((o) => o.ms.toFixed(0)).join(', ')}; ${ends(picks)}, ${Math.max(...picks.map((o) => o.nextFromEnd))} px a frame later; target <= 100 ms, at its end)`);
  console.log(`  of which the click's handling, the drawing included: median ${ms(median(picks.map((o) => o.handler)))}`);

  // Keystrokes with the whole history as the suggestions' corpus, in the 200-message conversation
  // and then in the 600-message one.
  const input = await app.session.findElement('[data-testid="chat-input"]');
  for (const [id, count] of [
    [activeId, 200],
    ['long', 600],
  ]) {
    await main(`window.__noltStores.chat.getState().setActive(arguments[0]); return true;`, [id]);
    await new Promise((r) => setTimeout(r, 500));
    await main(`
      window.__keys = [];
      const input = document.querySelector('[data-testid="chat-input"]');
      if (!window.__keysOn) {
        window.__keysOn = true;
        input.addEventListener('input', (e) => {
          const t0 = e.timeStamp;
          requestAnimationFrame((now) => window.__keys.push(now - t0));
        });
      }
      return true;`);
    await app.session.click(input);
    await app.session.perform([
      { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEY.control }, ...press('a'), { type: 'keyUp', value: KEY.control }, ...press(KEY.backspace)] },
    ]);
    await app.session.sendKeys(input, '今天');
    for (let i = 0; i < 20; i++) {
      await app.session.sendKeys(input, i % 2 ? '\uE003' : '下');
      await new Promise((r) => setTimeout(r, 150));
    }
    const keys = (await main('return window.__keys')).slice(3);
    const shown = await main(`return document.querySelectorAll('[data-testid="input-suggestions"] [role="option"]').length`);
    console.log(
      `a keystroke to its frame in a conversation of ${count} messages, 10,000 earlier lines as the corpus: median ${ms(median(keys))} (max ${ms(Math.max(...keys))}; ${shown} suggestions shown at the end; target <= 16 ms)`,
    );
  }
  console.log(`(${engineLaunches(runtime).length} engine start; machine load ${os.loadavg().map((n) => n.toFixed(1)).join(' / ')}, ${os.cpus().length} cores)`);
} finally {
  const launched = engineLaunches(runtime);
  await stopApp(app, home);
  endEngines(launched);
  lock.stdin.end();
}
