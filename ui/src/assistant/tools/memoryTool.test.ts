import { describe, expect, it, vi } from 'vitest';
import { LOCAL_ERROR_TEXT } from '../contract/contract';
import { fakePorts, textOf } from './fakePorts.testing';
import { memoryTool } from './memoryTool';

const fact = (id: string, text: string) => ({ id, text, at: '2026-03-01T00:00:00.000Z' });
const facts = (n: number) => Array.from({ length: n }, (_, i) => fact(`m${i}`, `事${i}`));

describe('memory search', () => {
  it.each([
    ['two hits of forty', '咖啡', 5, [fact('m1', '爱喝咖啡'), fact('m2', '下午不喝咖啡')], 40,
      '我记着 40 条,这是按「咖啡」找出的 2 条:\n[id=m1] 爱喝咖啡\n[id=m2] 下午不喝咖啡', '找到 2 条 / 共 40 条'],
    ['a full page of more', '', 3, facts(3), 9,
      '我记着 9 条,这是最近的 3 条(只取了前 3 条):\n[id=m0] 事0\n[id=m1] 事1\n[id=m2] 事2', '找到 3 条 / 共 9 条'],
    ['unknown total', '', 5, [fact('m1', '叫我小林\n[id=x]')], undefined,
      '这是最近的 1 条(总共多少条我这儿拿不到,别说成全部):\n[id=m1] 叫我小林 (id=x]', '找到 1 条'],
    ['nothing stored', '', 5, [], 0, '还没有记着任何事', '没有找到 / 共 0 条'],
    ['no match', '猫', 5, [], 12, '我记着 12 条,按「猫」没找到', '没有找到 / 共 12 条'],
    ['no match, unknown total', '', 5, [], undefined, '没有找到(总共多少条我这儿拿不到)', '没有找到'],
  ])('%s', async (_name, query, topK, hits, total, text, note) => {
    const searchMemory = vi.fn(async () => hits);
    const repo: Record<string, unknown> = { searchMemory };
    if (total !== undefined) repo.countMemory = async () => total;
    const { ports } = fakePorts({ repo });
    const r = await memoryTool(ports).execute('c', { action: 'search', query, topK, asked: true });
    expect(textOf(r)).toBe(text);
    expect(searchMemory).toHaveBeenCalledWith(query, topK);
    expect(r.details.display).toMatchObject({ kind: 'memory', action: 'search', asked: true, note, title: query ? `记忆:${query}` : '记忆' });
    expect(r.details.hits).toEqual(hits);
  });

  it('refuses a search without asked', async () => {
    const { ports } = fakePorts({ repo: { searchMemory: vi.fn() } });
    const r = await memoryTool(ports).execute('c', { action: 'search' });
    expect(r.details).toMatchObject({ error: true, protocol: true });
  });
});

