import { describe, expect, it, vi } from 'vitest';
import type { SlotRow } from '../ports/storeRepo';
import { fakePorts, textOf } from './fakePorts.testing';
import { slotTool } from './slotTool';

const slot = (id: string, todoId: string, start: string, end: string, extra: Partial<SlotRow> = {}): SlotRow => ({
  id, todoId, startAt: `2026-03-06T${start}:00+08:00`, endAt: `2026-03-06T${end}:00+08:00`, by: 'agent', ...extra,
});
const report = slot('s1', 't1', '09:00', '10:30', { todoTitle: '写周报' });
const mail = slot('s2', 't2', '14:00', '15:00', { todoTitle: '回邮件', done: true });
const mine = slot('s3', 't3', '16:00', '17:00', { by: 'manual' });

async function run(repo: Record<string, unknown>, args: Record<string, unknown>) {
  const { ports, failures } = fakePorts({ repo });
  const r = await slotTool(ports).execute('c', args as never);
  return { r, text: textOf(r), failures };
}

describe('slot query', () => {
  it('lists a day with ids, titles and done marks', async () => {
    const listSlots = vi.fn(async () => [report, mail, mine]);
    const { r, text } = await run({ listSlots }, { action: 'query', asked: true });
    expect(listSlots).toHaveBeenCalledWith('2026-03-06');
    expect(text).toBe(
      '[id=s1] 03-06 09:00 – 10:30 写周报\n[id=s2] 03-06 14:00 – 15:00 回邮件(已做完)\n[id=s3] 03-06 16:00 – 17:00 t3\n' +
        '(这份只到 2026-03-06 为止,再往后我这儿没有)',
    );
    expect(r.details.display).toMatchObject({ kind: 'slot', action: 'query', asked: true, title: '2026-03-06 的时间安排', note: '共 3 段' });
    expect(r.details.display?.items?.[2]).toEqual({ id: 's3', title: '(待办已不在)', time: '03-06 16:00 – 17:00', kind: 'todo', done: false });
  });

  it('reads a span in one range read', async () => {
    const listSlotsRange = vi.fn(async () => [report]);
    const { text, r } = await run({ listSlotsRange, listSlots: vi.fn() }, { action: 'query', asked: false, day: '2026-03-09', days: 7, todoId: 't9' });
    expect(listSlotsRange).toHaveBeenCalledWith('2026-03-09', '2026-03-15');
    expect(text).toContain('2026-03-09 起到 2026-03-15 一共有 1 段安排,但**没有一段**是给 [id=t9] 留的。');
    expect(text).toContain('(2026-03-09 起到 2026-03-15 这个范围我查完了');
    expect(r.details.display).toMatchObject({ title: '2026-03-09 起到 2026-03-15 里给这件事留的时间', note: '没有;那段时间另有 1 段别的事', items: [] });
  });

  it('warns that a span was not read on a repository without range reads', async () => {
    const { text, r } = await run({ listSlots: async () => [] }, { action: 'query', asked: true, days: 7 });
    expect(text).toBe(
      '2026-03-06 还没排任何时间槽。\n(这份只到 2026-03-06 为止,再往后我这儿没有;这台机器读不了跨天,只查了这一天)\n' +
        '(⚠ 这不是「没有」,是「**我没查完**」:你要的是 7 天,而这台机器读不了跨天,我只查了 2026-03-06 这一天,剩下 6 天一天都没查。别把这次当成结论)',
    );
    expect(r.details.display).toMatchObject({ title: '2026-03-06 的时间安排', note: '暂无' });
  });

  it('asked about one to-do, lists only that to-do\'s slots', async () => {
    const later = slot('s4', 't1', '19:00', '20:00', { todoTitle: '写周报' });
    const { r, text } = await run({ listSlots: async () => [report, mail, later] }, { action: 'query', asked: true, todoId: 't1' });
    expect(text).toBe('[id=s1] 03-06 09:00 – 10:30 写周报\n[id=s4] 03-06 19:00 – 20:00 写周报\n(这份只到 2026-03-06 为止,再往后我这儿没有)');
    expect(r.details.display).toMatchObject({ title: '2026-03-06 的时间安排', note: '共 2 段' });
    expect(r.details.display?.items?.map((i) => i.id)).toEqual(['s1', 's4']);
  });

  it.each([
    [{ action: 'query', asked: true, day: '2026-02-30' }, '时间没写清楚,这段安排没记上'],
    [{ action: 'query' }, undefined],
  ])('refuses %j', async (args, user) => {
    const { r } = await run({ listSlots: vi.fn() }, args);
    expect(r.details.error).toBe(true);
    expect(r.details.userMessage).toBe(user);
  });
});

