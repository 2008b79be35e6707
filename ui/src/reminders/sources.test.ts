import { describe, expect, it } from 'vitest';
import type { ScheduleEvent, Todo } from '../schedule/records';
import { ReminderScheduler } from './engine';
import { at } from './fakeDeps';
import { eventsCarriedInOf, eventsTodayOf, todosTodayOf } from './sources';
import { CARE_DEFAULTS } from './types';
import type { ReminderItem } from './types';

const iso = (dayAndClock: string) => new Date(at(dayAndClock)).toISOString();

const event = (id: string, patch: Partial<ScheduleEvent>): ScheduleEvent => ({
  id,
  title: id,
  startAt: iso('10 10:00'),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...patch,
});

const todo = (id: string, patch: Partial<Todo>): Todo => ({ id, title: id, priority: 'mid', done: false, activity: [], ...patch });

const EVENTS: ScheduleEvent[] = [
  event('weekly', { title: '周会', startAt: iso('03 14:00'), endAt: iso('03 15:00'), repeat: 'weekly', location: '3 楼' }),
  event('yesterday', { startAt: iso('09 10:00') }),
  event('standup', { title: '站会', startAt: iso('01 09:30'), repeat: 'daily', doneOn: ['2026-03-10'], remindBeforeMin: 5 }),
  event('skipped', { startAt: iso('01 11:00'), repeat: 'daily', skippedOn: ['2026-03-10'] }),
  event('trip', { title: '出差', startAt: iso('10 00:00'), endAt: iso('11 00:00'), allDay: true }),
];

const TODOS: Todo[] = [
  todo('timed', { title: '交报告', dueAt: iso('10 14:00') }),
  todo('dated', { title: '买菜', dueAt: iso('10 00:00'), allDay: true }),
  todo('done', { dueAt: iso('10 12:00'), done: true }),
  todo('tomorrow', { dueAt: iso('11 09:00') }),
  todo('undated', {}),
];

describe("today's sources", () => {
  it("turns the day's occurrences into engine entries, marking all-day and done ones", () => {
    expect(eventsTodayOf(EVENTS, at('10 08:00'))).toEqual([
      { id: 'trip', title: '出差', startAt: at('10 00:00'), endAt: at('11 00:00'), remindBeforeMin: 15, allDay: true },
      { id: 'standup', title: '站会', startAt: at('10 09:30'), remindBeforeMin: 5, done: true },
      { id: 'weekly', title: '周会', location: '3 楼', startAt: at('10 14:00'), endAt: at('10 15:00'), remindBeforeMin: 15 },
    ]);
  });

  it('works the occurrences out again for a changed list or another day', () => {
    const first = eventsTodayOf(EVENTS, at('10 08:00'));
    expect(eventsTodayOf(EVENTS, at('10 21:00'))).toBe(first);
    const moved = EVENTS.map((e) => (e.id === 'weekly' ? { ...e, startAt: iso('03 16:00'), endAt: iso('03 17:00') } : e));
    expect(eventsTodayOf(moved, at('10 21:00')).find((e) => e.id === 'weekly')?.startAt).toBe(at('10 16:00'));
    expect(eventsTodayOf(moved, at('11 08:00')).map((e) => [e.id, e.startAt, e.done])).toEqual([
      ['standup', at('11 09:30'), undefined],
      ['skipped', at('11 11:00'), undefined],
    ]);
  });

  it.each([
    ['09:00', [['timed', at('10 14:00')], ['dated', at('10 09:00')]]],
    ['07:45', [['timed', at('10 14:00')], ['dated', at('10 07:45')]]],
  ])('reminds open to-dos due today, a dated one at %s', (remindTime, expected) => {
    expect(todosTodayOf(TODOS, at('10 08:00'), remindTime).map((t) => [t.id, t.dueAt])).toEqual(expected);
  });

  it('plans from the records: nothing for the done occurrence, the all-day event at the to-do time', () => {
    const saved: ReminderItem[][] = [];
    const now = at('10 08:00');
    const engine = new ReminderScheduler({
      now: () => now,
      notify: () => {},
      inApp: () => {},
      quiet: () => ({ start: '23:00', end: '07:00', meeting: true }),
      eventsToday: () => eventsTodayOf(EVENTS, now),
      todosToday: () => todosTodayOf(TODOS, now, CARE_DEFAULTS.todoRemindTime),
      care: () => ({ ...CARE_DEFAULTS, brief: false, review: false, water: false }),
      load: () => null,
      save: (_day, items) => saved.push(items),
    });
    engine.rebuild();
    expect(engine.list().map((i) => [i.id, i.fireAt])).toEqual([
      ['ev:trip:2026-03-10', at('10 09:00')],
      ['td:dated:2026-03-10', at('10 09:00')],
      ['ev:weekly:2026-03-10', at('10 13:45')],
      ['td:timed:2026-03-10', at('10 14:00')],
    ]);
    // The all-day trip runs the whole day but is no meeting; the weekly meeting is.
    expect([at('10 12:00'), at('10 14:30')].map((t) => engine.inMeeting(t))).toEqual([false, true]);
    expect(saved.at(-1)).toBe(engine.items);
  });

  it('keeps a meeting from last night a meeting after midnight, without reminding it again', () => {
    // 22:00 on the 9th to 01:00 on the 10th, daily; a to-do due at 00:30 on the 10th.
    const events = [event('late', { title: '跨时区会议', startAt: iso('09 22:00'), endAt: iso('10 01:00'), repeat: 'daily' })];
    const todos = [todo('t', { title: '交周报', dueAt: iso('10 00:30') })];
    let now = at('10 00:00');
    const notified: string[] = [];
    const engine = new ReminderScheduler({
      now: () => now,
      notify: (_title, body) => notified.push(body),
      inApp: () => {},
      quiet: () => ({ start: '00:00', end: '00:00', meeting: true }),
      eventsToday: () => eventsTodayOf(events, now),
      eventsCarriedIn: () => eventsCarriedInOf(events, now),
      todosToday: () => todosTodayOf(todos, now, CARE_DEFAULTS.todoRemindTime),
      care: () => ({ ...CARE_DEFAULTS, brief: false, review: false, water: false }),
      load: () => null,
      save: () => {},
    });
    engine.rebuild();
    // Today's own evening is planned; last night's is not planned again.
    expect(engine.list().map((i) => [i.id, i.fireAt])).toEqual([
      ['td:t:2026-03-10', at('10 00:30')],
      ['ev:late:2026-03-10', at('10 21:45')],
    ]);
    expect([at('10 00:00'), at('10 00:59'), at('10 01:00')].map((t) => engine.inMeeting(t))).toEqual([true, true, false]);
    now = at('10 00:30');
    engine.tick();
    expect(engine.list().find((i) => i.id === 'td:t:2026-03-10')).toMatchObject({ state: 'quiet_held', heldBy: 'meeting' });
    expect(notified).toEqual([]);
    now = at('10 01:00');
    engine.tick();
    expect(notified).toEqual(['会议期间有 1 条提醒:00:30 交周报,已过 30 分钟 · 会议结束后补的']);
  });
});
