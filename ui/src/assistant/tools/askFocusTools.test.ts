import { describe, expect, it, vi } from 'vitest';
import type { AskAnswer } from '../ports/ports';
import { askTool } from './askTool';
import { fakePorts, textOf } from './fakePorts.testing';
import { focusTool } from './focusTool';

describe('ask', () => {
  const opts = (...labels: string[]) => labels.map((label) => ({ label }));

  it.each([
    [{ answered: true, picked: ['延到明天'] }, '用户选择了:延到明天', { note: '延到明天' }],
    [{ answered: true, picked: ['延到明天', '设个提醒'], other: ' 下午再说 ' }, '用户选择了:延到明天、设个提醒、下午再说', { note: '延到明天、设个提醒、下午再说' }],
    [{ answered: false }, '用户没有选,继续听他说', { note: '未选择', declined: true }],
  ])('answer %j', async (answer, text, card) => {
    const { ports } = fakePorts();
    const request = vi.fn(async () => answer as AskAnswer);
    ports.ask.request = request;
    const r = await askTool(ports).execute('c', { question: ' 这条过期了,怎么办? ', options: opts('延到明天', ' ', '设个提醒') });
    // The blank option is dropped and the other two are asked.
    expect(request).toHaveBeenCalledWith('这条过期了,怎么办?', opts('延到明天', '设个提醒'), false);
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toEqual({ kind: 'ask', action: 'query', title: '这条过期了,怎么办?', ...card });
  });

  it.each([
    [{ question: ' ', options: opts('a', 'b') }, '缺少要问的问题'],
    [{ question: '要吗', options: opts('要', ' ') }, '至少给 2 个选项,否则不用问'],
  ])('refuses %j without asking', async (args, text) => {
    const { ports } = fakePorts();
    const r = await askTool(ports).execute('c', args);
    expect(textOf(r)).toBe(text);
    expect(r.details.protocol).toBe(true);
    expect(ports.ask.request).not.toHaveBeenCalled();
  });

  it('asks with the first four options', async () => {
    const { ports } = fakePorts();
    ports.ask.request = vi.fn(async () => ({ answered: false as const }));
    await askTool(ports).execute('c', { question: '选', options: opts('a', 'b', 'c', 'd', 'e'), multi: true });
    expect(ports.ask.request).toHaveBeenCalledWith('选', opts('a', 'b', 'c', 'd'), true);
  });
});

describe('focus', () => {
  const stats = (over: Record<string, unknown> = {}) => ({
    totalMinutes: 75, pomodoros: 3, byTodo: [{ title: '写周报', minutes: 50 }, { title: '已删除的待办', minutes: 10 }], unlinked: 15, lastDay: '2026-03-06', ...over,
  });

  it.each([
    ['today', { range: 'today' }, stats(), { kind: 'today' },
      '今天专注 75 分钟 · 3 个番茄。\n按待办分布:写周报 50 分 · 已删除的待办 10 分 · 没关联待办的 15 分。\n最近有记录的一天:3月6日。'],
    ['an empty span with older records', { range: 'range', from: '2026-03-02', to: '2026-03-08' },
      stats({ totalMinutes: 0, pomodoros: 0, byTodo: [], unlinked: 0, lastDay: '2026-02-20' }), { kind: 'range', from: '2026-03-02', to: '2026-03-08' },
      '3月2日–3月8日 专注 0 分钟 · 0 个番茄。\n最近有记录的一天:2月20日。'],
  ] as const)('%s', async (_n, args, answer, query, text) => {
    const focusStats = vi.fn(async () => answer);
    const { ports } = fakePorts({ repo: { focusStats } });
    const r = await focusTool(ports).execute('c', { action: 'query', asked: true, ...args });
    expect(focusStats).toHaveBeenCalledWith(query);
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toMatchObject({ kind: 'focus', action: 'query', asked: true, title: text.split('。')[0], sub: `最近有记录的一天:${text.split('最近有记录的一天:')[1].slice(0, -1)}` });
  });

  it('lists each to-do and the unlinked minutes as chips', async () => {
    const { ports } = fakePorts({ repo: { focusStats: async () => stats() } });
    const r = await focusTool(ports).execute('c', { action: 'query', range: 'today', asked: false });
    expect(r.details.display?.chips).toEqual([{ text: '写周报 50 分' }, { text: '已删除的待办 10 分' }, { text: '没关联待办的 15 分' }]);
  });

  it('says there is no record yet', async () => {
    const { ports } = fakePorts({ repo: { focusStats: async () => stats({ totalMinutes: 0, pomodoros: 0, byTodo: [], unlinked: 0, lastDay: null }) } });
    const r = await focusTool(ports).execute('c', { action: 'query', range: 'today', asked: true });
    expect(textOf(r)).toBe('还没有专注记录 —— 这本账上第一个数字,要从专注页按一次「开始」才会有。');
    expect(r.details.display).toEqual({ kind: 'focus', action: 'query', asked: true, title: '还没有专注记录', sub: '侧栏「专注」按一次开始,这儿就有账了' });
  });

  it.each([
    [{ range: 'range', from: '2026-03-02' }, '差了起止日期,没查成', false],
    [{ range: 'range', from: '2026-03-09', to: '2026-03-02' }, '起点晚于终点,没查成', false],
    [{ range: 'today' }, undefined, true],
  ] as const)('refuses %j', async (args, user, protocol) => {
    const focusStats = vi.fn();
    const { ports } = fakePorts({ repo: { focusStats } });
    const r = await focusTool(ports).execute('c', { action: 'query', ...(protocol ? {} : { asked: true }), ...args });
    expect(r.details.userMessage).toBe(user);
    expect(!!r.details.protocol).toBe(protocol);
    expect(focusStats).not.toHaveBeenCalled();
  });

  it('turns a throw into the failure card', async () => {
    const { ports } = fakePorts({ repo: { focusStats: async () => { throw new Error('专注记录还没接上'); } } });
    const r = await focusTool(ports).execute('c', { action: 'query', range: 'today', asked: true });
    expect(textOf(r)).toBe('专注操作失败:专注记录还没接上');
    expect(r.details.display).toMatchObject({ kind: 'focus', action: 'query', undoable: false });
  });
});
