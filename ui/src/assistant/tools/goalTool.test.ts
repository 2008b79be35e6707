import { describe, expect, it, vi } from 'vitest';
import { fakePorts, textOf } from './fakePorts.testing';
import { goalTool } from './goalTool';

const habit = (checkIns: string[]) => ({ id: 'h1', title: '跑步', cadence: { per: 'day', times: 1 }, checkIns });
const goal = { id: 'g1', title: '读完十本书', targetNote: '十本' };

async function run(repo: Record<string, unknown>, args: Record<string, unknown>) {
  const { ports, failures } = fakePorts({ repo });
  const r = await goalTool(ports).execute('c', args as never);
  return { r, text: textOf(r), failures };
}

describe('goal query and create', () => {
  it.each([
    ['goal', [goal], '[id=g1] 读完十本书', '目标'],
    ['goal', [], '一个目标都还没有', '目标'],
    ['habit', [habit([])], '[id=h1] 跑步', '习惯'],
    ['habit', [], '一个习惯都还没有', '习惯'],
  ] as const)('lists %s', async (kind, rows, text, title) => {
    const { r } = await run({ listGoals: async () => rows, listHabits: async () => rows }, { action: 'query', kind });
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toEqual({ kind, action: 'query', title });
  });

  it('refuses a goal without an end, and tells the user what is missing', async () => {
    const createGoal = vi.fn(async () => ({ ok: false, why: 'no-target' }));
    const { r, text } = await run({ createGoal }, { action: 'create', kind: 'goal', title: '变瘦' });
    expect(createGoal).toHaveBeenCalledWith({ title: '变瘦', note: undefined, targetAt: undefined, targetNote: undefined });
    expect(text).toContain('这个目标还没有终点,建不成');
    expect(r.details.userMessage).toBe('还差一样:这个目标到什么时候、或者怎样算做到了?');
  });

  it.each([
    ['goal', { createGoal: async () => ({ ok: true, row: goal }) }, '记下了目标「读书」', { kind: 'goal', action: 'create', title: '读书', undoable: false }],
    ['habit', { createHabit: async () => ({ ok: true, row: habit([]) }) }, '记下了习惯「读书」', { kind: 'habit', action: 'create', title: '读书', undoable: false }],
  ] as const)('creates a %s', async (kind, repo, text, card) => {
    const { r } = await run(repo, { action: 'create', kind, title: '读书', targetNote: '十本' });
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toEqual(card);
  });

  it('creates a habit with the default cadence, and says so when it was not created', async () => {
    const createHabit = vi.fn(async () => ({ ok: false, why: 'not-found' }));
    const { r } = await run({ createHabit }, { action: 'create', kind: 'habit', title: '喝水' });
    expect(createHabit).toHaveBeenCalledWith({ title: '喝水', note: undefined, cadence: { per: 'day', times: 1 } });
    expect(r.details).toEqual({ error: true, userMessage: '没能建起来 —— 什么都没动' });
    const blank = await run({ createHabit }, { action: 'create', kind: 'habit', title: '  ' });
    expect(blank.text).toBe('缺少 title,建不了');
  });
});

describe('goal update, remove and restore', () => {
  it('writes only what was sent; done stamps now', async () => {
    const updateGoal = vi.fn(async () => ({ ok: true, row: { ...goal, title: '读完二十本书' } }));
    const { r } = await run({ updateGoal }, { action: 'update', kind: 'goal', id: 'g1', title: '读完二十本书', done: true });
    expect(updateGoal).toHaveBeenCalledWith('g1', { title: '读完二十本书', doneAt: '2026-03-06T01:00:00.000Z' });
    expect(textOf(r)).toBe('改好了「读完二十本书」');
    const undone = await run({ updateGoal }, { action: 'update', kind: 'goal', id: 'g1', done: false });
    expect(updateGoal).toHaveBeenLastCalledWith('g1', { doneAt: undefined });
    expect(undone.r.details.display).toEqual({ kind: 'goal', action: 'update', title: '读完二十本书', undoable: false });
  });

  it.each([
    [{ kind: 'habit', id: 'h1' }, '改习惯这儿做不了 —— 让他去「习惯」那一页改'],
    [{ kind: 'goal' }, '缺少 id,无法定位要改的目标;先用 action=query 查'],
  ])('refuses update %j without reading', async (args, text) => {
    const updateGoal = vi.fn();
    const res = await run({ updateGoal }, { action: 'update', ...args });
    expect(res.text).toBe(text);
    expect(res.r.details.protocol).toBe(true);
    expect(updateGoal).not.toHaveBeenCalled();
  });

  it('answers an unknown goal', async () => {
    const { r } = await run({ updateGoal: async () => ({ ok: false, why: 'not-found' }) }, { action: 'update', kind: 'goal', id: 'x' });
    expect(r.details).toEqual({ error: true, userMessage: '没找到那个目标 —— 什么都没动' });
    expect(textOf(r)).toBe('找不到那个目标,什么都没改');
  });

  it.each([
    ['remove', 'habit', { ok: true, row: habit([]) }, '删掉了习惯「跑步」,在垃圾箱里', { kind: 'habit', action: 'update', title: '跑步', undo: { kind: 'habit', id: 'h1', op: 'restore' } }],
    ['restore', 'goal', { ok: true, row: goal }, '把目标「读完十本书」捡回来了', { kind: 'goal', action: 'update', title: '读完十本书', undoable: false }],
  ] as const)('%s a %s', async (action, kind, answer, text, card) => {
    const repo = { removeGoalOrHabit: vi.fn(async () => answer), restoreGoalOrHabit: vi.fn(async () => answer) };
    const { r } = await run(repo, { action, kind, id: answer.row.id });
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toEqual(card);
  });

  it.each([
    ['remove', '找不到那个目标,什么都没动', '没找到那个目标 —— 什么都没动'],
    ['restore', '垃圾箱里没有这条目标,什么都没动', '垃圾箱里没有它 —— 可能已经捡回来了,或者从没删过'],
  ] as const)('%s of nothing', async (action, text, user) => {
    const miss = async () => ({ ok: false, why: 'not-found' });
    const { r } = await run({ removeGoalOrHabit: miss, restoreGoalOrHabit: miss }, { action, kind: 'goal', id: 'x' });
    expect(r.details).toEqual({ error: true, userMessage: user });
    expect(textOf(r)).toBe(text);
    const noId = await run({}, { action, kind: 'goal' });
    expect(noId.text).toBe(`缺少 id,无法定位要${action === 'remove' ? '删掉' : '捡回来'}的那一条;先用 action=query 查`);
  });
});

