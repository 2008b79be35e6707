import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryStore, type MemoryStore } from '../../memory/useMemory';
import type { ReminderItem } from '../../reminders/types';
import { setClock } from '../../schedule/clock';
import type { ScheduleEvent } from '../../schedule/records';
import { createGoalsStore, type GoalsStore } from '../../goals/useGoals';
import { createScheduleStore, type ScheduleStore } from '../../schedule/useSchedule';
import { cliSqlBridge } from '../../storage/sqliteCli.testing';
import { SqliteRepo } from '../../storage/sqliteRepo';
import { resetToastsForTests, useToasts } from '../../undo/toasts';
import { setCurrentTurn, currentTurnSource } from './ports';
import {
  storeRepo,
  type FocusAccess,
  type RemindersAccess,
  type StoreRepo,
} from './storeRepo';

// Every read-back starts a sqlite3 process; a machine busy with other work needs the room.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

// Friday 6 March 2026, 09:00 in Shanghai.
const NOW = Date.parse('2026-03-06T09:00:00+08:00');

let dir: string;
let sql: ReturnType<typeof cliSqlBridge>;
let memory: MemoryStore;
let repo: StoreRepo;
let schedule: ScheduleStore;
let goals: GoalsStore;
let reminders: ReturnType<typeof fakeReminders>;

/** A stored document read back with the sqlite3 program. */
function stored(key: string): unknown {
  const out = sql.run(`.mode json\nSELECT value FROM kv WHERE key = '${key}';\n`).trim();
  return out ? JSON.parse(JSON.parse(out)[0].value) : null;
}

async function settled(): Promise<void> {
  await schedule.getState().writesSettled();
  await memory.getState().writesSettled();
  await goals.getState().writesSettled();
}

function fakeReminders() {
  const item = (id: string, refId: string, state: ReminderItem['state'], note?: string): ReminderItem => ({
    id, refId, kind: 'event', title: '开会', fireAt: NOW, state, ...(note ? { note } : {}),
  });
  const state = {
    items: [
      item('ev:i1:2026-03-06', 'i1', 'fired'),
      item('ev:i2:2026-03-06', 'i2', 'fired', '会议已经开始了'),
      item('ev:i3:2026-03-05', 'i3', 'fired'),
      item('ev:i4:2026-03-06', 'i4', 'done'),
    ],
  };
  const access: RemindersAccess = {
    get items() { return state.items; },
    snooze: vi.fn((id: string, minutes?: number) => {
      // The engine collects the item of an event that has begun instead of snoozing it.
      if (id.includes(':i2:')) return null;
      state.items = state.items.map((i) => (i.id === id ? { ...i, state: 'snoozed', snoozeUntil: NOW + (minutes ?? 10) * 60_000 } : i));
      return minutes ?? 10;
    }),
    dismiss: vi.fn(),
    restore: vi.fn(() => true),
  };
  return { state, access };
}

// Two pomodoros: one today for a to-do that is gone, one on Monday without a to-do, and one
// that starts tomorrow, which no figure counts.
const pomodoro = (id: string, startAt: string, todoId?: string) => ({
  id,
  startAt,
  endAt: new Date(Date.parse(startAt) + 25 * 60_000).toISOString(),
  endedBy: 'done' as const,
  mode: 'pomodoro' as const,
  pausedMs: 0,
  ...(todoId ? { todoId } : {}),
});
const focus: FocusAccess = {
  records: [
    pomodoro('f3', '2026-03-07T01:00:00.000Z'),
    pomodoro('f1', '2026-03-06T00:30:00.000Z', 'gone'),
    pomodoro('f2', '2026-03-02T01:00:00.000Z'),
  ],
};

beforeEach(async () => {
  setClock(NOW);
  dir = mkdtempSync(join(tmpdir(), 'nolt-agent-repo-'));
  sql = cliSqlBridge(join(dir, 'nolt.db'));
  const kv = await SqliteRepo.open(sql);
  schedule = createScheduleStore({ repo: async () => kv, isMainWindow: true });
  await schedule.getState().hydrate();
  memory = createMemoryStore({ repo: async () => kv });
  await memory.getState().hydrate();
  goals = createGoalsStore({ repo: async () => kv, todos: () => schedule.getState().todos });
  await goals.getState().hydrate();
  reminders = fakeReminders();
  repo = storeRepo({
    schedule: () => schedule.getState(),
    memory: () => memory.getState(),
    goals: () => goals.getState(),
    focus: () => focus,
    reminders: () => reminders.access,
    now: () => NOW,
    turnSource: currentTurnSource,
  });
  resetToastsForTests();
});

