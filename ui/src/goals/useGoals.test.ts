import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../schedule/clock';
import { setWeekStart, type Todo } from '../schedule/records';
import { MemoryRepo } from '../storage/testing';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import {
  createGoalsStore,
  goalDoneState,
  goalProblem,
  habitOpenToday,
  habitPeriodKey,
  habitStreaks,
  recordLabel,
  type Goal,
  type GoalsDocument,
  type Habit,
} from './useGoals';

/** Wednesday 5 March 2025, 10:00 in Shanghai. */
const NOW = new Date(2025, 2, 5, 10, 0).getTime();

let repo: MemoryRepo;
let todos: Todo[];

function goal(id: string, fields: Partial<Goal> = {}): Goal {
  return { id, title: `目标${id}`, targetNote: '做到就算', createdAt: '2025-01-01T00:00:00.000Z', ...fields };
}

function habit(id: string, fields: Partial<Habit> = {}): Habit {
  return { id, title: `习惯${id}`, cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: '2025-01-01T00:00:00.000Z', ...fields };
}

function todo(id: string, goalId: string, done: boolean): Todo {
  return { id, title: id, priority: 'mid', done, goalId, activity: [] } as Todo;
}

async function start(doc?: Partial<GoalsDocument> | unknown) {
  if (doc !== undefined) repo.data.set('goals', JSON.stringify(doc));
  const store = createGoalsStore({ repo: async () => repo, todos: () => todos });
  await store.getState().hydrate();
  await store.getState().writesSettled();
  repo.writes.length = 0;
  return store;
}

function stored(): GoalsDocument {
  return JSON.parse(repo.data.get('goals') ?? 'null');
}

function toastTexts(): string[] {
  return useToasts.getState().toasts.map((t) => t.text);
}

beforeEach(() => {
  repo = new MemoryRepo();
  todos = [];
  setClock(NOW);
  setWeekStart(1);
  resetToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  setClock(null);
  setWeekStart(1);
  resetWriteFailuresForTests();
  vi.restoreAllMocks();
});

describe('goal rules', () => {
  it.each([
    [{ title: '跑半马' }, 'no-target'],
    [{ title: '   ', targetAt: '2025-06-01' }, 'no-title'],
    [{ title: '跑半马', targetNote: '   ' }, 'no-target'],
    [{ title: '跑半马', targetAt: '2025-06-01' }, null],
    [{ title: '跑半马', targetNote: '跑完 21 公里' }, null],
  ])('goalProblem(%j) is %s', (fields, want) => {
    expect(goalProblem(fields)).toBe(want);
  });

  it.each([
    [{ id: 'g1', title: '读书' }, '「读书」'],
    [{ id: 'h1', title: 5 }, '一条读不出来的记录(id h1,标题不是一段文字(number:5))'],
    [{ id: 'h2' }, '一条读不出来的记录(id h2,标题是空的)'],
    [{ id: 'h3', title: '' }, '一条读不出来的记录(id h3,标题是空的)'],
    [{ id: 'h4', title: '  ' }, '一条读不出来的记录(id h4,标题只有空白)'],
    [{ id: 'h5', title: { a: 'x'.repeat(50) } }, `一条读不出来的记录(id h5,标题不是一段文字(object:{"a":"${'x'.repeat(34)}…))`],
    [{ id: 'h6', title: 10n }, '一条读不出来的记录(id h6,标题不是一段文字(bigint:读不出来))'],
  ])('recordLabel(%o) reads %s', (record, want) => {
    expect(recordLabel(record)).toBe(want);
  });

  it('a goal is achieved when marked or when all of at least one linked to-do are done', () => {
    const g = goal('g1');
    expect(goalDoneState(g, [])).toBeNull();
    expect(goalDoneState(g, [todo('i1', 'g1', true), todo('i2', 'g1', false)])).toBeNull();
    expect(goalDoneState(g, [todo('i1', 'g1', true), todo('i2', 'g1', true)])).toBe('all-linked');
    expect(goalDoneState({ ...g, doneAt: 'x' }, [])).toBe('marked');
  });
});

