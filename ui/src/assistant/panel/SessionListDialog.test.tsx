import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useMemory } from '../../memory/useMemory';
import { setClock } from '../../schedule/clock';
import { setRepoForTests } from '../../storage/openRepo';
import { MemoryRepo } from '../../storage/testing';
import { resetToastsForTests, useToasts } from '../../undo/toasts';
import type { ChatSession } from '../records/chatRecords';
import { groupByDay, searchSessions, timeLabel } from './sessionList';
import { SessionListDialog } from './SessionListDialog';
import { useChat } from '..';

/** Thursday 5 March 2026, 10:00 in Shanghai. */
const NOW = new Date(2026, 2, 5, 10, 0).getTime();
const at = (d: number, h: number, m = 0) => new Date(2026, 2, d, h, m).getTime();
const session = (id: string, title: string, updatedAt?: number, texts: string[] = []): ChatSession => ({
  id,
  title,
  ...(updatedAt === undefined ? {} : { updatedAt }),
  messages: texts.map((text, i) => ({ id: `${id}-${i}`, role: 'user' as const, text })),
});

beforeEach(() => {
  setClock(NOW);
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
});
afterEach(() => {
  cleanup();
  setClock(null);
});

describe('day groups and time labels', () => {
  it.each([
    [at(4, 23, 59), '昨天', '昨天 23:59'],
    [at(5, 0, 0), '今天', '00:00'],
    [at(5, 9, 30), '今天', '09:30'],
    [at(4, 0, 0), '昨天', '昨天 00:00'],
    [at(3, 23, 59), '更早', '3月3日'],
    [undefined, '更早', ''],
  ])('updated at %s: %s, %j', (updatedAt, group, label) => {
    expect(groupByDay([session('a', 'x', updatedAt)], NOW)[0].label).toBe(group);
    expect(timeLabel(updatedAt, NOW)).toBe(label);
  });

  it('sorts dated sessions newest first and puts undated ones at the end of 更早, in store order', () => {
    const list = [session('u1', '', undefined), session('old', '', at(1, 9)), session('y', '', at(4, 8)), session('t', '', at(5, 8)), session('u2', '', undefined), session('older', '', at(2, 9))];
    expect(groupByDay(list, NOW).map((g) => [g.label, g.sessions.map((s) => s.id)])).toEqual([
      ['今天', ['t']],
      ['昨天', ['y']],
      ['更早', ['older', 'old', 'u1', 'u2']],
    ]);
  });
});

describe('search', () => {
  const sessions = [session('a', 'Weekly 周会', at(5, 9), ['和 Alice 对稿']), session('b', '旅行', at(4, 9), ['订去杭州的票']), { ...session('c', '归档的', at(5, 8), ['杭州']), archived: true }];
  const facts = [
    { id: 'm1', text: 'Alice 是设计师', createdAt: '2026-03-01T00:00:00Z' },
    { id: 'm2', text: '住在杭州', createdAt: '2026-03-01T00:00:00Z' },
  ];

  it.each([
    ['', ['a', 'b'], []],
    ['weekly', ['a'], []],
    ['杭州', ['b'], ['m2']],
    // Facts are compared in lower case as well as the search.
    ['ALICE', ['a'], ['m1']],
    ['设计师', [], ['m1']],
    ['没有的词', [], []],
  ])('%j finds sessions %j and facts %j', (q, ids, factIds) => {
    const found = searchSessions(sessions, facts, q);
    expect(found.sessions.map((s) => s.id)).toEqual(ids);
    expect(found.facts.map((f) => f.id)).toEqual(factIds);
  });
});

describe('SessionListDialog', () => {
  beforeEach(() => {
    useChat.setState({
      sessions: [session('101', '周会', at(5, 9), ['明天开会']), session('102', '', at(4, 23, 59), []), session('103', '旅行', undefined, ['订票'])],
      activeId: '101',
      hydrated: true,
    });
    useMemory.setState({ facts: [{ id: 'm1', text: '住在杭州', createdAt: '2026-03-01T00:00:00Z' }], hydrated: true });
  });

  const toasts = () => useToasts.getState().toasts.map((t) => t.text);

  it('lists the groups with labels, previews and the count', () => {
    render(<SessionListDialog onClose={() => undefined} />);
    const dialog = screen.getByRole('dialog', { name: '会话列表' });
    expect(within(dialog).getAllByTestId('session-group').map((g) => g.textContent)).toEqual([
      '今天周会09:00明天开会',
      '昨天未命名会话昨天 23:59还没有消息',
      '更早旅行订票',
    ]);
    expect(dialog.textContent).toContain('对话3');
  });

  it('shows the fact heading and the miss line for a search', () => {
    render(<SessionListDialog onClose={() => undefined} />);
    fireEvent.change(screen.getByLabelText('搜索对话与记忆'), { target: { value: '杭州' } });
    expect(screen.getByTestId('fact-hits').textContent).toBe('记忆 · 1 条住在杭州');
    fireEvent.change(screen.getByLabelText('搜索对话与记忆'), { target: { value: ' 火星 ' } });
    expect(screen.getByText('没有命中「火星」的对话或记忆。')).toBeTruthy();
  });

  it('archives with an undo toast, and deletes the active session with two toasts', () => {
    render(<SessionListDialog onClose={() => undefined} />);
    fireEvent.click(screen.getByLabelText('会话「旅行」的更多操作'));
    fireEvent.click(screen.getByText('归档'));
    expect(useChat.getState().sessions.find((s) => s.id === '103')?.archived).toBe(true);
    expect(toasts()).toEqual(['已归档 · 不再出现在列表里']);
    act(() => useToasts.getState().toasts[0].actions![0].onAction());
    expect(useChat.getState().sessions.find((s) => s.id === '103')?.archived).toBeUndefined();
    fireEvent.click(screen.getByLabelText('会话「周会」的更多操作'));
    fireEvent.click(screen.getByText('删除'));
    expect(useChat.getState().activeId).not.toBe('101');
    expect(toasts().slice(-2)).toEqual(['已删除对话「周会」,30 天内可在设置里找回', '「周会」进了垃圾箱 · 30 天内在 设置 · 最近删除 里可恢复']);
  });

  it('shows the empty state once every session is archived', () => {
    useChat.setState({ sessions: useChat.getState().sessions.map((s) => ({ ...s, archived: true })) });
    let closed = 0;
    render(<SessionListDialog onClose={() => closed++} />);
    expect(screen.getByText('还没有对话')).toBeTruthy();
    fireEvent.click(screen.getByText('去对话页'));
    expect(closed).toBe(1);
  });
});