afterEach(async () => {
  await settled();
  setCurrentTurn(null);
  setClock(null);
  rmSync(dir, { recursive: true, force: true });
  vi.restoreAllMocks();
});

describe('writes through the stores into nolt.db', () => {
  it('stamps the turn on a to-do made in a turn, and stores its due time as UTC', async () => {
    setCurrentTurn({ text: '提醒我明天交报告', sessionId: 's3', sessionTitle: '工作' });
    const made = await repo.createTodo({ kind: 'todo', title: '交报告', dueAt: '2026-03-07 18:00+0800' });
    expect(made).toMatchObject({ ok: true, row: { title: '交报告', dueAt: '2026-03-07T10:00:00.000Z', priority: 'mid' } });
    setCurrentTurn(null);
    const outside = await repo.createTodo({ kind: 'todo', title: '买牛奶' });
    await settled();
    const todos = stored('todos') as { id: string; source?: unknown; dueAt?: string }[];
    const inTurn = todos.find((t) => t.id === (made as { row: { id: string } }).row.id);
    expect(inTurn?.source).toEqual({
      kind: 'chat', text: '提醒我明天交报告', sessionId: 's3', sessionTitle: '工作', at: new Date(NOW).toISOString(),
    });
    expect(inTurn?.dueAt).toBe('2026-03-07T10:00:00.000Z');
    expect(todos.find((t) => t.id === (outside as { row: { id: string } }).row.id)?.source).toBeUndefined();
  });

  it('stores every instant the tools send as UTC with milliseconds, in updates and slots too', async () => {
    const made = await repo.createEvent({ kind: 'event', title: '周会', startAt: '2026-03-07T09:00+08:00' });
    const id = (made as { row: { id: string } }).row.id;
    await repo.updateEvent(id, { startAt: '2026-03-07 10:00+0800', endAt: '2026-03-07T11:30:00.5+08:00' });
    const todo = await repo.createTodo({ kind: 'todo', title: '写报告' });
    const todoId = (todo as { row: { id: string } }).row.id;
    await repo.updateTodo(todoId, { dueAt: '2026-03-08T20:00-0500' });
    const slotId = await repo.createSlot(todoId, '2026-03-07 14:00+0800', '2026-03-07T15:00+08:00');
    await repo.updateSlot(slotId, { endAt: '2026-03-07 15:30+0800' });
    await settled();
    const events = stored('events') as ScheduleEvent[];
    expect(events[0]).toMatchObject({ startAt: '2026-03-07T02:00:00.000Z', endAt: '2026-03-07T03:30:00.500Z' });
    expect((stored('todos') as { dueAt: string }[])[0].dueAt).toBe('2026-03-09T01:00:00.000Z');
    expect(stored('slots')).toEqual([
      { id: slotId, todoId, startAt: '2026-03-07T06:00:00.000Z', endAt: '2026-03-07T07:30:00.000Z', by: 'agent' },
    ]);
    expect(await repo.listSlots('2026-03-07')).toEqual([
      { id: slotId, todoId, todoTitle: '写报告', startAt: '2026-03-07T06:00:00.000Z', endAt: '2026-03-07T07:30:00.000Z', by: 'agent', done: undefined },
    ]);
  });

  it.each([
    ['updateEvent', (r: StoreRepo) => r.updateEvent('i404', { title: 'x' })],
    ['deleteEvent', (r: StoreRepo) => r.deleteEvent('i404')],
    ['updateTodo', (r: StoreRepo) => r.updateTodo('i404', { title: 'x' })],
    ['completeTodo', (r: StoreRepo) => r.completeTodo('i404')],
    ['deleteTodo', (r: StoreRepo) => r.deleteTodo('i404')],
    ['restoreTodo', (r: StoreRepo) => r.restoreTodo('i404')],
    ['updateGoal', (r: StoreRepo) => r.updateGoal('g404', { title: 'x' })],
    ['checkInHabit', (r: StoreRepo) => r.checkInHabit('h404')],
    ['undoCheckInHabit', (r: StoreRepo) => r.undoCheckInHabit('h404')],
    ['removeGoalOrHabit', (r: StoreRepo) => r.removeGoalOrHabit('goal', 'g404')],
    ['restoreGoalOrHabit', (r: StoreRepo) => r.restoreGoalOrHabit('habit', 'h404')],
    ['updateSlot', (r: StoreRepo) => r.updateSlot('i404', { done: true })],
    ['deleteSlot', (r: StoreRepo) => r.deleteSlot('i404')],
    ['updateMemory', (r: StoreRepo) => r.updateMemory('m404', 'x')],
    ['deleteMemory', (r: StoreRepo) => r.deleteMemory('m404')],
  ])('%s of an unknown id answers not-found and writes nothing', async (_name, write) => {
    await repo.createTodo({ kind: 'todo', title: '留着' });
    memory.getState().add('住在上海');
    await settled();
    const before = ['events', 'todos', 'trash', 'slots', 'memories'].map(stored);
    expect(await write(repo)).toEqual({ ok: false, why: 'not-found' });
    await settled();
    expect(['events', 'todos', 'trash', 'slots', 'memories'].map(stored)).toEqual(before);
  });

  it('completes only open to-dos, changes trashed ones, and trashes without a toast of its own', async () => {
    const id = ((await repo.createTodo({ kind: 'todo', title: '交报告' })) as { row: { id: string } }).row.id;
    expect(await repo.deleteTodo(id)).toMatchObject({ ok: true, row: { id, title: '交报告' } });
    expect(useToasts.getState().toasts).toEqual([]);
    expect(await repo.completeTodo(id)).toEqual({ ok: false, why: 'not-found' });
    expect(await repo.updateTodo(id, { title: '交周报' })).toMatchObject({ ok: true, row: { title: '交周报' } });
    expect(await repo.getById('todo', id)).toMatchObject({ status: 'found', item: { id, title: '交周报' } });
    expect(await repo.restoreTodo(id)).toMatchObject({ ok: true });
    expect(await repo.completeTodo(id)).toMatchObject({ ok: true, row: { id } });
    await settled();
    expect((stored('todos') as { done: boolean; doneAt: string }[])[0]).toMatchObject({ done: true, doneAt: new Date(NOW).toISOString() });
    expect(stored('trash')).toEqual([]);
  });

  it('answers a read of a schedule that is not loaded as an error, and a delete with the event as it was', async () => {
    const made = await repo.createEvent({ kind: 'event', title: '周会', startAt: '2026-03-07T09:00+08:00', location: '三楼' });
    const id = (made as { row: { id: string } }).row.id;
    expect(await repo.deleteEvent(id)).toMatchObject({ ok: true, row: { id, title: '周会', location: '三楼', skippedOn: [] } });
    await settled();
    expect(stored('events')).toEqual([]);
    schedule.setState({ hydrated: false });
    expect(await repo.getById('event', id)).toEqual({ status: 'error' });
  });

  it('sets a reminder as an event without lead, stamped with the turn', async () => {
    setCurrentTurn({ text: '十点提醒我喝水' });
    const id = await repo.setReminder({ kind: 'reminder', title: '喝水', startAt: '2026-03-06T10:00+08:00' });
    await settled();
    expect((stored('events') as ScheduleEvent[]).find((e) => e.id === id)).toMatchObject({
      title: '喝水', remindBeforeMin: 0, startAt: '2026-03-06T02:00:00.000Z', source: { kind: 'chat', text: '十点提醒我喝水' },
    });
  });
});

