import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { event, local, todo } from './actions/testing';
import { setClock } from './clock';
import { ItemEditor } from './ItemEditor';
import type { ScheduleEvent, Todo } from './records';
import { useSchedule } from './useSchedule';

const NOW = new Date(2026, 2, 4, 9, 0);
let closed = 0;

function seed(events: ScheduleEvent[], todos: Todo[]) {
  useSchedule.setState({ events, todos, trash: [], slots: [], hydrated: true, readOnly: false });
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });

beforeEach(() => {
  setClock(NOW);
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
  closed = 0;
});
afterEach(() => {
  cleanup();
  setClock(null);
});

describe('ItemEditor', () => {
  it('saves a to-do\'s title, date and priority exactly, keeping its length', () => {
    const item = todo('i1', { title: '写周报', dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19), note: '旧' });
    seed([], [item]);
    render(<ItemEditor target={{ type: 'todo', item }} onClose={() => closed++} />);
    expect(screen.getByRole('dialog', { name: '编辑待办' })).toBeTruthy();
    type('标题', '  写月报 ');
    type('日期', '2026-03-06');
    fireEvent.click(screen.getByRole('button', { name: '高' }));
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(closed).toBe(1);
    expect(useSchedule.getState().todos[0]).toMatchObject({
      title: '写月报',
      dueAt: local(2026, 3, 6, 18),
      endAt: local(2026, 3, 6, 19),
      priority: 'high',
      note: '旧',
    });
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it('reads dates and clocks typed as text and picked from our own pickers, never the browser\'s inputs', () => {
    seed([], []);
    const item = event('new', { startAt: local(2026, 3, 4, 10), endAt: local(2026, 3, 4, 11) });
    render(<ItemEditor target={{ type: 'event', item }} isNew onClose={() => closed++} />);
    expect(['日期', '时刻', '结束时刻'].map((label) => field(label).type)).toEqual(['text', 'text', 'text']);
    // Text that reads as no date goes back to the field's value when the field is left.
    type('日期', '2026/02/30');
    fireEvent.blur(field('日期'));
    expect(field('日期').value).toBe('2026/03/04');
    fireEvent.click(field('日期'));
    fireEvent.click(document.querySelector('[data-date-pop] [data-day="2026-03-06"]')!);
    expect(field('日期').value).toBe('2026/03/06');
    expect(document.querySelector('[data-date-pop]')).toBeNull();
    // A short clock counts on Enter, and the same Enter saves with it.
    type('结束时刻', '11:15');
    type('时刻', '930');
    fireEvent.keyDown(field('时刻'), { key: 'Enter' });
    expect(closed).toBe(1);
    expect(useSchedule.getState().events[0]).toMatchObject({ startAt: local(2026, 3, 6, 9, 30), endAt: local(2026, 3, 6, 11, 15) });
  });

  it('saves a new event of 22:00 to 01:00 ending the next day, with an undo that removes it', () => {
    seed([], []);
    const item = event('new', { startAt: local(2026, 3, 4, 10), endAt: undefined });
    render(<ItemEditor target={{ type: 'event', item }} isNew onClose={() => closed++} />);
    type('标题', '夜班');
    type('时刻', '22:00');
    type('结束时刻', '01:00');
    type('线上链接', 'javascript:alert(1)');
    fireEvent.keyDown(field('标题'), { key: 'Enter' });
    const saved = useSchedule.getState().events[0];
    expect(saved).toMatchObject({ title: '夜班', startAt: local(2026, 3, 4, 22), endAt: local(2026, 3, 5, 1) });
    expect(saved.url).toBeUndefined();
    const toast = useToasts.getState().toasts.at(-1)!;
    expect(toast.text).toBe('已加:夜班  3月4日 22:00 → 3月5日 01:00');
    act(() => toast.actions!.find((a) => a.undo)!.onAction());
    expect(useSchedule.getState().events).toEqual([]);
  });

  it('keeps an untouched weekend event and a lead of 1440 when only the title changes', () => {
    const weekend = event('e1', { title: '露营', startAt: local(2026, 3, 6, 18), endAt: local(2026, 3, 8, 18), remindBeforeMin: 1440 });
    seed([weekend], []);
    render(<ItemEditor target={{ type: 'event', item: weekend }} onClose={() => closed++} />);
    expect((screen.getByLabelText('提醒') as HTMLSelectElement).value).toBe('1440');
    type('标题', '周末露营');
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(useSchedule.getState().events[0]).toMatchObject({ title: '周末露营', startAt: weekend.startAt, endAt: weekend.endAt, remindBeforeMin: 1440 });
    expect(useToasts.getState().toasts.at(-1)!.text).toBe('已改:周末露营  3月6日 18:00 → 3月8日 18:00');
  });

  it('keeps Enter and Escape of the repeat picker inside it; a preset drops the old custom rule', () => {
    const custom = event('e1', {
      startAt: local(2026, 3, 6, 18),
      repeat: 'custom',
      repeatCustom: { unit: 'week', every: 2, weekdays: [5], until: { kind: 'forever' } },
    });
    seed([custom], []);
    render(<ItemEditor target={{ type: 'event', item: custom }} onClose={() => closed++} />);
    fireEvent.click(screen.getByTestId('editor-repeat'));
    const picker = screen.getByTestId('repeat-picker');
    fireEvent.keyDown(picker, { key: 'Escape' });
    expect(screen.queryByTestId('repeat-picker')).toBeNull();
    expect(closed).toBe(0);

    fireEvent.click(screen.getByTestId('editor-repeat'));
    // No weekday chosen: "用这个" is off and Enter picks nothing, nor saves the editor.
    fireEvent.click(screen.getByRole('button', { name: '五' }));
    expect((screen.getByRole('button', { name: '用这个' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByTestId('repeat-picker'), { key: 'Enter' });
    expect(screen.getByTestId('repeat-picker')).toBeTruthy();
    expect(closed).toBe(0);

    fireEvent.click(screen.getByRole('button', { name: '每天' }));
    fireEvent.keyDown(screen.getByTestId('repeat-picker'), { key: 'Enter' });
    expect(screen.queryByTestId('repeat-picker')).toBeNull();
    expect(closed).toBe(0);
    expect(screen.getByTestId('editor-repeat').textContent).toBe('每天');
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    const saved = useSchedule.getState().events[0];
    expect(saved.repeat).toBe('daily');
    expect(saved.repeatCustom).toBeUndefined();
  });
});