describe('slot clearDay', () => {
  it('clears the agent slots, keeps the user one, and the undo holds exactly the two', async () => {
    const reads = [[report, mail, mine], [mine]];
    const clearSlots = vi.fn(async () => 2);
    const { r, text } = await run({ listSlots: async () => reads.shift(), clearSlots, restoreSlots: vi.fn() }, { action: 'clearDay', day: '2026-03-06' });
    expect(text).toBe('清掉了 2026-03-06 的 2 段安排(你自己拖出来的那些留着)。');
    const { todoTitle: _a, ...first } = report;
    const { todoTitle: _b, ...second } = mail;
    expect(r.details.display).toEqual({
      kind: 'slot', action: 'delete', title: '2026-03-06 的时间安排', note: '清掉 2 段',
      undo: { kind: 'slot', id: '2026-03-06', op: 'restore', patch: { slots: [first, second] } },
    });
  });

  it('says a day without agent slots had none, without an undo', async () => {
    const { r, text } = await run({ listSlots: async () => [mine], clearSlots: async () => 0, restoreSlots: vi.fn() }, { action: 'clearDay' });
    expect(text).toBe('2026-03-06 本来就没有我排的安排。');
    expect(r.details.display).toMatchObject({ note: '清掉 0 段', undoable: false });
  });

  it('clears nothing when the first read fails', async () => {
    const clearSlots = vi.fn();
    const { r, failures } = await run({ listSlots: async () => { throw new Error('读不到'); }, clearSlots }, { action: 'clearDay' });
    expect(r.details).toEqual({ error: true, userMessage: '这会儿读不到那天的安排,没有动它 —— 稍后再试' });
    expect(textOf(r)).toBe('这会儿读不到那天的安排,没有动它 —— 稍后再试');
    expect(clearSlots).not.toHaveBeenCalled();
    expect(failures[0].place).toBe('slot:snapshot');
  });
});

