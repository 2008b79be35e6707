// Every undo against the real stores over one in-memory repository: what it changes and the
// receipt it shows; and a card with its undo-log entry as one undo.
import { beforeEach, describe, expect, it } from 'vitest';
import { createGoalsStore, type GoalsStore } from '../../goals/useGoals';
import { createMemoryStore, type MemoryStore } from '../../memory/useMemory';
import { event, local, scheduleHarness, todo, toasts, trashed } from '../../schedule/actions/testing';
import { setRepoForTests } from '../../storage/openRepo';
import { MemoryRepo } from '../../storage/testing';
import { latestUndoable, resetUndoLogForTests, undoById } from '../../undo/undoLog';
import type { UndoDescriptor } from '../contract/contract';
import { useChat } from '..';
import { rebuildDeletedEvent, recordToolUndo, runUndo, switchAlternative, undoToolCard, type UndoStores } from './undo';

const h = scheduleHarness();
let memory: MemoryStore;
let goals: GoalsStore;
let stores: UndoStores;

const fact = { id: 'm1', text: '喜欢喝美式', createdAt: '2026-03-01T00:00:00.000Z' };
const goal = { id: 'g1', title: '跑完半马', targetNote: '', createdAt: '2026-01-01T00:00:00.000Z' };
const habit = { id: 'h1', title: '早起', cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: '2026-01-01T00:00:00.000Z' };

beforeEach(async () => {
  await h.start({
    events: [event('i1', { title: '周会', location: '三楼' })],
    todos: [todo('i2', { title: '交报告', note: '第二版' })],
    trash: [trashed],
    slots: [{ id: 'i5', todoId: 'i2', startAt: local(2026, 3, 4, 10), endAt: local(2026, 3, 4, 11), by: 'agent' }],
  });
  h.repo.data.set('memories', JSON.stringify([fact]));
  h.repo.data.set('goals', JSON.stringify({ goals: [goal], habits: [habit], goalTrash: [{ ...goal, id: 'g2', deletedAt: '2026-03-01T00:00:00.000Z' }], habitTrash: [] }));
  memory = createMemoryStore({ repo: async () => h.repo });
  goals = createGoalsStore({ repo: async () => h.repo, todos: () => h.s().todos });
  await memory.getState().hydrate();
  await goals.getState().hydrate();
  stores = { schedule: () => h.s(), memory: () => memory.getState(), goals: () => goals.getState() };
});

const texts = () => toasts().map((t) => t.text);
const undo = (d: UndoDescriptor) => runUndo(d, stores);

