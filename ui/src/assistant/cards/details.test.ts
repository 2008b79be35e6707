import { afterEach, describe, expect, it } from 'vitest';
import { argRows, provenanceMarks, timeZoneHint } from './details';

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe('timeZoneHint', () => {
  it.each([
    ['Europe/Berlin', { startAt: '2026-03-01T09:00:00+08:00' }, '原文按 UTC+8:3月1日 09:00'],
    ['Europe/Berlin', { startAt: '2026-03-01T09:00:00+05:30' }, '原文按 UTC+5:30:3月1日 09:00'],
    ['Europe/Berlin', { startAt: '2026-03-01T09:00:00+0530' }, '原文按 UTC+5:30:3月1日 09:00'],
    ['Asia/Shanghai', { dueAt: '2026-12-05T23:15:00-05:00' }, '原文按 UTC\u22125:12月5日 23:15'],
    ['Asia/Shanghai', { dueAt: '2026-03-01T01:00:00Z' }, '原文按 UTC+0:3月1日 01:00'],
    ['Asia/Shanghai', { dueAt: '2026-03-01T01:00:00+08:00', startAt: '2026-03-01T01:00:00Z' }, undefined],
    ['Asia/Shanghai', { startAt: '2026-03-01T09:00:00+08:00' }, undefined],
    ['Asia/Shanghai', { startAt: '2026-03-01T09:00:00Z', allDay: true }, undefined],
    ['Asia/Shanghai', { startAt: '2026-03-01T09:00:00' }, undefined],
    ['Asia/Shanghai', { startAt: 20260301 }, undefined],
    ['Asia/Shanghai', undefined, undefined],
  ])('in %s, %j gives %j', (tz, args, hint) => {
    process.env.TZ = tz;
    expect(timeZoneHint(args as Record<string, unknown> | undefined)).toBe(hint);
  });

  it('compares with the device offset at that instant, not today', () => {
    // Berlin is UTC+2 in summer: a summer time written with +02:00 needs no hint, a winter one with +02:00 does.
    process.env.TZ = 'Europe/Berlin';
    expect(timeZoneHint({ startAt: '2026-07-01T09:00:00+02:00' })).toBeUndefined();
    expect(timeZoneHint({ startAt: '2026-01-10T09:00:00+02:00' })).toBe('原文按 UTC+2:1月10日 09:00');
  });
});

describe('provenanceMarks', () => {
  it.each([
    [{}, []],
    [{ dueFrom: 'said' }, []],
    [{ dueFrom: 'unverified' }, [['时间', '没核过 —— 没有你的原话可对', true]]],
    [{ dueFrom: 'turn' }, [['时间', '按你这轮别处的话对上的,不是这半句里说的', false]]],
    [
      { dueFrom: 'turn', priorityFrom: 'unverified' },
      [
        ['时间', '按你这轮别处的话对上的,不是这半句里说的', false],
        ['优先级', '没核过 —— 这一轮没听见你说', true],
      ],
    ],
  ] as const)('%j marks %j', (display, marks) => {
    expect(provenanceMarks(display).map((m) => [m.label, m.text, m.strong])).toEqual(marks);
  });
});

describe('argRows', () => {
  it('lists every defined value as text, in order, and clips long ones at 120 characters', () => {
    const long = 'x'.repeat(121);
    expect(
      argRows({ action: 'create', title: '', dueAt: undefined, allDay: false, n: 3, id: null, tags: ['a', 'b'], when: { d: 1 }, note: long, exact: 'y'.repeat(120) }),
    ).toEqual([
      { key: 'action', value: 'create', clipped: false },
      { key: 'title', value: "''(空字符串)", clipped: false },
      { key: 'allDay', value: 'false', clipped: false },
      { key: 'n', value: '3', clipped: false },
      { key: 'id', value: 'null', clipped: false },
      { key: 'tags', value: '["a","b"]', clipped: false },
      { key: 'when', value: '{"d":1}', clipped: false },
      { key: 'note', value: 'x'.repeat(120), clipped: true },
      { key: 'exact', value: 'y'.repeat(120), clipped: false },
    ]);
  });

  it.each([[null], [undefined], ['text'], [[1, 2]], [new Date(0)], [42]])('gives no rows for %j', (args) => {
    expect(argRows(args)).toEqual([]);
  });
});
