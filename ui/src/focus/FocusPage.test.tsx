import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../prefs';
import { applyWeekStart } from '../prefs/weekStart';
import { setClock } from '../schedule/clock';
import { setWeekStart, type Todo } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import type { ActiveFocus, FocusRecord } from './focusRecords';
import { FocusPage, TomatoRow } from './FocusPage';
import { focusDayBars, focusDayGroups, focusPickedDay, heatLevel, longestFocusDay, tomatoSigns } from './focusView';
import { useFocus } from './useFocus';

/** Wednesday 5 March 2025, 10:00 in Shanghai. */
const NOW = new Date(2025, 2, 5, 10, 0).getTime();
const MIN = 60_000;

function record(id: string, start: Date, minutes: number, fields: Partial<FocusRecord> = {}): FocusRecord {
  return {
    id,
    startAt: start.toISOString(),
    endAt: new Date(start.getTime() + minutes * MIN).toISOString(),
    endedBy: minutes >= 25 ? 'done' : 'stopped',
    mode: 'pomodoro',
    pausedMs: 0,
    ...fields,
  };
}
function session(fields: Partial<ActiveFocus> = {}): ActiveFocus {
  return { startAt: NOW, lastTick: NOW, mode: 'pomodoro', plannedMs: 25 * MIN, byUser: true, pausedAt: null, pausedMs: 0, ...fields };
}
const todo = (id: string, fields: Partial<Todo> = {}): Todo => ({ id, title: `待办${id}`, priority: 'mid', done: false, activity: [], ...fields });

function seed(records: FocusRecord[] = [], active: ActiveFocus | null = null, breakAt: number | null = null, todos: Todo[] = []) {
  useFocus.setState({ records, active, breakAt, hydrated: true, readOnly: false });
  useSchedule.setState({ events: [], todos, trash: [], slots: [], hydrated: true, readOnly: false });
}
const text = (id: string) => screen.getByTestId(id).textContent;

beforeEach(() => {
  setClock(NOW);
  setWeekStart(1);
  usePrefs.setState({ weekStart: 1 });
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
});
afterEach(() => {
  cleanup();
  setClock(null);
  vi.useRealTimers();
});

describe('the focus card per phase', () => {
  it.each([
    ['idle, pomodoro', null, null, '没在跑', '25:00', '还没开始', ['开始']],
    ['running, 61 s left', session({ lastTick: NOW + 25 * MIN - 61_000 }), null, '专注中', '1:01', '还剩', ['暂停', '结束', '放弃']],
    ['paused with 12:34 left', session({ lastTick: NOW + 746_000, pausedAt: NOW + 746_000 }), null, '暂停中', '12:34', '暂停中', ['继续', '结束', '放弃']],
    ['a stopwatch', session({ mode: 'stopwatch', plannedMs: null, lastTick: NOW + 90_000 }), null, '专注中', '1:30', '已专注', ['暂停', '结束', '放弃']],
    ['past its planned end', session({ lastTick: NOW + 26 * MIN }), null, '专注中', '0:00', '还剩', ['暂停', '结束', '放弃']],
    ['a break', null, NOW - MIN, '休息中', '4:00', '休息一下 · 结束后开始下一个', ['开始下一个', '跳过休息']],
  ] as const)('%s', (_name, active, breakAt, state, time, line, buttons) => {
    seed([], active, breakAt);
    render(<FocusPage />);
    expect(text('focus-state')).toBe(state);
    expect(text('focus-time')).toBe(time);
    expect(text('focus-line')).toBe(line);
    const shown = [...screen.getByTestId('focus-card').querySelectorAll('button')].map((b) => b.textContent);
    for (const label of buttons) expect(shown).toContain(label);
  });

  it('idle in stopwatch mode reads 0:00 and "正计时 · 还没开始"; the switch locks while a session runs', () => {
    seed();
    render(<FocusPage />);
    fireEvent.click(screen.getByTestId('focus-mode-stopwatch'));
    expect([text('focus-time'), text('focus-line')]).toEqual(['0:00', '正计时 · 还没开始']);
    expect(screen.getByText('停下来的时候记多少就是多少,不凑整。')).toBeTruthy();
    fireEvent.click(screen.getByText('开始'));
    expect(useFocus.getState().active).toMatchObject({ mode: 'stopwatch' });
    const locked = screen.getByTestId('focus-mode-pomodoro') as HTMLButtonElement;
    expect(locked.disabled).toBe(true);
    expect(locked.title).toBe('跑着的时候不能切 —— 先结束这一段');
  });

  it('with no open to-do the link only shows the toast; a chosen to-do goes with the start', () => {
    seed();
    render(<FocusPage />);
    fireEvent.click(screen.getByTestId('focus-link'));
    expect(useToasts.getState().toasts.at(-1)).toMatchObject({ text: '现在没有未完成的待办可关联', icon: 'bell', ttl: 8000 });
    expect(screen.queryByTestId('todo-link-picker')).toBeNull();
    act(() => useSchedule.setState({ todos: [todo('t2'), todo('t1', { dueAt: new Date(2025, 2, 6).toISOString() })] }));
    fireEvent.click(screen.getByTestId('focus-link'));
    expect([...document.querySelectorAll('[data-pick-todo]')].map((el) => el.getAttribute('data-pick-todo'))).toEqual(['t1', 't2']);
    fireEvent.click(document.querySelector('[data-pick-todo="t2"]')!);
    fireEvent.click(screen.getByText('开始'));
    expect(useFocus.getState().active).toMatchObject({ mode: 'pomodoro', todoId: 't2' });
    expect(text('focus-todo-title')).toBe('待办t2');
  });

  it('the tick re-renders the ring, not the charts', () => {
    seed([record('f1', new Date(2025, 2, 5, 8), 25)], session());
    render(<FocusPage />);
    const chart = screen.getByTestId('focus-days-chart');
    const bar = chart.querySelector('[data-bar="2025-03-05"]');
    act(() => useFocus.setState({ active: session({ lastTick: NOW + 5_000 }) }));
    expect(text('focus-time')).toBe('24:55');
    expect(screen.getByTestId('focus-days-chart').querySelector('[data-bar="2025-03-05"]')).toBe(bar);
  });
});

