import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../schedule/clock';
import { useSchedule } from '../schedule/useSchedule';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests } from '../undo/toasts';
import { at } from './fakeDeps';
import { RemindersPage } from './RemindersPage';
import { CARE_DEFAULTS, type CareSettings, type ReminderItem } from './types';
import { resetRemindersForTests, useReminders } from './useReminders';

const item = (id: string, fire: string, patch: Partial<ReminderItem> = {}): ReminderItem => ({
  id,
  kind: 'event',
  title: id,
  fireAt: at(fire),
  state: 'pending',
  ...patch,
});

function seed(items: ReminderItem[], care: Partial<CareSettings> = {}) {
  useReminders.setState({ items, care: { ...CARE_DEFAULTS, ...care }, hydrated: true });
  useSchedule.setState({ events: [], todos: [], trash: [], slots: [], hydrated: true, readOnly: false });
}

const rowKeys = (section: string) =>
  [...document.querySelectorAll(`[data-section="${section}"] [data-row-key]`)].map((el) => el.getAttribute('data-row-key'));
const tab = (label: string) => fireEvent.click(screen.getByRole('radio', { name: label }));

let repo: MemoryRepo;
beforeEach(() => {
  setClock(at('10 09:00'));
  repo = new MemoryRepo();
  setRepoForTests(repo);
  resetToastsForTests();
  resetRemindersForTests();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setClock(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('RemindersPage', () => {
  it('lists the sections, opens a brief row in the reminder detail and takes the new plan on its 30 s clock', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    seed([item('brief:2026-03-10', '10 07:30', { kind: 'daily_brief', title: '早安简报', state: 'fired', firedAt: at('10 07:50'), lateMin: 20, lateReason: 'wake' }), item('water:2026-03-10:11', '10 10:00', { kind: 'care_water', title: '喝水' })]);
    render(<RemindersPage />);
    expect(rowKeys('接下来 2 小时')).toEqual(['water:2026-03-10:11']);
    expect(rowKeys('明天')).toEqual(['tm-brief', 'tm-review']);
    fireEvent.click(document.querySelector('[data-row-key="brief:2026-03-10"]')!);
    const detail = screen.getByTestId('reminder-detail');
    expect(detail.textContent).toContain('系统 · 3月10日 07:30');
    expect(screen.getByTestId('late-notice').textContent).toBe('这条是补发的:已过 20 分钟 · 电脑刚唤醒。不是你忘了。');

    // The page's clock reads the store again: the plan it shows is the store's latest.
    // Nothing changes the items but the store's refresh, which here brings the next day's plan.
    vi.spyOn(useReminders.getState(), 'refresh').mockImplementation(() =>
      useReminders.setState({ items: [item('water:2026-03-11:9', '11 09:00', { kind: 'care_water', title: '喝水' })] }),
    );
    setClock(at('11 00:00'));
    act(() => vi.advanceTimersByTime(30_000));
    expect(rowKeys('今天晚些')).toEqual(['water:2026-03-11:9']);
    expect(document.querySelector('[data-row-key="brief:2026-03-10"]')).toBeNull();
  });

  it('the rules tab starts on water; with care off its switch turns both on; a time typed as text saves', async () => {
    seed([], { careEnabled: false, water: false });
    render(<RemindersPage />);
    tab('规则');
    expect(screen.getByTestId('rule-detail').getAttribute('data-rule')).toBe('water');
    fireEvent.click(screen.getAllByRole('button', { name: '喝水' })[0]);
    expect(useReminders.getState().care).toMatchObject({ careEnabled: true, water: true });

    fireEvent.click(document.querySelector('[data-rule="brief"]')!);
    const time = document.querySelector('[data-field="briefTime"]') as HTMLInputElement;
    expect(time.type).toBe('text');
    fireEvent.focus(time);
    expect(document.querySelector('[data-time-pop]')).not.toBeNull();
    fireEvent.change(time, { target: { value: '8:15' } });
    fireEvent.keyDown(time, { key: 'Enter' });
    expect(useReminders.getState().care.briefTime).toBe('08:15');
    fireEvent.change(time, { target: { value: '25:00' } });
    fireEvent.blur(time);
    expect([useReminders.getState().care.briefTime, time.value]).toEqual(['08:15', '08:15']);
    await act(async () => undefined);
    expect(await repo.get('care')).toMatchObject({ briefTime: '08:15', careEnabled: true, water: true });
  });

  it('the city saves on Enter or blur, not on every key', () => {
    seed([]);
    render(<RemindersPage />);
    tab('规则');
    fireEvent.click(document.querySelector('[data-rule="brief"]')!);
    const setCare = vi.spyOn(useReminders.getState(), 'setCare');
    const city = screen.getByTestId('brief-city') as HTMLInputElement;
    fireEvent.change(city, { target: { value: '北' } });
    fireEvent.change(city, { target: { value: '北京' } });
    expect(setCare).not.toHaveBeenCalled();
    fireEvent.keyDown(city, { key: 'Enter' });
    expect(setCare).toHaveBeenCalledTimes(1);
    expect(setCare).toHaveBeenCalledWith({ city: '北京' });
  });
});
