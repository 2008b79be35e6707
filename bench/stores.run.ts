// Record-stores benchmark: the chat store's hydration and save of 500 sessions × 200 messages
// (about 25 MB of JSON) and the trimming of one 2.5 MiB session; one focus tick and the focus
// statistics over 10,000 records; the streaks of 50 habits with three years of check-ins.
// Prints one line per figure; run it with bench/stores.sh.
import os from 'node:os';
import { createChatStore, trimSessionMessages, type ChatMessage, type ChatSession } from '../ui/src/assistant';
import { createFocusStore, focusByTodo, focusDailySeries, focusTodayTotals, focusTotals, type FocusRecord } from '../ui/src/focus/useFocus';
import { habitStreaks, type Habit } from '../ui/src/goals/useGoals';
import { setClock } from '../ui/src/schedule/clock';
import { dayKey } from '../ui/src/schedule/records';
import { CHAT_ROWS } from '../ui/src/storage/rows';
import { MemoryRepo } from '../ui/src/storage/testing';
import { makeSessions } from './chatData.mjs';

const NOW = new Date(2026, 11, 17, 9, 0).getTime();
const DAY = 86_400_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** CPU time of one call in milliseconds (script time, without waiting). */
function cpuMs(fn: () => void): number {
  const c0 = process.cpuUsage();
  fn();
  const c = process.cpuUsage(c0);
  return (c.user + c.system) / 1000;
}