describe('memory through its store', () => {
  it('answers the new fact, never an older one, and not-written when nothing was added', async () => {
    memory.getState().add('住在上海');
    const added = await repo.addMemory('对花生过敏', 'said');
    expect(added).toMatchObject({ ok: true, row: { text: '对花生过敏', source: { at: new Date(NOW).toISOString(), kind: 'said' } } });
    // A blank text adds nothing: the newest fact is the older one, and it must not be reported as remembered.
    expect(await repo.addMemory('   ', 'said')).toEqual({ ok: false, why: 'not-written' });
    await settled();
    const facts = stored('memories') as { id: string; text: string }[];
    expect(facts.map((f) => f.text)).toEqual(['对花生过敏', '住在上海']);
    expect(facts[0].id).toBe((added as { row: { id: string } }).row.id);
    expect(await repo.searchMemory('', 5)).toEqual([
      { id: facts[0].id, text: '对花生过敏', kind: 'said', at: new Date(NOW).toISOString() },
      { id: facts[1].id, text: '住在上海', at: expect.any(String) },
    ]);
    expect(await repo.searchMemory('花生', 5)).toHaveLength(1);
    expect(await repo.countMemory()).toBe(2);
    expect(await repo.getMemory(facts[1].id)).toEqual({ id: facts[1].id, text: '住在上海', snapshot: expect.objectContaining({ text: '住在上海' }) });
  });

  it('answers not-written when the store cannot save, and changes and deletes by id', async () => {
    const refusing = createMemoryStore({ repo: async () => { throw new Error('disk gone'); } });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await refusing.getState().hydrate();
    const blind = storeRepo({ schedule: () => schedule.getState(), memory: () => refusing.getState(), now: () => NOW, turnSource: () => undefined });
    expect(await blind.addMemory('对花生过敏')).toEqual({ ok: false, why: 'not-written' });
    const id = ((await repo.addMemory('住在上海')) as { row: { id: string } }).row.id;
    expect(await repo.updateMemory(id, '住在杭州')).toMatchObject({ ok: true, row: { id, text: '住在杭州' } });
    expect(await repo.deleteMemory(id)).toMatchObject({ ok: true, row: { id, text: '住在杭州' } });
    await settled();
    expect(stored('memories')).toEqual([]);
  });
});

