// Occurrences in a zone with daylight saving: a series keeps its local clock time across the
// switch, and day counting is by calendar day, not by 24-hour blocks.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dayKey, occurrenceIndex, occurrencesOn, occursCustom, occursOnDay, type ScheduleEvent } from './records';

let savedZone: string | undefined;
beforeAll(() => {
  savedZone = process.env.TZ;
  process.env.TZ = 'America/New_York';
});
afterAll(() => {
  process.env.TZ = savedZone;
});

function event(fields: Partial<ScheduleEvent> & { startAt: string }): ScheduleEvent {
  return { id: 'i1', title: 't', remindBeforeMin: 15, repeat: 'none', activity: [], ...fields };
}

describe('occurrences across daylight-saving switches (America/New_York)', () => {
  // 09:30 to 10:15 local on Friday 6 March 2026 (EST, UTC-5); summer time starts on Sunday 8 March.
  const daily = event({ startAt: '2026-03-06T14:30:00.000Z', endAt: '2026-03-06T15:15:00.000Z', repeat: 'daily' });

  it.each([
    ['2026-03-07', '2026-03-07T14:30:00.000Z', '2026-03-07T15:15:00.000Z'],
    ['2026-03-08', '2026-03-08T13:30:00.000Z', '2026-03-08T14:15:00.000Z'],
    ['2026-03-09', '2026-03-09T13:30:00.000Z', '2026-03-09T14:15:00.000Z'],
    ['2026-11-01', '2026-11-01T14:30:00.000Z', '2026-11-01T15:15:00.000Z'],
  ])('on %s the occurrence stays at 09:30 local', (day, start, end) => {
    expect(occurrencesOn([daily], day).map((o) => [o.startAt, o.endAt])).toEqual([[start, end]]);
  });

  it('counts calendar days over the 23- and 25-hour days', () => {
    expect(occurrenceIndex(daily, '2026-03-09')).toBe(4);
    expect(occurrenceIndex(daily, '2026-11-02')).toBe(242);
    expect(occurrenceIndex({ ...daily, repeat: 'weekly' }, '2026-03-13')).toBe(2);
  });

  it('keeps weekday and week rules on the right local days', () => {
    const weekly = { ...daily, repeat: 'weekly' as const };
    expect(['2026-03-13', '2026-03-14', '2026-11-06'].map((d) => occursOnDay(weekly, d))).toEqual([true, false, true]);
    const rule = { every: 2, weekdays: [0], until: { kind: 'count' as const, count: 2 } };
    // Sunday 8 March is in the start's Monday-based week; the next hit is two weeks later.
    expect(['2026-03-08', '2026-03-15', '2026-03-22', '2026-04-05'].map((d) => occursCustom(rule, daily.startAt, d))).toEqual([
      true,
      false,
      true,
      false,
    ]);
  });

  it('writes local day keys on the switch days', () => {
    expect(dayKey('2026-03-08T04:59:59.000Z')).toBe('2026-03-07');
    expect(dayKey('2026-03-08T05:00:00.000Z')).toBe('2026-03-08');
    expect(dayKey('2026-11-02T04:59:59.000Z')).toBe('2026-11-01');
  });
});

describe('a zone that skips midnight when summer time starts (America/Santiago)', () => {
  let outer: string | undefined;
  beforeAll(() => {
    outer = process.env.TZ;
    process.env.TZ = 'America/Santiago';
  });
  afterAll(() => {
    process.env.TZ = outer;
  });

  it('keeps every occurrence at its local clock time on the day without a midnight', () => {
    // Chile moves its clocks from 00:00 to 01:00 on Sunday 6 September 2026.
    expect(new Date(2026, 8, 6).getHours()).toBe(1);
    const starts = [[0, 30], [1, 0], [9, 30], [23, 59]] as const;
    const events = starts.map(([h, m], i) =>
      event({ id: `e${i}`, startAt: new Date(2026, 8, 1, h, m).toISOString(), repeat: 'daily' }),
    );
    const got = occurrencesOn(events, '2026-09-06').map((o) => o.startAt);
    // 00:30 does not exist that day; the engine reads it as 01:30, after the 01:00 occurrence.
    expect(got).toEqual(starts.map(([h, m]) => new Date(2026, 8, 6, h, m).toISOString()).sort());
    expect(got).toContain('2026-09-06T12:30:00.000Z'); // 09:30 at UTC-3
  });
});
