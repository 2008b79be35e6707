import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryRepo } from '../storage/testing';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { resetToastsForTests, useToasts, type Toast } from '../undo/toasts';
import { readQueue, resetTelemetryForTests } from '../usage/telemetry';
import { setClock } from './clock';
import { setDefaultLead, type ScheduleEvent, type TimeSlot, type Todo, type TrashedTodo } from './records';
import { createScheduleStore, NOT_READY_TEXT, READ_FAILED_TEXT, type ScheduleStore } from './useSchedule';

/** Wednesday 4 March 2026, 09:00 in Shanghai. */
const NOW = new Date(2026, 2, 4, 9, 0);
const NOW_ISO = NOW.toISOString();

function local(y: number, mo: number, d: number, h = 0, mi = 0): string {
  return new Date(y, mo - 1, d, h, mi, 0, 0).toISOString();
}

let repo: MemoryRepo;
let store: ScheduleStore;

function scheduleStore(isMainWindow = true): ScheduleStore {
  return createScheduleStore({ repo: async () => repo, isMainWindow });
}

function todo(id: string, fields: Partial<Todo> = {}): Todo {
  return { id, title: `待办${id}`, priority: 'mid', done: false, activity: [], ...fields };
}

function event(id: string, fields: Partial<ScheduleEvent> = {}): ScheduleEvent {
  return {
    id,
    title: `日程${id}`,
    startAt: local(2026, 3, 4, 14),
    endAt: local(2026, 3, 4, 15),
    remindBeforeMin: 15,
    repeat: 'none',
    activity: [],
    ...fields,
  };
}

async function start(stored: Record<string, unknown> = { events: [], todos: [] }) {
  for (const [key, value] of Object.entries(stored)) repo.data.set(key, JSON.stringify(value));
  await store.getState().hydrate();
  await s().writesSettled();
  repo.writes.length = 0;
}

async function stored(): Promise<Record<string, unknown>> {
  await s().writesSettled();
  return Object.fromEntries(['events', 'todos', 'trash', 'slots'].map((k) => [k, JSON.parse(repo.data.get(k) ?? 'null')]));
}

function toasts(): Toast[] {
  return useToasts.getState().toasts;
}

function lastToast(): Toast {
  const list = toasts();
  return list[list.length - 1];
}

function clickUndo(t: Toast = lastToast()) {
  const undo = t.actions?.find((a) => a.undo);
  expect(undo?.label).toBe('撤销');
  undo!.onAction();
}

const s = () => store.getState();

beforeEach(() => {
  repo = new MemoryRepo();
  store = scheduleStore();
  setClock(NOW);
  localStorage.clear();
  resetToastsForTests();
  resetTelemetryForTests();
  resetWriteFailuresForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  setClock(null);
  setDefaultLead(null);
  vi.restoreAllMocks();
});

