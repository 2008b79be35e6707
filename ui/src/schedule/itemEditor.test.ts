import { describe, expect, it } from 'vitest';
import { combineTimes, eventTimes, initialFields, isWebLink, leadOptions, todoTimes } from './itemEditor';
import { event, local, todo } from './actions/testing';

describe('combineTimes', () => {
  it.each([
    ['22:00 to 01:00 ends the next day', '2026-03-04', '22:00', '01:00', { startAt: local(2026, 3, 4, 22), endAt: local(2026, 3, 5, 1) }],
    ['an end on the same day', '2026-03-04', '14:00', '15:30', { startAt: local(2026, 3, 4, 14), endAt: local(2026, 3, 4, 15, 30) }],
    ['no clock is 09:00, no date the fallback', '', '', '', { startAt: local(2026, 3, 1, 9) }],
  ])('%s', (_, date, clock, end, times) => {
    expect(combineTimes(date, clock, end, '2026-03-01')).toEqual(times);
  });
});

describe('what a save stores for times', () => {
  it('keeps an untouched two-day event exactly, however it was retitled', () => {
    const weekend = event('e1', { startAt: local(2026, 3, 6, 18), endAt: local(2026, 3, 8, 18) });
    const initial = initialFields({ type: 'event', item: weekend });
    expect(eventTimes(weekend, initial, { ...initial, title: '周末露营' })).toEqual({ startAt: weekend.startAt, endAt: weekend.endAt, allDay: undefined });
  });

  it('an all-day event with a typed clock stops being all-day; at 00:00 it stays', () => {
    const holiday = event('e1', { startAt: local(2026, 3, 6), endAt: undefined, allDay: true });
    const initial = initialFields({ type: 'event', item: holiday });
    expect(initial.clock).toBe('00:00');
    expect(eventTimes(holiday, initial, { ...initial, clock: '10:00' })).toEqual({ startAt: local(2026, 3, 6, 10), endAt: undefined, allDay: undefined });
    expect(eventTimes(holiday, initial, { ...initial, date: '2026-03-07' })).toEqual({ startAt: local(2026, 3, 7), endAt: undefined, allDay: true });
  });

  it.each([
    ['a new to-do without a clock is due at 21:00 and not all-day', undefined, { date: '2026-03-05', clock: '' }, { dueAt: local(2026, 3, 5, 21), endAt: undefined, allDay: undefined }],
    [
      "a to-do's end moves with its due at the same length",
      todo('t1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19, 30) }),
      { date: '2026-03-06', clock: '08:00' },
      { dueAt: local(2026, 3, 6, 8), endAt: local(2026, 3, 6, 9, 30), allDay: undefined },
    ],
    [
      'no date removes due, end and all-day',
      todo('t1', { dueAt: local(2026, 3, 4), endAt: local(2026, 3, 5), allDay: true }),
      { date: '', clock: '' },
      { dueAt: undefined, endAt: undefined, allDay: undefined },
    ],
    [
      'an all-day to-do given a clock reads timed',
      todo('t1', { dueAt: local(2026, 3, 4), allDay: true }),
      { clock: '15:00' },
      { dueAt: local(2026, 3, 4, 15), endAt: undefined, allDay: undefined },
    ],
  ])('%s', (_, item, change, times) => {
    const initial = item ? initialFields({ type: 'todo', item }) : initialFields({ type: 'todo', item: todo('new') });
    expect(todoTimes(item, initial, { ...initial, ...change })).toEqual(times);
  });
});

describe('links and leads', () => {
  it.each([
    ['https://meeting.tencent.com/dm/1', true],
    ['HTTP://example.com', true],
    ['  https://a.b  ', true],
    ['\u3000Https://meeting.example/x\n', true],
    ['https:example.com', false],
    ['https:/example.com', false],
    ['javascript:alert(1)', false],
    ['www.example.com', false],
    ['file:///etc/passwd', false],
    ['', false],
  ])('%s is a web link: %s', (link, ok) => {
    expect(isWebLink(link)).toBe(ok);
  });

  it('keeps a lead outside the six choices as one more option', () => {
    expect(leadOptions(15)).toEqual([0, 5, 10, 15, 30, 60]);
    expect(leadOptions(1440)).toEqual([0, 5, 10, 15, 30, 60, 1440]);
  });
});
