import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from './clock';
import { usePicks } from './picks';
import type { Todo } from './records';
import { timeChangeText, timeFieldsOf } from './TodoPopovers';
import { bucketRows, dueChipText, readCollapsed, visibleOrder } from './todoList';

/** Thursday 17 December 2026, 10:00 in Shanghai. */
const NOW = new Date(2026, 11, 17, 10, 0);
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).toISOString();
const todo = (id: string, fields: Partial<Todo> = {}): Todo => ({ id, title: id, priority: 'mid', done: false, activity: [], ...fields });

beforeEach(() => setClock(NOW));
afterEach(() => setClock(null));

describe('dueChipText', () => {
  it.each<[string, Partial<Todo>, boolean, string]>([
    ['no due time', {}, false, '未分配'],
    ['later today', { dueAt: at(2026, 12, 17, 15) }, false, '今天 15:00 前'],
    ['tomorrow', { dueAt: at(2026, 12, 18, 9, 5) }, false, '明天 09:05 前'],
    ['this year', { dueAt: at(2026, 12, 25, 21) }, false, '12月25日 21:00 前'],
    ['next year', { dueAt: at(2027, 1, 3, 9) }, false, '2027年1月3日 09:00 前'],
    ['all-day', { dueAt: at(2026, 12, 18), allDay: true }, false, '明天'],
    ['30 s late', { dueAt: at(2026, 12, 17, 9, 59, 30) }, true, '今天 09:59 · 已过 1 分钟'],
    ['59 min late', { dueAt: at(2026, 12, 17, 9, 1) }, true, '今天 09:01 · 已过 59 分钟'],
    ['1 h late', { dueAt: at(2026, 12, 17, 9) }, true, '今天 09:00 · 已过 1 小时'],
    ['25 h late', { dueAt: at(2026, 12, 16, 9) }, true, '昨天 09:00 · 已过 25 小时'],
    ['47 h late', { dueAt: at(2026, 12, 15, 11) }, true, '12月15日 11:00 · 已过 47 小时'],
    ['48 h late', { dueAt: at(2026, 12, 15, 10) }, true, '12月15日 10:00 · 已过 2 天'],
    ['last year, late', { dueAt: at(2025, 12, 17, 10) }, true, '2025年12月17日 10:00 · 已过 365 天'],
    ['done with a due time', { done: true, dueAt: at(2026, 12, 16, 9) }, false, '12月16日 09:00'],
    ['done without one', { done: true }, false, ''],
  ])('%s', (_, fields, overdue, text) => expect(dueChipText(todo('x', fields), overdue)).toBe(text));
});

describe('buckets and the visible order', () => {
  const todos = [
    todo('c', { dueAt: at(2026, 12, 18, 8) }),
    todo('b', { dueAt: at(2026, 12, 17, 10) }),
    todo('a', { dueAt: at(2026, 12, 17, 9) }),
    todo('w', { stage: 'waiting' }),
    todo('d', { stage: 'doing' }),
    todo('r', { stage: 'doing', manualRank: 0 }),
    todo('f', { done: true }),
  ];
  const trash = [{ ...todo('t2'), deletedAt: NOW.toISOString() }, { ...todo('t1'), deletedAt: NOW.toISOString() }];

  it('sorts the live buckets in the shown order and keeps the trash as stored', () => {
    const rows = bucketRows(todos, trash);
    expect(Object.fromEntries(Object.entries(rows).map(([k, v]) => [k, v.map((t) => t.id)]))).toEqual({
      open: ['a', 'b', 'c'],
      waiting: ['w'],
      doing: ['r', 'd'],
      done: ['f'],
      trash: ['t2', 't1'],
    });
  });

  it('leaves collapsed buckets out of the keyboard order unless a drag hovers them', () => {
    const rows = bucketRows(todos, trash);
    expect(visibleOrder(rows, { done: true, trash: true })).toEqual(['a', 'b', 'c', 'w', 'r', 'd']);
    expect(visibleOrder(rows, { done: true, trash: true }, 'trash')).toEqual(['a', 'b', 'c', 'w', 'r', 'd', 't2', 't1']);
  });

  it.each([
    [null, { done: true, trash: true }],
    ['not json', { done: true, trash: true }],
    ['[1]', { done: true, trash: true }],
    ['{"open":true}', { open: true }],
  ])('reads the collapse map %j', (raw, map) => {
    if (raw === null) localStorage.removeItem('nolt:todoCollapsed');
    else localStorage.setItem('nolt:todoCollapsed', raw);
    expect(readCollapsed()).toEqual(map);
  });
});