describe('hydrate', () => {
  it('starts empty on first start and saves the four documents at once, in order', async () => {
    await s().hydrate();
    expect(s().hydrated).toBe(true);
    expect(repo.writes).toEqual([
      ['events', '[]'],
      ['todos', '[]'],
      ['trash', '[]'],
      ['slots', '[]'],
    ]);
  });

  it('reads stored lists, fills missing event fields and stamps the trash', async () => {
    const legacy = { id: 'i5', title: '老日程', startAt: local(2026, 3, 1, 9), activity: [] };
    const trashed = todo('i7');
    await start({ events: [legacy], todos: [todo('i6')], trash: [trashed], slots: [] });
    expect(s().events[0]).toMatchObject({ id: 'i5', remindBeforeMin: 15, repeat: 'none' });
    expect(s().trash).toEqual([{ ...trashed, deletedAt: NOW_ISO }]);
    // The stamping was saved during the load.
    expect(JSON.parse(repo.data.get('trash')!)).toEqual([{ ...trashed, deletedAt: NOW_ISO }]);
  });

  it('saves nothing when the stored data needs no repair', async () => {
    repo.data.set('events', '[]');
    repo.data.set('todos', JSON.stringify([todo('i1')]));
    await s().hydrate();
    await s().writesSettled();
    expect(repo.writes).toEqual([]);
  });

  it.each([
    ['a row that is not JSON', () => repo.data.set('todos', '{not json')],
    ['a row that is not a list', () => repo.data.set('events', '{"id":"i1"}')],
    ['a failing read', () => (repo.failGet = new Error('disk I/O error'))],
  ])('stays read-only after %s and refuses every change', async (_name, damage) => {
    repo.data.set('events', '[]');
    damage();
    await s().hydrate();
    expect(s().hydrated).toBe(false);
    expect(s().readOnly).toBe(true);
    expect(lastToast()).toMatchObject({ text: READ_FAILED_TEXT, icon: 'bell', ttl: 60000 });
    expect(() => s().addDraft({ kind: 'todo', title: '买牛奶' }, { kind: 'mini', at: NOW_ISO })).toThrow(READ_FAILED_TEXT);
    expect(() => s().deleteTodo('i1')).toThrow(READ_FAILED_TEXT);
    await expect(s().flushSchedule()).rejects.toThrow(READ_FAILED_TEXT);
    expect(s().todos).toEqual([]);
    // A later call does not read again: the page stays read-only until it is reloaded.
    repo.failGet = null;
    repo.data.set('events', '[]');
    repo.data.set('todos', '[]');
    await s().hydrate();
    expect(s().hydrated).toBe(false);
    expect(repo.writes).toEqual([]);
  });

  it('refuses changes before the read finished, so no capture is reported as saved', async () => {
    expect(() => s().addDraft({ kind: 'todo', title: '买牛奶' })).toThrow(NOT_READY_TEXT);
    expect(() => s().toggleTodo('i1')).toThrow(NOT_READY_TEXT);
    await expect(s().flushSchedule()).rejects.toThrow(NOT_READY_TEXT);
    await s().writesSettled();
    expect(repo.writes).toEqual([]);
    expect(readQueue()).toEqual([]);
  });

  it('never mints an id that is already stored', async () => {
    const probe = s();
    await start({ events: [], todos: [] });
    const first = probe.addDraft({ kind: 'todo', title: 'a' });
    const n = Number(first.slice(1));
    await s().writesSettled();
    store.setState({ hydrated: false });
    repo.data.set('todos', JSON.stringify([todo(`i${n + 1}`, { subtasks: [{ id: `i${n + 2}`, title: 's', done: false }] })]));
    repo.data.set('slots', JSON.stringify([{ id: `i${n + 3}`, todoId: 'x', startAt: NOW_ISO, endAt: NOW_ISO, by: 'manual' }]));
    await s().hydrate();
    expect(s().addDraft({ kind: 'todo', title: 'b' })).toBe(`i${n + 4}`);
  });
});

