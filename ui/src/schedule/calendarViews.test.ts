// The calendar's pure rules: lanes and blocks of the day view, the month cells, the titles of
// the shown span, the new-event times, the chat width, and where a drag or a resize puts a block.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from './clock';
import {
  blockHeight,
  dayBlocks,
  daySmallest,
  dragStartOnDay,
  layoutLanes,
  resizedTimes,
  uncoveredBlocks,
  weekBlockHeight,
  weekDropStart,
} from './lanes';
import { hourRange, timeToY } from './geometry';
import { monthCells } from './monthCells';
import { pendingDraftsOf } from './pendingDrafts';
import { applyWeekStart } from '../prefs/weekStart';
import { setDefaultLead, type ScheduleEvent, type Todo } from './records';
import { chatWidthAfterDrag, defaultNewEventTime, newEventTemplate, readChatWidth, spanTitle, stepAnchor, type CalendarMode } from './schedulePage';
import { fitCount, untimedItems } from './DayView';
import { weekColumnAt } from './WeekView';
import type { ChatSession } from '../assistant';

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const iso = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(at(y, mo, d, h, mi)).toISOString();
const ev = (id: string, fields: Partial<ScheduleEvent> = {}): ScheduleEvent => ({
  id,
  title: `日程${id}`,
  startAt: iso(2025, 3, 12, 9),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...fields,
});
const td = (id: string, fields: Partial<Todo> = {}): Todo => ({ id, title: `待办${id}`, priority: 'mid', done: false, activity: [], ...fields });

const NOW = at(2025, 3, 12, 14, 20);
beforeEach(() => {
  setClock(NOW);
  applyWeekStart(1);
});
afterEach(() => {
  setClock(null);
  applyWeekStart(1);
  setDefaultLead(null);
});

describe('layoutLanes', () => {
  const span = (key: string, from: [number, number], to: [number, number]) => ({ key, start: at(2025, 3, 12, ...from), end: at(2025, 3, 12, ...to) });
  it.each([
    {
      name: 'a cluster of three shares two lanes; a later block is full width',
      blocks: [span('a', [9, 0], [10, 0]), span('b', [9, 30], [11, 0]), span('c', [10, 0], [10, 30]), span('d', [11, 0], [12, 0])],
      want: { a: [0, 2], b: [1, 2], c: [0, 2], d: [0, 1] },
    },
    {
      name: 'unsorted input is sorted by start, then end',
      blocks: [span('late', [10, 0], [11, 0]), span('long', [9, 0], [12, 0]), span('short', [9, 0], [9, 30])],
      want: { short: [0, 2], long: [1, 2], late: [0, 2] },
    },
    {
      name: 'three at once take three lanes',
      blocks: [span('x', [9, 0], [10, 0]), span('y', [9, 0], [10, 0]), span('z', [9, 0], [10, 0])],
      want: { x: [0, 3], y: [1, 3], z: [2, 3] },
    },
    { name: 'touching blocks never share width', blocks: [span('p', [9, 0], [10, 0]), span('q', [10, 0], [11, 0])], want: { p: [0, 1], q: [0, 1] } },
    { name: 'nothing', blocks: [], want: {} },
  ])('$name', ({ blocks, want }) => {
    const laid = layoutLanes(blocks);
    expect(Object.fromEntries(laid.map((b) => [b.key, [b.lane, b.lanes]]))).toEqual(want);
  });
});

