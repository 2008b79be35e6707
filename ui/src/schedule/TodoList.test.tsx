import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { undoToolCard } from '../assistant/ports/undo';
import { useChat } from '../assistant';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { completePicked, deletePicked } from './batch';
import { setClock } from './clock';
import { usePicks } from './picks';
import type { Todo, TrashedTodo } from './records';
import { TodoList } from './TodoList';
import { quickAddTodo } from './TodoQuickAdd';
import { useSchedule } from './useSchedule';

const pushUiBatchAsBuilt = useChat.getState().pushUiBatch;

const scheduleWritesSettled = () => useSchedule.getState().writesSettled();

/** Thursday 17 December 2026, 10:00 in Shanghai. */
const NOW = new Date(2026, 11, 17, 10, 0);
const todo = (id: string, fields: Partial<Todo> = {}): Todo => ({ id, title: `待办${id}`, priority: 'mid', done: false, activity: [], ...fields });

let repo: MemoryRepo;

function seed(todos: Todo[], trash: TrashedTodo[] = []) {
  useSchedule.setState({ events: [], todos, trash, slots: [], hydrated: true, readOnly: false });
}

const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);
const lastToast = () => useToasts.getState().toasts.at(-1)!;
const press = (label: string) => act(() => lastToast().actions!.find((a) => a.label === label)!.onAction());

async function savedTodos(): Promise<Todo[]> {
  await scheduleWritesSettled();
  return JSON.parse(repo.data.get('todos') ?? '[]');
}

beforeEach(() => {
  setClock(NOW);
  repo = new MemoryRepo();
  setRepoForTests(repo);
  resetToastsForTests();
  usePicks.getState().clear();
  localStorage.clear();
});
afterEach(async () => {
  cleanup();
  // A change is saved after its frame: the save lands here, not in the next test's repository.
  await scheduleWritesSettled();
  setClock(null);
});

