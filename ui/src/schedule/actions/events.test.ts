import { beforeEach, describe, expect, it } from 'vitest';

import type { ScheduleEvent, Todo } from '../records';
import { clickUndo, event, lastToast, local, scheduleHarness, toasts, todo } from './testing';

const h = scheduleHarness();
const { s, start, stored } = h;

describe('event actions', () => {
  beforeEach(() =>
    start({
      events: [event('i1'), event('i2', { title: '无时长', endAt: undefined })],
      todos: [todo('i1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19) }), todo('i2')],
    }),
  );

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
    expect(h.repo.writes).toEqual([]);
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

  it('keeps an all-day event at the start of its day when updated', () => {
    s().updateEvent('i1', { allDay: true, startAt: local(2026, 3, 7, 13, 45) });
    expect(s().events[0].startAt).toBe(local(2026, 3, 7));
  });
});