describe('the pick store', () => {
  const order = ['a', 'b', 'c', 'd', 'e'];
  type Step = (s: ReturnType<typeof usePicks.getState>) => void;
  const state = () => {
    const { picked, cursor, anchor, sel } = usePicks.getState();
    return { picked, cursor, anchor, sel };
  };

  beforeEach(() => usePicks.getState().clear());

  it.each<[string, Step[], ReturnType<typeof state>]>([
    ['selecting a to-do picks it alone', [(s) => s.selectOne({ kind: 'todo', id: 'b' })], { picked: ['b'], cursor: 'b', anchor: 'b', sel: { kind: 'todo', id: 'b' } }],
    [
      'selecting an event clears the picks',
      [(s) => s.toggle('a'), (s) => s.selectOne({ kind: 'event', id: 'e1' })],
      { picked: [], cursor: null, anchor: null, sel: { kind: 'event', id: 'e1' } },
    ],
    ['two toggles pick two, no selection', [(s) => s.toggle('a'), (s) => s.toggle('c')], { picked: ['a', 'c'], cursor: 'c', anchor: 'c', sel: null }],
    ['toggling one off leaves the other selected', [(s) => s.toggle('a'), (s) => s.toggle('c'), (s) => s.toggle('a')], { picked: ['c'], cursor: 'a', anchor: 'a', sel: { kind: 'todo', id: 'c' } }],
    ['a range runs from the anchor, either way', [(s) => s.toggle('d'), (s) => s.rangeTo(order, 'b')], { picked: ['b', 'c', 'd'], cursor: 'b', anchor: 'd', sel: null }],
    ['a range without anchor or cursor picks only its end', [(s) => s.rangeTo(order, 'c')], { picked: ['c'], cursor: 'c', anchor: 'c', sel: { kind: 'todo', id: 'c' } }],
    ['an end outside the order picks only the id', [(s) => s.toggle('a'), (s) => s.rangeTo(order, 'zz')], { picked: ['zz'], cursor: 'zz', anchor: 'a', sel: { kind: 'todo', id: 'zz' } }],
    ['a range starts at the cursor when there is no anchor', [(s) => s.moveCursor('b', 'only'), (s) => s.rangeTo(order, 'c')], { picked: ['b', 'c'], cursor: 'c', anchor: 'b', sel: null }],
    ['a plain move clears the picks', [(s) => s.toggle('a'), (s) => s.toggle('b'), (s) => s.moveCursor('c', 'plain')], { picked: [], cursor: 'c', anchor: 'c', sel: null }],
    ['a cursor-only move keeps them', [(s) => s.toggle('a'), (s) => s.toggle('b'), (s) => s.moveCursor('c', 'only')], { picked: ['a', 'b'], cursor: 'c', anchor: 'b', sel: null }],
    ['dropping leaves one picked and selected', [(s) => s.toggle('a'), (s) => s.toggle('b'), (s) => s.drop(['b', 'x'])], { picked: ['a'], cursor: 'b', anchor: 'b', sel: { kind: 'todo', id: 'a' } }],
  ])('%s', (_, steps, expected) => {
    for (const step of steps) step(usePicks.getState());
    expect(state()).toEqual(expected);
  });
});

describe('the time popover', () => {
  it.each<[string | null, string | null, number, object]>([
    [null, '09:00', 60, { dueAt: undefined, endAt: undefined, allDay: undefined }],
    ['2026-12-20', null, 60, { dueAt: at(2026, 12, 20), endAt: undefined, allDay: true }],
    ['2026-12-20', '14:30', 0, { dueAt: at(2026, 12, 20, 14, 30), endAt: undefined, allDay: false }],
    ['2026-12-20', '23:30', 90, { dueAt: at(2026, 12, 20, 23, 30), endAt: at(2026, 12, 21, 1), allDay: false }],
  ])('day %s at %s for %i minutes', (day, clock, minutes, fields) => expect(timeFieldsOf(day, clock, minutes)).toEqual(fields));

  const before = { dueAt: at(2026, 12, 18, 9) };
  it.each<[string, object, boolean, string | null]>([
    ['nothing changed', before, false, null],
    ['a day without time', { dueAt: at(2026, 12, 20), allDay: true }, false, '「交周报」放到 12月20日,没定时刻'],
    ['a time', { dueAt: at(2026, 12, 20, 14) }, false, '「交周报」定在 12月20日 14:00'],
    ['a time with an end', { dueAt: at(2026, 12, 20, 14), endAt: at(2026, 12, 20, 15, 30) }, false, '「交周报」定在 12月20日 14:00 – 15:30'],
    ['only a time', { dueAt: at(2026, 12, 17, 14) }, true, '「交周报」定在 12月17日 14:00 —— 你只选了时刻,日子按今天算的'],
    ['removed', {}, false, '「交周报」改回未分配'],
  ])('%s', (_, after, onlyClock, text) => expect(timeChangeText('交周报', before, after, onlyClock)).toBe(text));
});