describe('quick add', () => {
  it('adds the line, and its undo takes it back; "恢复" puts the same record back', async () => {
    seed([]);
    expect(quickAddTodo('明天3点交周报')).toBe(true);
    const [added] = useSchedule.getState().todos;
    expect(added).toMatchObject({ title: '交周报', dueAt: new Date(2026, 11, 18, 15).toISOString(), source: { kind: 'manual' } });
    expect(lastToast()).toMatchObject({ text: '加好了 —— 12月18日 15:00 交周报', icon: 'check', ttl: 8000 });

    press('撤销');
    expect(useSchedule.getState().todos).toEqual([]);
    expect(lastToast().text).toBe('撤销了 —— 那条就当没加过');
    press('恢复');
    expect(useSchedule.getState().todos).toEqual([added]);
    expect(await savedTodos()).toEqual([JSON.parse(JSON.stringify(added))]);
  });

  it.each([
    ['整理书架', '加好了 —— 未安排 整理书架'],
    [':明天开会', '加好了 —— 12月18日 21:00 : 开会'],
  ])('says when %j has no time of its own', (line, text) => {
    seed([]);
    quickAddTodo(line);
    expect(toastTexts()).toContain(text);
  });

  it('refuses a line with only a time, and keeps the line while the schedule cannot be written', () => {
    seed([]);
    render(<TodoList />);
    const input = screen.getByTestId('todo-quick-add') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '明天3点' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(lastToast()).toMatchObject({ text: '这条只有时间,没说要做什么', icon: 'undo', ttl: 6000 });
    expect(input.value).toBe('明天3点');

    act(() => useSchedule.setState({ hydrated: false, readOnly: true }));
    fireEvent.change(input, { target: { value: '交周报' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(lastToast()).toMatchObject({ text: '读取本地数据失败,这次不会保存改动,请重启看看', icon: 'bell' });
    expect(toastTexts().some((t) => t.startsWith('加好了'))).toBe(false);
    expect(input.value).toBe('交周报');
  });
});

describe('batch actions on the picks', () => {
  it('completes only the open picked to-dos in one save, and one undo reopens them', async () => {
    seed([todo('a'), todo('b', { done: true, doneAt: NOW.toISOString() }), todo('c')]);
    for (const id of ['a', 'b', 'c']) usePicks.getState().toggle(id);
    repo.writes.length = 0;
    const pushUiBatch = vi.fn(() => []);
    useChat.setState({ pushUiBatch });
    expect(completePicked()).toBe(2);
    expect(lastToast().text).toBe('2 条标成完成了。');
    expect(pushUiBatch).toHaveBeenCalledWith('2 条标成完成了。', [
      { kind: 'todo', action: 'complete', title: '待办a', undo: { kind: 'todo', id: 'a', op: 'patch', patch: { done: false } } },
      { kind: 'todo', action: 'complete', title: '待办c', undo: { kind: 'todo', id: 'c', op: 'patch', patch: { done: false } } },
    ]);
    expect(usePicks.getState().picked).toEqual([]);
    const saved = await savedTodos();
    expect(saved.map((t) => [t.id, t.done])).toEqual([['a', true], ['b', true], ['c', true]]);
    expect(repo.writes.filter(([key]) => key === 'todos')).toHaveLength(1);

    press('撤销');
    expect(useSchedule.getState().todos.map((t) => t.done)).toEqual([false, true, false]);
  });

  it("has the toast's undo mark the batch's cards, so a card's 撤销 cannot undo again", () => {
    seed([todo('a'), todo('c')]);
    useChat.setState({ pushUiBatch: pushUiBatchAsBuilt, sessions: [{ id: 's1', title: '', messages: [], updatedAt: 0 }], activeId: 's1' });
    usePicks.getState().toggle('a');
    usePicks.getState().toggle('c');
    expect(completePicked()).toBe(2);
    const cards = () => useChat.getState().sessions[0].messages.filter((m) => m.tool);
    expect(cards().map((m) => m.tool?.undone)).toEqual([undefined, undefined]);
    press('撤销');
    expect(useSchedule.getState().todos.map((t) => t.done)).toEqual([false, false]);
    expect(cards().map((m) => m.tool?.undone)).toEqual([true, true]);
    useSchedule.getState().updateTodo('a', { done: true });
    const [first] = cards();
    expect(undoToolCard(first.id, first.tool!.display!.undo!)).toBe(false);
    expect(useSchedule.getState().todos.find((t) => t.id === 'a')?.done).toBe(true);
  });

  it('moves the picked to-dos to the trash in one save; one undo restores them all', async () => {
    seed([todo('a'), todo('b'), todo('c')]);
    usePicks.getState().toggle('c');
    usePicks.getState().toggle('a');
    repo.writes.length = 0;
    expect(deletePicked()).toBe(2);
    expect(lastToast().text).toBe('删了 2 条 —— 都在垃圾箱里,要彻底删就去那儿清空。');
    expect(useSchedule.getState().todos.map((t) => t.id)).toEqual(['b']);
    expect(useSchedule.getState().trash.map((t) => t.id).sort()).toEqual(['a', 'c']);
    await scheduleWritesSettled();
    expect(repo.writes.filter(([key]) => key === 'trash')).toHaveLength(1);
    press('撤销');
    expect(useSchedule.getState().todos.map((t) => t.id).sort()).toEqual(['a', 'b', 'c']);
  });

  it('does nothing and reports nothing without picks', () => {
    seed([todo('a')]);
    expect(completePicked()).toBe(0);
    expect(deletePicked()).toBe(0);
    expect(toastTexts()).toEqual([]);
  });
});

describe('TodoList', () => {
  it('shows the buckets with their counts and the progress line, collapsing done and trash at first', () => {
    seed([todo('a'), todo('b', { stage: 'doing' }), todo('c', { done: true })], [{ ...todo('t'), deletedAt: NOW.toISOString() }]);
    const { container } = render(<TodoList />);
    expect(screen.getByTestId('todo-progress').textContent).toBe('1 / 3 已完成');
    const headers = [...container.querySelectorAll('[data-bucket-header]')].map((h) => [h.textContent, h.getAttribute('aria-expanded')]);
    expect(headers).toEqual([
      ['收集箱1', 'true'],
      ['等待中0', 'true'],
      ['进行中1', 'true'],
      ['已完成1', 'false'],
      ['垃圾箱1', 'false'],
    ]);
    expect([...container.querySelectorAll('[data-row]')].map((r) => r.getAttribute('data-row'))).toEqual(['a', 'b']);
  });

  it('walks the rows with the arrow keys, extends with Shift, deletes the picks, and Escape clears', () => {
    seed([todo('a'), todo('b'), todo('c')]);
    render(<TodoList />);
    fireEvent.keyDown(window, { key: 'ArrowDown', shiftKey: true });
    expect(usePicks.getState().picked).toEqual(['a']);
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(usePicks.getState()).toMatchObject({ picked: [], cursor: 'b' });
    fireEvent.keyDown(window, { key: 'ArrowDown', shiftKey: true });
    expect(screen.getByTestId('pickbar-n').textContent).toBe('2');
    expect(screen.getByTestId('pickbar').textContent).toContain('已选 2 条');
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(usePicks.getState().cursor).toBe('c');
    fireEvent.keyDown(window, { key: 'ArrowUp', shiftKey: true });
    expect(usePicks.getState().picked).toEqual(['b', 'c']);
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(useSchedule.getState().todos.map((t) => t.id)).toEqual(['a']);
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(usePicks.getState()).toMatchObject({ picked: [], cursor: null });
  });

  it('keeps Delete away from the list while a dialog is open or the focus is in a field', () => {
    seed([todo('a'), todo('b')]);
    render(<TodoList />);
    act(() => usePicks.getState().toggle('a'));
    const dialog = document.createElement('div');
    dialog.setAttribute('data-modal', '');
    document.body.appendChild(dialog);
    fireEvent.keyDown(window, { key: 'Delete' });
    dialog.remove();
    fireEvent.keyDown(screen.getByTestId('todo-quick-add'), { key: 'Delete' });
    expect(useSchedule.getState().todos).toHaveLength(2);
  });

  it('drops the rows of a bucket from the picks when it collapses, and remembers the collapse', () => {
    seed([todo('a'), todo('b', { stage: 'doing' }), todo('c', { stage: 'doing' })]);
    const { container } = render(<TodoList />);
    for (const id of ['a', 'b', 'c']) act(() => usePicks.getState().toggle(id));
    fireEvent.click(container.querySelector('[data-bucket-header="doing"]')!);
    expect(usePicks.getState().picked).toEqual(['a']);
    expect(JSON.parse(localStorage.getItem('nolt:todoCollapsed')!)).toEqual({ done: true, trash: true, doing: true });
  });
});

describe('the manual order', () => {
  const at = (h: number) => new Date(2026, 11, 18, h).toISOString();
  const shown = () => [...useSchedule.getState().todos].sort((x, y) => (x.manualRank ?? 99) - (y.manualRank ?? 99)).map((t) => t.id);

  it.each<[string, string | null, string[]]>([
    ['between the two it was dropped between', 'B', ['A', 'C', 'B']],
    ['before the first', 'A', ['C', 'A', 'B']],
    ['at the end', null, ['A', 'B', 'C']],
  ])('ranks the bucket in the shown order: C lands %s', async (_, beforeId, order) => {
    // Stored newest first, shown by due time: A 09:00, B 10:00, then C without a time.
    seed([todo('C'), todo('B', { dueAt: at(10) }), todo('A', { dueAt: at(9) }), todo('D', { stage: 'doing', manualRank: 5 })]);
    useSchedule.getState().reorderTodo('C', beforeId);
    expect(shown().filter((id) => id !== 'D')).toEqual(order);
    expect(useSchedule.getState().todos.find((t) => t.id === 'D')?.manualRank).toBe(5);
    const saved = await savedTodos();
    expect(saved.map((t) => t.id)).toEqual(['C', 'B', 'A', 'D']);
  });
});