describe('runUndo', () => {
  it.each([
    ['event', 'i1', () => h.s().events.length, 0],
    ['todo', 'i2', () => h.s().todos.length, 0],
  ] as const)('remove of a created %s takes it out with 已撤销创建, and shows nothing when it is gone', (kind, id, count, after) => {
    undo({ kind, id, op: 'remove' });
    expect(count()).toBe(after);
    expect(texts()).toEqual(['已撤销创建']);
    undo({ kind, id, op: 'remove' });
    expect(texts()).toEqual(['已撤销创建']);
  });

  it.each([
    [{ kind: 'slot', id: 'i5', op: 'remove' }, () => h.s().slots.length, 0, '已撤销,刚建的那条去掉了'],
    [{ kind: 'memory', id: 'm1', op: 'remove' }, () => memory.getState().facts.length, 0, '已撤销,刚记的那条忘掉了'],
    [{ kind: 'goal', id: 'g1', op: 'remove' }, () => goals.getState().goals.length, 0, '已撤销创建'],
    [{ kind: 'habit', id: 'h1', op: 'remove' }, () => goals.getState().habits.length, 0, '已撤销创建'],
    [{ kind: 'todo', id: 'i9', op: 'restore' }, () => h.s().trash.length, 0, '已撤销,从垃圾箱捡回来了'],
    [{ kind: 'goal', id: 'g2', op: 'restore' }, () => goals.getState().goals.length, 2, '已撤销,从垃圾箱捡回来了'],
  ] as const)('%j', (d, count, after, text) => {
    undo(d as UndoDescriptor);
    expect(count()).toBe(after);
    expect(texts()).toEqual([text]);
    expect(toasts().every((t) => t.icon === 'undo')).toBe(true);
  });

  it('puts patched fields back, a null clearing the field, a time with an offset stored in UTC', async () => {
    h.s().updateEvent('i1', { title: '改过的周会', location: '五楼', url: 'https://x.cn' });
    undo({ kind: 'event', id: 'i1', op: 'patch', patch: { title: '周会', location: '三楼', url: null, startAt: '2026-03-04T15:00:00+08:00' } });
    const stored = (await h.stored()).events as Array<Record<string, unknown>>;
    expect(stored[0]).toMatchObject({ title: '周会', location: '三楼', startAt: '2026-03-04T07:00:00.000Z' });
    expect(stored[0]).not.toHaveProperty('url');
    undo({ kind: 'todo', id: 'i2', op: 'patch', patch: { note: null, priority: 'high' } });
    expect(h.s().todos[0].note).toBeUndefined();
    expect(h.s().todos[0].priority).toBe('high');
    undo({ kind: 'slot', id: 'i5', op: 'patch', patch: { startAt: '2026-03-04T01:00:00Z' } });
    expect(h.s().slots[0].startAt).toBe('2026-03-04T01:00:00.000Z');
    undo({ kind: 'memory', id: 'm1', op: 'patch', patch: { text: '喜欢喝拿铁' } });
    expect(memory.getState().facts[0].text).toBe('喜欢喝拿铁');
    undo({ kind: 'goal', id: 'g1', op: 'patch', patch: { title: '跑完全马' } });
    undo({ kind: 'habit', id: 'h1', op: 'patch', patch: { title: '六点起' } });
    expect([goals.getState().goals[0].title, goals.getState().habits[0].title]).toEqual(['跑完全马', '六点起']);
    expect(new Set(texts())).toEqual(new Set(['已撤销,改回原来的样子']));
  });

  it.each([
    [{ id: 'm7', text: '猫叫年糕', createdAt: '2026-02-01T00:00:00.000Z' }, 'm7', '已撤销,那条记忆放回去了'],
    [{ text: '猫叫年糕' }, undefined, '已撤销,那条记忆放回去了'],
    [{}, null, '这条撤不了:没有留下它原来的内容'],
  ])('restore of memory %j', (patch, id, text) => {
    undo({ kind: 'memory', id: 'm7', op: 'restore', patch });
    expect(texts()).toEqual([text]);
    const back = memory.getState().facts.find((f) => f.text === '猫叫年糕');
    if (id === null) expect(back).toBeUndefined();
    else if (id) expect(back?.id).toBe(id);
    else expect(back).toBeDefined();
  });

  it.each([
    [[{ id: 'i6', todoId: 'i2', startAt: local(2026, 3, 4, 13), endAt: local(2026, 3, 4, 14), by: 'agent' }], 2, '已撤销,放回了 1 段安排'],
    [[{ id: 'i5', todoId: 'i2', startAt: local(2026, 3, 4, 10), endAt: local(2026, 3, 4, 11), by: 'agent' }], 1, '那几段已经在了,没有重复放回'],
    [[], 1, '这条撤不了:没有留下它们原来的样子'],
    [undefined, 1, '这条撤不了:没有留下它们原来的样子'],
  ])('restore of slots %#', (slots, count, text) => {
    undo({ kind: 'slot', id: '2026-03-04', op: 'restore', patch: slots === undefined ? {} : { slots } });
    expect(h.s().slots.length).toBe(count);
    expect(texts()).toEqual([text]);
  });

  it('cannot restore an event from a restore descriptor, and says so', () => {
    undo({ kind: 'event', id: 'i1', op: 'restore' });
    expect(texts()).toEqual(['这条撤不了:没有它的撤销方案']);
  });

  it('does nothing and shows nothing for a kind or op it does not know', () => {
    undo({ kind: 'reminder', id: 'i1', op: 'remove' } as unknown as UndoDescriptor);
    undo({ kind: 'event', id: 'i1', op: 'rename' } as unknown as UndoDescriptor);
    expect(texts()).toEqual([]);
    expect(h.s().events).toHaveLength(1);
  });

  it('tells why when the store refuses, and reports it did not undo', () => {
    h.useMiniWindowStore();
    expect(undo({ kind: 'event', id: 'i1', op: 'remove' })).toBe(false);
    expect(texts()[0]).toMatch(/^这条没撤成:/);
  });
});