describe('listUpcoming', () => {
  const at = (days: number, hour = 10) => {
    const d = new Date(NOW);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, hour).toISOString();
  };
  const put = (events: Partial<ScheduleEvent>[]) =>
    schedule.setState({
      events: events.map((e, i) => ({ id: `e${i}`, title: `事${i}`, startAt: at(0), remindBeforeMin: 15, repeat: 'none', activity: [], ...e })),
    });

  it('lists a daily event seven times in seven days and never cuts them', async () => {
    put([{ repeat: 'daily' }]);
    const week = await repo.listUpcoming(7);
    expect(week.events.map((e) => e.startAt)).toEqual([0, 1, 2, 3, 4, 5, 6].map((d) => at(d)));
    expect(week).toMatchObject({ horizonDays: 7, truncated: false });
  });

  it.each([
    // A weekly Friday event: its tenth occurrence is day 63, past the 62 expanded days.
    [62, 9, false],
    [63, 9, false],
    [64, 9, true],
    [3650, 9, true],
  ])('a weekly event over %i days: %i occurrences, cut %s', async (days, count, truncated) => {
    put([{ repeat: 'weekly' }]);
    const upcoming = await repo.listUpcoming(days);
    expect(upcoming.events).toHaveLength(count);
    expect(upcoming).toMatchObject({ horizonDays: 62, truncated });
  });

  it('lists later one-off events by their own start up to the exclusive end', async () => {
    put([{ startAt: at(61) }, { startAt: at(62, 0) }, { startAt: at(63, 0) }, { startAt: at(-1) }]);
    expect((await repo.listUpcoming(63)).events.map((e) => e.id)).toEqual(['e0', 'e1']);
    expect((await repo.listUpcoming(64)).events.map((e) => e.id)).toEqual(['e0', 'e1', 'e2']);
    expect((await repo.listUpcoming(0)).events).toEqual([]);
  });

  it('lists from today an evening begun yesterday that runs past midnight, and not one that ended before it', async () => {
    put([{ startAt: at(-1, 22), endAt: at(0, 1) }, { startAt: at(-1, 20), endAt: at(-1, 23) }, { startAt: at(0, 22), endAt: at(1, 1) }]);
    expect((await repo.listUpcoming(1)).events.map((e) => [e.id, e.startAt, e.endAt])).toEqual([
      ['e0', at(-1, 22), at(0, 1)],
      ['e2', at(0, 22), at(1, 1)],
    ]);
  });

  it('lists every open to-do whatever its due time, and no done ones', async () => {
    schedule.setState({
      todos: [
        { id: 't1', title: '远的', dueAt: at(400), priority: 'mid', done: false, activity: [] },
        { id: 't2', title: '没日子', priority: 'low', done: false, activity: [], goalId: 'g1' },
        { id: 't3', title: '做完了', priority: 'mid', done: true, activity: [] },
      ],
    });
    expect((await repo.listUpcoming(7)).todos).toEqual([
      { id: 't1', title: '远的', dueAt: at(400), priority: 'mid', note: undefined, allDay: undefined },
      { id: 't2', title: '没日子', dueAt: undefined, priority: 'low', note: undefined, allDay: undefined, goalId: 'g1' },
    ]);
  });
});

