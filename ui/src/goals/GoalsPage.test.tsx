import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../prefs';
import { setClock } from '../schedule/clock';
import type { Todo } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import type { Goal } from './goals';
import { GoalsPage } from './GoalsPage';
import { useGoals } from './useGoals';

function goal(id: string, fields: Partial<Goal> = {}): Goal {
  return { id, title: `目标${id}`, targetNote: '做到就算', createdAt: '2025-01-01T00:00:00.000Z', ...fields };
}
const todo = (id: string, fields: Partial<Todo> = {}): Todo => ({ id, title: `待办${id}`, priority: 'mid', done: false, activity: [], ...fields });

function seed(goals: Goal[], todos: Todo[] = [], goalTrash: Goal[] = []) {
  useGoals.setState({ goals, goalTrash, habits: [], habitTrash: [], hydrated: true, readOnly: false, habitDraft: null });
  useSchedule.setState({ events: [], todos, trash: [], slots: [], hydrated: true, readOnly: false });
}

const lastToast = () => useToasts.getState().toasts.at(-1)!;
const card = (id: string) => document.querySelector(`[data-goal-card="${id}"]`) as HTMLElement;
const section = (title: string) => document.querySelector(`[data-goal-section="${title}"]`);
const cardIds = (title: string) => [...(section(title)?.querySelectorAll('[data-goal-card]') ?? [])].map((el) => el.getAttribute('data-goal-card'));

beforeEach(() => {
  setClock(new Date(2025, 2, 5, 10, 0));
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
  usePrefs.setState({ view: 'goals' });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setClock(null);
  vi.restoreAllMocks();
});

