import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { usePrefs } from '../prefs';
import { setClock } from '../schedule/clock';
import { setWeekStart } from '../schedule/records';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import type { Habit } from './goals';
import { HabitsPage } from './HabitsPage';
import { useGoals } from './useGoals';

/** Wednesday 5 March 2025, 10:00 in Shanghai; the week runs Monday 3 to Sunday 9 March. */
const TODAY = '2025-03-05';

function habit(id: string, fields: Partial<Habit> = {}): Habit {
  return { id, title: `习惯${id}`, cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: '2025-01-01T00:00:00.000Z', ...fields };
}

function seed(habits: Habit[], habitTrash: Habit[] = [], habitDraft: string | null = null) {
  useGoals.setState({ goals: [], goalTrash: [], habits, habitTrash, hydrated: true, readOnly: false, habitDraft });
}

const checkIns = (id: string) => useGoals.getState().habits.find((h) => h.id === id)?.checkIns;
const lastToast = () => useToasts.getState().toasts.at(-1)!;
const dayBox = (id: string, day: string) => document.querySelector(`[data-habit-card="${id}"] [data-day="${day}"]`) as HTMLElement;

beforeEach(() => {
  setClock(new Date(2025, 2, 5, 10, 0));
  setWeekStart(1);
  usePrefs.setState({ weekStart: 1 });
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
});
afterEach(() => {
  cleanup();
  setClock(null);
});

