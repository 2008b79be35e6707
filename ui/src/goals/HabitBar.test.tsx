import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from '../schedule/clock';
import { setWeekStart } from '../schedule/records';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import type { Habit } from './goals';
import { HabitBar } from './HabitBar';
import { useGoals } from './useGoals';

const TODAY = '2025-03-05';

function habit(id: string, fields: Partial<Habit> = {}): Habit {
  return { id, title: `习惯${id}`, cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: '2025-01-01T00:00:00.000Z', ...fields };
}

function seed(habits: Habit[]) {
  useGoals.setState({ goals: [], goalTrash: [], habits, habitTrash: [], hydrated: true, readOnly: false });
}

const checkIns = (id: string) => useGoals.getState().habits.find((h) => h.id === id)!.checkIns;
const chips = () => screen.queryAllByTestId('habit-chip').map((c) => c.getAttribute('data-habit'));
const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);

beforeEach(() => {
  setClock(new Date(2025, 2, 5, 10, 0));
  setWeekStart(1);
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
});
afterEach(() => {
  cleanup();
  setClock(null);
});

describe('HabitBar', () => {
  it('renders nothing without habits, and with only archived ones', () => {
    seed([habit('h1', { archivedAt: '2025-02-01T00:00:00.000Z' })]);
    render(<HabitBar />);
    expect(screen.queryByTestId('habit-bar')).toBeNull();
  });

  it('offers the open habits with their progress and counts every readable one', () => {
    seed([
      habit('h1'),
      habit('h2', { checkIns: [TODAY] }),
      habit('h3', { cadence: { per: 'day', times: 3 }, checkIns: [TODAY] }),
      habit('h4', { cadence: { per: 'week', times: 3 }, checkIns: ['2025-03-03'] }),
    ]);
    render(<HabitBar />);
    expect(chips()).toEqual(['h1', 'h3', 'h4']);
    expect(screen.getByText('今天要打的卡')).toBeTruthy();
    expect(screen.getByText('今天 1 / 3')).toBeTruthy();
    expect(screen.getByText('这周 1 / 3')).toBeTruthy();
    expect(screen.getByText('4 个习惯')).toBeTruthy();
  });

  it('a record it cannot read is neither offered nor counted, and the bar still draws', () => {
    const broken = { ...habit('hx'), title: { zh: '读书' } } as unknown as Habit;
    const noCadence = { ...habit('hy'), cadence: undefined } as unknown as Habit;
    seed([broken, habit('h1'), noCadence]);
    render(<HabitBar />);
    expect(chips()).toEqual(['h1']);
    expect(screen.getByText('1 个习惯')).toBeTruthy();
  });

  it('with only unreadable records there is no bar', () => {
    seed([{ ...habit('hx'), title: 42 } as unknown as Habit]);
    render(<HabitBar />);
    expect(screen.queryByTestId('habit-bar')).toBeNull();
  });

  it('a click checks in, and the last one turns the bar into "今天的都齐了"', () => {
    seed([habit('h1'), habit('h2', { checkIns: [TODAY] })]);
    render(<HabitBar />);
    fireEvent.click(screen.getByTestId('habit-chip'));
    expect(checkIns('h1')).toEqual([TODAY]);
    expect(screen.getByTestId('habit-bar-done').textContent).toBe('今天的都齐了');
    expect(screen.getByText('2 个习惯')).toBeTruthy();
  });

  it('several a day: a click adds; Ctrl, Cmd and a right click each remove one, the right click without the page menu', () => {
    seed([habit('h1', { cadence: { per: 'day', times: 3 }, checkIns: [TODAY, TODAY] })]);
    render(<HabitBar />);
    const chip = () => screen.getByTestId('habit-chip');
    fireEvent.click(chip(), { ctrlKey: true });
    expect(checkIns('h1')).toEqual([TODAY]);
    fireEvent.click(chip(), { metaKey: true });
    expect(checkIns('h1')).toEqual([]);
    fireEvent.click(chip());
    fireEvent.click(chip());
    expect(checkIns('h1')).toEqual([TODAY, TODAY]);
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    act(() => {
      chip().dispatchEvent(menu);
    });
    expect(menu.defaultPrevented).toBe(true);
    expect(checkIns('h1')).toEqual([TODAY]);
  });

  it('a weekly habit whose week is done leaves the bar without a write', () => {
    seed([habit('h1', { cadence: { per: 'week', times: 2 }, checkIns: ['2025-03-03', '2025-03-04'] }), habit('h2')]);
    render(<HabitBar />);
    expect(chips()).toEqual(['h2']);
    expect(toastTexts()).toEqual([]);
  });
});