describe('the day view blocks', () => {
  const drafts = pendingDraftsOf([
    {
      id: 's1',
      title: '',
      messages: [
        { id: 'm1', role: 'assistant', text: '', draft: { kind: 'event', title: '看牙', startAt: iso(2025, 3, 12, 16) }, draftState: 'pending' },
        { id: 'm2', role: 'assistant', text: '', draft: { kind: 'todo', title: '交表', dueAt: iso(2025, 3, 12, 18) }, draftState: 'accepted' },
        { id: 'm3', role: 'assistant', text: '', draft: { kind: 'todo', title: '订票', dueAt: iso(2025, 3, 13, 8) }, draftState: 'pending' },
      ],
    } as unknown as ChatSession,
  ]);
  const input = {
    events: [
      ev('e1', { startAt: iso(2025, 3, 12, 9) }),
      ev('e2', { startAt: iso(2025, 3, 5, 10), endAt: iso(2025, 3, 5, 11, 30), repeat: 'weekly' }),
      ev('e3', { startAt: iso(2025, 3, 12), allDay: true }),
    ],
    todos: [
      td('t1', { dueAt: iso(2025, 3, 12, 17) }),
      td('t2', { dueAt: iso(2025, 3, 12, 17), endAt: iso(2025, 3, 12, 18), done: true }),
      td('t3', { dueAt: iso(2025, 3, 12), allDay: true }),
    ],
    slots: [{ id: 'x1', todoId: 't1', startAt: iso(2025, 3, 12, 13), endAt: iso(2025, 3, 12, 14, 30), by: 'manual' as const }],
    drafts,
  };

  it('keys and lengths: defaults fill a missing end, done and untimed to-dos stay off the grid', () => {
    const blocks = dayBlocks(input, '2025-03-12');
    const min = (b: { start: number; end: number }) => (b.end - b.start) / 60_000;
    expect(blocks.map((b) => [b.key, b.kind, new Date(b.start).getHours(), min(b)])).toEqual([
      ['e1:2025-03-12', 'event', 9, 45],
      ['e2:2025-03-12', 'event', 10, 90],
      ['todot1', 'todo', 17, 30],
      ['slotx1', 'slot', 13, 90],
      ['draftm1', 'draft', 16, 60],
    ]);
  });

  it('an evening from 22:00 to 01:00 fills its day to midnight and the next day’s first hour', () => {
    const evening = { events: [ev('late', { startAt: iso(2025, 3, 12, 22), endAt: iso(2025, 3, 13, 1) })], todos: [], slots: [], drafts: [] };
    const grid = (day: string) => {
      const [block] = dayBlocks(evening, day);
      const [from, to] = hourRange([block.start, block.end], day);
      return { key: block.key, from, to, top: timeToY(block.start, from, 40, day), height: blockHeight(block.start, block.end, day, 40, 20) };
    };
    expect(grid('2025-03-12')).toEqual({ key: 'late:2025-03-12', from: 8, to: 24, top: 14 * 40, height: 2 * 40 - 2 });
    expect(grid('2025-03-13')).toEqual({ key: 'late:2025-03-12', from: 0, to: 22, top: 0, height: 40 - 2 });
    expect(dayBlocks(evening, '2025-03-14')).toEqual([]);
  });

  it.each([
    { kind: 'event' as const, minutes: 45, hourH: 40, height: 28 },
    { kind: 'event' as const, minutes: 15, hourH: 40, height: 20 },
    { kind: 'todo' as const, minutes: 30, hourH: 40, height: 28 },
    { kind: 'todo' as const, minutes: 120, hourH: 38, height: 74 },
  ])('a $minutes-minute $kind at $hourH px an hour is $height px tall', ({ kind, minutes, hourH, height }) => {
    const start = at(2025, 3, 12, 9);
    expect(blockHeight(start, start + minutes * 60_000, '2025-03-12', hourH, daySmallest(kind))).toBe(height);
  });

  it('the week view fixes frequent events and drafts, and shrinks to-dos to 13 px', () => {
    const nine = at(2025, 3, 12, 9);
    const day = '2025-03-12';
    expect(weekBlockHeight('event', true, nine, nine + 3_600_000, day, 30)).toBe(14);
    expect(weekBlockHeight('draft', false, nine, nine + 3_600_000, day, 30)).toBe(30);
    expect(weekBlockHeight('todo', false, nine, nine + 15 * 60_000, day, 30)).toBe(13);
    expect(weekBlockHeight('event', false, nine, nine + 3_600_000, day, 30)).toBe(28);
  });

  it('the untimed strip: overdue before today, then the day without a clock time, then all-day events', () => {
    const todos = [
      td('late', { dueAt: iso(2025, 3, 11, 10) }),
      td('earlier-today', { dueAt: iso(2025, 3, 12, 8) }),
      td('undated-today', { dueAt: iso(2025, 3, 12), allDay: true }),
      td('done-late', { dueAt: iso(2025, 3, 10, 10), done: true }),
    ];
    const events = [ev('holiday', { startAt: iso(2025, 3, 12), allDay: true })];
    expect(untimedItems(events, todos, '2025-03-12', NOW)).toEqual([
      { kind: 'overdue', id: 'late', title: '待办late', hours: 28 },
      { kind: 'todo', id: 'undated-today', title: '待办undated-today' },
      { kind: 'allday', id: 'holiday', title: '日程holiday' },
    ]);
    expect(untimedItems(events, todos, '2025-03-13', NOW)).toEqual([]);
  });

  it('fits as many chips as the row holds, at least one', () => {
    expect(fitCount([50, 50, 50], 200)).toBe(3);
    expect(fitCount([50, 50, 50], 120)).toBe(2);
    expect(fitCount([300, 50], 120)).toBe(1);
  });
});