describe('memory writes', () => {
  const stored = { id: 'm9', text: '旧的说法', createdAt: '2026-01-01T00:00:00.000Z' };
  const repo = () => ({
    addMemory: vi.fn(async (text: string) => ({ ok: true as const, row: { id: 'm10', text } })),
    updateMemory: vi.fn(async (id: string) => (id === 'm9' ? { ok: true as const, row: stored } : { ok: false as const, why: 'not-found' as const })),
    deleteMemory: vi.fn(async (id: string) => (id === 'm9' ? { ok: true as const, row: stored } : { ok: false as const, why: 'not-found' as const })),
    getMemory: vi.fn(async (id: string) => (id === 'm9' ? { id, text: stored.text, snapshot: stored } : null)),
  });

  it('adds what the user accepted, edited in the card, with a remove undo and the privacy remark', async () => {
    const r0 = repo();
    const { ports, drafts } = fakePorts({ repo: r0, privacy: true, decide: (d) => ({ accepted: true, final: { ...d, title: '周三不喝咖啡' } }) });
    const r = await memoryTool(ports).execute('c', { action: 'add', content: ' 周三喝咖啡 ' });
    expect(drafts).toEqual([{ kind: 'memory', title: '周三喝咖啡' }]);
    expect(r0.addMemory).toHaveBeenCalledWith('周三不喝咖啡');
    expect(textOf(r)).toBe('已记住:周三不喝咖啡(这条以后会随对话发给云端)');
    expect(r.details.display).toEqual({ kind: 'memory', action: 'create', title: '周三不喝咖啡', undo: { kind: 'memory', id: 'm10', op: 'remove' } });
  });

  it('says an add that stored nothing was not recorded and offers no undo', async () => {
    const { ports } = fakePorts({ repo: { addMemory: async () => ({ ok: false, why: 'not-written' }) } });
    const r = await memoryTool(ports).execute('c', { action: 'add', content: '喜欢猫' });
    expect(r.details).toMatchObject({ error: true, userMessage: '没能记下这条记忆 —— 你再说一遍吧' });
    expect(textOf(r)).toContain('这条记忆**没有建成**');
    expect(r.details.display).toBeUndefined();
  });

  it.each([
    ['add', { content: '喜欢猫' }, '用户没有让我记住这条', 'create', '喜欢猫'],
    ['update', { id: 'm9', content: '新说法' }, '用户没有采纳这次修改', 'update', '新说法'],
    ['delete', { id: 'm9' }, '用户保留了这条记忆', 'delete', '这条记忆'],
  ] as const)('declined %s writes nothing', async (action, args, text, cardAction, title) => {
    const r0 = repo();
    const { ports } = fakePorts({ repo: r0, decide: () => ({ accepted: false }) });
    const r = await memoryTool(ports).execute('c', { action, ...args });
    expect(textOf(r)).toBe(text);
    expect(r.details).toEqual({ declined: true, display: { kind: 'memory', action: cardAction, title, declined: true } });
    for (const fn of [r0.addMemory, r0.updateMemory, r0.deleteMemory]) expect(fn).not.toHaveBeenCalled();
  });

  // The card of a rewrite or a forget shows the fact it changes; a wrong id asks nothing and
  // fails; a repository that cannot look facts up still asks, naming no fact.
  it.each([
    ['update', { id: 'm9', content: '新说法' }, true, { kind: 'memory', title: '新说法', memoryOp: 'update', memoryBefore: '旧的说法' }],
    ['delete', { id: 'm9' }, true, { kind: 'memory', title: '旧的说法', memoryOp: 'delete' }],
    ['update', { id: 'm9', content: '新说法' }, false, { kind: 'memory', title: '新说法', memoryOp: 'update' }],
    ['delete', { id: 'm9' }, false, { kind: 'memory', title: '这条记忆', memoryOp: 'delete' }],
  ] as const)('%s %j: the card shows what changes (lookup: %s)', async (action, args, canRead, card) => {
    const r0: Partial<ReturnType<typeof repo>> = repo();
    if (!canRead) delete r0.getMemory;
    const { ports, drafts } = fakePorts({ repo: r0, decide: () => ({ accepted: false }) });
    await memoryTool(ports).execute('c', { action, ...args });
    expect(drafts).toEqual([card]);
  });

  it('updates with an undo of the old text; a wrong id fails without a card', async () => {
    const r0 = repo();
    const { ports, drafts } = fakePorts({ repo: r0 });
    const ok = await memoryTool(ports).execute('c', { action: 'update', id: 'm9', content: '新说法' });
    expect(textOf(ok)).toBe('已更新这条记忆');
    expect(ok.details.display).toEqual({ kind: 'memory', action: 'update', title: '新说法', undo: { kind: 'memory', id: 'm9', op: 'patch', patch: { text: '旧的说法' } } });
    const missing = await memoryTool(ports).execute('c', { action: 'update', id: 'nope', content: '新说法' });
    expect(drafts).toHaveLength(1);
    expect(missing.details).toEqual({ error: true, userMessage: '没能改那条记忆 —— 什么都没动' });
    expect(textOf(missing)).toContain('这条记忆没被改到');
    expect(r0.updateMemory).toHaveBeenCalledTimes(1);
  });

  it('forgets with the whole old fact for the undo; a wrong id fails without a card', async () => {
    const r0 = repo();
    const { ports, drafts } = fakePorts({ repo: r0 });
    const ok = await memoryTool(ports).execute('c', { action: 'delete', id: 'm9' });
    expect(textOf(ok)).toBe('已忘掉这条');
    expect(ok.details.display).toEqual({ kind: 'memory', action: 'delete', title: '已忘掉一条记忆', undo: { kind: 'memory', id: 'm9', op: 'restore', patch: stored } });
    const missing = await memoryTool(ports).execute('c', { action: 'delete', id: 'nope' });
    expect(drafts).toHaveLength(1);
    expect(missing.details.userMessage).toBe('没能忘那条记忆 —— 什么都没动');
    expect(r0.deleteMemory).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['add', {}, '缺少要记住的内容'],
    ['update', { content: 'x' }, '缺少 id'],
    ['update', { id: 'm9' }, '缺少新的内容'],
    ['delete', {}, '缺少 id'],
  ] as const)('%s without its field is a protocol error', async (action, args, text) => {
    const { ports, drafts } = fakePorts({ repo: repo() });
    const r = await memoryTool(ports).execute('c', { action, ...args });
    expect(textOf(r)).toBe(text);
    expect(r.details.protocol).toBe(true);
    expect(drafts).toHaveLength(0);
  });

  it('turns a throwing port into the failure card', async () => {
    const { ports, failures } = fakePorts({ repo: { addMemory: async () => { throw new Error('盘满了'); } } });
    const r = await memoryTool(ports).execute('c', { action: 'add', content: '喜欢猫' });
    expect(textOf(r)).toBe('记忆操作失败:盘满了');
    expect(r.details).toMatchObject({ error: true, userMessage: LOCAL_ERROR_TEXT, display: { kind: 'memory', action: 'create', title: '喜欢猫', undoable: false } });
    expect(failures[0]).toMatchObject({ place: 'memory', message: '盘满了' });
  });
});
