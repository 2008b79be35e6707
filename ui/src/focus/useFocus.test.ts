import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../schedule/clock';
import { MemoryRepo } from '../storage/testing';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import {
  createFocusStore,
  focusByTodo,
  focusDailySeries,
  focusEndText,
  focusRecordsBetween,
  focusTodayTotals,
  focusTotals,
  lastFocusDay,
  startFocusTicker,
  type ActiveFocus,
  type FocusHooks,
  type FocusRecord,
  type FocusState,
} from './useFocus';

/** Wednesday 4 March 2026, 10:00 in Shanghai. */
const T0 = new Date(2026, 2, 4, 10, 0).getTime();
const S = 1000;
const M = 60_000;

let repo: MemoryRepo;
let hooks: FocusHooks;
let calls: string[];
let visible: boolean;

function at(ms: number): string {
  return new Date(T0 + ms).toISOString();
}

async function start(stored: Record<string, unknown> = {}) {
  for (const [key, value] of Object.entries(stored)) repo.data.set(key, JSON.stringify(value));
  const store = createFocusStore({ repo: async () => repo, hooks, visible: () => visible });
  await store.getState().hydrate();
  await store.getState().writesSettled();
  repo.writes.length = 0;
  return store;
}

function doc(key: string): unknown {
  const text = repo.data.get(key);
  return text === undefined ? undefined : JSON.parse(text);
}

function toastTexts(): string[] {
  return useToasts.getState().toasts.map((t) => t.text);
}