describe('check-ins', () => {
  // Monday 3 March to Sunday 9 March 2025.
  const cases: Array<{ name: string; h: Partial<Habit>; weekStart?: 0 | 1; day: string; restore?: boolean; want: string; after?: string[] }> = [
    { name: 'day cadence twice, third on that day', h: { cadence: { per: 'day', times: 2 }, checkIns: ['2025-03-04', '2025-03-04'] }, day: '2025-03-04', want: 'satisfied' },
    { name: 'day cadence three times, fourth with restore', h: { cadence: { per: 'day', times: 3 }, checkIns: ['2025-03-04', '2025-03-04', '2025-03-04'] }, day: '2025-03-04', restore: true, want: 'wrote' },
    { name: 'week cadence 3, Mon Wed Sun, week from Monday', h: { cadence: { per: 'week', times: 3 }, checkIns: ['2025-03-03', '2025-03-05', '2025-03-09'] }, day: '2025-03-04', want: 'satisfied' },
    { name: 'week cadence 3, Mon Wed Sun, week from Sunday', h: { cadence: { per: 'week', times: 3 }, checkIns: ['2025-03-03', '2025-03-05', '2025-03-09'] }, weekStart: 0, day: '2025-03-04', want: 'wrote', after: ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-09'] },
    { name: 'tomorrow', h: {}, day: '2025-03-06', want: 'future' },
    { name: 'tomorrow with restore', h: {}, day: '2025-03-06', restore: true, want: 'wrote', after: ['2025-03-06'] },
    { name: 'a cadence below 1 counts as once', h: { cadence: { per: 'day', times: 0 }, checkIns: ['2025-03-05'] }, day: '2025-03-05', want: 'satisfied' },
    { name: 'kept sorted', h: { checkIns: ['2025-03-01', '2025-03-05'] }, day: '2025-03-03', want: 'wrote', after: ['2025-03-01', '2025-03-03', '2025-03-05'] },
  ];
  it.each(cases)('$name: $want', async ({ h, weekStart = 1, day, restore, want, after }) => {
    setWeekStart(weekStart);
    const store = await start({ goals: [], goalTrash: [], habits: [habit('h1', h)], habitTrash: [] });
    expect(store.getState().checkIn('h1', day, { restore })).toBe(want);
    await store.getState().writesSettled();
    if (want === 'wrote') expect(stored().habits[0].checkIns).toEqual(after ?? [...(h.checkIns ?? []), day].sort());
    else expect(repo.writes).toEqual([]);
  });

  it('week periods are named by the day after the week start', () => {
    expect(habitPeriodKey('2025-03-09')).toBe('2025-03-04');
    setWeekStart(0);
    expect(habitPeriodKey('2025-03-09')).toBe('2025-03-10');
    expect(habitPeriodKey('2025-03-08')).toBe('2025-03-03');
  });

  it('undo removes one check-in of the day, and says when there is none or no habit', async () => {
    const store = await start({ habits: [habit('h1', { cadence: { per: 'day', times: 2 }, checkIns: ['2025-03-04', '2025-03-04'] })] });
    const { undoCheckIn } = store.getState();
    expect(undoCheckIn('h1', '2025-03-04')).toBe('undone');
    expect(store.getState().habits[0].checkIns).toEqual(['2025-03-04']);
    expect(undoCheckIn('h1', '2025-03-05')).toBe('nothing-there');
    expect(undoCheckIn('h9', '2025-03-04')).toBe('not-found');
    expect(store.getState().checkIn('h9')).toBe('not-found');
  });

  it('the today bar offers a habit until its day or its week is done', () => {
    const twice = habit('h1', { cadence: { per: 'day', times: 2 }, checkIns: ['2025-03-05'] });
    expect(habitOpenToday(twice)).toBe(true);
    expect(habitOpenToday({ ...twice, checkIns: ['2025-03-05', '2025-03-05'] })).toBe(false);
    const weekly = habit('h2', { cadence: { per: 'week', times: 2 }, checkIns: ['2025-03-03'] });
    expect(habitOpenToday(weekly)).toBe(true);
    expect(habitOpenToday({ ...weekly, checkIns: ['2025-03-03', '2025-03-04'] })).toBe(false);
  });
});

describe('streaks', () => {
  const days = (...keys: string[]) => keys;
  it.each([
    ['none', { per: 'day', times: 1 }, days(), 0, 0],
    ['five days before today, none yet today', { per: 'day', times: 1 }, days('2025-02-28', '2025-03-01', '2025-03-02', '2025-03-03', '2025-03-04'), 5, 5],
    ['a gap of one day', { per: 'day', times: 1 }, days('2025-02-25', '2025-02-26', '2025-02-27', '2025-03-01', '2025-03-04', '2025-03-05'), 2, 3],
    ['twice a day, today half done', { per: 'day', times: 2 }, days('2025-03-03', '2025-03-03', '2025-03-04', '2025-03-04', '2025-03-05'), 2, 2],
    ['three weeks of twice a week', { per: 'week', times: 2 }, days('2025-02-17', '2025-02-18', '2025-02-24', '2025-03-01', '2025-03-03', '2025-03-05'), 3, 3],
    ['a week missed', { per: 'week', times: 1 }, days('2025-02-10', '2025-02-17', '2025-03-03'), 1, 2],
  ] as const)('%s', (_, cadence, checkIns, current, longest) => {
    expect(habitStreaks(habit('h1', { cadence, checkIns: [...checkIns] }))).toEqual({ current, longest });
  });
});

describe('the goals store', () => {
  it('saves the empty document on a first start; refuses to create before the read or after a failed one', async () => {
    const early = createGoalsStore({ repo: async () => repo, todos: () => todos });
    expect(early.getState().addGoal({ title: '早', targetNote: 'x' })).toBeNull();
    expect(early.getState().addHabit({ title: '早', cadence: { per: 'day', times: 1 } })).toBeNull();
    await start();
    expect(stored()).toEqual({ goals: [], goalTrash: [], habits: [], habitTrash: [] });

    repo.data.set('goals', '{"goals":"oops"}');
    const damaged = await start();
    expect(damaged.getState().readOnly).toBe(true);
    expect(damaged.getState().addGoal({ title: '坏', targetNote: 'x' })).toBeNull();
    damaged.getState().checkIn('h1');
    await damaged.getState().writesSettled();
    expect(repo.data.get('goals')).toBe('{"goals":"oops"}');
  });

  it('adds goals first and habits last, refusing a goal with a problem, and never mints a stored id', async () => {
    const seed = Date.now();
    const taken = Array.from({ length: 300 }, (_, i) => i);
    const store = await start({
      goals: taken.filter((i) => i % 4 === 0).map((i) => goal(`g${seed + i}`)),
      goalTrash: taken.filter((i) => i % 4 === 1).map((i) => goal(`g${seed + i}`)),
      habits: taken.filter((i) => i % 4 === 2).map((i) => habit(`h${seed + i}`)),
      habitTrash: taken.filter((i) => i % 4 === 3).map((i) => habit(`h${seed + i}`)),
    });
    expect(store.getState().addGoal({ title: '跑步' })).toBeNull();
    const known = new Set([...store.getState().goals, ...store.getState().goalTrash, ...store.getState().habits, ...store.getState().habitTrash].map((r) => r.id));
    const g = store.getState().addGoal({ title: '跑步', targetAt: '2025-06-01' })!;
    const h = store.getState().addHabit({ title: '拉伸', cadence: { per: 'day', times: 1 }, checkIns: [] })!;
    expect(known.has(g) || known.has(h)).toBe(false);
    expect(store.getState().goals[0].id).toBe(g);
    expect(store.getState().habits.at(-1)!.id).toBe(h);
    expect(Number(h.slice(1))).toBeGreaterThan(Number(g.slice(1)));
  });

  it('reorders only live goals, beside achieved ones, and saves nothing for an unchanged order', async () => {
    todos = [todo('i1', 'g2', true)];
    const store = await start({ goals: [goal('g1'), goal('g2'), goal('g3', { manualRank: 0 }), goal('g4', { doneAt: 'x', manualRank: 7 })] });
    // Live order by rank: g3 (ranked), then g1, g2... but g2 is achieved by its one done to-do.
    store.getState().reorderGoal('g3', 'g1');
    await store.getState().writesSettled();
    expect(repo.writes).toEqual([]);
    store.getState().reorderGoal('g2', null);
    store.getState().reorderGoal('g3', 'g3');
    const ranks = Object.fromEntries(store.getState().goals.map((g) => [g.id, g.manualRank]));
    expect(ranks).toEqual({ g1: 0, g2: undefined, g3: 1, g4: 7 });
  });

  it('deletes with an undo toast that puts the record back first, and purges with its own undo', async () => {
    const store = await start({ goals: [goal('g1', { title: '跑半马' })], habits: [habit('h1'), habit('h2', { title: '早睡' })] });
    store.getState().remove('habit', 'h2');
    store.getState().remove('goal', 'g1');
    expect(toastTexts()).toEqual(['「早睡」删了', '「跑半马」删了']);
    const undo = useToasts.getState().toasts[0].actions![0];
    expect(undo.label).toBe('撤销');
    undo.onAction();
    expect(store.getState().habits.map((h) => h.id)).toEqual(['h2', 'h1']);
    expect(store.getState().habits[0].deletedAt).toBeUndefined();
    expect(toastTexts()).toEqual(['「跑半马」删了']);

    store.getState().purge('goal', 'g1');
    expect(toastTexts()).toEqual(['「跑半马」已从垃圾箱删掉']);
    expect(store.getState().goalTrash).toEqual([]);
    useToasts.getState().toasts[0].actions![0].onAction();
    expect(store.getState().goalTrash.map((g) => g.id)).toEqual(['g1']);
    await store.getState().writesSettled();
    expect(stored().goalTrash.map((g) => g.id)).toEqual(['g1']);
    expect(stored().habits.map((h) => h.id)).toEqual(['h2', 'h1']);
  });

  it('undoing a creation deletes outright, except a habit with check-ins, which goes to the trash with its toast', async () => {
    const store = await start({ goals: [goal('g1')], habits: [habit('h1'), habit('h2', { title: '喝水', checkIns: ['2025-03-05'] })] });
    store.getState().undoCreate('goal', 'g1');
    store.getState().undoCreate('habit', 'h1');
    store.getState().undoCreate('habit', 'h2');
    expect(store.getState()).toMatchObject({ goals: [], goalTrash: [], habits: [] });
    expect(store.getState().habitTrash.map((h) => h.id)).toEqual(['h2']);
    expect(toastTexts()).toEqual(['「喝水」删了']);
  });
});