describe('undoing a deleted event', () => {
  const deleted = {
    ...event('i8', { title: '牙医', location: '口腔医院', note: '带医保卡', url: 'https://clinic.cn' }),
    subtasks: [{ id: 'st1', title: '预约', done: true }],
    skippedOn: ['2026-03-11'],
    doneOn: ['2026-03-04'],
    tags: ['健康'],
    source: { kind: 'chat', at: '2026-03-01T00:00:00.000Z', text: '记一下牙医' },
    activity: [{ at: '2026-03-01T00:00:00.000Z', text: '由对话创建' }],
  };

  it('puts the stored record back with its id and every field', async () => {
    undo({ kind: 'event', id: 'i8', op: 'recreate', patch: deleted });
    const stored = (await h.stored()).events as unknown[];
    expect(stored).toContainEqual(deleted);
    expect(texts()).toEqual(['已撤销,日程建回来了']);
  });

  it('rebuilds under a new id when the id is taken, naming every field that did not come back', () => {
    undo({ kind: 'event', id: 'i1', op: 'recreate', patch: { ...deleted, id: 'i1' } });
    expect(h.s().events).toHaveLength(2);
    const rebuilt = h.s().events.find((e) => e.id !== 'i1')!;
    expect(rebuilt).toMatchObject({ title: '牙医', location: '口腔医院', note: '带医保卡', url: 'https://clinic.cn', remindBeforeMin: 15 });
    expect(texts()).toHaveLength(1);
    expect(texts()[0]).toMatch(/^已撤销,日程建回来了,但.*没能还原$/);
    const lost = texts()[0].replace('已撤销,日程建回来了,但', '').replace('没能还原', '').split('、');
    expect(new Set(lost)).toEqual(new Set(['子任务', '跳过的日子', '完成记录', '标签', '来源', '动态记录']));
  });

  it('rebuilds a form without an id, dropping an invalid reminder lead', () => {
    undo({ kind: 'event', id: 'x', op: 'recreate', patch: { title: '复诊', startAt: '2026-03-05T09:00:00+08:00', remindBeforeMin: 99999 } });
    expect(h.s().events.find((e) => e.title === '复诊')?.startAt).toBe('2026-03-05T01:00:00.000Z');
    expect(texts()).toEqual(['已撤销,日程建回来了,但提醒没能还原']);
  });
});

describe('rebuildDeletedEvent', () => {
  it.each([
    [{ title: '复诊', remindBeforeMin: -5, done: true, id: 'i3' }, { kind: 'event', title: '复诊' }, ['remindBeforeMin']],
    [{ title: '  ', location: 'x'.repeat(300), repeat: 'yearly' }, { kind: 'event', title: '恢复的日程' }, ['location', 'repeat']],
    [{ title: 42, startAt: 'tomorrow', endAt: '2026-03-05T10:00:00Z' }, { kind: 'event', title: '恢复的日程', endAt: '2026-03-05T10:00:00Z' }, ['startAt']],
    [{ title: '看展', note: '二楼', startAt: '2026-03-05T10:00:00+08:00' }, { kind: 'event', title: '看展', note: '二楼', startAt: '2026-03-05T10:00:00+08:00' }, []],
  ])('%j rebuilds as %j, dropping %j', (patch, draft, dropped) => {
    expect(rebuildDeletedEvent(patch)).toEqual({ draft, dropped });
  });

  it('gives up on a title the check refuses', () => {
    expect(rebuildDeletedEvent({ title: 'x'.repeat(201) })).toBeNull();
  });
});