describe('habit check-ins', () => {
  it.each([
    ['wrote', undefined, '打上卡了,「跑步」一共打过 2 次'],
    ['satisfied', '2026-03-05', '「跑步」这一期已经打满了,这次没有再加(一共 2 次)'],
    ['future', '2026-03-07', '2026-03-07还没到,记不了(最晚只能补到今天 2026-03-06)——「跑步」这次没记上'],
  ] as const)('checkIn answered %s', async (wrote, day, text) => {
    const checkInHabit = vi.fn(async () => ({ ok: true, row: habit(['2026-03-04', '2026-03-05']), wrote, changed: wrote === 'wrote' }));
    const { r } = await run({ checkInHabit }, { action: 'checkIn', kind: 'habit', id: 'h1', day });
    expect(checkInHabit).toHaveBeenCalledWith('h1', day ?? '2026-03-06');
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toEqual({ kind: 'habit', action: 'update', title: '跑步', undoable: false });
  });

  it('takes a check-in back, or says there was none', async () => {
    const undone = await run({ undoCheckInHabit: async () => ({ ok: true, row: habit(['2026-03-04']), undone: 'undone' }) }, { action: 'undoCheckIn', kind: 'habit', id: 'h1' });
    expect(undone.text).toBe('撤掉了一次打卡,「跑步」还剩 1 次');
    const none = await run({ undoCheckInHabit: async () => ({ ok: true, row: habit([]), undone: 'nothing-there' }) }, { action: 'undoCheckIn', kind: 'habit', id: 'h1' });
    expect(none.text).toBe('今天「跑步」本来就没有打卡,没有可撤的(一共还是 0 次)');
  });

  it('backfills 56 days in the zone and refuses 57', async () => {
    const checkInHabit = vi.fn(async () => ({ ok: true, row: habit(['2026-01-09']), wrote: 'wrote' }));
    // 00:30 on 6 March in Shanghai is still 5 March in UTC: the edge is counted from the zone's day.
    const { ports } = fakePorts({ repo: { checkInHabit }, now: Date.parse('2026-03-06T00:30:00+08:00') });
    const ok = await goalTool(ports).execute('c', { action: 'checkIn', kind: 'habit', id: 'h1', day: '2026-01-09' });
    expect(textOf(ok)).toBe('打上卡了,「跑步」一共打过 1 次');
    const late = await goalTool(ports).execute('c', { action: 'checkIn', kind: 'habit', id: 'h1', day: '2026-01-08' });
    expect(textOf(late)).toBe('2026-01-08 超出了可补的范围(最早 2026-01-09),这一次没有记');
    expect(late.details.userMessage).toBe('太久以前的补不了(最早 2026-01-09)——「2026-01-08」这一次没记上。要记的话,得在习惯页上手动改那一天。');
    expect(checkInHabit).toHaveBeenCalledTimes(1);
  });

  it('refuses check-ins on goals and without an id, and reports a missing habit', async () => {
    expect((await run({}, { action: 'checkIn', kind: 'goal', id: 'g1' })).text).toBe('打卡只对习惯,目标没有打卡这件事');
    expect((await run({}, { action: 'undoCheckIn', kind: 'habit' })).text).toBe('缺少 id,无法定位要打卡的习惯;先用 action=query 查');
    const missing = await run({ checkInHabit: async () => ({ ok: false, why: 'not-found' }) }, { action: 'checkIn', kind: 'habit', id: 'x' });
    expect(missing.r.details).toEqual({ error: true, userMessage: '没找到那个习惯 —— 什么都没动' });
  });

  it('turns an ok answer that says not-found into the failure card', async () => {
    const { r, failures } = await run({ checkInHabit: async () => ({ ok: true, row: habit([]), wrote: 'not-found' }) }, { action: 'checkIn', kind: 'habit', id: 'h1' });
    expect(r.details.display).toMatchObject({ kind: 'habit', action: 'update', title: '跑步', undoable: false });
    expect(failures[0].message).toBe('[goal] checkIn:宿主给了 ok:true 却又说 not-found —— 这一支本该在 !r.ok 那儿早退');
  });
});
