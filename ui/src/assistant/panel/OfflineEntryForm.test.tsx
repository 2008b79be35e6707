import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../../schedule/clock';
import { useSchedule } from '../../schedule/useSchedule';
import { setRepoForTests } from '../../storage/openRepo';
import { MemoryRepo } from '../../storage/testing';
import { resetToastsForTests, useToasts } from '../../undo/toasts';
import { OfflineEntryForm, offlineExplanation } from './OfflineEntryForm';

/** Thursday 17 December 2026, 10:00 in Shanghai. */
const NOW = new Date('2026-12-17T10:00:00+08:00');
const SEED = { title: '开会', startAt: new Date('2026-12-18T15:00:00+08:00').toISOString() };

beforeEach(() => {
  setClock(NOW);
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
  useSchedule.setState({ events: [], todos: [], trash: [], slots: [], hydrated: true, readOnly: false });
});

afterEach(async () => {
  cleanup();
  await useSchedule.getState().writesSettled();
  setRepoForTests(null);
  setClock(null);
});

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);

describe('offlineExplanation', () => {
  it.each([
    ['a sure time', undefined, '「12月18日 15:00」认得,是日程还是待办得你点一下。'],
    ['a guessed start', ['startAt'], '「12月18日」认得,几点是猜的 —— 看一眼时间,再点是日程还是待办。'],
    ['a guessed due time', ['dueAt'], '「12月18日」认得,几点是猜的 —— 看一眼时间,再点是日程还是待办。'],
    ['only the title guessed', ['title'], '「12月18日 15:00」认得,是日程还是待办得你点一下。'],
  ])('%s', (_name, ambiguous, text) => {
    expect(offlineExplanation({ ...SEED, ambiguous })).toBe(text);
  });
});

describe('OfflineEntryForm', () => {
  it('saves an event of one hour by default, then every control is disabled', () => {
    const onDone = vi.fn();
    render(<OfflineEntryForm initial={SEED} onDone={onDone} />);
    expect(screen.getByText('离线 · 本机只认出了时间')).toBeTruthy();
    expect(screen.getByText('开始')).toBeTruthy();
    fireEvent.click(button('保存'));

    const [event] = useSchedule.getState().events;
    expect(event).toMatchObject({
      title: '开会',
      startAt: '2026-12-18T07:00:00.000Z',
      endAt: '2026-12-18T08:00:00.000Z',
      source: { kind: 'chat', text: '开会', at: NOW.toISOString() },
    });
    expect(useSchedule.getState().todos).toEqual([]);
    expect(onDone).toHaveBeenCalledWith(event.id);
    expect(toastTexts()).toEqual(['已存下「开会」']);
    expect(button('已保存').disabled).toBe(true);
    for (const control of [...document.querySelectorAll('input, button')]) expect((control as HTMLInputElement).disabled).toBe(true);
    // The saved form's date and time open no picker.
    fireEvent.focus(screen.getByLabelText('日期'));
    fireEvent.focus(screen.getByLabelText('开始'));
    expect(document.querySelector('[data-date-pop], [data-time-pop]')).toBeNull();
    fireEvent.click(button('已保存'));
    expect(useSchedule.getState().events).toHaveLength(1);
  });

  it('saves a to-do due at the edited day and time under "截止", with a blank title as "未命名"', () => {
    render(<OfflineEntryForm initial={{ ...SEED, ambiguous: ['startAt'] }} />);
    expect(screen.getByText('· 猜的')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: '待办' }));
    expect(screen.getByText('截止')).toBeTruthy();
    fireEvent.change(screen.getByDisplayValue('开会'), { target: { value: '   ' } });
    fireEvent.change(screen.getByDisplayValue('2026/12/18'), { target: { value: '2026/12/19' } });
    fireEvent.change(screen.getByDisplayValue('15:00'), { target: { value: '09:30' } });
    fireEvent.click(button('保存'));

    expect(useSchedule.getState().events).toEqual([]);
    const [todo] = useSchedule.getState().todos;
    expect(todo).toMatchObject({ title: '未命名', dueAt: '2026-12-19T01:30:00.000Z', source: { kind: 'chat', text: '   ' } });
    expect(toastTexts()).toEqual(['已存下「未命名」']);
  });

  it('"提醒" saves an event like "日程", and an emptied time keeps the button off', () => {
    render(<OfflineEntryForm initial={SEED} />);
    fireEvent.click(screen.getByRole('radio', { name: '提醒' }));
    fireEvent.change(screen.getByDisplayValue('15:00'), { target: { value: '' } });
    expect(button('保存').disabled).toBe(true);
    fireEvent.change(screen.getByDisplayValue(''), { target: { value: '16:00' } });
    fireEvent.click(button('保存'));
    expect(useSchedule.getState().events[0]).toMatchObject({ startAt: '2026-12-18T08:00:00.000Z', endAt: '2026-12-18T09:00:00.000Z' });
  });
});