describe('slot create', () => {
  const upcoming = async () => ({ events: [], todos: [{ id: 't1', title: '写周报' }], horizonDays: 1, truncated: false });

  it('notes an overlap by instant and a second slot of the same to-do, and still creates', async () => {
    const listSlots = vi.fn(async () => [slot('s5', 't1', '07:00', '08:00'), { ...slot('s6', 't2', '', ''), startAt: '2026-03-06T01:30:00Z', endAt: '2026-03-06T02:30:00Z', todoTitle: '回邮件' }]);
    const createSlot = vi.fn(async () => 's9');
    const { r, text } = await run({ listSlots, createSlot, listUpcoming: upcoming }, { action: 'create', todoId: 't1', startAt: '2026-03-06T09:00:00+08:00', endAt: '2026-03-06T10:00:00+08:00' });
    expect(createSlot).toHaveBeenCalledWith('t1', '2026-03-06T09:00:00+08:00', '2026-03-06T10:00:00+08:00');
    expect(text).toBe('已排:03-06 09:00 – 10:00(和「回邮件」撞了)。注意:这条待办今天已经有一段 03-06 07:00 – 08:00 了——如果你是在重排,应该先 clearDay 再排');
    expect(r.details.display).toEqual({
      kind: 'slot', action: 'create', title: '写周报', time: '03-06 09:00 – 10:00', sub: '1 小时',
      notes: [{ tone: 'info', text: '和「回邮件」的时间重叠了' }, { tone: 'info', text: '这条今天还有一段 03-06 07:00 – 08:00' }],
      undo: { kind: 'slot', id: 's9', op: 'remove' },
    });
  });

  it('reads the day of the start in the zone, not the date the text was written with', async () => {
    const listSlots = vi.fn(async () => []);
    const { r } = await run({ listSlots, createSlot: async () => 's9', listUpcoming: upcoming }, { action: 'create', todoId: 'tx', startAt: '2026-03-05T17:00:00Z', endAt: '2026-03-05T18:45:00Z' });
    expect(listSlots).toHaveBeenCalledWith('2026-03-06');
    expect(r.details.display).toMatchObject({ title: '这段时间', sub: '1 小时 45 分' });
  });

  it.each([
    [{ startAt: '2026-03-06T09:00:00+08:00', endAt: '2026-03-06T10:00:00+08:00' }, '缺少 todoId:要先知道这段时间是用来做哪条待办的'],
    [{ todoId: 't1', startAt: '2026-03-06T09:00:00+08:00' }, '缺少 startAt/endAt:时间槽得有起止'],
    [{ todoId: 't1', startAt: '2026-03-06T09:00:00+08:00', endAt: '2026-03-06T09:00:10+08:00' }, '结束时刻必须晚于开始时刻'],
  ])('refuses %j', async (args, text) => {
    const createSlot = vi.fn();
    const res = await run({ createSlot }, { action: 'create', ...args });
    expect(res.text).toBe(text);
    expect(res.r.details.protocol).toBe(true);
    expect(createSlot).not.toHaveBeenCalled();
  });
});