describe('where a gesture puts a block', () => {
  it.each([
    { name: 'two hours down', dyMin: 120, want: [2025, 3, 12, 11, 0] },
    { name: 'past the bottom stops at 23:45', dyMin: 20 * 60, want: [2025, 3, 12, 23, 45] },
    { name: 'past the top stops at 00:00', dyMin: -12 * 60, want: [2025, 3, 12, 0, 0] },
  ])('a day-view drag $name', ({ dyMin, want }) => {
    expect(dragStartOnDay(iso(2025, 3, 12, 9), dyMin).getTime()).toBe(at(...(want as [number, number, number, number, number])));
  });

  it('a week-view drop adds calendar days (a one-off), or stays on the day (a repeating one)', () => {
    const oneOff = { event: ev('o'), startAt: iso(2025, 3, 12, 9) };
    expect(weekDropStart(oneOff, 1, 30).getTime()).toBe(at(2025, 3, 13, 9, 30));
    expect(weekDropStart(oneOff, -3, 0).getTime()).toBe(at(2025, 3, 9, 9));
    const weekly = { event: ev('w', { repeat: 'weekly' }), startAt: iso(2025, 3, 12, 22) };
    expect(weekDropStart(weekly, 2, 180).getTime()).toBe(at(2025, 3, 12, 23, 45));
  });

  const S = at(2025, 3, 12, 9);
  const E = at(2025, 3, 12, 9, 30);
  it.each([
    { name: 'the end up past the start stops 15 minutes after it', edge: 'end' as const, d: -60, keepDay: false, want: [S, S + 15 * 60_000] },
    { name: 'the end down', edge: 'end' as const, d: 45, keepDay: false, want: [S, E + 45 * 60_000] },
    { name: 'the start down past the end stops 15 minutes before it', edge: 'start' as const, d: 40, keepDay: false, want: [E - 15 * 60_000, E] },
    { name: 'the start up', edge: 'start' as const, d: -60, keepDay: false, want: [S - 3_600_000, E] },
    { name: 'a series start never leaves its day', edge: 'start' as const, d: -12 * 60, keepDay: true, want: [at(2025, 3, 12), E] },
    { name: 'a one-off may', edge: 'start' as const, d: -12 * 60, keepDay: false, want: [S - 12 * 3_600_000, E] },
  ])('resize: $name', ({ edge, d, keepDay, want }) => {
    const got = resizedTimes(S, E, edge, d, keepDay);
    expect([got.start, got.end]).toEqual(want);
  });

  it('the week column under the pointer is clamped to the seven days', () => {
    expect(weekColumnAt(28 + 5, 0, 728)).toBe(0);
    expect(weekColumnAt(28 + 350, 0, 728)).toBe(3);
    expect(weekColumnAt(2000, 0, 728)).toBe(6);
    expect(weekColumnAt(-50, 0, 728)).toBe(0);
  });
});