describe('HabitsPage', () => {
  it('without habits or trash shows the empty page, whose button opens the form', () => {
    seed([]);
    render(<HabitsPage />);
    expect(screen.getByText('还没有习惯')).toBeTruthy();
    fireEvent.click(screen.getByTestId('habit-empty-new'));
    expect(screen.getByTestId('habit-form')).toBeTruthy();
    expect(screen.queryByTestId('habit-empty')).toBeNull();
  });

  it('takes the handed-over title once: the form opens with it and a second mount starts empty', () => {
    seed([], [], '早起');
    const first = render(<HabitsPage />);
    expect((screen.getByPlaceholderText('想养成什么?') as HTMLInputElement).value).toBe('早起');
    expect(useGoals.getState().habitDraft).toBeNull();
    first.unmount();
    render(<HabitsPage />);
    expect(screen.queryByTestId('habit-form')).toBeNull();
  });

  it('"建好" adds the habit with its cadence and its undo takes it back without trash', () => {
    seed([]);
    render(<HabitsPage />);
    fireEvent.click(screen.getByTestId('habit-new'));
    fireEvent.change(screen.getByPlaceholderText('想养成什么?'), { target: { value: '  喝水 ' } });
    fireEvent.click(screen.getByTestId('freq-week'));
    expect(screen.getByTestId('habit-freq-hint').textContent).toBe('一周打满 3 次算数,哪几天你自己定。');
    fireEvent.click(screen.getByText('建好'));
    expect(useGoals.getState().habits).toMatchObject([{ title: '喝水', cadence: { per: 'week', times: 3 }, checkIns: [] }]);
    expect(lastToast().text).toBe('习惯建好了 —— 喝水');
    act(() => lastToast().actions![0].onAction());
    expect(useGoals.getState().habits).toEqual([]);
    expect(useGoals.getState().habitTrash).toEqual([]);
  });

  it('the header counts readable habits and the open ones; a broken record gets its own card and the rest still draw', () => {
    seed([habit('h1'), habit('h2', { checkIns: [TODAY] }), { ...habit('h3'), cadence: undefined } as unknown as Habit]);
    render(<HabitsPage />);
    expect(screen.getByTestId('habit-count').textContent).toBe('2 个在养 · 今天还有 1 个没打');
    expect(document.querySelector('[data-broken-habit="h3"]')!.textContent).toContain('「习惯h3」');
    expect(document.querySelectorAll('[data-habit-card]')).toHaveLength(2);
  });

  it('week row: past days toggle, a future day without check-ins is inert with "还没到"', () => {
    seed([habit('h1')]);
    render(<HabitsPage />);
    const future = dayBox('h1', '2025-03-07');
    expect(future.tagName).toBe('SPAN');
    expect(future.title).toBe('3月7日 还没到');
    fireEvent.click(dayBox('h1', '2025-03-03'));
    expect(checkIns('h1')).toEqual(['2025-03-03']);
    fireEvent.click(dayBox('h1', '2025-03-03'));
    expect(checkIns('h1')).toEqual([]);
    fireEvent.click(dayBox('h1', '2025-03-04'), { ctrlKey: true });
    expect(checkIns('h1')).toEqual([]);
  });

  it('removing a future check-in offers "撤销", which puts it back', () => {
    seed([habit('h1', { checkIns: ['2025-03-08'] })]);
    render(<HabitsPage />);
    const saturday = dayBox('h1', '2025-03-08');
    expect(saturday.tagName).toBe('BUTTON');
    fireEvent.contextMenu(saturday);
    expect(checkIns('h1')).toEqual([]);
    expect(lastToast()).toMatchObject({ text: '已取消 3月8日 那次打卡', icon: 'bell', ttl: 12_000 });
    act(() => lastToast().actions![0].onAction());
    expect(checkIns('h1')).toEqual(['2025-03-08']);
  });

  it('three a day: the tick shows 2/3, fills, then says it is full; the week row names the day', () => {
    seed([habit('h1', { cadence: { per: 'day', times: 3 }, checkIns: [TODAY, TODAY] })]);
    render(<HabitsPage />);
    const tick = screen.getByTestId('habit-tick-h1');
    expect(tick.textContent).toBe('2/3');
    fireEvent.click(tick);
    expect(checkIns('h1')).toEqual([TODAY, TODAY, TODAY]);
    fireEvent.click(tick);
    expect(lastToast()).toMatchObject({ text: '今天已打满 3 次;Ctrl+点一下减一次', icon: 'bell', ttl: 6000 });
    fireEvent.click(dayBox('h1', TODAY));
    expect(lastToast().text).toBe('3月5日 已打满 3 次;Ctrl+点一下减一次');
    fireEvent.contextMenu(tick);
    expect(checkIns('h1')).toEqual([TODAY, TODAY]);
    expect(screen.getByTestId('habit-status-h1').textContent).toBe('今天 2 / 3 次');
  });

  it('a satisfied week refuses another day with the week text and writes nothing', () => {
    seed([habit('h2', { cadence: { per: 'week', times: 2 }, checkIns: ['2025-03-03', '2025-03-04'] })]);
    render(<HabitsPage />);
    fireEvent.click(dayBox('h2', TODAY));
    expect(lastToast()).toMatchObject({ text: '这周已经打满 2 次了 —— 再打一次不算数', icon: 'bell', ttl: 6000 });
    expect(checkIns('h2')).toEqual(['2025-03-03', '2025-03-04']);
  });

  it('the cadence chip edits at once: week starts at 3 and "+" stops at 6', () => {
    seed([habit('h1')]);
    render(<HabitsPage />);
    fireEvent.click(screen.getByTestId('habit-freq-h1'));
    const pop = document.querySelector('[data-anchored-pop]') as HTMLElement;
    fireEvent.click(within(pop).getByTestId('freq-week'));
    expect(useGoals.getState().habits[0].cadence).toEqual({ per: 'week', times: 3 });
    for (let i = 0; i < 5; i++) {
      const plus = within(pop).getByLabelText('多一次') as HTMLButtonElement;
      if (!plus.disabled) fireEvent.click(plus);
    }
    expect(useGoals.getState().habits[0].cadence).toEqual({ per: 'week', times: 6 });
    expect((within(pop).getByLabelText('多一次') as HTMLButtonElement).disabled).toBe(true);
    expect(pop.textContent).toContain('再多就是每天了 —— 那就直接选每天。');
    fireEvent.change(within(pop).getByTestId('freq-times'), { target: { value: 'x' } });
    expect(useGoals.getState().habits[0].cadence.times).toBe(6);
  });

  it('the trash group: hidden while empty, restores and purges', () => {
    seed([habit('h1')]);
    render(<HabitsPage />);
    expect(screen.queryByTestId('trash-group')).toBeNull();
    act(() => useGoals.getState().remove('habit', 'h1'));
    fireEvent.click(screen.getByTestId('trash-toggle'));
    const row = screen.getByTestId('trash-row');
    expect(row.textContent).toMatch(/「习惯h1」删于 3月5日 10:00/);
    fireEvent.click(screen.getByTestId('trash-restore'));
    expect(useGoals.getState().habits.map((h) => h.id)).toEqual(['h1']);
    expect(screen.queryByTestId('trash-group')).toBeNull();
    act(() => useGoals.getState().remove('habit', 'h1'));
    fireEvent.click(screen.getByTestId('trash-purge'));
    expect(screen.queryByTestId('trash-row')).toBeNull();
    expect(useGoals.getState().habitTrash).toEqual([]);
  });
});
