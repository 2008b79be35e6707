import { afterEach, describe, expect, it } from 'vitest';
import { setClock } from './clock';
import { createIdSource } from './ids';
import {
  allDayOn,
  byDue,
  carriedInto,
  byOrder,
  customRepeatLabel,
  dayKey,
  isTodoOverdue,
  newItemId,
  occurrenceIndex,
  occurrencesOn,
  occursCustom,
  occursOnDay,
  repeatLabelOf,
  reserveItemIds,
  setWeekStart,
  slotsOn,
  stampTrash,
  startOfWeek,
  timedOn,
  timedThrough,
  todayAt,
  todoBucketOf,
  type CustomRepeat,
  type ScheduleEvent,
  type TimeSlot,
  type Todo,
} from './records';

function event(fields: Partial<ScheduleEvent> & { startAt: string }): ScheduleEvent {
  return { id: 'i1', title: 't', remindBeforeMin: 15, repeat: 'none', activity: [], ...fields };
}

function todo(fields: Partial<Todo> = {}): Todo {
  return { id: 'i1', title: 't', priority: 'mid', done: false, activity: [], ...fields };
}

/** Every day in [from, to] on which the predicate holds, as day keys. */
function daysWhere(from: string, to: string, hit: (day: string) => boolean): string[] {
  const out: string[] = [];
  for (let d = new Date(`${from}T12:00:00`); dayKey(d) <= to; d.setDate(d.getDate() + 1)) {
    if (hit(dayKey(d))) out.push(dayKey(d));
  }
  return out;
}

afterEach(() => {
  setWeekStart(1);
  setClock(null);
});

describe('occursOnDay for the built-in kinds', () => {
  const cases: { name: string; ev: Partial<ScheduleEvent> & { startAt: string }; from: string; to: string; want: string[] }[] = [
    {
      name: 'a single event only on its own day',
      ev: { startAt: '2026-03-04T01:00:00.000Z' },
      from: '2026-03-01',
      to: '2026-03-10',
      want: ['2026-03-04'],
    },
    {
      name: 'a missing repetition reads as none',
      ev: { startAt: '2026-03-04T01:00:00.000Z', repeat: undefined as unknown as 'none' },
      from: '2026-03-01',
      to: '2026-03-10',
      want: ['2026-03-04'],
    },
    {
      name: 'daily never reaches back before the start',
      ev: { startAt: '2026-03-04T01:00:00.000Z', repeat: 'daily' },
      from: '2026-03-02',
      to: '2026-03-06',
      want: ['2026-03-04', '2026-03-05', '2026-03-06'],
    },
    {
      name: 'weekdays skip the weekend',
      ev: { startAt: '2026-03-04T01:00:00.000Z', repeat: 'weekdays' },
      from: '2026-03-04',
      to: '2026-03-10',
      want: ['2026-03-04', '2026-03-05', '2026-03-06', '2026-03-09', '2026-03-10'],
    },
    {
      name: 'weekly on the start weekday',
      ev: { startAt: '2026-03-04T01:00:00.000Z', repeat: 'weekly' },
      from: '2026-02-20',
      to: '2026-03-20',
      want: ['2026-03-04', '2026-03-11', '2026-03-18'],
    },
    {
      name: 'monthly from the 31st skips short months, no clamping',
      ev: { startAt: '2026-01-30T16:30:00.000Z', repeat: 'monthly' }, // 31 Jan 00:30 local
      from: '2026-01-01',
      to: '2026-12-31',
      want: ['2026-01-31', '2026-03-31', '2026-05-31', '2026-07-31', '2026-08-31', '2026-10-31', '2026-12-31'],
    },
  ];
  it.each(cases)('$name', ({ ev, from, to, want }) => {
    const e = event(ev);
    expect(daysWhere(from, to, (d) => occursOnDay(e, d))).toEqual(want);
  });

  it('reads the start in local time (a UTC evening is the next local day)', () => {
    const e = event({ startAt: '2026-03-03T17:00:00.000Z' }); // 01:00 on 4 March in Shanghai
    expect(occursOnDay(e, '2026-03-04')).toBe(true);
    expect(occursOnDay(e, '2026-03-03')).toBe(false);
    expect(occursOnDay(e, new Date(2026, 2, 4, 23, 59))).toBe(true);
  });
});

