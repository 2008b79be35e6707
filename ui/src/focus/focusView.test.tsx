import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../prefs';
import { setClock } from '../schedule/clock';
import type { ActiveFocus } from './focusRecords';
import { FocusBadge } from './FocusBadge';
import { focusBadge, formatMinSec } from './focusView';
import { useFocus } from './useFocus';

const START = new Date(2025, 2, 5, 10, 0).getTime();

function session(fields: Partial<ActiveFocus> = {}): ActiveFocus {
  return { startAt: START, lastTick: START, mode: 'pomodoro', plannedMs: 25 * 60_000, byUser: true, pausedAt: null, pausedMs: 0, ...fields };
}

afterEach(() => {
  cleanup();
  setClock(null);
  vi.useRealTimers();
});

describe('formatMinSec', () => {
  it.each([
    [25 * 60_000 - 1, '24:59'],
    [0, '0:00'],
    [999, '0:00'],
    [125 * 60_000 + 3_000, '125:03'],
    [61_000, '1:01'],
    [-5_000, '0:00'],
    [Number.NaN, '0:00'],
  ])('%d ms reads %s', (ms, want) => {
    expect(formatMinSec(ms)).toBe(want);
  });
});

describe('focusBadge', () => {
  it.each([
    ['a fresh pomodoro', session(), '25分', '专注 · 还剩 25:00'],
    ['61 seconds left rounds up', session({ lastTick: START + 25 * 60_000 - 61_000 }), '2分', '专注 · 还剩 1:01'],
    ['past its end never reads below zero', session({ lastTick: START + 26 * 60_000 }), '0分', '专注 · 还剩 0:00'],
    [
      'paused with 12:34 left',
      session({ lastTick: START + 12 * 60_000 + 26_000, pausedAt: START + 12 * 60_000 + 26_000 }),
      '暂停中',
      '专注 · 暂停中 · 还剩 12:34',
    ],
    ['a stopwatch after 90 s', session({ mode: 'stopwatch', plannedMs: null, lastTick: START + 90_000 }), '2分', '专注 · 已 1:30'],
    [
      'pauses do not count',
      session({ mode: 'stopwatch', plannedMs: null, lastTick: START + 10 * 60_000, pausedMs: 5 * 60_000 }),
      '5分',
      '专注 · 已 5:00',
    ],
  ])('%s', (_name, active, text, title) => {
    expect(focusBadge(active)).toEqual({ text, title });
  });
});

describe('FocusBadge', () => {
  beforeEach(() => {
    useFocus.setState({ records: [], active: null, breakAt: null, hydrated: true, readOnly: false });
    usePrefs.setState({ view: 'goals' });
  });

  it('shows nothing without a session or break', () => {
    render(<FocusBadge />);
    expect(screen.queryByTestId('focus-badge')).toBeNull();
  });

  it('follows the session and opens the focus page', () => {
    useFocus.setState({ active: session() });
    render(<FocusBadge />);
    const badge = screen.getByTestId('focus-badge');
    expect([badge.textContent, badge.title]).toEqual(['25分', '专注 · 还剩 25:00']);
    act(() => useFocus.setState({ active: session({ lastTick: START + 60_000, pausedAt: START + 60_000 }) }));
    expect(screen.getByTestId('focus-badge').textContent).toBe('暂停中');
    fireEvent.click(screen.getByTestId('focus-badge'));
    expect(usePrefs.getState().view).toBe('focus');
  });

  it('during a break shows "歇" counting down each second, and goes when the break ends', () => {
    vi.useFakeTimers();
    const now = START + 60_000;
    vi.setSystemTime(now);
    setClock(() => Date.now());
    useFocus.setState({ breakAt: START });
    render(<FocusBadge />);
    expect(screen.getByTestId('focus-badge').textContent).toBe('歇');
    expect(screen.getByTestId('focus-badge').title).toBe('休息中 4:00 · 到点这里会告诉你');
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByTestId('focus-badge').title).toBe('休息中 3:59 · 到点这里会告诉你');
    act(() => vi.advanceTimersByTime(240_000));
    expect(screen.queryByTestId('focus-badge')).toBeNull();
  });
});