describe('charts and stream', () => {
  it.each([
    [0, { signs: 0, rest: 0 }],
    [3, { signs: 3, rest: 0 }],
    [8, { signs: 8, rest: 0 }],
    [11, { signs: 8, rest: 3 }],
  ])('tomatoSigns(%i)', (n, want) => {
    expect(tomatoSigns(n)).toEqual(want);
  });

  it('TomatoRow says the count and shows "+" past eight', () => {
    render(<TomatoRow count={11} />);
    expect(screen.getByTestId('tomato-row').title).toBe('今天 11 个番茄');
    expect(screen.getByTestId('tomato-row').textContent).toBe('🍅'.repeat(8) + '+3');
  });

  it('bars: the busiest day is 100 %, small days at least 6 %, empty days 3 % grey; the longest day is the earliest of equals', () => {
    const series = [
      { key: '2025-03-01', minutes: 0, pomodoros: 0 },
      { key: '2025-03-02', minutes: 200, pomodoros: 8 },
      { key: '2025-03-03', minutes: 5, pomodoros: 0 },
      { key: '2025-03-04', minutes: 200, pomodoros: 8 },
      { key: '2025-03-05', minutes: 100, pomodoros: 4 },
    ];
    expect(focusDayBars(series, '2025-03-05').map((b) => [b.heightPct, b.tone])).toEqual([
      [3, 'empty'],
      [100, 'other'],
      [6, 'other'],
      [100, 'other'],
      [50, 'today'],
    ]);
    expect(longestFocusDay(series)?.key).toBe('2025-03-02');
    expect(longestFocusDay(series.map((d) => ({ ...d, minutes: 0 })))).toBeNull();
  });

  it('fourteen empty days draw 3 % bars and no "最长的一天"', () => {
    seed();
    render(<FocusPage />);
    const heights = [...document.querySelectorAll('[data-bar]')].map((el) => el.getAttribute('data-height'));
    expect(heights).toEqual(Array(14).fill('3'));
    expect(screen.queryByTestId('focus-longest')).toBeNull();
  });

  it.each([
    [0, 100, 0],
    [100, 100, 4],
    [25, 100, 1],
    [1, 100, 1],
    [26, 100, 2],
    [51, 100, 3],
  ])('heat level of %i of %i minutes is %i', (m, max, level) => {
    expect(heatLevel(m, max)).toBe(level);
  });

  it('groups by start day, newest first; the picked day falls back to today, then the month\'s latest', () => {
    const groups = focusDayGroups([
      record('a', new Date(2025, 2, 4, 9), 25),
      record('b', new Date(2025, 2, 5, 0, 10), 25),
      record('c', new Date(2025, 2, 4, 23, 50), 25),
    ]);
    expect(groups.map((g) => [g.key, g.records.map((r) => r.id)])).toEqual([
      ['2025-03-05', ['b']],
      ['2025-03-04', ['c', 'a']],
    ]);
    expect(focusPickedDay('2025-03-02', new Set(['2025-03-05']), '2025-03', '2025-03-05')).toBe('2025-03-02');
    expect(focusPickedDay(null, new Set(['2025-03-05']), '2025-03', '2025-03-05')).toBe('2025-03-05');
    expect(focusPickedDay(null, new Set(['2025-03-01', '2025-03-03', '2025-02-27']), '2025-03', '2025-03-05')).toBe('2025-03-03');
    expect(focusPickedDay(null, new Set(['2025-02-27']), '2025-03', '2025-03-05')).toBe('2025-03-05');
  });

  it('the stream: today and yesterday open, older closed; a future record can be removed and counts nowhere; a gone to-do shows its id', () => {
    seed(
      [
        record('f1', new Date(2025, 2, 5, 8), 25, { todoId: 'gone' }),
        record('f2', new Date(2025, 2, 4, 8), 30, { mode: 'stopwatch', endedBy: 'stopped' }),
        record('f3', new Date(2025, 2, 1, 8), 25),
        record('f4', new Date(2025, 2, 6, 8), 25),
      ],
      null,
      null,
      [todo('t1')],
    );
    render(<FocusPage />);
    expect([...document.querySelectorAll('[data-record]')].map((el) => el.getAttribute('data-record'))).toEqual(['f1', 'f2']);
    expect(document.querySelector('[data-group-head="2025-03-04"]')!.textContent).toContain('昨天');
    expect(document.querySelector('[data-group-head="2025-03-01"]')!.textContent).toContain('3月1日');
    expect(document.querySelector('[data-todo-row="gone"]')!.textContent).toContain('gone');
    expect(document.querySelector('[data-record="f1"]')!.textContent).toContain('gone');
    expect(screen.getByTestId('focus-days-chart').textContent).toContain('总共 2 个番茄 · 80 分');
    expect(text('stream-all')).toBe('全部展开');
    fireEvent.click(screen.getByTestId('stream-all'));
    expect(document.querySelectorAll('[data-record]')).toHaveLength(4);
    expect(text('stream-all')).toBe('全部折叠');
    expect(document.querySelector('[data-record="f4"]')!.textContent).toContain('时间在未来');
    fireEvent.click(screen.getByTestId('focus-record-remove'));
    expect(useFocus.getState().records.map((r) => r.id)).toEqual(['f1', 'f2', 'f3']);
  });

  it('the calendar starts on the week start, levels the busiest day 4, and lists the picked day', () => {
    usePrefs.setState({ weekStart: 0 });
    applyWeekStart(0);
    seed([record('f1', new Date(2025, 2, 3, 8), 100), record('f2', new Date(2025, 2, 4, 8), 25)]);
    render(<FocusPage />);
    fireEvent.click(screen.getByTestId('stream-cal'));
    const cells = [...document.querySelectorAll('[data-cell]')];
    expect(cells).toHaveLength(42);
    expect(cells[0].getAttribute('data-cell')).toBe('2025-02-23');
    expect(document.querySelector('[data-cell="2025-03-03"]')!.getAttribute('data-level')).toBe('4');
    expect(document.querySelector('[data-cell="2025-03-04"]')!.getAttribute('data-level')).toBe('1');
    expect((document.querySelector('[data-cell="2025-03-06"]') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('focus-calendar').textContent).toContain('这个月 2 个番茄 · 125 分');
    expect(document.querySelector('[data-record="f2"]')).toBeTruthy();
    fireEvent.click(document.querySelector('[data-cell="2025-03-03"]')!);
    expect([...document.querySelectorAll('[data-record]')].map((el) => el.getAttribute('data-record'))).toEqual(['f1']);
    applyWeekStart(1);
  });
});
