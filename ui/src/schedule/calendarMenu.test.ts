// The right-click menu's rules: the typed dates and times, the end picker's labels, the quick
// dates, the working state per target and what "确定" writes, and the picked-rows menu's toasts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { runPickAction } from './CalendarContextMenu';
import { setClock } from './clock';
import {
  clearedState,
  initialMenuState,
  menuChanged,
  menuWrite,
  withEndDate,
  withEndTime,
  withSpan,
  withStartDate,
  withStartTime,
  type MenuTarget,
} from './menuState';
import type { ScheduleEvent, Todo } from './records';
import { endChoices, lengthLabel, nextMonday, parseDateText, parseTimeText } from './timeFields';

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const iso = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(at(y, mo, d, h, mi)).toISOString();
const NOW = at(2025, 3, 12, 14, 20);

beforeEach(() => {
  setClock(NOW);
  resetToastsForTests();
});
afterEach(() => setClock(null));

describe('typed dates', () => {
  it.each([
    ['0230', '2025-03-02'],
    ['0315', '2025-03-15'],
    ['1301', '2026-01-01'],
    ['03/15', '2025-03-15'],
    ['0300', null],
    ['0012', null],
    ['2025/03/15', '2025-03-15'],
    ['20240229', '2024-02-29'],
    ['20250229', null],
    ['20251301', null],
    ['315', null],
    ['', null],
  ])('%j in a field of 2025-03-12 gives %j', (text, want) => {
    expect(parseDateText(text, '2025-03-12')).toBe(want);
  });
});

describe('typed times', () => {
  it.each([
    ['7', '07:00'],
    ['9', '09:00'],
    ['23', '23:00'],
    ['930', '09:30'],
    ['1230', '12:30'],
    ['12:30', '12:30'],
    ['0005', '00:05'],
    ['2460', null],
    ['24', null],
    ['1260', null],
    ['12345', null],
    ['abc', null],
  ])('%j gives %j', (text, want) => {
    expect(parseTimeText(text)).toBe(want);
  });
});

describe('the end picker and the quick dates', () => {
  it('offers eight ends with their lengths, marking the next day', () => {
    const choices = endChoices(at(2025, 3, 12, 22, 30));
    expect(choices.map((c) => [c.time, c.nextDay, c.length])).toEqual([
      ['22:45', false, '15 分钟'],
      ['23:00', false, '30 分钟'],
      ['23:15', false, '45 分钟'],
      ['23:30', false, '1 小时'],
      ['00:00', true, '1.5 小时'],
      ['00:30', true, '2 小时'],
      ['01:30', true, '3 小时'],
      ['02:30', true, '4 小时'],
    ]);
    expect(lengthLabel(90)).toBe('1.5 小时');
  });

  it.each([
    ['a Wednesday', at(2025, 3, 12, 9), '2025-03-17'],
    ['a Monday', at(2025, 3, 17, 9), '2025-03-24'],
    ['a Sunday', at(2025, 3, 16, 9), '2025-03-17'],
    ['a Saturday', at(2025, 3, 15, 9), '2025-03-17'],
  ])('下周一 from %s is next week’s Monday', (_name, now, want) => {
    expect(nextMonday(now)).toBe(want);
  });
});

const event = (fields: Partial<ScheduleEvent> = {}): ScheduleEvent => ({
  id: 'e1',
  title: '周会',
  startAt: iso(2025, 3, 5, 10),
  endAt: iso(2025, 3, 5, 11),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...fields,
});
const todo = (fields: Partial<Todo> = {}): Todo => ({ id: 't1', title: '交表', priority: 'mid', done: false, activity: [], ...fields });

