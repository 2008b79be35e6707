import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import dayjs from 'dayjs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyWeekStart } from '../prefs/weekStart';
import { AnchoredPopover } from './AnchoredPopover';
import { placePopover } from './anchored';
import { monthGridDays, monthGridRows, pickHour, pickMinute, weekdayHeads } from './calendar';
import { Card } from './Card';
import { Dropdown } from './Dropdown';
import { Halo } from './Halo';
import { isSubmitEnter, isSubmitEnterSimple } from './keys';
import { MonthPicker } from './MonthPicker';
import { ProgressBar } from './ProgressBar';
import { TimePickerToggle } from './TimeColumns';
import { Toggle } from './Toggle';

afterEach(() => {
  cleanup();
  applyWeekStart(1);
  vi.restoreAllMocks();
});

describe('Enter tests', () => {
  it.each([
    ['plain Enter', { key: 'Enter', shiftKey: false }, true, true],
    ['Shift+Enter', { key: 'Enter', shiftKey: true }, false, false],
    ['Enter confirming a candidate (composing)', { key: 'Enter', shiftKey: false, nativeEvent: { isComposing: true } }, false, false],
    ['Enter with key code 229', { key: 'Enter', shiftKey: false, keyCode: 229 }, false, true],
    ['Enter with native key code 229', { key: 'Enter', shiftKey: false, nativeEvent: { keyCode: 229 } }, false, true],
    ['Enter with the event composing', { key: 'Enter', shiftKey: false, isComposing: true }, false, true],
    ['another key', { key: 'a', shiftKey: false }, false, false],
  ])('%s', (_name, event, submit, simple) => {
    expect(isSubmitEnter(event)).toBe(submit);
    expect(isSubmitEnterSimple(event)).toBe(simple);
  });
});

describe('placePopover', () => {
  const viewport = { width: 1000, height: 700 };
  const size = { width: 300, height: 200 };
  it.each([
    ['below the anchor with room', { left: 100, top: 100, bottom: 130 }, { left: 100, top: 136 }],
    ['flipped above near the bottom edge', { left: 100, top: 600, bottom: 630 }, { left: 100, top: 394 }],
    ['kept 8 px from the right edge', { left: 900, top: 100, bottom: 130 }, { left: 692, top: 136 }],
    ['kept 8 px from the left edge', { left: -40, top: 100, bottom: 130 }, { left: 8, top: 136 }],
    ['kept 8 px from the top when it fits neither way', { left: 0, top: 150, bottom: 560 }, { left: 8, top: 8 }],
  ])('%s', (_name, anchor, expected) => {
    expect(placePopover(anchor, size, viewport)).toEqual(expected);
  });
});

describe('month grid', () => {
  it.each([
    // March 2026 starts on a Sunday: with Monday first the grid starts on 23 February, six rows.
    ['2026-03-01', 1, '2026-02-23', 6],
    // February 2027 starts on a Monday: four weeks of its own plus one row of March.
    ['2027-02-01', 1, '2027-02-01', 5],
    ['2026-03-01', 0, '2026-03-01', 5],
    ['2026-08-01', 0, '2026-07-26', 6],
  ])('%s with week start %i begins on %s and shows %i rows', (month, weekStart, first, rows) => {
    applyWeekStart(weekStart);
    const m = dayjs(month);
    const days = monthGridDays(m);
    expect(days[0].format('YYYY-MM-DD')).toBe(first);
    expect(days.at(-1)!.diff(days[0], 'day')).toBe(41);
    expect(monthGridRows(m)).toBe(rows);
  });

  it('heads the weekdays without "周", from the week start', () => {
    applyWeekStart(1);
    expect(weekdayHeads(dayjs('2026-03-01'))).toEqual(['一', '二', '三', '四', '五', '六', '日']);
    applyWeekStart(0);
    expect(weekdayHeads(dayjs('2026-03-01'))).toEqual(['日', '一', '二', '三', '四', '五', '六']);
  });

  it('shows the month, moves with the arrows and picks a day key', () => {
    const onPick = vi.fn();
    render(<MonthPicker value="2026-03-18" onPick={onPick} />);
    expect(screen.getByText('2026 年 3 月')).toBeTruthy();
    expect(document.querySelector('[data-day="2026-03-18"]')!.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByTitle('下个月'));
    expect(screen.getByText('2026 年 4 月')).toBeTruthy();
    fireEvent.click(document.querySelector('[data-day="2026-04-09"]')!);
    expect(onPick).toHaveBeenCalledWith('2026-04-09');
  });

  it('with a month from the caller, the arrows ask the caller to change it', () => {
    const onMonthChange = vi.fn();
    render(<MonthPicker value="" onPick={() => undefined} month={dayjs('2026-01-15')} onMonthChange={onMonthChange} />);
    fireEvent.click(screen.getByTitle('上个月'));
    expect(onMonthChange.mock.calls[0][0].format('YYYY-MM-DD')).toBe('2025-12-01');
    expect(screen.getByText('2026 年 1 月')).toBeTruthy();
  });
});

