// The time grids on the days the clocks change (America/New_York): a block reaches from its
// start's clock time to its end's, and gestures move times by the clock, as the hour lines read.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hourRange, skippedHours, timeToY, yToTime } from './geometry';
import { blockHeight, dayBlocks, dragStartOnDay, resizedTimes, weekDropStart, weekEventHeight } from './lanes';
import type { ScheduleEvent } from './records';

let savedZone: string | undefined;
beforeAll(() => {
  savedZone = process.env.TZ;
  process.env.TZ = 'America/New_York';
});
afterAll(() => {
  process.env.TZ = savedZone;
});

const HOUR_H = 40;
const local = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const event = (startAt: number, endAt: number): ScheduleEvent => ({
  id: 'e1',
  title: '夜班',
  startAt: new Date(startAt).toISOString(),
  endAt: new Date(endAt).toISOString(),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
});

describe('a block on the days the clocks change', () => {
  it.each([
    // 2027-03-14: 02:00 EST becomes 03:00 EDT; 01:00–04:00 lasts two hours.
    { name: 'spring forward, 01:00–04:00', day: '2027-03-14', start: [1, 0], end: [4, 0], realHours: 2, rows: 3 },
    { name: 'spring forward, 00:30–03:30', day: '2027-03-14', start: [0, 30], end: [3, 30], realHours: 2, rows: 3 },
    // 2027-11-07: 02:00 EDT becomes 01:00 EST; 00:00–03:00 lasts four hours.
    { name: 'fall back, 00:00–03:00', day: '2027-11-07', start: [0, 0], end: [3, 0], realHours: 4, rows: 3 },
    { name: 'an ordinary day, 01:00–04:00', day: '2027-03-15', start: [1, 0], end: [4, 0], realHours: 3, rows: 3 },
  ])('$name is drawn over the clock hours it names', ({ day, start, end, realHours, rows }) => {
    const [y, mo, d] = day.split('-').map(Number);
    const s = local(y, mo, d, start[0], start[1]);
    const e = local(y, mo, d, end[0], end[1]);
    expect((e - s) / 3_600_000).toBe(realHours);
    const [block] = dayBlocks({ events: [event(s, e)], todos: [], slots: [], drafts: [] }, day);
    const [from] = hourRange([block.start, block.end], day);
    expect(from).toBe(start[0]);
    // Its top on its start's hour line, its bottom (less the 2 px gap) on its end's.
    expect(timeToY(block.start, from, HOUR_H, day)).toBe((start[1] / 60) * HOUR_H);
    expect(blockHeight(block.start, block.end, day, HOUR_H, 20)).toBe(rows * HOUR_H - 2);
    const occurrence = { event: event(s, e), startAt: new Date(s).toISOString(), endAt: new Date(e).toISOString() };
    expect(weekEventHeight(occurrence, false, day, HOUR_H)).toBe(rows * HOUR_H - 2);
  });

  it.each([
    ['2027-03-14', 0, 24, [2]],
    ['2027-03-14', 3, 22, []],
    ['2027-11-07', 0, 24, []],
    ['2027-03-15', 0, 24, []],
  ] as const)('marks the clock hours %s does not have, from %i to %i', (day, from, to, hours) => {
    expect(skippedHours(day, from, to)).toEqual(hours);
  });

  it('maps a point on the grid to the clock time its hour line names', () => {
    // Four rows below 00:00 is 04:00 on the clock, on both days.
    expect(yToTime('2027-03-14', 4 * HOUR_H, 0, HOUR_H).getTime()).toBe(local(2027, 3, 14, 4));
    expect(yToTime('2027-11-07', 4 * HOUR_H, 0, HOUR_H).getTime()).toBe(local(2027, 11, 7, 4));
    expect(yToTime('2027-03-14', 2.5 * HOUR_H, 1, HOUR_H).getTime()).toBe(local(2027, 3, 14, 3, 30));
  });

  it('moves and stretches by clock minutes, and keeps a drag on the 23-hour day', () => {
    const one = new Date(local(2027, 3, 14, 1)).toISOString();
    expect(dragStartOnDay(one, 180).getTime()).toBe(local(2027, 3, 14, 4));
    expect(dragStartOnDay(one, 24 * 60).getTime()).toBe(local(2027, 3, 14, 23, 45));
    expect(weekDropStart({ event: event(0, 1), startAt: one }, 1, 180).getTime()).toBe(local(2027, 3, 15, 4));
    const S = local(2027, 3, 14, 0);
    const E = local(2027, 3, 14, 1);
    expect(resizedTimes(S, E, 'end', 180).end).toBe(local(2027, 3, 14, 4));
    expect(resizedTimes(S, local(2027, 3, 14, 5), 'start', 180).start).toBe(local(2027, 3, 14, 3));
  });
});