describe('the menu’s working state', () => {
  it.each([
    {
      name: 'a weekly occurrence: the clicked day at the event’s clock time, with its length',
      target: { kind: 'event', id: 'e1', day: '2025-03-12' },
      item: event({ repeat: 'weekly' }),
      want: { start: at(2025, 3, 12, 10), end: at(2025, 3, 12, 11), hasTime: true, cleared: false },
    },
    {
      name: 'a one-off event: its own times',
      target: { kind: 'event', id: 'e1', day: '2025-03-05' },
      item: event(),
      want: { start: at(2025, 3, 5, 10), end: at(2025, 3, 5, 11), hasTime: true, cleared: false },
    },
    {
      name: 'an all-day event has no clock time',
      target: { kind: 'event', id: 'e1', day: '2025-03-05' },
      item: event({ startAt: iso(2025, 3, 5), endAt: undefined, allDay: true }),
      want: { start: at(2025, 3, 5), end: undefined, hasTime: false, cleared: false },
    },
    {
      name: 'a to-do with a due time',
      target: { kind: 'todo', id: 't1' },
      item: todo({ dueAt: iso(2025, 3, 13, 17), endAt: iso(2025, 3, 13, 18) }),
      want: { start: at(2025, 3, 13, 17), end: at(2025, 3, 13, 18), hasTime: true, cleared: false },
    },
    {
      name: 'a to-do without one starts now, without a clock time',
      target: { kind: 'todo', id: 't1' },
      item: todo(),
      want: { start: NOW, end: undefined, hasTime: false, cleared: false },
    },
    {
      name: 'empty time: the clicked quarter hour',
      target: { kind: 'blank', at: iso(2025, 3, 12, 15, 45) },
      item: undefined,
      want: { start: at(2025, 3, 12, 15, 45), end: undefined, hasTime: true, cleared: false },
    },
    { name: 'a slot', target: { kind: 'slot', id: 'x1' }, item: undefined, want: { start: NOW, end: undefined, hasTime: true, cleared: false } },
  ] as { name: string; target: MenuTarget; item: ScheduleEvent | Todo | undefined; want: object }[])('$name', ({ target, item, want }) => {
    expect(initialMenuState(target, item, NOW)).toEqual(want);
  });

  it('edits keep the length, take an end only after the start, and enable 确定 only on a change', () => {
    const initial = initialMenuState({ kind: 'event', id: 'e1', day: '2025-03-05' }, event(), NOW);
    expect(menuChanged(initial, initial)).toBe(false);
    const moved = withStartTime(initial, '14:30');
    expect([moved.start, moved.end]).toEqual([at(2025, 3, 5, 14, 30), at(2025, 3, 5, 15, 30)]);
    const redated = withStartDate(moved, '2025-03-07');
    expect([redated.start, redated.end]).toEqual([at(2025, 3, 7, 14, 30), at(2025, 3, 7, 15, 30)]);
    expect(withEndDate(redated, '2025-03-06')).toBe(redated);
    expect(withEndDate(redated, '2025-03-08').end).toBe(at(2025, 3, 8, 15, 30));
    // An end time before the start lands on the next day.
    expect(withEndTime(redated, '09:00').end).toBe(at(2025, 3, 8, 9));
    expect(menuChanged(initial, redated)).toBe(true);
  });

  it('a date picked without a clock time takes 09:00; 时间段 proposes an hour; 时间 drops the end', () => {
    const initial = initialMenuState({ kind: 'todo', id: 't1' }, todo(), NOW);
    const dated = withStartDate(initial, '2025-03-20');
    expect(dated).toEqual({ start: at(2025, 3, 20, 9), end: undefined, hasTime: true, cleared: false });
    const span = withSpan(dated, true);
    expect(span.end).toBe(at(2025, 3, 20, 10));
    expect(withSpan(span, false).end).toBeUndefined();
  });
});

describe('what 确定 writes', () => {
  it('a repeating event’s series then begins on the clicked day', () => {
    const target: MenuTarget = { kind: 'event', id: 'e1', day: '2025-03-12' };
    const state = withStartTime(initialMenuState(target, event({ repeat: 'weekly' }), NOW), '15:00');
    expect(menuWrite(target, state)).toEqual({
      kind: 'event',
      id: 'e1',
      patch: { startAt: iso(2025, 3, 12, 15), endAt: iso(2025, 3, 12, 16), allDay: false },
    });
  });

  it('清除 on a to-do unassigns it', () => {
    const target: MenuTarget = { kind: 'todo', id: 't1' };
    const state = clearedState(initialMenuState(target, todo({ dueAt: iso(2025, 3, 13, 17) }), NOW));
    expect(menuWrite(target, state)).toEqual({ kind: 'todo', id: 't1', patch: { dueAt: undefined, endAt: undefined, allDay: undefined } });
  });

  it('清除 on an event makes it all-day on its day, without an end', () => {
    const target: MenuTarget = { kind: 'event', id: 'e1', day: '2025-03-05' };
    const state = clearedState(initialMenuState(target, event(), NOW));
    expect(menuWrite(target, state)).toEqual({ kind: 'event', id: 'e1', patch: { startAt: iso(2025, 3, 5), endAt: undefined, allDay: true } });
  });

  it('without a clock time a span is applied as an all-day item with no end', () => {
    const target: MenuTarget = { kind: 'todo', id: 't1' };
    const state = withSpan(initialMenuState(target, todo({ dueAt: iso(2025, 3, 13), allDay: true }), NOW), true);
    expect(state.end).toBeDefined();
    expect(menuWrite(target, state)).toEqual({ kind: 'todo', id: 't1', patch: { dueAt: iso(2025, 3, 13), endAt: undefined, allDay: true } });
  });

  it('slots and empty time write nothing', () => {
    expect(menuWrite({ kind: 'slot', id: 'x' }, { start: NOW, hasTime: true, cleared: false })).toBeNull();
    expect(menuWrite({ kind: 'blank', at: iso(2025, 3, 12, 9) }, { start: NOW, hasTime: true, cleared: false })).toBeNull();
  });
});

describe('the picked-rows menu', () => {
  const texts = () => useToasts.getState().toasts.map((t) => [t.text, t.icon, t.ttl]);
  it.each([
    { verb: '标记' as const, text: '没有可标记的 —— 选中的这些已经不在清单里了' },
    { verb: '删' as const, text: '没有可删的 —— 选中的这些已经不在清单里了' },
  ])('$verb touching nothing says so', ({ verb, text }) => {
    runPickAction(verb, () => 0);
    expect(texts()).toEqual([[text, 'undo', 5000]]);
  });

  it('a failure is logged and told', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    runPickAction('删', () => {
      throw new Error('disk');
    });
    expect(error).toHaveBeenCalledWith('[pick] 批量删失败', expect.any(Error));
    expect(texts()).toEqual([['没删成 —— 出错了,再试一次', 'bell', 8000]]);
    error.mockRestore();
  });

  it('a batch that did something adds no toast of its own', () => {
    runPickAction('标记', () => 3);
    expect(texts()).toEqual([]);
  });
});