describe('month cells', () => {
  const grid = (events: ScheduleEvent[], todos: Todo[], anchor = '2025-03-12') => monthCells(events, todos, anchor, NOW);
  const cell = (cells: ReturnType<typeof grid>, key: string) => cells.find((c) => c.key === key)!;

  it('42 days from the week start on or before the 1st, Monday or Sunday weeks', () => {
    let cells = grid([], []);
    expect(cells).toHaveLength(42);
    expect(cells[0].key).toBe('2025-02-24');
    expect([cells[0].inMonth, cells[5].inMonth, cell(cells, '2025-03-12').isToday]).toEqual([false, true, true]);
    applyWeekStart(0);
    cells = grid([], []);
    expect(cells[0].key).toBe('2025-02-23');
    // September 2024 begins on a Sunday: the grid begins on the 1st and runs into October.
    expect(grid([], [], '2024-09-10')[0].key).toBe('2024-09-01');
  });

  it.each([
    {
      name: 'three one-off events and two open to-dos: two events and +3',
      events: [ev('a', { startAt: iso(2025, 3, 20, 9) }), ev('b', { startAt: iso(2025, 3, 20, 10) }), ev('c', { startAt: iso(2025, 3, 20, 11) })],
      todos: [td('x', { dueAt: iso(2025, 3, 20, 12) }), td('y', { dueAt: iso(2025, 3, 20) , allDay: true })],
      events_: ['a', 'b'],
      todos_: [],
      hidden: 3,
    },
    {
      name: 'one event and two to-dos in stored order: the event, the first to-do and +1',
      events: [ev('a', { startAt: iso(2025, 3, 20, 9) })],
      todos: [td('second-due', { dueAt: iso(2025, 3, 20, 18) }), td('first-due', { dueAt: iso(2025, 3, 20, 8) }), td('done', { dueAt: iso(2025, 3, 20, 8), done: true })],
      events_: ['a'],
      todos_: ['second-due'],
      hidden: 1,
    },
    {
      name: 'a skipped occurrence is left out',
      events: [ev('w', { startAt: iso(2025, 3, 13, 9), repeat: 'weekly', skippedOn: ['2025-03-20'] }), ev('k', { startAt: iso(2025, 3, 20, 7) })],
      todos: [],
      events_: ['k'],
      todos_: [],
      hidden: 0,
    },
  ])('$name', ({ events, todos, events_, todos_, hidden }) => {
    const c = cell(grid(events, todos), '2025-03-20');
    expect(c.events.map((e) => e.occurrence.event.id)).toEqual(events_);
    expect(c.todos.map((t) => t.todo.id)).toEqual(todos_);
    expect(c.hidden).toBe(hidden);
  });

  it('daily and weekday repeats make the thin bar and are not counted', () => {
    const c = cell(
      grid([ev('d', { title: '站会', startAt: iso(2025, 3, 3, 9, 30), repeat: 'daily' }), ev('w', { title: '晨跑', startAt: iso(2025, 3, 3, 7), repeat: 'weekdays' })], []),
      '2025-03-20',
    );
    expect(c.events).toEqual([]);
    expect(c.hidden).toBe(0);
    expect(c.frequentTitle).toBe('晨跑 · 站会');
    expect(c.frequentLabel).toBe('晨跑 · 站会(2 条重复日程)');
  });

  it('a to-do due before now is overdue; a done day mutes its event', () => {
    const cells = grid([ev('a', { startAt: iso(2025, 3, 12, 9), doneOn: ['2025-03-12'] })], [td('x', { dueAt: iso(2025, 3, 12, 10) }), td('y', { dueAt: iso(2025, 3, 13, 10) })]);
    expect(cell(cells, '2025-03-12').events[0].done).toBe(true);
    expect(cell(cells, '2025-03-12').todos[0].overdue).toBe(true);
    expect(cell(cells, '2025-03-13').todos[0].overdue).toBe(false);
  });
});

describe('the shown span', () => {
  it.each([
    { mode: 'day', anchor: '2025-03-12', title: '今天', subtitle: '3月12日 周三' },
    { mode: 'day', anchor: '2025-03-13', title: '明天', subtitle: '3月13日 周四' },
    { mode: 'day', anchor: '2025-03-20', title: '3月20日', subtitle: '3月20日 周四' },
    { mode: 'week', anchor: '2025-03-14', title: '本周', subtitle: '3月10日 – 3月16日' },
    { mode: 'week', anchor: '2025-12-31', title: '12月29日 那周', subtitle: '12月29日 – 1月4日' },
    { mode: 'month', anchor: '2025-03-12', title: '3月', subtitle: '2025' },
  ] as { mode: CalendarMode; anchor: string; title: string; subtitle: string }[])('$mode $anchor', ({ mode, anchor, title, subtitle }) => {
    expect(spanTitle(mode, anchor, NOW)).toEqual({ title, subtitle });
  });

  it('the week seen from another week, with Monday weeks', () => {
    expect(spanTitle('week', '2025-03-12', at(2025, 4, 2, 9))).toEqual({ title: '3月10日 那周', subtitle: '3月10日 – 3月16日' });
  });

  it.each([
    { mode: 'day', anchor: '2025-12-31', dir: 1, want: '2026-01-01' },
    { mode: 'day', anchor: '2026-01-01', dir: -1, want: '2025-12-31' },
    { mode: 'week', anchor: '2025-12-29', dir: 1, want: '2026-01-05' },
    { mode: 'week', anchor: '2026-01-02', dir: -1, want: '2025-12-26' },
    { mode: 'month', anchor: '2025-12-15', dir: 1, want: '2026-01-15' },
    { mode: 'month', anchor: '2026-01-31', dir: -1, want: '2025-12-31' },
    { mode: 'month', anchor: '2026-01-31', dir: 1, want: '2026-02-28' },
  ] as { mode: CalendarMode; anchor: string; dir: 1 | -1; want: string }[])('$mode from $anchor by $dir gives $want', ({ mode, anchor, dir, want }) => {
    expect(stepAnchor(mode, anchor, dir)).toBe(want);
  });

  it('上一个 and 下一个 across the year end: titles of the week and month', () => {
    const anchor = stepAnchor('month', '2025-12-10', 1);
    expect(spanTitle('month', anchor, NOW)).toEqual({ title: '1月', subtitle: '2026' });
    expect(spanTitle('week', stepAnchor('week', '2025-12-24', 1), NOW).subtitle).toBe('12月29日 – 1月4日');
  });
});