describe('time columns', () => {
  it.each([
    ['', 'minute', 30, '09:30'],
    ['', 'hour', 14, '14:00'],
    ['08:45', 'hour', 7, '07:45'],
    ['08:45', 'minute', 5, '08:05'],
  ])('from %j picking %s %i gives %s', (value, column, n, expected) => {
    expect(column === 'hour' ? pickHour(value, n) : pickMinute(value, n)).toBe(expected);
  });

  it('the toggle shows "不定时刻" for no time, opens the columns and picks', () => {
    const onPick = vi.fn();
    const { rerender } = render(<TimePickerToggle value="" onPick={onPick} />);
    const toggle = document.querySelector('[data-time-seg-toggle]')!;
    expect(toggle.textContent).toContain('不定时刻');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    const columns = document.querySelector('[data-timepicker="columns"]')!;
    fireEvent.click(Array.from(columns.querySelectorAll('button')).find((b) => b.textContent === '30' && b.closest('div')!.parentElement!.textContent!.startsWith('分'))!);
    expect(onPick).toHaveBeenCalledWith('09:30');
    rerender(<TimePickerToggle value="14:30" onPick={onPick} />);
    expect(toggle.textContent).toContain('14:30');
  });
});

describe('widgets', () => {
  it('Toggle reports its state and flips it', () => {
    const onChange = vi.fn();
    render(<Toggle on={false} onChange={onChange} />);
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it('a disabled Toggle does not change', () => {
    const onChange = vi.fn();
    render(<Toggle on onChange={onChange} disabled />);
    fireEvent.click(screen.getByRole('button'));
    expect(onChange).not.toHaveBeenCalled();
  });

  it('a clickable Card is a button and Enter on the card itself presses it, not Enter on a child', () => {
    const onClick = vi.fn();
    const onKeyDown = vi.fn();
    render(
      <Card onClick={onClick} onKeyDown={onKeyDown}>
        <input aria-label="child" />
      </Card>,
    );
    const card = screen.getByRole('button');
    expect(card.tabIndex).toBe(0);
    fireEvent.keyDown(screen.getByLabelText('child'), { key: 'Enter' });
    expect(onClick).not.toHaveBeenCalled();
    fireEvent.keyDown(card, { key: 'Enter' });
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onKeyDown).toHaveBeenCalledTimes(2);
  });

  it.each([
    [-1, '33.33'],
    [150, '100'],
    [-0, '0'],
    [42, '42'],
  ])('ProgressBar %d fills %s%%', (percent, width) => {
    render(<ProgressBar percent={percent} />);
    const bar = document.querySelector<HTMLElement>('[data-bar]')!;
    expect(parseFloat(bar.style.width).toFixed(2)).toBe(parseFloat(width).toFixed(2));
    expect(bar.className.includes('animate-pulse')).toBe(percent < 0);
  });

  it('Dropdown shows the matching label or the value itself, picks, and closes on Escape without passing it on', () => {
    const onPick = vi.fn();
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    const options = [
      { v: 1, label: '周一' },
      { v: 0, label: '周日' },
    ];
    const { rerender } = render(<Dropdown value={7} options={options} onPick={onPick} />);
    expect(screen.getByRole('button').textContent).toBe('7');
    rerender(<Dropdown value={1} options={options} onPick={onPick} />);
    fireEvent.click(screen.getAllByRole('button')[0]);
    fireEvent.click(screen.getByText('周日'));
    expect(onPick).toHaveBeenCalledWith(0);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getAllByRole('button')[0]);
    // The open list holds the focus on the current option; the key goes where the focus is.
    expect(document.activeElement?.textContent).toBe('周一');
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    fireEvent.click(screen.getAllByRole('button')[0]);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
    window.removeEventListener('keydown', outer);
  });

  it('AnchoredPopover closes on a press outside and on Escape, but not on its anchor or inside', () => {
    const onClose = vi.fn();
    render(
      <div>
        <button id="anchor">锚</button>
        <button id="elsewhere">别处</button>
        <AnchoredPopover anchorSel="#anchor" onClose={onClose} width={240}>
          <span>内容</span>
        </AnchoredPopover>
      </div>,
    );
    const pop = document.querySelector<HTMLElement>('[data-anchored-pop]')!;
    expect(pop.parentElement).toBe(document.body);
    expect(pop.style.width).toBe('240px');
    fireEvent.pointerDown(document.getElementById('anchor')!);
    fireEvent.pointerDown(screen.getByText('内容'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.getElementById('elsewhere')!);
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('Halo carries its state and the three layers in order', () => {
    render(<Halo state="thinking" size={48} />);
    const halo = document.querySelector<HTMLElement>('.halo')!;
    expect(halo.getAttribute('aria-hidden')).toBe('true');
    expect(halo.dataset.state).toBe('thinking');
    expect(halo.style.width).toBe('48px');
    expect(Array.from(halo.children).map((c) => c.className)).toEqual(['halo-glow', 'halo-core', 'halo-ring']);
  });
});
