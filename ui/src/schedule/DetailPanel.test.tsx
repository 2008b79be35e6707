import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { platform } from '../platform';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { event, local, todo } from './actions/testing';
import { setClock } from './clock';
import { DetailPanel } from './DetailPanel';
import type { ScheduleEvent, Todo, TrashedTodo } from './records';
import { useSchedule } from './useSchedule';

const NOW = new Date(2026, 2, 4, 14, 20);
const TODAY = '2026-03-04';

function seed(events: ScheduleEvent[], todos: Todo[], trash: TrashedTodo[] = []) {
  useSchedule.setState({ events, todos, trash, slots: [], hydrated: true, readOnly: false });
}

const lastToast = () => useToasts.getState().toasts.at(-1)!;

beforeEach(() => {
  setClock(NOW);
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
});
afterEach(() => {
  cleanup();
  setClock(null);
  vi.restoreAllMocks();
});

describe('DetailPanel', () => {
  it('shows a notice for an item that is gone', () => {
    seed([], []);
    const onClose = vi.fn();
    render(<DetailPanel sel={{ kind: 'event', id: 'e9' }} day={TODAY} onClose={onClose} />);
    expect(screen.getByText('这条已经不在了')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalled();
  });

  it('shows a running meeting with its minutes left, and opens only a web link', () => {
    const open = vi.spyOn(platform, 'openExternal').mockResolvedValue();
    seed([event('e1', { startAt: local(2026, 3, 4, 14), endAt: local(2026, 3, 4, 15, 30), url: 'https://meeting.tencent.com/dm/x' }), event('e2', { url: 'javascript:alert(1)' })], []);
    render(<DetailPanel sel={{ kind: 'event', id: 'e1' }} day={TODAY} onClose={() => {}} />);
    expect(screen.getByTestId('detail-pills').textContent).toBe('进行中还剩 70 分钟');
    expect(screen.getByTestId('detail-event-time').textContent).toBe('今天 14:00 – 15:30 · 1.5 小时');
    fireEvent.click(screen.getByTestId('event-join'));
    expect(screen.getByTestId('event-join').textContent).toBe('进入会议');
    expect(open).toHaveBeenCalledWith('https://meeting.tencent.com/dm/x');
    cleanup();
    render(<DetailPanel sel={{ kind: 'event', id: 'e2' }} day={TODAY} onClose={() => {}} />);
    expect(screen.queryByTestId('event-join')).toBeNull();
    expect(screen.getByTestId('event-url-plain').textContent).toBe('javascript:alert(1)');
  });

  it('"稍后 10 分钟" on a series moves its start, and the undo puts the stored start back exactly', () => {
    const startAt = '2026-03-02T06:00:00.000Z'; // Monday 14:00 in Shanghai, daily
    seed([event('e1', { startAt, endAt: '2026-03-02T07:00:00.000Z', repeat: 'daily' })], []);
    render(<DetailPanel sel={{ kind: 'event', id: 'e1', day: TODAY }} day={TODAY} onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '更多' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '稍后 10 分钟' }));
    expect(useSchedule.getState().events[0]).toMatchObject({ startAt: local(2026, 3, 4, 14, 10), endAt: local(2026, 3, 4, 15, 10) });
    act(() => lastToast().actions!.find((a) => a.undo)!.onAction());
    expect(useSchedule.getState().events[0]).toMatchObject({ startAt, endAt: '2026-03-02T07:00:00.000Z' });
  });

  it('restores a title left blank, also when the panel goes away while it is blank', () => {
    seed([], [todo('i1', { title: '买菜' })]);
    const { unmount } = render(<DetailPanel sel={{ kind: 'todo', id: 'i1' }} day={TODAY} onClose={() => {}} />);
    const title = screen.getByTestId('detail-title') as HTMLInputElement;
    fireEvent.focus(title);
    fireEvent.change(title, { target: { value: '买菜和水果' } });
    expect(useSchedule.getState().todos[0].title).toBe('买菜和水果');
    fireEvent.blur(title);
    expect(lastToast().text).toBe('标题改成「买菜和水果」');
    act(() => lastToast().actions!.find((a) => a.undo)!.onAction());
    expect(useSchedule.getState().todos[0].title).toBe('买菜');

    fireEvent.focus(title);
    fireEvent.change(title, { target: { value: '  ' } });
    unmount();
    expect(useSchedule.getState().todos[0].title).toBe('买菜');
    expect(lastToast().text).toBe('标题不能为空,已还原');
  });

  it('shows a trashed to-do with its banner; the purge asks first', () => {
    seed([], [], [{ ...todo('i9', { title: '旧的' }), deletedAt: local(2026, 3, 1) }]);
    const onClose = vi.fn();
    render(<DetailPanel sel={{ kind: 'todo', id: 'i9' }} day={TODAY} onClose={onClose} />);
    expect(screen.getByTestId('trash-banner').textContent).toContain('已删除 · 在垃圾箱里等你处理');
    fireEvent.click(screen.getByRole('button', { name: '更多' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '从垃圾箱里删掉' }));
    expect(screen.getByTestId('purge-confirm').textContent).toContain('把「旧的」从垃圾箱里删掉 —— 这一步不能撤销,应用里就找不回来了。');
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(screen.getByTestId('trash-banner')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '更多' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '从垃圾箱里删掉' }));
    fireEvent.click(screen.getByTestId('purge-go'));
    expect(useSchedule.getState().trash).toEqual([]);
    expect(onClose).toHaveBeenCalled();
  });
});