describe('GoalsPage', () => {
  it('a goal record it cannot draw becomes its label and "删除"; the other cards still draw', () => {
    const broken = { ...goal('gx'), title: { zh: '跑步' } } as unknown as Goal;
    seed([goal('g1'), broken, goal('g2')]);
    render(<GoalsPage />);
    expect(card('g1')).toBeTruthy();
    expect(card('g2')).toBeTruthy();
    const fallback = document.querySelector('[data-broken-goal="gx"]') as HTMLElement;
    expect(fallback.textContent).toContain('一条读不出来的记录(id gx');
    fireEvent.click(fallback.querySelector('button')!);
    expect(useGoals.getState().goalTrash.map((g) => g.id)).toEqual(['gx']);
  });

  it('linked to-dos fill the ring; completing the last one moves the goal to 已达成 without "撤回"', () => {
    seed([goal('g1')], [todo('t1', { goalId: 'g1', done: true }), todo('t2', { goalId: 'g1' })]);
    render(<GoalsPage />);
    expect(screen.getByTestId('goal-ring-arc').getAttribute('data-ratio')).toBe('0.5');
    expect(card('g1').textContent).toContain('1/2 件');
    fireEvent.click(document.querySelector('[data-goal-todo-box="t2"]')!);
    expect(cardIds('已达成')).toEqual(['g1']);
    expect(screen.getByTestId('goal-done-line-g1').textContent).toBe('已达成 · 关联的都完成了');
    expect(screen.queryByTestId('goal-unmark-g1')).toBeNull();
    expect(screen.getByTestId('goal-count').textContent).toBe('0 个在追 · 1 个达成');
  });

  it('marking reached shows "撤回", which brings it back to 进行中', () => {
    seed([goal('g1')]);
    render(<GoalsPage />);
    fireEvent.click(screen.getByTestId('goal-mark-g1'));
    expect(screen.getByTestId('goal-done-line-g1').textContent).toContain('你标的');
    fireEvent.click(screen.getByTestId('goal-unmark-g1'));
    expect(cardIds('进行中')).toEqual(['g1']);
    expect(useGoals.getState().goals[0].doneAt).toBeUndefined();
  });

  it.each([
    ['2025-03-02', 'over', '3月2日3 天前就该完成'],
    ['2025-03-05', 'today', '3月5日今天到期'],
    ['2025-03-09', 'near', '3月9日还有 4 天'],
  ])('deadline %s tints %s', (targetAt, tone, text) => {
    seed([goal('g1', { targetAt })]);
    render(<GoalsPage />);
    expect(card('g1').getAttribute('data-tone')).toBe(tone);
    expect(screen.getByTestId('goal-due-g1').textContent).toBe(text);
  });

  it('a title alone gives the no-target toast and keeps the form; a picked day creates it', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 5, 10, 0));
    seed([]);
    render(<GoalsPage />);
    fireEvent.click(screen.getByTestId('goal-new'));
    fireEvent.change(screen.getByPlaceholderText('想达成什么?'), { target: { value: ' 跑半马 ' } });
    fireEvent.click(screen.getByText('建'));
    expect(lastToast()).toMatchObject({ text: '再给一个「怎么算做到了」—— 期限,或者一句达成判定', icon: 'bell', ttl: 8000 });
    expect(screen.getByTestId('goal-form')).toBeTruthy();
    fireEvent.click(screen.getByTestId('goal-due-btn'));
    fireEvent.click(screen.getByTestId('goal-due-cal').querySelector('[data-day="2025-03-20"]')!);
    expect(screen.getByTestId('goal-due-btn').textContent).toBe('3月20日 · 还有 15 天');
    fireEvent.click(screen.getByText('建'));
    expect(useGoals.getState().goals).toMatchObject([{ title: '跑半马', targetAt: '2025-03-20' }]);
    expect(lastToast().text).toBe('「跑半马」建好了');
    expect(screen.queryByTestId('goal-form')).toBeNull();
    vi.useRealTimers();
  });

  it('"两样都说不出?那多半是个习惯" hands the title to the habits page', () => {
    seed([]);
    render(<GoalsPage />);
    fireEvent.click(screen.getByTestId('goal-new'));
    fireEvent.change(screen.getByPlaceholderText('想达成什么?'), { target: { value: ' 早起 ' } });
    fireEvent.click(screen.getByTestId('goal-to-habit'));
    expect(useGoals.getState().habitDraft).toBe('早起');
    expect(usePrefs.getState().view).toBe('habits');
  });

  it('a typed family emoji is picked whole', () => {
    seed([goal('g1')]);
    render(<GoalsPage />);
    fireEvent.click(screen.getByTestId('goal-emoji-g1'));
    const field = screen.getByTestId('emoji-custom');
    fireEvent.change(field, { target: { value: '👨‍👩‍👧‍👦 家' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(useGoals.getState().goals[0].emoji).toBe('👨‍👩‍👧‍👦');
  });

  it('attaching links an open, unlinked to-do; unlinking keeps the to-do', () => {
    seed([goal('g1'), goal('g2')], [todo('t1'), todo('t2', { goalId: 'g2' }), todo('t3', { done: true })]);
    render(<GoalsPage />);
    fireEvent.click(screen.getByTestId('goal-attach-g1'));
    expect([...document.querySelectorAll('[data-pick-todo]')].map((el) => el.getAttribute('data-pick-todo'))).toEqual(['t1']);
    fireEvent.click(document.querySelector('[data-pick-todo="t1"]')!);
    expect(useSchedule.getState().todos.find((t) => t.id === 't1')!.goalId).toBe('g1');
    fireEvent.click(card('g1').querySelector('[title="取消挂到这个目标(待办本身不删)"]')!);
    expect(useSchedule.getState().todos.find((t) => t.id === 't1')).toMatchObject({ id: 't1' });
    expect(useSchedule.getState().todos.find((t) => t.id === 't1')!.goalId).toBeUndefined();
  });

  it('the trash group stays hidden until a goal is deleted; "恢复" brings it back', () => {
    seed([goal('g1')]);
    render(<GoalsPage />);
    expect(screen.queryByTestId('trash-group')).toBeNull();
    fireEvent.click(screen.getByText('删除'));
    expect(screen.getByTestId('trash-group')).toBeTruthy();
    fireEvent.click(screen.getByTestId('trash-toggle'));
    fireEvent.click(screen.getByTestId('trash-restore'));
    expect(cardIds('进行中')).toEqual(['g1']);
    expect(screen.queryByTestId('trash-group')).toBeNull();
  });
});