describe('new events', () => {
  it.each([
    { name: 'today at 14:20', now: at(2025, 3, 12, 14, 20), day: '2025-03-12', want: at(2025, 3, 12, 15) },
    { name: 'tomorrow at 14:20', now: at(2025, 3, 12, 14, 20), day: '2025-03-13', want: at(2025, 3, 13, 15) },
    { name: 'a future day at 23:30', now: at(2025, 3, 12, 23, 30), day: '2025-03-20', want: at(2025, 3, 20, 0) },
    { name: 'today at 23:30 rolls to midnight', now: at(2025, 3, 12, 23, 30), day: '2025-03-12', want: at(2025, 3, 13, 0) },
  ])('defaultNewEventTime: $name', ({ now, day, want }) => {
    expect(defaultNewEventTime(day, now).getTime()).toBe(want);
  });

  it('newEventTemplate: an hour long, the care settings lead, no repeat', () => {
    setDefaultLead(() => 30);
    expect(newEventTemplate(new Date(at(2025, 3, 12, 15)))).toEqual({
      id: 'new',
      title: '',
      startAt: iso(2025, 3, 12, 15),
      endAt: iso(2025, 3, 12, 16),
      remindBeforeMin: 30,
      repeat: 'none',
      activity: [],
    });
  });
});

describe('the chat width', () => {
  it.each([
    { name: 'drag left grows it', width: 424, dx: -50, W: 1500, detail: 0, want: 474 },
    { name: 'far left stops at 560', width: 424, dx: -900, W: 1800, detail: 0, want: 560 },
    { name: 'far left stops where the page keeps 380 px', width: 424, dx: -900, W: 1000, detail: 0, want: 564 - 0 - 0 > 560 ? 560 : 564 },
    { name: 'the detail column takes its room first', width: 424, dx: -900, W: 1400, detail: 424, want: 540 },
    { name: 'a narrow window never goes below 320', width: 424, dx: -100, W: 900, detail: 424, want: 320 },
    { name: 'far right stops at 320', width: 424, dx: 900, W: 1500, detail: 0, want: 320 },
    { name: 'a double click resets to 340', width: 500, dx: NaN, W: 1500, detail: 0, want: 340 },
  ])('$name', ({ width, dx, W, detail, want }) => {
    expect(chatWidthAfterDrag(width, dx, W, detail)).toBe(want);
  });

  it.each([
    [null, 424],
    ['', 424],
    ['0', 424],
    ['wide', 424],
    ['500', 500],
    ['100', 320],
    ['9000', 560],
  ])('stored %j reads as %i', (stored, want) => {
    expect(readChatWidth(stored)).toBe(want);
  });
});

describe('uncoveredBlocks (the week column draws what can be seen)', () => {
  type B = { id: string; top: number; height: number };
  const b = (id: string, top: number, height: number): B => ({ id, top, height });
  const shown = (blocks: B[], kept: string[] = [], lifted: string | null = null) =>
    uncoveredBlocks(blocks, (x) => x, (x) => kept.includes(x.id), (x) => x.id === lifted).map((x) => x.id);

  it.each([
    ['a later block of the same box hides an earlier one', [b('a', 0, 40), b('b', 0, 40)], [], null, ['b']],
    ['a block only partly covered stays', [b('a', 0, 40), b('b', 10, 40), b('c', 0, 14)], [], null, ['a', 'b', 'c']],
    ['the selected block stays under its cover, in its place', [b('a', 0, 40), b('b', 0, 40), b('c', 0, 40)], ['a'], null, ['a', 'c']],
    ['a lifted top block uncovers the one under it', [b('a', 0, 40), b('b', 0, 40), b('c', 0, 40)], [], 'c', ['b', 'c']],
    ['a lifted covered block is drawn and hides nothing', [b('a', 0, 40), b('b', 0, 40)], [], 'a', ['a', 'b']],
  ])('%s', (_, blocks, kept, lifted, expected) => {
    expect(shown(blocks, kept, lifted)).toEqual(expected);
  });
});