describe('slot delete and update', () => {
  const around = (rows: SlotRow[]) => vi.fn(async () => rows);

  it('deletes the slot found within sixty days, with a restore undo', async () => {
    const listSlotsRange = around([report]);
    const { r, text } = await run({ listSlotsRange, deleteSlot: async () => ({ ok: true, row: report }), restoreSlots: vi.fn() }, { action: 'delete', id: 's1' });
    expect(listSlotsRange).toHaveBeenCalledWith('2026-01-05', '2026-05-05');
    expect(text).toBe('已去掉这段安排');
    const { todoTitle: _t, ...stored } = report;
    expect(r.details.display).toEqual({ kind: 'slot', action: 'delete', title: '写周报', time: '03-06 09:00 – 10:30', undo: { kind: 'slot', id: 's1', op: 'restore', patch: { slots: [stored] } } });
  });

  it('looks day by day on a repository without range reads', async () => {
    const listSlots = vi.fn(async (day: string) => (day === '2026-03-10' ? [mine] : []));
    const { r } = await run({ listSlots, deleteSlot: async () => ({ ok: true, row: mine }) }, { action: 'delete', id: 's3' });
    expect(listSlots).toHaveBeenCalledTimes(65);
    expect(r.details.display).toMatchObject({ title: '这段安排', undoable: false });
  });

  it.each([
    ['delete', { listSlotsRange: async () => [] }, '没找到 id 是「s7」的那段安排,什么都没有动。先用 slot(action=query) 查一下那天有哪几段、id 各是什么,再按查到的 id 改'],
    ['update', { listSlotsRange: async () => { throw new Error('x'); } }, '这会儿读不到这段安排,没有动它 —— 稍后再试'],
    ['delete', { listSlotsRange: async () => [{ ...report, id: 's7' }], deleteSlot: async () => ({ ok: false, why: 'not-found' }) }, '没能去掉那段安排 —— 什么都没动'],
    ['update', { listSlotsRange: async () => [{ ...report, id: 's7' }], updateSlot: async () => ({ ok: false, why: 'not-found' }) }, '没能改动那段安排 —— 什么都没动'],
  ] as const)('%s fails cleanly', async (action, repo, user) => {
    const { r } = await run(repo, { action, id: 's7', done: true });
    expect(r.details).toMatchObject({ error: true, userMessage: user });
  });

  it('moves a slot with an undo of the fields it sent', async () => {
    const updateSlot = vi.fn(async () => ({ ok: true, row: { ...report, startAt: '2026-03-06T10:00:00+08:00', done: true } }));
    const { r, text } = await run({ listSlotsRange: around([report]), updateSlot }, { action: 'update', id: 's1', startAt: '2026-03-06T10:00:00+08:00', done: true });
    expect(updateSlot).toHaveBeenCalledWith('s1', { startAt: '2026-03-06T10:00:00+08:00', done: true });
    expect(text).toBe('已改这段安排');
    expect(r.details.display).toEqual({
      kind: 'slot', action: 'update', title: '写周报', time: '03-06 10:00 – 10:30',
      undo: { kind: 'slot', id: 's1', op: 'patch', patch: { startAt: report.startAt, done: false } },
    });
  });

  // The id names one slot among several in the searched days; the write, the card and its undo
  // are that slot's, whichever way the days are read.
  const { todoTitle: _m, ...mailStored } = mail;
  const rangeRead = () => ({ listSlotsRange: around([report, mine, mail]) });
  const dayByDay = () => ({ listSlots: vi.fn(async (day: string) => (day === '2026-03-06' ? [report, mine, mail] : [])) });
  it.each([
    ['delete', 'a range read', rangeRead, { undo: { kind: 'slot', id: 's2', op: 'restore', patch: { slots: [mailStored] } } }],
    ['delete', 'day by day', dayByDay, { undo: { kind: 'slot', id: 's2', op: 'restore', patch: { slots: [mailStored] } } }],
    ['update', 'a range read', rangeRead, { undo: { kind: 'slot', id: 's2', op: 'patch', patch: { done: true } } }],
    ['update', 'day by day', dayByDay, { undo: { kind: 'slot', id: 's2', op: 'patch', patch: { done: true } } }],
  ] as const)('%s acts on the slot with the given id, found by %s', async (action, _how, reads, want) => {
    const write = vi.fn(async (_id: string) => ({ ok: true, row: { ...mail, done: false } }));
    const { r } = await run({ ...reads(), deleteSlot: write, updateSlot: write, restoreSlots: vi.fn() }, { action, id: 's2', ...(action === 'update' ? { done: false } : {}) });
    expect(write).toHaveBeenCalledTimes(1);
    expect(write.mock.calls[0][0]).toBe('s2');
    expect(r.details.display).toMatchObject({ title: '回邮件', time: '03-06 14:00 – 15:00', ...want });
  });

  it('saves a new end time alone, with an undo of the old end', async () => {
    const updateSlot = vi.fn(async () => ({ ok: true, row: { ...report, endAt: '2026-03-06T11:15:00+08:00' } }));
    const { r } = await run({ listSlotsRange: around([report]), updateSlot }, { action: 'update', id: 's1', endAt: '2026-03-06T11:15:00+08:00' });
    expect(updateSlot).toHaveBeenCalledWith('s1', { endAt: '2026-03-06T11:15:00+08:00' });
    expect(r.details.display).toMatchObject({ time: '03-06 09:00 – 11:15', undo: { kind: 'slot', id: 's1', op: 'patch', patch: { endAt: report.endAt } } });
  });

  it('refuses a move that would end the slot before it starts', async () => {
    const updateSlot = vi.fn();
    const { r } = await run({ listSlotsRange: around([report]), updateSlot }, { action: 'update', id: 's1', startAt: '2026-03-06T11:00:00+08:00' });
    expect(r.details).toEqual({ error: true, userMessage: '结束时间比开始时间早,这条没记上' });
    expect(textOf(r)).toContain('结束时间必须晚于开始时间');
    expect(updateSlot).not.toHaveBeenCalled();
  });

  it('turns a throw into the failure card with the clearDay hint', async () => {
    const { r } = await run({ listSlots: async () => [], clearSlots: async () => { throw new Error('坏了'); } }, { action: 'clearDay' });
    expect(textOf(r)).toBe('时间槽操作失败:坏了');
    expect(r.details.display).toMatchObject({ kind: 'slot', action: 'delete' });
  });
});