describe('occursCustom', () => {
  const start = '2026-03-04T02:00:00.000Z'; // Wednesday 4 March 2026, 10:00 local
  const cases: { name: string; rule: CustomRepeat | undefined; start?: string; from: string; to: string; want: string[] }[] = [
    { name: 'no rule: only the start day', rule: undefined, from: '2026-03-01', to: '2026-03-31', want: ['2026-03-04'] },
    {
      name: 'Monday and Wednesday, three times from a Wednesday',
      rule: { every: 1, weekdays: [1, 3], until: { kind: 'count', count: 3 } },
      from: '2026-03-01',
      to: '2026-03-31',
      want: ['2026-03-04', '2026-03-09', '2026-03-11'],
    },
    {
      name: 'a Sunday counts in the Monday-based week it ends',
      rule: { every: 1, weekdays: [1, 0], until: { kind: 'count', count: 3 } },
      from: '2026-03-01',
      to: '2026-03-31',
      want: ['2026-03-08', '2026-03-09', '2026-03-15'],
    },
    {
      name: 'empty weekdays mean the start weekday',
      rule: { every: 1, weekdays: [], until: { kind: 'forever' } },
      from: '2026-03-01',
      to: '2026-03-20',
      want: ['2026-03-04', '2026-03-11', '2026-03-18'],
    },
    {
      name: 'every 2 weeks counts weeks from the start week',
      rule: { every: 2, weekdays: [1, 0], until: { kind: 'forever' } },
      start: '2026-03-02T02:00:00.000Z', // Monday
      from: '2026-03-01',
      to: '2026-03-31',
      want: ['2026-03-02', '2026-03-08', '2026-03-16', '2026-03-22', '2026-03-30'],
    },
    {
      name: 'every 2 weeks with a count numbers only hit weeks',
      rule: { every: 2, weekdays: [3, 5], until: { kind: 'count', count: 4 } },
      from: '2026-03-01',
      to: '2026-04-30',
      want: ['2026-03-04', '2026-03-06', '2026-03-18', '2026-03-20'],
    },
    {
      name: 'a week rule until a date is inclusive',
      rule: { every: 1, weekdays: [3], until: { kind: 'date', date: '2026-03-18' } },
      from: '2026-03-01',
      to: '2026-04-30',
      want: ['2026-03-04', '2026-03-11', '2026-03-18'],
    },
    {
      name: 'the last day of each month, leap February',
      rule: { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' } },
      start: '2028-01-10T02:00:00.000Z',
      from: '2028-01-01',
      to: '2028-05-31',
      want: ['2028-01-31', '2028-02-29', '2028-03-31', '2028-04-30', '2028-05-31'],
    },
    {
      name: 'a series never shows before its start month',
      rule: { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' } },
      from: '2026-02-01',
      to: '2026-04-30',
      want: ['2026-03-31', '2026-04-30'],
    },
    {
      name: 'a last-day series that starts on the 1st hits that month',
      rule: { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' } },
      start: '2026-02-01T02:00:00.000Z',
      from: '2026-02-01',
      to: '2026-03-31',
      want: ['2026-02-28', '2026-03-31'],
    },
    {
      name: 'the 31st every month counts only months that have it',
      rule: { unit: 'month', every: 1, weekdays: [], monthDay: 31, until: { kind: 'count', count: 3 } },
      from: '2026-03-01',
      to: '2026-12-31',
      want: ['2026-03-31', '2026-05-31', '2026-07-31'],
    },
    {
      name: 'absent month day means the start day, every 2 months',
      rule: { unit: 'month', every: 2, weekdays: [], until: { kind: 'forever' } },
      from: '2026-03-01',
      to: '2026-09-30',
      want: ['2026-03-04', '2026-05-04', '2026-07-04', '2026-09-04'],
    },
    {
      name: 'a month day before the start day waits for the next month',
      rule: { unit: 'month', every: 1, weekdays: [], monthDay: 2, until: { kind: 'count', count: 2 } },
      from: '2026-03-01',
      to: '2026-07-31',
      want: ['2026-04-02', '2026-05-02'],
    },
    {
      name: 'the last day every 2 months until a date',
      rule: { unit: 'month', every: 2, weekdays: [], monthDay: -1, until: { kind: 'date', date: '2026-07-31' } },
      from: '2026-03-01',
      to: '2026-12-31',
      want: ['2026-03-31', '2026-05-31', '2026-07-31'],
    },
  ];
  it.each(cases)('$name', ({ rule, start: s, from, to, want }) => {
    expect(daysWhere(from, to, (d) => occursCustom(rule, s ?? start, d))).toEqual(want);
  });

  // A series with a count shows exactly that many occurrences, wherever it starts and whatever
  // calendar boundary it crosses.
  const counted: { name: string; rule: CustomRepeat; start: string; from: string; to: string; want: string[] }[] = [
    {
      name: 'monthly 4 times from the start day, across New Year',
      rule: { unit: 'month', every: 1, weekdays: [], until: { kind: 'count', count: 4 } },
      start: '2026-11-15T02:00:00.000Z',
      from: '2026-11-01',
      to: '2027-12-31',
      want: ['2026-11-15', '2026-12-15', '2027-01-15', '2027-02-15'],
    },
    {
      name: 'every 2 months 3 times, across New Year',
      rule: { unit: 'month', every: 2, weekdays: [], until: { kind: 'count', count: 3 } },
      start: '2026-11-15T02:00:00.000Z',
      from: '2026-11-01',
      to: '2027-12-31',
      want: ['2026-11-15', '2027-01-15', '2027-03-15'],
    },
    {
      name: 'the last day 3 times from December',
      rule: { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'count', count: 3 } },
      start: '2026-12-31T02:00:00.000Z',
      from: '2026-12-01',
      to: '2027-12-31',
      want: ['2026-12-31', '2027-01-31', '2027-02-28'],
    },
    {
      name: 'Monday, Wednesday and Friday twice from a Monday (no Friday)',
      rule: { every: 1, weekdays: [1, 3, 5], until: { kind: 'count', count: 2 } },
      start: '2026-03-02T02:00:00.000Z',
      from: '2026-03-01',
      to: '2026-03-31',
      want: ['2026-03-02', '2026-03-04'],
    },
    {
      name: 'Monday, Wednesday and Friday twice from a Wednesday',
      rule: { every: 1, weekdays: [1, 3, 5], until: { kind: 'count', count: 2 } },
      start: '2026-03-04T02:00:00.000Z',
      from: '2026-03-01',
      to: '2026-03-31',
      want: ['2026-03-04', '2026-03-06'],
    },
    {
      name: 'Monday, Wednesday and Friday 4 times from a Wednesday, into the next week',
      rule: { every: 1, weekdays: [5, 3, 1], until: { kind: 'count', count: 4 } },
      start: '2026-03-04T02:00:00.000Z',
      from: '2026-03-01',
      to: '2026-03-31',
      want: ['2026-03-04', '2026-03-06', '2026-03-09', '2026-03-11'],
    },
  ];
  it.each(counted)('$name', ({ rule, start: s, from, to, want }) => {
    expect(daysWhere(from, to, (d) => occursCustom(rule, s, d))).toEqual(want);
  });

  it('agrees with occursOnDay for a custom event', () => {
    const rule: CustomRepeat = { every: 1, weekdays: [1, 3], until: { kind: 'count', count: 3 } };
    const e = event({ startAt: start, repeat: 'custom', repeatCustom: rule });
    expect(daysWhere('2026-02-20', '2026-03-31', (d) => occursOnDay(e, d))).toEqual(['2026-03-04', '2026-03-09', '2026-03-11']);
  });

  // Every-N-weeks rules count the weeks the user's calendar shows: with Sunday-first weeks a
  // Sunday opens its week, with Monday-first weeks it closes the one before.
  it.each<{ name: string; weekStart: 0 | 1; rule: CustomRepeat; start: string; want: string[] }>([
    {
      name: 'Sun/Wed every 2 weeks from Wed 12-16, Sunday-first weeks',
      weekStart: 0,
      rule: { every: 2, weekdays: [0, 3], until: { kind: 'forever' } },
      start: '2026-12-16T02:00:00.000Z',
      want: ['2026-12-16', '2026-12-27', '2026-12-30', '2027-01-10', '2027-01-13'],
    },
    {
      name: 'Sun/Wed every 2 weeks from Wed 12-16, Monday-first weeks',
      weekStart: 1,
      rule: { every: 2, weekdays: [0, 3], until: { kind: 'forever' } },
      start: '2026-12-16T02:00:00.000Z',
      want: ['2026-12-16', '2026-12-20', '2026-12-30', '2027-01-03', '2027-01-13'],
    },
    {
      name: 'Mon/Sun every 2 weeks from Mon 03-02, Sunday-first weeks',
      weekStart: 0,
      rule: { every: 2, weekdays: [1, 0], until: { kind: 'forever' } },
      start: '2026-03-02T02:00:00.000Z',
      want: ['2026-03-02', '2026-03-15', '2026-03-16', '2026-03-29', '2026-03-30'],
    },
    {
      name: 'Mon/Sun every 2 weeks from Mon 03-02, Monday-first weeks',
      weekStart: 1,
      rule: { every: 2, weekdays: [1, 0], until: { kind: 'forever' } },
      start: '2026-03-02T02:00:00.000Z',
      want: ['2026-03-02', '2026-03-08', '2026-03-16', '2026-03-22', '2026-03-30'],
    },
    {
      name: 'Sun/Wed every 2 weeks, 3 times, Sunday-first weeks',
      weekStart: 0,
      rule: { every: 2, weekdays: [3, 0], until: { kind: 'count', count: 3 } },
      start: '2026-12-16T02:00:00.000Z',
      want: ['2026-12-16', '2026-12-27', '2026-12-30'],
    },
    {
      name: 'Sun/Wed every 2 weeks, 3 times, Monday-first weeks',
      weekStart: 1,
      rule: { every: 2, weekdays: [3, 0], until: { kind: 'count', count: 3 } },
      start: '2026-12-16T02:00:00.000Z',
      want: ['2026-12-16', '2026-12-20', '2026-12-30'],
    },
    {
      name: 'Sat/Sun every 3 weeks from Sun 01-04, Sunday-first weeks',
      weekStart: 0,
      rule: { every: 3, weekdays: [6, 0], until: { kind: 'forever' } },
      start: '2026-01-04T02:00:00.000Z',
      want: ['2026-01-04', '2026-01-10', '2026-01-25', '2026-01-31'],
    },
  ])('$name', ({ weekStart, rule, start: s, want }) => {
    setWeekStart(weekStart);
    const e = event({ startAt: s, repeat: 'custom', repeatCustom: rule });
    const to = want[want.length - 1];
    expect(daysWhere(s.slice(0, 10), to, (d) => occurrencesOn([e], d).length > 0)).toEqual(want);
    expect(daysWhere(s.slice(0, 10), to, (d) => occursCustom(rule, s, d))).toEqual(want);
  });

  it('answers again after the week start changes, for the same list of events', () => {
    const e = event({ startAt: '2026-12-16T02:00:00.000Z', repeat: 'custom', repeatCustom: { every: 2, weekdays: [0, 3], until: { kind: 'forever' } } });
    const list = [e];
    expect(occurrencesOn(list, '2026-12-20')).toHaveLength(1);
    setWeekStart(0);
    expect(occurrencesOn(list, '2026-12-20')).toHaveLength(0);
    expect(occurrencesOn(list, '2026-12-27')).toHaveLength(1);
    expect(startOfWeek('2026-03-04').format('YYYY-MM-DD')).toBe('2026-03-01');
    setWeekStart(1);
    expect(occurrencesOn(list, '2026-12-20')).toHaveLength(1);
    expect(startOfWeek('2026-03-08').format('YYYY-MM-DD')).toBe('2026-03-02');
  });
});

describe('occurrences that run past midnight', () => {
  // Shanghai has no daylight saving: 22:00 local is 14:00Z.
  const late = (fields: Partial<ScheduleEvent> = {}) =>
    event({ id: 'late', startAt: '2026-12-16T14:00:00.000Z', endAt: '2026-12-16T17:00:00.000Z', ...fields });
  const spans = (events: ScheduleEvent[], day: string) => timedThrough(events, day).map((o) => `${o.event.id} ${o.startAt}–${o.endAt ?? ''}`);

  it.each<{ name: string; events: ScheduleEvent[]; day: string; want: string[] }>([
    {
      name: 'a 22:00–01:00 evening takes the next day’s first hour',
      events: [late()],
      day: '2026-12-17',
      want: ['late 2026-12-16T14:00:00.000Z–2026-12-16T17:00:00.000Z'],
    },
    { name: 'and stays the start day’s own', events: [late()], day: '2026-12-16', want: ['late 2026-12-16T14:00:00.000Z–2026-12-16T17:00:00.000Z'] },
    { name: 'but not the day after', events: [late()], day: '2026-12-18', want: [] },
    { name: 'an evening that ends at midnight stays on its day', events: [late({ endAt: '2026-12-16T16:00:00.000Z' })], day: '2026-12-17', want: [] },
    {
      name: 'a daily one: yesterday’s carried part first, then today’s own',
      events: [late({ repeat: 'daily' })],
      day: '2026-12-20',
      want: ['late 2026-12-19T14:00:00.000Z–2026-12-19T17:00:00.000Z', 'late 2026-12-20T14:00:00.000Z–2026-12-20T17:00:00.000Z'],
    },
    {
      name: 'a skipped evening is not carried',
      events: [late({ repeat: 'daily', skippedOn: ['2026-12-19'] })],
      day: '2026-12-20',
      want: ['late 2026-12-20T14:00:00.000Z–2026-12-20T17:00:00.000Z'],
    },
    {
      name: 'a weekend away from Friday 20:00 to Monday 09:00 is in the Saturday',
      events: [event({ id: 'away', startAt: '2026-12-18T12:00:00.000Z', endAt: '2026-12-21T01:00:00.000Z' })],
      day: '2026-12-19',
      want: ['away 2026-12-18T12:00:00.000Z–2026-12-21T01:00:00.000Z'],
    },
    {
      name: 'and in the Monday it ends on',
      events: [event({ id: 'away', startAt: '2026-12-18T12:00:00.000Z', endAt: '2026-12-21T01:00:00.000Z' })],
      day: '2026-12-21',
      want: ['away 2026-12-18T12:00:00.000Z–2026-12-21T01:00:00.000Z'],
    },
    {
      name: 'all-day events and events without an end are not carried',
      events: [late({ allDay: true }), late({ endAt: undefined })],
      day: '2026-12-17',
      want: [],
    },
  ])('$name', ({ events, day, want }) => {
    expect(spans(events, day)).toEqual(want);
  });

  it('keeps the carried part apart from the day’s own occurrences', () => {
    const events = [late({ repeat: 'daily' })];
    expect(carriedInto(events, '2026-12-17').map((o) => o.startAt)).toEqual(['2026-12-16T14:00:00.000Z']);
    expect(occurrencesOn(events, '2026-12-17').map((o) => o.startAt)).toEqual(['2026-12-17T14:00:00.000Z']);
    expect(carriedInto(events, '2026-12-16')).toEqual([]);
  });
});

describe('occurrencesOn', () => {
  it('places each occurrence at the start clock, keeps the duration, sorts and drops skipped days', () => {
    const standup = event({
      id: 'a',
      startAt: '2026-03-02T01:30:00.000Z', // 09:30 local
      endAt: '2026-03-02T01:45:00.000Z',
      repeat: 'daily',
    });
    const early = event({ id: 'b', startAt: '2026-03-05T23:05:42.123Z', repeat: 'daily' }); // 07:05:42 local
    const skipped = event({ id: 'c', startAt: '2026-03-02T00:00:00.000Z', repeat: 'daily', skippedOn: ['2026-03-06'] });
    const zero = event({ id: 'd', startAt: '2026-03-06T04:00:00.000Z', endAt: '2026-03-06T04:00:00.000Z' });
    const got = occurrencesOn([standup, early, skipped, zero], '2026-03-06');
    expect(got.map((o) => [o.event.id, o.startAt, o.endAt])).toEqual([
      ['b', '2026-03-05T23:05:00.000Z', undefined],
      ['a', '2026-03-06T01:30:00.000Z', '2026-03-06T01:45:00.000Z'],
      ['d', '2026-03-06T04:00:00.000Z', undefined],
    ]);
    expect(occurrencesOn([skipped], '2026-03-07').map((o) => o.startAt)).toEqual(['2026-03-07T00:00:00.000Z']);
  });

  it('sees a moved start at once (no stale cached times)', () => {
    const e = event({ startAt: '2026-03-02T01:30:00.000Z', repeat: 'weekly' });
    expect(occurrencesOn([e], '2026-03-09')).toHaveLength(1);
    const moved = { ...e, startAt: '2026-03-03T01:30:00.000Z' };
    e.startAt = moved.startAt; // a record changed in place must not keep its old parse
    expect(occurrencesOn([e], '2026-03-09')).toEqual([]);
    expect(occurrencesOn([e], '2026-03-10').map((o) => o.startAt)).toEqual(['2026-03-10T01:30:00.000Z']);
  });

  it('keeps the list order between a one-off event and a series at the same time, and finds a one-off moved or turned one-off in place', () => {
    const list = [
      event({ id: 's1', startAt: '2026-03-02T01:30:00.000Z', repeat: 'daily' }),
      event({ id: 'o1', startAt: '2026-03-09T01:30:00.000Z' }),
      event({ id: 's2', startAt: '2026-03-02T01:30:00.000Z', repeat: 'daily' }),
      event({ id: 'o2', startAt: '2026-03-09T01:30:00.000Z' }),
    ];
    expect(occurrencesOn(list, '2026-03-09').map((o) => o.event.id)).toEqual(['s1', 'o1', 's2', 'o2']);
    list[1].startAt = '2026-03-10T01:30:00.000Z';
    expect(occurrencesOn(list, '2026-03-09').map((o) => o.event.id)).toEqual(['s1', 's2', 'o2']);
    expect(occurrencesOn(list, '2026-03-10').map((o) => o.event.id)).toEqual(['s1', 'o1', 's2']);
    list[2].repeat = 'none';
    expect(occurrencesOn(list, '2026-03-10').map((o) => o.event.id)).toEqual(['s1', 'o1']);
    expect(occurrencesOn(list, '2026-03-02').map((o) => o.event.id)).toEqual(['s1', 's2']);
  });

  it('sees changed and replaced records in a list it has seen before', () => {
    const list = [event({ id: 'a', startAt: '2026-03-02T01:30:00.000Z', repeat: 'weekly' }), event({ id: 'b', startAt: '2026-03-09T02:00:00.000Z' })];
    expect(occurrencesOn(list, '2026-03-09').map((o) => o.event.id)).toEqual(['a', 'b']);
    list[0].startAt = '2026-03-03T01:30:00.000Z';
    list[1] = event({ id: 'c', startAt: '2026-03-09T03:00:00.000Z' });
    expect(occurrencesOn(list, '2026-03-09').map((o) => [o.event.id, o.startAt])).toEqual([['c', '2026-03-09T03:00:00.000Z']]);
    list[0].repeat = 'daily';
    expect(occurrencesOn(list, '2026-03-09').map((o) => o.event.id)).toEqual(['a', 'c']);
    // A day asked again is answered from what the list gave before, until a record changes.
    expect(occurrencesOn(list, '2026-03-09')).toBe(occurrencesOn(list, '2026-03-09'));
    list[0].skippedOn = ['2026-03-09'];
    expect(occurrencesOn(list, '2026-03-09').map((o) => o.event.id)).toEqual(['c']);
    expect(occurrencesOn(list, '2026-03-10').map((o) => o.event.id)).toEqual(['a']);
    list[0].skippedOn.push('2026-03-10');
    expect(occurrencesOn(list, '2026-03-10').map((o) => o.event.id)).toEqual([]);
    expect(occurrencesOn([...list], '2026-03-10')).toEqual([]);
  });
});

describe('timed and all-day occurrences', () => {
  const list = [
    event({ id: 'timed', startAt: '2026-03-06T01:00:00.000Z', endAt: '2026-03-06T02:00:00.000Z' }),
    event({ id: 'holiday', startAt: '2026-03-05T16:00:00.000Z', allDay: true }),
    event({ id: 'standup', startAt: '2026-03-02T00:30:00.000Z', repeat: 'daily' }),
    event({ id: 'birthday', startAt: '2025-03-05T16:00:00.000Z', allDay: true, repeat: 'monthly' }),
  ];
  it.each([
    ['the all-day strip holds only all-day events', allDayOn, ['holiday', 'birthday']],
    ['the timed grid holds only timed events', timedOn, ['standup', 'timed']],
  ] as const)('%s', (_name, pick, want) => {
    expect(pick(list, '2026-03-06').map((o) => o.event.id).sort()).toEqual([...want].sort());
  });
});

describe('occurrenceIndex', () => {
  const cases: { name: string; repeat: ScheduleEvent['repeat']; startAt: string; day: string; want: number }[] = [
    { name: 'single', repeat: 'none', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-01', want: 1 },
    { name: 'before the series', repeat: 'daily', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-03', want: 0 },
    { name: 'daily first', repeat: 'daily', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-04', want: 1 },
    { name: 'daily across months', repeat: 'daily', startAt: '2026-03-04T02:00:00.000Z', day: '2026-04-03', want: 31 },
    { name: 'weekly', repeat: 'weekly', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-25', want: 4 },
    { name: 'monthly', repeat: 'monthly', startAt: '2026-01-30T16:30:00.000Z', day: '2026-03-31', want: 3 },
    { name: 'weekdays same week', repeat: 'weekdays', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-06', want: 3 },
    { name: 'weekdays over a weekend', repeat: 'weekdays', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-09', want: 4 },
    { name: 'weekdays two weeks on', repeat: 'weekdays', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-18', want: 11 },
    { name: 'weekdays from a Saturday', repeat: 'weekdays', startAt: '2026-03-07T02:00:00.000Z', day: '2026-03-09', want: 1 },
    { name: 'monthly across New Year', repeat: 'monthly', startAt: '2026-11-15T02:00:00.000Z', day: '2027-02-15', want: 4 },
    { name: 'monthly a year on', repeat: 'monthly', startAt: '2026-03-04T02:00:00.000Z', day: '2027-03-04', want: 13 },
    { name: 'monthly, a day short of a whole month', repeat: 'monthly', startAt: '2026-01-30T16:30:00.000Z', day: '2026-03-30', want: 2 },
    { name: 'weekdays across New Year', repeat: 'weekdays', startAt: '2026-12-30T02:00:00.000Z', day: '2027-01-04', want: 4 },
    { name: 'weekdays a year on', repeat: 'weekdays', startAt: '2026-03-02T02:00:00.000Z', day: '2027-03-01', want: 261 },
    { name: 'weekdays before 1970', repeat: 'weekdays', startAt: '1969-12-15T02:00:00.000Z', day: '1969-12-26', want: 10 },
    { name: 'custom counts as 1', repeat: 'custom', startAt: '2026-03-04T02:00:00.000Z', day: '2026-03-18', want: 1 },
  ];
  it.each(cases)('$name', ({ repeat, startAt, day, want }) => {
    expect(occurrenceIndex(event({ startAt, repeat }), day)).toBe(want);
  });
});

describe('to-do rules', () => {
  it('buckets by done and stage', () => {
    expect(
      [todo({ done: true, stage: 'doing' }), todo({ stage: 'doing' }), todo({ stage: 'waiting' }), todo()].map(todoBucketOf),
    ).toEqual(['done', 'doing', 'waiting', 'open']);
  });

  it('orders by due time, then priority, keeping list order for ties', () => {
    const list = [
      todo({ id: 'none-mid' }),
      todo({ id: 'late', dueAt: '2026-03-05T10:00:00.000Z' }),
      todo({ id: 'none-high', priority: 'high' }),
      todo({ id: 'early-low', dueAt: '2026-03-04T10:00:00.000Z', priority: 'low' }),
      todo({ id: 'early-high', dueAt: '2026-03-04T10:00:00.000Z', priority: 'high' }),
      todo({ id: 'none-mid-2' }),
      todo({ id: 'none-unknown', priority: 'urgent' as Todo['priority'] }),
    ];
    expect([...list].sort(byDue).map((t) => t.id)).toEqual([
      'early-high',
      'early-low',
      'late',
      'none-high',
      'none-mid',
      'none-mid-2',
      'none-unknown',
    ]);
  });

  it('puts manually ranked to-dos first, by rank', () => {
    const list = [
      todo({ id: 'due', dueAt: '2026-03-01T00:00:00.000Z', priority: 'high' }),
      todo({ id: 'r1', manualRank: 1 }),
      todo({ id: 'r0', manualRank: 0 }),
      todo({ id: 'plain' }),
    ];
    expect([...list].sort(byOrder).map((t) => t.id)).toEqual(['r0', 'r1', 'due', 'plain']);
  });

  const overdue: { name: string; t: Todo; now: string; want: boolean }[] = [
    { name: 'timed, at the due instant', t: todo({ dueAt: '2026-03-04T02:00:00.000Z' }), now: '2026-03-04T02:00:00.000Z', want: false },
    { name: 'timed, 1 ms later', t: todo({ dueAt: '2026-03-04T02:00:00.000Z' }), now: '2026-03-04T02:00:00.001Z', want: true },
    { name: 'done', t: todo({ dueAt: '2026-03-01T02:00:00.000Z', done: true }), now: '2026-03-04T02:00:00.000Z', want: false },
    { name: 'no due time', t: todo(), now: '2026-03-04T02:00:00.000Z', want: false },
    {
      name: 'all-day today, late evening',
      t: todo({ dueAt: '2026-03-03T16:00:00.000Z', allDay: true }),
      now: '2026-03-04T15:59:59.999Z',
      want: false,
    },
    {
      name: 'all-day yesterday',
      t: todo({ dueAt: '2026-03-03T16:00:00.000Z', allDay: true }),
      now: '2026-03-04T16:00:00.000Z',
      want: true,
    },
  ];
  it.each(overdue)('overdue: $name', ({ t, now, want }) => {
    expect(isTodoOverdue(t, new Date(now))).toBe(want);
  });

  it('reads the injected clock when no time is given', () => {
    setClock(new Date('2026-03-04T02:00:00.001Z'));
    expect(isTodoOverdue(todo({ dueAt: '2026-03-04T02:00:00.000Z' }))).toBe(true);
  });

  it('stamps only trash entries without a deletion time', () => {
    const kept = { ...todo({ id: 'a' }), deletedAt: '2026-03-01T00:00:00.000Z' };
    const lost = todo({ id: 'b' });
    const { trash, dirty } = stampTrash([kept, lost], new Date('2026-03-04T02:00:00Z'));
    expect(dirty).toBe(true);
    expect(trash.map((t) => [t.id, t.deletedAt])).toEqual([
      ['a', '2026-03-01T00:00:00.000Z'],
      ['b', '2026-03-04T02:00:00.000Z'],
    ]);
    expect(stampTrash([kept], 0)).toEqual({ trash: [kept], dirty: false });
  });
});

describe('slots, days and ids', () => {
  it('lists the slots that start on the day, by start', () => {
    const slot = (id: string, startAt: string): TimeSlot => ({ id, todoId: 't', startAt, endAt: startAt, by: 'manual' });
    const slots = [
      slot('late', '2026-03-04T10:00:00.000Z'),
      slot('other-day', '2026-03-04T16:00:00.000Z'),
      slot('early', '2026-03-03T16:00:00.000Z'),
    ];
    expect(slotsOn(slots, '2026-03-04').map((s) => s.id)).toEqual(['early', 'late']);
  });

  it('writes local day keys and today instants', () => {
    expect(dayKey('2026-03-03T16:00:00.000Z')).toBe('2026-03-04');
    expect(dayKey(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
    setClock(new Date('2026-03-03T17:30:00.000Z'));
    expect(todayAt(20)).toBe('2026-03-04T12:00:00.000Z');
    expect(todayAt(8, 15)).toBe('2026-03-04T00:15:00.000Z');
  });

  it('counts up from the seed and steps over ids that are in use', () => {
    const ids = createIdSource('i', 41);
    ids.reserve(['i43', 'i44', 'g45', 'x']);
    expect([ids.next(), ids.next(), ids.next()]).toEqual(['i42', 'i45', 'i46']);
  });

  it('never mints a stored item id', () => {
    const first = newItemId();
    const n = Number(first.slice(1));
    reserveItemIds([`i${n + 1}`, `i${n + 2}`]);
    expect(newItemId()).toBe(`i${n + 3}`);
  });
});

describe('labels', () => {
  const cases: { rule: CustomRepeat | undefined; start?: string; want: string }[] = [
    { rule: undefined, want: '自定义' },
    { rule: { every: 1, weekdays: [3, 1], until: { kind: 'forever' } }, want: '每周的周一、周三' },
    { rule: { every: 1, weekdays: [1, 0], until: { kind: 'forever' } }, want: '每周的周日、周一' },
    { rule: { every: 3, weekdays: [], until: { kind: 'count', count: 4 } }, want: '每 3 周的周三 · 共 4 次' },
    { rule: { unit: 'month', every: 2, weekdays: [], monthDay: -1, until: { kind: 'count', count: 6 } }, want: '每 2 个月的最后一天 · 共 6 次' },
    { rule: { unit: 'month', every: 1, weekdays: [], monthDay: 15, until: { kind: 'date', date: '2027-03-01' } }, want: '每月的 15 号 · 到 3月1日' },
    { rule: { unit: 'month', every: 1, weekdays: [], until: { kind: 'forever' } }, want: '每月的 4 号' },
  ];
  it.each(cases)('customRepeatLabel → $want', ({ rule, start, want }) => {
    setWeekStart(0);
    expect(customRepeatLabel(rule, start ?? '2026-03-04T02:00:00.000Z')).toBe(want);
  });

  it('labels every repetition kind', () => {
    const of = (repeat: string, repeatCustom?: CustomRepeat) =>
      repeatLabelOf({ repeat: repeat as ScheduleEvent['repeat'], repeatCustom, startAt: '2026-03-04T02:00:00.000Z' });
    expect([of('none'), of(''), of('daily'), of('weekdays'), of('weekly'), of('monthly'), of('custom')]).toEqual([
      '不重复',
      '不重复',
      '每天',
      '工作日',
      '每周',
      '每月',
      '自定义',
    ]);
    expect(of('custom', { every: 2, weekdays: [3, 1], until: { kind: 'forever' } })).toBe('每 2 周的周一、周三');
  });
});

describe('occurrence instants', () => {
  it('match the engine ISO form for any start and day', async () => {
    const fc = (await import('fast-check')).default;
    fc.assert(
      fc.property(
        fc.date({ min: new Date('1901-01-01T00:00:00Z'), max: new Date('2399-12-31T00:00:00Z'), noInvalidDate: true }),
        fc.integer({ min: 0, max: 40_000 }),
        fc.integer({ min: 1, max: 600 }),
        (start, ahead, minutes) => {
          const e = event({
            startAt: start.toISOString(),
            endAt: new Date(start.getTime() + minutes * 60_000).toISOString(),
            repeat: 'daily',
          });
          const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + ahead, 12);
          const [o] = occurrencesOn([e], day);
          const expected = new Date(day.getFullYear(), day.getMonth(), day.getDate(), start.getHours(), start.getMinutes());
          expect(o.startAt).toBe(expected.toISOString());
          expect(o.endAt).toBe(new Date(expected.getTime() + minutes * 60_000).toISOString());
        },
      ),
      { numRuns: 500 },
    );
  });
});