describe('a card and its undo-log entry are one undo', () => {
  const card = (id: string, undone?: true) => ({
    id,
    role: 'assistant' as const,
    text: '',
    tool: { status: 'done' as const, name: 'item', turnId: 't', batchTotal: 1, ...(undone ? { undone } : {}) },
  });

  beforeEach(() => {
    setRepoForTests(new MemoryRepo());
    resetUndoLogForTests();
    useChat.setState({ sessions: [{ id: 's1', title: '今天', messages: [card('101'), card('102'), card('103', true)] }], activeId: 's1', hydrated: true });
  });

  const undone = (id: string) => useChat.getState().sessions[0].messages.find((m) => m.id === id)?.tool?.undone;

  it('after Ctrl+Z the card does nothing more and reads as undone', () => {
    recordToolUndo('101', '创建「周会」', { kind: 'event', id: 'i1', op: 'remove' }, stores);
    undoById(latestUndoable(0)!.id);
    expect(undone('101')).toBe(true);
    h.s().addDraft({ kind: 'event', title: '新的', startAt: '2026-03-05T10:00:00Z' });
    expect(undoToolCard('101', { kind: 'event', id: 'i1', op: 'remove' }, stores)).toBe(false);
    expect(texts()).toEqual(['已撤销创建']);
  });

  it('after the card, Ctrl+Z passes the entry by and writes no old values again', () => {
    const patch: UndoDescriptor = { kind: 'todo', id: 'i2', op: 'patch', patch: { title: '交报告' } };
    h.s().updateTodo('i2', { title: '交终稿' });
    recordToolUndo('102', '改「交终稿」', patch, stores);
    expect(undoToolCard('102', patch, stores)).toBe(true);
    h.s().updateTodo('i2', { title: '交第三稿' });
    expect(latestUndoable(0)).toBeUndefined();
    expect(h.s().todos[0].title).toBe('交第三稿');
    expect(undone('102')).toBe(true);
  });

  it('a card stored as undone does nothing after a reload, with or without an entry', () => {
    expect(undoToolCard('103', { kind: 'event', id: 'i1', op: 'remove' }, stores)).toBe(false);
    recordToolUndo('103', '创建「周会」', { kind: 'event', id: 'i1', op: 'remove' }, stores);
    undoById(latestUndoable(0)!.id);
    expect(h.s().events).toHaveLength(1);
    expect(texts()).toEqual([]);
  });
});

describe('switching to an offered time', () => {
  const option = { label: '周四 10:00', startAt: '2026-03-05T10:00:00+08:00', endAt: '2026-03-05T11:00:00+08:00' };

  it('moves an existing event and says where', () => {
    expect(switchAlternative({ kind: 'event', id: 'i1', op: 'remove' }, option, stores)).toBe(true);
    expect(h.s().events[0]).toMatchObject({ startAt: '2026-03-05T02:00:00.000Z', endAt: '2026-03-05T03:00:00.000Z' });
    expect(texts()).toEqual(['改到 周四 10:00 了']);
  });

  it('moves a to-do by its due time', () => {
    switchAlternative({ kind: 'todo', id: 'i2', op: 'remove' }, option, stores);
    expect(h.s().todos[0]).toMatchObject({ dueAt: '2026-03-05T02:00:00.000Z', endAt: '2026-03-05T03:00:00.000Z' });
  });

  it('reports nothing for a record that is gone (its creation was undone)', () => {
    undo({ kind: 'event', id: 'i1', op: 'remove' });
    expect(switchAlternative({ kind: 'event', id: 'i1', op: 'remove' }, option, stores)).toBe(false);
    expect(texts()).toEqual(['已撤销创建']);
  });
});
