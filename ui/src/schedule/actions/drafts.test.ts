import { beforeEach, describe, expect, it } from 'vitest';

import { readQueue } from '../../usage/telemetry';
import { setDefaultLead, type ScheduleEvent, type Todo } from '../records';
import { event, local, NOW_ISO, scheduleHarness, toasts, todo, trashed } from './testing';

const h = scheduleHarness();
const { s, start, stored } = h;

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
      // An all-day to-do is due that day, not at the midnight sent.
      allDay: true,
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
    h.useMiniWindowStore();
    await start();
    const id = s().addDraft({ kind: 'todo', title: '买牛奶' });
    await s().writesSettled();
    expect(s().todos[0].id).toBe(id);
    expect(h.repo.writes).toEqual([]);
    await expect(s().flushSchedule()).rejects.toThrow();
  });
});

describe('taking back a capture', () => {
  beforeEach(() =>
    start({
      events: [event('i1'), event('i2', { title: '无时长', endAt: undefined })],
      todos: [todo('i1'), todo('i2')],
      trash: [trashed],
    }),
  );

  it('takes back a created event without a toast', () => {
    expect(s().undoCreateEvent('i2')?.title).toBe('无时长');
    expect(s().undoCreateEvent('i2')).toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith('[schedule] undoCreateEvent: 找不到日程 i2 —— 这一次什么都没做');
    expect(toasts()).toEqual([]);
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