it('stores', async () => {
  setClock(NOW);
  const fmt = (n: number) => n.toFixed(2);
  const out: string[] = [];

  // 1. Chat: the history kept a row per conversation and per message. Moved once from the one
  //    document the builds before stored; then each start reads the list and the conversation
  //    shown (the figure), and the other conversations' messages after it, in batches.
  const sessions = makeSessions() as ChatSession[];
  const text = JSON.stringify(sessions);
  const chatDeps = (repo: MemoryRepo) => ({ repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => false });
  const seeded = new MemoryRepo();
  seeded.data.set('sessions', text);
  seeded.data.set('trimAudit', '{"since":"2026-01-01T00:00:00.000Z","trusted":true}');
  const m0 = performance.now();
  await seeded.rows.split(CHAT_ROWS);
  const moveMs = performance.now() - m0;
  const hydrateTimes: number[] = [];
  const restTimes: number[] = [];
  const saveTimes: number[] = [];
  const firstSaveTimes: number[] = [];
  for (let run = 0; run < 5; run++) {
    const store = createChatStore(chatDeps(seeded));
    const t0 = performance.now();
    await store.getState().hydrate();
    hydrateTimes.push(performance.now() - t0);
    await store.getState().messagesLoaded();
    restTimes.push(performance.now() - t0);
    // Script time of one save: clipping, trimming checks, the rows that differ and their write.
    const timeSave = async (title: string) => {
      const t = performance.now();
      store.getState().renameSession(store.getState().sessions[0].id, title);
      await store.getState().writesSettled();
      return performance.now() - t;
    };
    firstSaveTimes.push(await timeSave(`第 ${run} 次`));
    saveTimes.push(await timeSave(`第 ${run} 次,又改`));
  }
  out.push(`chat hydrate, 500 sessions x 200 messages (${(text.length / 1e6).toFixed(1)} M characters, ${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB of JSON) kept as rows: median ${fmt(median(hydrateTimes))} ms to the list and the conversation shown (target <= 300); every message read ${fmt(median(restTimes))} ms; the move from the one document (memory repository) ${fmt(moveMs)} ms once`);
  out.push(`one save of that list: median ${fmt(median(saveTimes))} ms (target <= 100); the first save after the start ${fmt(median(firstSaveTimes))} ms`);

  // 1b. A local turn on that history: the reply's first piece after `send`, and the end-of-turn
  //     save (from the reply's last piece to the repository holding the rows).
  {
    let savedAt = 0;
    const write = seeded.rows.write;
    seeded.rows.write = async (...args) => {
      await write(...args);
      savedAt = performance.now();
    };
    const store = createChatStore(chatDeps(seeded));
    await store.getState().hydrate();
    await store.getState().messagesLoaded();
    store.getState().setActive(store.getState().sessions[0].id);
    const firstPiece: number[] = [];
    const endSave: number[] = [];
    for (let run = 0; run < 7; run++) {
      let sentAt = 0;
      let first = 0;
      let typedAt = 0;
      const off = store.subscribe((state) => {
        const reply = state.sessions.find((s) => s.id === state.activeId)?.messages.at(-1);
        if (!sentAt || reply?.role !== 'assistant') return;
        if (!first && reply.text) first = performance.now() - sentAt;
        if (!typedAt && !reply.streaming) typedAt = performance.now();
      });
      sentAt = performance.now();
      await store.getState().send(`明天下午3点开会 ${run}`);
      await store.getState().writesSettled();
      off();
      firstPiece.push(first);
      endSave.push(savedAt - typedAt);
    }
    out.push(`local turn on that history: first piece ${fmt(median(firstPiece))} ms after send (target <= 16); end-of-turn save ${fmt(median(endSave))} ms (target <= 100)`);
  }

  // 2. Trimming one session of 2.5 MiB.
  const big: ChatMessage[] = [];
  let bytes = 0;
  for (let i = 0; bytes < 2.5 * 1024 * 1024; i++) {
    const m: ChatMessage = { id: String(i), role: i % 2 ? 'assistant' : 'user', text: '这是一段比较长的回话,用来把一段对话撑到两兆半。'.repeat(20) };
    bytes += Buffer.byteLength(JSON.stringify(m)) + 1;
    big.push(m);
  }
  const trimTimes = Array.from({ length: 9 }, () => {
    const t0 = performance.now();
    trimSessionMessages(big);
    return performance.now() - t0;
  });
  out.push(`trimSessionMessages on a 2.5 MiB session (${big.length} messages): median ${fmt(median(trimTimes))} ms (target <= 20)`);

  // 3. Focus: one tick of a running pomodoro, and the statistics over 10,000 records.
  const focus = createFocusStore({ repo: async () => new MemoryRepo(), hooks: { record: null, toast: null }, visible: () => true });
  await focus.getState().hydrate();
  focus.getState().start({ mode: 'pomodoro', plannedMin: 600 }, NOW);
  const ticks = 10_000;
  const t0 = performance.now();
  for (let i = 1; i <= ticks; i++) focus.getState().tick(NOW + i * 1000, true);
  out.push(`one focus tick: ${((performance.now() - t0) / ticks).toFixed(4)} ms on average over ${ticks.toLocaleString('en-US')} (target <= 0.2)`);

  const records: FocusRecord[] = [];
  for (let i = 0; i < 10_000; i++) {
    const start = NOW - Math.floor((i / 10_000) * 365) * DAY - (i % 9) * 3_600_000;
    const minutes = 5 + (i % 50);
    records.push({
      id: `f${i}`,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + minutes * 60_000).toISOString(),
      endedBy: i % 3 ? 'done' : 'stopped',
      mode: i % 3 ? 'pomodoro' : 'stopwatch',
      pausedMs: 0,
      ...(i % 4 ? { todoId: `i${i % 37}` } : {}),
    });
  }
  const statTimes = Array.from({ length: 9 }, () => {
    const s0 = performance.now();
    focusDailySeries(records, 30, NOW);
    focusTotals(records, NOW);
    focusTodayTotals(records, NOW);
    focusByTodo(records, NOW);
    return performance.now() - s0;
  });
  out.push(`focus statistics (30-day series, totals, today, by to-do) over 10,000 records: median ${fmt(median(statTimes))} ms (target <= 16)`);

  // 4. Streaks of 50 habits with three years of check-ins.
  const habits: Habit[] = [];
  for (let h = 0; h < 50; h++) {
    const weekly = h % 5 === 0;
    const checkIns: string[] = [];
    for (let d = 3 * 365; d >= 0; d--) {
      if ((d + h) % 11 === 0) continue;
      const key = dayKey(NOW - d * DAY);
      checkIns.push(key);
      if (h % 3 === 0) checkIns.push(key);
    }
    habits.push({ id: `h${h}`, title: `习惯 ${h}`, cadence: { per: weekly ? 'week' : 'day', times: weekly ? 3 : 1 + (h % 3 === 0 ? 1 : 0) }, checkIns, createdAt: '2024-01-01T00:00:00.000Z' });
  }
  const streakTimes = Array.from({ length: 9 }, () => cpuMs(() => habits.forEach((habit) => habitStreaks(habit, NOW))));
  out.push(`streaks of 50 habits with 3 years of check-ins: median ${fmt(median(streakTimes))} ms (target <= 16)`);

  out.push(`(machine load average while measuring: ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} CPUs)`);
  console.log(out.join('\n'));
  setClock(null);
});