describe('goals, focus and reminders', () => {
  it('refuses a goal without an end, and shows a goal whose linked to-dos are all done as reached', async () => {
    expect(await repo.createGoal({ title: '跑马拉松' })).toEqual({ ok: false, why: 'no-target' });
    const made = await repo.createGoal({ title: '跑马拉松', targetNote: '跑完全程' });
    const id = (made as { row: { id: string } }).row.id;
    schedule.setState({
      todos: [
        { id: 't1', title: '报名', priority: 'mid', done: true, doneAt: '2026-03-01T00:00:00.000Z', goalId: id, activity: [] },
        { id: 't2', title: '买鞋', priority: 'mid', done: true, doneAt: '2026-03-03T00:00:00.000Z', goalId: id, activity: [] },
      ],
    });
    expect((await repo.listGoals())[0]).toMatchObject({ id, doneAt: '2026-03-03T00:00:00.000Z' });
    await settled();
    expect((stored('goals') as { goals: { id: string; targetNote: string }[] }).goals).toEqual([
      expect.objectContaining({ id, title: '跑马拉松', targetNote: '跑完全程' }),
    ]);
    goals.getState().updateGoal(id, { archivedAt: '2026-03-05T00:00:00.000Z' });
    expect(await repo.listGoals()).toEqual([]);
  });

  it('checks a habit in and out, saying whether the count changed', async () => {
    const habit = await repo.createHabit({ title: '喝水', cadence: { per: 'day', times: 1 } });
    const id = (habit as { row: { id: string } }).row.id;
    expect(await repo.checkInHabit(id)).toMatchObject({ ok: true, wrote: 'wrote', changed: true, row: { checkIns: ['2026-03-06'] } });
    expect(await repo.checkInHabit(id)).toMatchObject({ ok: true, wrote: 'satisfied', changed: false });
    expect(await repo.undoCheckInHabit(id)).toMatchObject({ ok: true, undone: 'undone', changed: true, row: { checkIns: [] } });
    expect(await repo.removeGoalOrHabit('habit', id)).toMatchObject({ ok: true, row: { id, title: '喝水' } });
    expect(await repo.listHabits()).toEqual([]);
    expect(await repo.restoreGoalOrHabit('habit', id)).toMatchObject({ ok: true, row: { id } });
  });

  it('sums focus of a day or a span, with titles of to-dos that are gone', async () => {
    expect(await repo.focusStats({ kind: 'today' })).toEqual({
      totalMinutes: 25, pomodoros: 1, byTodo: [{ title: '已删除的待办', minutes: 25 }], unlinked: 0, lastDay: '2026-03-06',
    });
    expect(await repo.focusStats({ kind: 'range', from: '2026-03-01', to: '2026-03-05' })).toEqual({
      totalMinutes: 25, pomodoros: 1, byTodo: [], unlinked: 25, lastDay: '2026-03-06',
    });
    expect(await repo.focusStats({ kind: 'range', from: '2026-03-07', to: '2026-03-09' })).toMatchObject({ totalMinutes: 0, pomodoros: 0 });
  });

  it('finds today’s reminder of a record, and reports a snooze the engine collected instead', async () => {
    expect(await repo.snoozeReminder('i1', 15)).toEqual({ ok: true, minutes: 15 });
    expect(reminders.access.snooze).toHaveBeenCalledWith('ev:i1:2026-03-06', 15, true);
    expect(await repo.snoozeReminder('i2', 15)).toEqual({ ok: true, collected: true, note: '会议已经开始了' });
    // Yesterday's item and a done one are not today's open reminders.
    expect(await repo.snoozeReminder('i3', 15)).toEqual({ ok: false });
    expect(await repo.cancelReminder('i4')).toBe(false);
    expect(await repo.cancelReminder('i1')).toBe(true);
    expect(reminders.access.dismiss).toHaveBeenCalledWith('ev:i1:2026-03-06', '已取消');
    expect(await repo.restoreReminder('i4')).toBe(true);
    expect(reminders.access.restore).toHaveBeenCalledWith('ev:i4:2026-03-06');
    expect(await repo.restoreReminder('nothing')).toBe(false);
  });
});