describe('addDraft', () => {
  beforeEach(() => start());

  it('stores a to-do first with only the to-do fields and its activity line', async () => {
    s().addDraft({ kind: 'todo', title: '先有的' });
    const id = s().addDraft(
      {
        kind: 'todo',
        title: '交报告',
        dueAt: '2026-03-05T15:00:00+08:00',
        endAt: '2026-03-05T16:00:00Z',
        location: '公司',
        allDay: true,
        priority: 'high',
        note: '第二版',
        goalId: 'g1',
        repeat: 'daily',
      },
      { kind: 'mini', at: NOW_ISO },
    );
    const { todos } = await stored();
    expect((todos as Todo[])[0]).toEqual({
      id,
      title: '交报告',
      dueAt: '2026-03-05T07:00:00.000Z',
      priority: 'high',
      done: false,
      note: '第二版',
      source: { kind: 'mini', at: NOW_ISO },
      activity: [{ at: NOW_ISO, text: '由迷你条创建' }],
      goalId: 'g1',
    });
    expect((todos as Todo[]).map((t) => t.title)).toEqual(['交报告', '先有的']);
    expect(readQueue().map((e) => [e.name, e.props])).toEqual([
      ['schedule_created', { kind: 'todo', from: 'ui' }],
      ['schedule_created', { kind: 'todo', from: 'mini' }],
    ]);
  });

  it('appends an event with defaults and the event fields only', async () => {
    setDefaultLead(() => 30);
    const id = s().addDraft(
      { kind: 'event', title: '评审', url: '', priority: 'high', dueAt: NOW_ISO, goalId: 'g1', location: '三楼' },
      { kind: 'chat', at: NOW_ISO, text: '明晚评审' },
    );
    const { events } = await stored();
    expect(events).toEqual([
      {
        id,
        title: '评审',
        startAt: local(2026, 3, 4, 20),
        location: '三楼',
        remindBeforeMin: 30,
        repeat: 'none',
        source: { kind: 'chat', at: NOW_ISO, text: '明晚评审' },
        activity: [{ at: NOW_ISO, text: '由对话创建' }],
      },
    ]);
  });

  it('moves an all-day event to the start of its day and keeps a non-empty link', async () => {
    s().addDraft({ kind: 'event', title: '出差', allDay: true, url: 'https://a.example' });
    s().addDraft({ kind: 'reminder', title: '交电费', startAt: '2026-03-06T10:30:00+08:00', allDay: true, remindBeforeMin: 0 });
    const events = (await stored()).events as ScheduleEvent[];
    expect(events.map((e) => [e.title, e.startAt, e.allDay, e.url, e.remindBeforeMin, e.activity[0].text])).toEqual([
      ['出差', local(2026, 3, 4), true, 'https://a.example', 15, '创建'],
      ['交电费', local(2026, 3, 6), true, undefined, 0, '创建'],
    ]);
  });

  it('in the mini window changes memory but writes nothing', async () => {
    store = scheduleStore(false);
    await start();
    const id = s().addDraft({ kind: 'todo', title: '买牛奶' });
    await s().writesSettled();
    expect(s().todos[0].id).toBe(id);
    expect(repo.writes).toEqual([]);
    await expect(s().flushSchedule()).rejects.toThrow();
  });
});