beforeEach(() => {
  repo = new MemoryRepo();
  calls = [];
  visible = true;
  hooks = {
    record: (record, ended) => calls.push(`record ${record.endedBy} byUser=${ended.byUser}`),
    toast: {
      scheduleFocusDoneToast: (ms) => calls.push(`schedule +${(ms - T0) / S}s`),
      cancelFocusDoneToast: () => calls.push('cancel'),
    },
  };
  setClock(T0);
  resetToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  setClock(null);
  resetWriteFailuresForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** 'run' ticks every second from the previous step up to its time, as the ticker does. */
type Step = [number, 'start' | 'pause' | 'resume' | 'tick' | 'run' | 'hidden-tick' | 'stop' | 'abandon', object?];

function runTicks(store: ReturnType<typeof createFocusStore>, from: number, to: number): void {
  for (let ms = from + S; ms <= to; ms += S) store.getState().tick(T0 + ms, true);
}

describe('scripted sessions', () => {
  const cases: Array<{ name: string; steps: Step[]; record?: Partial<FocusRecord> | null; text?: string; breakAt?: number | null; calls?: string[] }> = [
    {
      name: 'stopped after 59 s of effective time: not recorded',
      steps: [[0, 'start', { mode: 'stopwatch' }], [59 * S, 'stop']],
      record: null,
      text: '不到一分钟,这次没记下',
      calls: ['cancel'],
    },
    {
      name: 'paused at 10:00 and stopped at 10:20: ends at the pause',
      steps: [[-30 * M, 'start', { mode: 'stopwatch' }], [0, 'pause'], [20 * M, 'stop']],
      record: { startAt: at(-30 * M), endAt: at(0), endedBy: 'stopped', pausedMs: 0 },
      text: '你停下的 —— 已经专注的 30 分钟记下了',
    },
    {
      name: 'a 25-minute pomodoro paused for 3 minutes ends as done at 28 minutes and starts a break',
      steps: [[0, 'start', { mode: 'pomodoro' }], [10 * M, 'pause'], [13 * M, 'resume'], [28 * M, 'run']],
      record: { startAt: at(0), endAt: at(28 * M), endedBy: 'done', mode: 'pomodoro', pausedMs: 3 * M },
      text: '这一段跑完了',
      breakAt: T0 + 28 * M,
      calls: ['schedule +1500s', 'cancel', 'schedule +1680s', 'record done byUser=true'],
    },
    {
      name: 'a tick noticed late still ends a pomodoro at its planned end',
      steps: [[0, 'start', { mode: 'pomodoro', plannedMin: 1 }], [55 * S, 'hidden-tick'], [100 * S, 'hidden-tick']],
      record: { endAt: at(60 * S), endedBy: 'done' },
      breakAt: T0 + 60 * S,
    },
    {
      name: 'visible, a tick 11 s after the last one ends as sleep at the last heartbeat',
      steps: [[0, 'start', { mode: 'stopwatch', todoId: 'i7' }], [2 * M, 'run'], [2 * M + 11 * S, 'tick']],
      record: { endAt: at(2 * M), endedBy: 'sleep', todoId: 'i7' },
      text: `电脑睡过去了 —— 记到 10:02(最后一次确认你还在的时刻)`,
      calls: ['record sleep byUser=true', 'cancel'],
    },
    {
      name: 'hidden, 149 s without a tick is not sleep',
      steps: [[0, 'start', { mode: 'stopwatch' }], [2 * M, 'hidden-tick'], [2 * M + 149 * S, 'hidden-tick'], [5 * M, 'stop']],
      record: { endAt: at(5 * M), endedBy: 'stopped' },
    },
    {
      name: 'hidden, 151 s without a tick is sleep',
      steps: [[0, 'start', { mode: 'stopwatch' }], [2 * M, 'hidden-tick'], [2 * M + 151 * S, 'hidden-tick']],
      record: { endAt: at(2 * M), endedBy: 'sleep' },
    },
    {
      name: 'a pomodoro whose end passed while the computer slept ends as sleep',
      steps: [[0, 'start', { mode: 'pomodoro' }], [20 * M, 'run'], [40 * M, 'tick']],
      record: { endAt: at(20 * M), endedBy: 'sleep' },
      breakAt: null,
    },
    {
      name: 'resuming with no time left schedules nothing; the next tick ends it as done',
      steps: [[0, 'start', { mode: 'pomodoro', plannedMin: 1 }], [70 * S, 'pause'], [80 * S, 'resume'], [80 * S + 100, 'tick']],
      record: { endAt: at(70 * S), endedBy: 'done', pausedMs: 10 * S },
      calls: ['schedule +60s', 'cancel', 'record done byUser=true'],
    },
  ];

  it.each(cases)('$name', async ({ steps, record, text, breakAt, calls: wantCalls }) => {
    const store = await start();
    let last = 0;
    for (const [ms, action, options] of steps) {
      const s: FocusState = store.getState();
      if (action === 'start') s.start(options as never, T0 + ms);
      else if (action === 'run') runTicks(store, last, ms);
      else if (action === 'tick') s.tick(T0 + ms, true);
      else if (action === 'hidden-tick') s.tick(T0 + ms, false);
      else (s[action] as (now: number) => unknown)(T0 + ms);
      last = ms;
    }
    await store.getState().writesSettled();
    expect(store.getState().active).toBeNull();
    expect(doc('focusActive')).toBeNull();
    const records = doc('focusRecords') as FocusRecord[];
    if (record === null) expect(records ?? []).toEqual([]);
    else if (record) expect(records[0]).toMatchObject(record);
    if (text) expect(toastTexts()).toContain(text);
    if (breakAt !== undefined) {
      expect(store.getState().breakAt).toBe(breakAt);
      if (breakAt !== null) expect(doc('focusBreakAt')).toBe(breakAt);
    }
    if (wantCalls) expect(calls).toEqual(wantCalls);
  });

  it('refuses a second start, a pause without a session and a resume while running', async () => {
    const store = await start();
    expect(store.getState().pause(T0)).toBe(false);
    expect(store.getState().start({ mode: 'stopwatch' }, T0)).toBe(true);
    const before = store.getState().active;
    expect(store.getState().start({ mode: 'pomodoro' }, T0 + S)).toBe(false);
    expect(store.getState().resume(T0 + S)).toBe(false);
    expect(store.getState().active).toBe(before);
  });

  it('keeps the host notification of a done pomodoro and cancels it for every other end', async () => {
    const store = await start();
    store.getState().start({ mode: 'pomodoro', plannedMin: 1 }, T0);
    runTicks(store, 0, 60 * S);
    expect(calls).toEqual(['schedule +60s', 'record done byUser=true']);
    calls.length = 0;
    store.getState().start({ mode: 'pomodoro', plannedMin: 5 }, T0 + 2 * M);
    store.getState().stop(T0 + 4 * M);
    expect(calls).toEqual(['schedule +420s', 'record stopped byUser=true', 'cancel']);
  });

  it('writes an ended session and its record in one save, so a crash cannot leave both', async () => {
    const store = await start();
    store.getState().start({ mode: 'pomodoro', plannedMin: 1 }, T0);
    runTicks(store, 0, 59 * S);
    await store.getState().writesSettled();
    const setMany = vi.spyOn(repo, 'setMany');
    store.getState().tick(T0 + 60 * S, true);
    await store.getState().writesSettled();
    expect(setMany.mock.calls.map(([entries]) => entries.map(([key]) => key))).toEqual([['focusRecords', 'focusActive', 'focusBreakAt']]);
  });

  it('an abandon records nothing; its undo records it as stopped at the abandon, unless another session runs', async () => {
    const store = await start();
    store.getState().start({ mode: 'stopwatch' }, T0);
    store.getState().abandon(T0 + 5 * M);
    expect(store.getState().records).toEqual([]);
    expect(toastTexts()).toEqual(['这一段没记 —— 刚才的时间不算进统计']);
    setClock(T0 + 6 * M);
    useToasts.getState().toasts[0].actions![0].onAction();
    expect(store.getState().records[0]).toMatchObject({ endedBy: 'stopped', endAt: at(5 * M) });

    store.getState().start({ mode: 'stopwatch' }, T0 + 7 * M);
    store.getState().abandon(T0 + 9 * M);
    store.getState().start({ mode: 'stopwatch' }, T0 + 10 * M);
    useToasts.getState().toasts.find((t) => t.text.startsWith('这一段没记'))!.actions![0].onAction();
    expect(store.getState().records).toHaveLength(1);
    expect(store.getState().active?.startAt).toBe(T0 + 10 * M);
  });

  it('removes a record with an undo that puts it first, and the end toast offers to remove it', async () => {
    const store = await start({ focusRecords: [{ id: 'f1', startAt: at(-90 * M), endAt: at(-60 * M), endedBy: 'stopped', mode: 'stopwatch', pausedMs: 0 }] });
    store.getState().start({ mode: 'stopwatch' }, T0);
    store.getState().stop(T0 + 2 * M);
    const endToast = useToasts.getState().toasts[0];
    expect(endToast.actions!.map((a) => a.label)).toEqual(['删掉这条']);
    store.getState().remove('f1');
    expect(toastTexts()).toContain('这条记录删掉了');
    useToasts.getState().toasts.find((t) => t.text === '这条记录删掉了')!.actions![0].onAction();
    expect(store.getState().records.map((r) => r.id)[0]).toBe('f1');
    endToast.actions![0].onAction();
    expect(store.getState().records.map((r) => r.id)).toEqual(['f1']);
  });

  it('the break ends at the first tick after 5 minutes with "休息好了", whose action starts a pomodoro', async () => {
    const store = await start({ focusBreakAt: T0 - 4 * M });
    store.getState().tick(T0 + 59 * S, true);
    expect(store.getState().breakAt).toBe(T0 - 4 * M);
    store.getState().tick(T0 + 60 * S, true);
    expect(store.getState().breakAt).toBeNull();
    const toast = useToasts.getState().toasts.at(-1)!;
    expect([toast.text, toast.actions![0].label]).toEqual(['休息好了', '开始下一个']);
    toast.actions![0].onAction();
    expect(store.getState().active).toMatchObject({ mode: 'pomodoro', plannedMs: 25 * M });
  });
});

describe('focus hydration', () => {
  it('ends a stored session as lost at its last heartbeat, with its toast', async () => {
    const active: ActiveFocus = { startAt: T0 - 60 * M, lastTick: T0 - 20 * M, mode: 'stopwatch', plannedMs: null, byUser: true, pausedAt: null, pausedMs: 0 };
    repo.data.set('focusActive', JSON.stringify(active));
    const store = createFocusStore({ repo: async () => repo, hooks, visible: () => true });
    await store.getState().hydrate();
    await store.getState().writesSettled();
    expect(doc('focusRecords')).toEqual([expect.objectContaining({ startAt: at(-60 * M), endAt: at(-20 * M), endedBy: 'lost' })]);
    expect(doc('focusActive')).toBeNull();
    expect(toastTexts()).toEqual(['上次没收尾 —— 只能记到 09:40,那是最后一次心跳']);
  });

  it('drops a stored session without a heartbeat, writing no record', async () => {
    const store = await start({ focusActive: { startAt: T0 - 40 * M, mode: 'stopwatch' }, focusRecords: [] });
    expect(store.getState().records).toEqual([]);
    expect(doc('focusActive')).toBeNull();
    expect(toastTexts()).toEqual([]);
  });

  it.each([
    ['a break started 6 minutes ago is cleared, with no toast', T0 - 6 * M, null],
    ['a break started 4 minutes ago is kept', T0 - 4 * M, T0 - 4 * M],
    ['a break that is not a number is cleared', 'soon', null],
  ])('%s', async (_, stored, want) => {
    const store = await start({ focusBreakAt: stored });
    expect(store.getState().breakAt).toBe(want);
    expect(doc('focusBreakAt')).toBe(want);
    store.getState().tick(T0 + S, true);
    expect(toastTexts()).toEqual([]);
  });

  it('a damaged document leaves the store read-only and every document untouched', async () => {
    const store = await start({ focusRecords: { oops: 1 }, focusActive: null });
    expect(store.getState().readOnly).toBe(true);
    store.getState().start({ mode: 'stopwatch' }, T0);
    await store.getState().writesSettled();
    expect(repo.data.get('focusRecords')).toBe('{"oops":1}');
    expect(doc('focusActive')).toBeNull();
  });

  it('never mints the id of a stored, synced or restored record', async () => {
    const seed = Date.now();
    const taken = Array.from({ length: 200 }, (_, i) => ({ id: `f${seed + i}`, startAt: at(-M), endAt: at(0), endedBy: 'stopped', mode: 'stopwatch', pausedMs: 0 }) as FocusRecord);
    const store = await start({ focusRecords: taken.slice(0, 100) });
    await store.getState().applySync(taken);
    store.getState().start({ mode: 'stopwatch' }, T0);
    const result = store.getState().stop(T0 + 2 * M);
    expect(result && result.recorded && taken.some((r) => r.id === result.record.id)).toBe(false);
  });
});

describe('the ticker over an hour of fake time', () => {
  it('ends a 60-minute pomodoro exactly at its planned end and saves the heartbeat at most every 30 s', async () => {
    vi.useFakeTimers({ now: T0, toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
    setClock(null);
    const store = await start();
    const heartbeats: number[] = [];
    const setMany = repo.setMany.bind(repo);
    repo.setMany = async (entries) => {
      for (const [key, value] of entries) if (key === 'focusActive' && value) heartbeats.push((value as ActiveFocus).lastTick);
      return setMany(entries);
    };
    const stopTicker = startFocusTicker(1000, store);
    store.getState().start({ mode: 'pomodoro', plannedMin: 60 });
    await vi.advanceTimersByTimeAsync(60 * M + 5 * S);
    stopTicker();
    await store.getState().writesSettled();
    const [record] = doc('focusRecords') as FocusRecord[];
    expect(record).toMatchObject({ startAt: at(0), endAt: at(60 * M), endedBy: 'done' });
    for (let i = 1; i < heartbeats.length; i++) expect(heartbeats[i] - heartbeats[i - 1]).toBeGreaterThanOrEqual(30 * S);
    expect(heartbeats.length).toBeGreaterThanOrEqual(119);
    expect(heartbeats.length).toBeLessThanOrEqual(121);
  });
});

describe('focus statistics', () => {
  const rec = (id: string, startMin: number, minutes: number, fields: Partial<FocusRecord> = {}): FocusRecord => ({
    id,
    startAt: at(startMin * M),
    endAt: at((startMin + minutes) * M),
    endedBy: 'stopped',
    mode: 'stopwatch',
    pausedMs: 0,
    ...fields,
  });
  const DAYM = 24 * 60;
  const records = [
    rec('f9', DAYM, 50), // tomorrow: counts nowhere
    rec('f8', -30, 25, { mode: 'pomodoro', endedBy: 'done', todoId: 'a' }),
    rec('f7', -90, 40, { pausedMs: 10 * M, todoId: 'b' }),
    rec('f6', -DAYM, 30, { todoId: 'c' }),
    rec('f5', -2 * DAYM, 25, { mode: 'pomodoro', endedBy: 'done', todoId: 'd' }),
    rec('f4', -3 * DAYM, 10, { todoId: 'e' }),
    rec('f3', -3 * DAYM - 60, 30, { todoId: 'b' }),
    rec('f2', -4 * DAYM, 5, { todoId: 'f' }),
    rec('f1', -5 * DAYM, 12),
  ];

  it('totals, today, the series, by to-do, between and the last day', () => {
    expect(focusTotals(records, T0)).toEqual({ pomodoros: 2, minutes: 25 + 30 + 30 + 25 + 10 + 30 + 5 + 12 });
    expect(focusTodayTotals(records, T0)).toEqual({ pomodoros: 1, minutes: 55 });
    expect(focusDailySeries(records, 4, T0)).toEqual([
      { key: '2026-03-01', minutes: 40, pomodoros: 0 },
      { key: '2026-03-02', minutes: 25, pomodoros: 1 },
      { key: '2026-03-03', minutes: 30, pomodoros: 0 },
      { key: '2026-03-04', minutes: 55, pomodoros: 1 },
    ]);
    expect(focusByTodo(records, T0)).toEqual({
      rows: [
        { todoId: 'b', minutes: 60 },
        { todoId: 'c', minutes: 30 },
        { todoId: 'a', minutes: 25 },
        { todoId: 'd', minutes: 25 },
      ],
      loose: 12,
    });
    expect(focusRecordsBetween(records, '2026-03-01', '2026-03-02', T0).map((r) => r.id)).toEqual(['f5', 'f4', 'f3']);
    expect(focusRecordsBetween(records, null, '2026-02-28', T0).map((r) => r.id)).toEqual(['f2', 'f1']);
    expect(lastFocusDay(records, T0)).toBe('2026-03-04');
    expect(lastFocusDay([records[0]], T0)).toBeNull();
  });

  it('end texts name the minutes or the end time, and an unknown end by itself', () => {
    expect(focusEndText(rec('x', 0, 7, { endedBy: 'lost' }))).toBe('上次没收尾 —— 只能记到 10:07,那是最后一次心跳');
    expect(focusEndText(rec('x', 0, 7, { endedBy: 'odd' as never }))).toBe('odd');
  });
});
