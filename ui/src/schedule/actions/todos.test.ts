import { beforeEach, describe, expect, it } from 'vitest';

import { setClock } from '../clock';
import type { Todo } from '../records';
import { clickUndo, lastToast, local, NOW_ISO, scheduleHarness, toasts, todo, TODOS_AND_TRASH, trashed } from './testing';

const h = scheduleHarness();
const { s, start, stored } = h;

describe('to-do actions', () => {
  beforeEach(() => start(TODOS_AND_TRASH));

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

describe('manual order', () => {
  beforeEach(() =>
    start({
      events: [],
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
});