describe('event actions', () => {
  beforeEach(() => start({ events: [event('i1'), event('i2', { title: '无时长', endAt: undefined })], todos: [] }));

  it('moves an event keeping its duration, toasts and undoes', async () => {
    s().moveEvent('i1', local(2026, 3, 5, 16, 30));
    expect((await stored()).events).toMatchObject([{ startAt: local(2026, 3, 5, 16, 30), endAt: local(2026, 3, 5, 17, 30) }, {}]);
    expect(lastToast()).toMatchObject({ text: '「日程i1」已移到 3月5日(周四)16:30', icon: 'check' });
    clickUndo();
    expect((await stored()).events).toMatchObject([{ startAt: local(2026, 3, 4, 14), endAt: local(2026, 3, 4, 15) }, {}]);
  });

  it('does nothing when the event is missing or already at that start', async () => {
    s().moveEvent('i1', local(2026, 3, 4, 14));
    s().moveEvent('nope', local(2026, 3, 4, 14));
    await s().writesSettled();
    expect(repo.writes).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it('sets an event time: keeps the duration, or one hour without an end, and clears all-day', async () => {
    s().setItemTime('event', 'i2', local(2026, 3, 6, 8));
    s().updateEvent('i1', { allDay: true });
    s().setItemTime('event', 'i1', local(2026, 3, 6, 9));
    const events = (await stored()).events as ScheduleEvent[];
    expect(events.map((e) => [e.startAt, e.endAt, e.allDay])).toEqual([
      [local(2026, 3, 6, 9), local(2026, 3, 6, 10), false],
      [local(2026, 3, 6, 8), local(2026, 3, 6, 9), false],
    ]);
    expect(lastToast().text).toBe('「日程i1」定在 3月6日 09:00');
    clickUndo();
    expect(s().events[0]).toMatchObject({ startAt: local(2026, 3, 4), endAt: local(2026, 3, 4, 15), allDay: true });
  });

  it('marks an occurrence done per day, toasting only when it becomes done', async () => {
    s().toggleEventDone('i1', '2026-03-04');
    expect(lastToast()).toMatchObject({ text: '已完成「日程i1」', icon: 'check' });
    s().toggleEventDone('i1', '2026-03-04');
    expect(toasts()).toHaveLength(1);
    s().toggleEventDone('i1', local(2026, 3, 5, 23));
    expect(((await stored()).events as ScheduleEvent[])[0].doneOn).toEqual(['2026-03-05']);
    clickUndo();
    expect(s().events[0].doneOn).toEqual([]);
  });

  it('skips an occurrence once, with undo', async () => {
    s().skipOccurrence('i1', '2026-03-09');
    s().skipOccurrence('i1', '2026-03-09');
    expect(toasts().map((t) => [t.text, t.icon])).toEqual([['已跳过 3月9日 的「日程i1」', 'undo']]);
    expect(((await stored()).events as ScheduleEvent[])[0].skippedOn).toEqual(['2026-03-09']);
    clickUndo();
    expect(((await stored()).events as ScheduleEvent[])[0].skippedOn).toEqual([]);
  });

  it('deletes an event at once and brings it back on undo', async () => {
    s().deleteEvent('i1');
    expect(((await stored()).events as ScheduleEvent[]).map((e) => e.id)).toEqual(['i2']);
    expect(lastToast()).toMatchObject({ text: '已删除「日程i1」', icon: 'undo' });
    clickUndo();
    expect(((await stored()).events as ScheduleEvent[]).map((e) => e.id)).toEqual(['i2', 'i1']);
  });

  it('takes back a created event without a toast', () => {
    expect(s().undoCreateEvent('i2')?.title).toBe('无时长');
    expect(s().undoCreateEvent('i2')).toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith('[schedule] undoCreateEvent: 找不到日程 i2 —— 这一次什么都没做');
    expect(toasts()).toEqual([]);
  });

  it('keeps an all-day event at the start of its day when updated', () => {
    s().updateEvent('i1', { allDay: true, startAt: local(2026, 3, 7, 13, 45) });
    expect(s().events[0].startAt).toBe(local(2026, 3, 7));
  });
});

describe('to-do actions', () => {
  const trashed: TrashedTodo = { ...todo('i9', { title: '旧的' }), deletedAt: local(2026, 3, 1) };
  beforeEach(() =>
    start({
      events: [],
      todos: [todo('i1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19) }), todo('i2')],
      trash: [trashed],
    }),
  );

  it('toggles done with doneAt, toasts only on completion, and undoes', async () => {
    s().toggleTodo('i1');
    expect((await stored()).todos).toMatchObject([{ id: 'i1', done: true, doneAt: NOW_ISO }, { id: 'i2' }]);
    expect(lastToast()).toMatchObject({ text: '已完成「待办i1」', icon: 'check' });
    clickUndo();
    const reopened = ((await stored()).todos as Todo[])[0];
    expect(reopened.done).toBe(false);
    expect('doneAt' in reopened).toBe(false);
    s().toggleTodo('nope');
    expect(console.warn).toHaveBeenCalledWith(
      '[schedule] toggleTodo:找不到待办 nope —— 活列表与垃圾箱里都没有,这一次写入什么都没做',
    );
    expect(toasts()).toEqual([]); // the undone receipt went, and a missing to-do adds none
  });

  it('sets a to-do time keeping its block length', async () => {
    s().setItemTime('todo', 'i1', local(2026, 3, 6, 9));
    s().setItemTime('todo', 'i2', local(2026, 3, 6, 10));
    expect((await stored()).todos).toMatchObject([
      { dueAt: local(2026, 3, 6, 9), endAt: local(2026, 3, 6, 10), allDay: false },
      { dueAt: local(2026, 3, 6, 10), allDay: false },
    ]);
    expect(((await stored()).todos as Todo[])[1].endAt).toBeUndefined();
    expect(lastToast().text).toBe('「待办i2」定在 3月6日 10:00');
  });

  const buckets: { bucket: 'done' | 'doing' | 'waiting' | 'open'; done: boolean; stage?: string; label: string }[] = [
    { bucket: 'done', done: true, label: '已完成' },
    { bucket: 'doing', done: false, stage: 'doing', label: '进行中' },
    { bucket: 'waiting', done: false, stage: 'waiting', label: '等待中' },
    { bucket: 'open', done: false, label: '收集箱' },
  ];
  it.each(buckets)('moves a to-do into $bucket keeping doneAt consistent', async ({ bucket, done, stage, label }) => {
    s().setTodoBucket('i2', 'doing');
    s().setTodoBucket('i1', 'done');
    s().setTodoBucket('i1', bucket);
    const moved = ((await stored()).todos as Todo[]).find((t) => t.id === 'i1')!;
    expect([moved.done, moved.stage, moved.doneAt]).toEqual([done, stage, done ? NOW_ISO : undefined]);
    expect(lastToast()).toMatchObject({ text: `「待办i1」标为${label}`, icon: 'check' });
    clickUndo();
    const back = s().todos.find((t) => t.id === 'i1')!;
    expect([back.done, back.stage, back.doneAt]).toEqual([true, undefined, NOW_ISO]);
  });

  it('keeps the first completion time when a done to-do is dropped into done again', () => {
    s().setTodoBucket('i1', 'done');
    setClock(new Date(2026, 2, 4, 12));
    s().setTodoBucket('i1', 'done');
    expect(s().todos[0].doneAt).toBe(NOW_ISO);
  });

  it('brings a trashed to-do back when its bucket is set, and undo leaves it out of the trash', async () => {
    s().setTodoBucket('i9', 'doing');
    expect(s().todos[0]).toMatchObject({ id: 'i9', stage: 'doing', done: false });
    expect('deletedAt' in s().todos[0]).toBe(false);
    expect(s().trash).toEqual([]);
    clickUndo();
    expect(s().todos[0].id).toBe('i9');
    expect(s().todos[0].stage).toBeUndefined();
    expect((await stored()).trash).toEqual([]);
  });

  it('moves a to-do to the trash first, with a trash-scoped undo, and restores it', async () => {
    s().setTodoBucket('i2', 'trash');
    expect((await stored()).trash).toEqual([{ ...todo('i2'), deletedAt: NOW_ISO }, trashed]);
    expect(lastToast()).toMatchObject({ text: '「待办i2」已移到垃圾箱', icon: 'undo', scope: 'trash' });
    clickUndo();
    expect(((await stored()).todos as Todo[]).map((t) => t.id)).toEqual(['i2', 'i1']);
    s().deleteTodo('i1', { silent: true });
    expect(toasts()).toEqual([]);
    expect(s().trash[0].id).toBe('i1');
  });

  it('purges from the trash without undo', async () => {
    s().purgeTodo('i9');
    expect((await stored()).trash).toEqual([]);
    expect(lastToast()).toMatchObject({ text: '「旧的」已从垃圾箱删掉', icon: 'check', ttl: 6000 });
    expect(lastToast().actions).toBeUndefined();
  });

  it('empties the trash and its undo merges the old entries back beside newer ones', async () => {
    s().deleteTodo('i2');
    s().emptyTrash();
    expect(toasts().map((t) => t.text)).toEqual(['垃圾箱已清空(2 条)']);
    const emptied = lastToast();
    s().deleteTodo('i1'); // trashed after the emptying
    clickUndo(emptied);
    expect((await stored()).trash).toEqual([
      { ...todo('i1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19) }), deletedAt: NOW_ISO },
      { ...todo('i2'), deletedAt: NOW_ISO },
      trashed,
    ]);
  });

  it('restores exactly a given to-do only when its id is free', () => {
    s().restoreTodoExact(todo('i1', { title: '别的' }));
    s().restoreTodoExact(todo('i3'));
    expect(s().todos.map((t) => [t.id, t.title])).toEqual([
      ['i3', '待办i3'],
      ['i1', '待办i1'],
      ['i2', '待办i2'],
    ]);
  });

  it('takes back a created to-do without putting it in the trash', () => {
    expect(s().undoCreateTodo('i2')?.id).toBe('i2');
    expect(s().trash).toEqual([trashed]);
    expect(s().undoCreateTodo('i2')).toBeUndefined();
  });
});

describe('postponing', () => {
  const cases: { name: string; due?: string; now?: Date; want?: string; from?: string }[] = [
    { name: 'due yesterday 08:00 moves to tomorrow 08:00', due: local(2026, 3, 3, 8), want: local(2026, 3, 5, 8), from: local(2026, 3, 3, 8) },
    { name: 'without a due time moves to tomorrow 21:00', want: local(2026, 3, 5, 21), from: local(2026, 3, 5, 21) },
    { name: 'due the day after tomorrow stays', due: local(2026, 3, 6, 8), want: local(2026, 3, 6, 8) },
    { name: 'due exactly at the target stays', due: local(2026, 3, 5, 7), now: new Date(2026, 2, 4, 7), want: local(2026, 3, 5, 7) },
  ];
  it.each(cases)('$name', async ({ due, now, want, from }) => {
    await start({ events: [], todos: [todo('i1', { dueAt: due })] });
    if (now) setClock(now);
    s().postponeTodo('i1');
    const t = ((await stored()).todos as Todo[])[0];
    expect(t.dueAt).toBe(want);
    expect(t.postponed).toEqual(from ? [{ from, to: want, at: NOW_ISO, via: '手动' }] : undefined);
    expect(toasts()).toEqual([]);
  });

  it('postpones every open to-do due by tonight, with one undo', async () => {
    await start({
      events: [],
      todos: [
        todo('i1', { dueAt: local(2026, 3, 4, 8) }),
        todo('i2', { dueAt: local(2026, 3, 4, 23, 59) }),
        todo('i3', { dueAt: local(2026, 3, 5, 8) }),
        todo('i4', { dueAt: local(2026, 3, 3, 8), done: true }),
        todo('i5'),
      ],
    });
    expect(s().postponeAllUndone()).toBe(2);
    const todos = (await stored()).todos as Todo[];
    expect(todos.map((t) => t.dueAt)).toEqual([
      local(2026, 3, 5, 8),
      local(2026, 3, 5, 23, 59),
      local(2026, 3, 5, 8),
      local(2026, 3, 3, 8),
      undefined,
    ]);
    expect(todos[0].postponed).toEqual([{ from: local(2026, 3, 4, 8), to: local(2026, 3, 5, 8), at: NOW_ISO, via: '晚间回顾一键顺延' }]);
    expect(lastToast()).toMatchObject({ text: '已把 2 条待办顺延到明天', icon: 'undo' });
    clickUndo();
    const back = (await stored()).todos as Todo[];
    expect(back.map((t) => [t.dueAt, t.postponed])).toEqual([
      [local(2026, 3, 4, 8), undefined],
      [local(2026, 3, 4, 23, 59), undefined],
      [local(2026, 3, 5, 8), undefined],
      [local(2026, 3, 3, 8), undefined],
      [undefined, undefined],
    ]);
  });

  it('with nothing to move shows no toast and returns 0', async () => {
    await start({ events: [], todos: [todo('i1', { dueAt: local(2026, 3, 6, 8) })] });
    expect(s().postponeAllUndone()).toBe(0);
    expect(toasts()).toEqual([]);
  });
});

describe('ordering, subtasks and slots', () => {
  beforeEach(() =>
    start({
      events: [event('e1')],
      todos: [todo('a'), todo('b', { stage: 'doing', manualRank: 7 }), todo('c'), todo('d', { done: true, manualRank: 3 }), todo('e')],
    }),
  );

  it('renumbers only the moved to-do bucket from 0', async () => {
    s().reorderTodo('e', 'a');
    const todos = (await stored()).todos as Todo[];
    expect(todos.map((t) => [t.id, t.manualRank])).toEqual([
      ['a', 1],
      ['b', 7],
      ['c', 2],
      ['d', 3],
      ['e', 0],
    ]);
    // To the end of the bucket as shown; the stored order stays as it was.
    s().reorderTodo('a', null);
    expect(s().todos.map((t) => [t.id, t.manualRank])).toEqual([
      ['a', 2],
      ['b', 7],
      ['c', 1],
      ['d', 3],
      ['e', 0],
    ]);
    s().clearManualOrder('open');
    expect(s().todos.map((t) => t.manualRank)).toEqual([undefined, 7, undefined, 3, undefined]);
    s().clearManualOrder();
    expect(s().todos.every((t) => !('manualRank' in t))).toBe(true);
  });

  it('adds, toggles and removes subtasks with an undo that puts one back in place', async () => {
    expect(s().addSubtask('todo', 'a', '   ')).toBeUndefined();
    const first = s().addSubtask('todo', 'a', `  ${'长'.repeat(250)} `)!;
    const second = s().addSubtask('todo', 'a', '第二步')!;
    s().toggleSubtask('todo', 'a', first);
    s().addSubtask('event', 'e1', '订会议室');
    expect(((await stored()).todos as Todo[])[0].subtasks).toEqual([
      { id: first, title: '长'.repeat(200), done: true },
      { id: second, title: '第二步', done: false },
    ]);
    expect(((await stored()).events as ScheduleEvent[])[0].subtasks?.map((x) => x.title)).toEqual(['订会议室']);
    s().removeSubtask('todo', 'a', first);
    expect(lastToast()).toMatchObject({ text: `已移除「${'长'.repeat(200)}」`, icon: 'undo' });
    clickUndo();
    expect(s().todos[0].subtasks?.map((x) => x.id)).toEqual([first, second]);
  });

  it('keeps time slots: add, restore only new ones, clear a day by maker', async () => {
    const mine = s().addSlot('a', local(2026, 3, 4, 10), local(2026, 3, 4, 11));
    const agents = s().addSlot('c', local(2026, 3, 4, 15), local(2026, 3, 4, 16), 'agent');
    s().addSlot('c', local(2026, 3, 5, 15), local(2026, 3, 5, 16), 'agent');
    expect(s().clearSlotsOn('2026-03-04')).toBe(1);
    expect(s().slots.map((x) => x.id)).not.toContain(agents);
    const back: TimeSlot = { id: agents, todoId: 'c', startAt: local(2026, 3, 4, 15), endAt: local(2026, 3, 4, 16), by: 'agent' };
    expect(s().restoreSlots([back, s().slots[0]])).toBe(1);
    expect(s().restoreSlots([back])).toBe(0);
    s().updateSlot(mine, { done: true });
    expect(s().clearSlotsOn('2026-03-06')).toBe(0);
    expect(s().clearSlotsOn('2026-03-04', null)).toBe(2);
    expect((await stored()).slots).toMatchObject([{ todoId: 'c', startAt: local(2026, 3, 5, 15), by: 'agent' }]);
  });
});

describe('applySync', () => {
  it('merges the lists it is given and waits for the save', async () => {
    await start({ events: [event('i1')], todos: [todo('i2')] });
    await s().applySync({ todos: [todo('i3')], trash: [todo('i4') as TrashedTodo] });
    expect(JSON.parse(repo.data.get('todos')!)).toEqual([todo('i3')]);
    expect(JSON.parse(repo.data.get('trash')!)).toEqual([{ ...todo('i4'), deletedAt: NOW_ISO }]);
    expect(s().events.map((e) => e.id)).toEqual(['i1']);
  });

  it('fails when the save fails, and the failure notice names the write', async () => {
    await start();
    repo.failSet = new Error('disk full');
    await expect(s().applySync({ todos: [todo('i3')] })).rejects.toThrow('disk full');
    expect(console.error).toHaveBeenCalledWith('[schedule] 保存失败', repo.failSet);
    await expect(s().flushSchedule()).rejects.toThrow('disk full');
  });
});
