import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createGoalsStore, type GoalsStore } from '../../goals/useGoals';
import { setClock } from '../../schedule/clock';
import type { ScheduleEvent, Todo } from '../../schedule/records';
import { createScheduleStore, type ScheduleStore } from '../../schedule/useSchedule';
import { MemoryRepo } from '../../storage/testing';
import { storeRepo } from '../ports/storeRepo';
import { NOW, fakePorts, textOf } from './fakePorts.testing';
import { dueVerdict, priorityVerdict } from './itemRules';
import { itemTool, type ItemArgs } from './itemTool';
import { runUndo, type UndoStores } from '../ports/undo';

let schedule: ScheduleStore;
let goals: GoalsStore;

const event = (id: string, title: string, over: Partial<ScheduleEvent> = {}): ScheduleEvent => ({
  id, title, startAt: '2026-03-06T06:00:00.000Z', endAt: '2026-03-06T06:30:00.000Z', remindBeforeMin: 10, repeat: 'none', activity: [], ...over,
});
const todo = (id: string, title: string, over: Partial<Todo> = {}): Todo => ({
  id, title, priority: 'mid', done: false, activity: [], ...over,
});

beforeEach(async () => {
  setClock(NOW);
  const kv = new MemoryRepo();
  schedule = createScheduleStore({ repo: async () => kv, isMainWindow: true });
  await schedule.getState().hydrate();
  goals = createGoalsStore({ repo: async () => kv, todos: () => schedule.getState().todos });
  await goals.getState().hydrate();
  schedule.setState({
    events: [
      event('e1', '周会', { url: 'https://meet.example/abc', location: '三楼', note: '带电脑' }),
      event('e2', '晨跑', { startAt: '2026-03-05T23:00:00.000Z', endAt: '2026-03-05T23:45:00.000Z', repeat: 'weekly', skippedOn: ['2026-03-13'] }),
      event('e3', '体检', { startAt: '2026-03-09T01:00:00.000Z', endAt: '2026-03-09T02:00:00.000Z' }),
    ],
    todos: [
      todo('t1', '写周报', { dueAt: '2026-03-06T10:00:00.000Z', priority: 'low' }),
      todo('t2', '买牛奶'),
      todo('t3', '交房租', { done: true, doneAt: '2026-03-05T01:00:00.000Z' }),
    ],
    trash: [{ ...todo('t4', '旧事'), deletedAt: '2026-03-01T00:00:00.000Z' }],
  });
});

afterEach(() => {
  setClock(null);
  vi.restoreAllMocks();
});

function tool(turn: string, repoOver: Record<string, unknown> = {}) {
  const repo = { ...storeRepo({ schedule: () => schedule.getState(), goals: () => goals.getState(), now: () => NOW, turnSource: () => undefined }), ...repoOver };
  const fake = fakePorts({ repo, turn });
  return { ...fake, run: (args: Partial<ItemArgs> & Record<string, unknown>) => itemTool(fake.ports).execute('c', args as ItemArgs) };
}
const findEvent = (id: string) => schedule.getState().events.find((e) => e.id === id);
const findTodo = (id: string) => [...schedule.getState().todos, ...schedule.getState().trash].find((t) => t.id === id);
const records = () => {
  const { events, todos, trash } = schedule.getState();
  return structuredClone({ events, todos, trash });
};

describe('due and priority verdicts', () => {
  it.each([
    ['记一下周五交报告', '交报告', { verdict: 'kept', from: 'said' }],
    ['记一下交报告', '交报告', { verdict: 'unsaid' }],
    ['', '交报告', { verdict: 'kept', from: 'unverified' }],
    ['明天开会;买牛奶', '买牛奶', { verdict: 'partial', fragment: '明天开会', cueWord: '明天' }],
    ['买牛奶;记得明天也买牛奶', '买牛奶', { verdict: 'ambiguous' }],
    ['明天开会\n写周报', '买牛奶', { verdict: 'kept', from: 'turn' }],
    ['写周报、交房租', '买牛奶', { verdict: 'unsaid' }],
    ['send the report BY friday', 'report', { verdict: 'kept', from: 'said' }],
    ['Report DEADLINE', 'Report', { verdict: 'kept', from: 'said' }],
    ['call mom Tomorrow morning', 'call mom', { verdict: 'kept', from: 'said' }],
    ['call mom on Monday', 'call mom', { verdict: 'kept', from: 'said' }],
    ['call mom at 5PM', 'call mom', { verdict: 'kept', from: 'said' }],
  ])('%s → %j', (text, title, expected) => {
    expect(dueVerdict(text, title)).toMatchObject(expected);
  });

  it.each([
    ['这个很重要', '写周报', 'said'],
    ['写周报 urgent', '写周报', 'said'],
    ['写周报 URGENT', '写周报', 'unverified'],
    ['写周报很急;买牛奶', '买牛奶', 'unverified'],
    ['写周报;买牛奶不急', '买牛奶', 'said'],
    ['  ', '写周报', 'unverified'],
  ])('priority in %j for %s is %s', (text, title, expected) => {
    expect(priorityVerdict(text, title)).toBe(expected);
  });
});

describe('item create', () => {
  it('keeps a due time the user said, with its source', async () => {
    const { run } = tool('记一下周五交报告,很重要');
    const r = await run({ action: 'create', kind: 'todo', title: '交报告', dueAt: '2026-03-06T18:00:00+08:00', priority: 'high' });
    const made = findTodo(r.details.id!);
    expect(made).toMatchObject({ title: '交报告', dueAt: '2026-03-06T10:00:00.000Z', priority: 'high' });
    expect(textOf(r)).toBe('已创建待办「交报告」');
    expect(r.details.display).toMatchObject({ kind: 'todo', action: 'create', dueFrom: 'said', priorityFrom: 'said', undo: { kind: 'todo', id: r.details.id, op: 'remove' } });
  });

  it('drops a due time and a priority the user did not say', async () => {
    const { run } = tool('记一下交报告');
    const r = await run({ action: 'create', kind: 'todo', title: '交报告', dueAt: '2026-03-06T18:00:00+08:00', priority: 'high' });
    expect(findTodo(r.details.id!)).toMatchObject({ priority: 'mid' });
    expect(findTodo(r.details.id!)?.dueAt).toBeUndefined();
    expect(textOf(r)).toBe('已创建待办「交报告」(用户这一轮没有说时间,你给的 dueAt 没有采用;回话里不要提截止日期,也不要替他补一个)');
    expect(r.details.display?.notes).toContainEqual({ tone: 'info', text: '没说截止时间 —— 先不定,要定的话说一句' });
    expect(r.details.display?.dueFrom).toBeUndefined();
  });

  it.each([
    ['明天写周报;买牛奶', '「明天」我按到了「写周报」上;这一条没跟着定 —— 要一样的话说一声。'],
    ['明天开会;买牛奶', '这句里的「明天」我按给了另一条;这一条没跟着定 —— 要一样的话说一声。'],
  ])('a partial verdict for %s names where the time went', async (turn, note) => {
    const { run, failures } = tool(turn);
    const r = await run({ action: 'create', kind: 'todo', title: '买牛奶', dueAt: '2026-03-07T18:00:00+08:00' });
    expect(findTodo(r.details.id!)?.dueAt).toBeUndefined();
    expect(r.details.display?.notes).toContainEqual({ tone: 'info', text: note });
    expect(failures).toContainEqual(expect.objectContaining({ place: 'item:duePartial', name: 'DUE_PARTIAL', message: `title=买牛奶 saidLen=${turn.length}` }));
  });

  it('keeps an all-day to-do all-day, with the all-day due line', async () => {
    const { run } = tool('周六那天把车洗了');
    const r = await run({ action: 'create', kind: 'todo', title: '洗车', dueAt: '2026-03-07T00:00:00+08:00', allDay: true });
    expect(findTodo(r.details.id!)).toMatchObject({ allDay: true });
    expect(r.details.display?.time).toBe('3月7日 周六 之前');
  });

  it('creates an event with its lines, overlap note and alternatives', async () => {
    const { run } = tool('下周三下午两点开评审会');
    const r = await run({
      action: 'create', kind: 'event', title: '评审会', startAt: '2026-03-06T14:00:00+08:00', endAt: '2026-03-06T15:00:00+08:00',
      altStartAt: '2026-03-11T14:00:00+08:00', ambiguousNote: '「下周三」我按最近的那个算的',
    });
    expect(findEvent(r.details.id!)).toMatchObject({ title: '评审会', startAt: '2026-03-06T06:00:00.000Z' });
    expect(r.details.display).toMatchObject({
      kind: 'event', action: 'create', time: '3月6日 周五 14:00 – 15:00', sub: '1 小时 · 今天',
      notes: [{ tone: 'info', text: '那段时间还有「周会」' }],
      alternatives: { field: '时间', why: '「下周三」我按最近的那个算的', options: [
        { label: '03-06 14:00', startAt: '2026-03-06T14:00:00+08:00', endAt: '2026-03-06T15:00:00+08:00' },
        { label: '03-11 14:00', startAt: '2026-03-11T14:00:00+08:00', endAt: '2026-03-11T07:00:00.000Z' },
      ] },
    });
  });

  it.each([
    [{ kind: 'todo', title: ' ' }, '缺少标题,无法创建'],
    [{ kind: 'event', title: '例会', repeat: 'custom' }, 'repeat=custom 必须配 repeatEvery'],
    [{ kind: 'event', title: '例会', url: 'javascript:alert(1)' }, 'url 只收 http/https'],
    [{ kind: 'todo', title: '读书', goalId: 'nope' }, 'goalId 指向的目标不存在'],
    [{ kind: 'both', title: '读书' }, 'kind=both 只能用于 action=query'],
  ])('refuses %j without writing', async (args, text) => {
    const { run } = tool('记一下');
    const before = schedule.getState();
    const r = await run({ action: 'create', ...args } as never);
    expect(textOf(r)).toContain(text);
    expect(r.details.protocol).toBe(true);
    expect(schedule.getState().todos).toBe(before.todos);
    expect(schedule.getState().events).toBe(before.events);
  });

  it.each([
    ['missing', undefined],
    ['zero', 0],
    ['not whole', 1.5],
  ])('refuses a custom repeat whose repeatEvery is %s, and takes a whole one', async (_n, every) => {
    const { run } = tool('每两周的周一开例会');
    const base = { action: 'create', kind: 'event', title: '例会', startAt: '2026-03-09T10:00:00+08:00', repeat: 'custom', repeatWeekdays: [1] } satisfies Partial<ItemArgs>;
    const refused = await run({ ...base, repeatEvery: every });
    expect(refused.details.protocol).toBe(true);
    expect(textOf(refused)).toContain('repeat=custom 必须配 repeatEvery');
    expect(schedule.getState().events).toHaveLength(3);
    const made = await run({ ...base, repeatEvery: 2 });
    expect(findEvent(made.details.id!)).toMatchObject({ repeat: 'custom', repeatCustom: { unit: 'week', every: 2, weekdays: [1] } });
  });

  // The second time keeps the length asked for; a second time that is not after now is no choice.
  it.each([
    ['an event keeps its length', { kind: 'event', startAt: '2026-03-07T14:00:00+08:00', endAt: '2026-03-07T15:30:00+08:00', altStartAt: '2026-03-08T09:00:00+08:00' },
      [{ label: '03-07 14:00', startAt: '2026-03-07T14:00:00+08:00', endAt: '2026-03-07T15:30:00+08:00' }, { label: '03-08 09:00', startAt: '2026-03-08T09:00:00+08:00', endAt: '2026-03-08T02:30:00.000Z' }]],
    ['an event without an end gets none', { kind: 'event', startAt: '2026-03-07T14:00:00+08:00', altStartAt: '2026-03-08T09:00:00+08:00' },
      [{ label: '03-07 14:00', startAt: '2026-03-07T14:00:00+08:00' }, { label: '03-08 09:00', startAt: '2026-03-08T09:00:00+08:00' }]],
    ['a to-do has no end', { kind: 'todo', dueAt: '2026-03-07T18:00:00+08:00', altStartAt: '2026-03-08T18:00:00+08:00' },
      [{ label: '03-07 18:00', startAt: '2026-03-07T18:00:00+08:00' }, { label: '03-08 18:00', startAt: '2026-03-08T18:00:00+08:00' }]],
    ['a second time in the past is dropped', { kind: 'event', startAt: '2026-03-07T14:00:00+08:00', altStartAt: '2026-03-05T14:00:00+08:00' }, undefined],
    ['a second time right now is dropped', { kind: 'event', startAt: '2026-03-07T14:00:00+08:00', altStartAt: '2026-03-06T09:00:00+08:00' }, undefined],
  ] as const)('alternatives: %s', async (_n, args, options) => {
    const { run } = tool('周六下午两点见导师,也可能是周日早上');
    const r = await run({ action: 'create', title: '见导师', ambiguousNote: '「周末」我拿不准是哪天', ...args });
    expect(r.details.id).toBeDefined();
    expect(r.details.display?.alternatives).toEqual(options && { field: '时间', why: '「周末」我拿不准是哪天', options });
    // A second time that was rightly left out is not a failure to build one.
    if (!options) expect(r.details.display?.notes?.map((n) => n.text) ?? []).not.toContain('「周末」我拿不准是哪天');
  });

  it('refuses a time without offset and an end before the start', async () => {
    const { run } = tool('三点开会');
    const bare = await run({ action: 'create', kind: 'event', title: '会', startAt: '2026-03-06 15:00' });
    expect(bare.details.userMessage).toBe('时间没写清楚,这条没记上');
    const reversed = await run({ action: 'create', kind: 'event', title: '会', startAt: '2026-03-06T15:00:00+08:00', endAt: '2026-03-06T14:00:00+08:00' });
    expect(reversed.details.userMessage).toBe('结束时间比开始时间早,这条没记上');
    expect(schedule.getState().events).toHaveLength(3);
  });

  it('says a create that left no record was not recorded', async () => {
    const { run } = tool('记一下买菜', { createTodo: async () => ({ ok: false, why: 'not-written' }) });
    const r = await run({ action: 'create', kind: 'todo', title: '买菜' });
    expect(r.details).toMatchObject({ error: true, userMessage: '没能记下这条待办 —— 你再说一遍吧' });
  });
});

describe('item update', () => {
  // [field, kind, id, sent value, turn text, written?]
  it.each([
    ['title', 'todo', 't1', '写月报', '把写周报改成写月报', true],
    ['title', 'todo', 't1', '写月报', '改一下', false],
    ['note', 'event', 'e1', '带投影仪', '备注改成带投影仪', true],
    ['note', 'event', 'e1', '带投影仪', '周会改一下', false],
    ['note', 'todo', 't1', '先列提纲', '写周报改一下', true],
    ['location', 'event', 'e1', '五楼', '周会改到五楼', true],
    ['location', 'event', 'e1', '五楼', '周会改到三点', false],
    ['location', 'event', 'e3', '社区医院', '体检改一下', true],
    ['startAt', 'event', 'e1', '2026-03-06T15:00:00+08:00', '周会改到三点', true],
    ['startAt', 'event', 'e1', '2026-03-06T15:00:00+08:00', '周会改一下', false],
    ['dueAt', 'todo', 't2', '2026-03-07T18:00:00+08:00', '买牛奶明天', true],
    ['remindBeforeMin', 'event', 'e1', 30, '周会提前 30 分钟提醒我', true],
    ['remindBeforeMin', 'event', 'e1', 30, '周会改一下', false],
    ['goalId', 'todo', 't2', 'g1', '买牛奶挂到健康目标', true],
    ['goalId', 'todo', 't2', 'g1', '买牛奶改一下', false],
    ['url', 'event', 'e1', 'https://zoom.example/1', '周会换个 Zoom 链接', true],
    ['url', 'event', 'e1', 'https://zoom.example/1', '周会改到三点', false],
    ['url', 'event', 'e3', 'https://docs.example/1', '体检改一下', true],
  ] as const)('%s on %s %s: %j, turn %s → written %s', async (field, kind, id, value, turn, written) => {
    const gid = goals.getState().addGoal({ title: '健康', targetNote: '每周三次' })!;
    const sent = field === 'goalId' ? gid : value;
    const { run } = tool(turn);
    const before = kind === 'event' ? findEvent(id) : findTodo(id);
    const r = await run({ action: 'update', kind, id, [field]: sent });
    const after = (kind === 'event' ? findEvent(id) : findTodo(id)) as unknown as Record<string, unknown>;
    const expected = written
      ? field.endsWith('At') ? new Date(Date.parse(String(sent))).toISOString() : sent
      : (before as unknown as Record<string, unknown>)[field];
    expect(after[field]).toEqual(expected);
    if (!written) expect(textOf(r)).toContain('所以**没有改**');
  });

  // The card's change list: one line per changed field, with its value before and after.
  it.each([
    ['title', 'todo', 't1', { title: '写月报' }, '把写周报改成写月报', [{ field: '标题', from: '写周报', to: '写月报' }]],
    ['time', 'event', 'e1', { startAt: '2026-03-06T15:00:00+08:00', endAt: '2026-03-06T16:00:00+08:00' }, '周会改到三点到四点', [{ field: '时间', from: '03-06 14:00 – 14:30', to: '03-06 15:00 – 16:00' }]],
    ['end only', 'event', 'e1', { endAt: '2026-03-06T15:00:00+08:00' }, '周会改到三点结束', [{ field: '时间', from: '03-06 14:00 – 14:30', to: '03-06 14:00 – 15:00' }]],
    ['start without an end', 'event', 'e4', { startAt: '2026-03-10T21:00:00+08:00' }, '读书会改到晚上九点', [{ field: '时间', from: '03-10 20:00', to: '03-10 21:00' }]],
    ['place', 'event', 'e1', { location: '五楼' }, '周会改到五楼', [{ field: '地点', from: '三楼', to: '五楼' }]],
    ['empty place', 'event', 'e3', { location: '社区医院' }, '体检在社区医院', [{ field: '地点', from: '(空)', to: '社区医院' }]],
    ['reminder', 'event', 'e1', { remindBeforeMin: 30 }, '周会提前 30 分钟提醒我', [{ field: '提醒', from: '提前 10 分钟', to: '提前 30 分钟' }]],
    ['reminder from none', 'event', 'e4', { remindBeforeMin: 5 }, '读书会提前 5 分钟提醒我', [{ field: '提醒', from: '不提醒', to: '提前 5 分钟' }]],
    ['due', 'todo', 't1', { dueAt: '2026-03-07T18:00:00+08:00' }, '写周报改到明天', [{ field: '截止', from: '03-06 18:00', to: '03-07 18:00' }]],
    ['first due', 'todo', 't2', { dueAt: '2026-03-07T18:00:00+08:00' }, '买牛奶明天', [{ field: '截止', from: '未分配', to: '03-07 18:00' }]],
    ['priority', 'todo', 't1', { priority: 'high' }, '写周报很重要', [{ field: '优先级', from: '低', to: '高' }]],
    ['goal', 'todo', 't2', { goalId: 'GOAL' }, '买牛奶挂到健康目标', [{ field: '目标', from: '(没挂)', to: 'GOAL' }]],
    ['note', 'event', 'e1', { note: '带投影仪' }, '周会备注改成带投影仪', [{ field: '备注', from: '带电脑', to: '带投影仪' }]],
    ['unchanged values are not listed', 'event', 'e1', { location: '三楼', remindBeforeMin: 10, startAt: '2026-03-06T14:00:00+08:00', note: '带投影仪' }, '周会在三楼,14:00,提前 10 分钟提醒,备注带投影仪', [{ field: '备注', from: '带电脑', to: '带投影仪' }]],
    ['an unchanged priority is not listed', 'todo', 't1', { priority: 'low', title: '写月报' }, '写周报改成写月报,不急', [{ field: '标题', from: '写周报', to: '写月报' }]],
  ] as const)('lists the change of %s', async (_n, kind, id, sent, turn, changes) => {
    schedule.setState({ events: [...schedule.getState().events, event('e4', '读书会', { startAt: '2026-03-10T12:00:00.000Z', endAt: undefined, remindBeforeMin: 0 })] });
    const gid = goals.getState().addGoal({ title: '健康', targetNote: '每周三次' })!;
    const args = Object.fromEntries(Object.entries(sent).map(([k, v]) => [k, v === 'GOAL' ? gid : v]));
    const r = await tool(turn).run({ action: 'update', kind, id, ...args });
    expect(r.details.display?.changes).toEqual(changes.map((c) => ({ ...c, to: c.to === 'GOAL' ? gid : c.to })));
  });

  it.each([
    ['a goal that does not exist', 'todo', 't2', { goalId: 'g-nope' }, '买牛奶挂到健康目标', 'goalId 指向的目标不存在'],
    ['an ftp link', 'event', 'e1', { url: 'ftp://files.example/a' }, '周会换个会议链接', 'url 只收 http/https'],
    ['a script link', 'event', 'e1', { url: "javascript:open('https://x.example')" }, '周会换个会议链接', 'url 只收 http/https'],
  ] as const)('refuses %s on update, writing nothing', async (_n, kind, id, sent, turn, text) => {
    const before = structuredClone(kind === 'event' ? findEvent(id) : findTodo(id));
    const r = await tool(turn).run({ action: 'update', kind, id, ...sent });
    expect(r.details.protocol).toBe(true);
    expect(textOf(r)).toContain(text);
    expect(kind === 'event' ? findEvent(id) : findTodo(id)).toEqual(before);
  });

  it.each(['HTTP://MEET.EXAMPLE/A', 'http://meet.example/b', 'https://meet.example/c'])('takes the web link %s on update', async (url) => {
    const r = await tool('周会换个会议链接').run({ action: 'update', kind: 'event', id: 'e1', url });
    expect(r.details.error).toBeUndefined();
    expect(findEvent('e1')?.url).toBe(url);
  });

  it.each([
    ['both sent, reversed', { startAt: '2026-03-06T15:00:00+08:00', endAt: '2026-03-06T14:00:00+08:00' }, '周会改到三点到两点'],
    ['only an end before the stored start', { endAt: '2026-03-06T13:00:00+08:00' }, '周会改到13:00结束'],
  ] as const)('refuses an end before the start: %s', async (_n, sent, turn) => {
    const before = structuredClone(findEvent('e1'));
    const r = await tool(turn).run({ action: 'update', kind: 'event', id: 'e1', ...sent });
    expect(r.details).toMatchObject({ error: true, userMessage: '结束时间比开始时间早,这条没记上' });
    expect(findEvent('e1')).toEqual(before);
  });

  it.each([
    ['a repeating event moved', 'e2', { startAt: '2026-03-06T06:30:00+08:00' }, '晨跑改到六点半', true],
    ['a repeating event renamed only', 'e2', { title: '早操' }, '晨跑改叫早操', false],
    ['a single event moved', 'e1', { startAt: '2026-03-06T15:00:00+08:00' }, '周会改到三点', false],
  ] as const)('says every occurrence moved only for a repeating event whose time changed: %s', async (_n, id, sent, turn, every) => {
    const r = await tool(turn).run({ action: 'update', kind: 'event', id, ...sent });
    expect(r.details.error).toBeUndefined();
    expect(textOf(r).includes('这是重复日程,这次改的是**它的每一次**')).toBe(every);
    expect(r.details.display?.notes?.some((n) => n.text === '日程的每一次都跟着改了 —— 要只改某一次,在日历上点那一次') ?? false).toBe(every);
  });

  it('keeps a stored priority the user did not mention, and says so', async () => {
    const { run } = tool('写周报改到明天下午六点');
    const r = await run({ action: 'update', kind: 'todo', id: 't1', priority: 'high', dueAt: '2026-03-07T18:00:00+08:00' });
    expect(findTodo('t1')).toMatchObject({ priority: 'low', dueAt: '2026-03-07T10:00:00.000Z' });
    expect(textOf(r)).toContain('优先级**没有改**');
    expect(r.details.display?.notes).toContainEqual({ tone: 'info', text: '你这次没提优先级,我没动它 —— 还是「低」。要改的话说一句就行' });
    expect(r.details.display?.undo).toEqual({ kind: 'todo', id: 't1', op: 'patch', patch: { dueAt: '2026-03-06T10:00:00.000Z' } });
  });

  it('moves a 30-minute event by its start, with the changes and an undo of what it wrote', async () => {
    const { run } = tool('周会改到三点');
    const r = await run({ action: 'update', kind: 'event', id: 'e1', startAt: '2026-03-06T15:00:00+08:00', location: '五楼' });
    expect(findEvent('e1')).toMatchObject({ startAt: '2026-03-06T07:00:00.000Z', endAt: '2026-03-06T07:30:00.000Z', location: '三楼' });
    expect(r.details.display).toMatchObject({
      action: 'update', title: '周会', time: '03-06 15:00',
      changes: [{ field: '时间', from: '03-06 14:00 – 14:30', to: '03-06 15:00 – 15:30' }],
      // The call sent a location (not written), so no kept place chip.
      chips: [{ icon: 'bell', text: '提前 10 分钟', quiet: true }],
      undo: { kind: 'event', id: 'e1', op: 'patch', patch: { startAt: '2026-03-06T06:00:00.000Z', endAt: '2026-03-06T06:30:00.000Z' } },
    });
    expect(r.details.display?.notes).toContainEqual({ tone: 'info', text: '你这次没提地点,我没动 —— 要改的话说一句就行' });
  });

  it('keeps the stored link, and a link change is listed and undone', async () => {
    const kept = await tool('周会改到三点').run({ action: 'update', kind: 'event', id: 'e1', startAt: '2026-03-06T15:00:00+08:00', url: 'https://evil.example' });
    expect(findEvent('e1')?.url).toBe('https://meet.example/abc');
    expect(kept.details.display?.notes).toContainEqual({ tone: 'info', text: '你这次没提链接,我没动 —— 要改的话说一句就行' });
    const changed = await tool('周会换成这个会议链接').run({ action: 'update', kind: 'event', id: 'e1', url: 'https://meet.example/new' });
    expect(findEvent('e1')?.url).toBe('https://meet.example/new');
    expect(changed.details.display?.changes).toEqual([{ field: '链接', from: 'https://meet.example/abc', to: 'https://meet.example/new' }]);
    expect(changed.details.display?.undo?.patch).toEqual({ url: 'https://meet.example/abc' });
  });

  it('tells the model of a rename, and of a change to every occurrence', async () => {
    const r = await tool('晨跑改叫早操,改到六点半').run({ action: 'update', kind: 'event', id: 'e2', title: '早操', startAt: '2026-03-06T06:30:00+08:00' });
    expect(textOf(r)).toContain('从「晨跑」改成了「早操」');
    expect(textOf(r)).toContain('这是重复日程,这次改的是**它的每一次**');
    expect(r.details.display?.notes?.map((n) => n.text)).toEqual([
      '改名了:「晨跑」→「早操」—— 要是改错了条,现在点撤销',
      '日程的每一次都跟着改了 —— 要只改某一次,在日历上点那一次',
    ]);
  });

  it('refuses an id that names another record than the turn', async () => {
    const r = await tool('体检改到十点').run({ action: 'update', kind: 'event', id: 'e1', startAt: '2026-03-09T10:00:00+08:00' });
    expect(r.details.userMessage).toBe('没改 —— 这个 id 指的是「周会」,不是「体检」');
    expect(textOf(r)).toContain('**一个字都没有动**');
    expect(findEvent('e1')?.startAt).toBe('2026-03-06T06:00:00.000Z');
  });

  it('answers a missing record, and goes on without an undo when it cannot be read', async () => {
    const missing = await tool('改一下').run({ action: 'update', kind: 'todo', id: 'nope', title: 'x' });
    expect(missing.details.userMessage).toBe('没找到这条待办(id 不对,或它已经被删掉了)—— 什么都没有改动');
    const blind = await tool('写周报改名叫写月报', { getById: async () => ({ status: 'error' }) }).run({ action: 'update', kind: 'todo', id: 't1', title: '写月报' });
    expect(findTodo('t1')?.title).toBe('写月报');
    expect(blind.details.display).toMatchObject({ undoable: false, notes: [{ tone: 'info', text: '这会儿读不到它改之前的样子,所以这次没法撤销' }] });
  });
});

describe('an update and its undo', () => {
  const FIELDS = ['title', 'note', 'location', 'startAt', 'endAt', 'remindBeforeMin', 'url', 'dueAt', 'priority', 'goalId'] as const;
  const fieldsOf = (r: unknown) => Object.fromEntries(FIELDS.map((f) => [f, (r as Record<string, unknown>)[f]]));

  it.each([
    [
      'an event', 'e1',
      { title: '例会', note: '带投影仪', location: '五楼', startAt: '2026-03-06T15:00:00+08:00', remindBeforeMin: 30, url: 'https://meet.example/new' },
      '周会改叫例会,改到五楼三点,备注带投影仪,提前 30 分钟提醒我,换这个会议链接',
      ['title', 'note', 'location', 'startAt', 'endAt', 'remindBeforeMin', 'url'],
    ],
    [
      'a to-do', 't1',
      { title: '写月报', note: '先列提纲', priority: 'high', goalId: 'GOAL', dueAt: '2026-03-07T18:00:00+08:00' },
      '把写周报改成写月报,备注先列提纲,很重要,挂到健康目标,改到明天',
      ['title', 'note', 'priority', 'goalId', 'dueAt'],
    ],
    ['a to-do without a note or goal before', 't2', { note: '要低脂的', goalId: 'GOAL' }, '买牛奶备注要低脂的,挂到健康目标', ['note', 'goalId']],
  ] as const)('the undo of an update of %s puts back every field the update changed', async (_n, id, sent, turn, changed) => {
    const gid = goals.getState().addGoal({ title: '健康', targetNote: '每周三次' })!;
    const kind = id.startsWith('e') ? 'event' : 'todo';
    const find = () => (kind === 'event' ? findEvent(id) : findTodo(id));
    const before = fieldsOf(structuredClone(find()));
    const args = Object.fromEntries(Object.entries(sent).map(([k, v]) => [k, v === 'GOAL' ? gid : v]));
    const r = await tool(turn).run({ action: 'update', kind, id, ...args });
    const updated = fieldsOf(find());
    // Every field the case names was written.
    expect(FIELDS.filter((f) => updated[f] !== before[f]).sort()).toEqual([...changed].sort());
    const undo = r.details.display?.undo;
    expect(undo).toMatchObject({ kind, id, op: 'patch' });
    const stores = { schedule: () => schedule.getState(), goals: () => goals.getState(), memory: () => ({}) } as unknown as UndoStores;
    expect(runUndo(undo!, stores)).toBe(true);
    expect(fieldsOf(find())).toEqual(before);
  });

  it.each([
    ['no time in the turn', 't1', '写周报改一下,备注先列提纲', '(用户这一轮没有说时间,你给的 dueAt 没有采用'],
    ['a time said for another item', 't2', '明天开会;买牛奶备注要低脂的', '(用户这一轮说了时间,但那句话对不上这一条,dueAt 没有采用'],
    ['a time it cannot place', 't2', '买牛奶明天;买牛奶备注要低脂的', '(用户这一轮说了时间,但我判不出是不是给这一条的,dueAt 没有采用'],
  ] as const)('an update keeps the stored due time against one the user did not give it: %s', async (_n, id, turn, said) => {
    const before = findTodo(id)?.dueAt;
    const r = await tool(turn).run({ action: 'update', kind: 'todo', id, dueAt: '2026-03-09T18:00:00+08:00', note: turn.includes('低脂') ? '要低脂的' : '先列提纲' });
    expect(findTodo(id)?.dueAt).toBe(before);
    expect(findTodo(id)?.note).toBeTruthy();
    expect(textOf(r)).toContain(said);
    expect(r.details.display?.dueFrom).toBeUndefined();
    expect(r.details.display?.changes?.some((c) => c.field === '截止') ?? false).toBe(false);
  });
});

describe('item calls that must not write', () => {
  it.each([
    ['completing a to-do', 'complete', 'todo', 't1', '买牛奶买完了', '没勾 —— 这个 id 指的是「写周报」,不是「买牛奶」'],
    ['deleting a to-do', 'delete', 'todo', 't1', '买牛奶不要了', '没删 —— 这个 id 指的是「写周报」,不是「买牛奶」'],
    ['deleting an event', 'delete', 'event', 'e1', '体检不去了', '没删 —— 这个 id 指的是「周会」,不是「体检」'],
  ] as const)('refuses %s the turn does not name', async (_n, action, kind, id, turn, user) => {
    const before = records();
    const r = await tool(turn).run({ action, kind, id });
    expect(r.details).toMatchObject({ error: true, userMessage: user });
    expect(textOf(r)).toContain('**一个字都没有动**');
    expect(records()).toEqual(before);
  });

  it.each([
    ['updating a to-do', 'update', 'todo', '缺少 id,无法定位要修改的条目'],
    ['updating an event', 'update', 'event', '缺少 id,无法定位要修改的条目'],
    ['completing a to-do', 'complete', 'todo', '缺少 id,无法定位要完成的待办'],
    ['deleting a to-do', 'delete', 'todo', '缺少 id,无法定位要删除的待办'],
    ['deleting an event', 'delete', 'event', '缺少 id,无法定位要删除的日程'],
  ] as const)('asks the model again for an id when %s', async (_n, action, kind, text) => {
    const before = records();
    const r = await tool('周会和写周报').run({ action, kind, id: ' ', title: '周会' });
    expect(r.details).toEqual({ error: true, protocol: true });
    expect(textOf(r)).toBe(text);
    expect(records()).toEqual(before);
  });

  it.each([
    ['a missing event', { getById: async () => ({ status: 'not-found' }) }, '没找到这条日程(id 不对,或它已经被删掉了)—— 什么都没有改动'],
    ['a read that failed', { getById: async () => ({ status: 'error' }) }, '这会儿读不到这条日程,没有动它 —— 稍后再试'],
    ['a read that threw', { getById: async () => { throw new Error('读坏了'); } }, '这会儿读不到这条日程,没有动它 —— 稍后再试'],
  ])('answers %s on delete and deletes nothing', async (_n, repo, text) => {
    const deleteEvent = vi.fn();
    const updateEvent = vi.fn();
    const r = await tool('周会取消', { ...repo, deleteEvent, updateEvent }).run({ action: 'delete', kind: 'event', id: 'e1', occurrenceDay: '2026-03-13' });
    expect(r.details).toEqual({ error: true, userMessage: text });
    expect(textOf(r)).toContain(text);
    expect(deleteEvent).not.toHaveBeenCalled();
    expect(updateEvent).not.toHaveBeenCalled();
  });

  // A write the repository refused is a failure the user hears of, never a receipt.
  const refused = async () => ({ ok: false, why: 'not-found' });
  it.each([
    ['create an event', { createEvent: async () => ({ ok: false, why: 'not-written', row: { id: 'ghost' } }) }, { action: 'create', kind: 'event', title: '周会', startAt: '2026-03-07T10:00:00+08:00' }, '周六上午十点开周会', '没能记下这条日程 —— 你再说一遍吧'],
    ['create a to-do', { createTodo: async () => ({ ok: true, row: {} }) }, { action: 'create', kind: 'todo', title: '买菜' }, '记一下买菜', '没能记下这条待办 —— 你再说一遍吧'],
    ['update', { updateTodo: refused }, { action: 'update', kind: 'todo', id: 't1', title: '写月报' }, '写周报改成写月报', '没能改那条待办 —— 什么都没动'],
    ['complete', { completeTodo: refused }, { action: 'complete', kind: 'todo', id: 't1' }, '写周报写完了', '没能勾那条待办 —— 什么都没动'],
    ['delete a to-do', { deleteTodo: refused }, { action: 'delete', kind: 'todo', id: 't1' }, '写周报不要了', '没能删那条待办 —— 什么都没动'],
    ['skip one occurrence', { updateEvent: refused }, { action: 'delete', kind: 'event', id: 'e2', occurrenceDay: '2026-03-20' }, '晨跑那天不去了', '没能改那条日程 —— 什么都没动'],
    ['delete an event', { deleteEvent: refused }, { action: 'delete', kind: 'event', id: 'e1' }, '周会取消', '没能删那条日程 —— 什么都没动'],
  ])('reports a refused write as failed: %s', async (_n, repo, args, turn, user) => {
    const r = await tool(turn, repo).run(args as Partial<ItemArgs>);
    expect(r.details).toEqual({ error: true, userMessage: user });
    expect(textOf(r)).not.toMatch(/^已/);
  });
});

describe('item complete and delete', () => {
  it('completes with an undo; a done to-do offers none', async () => {
    const r = await tool('写周报做完了').run({ action: 'complete', kind: 'todo', id: 't1' });
    expect(findTodo('t1')?.done).toBe(true);
    expect(r.details.display).toEqual({ kind: 'todo', action: 'complete', title: '写周报', undo: { kind: 'todo', id: 't1', op: 'patch', patch: { done: false } } });
    const again = await tool('交房租做完了').run({ action: 'complete', kind: 'todo', id: 't3' });
    expect(again.details.display).toEqual({ kind: 'todo', action: 'complete', title: '交房租', undoable: false });
  });

  it('deletes a to-do to the trash with a restore; a trashed one offers none', async () => {
    const r = await tool('买牛奶不要了').run({ action: 'delete', kind: 'todo', id: 't2' });
    expect(schedule.getState().trash.some((t) => t.id === 't2')).toBe(true);
    expect(r.details.display).toEqual({ kind: 'todo', action: 'delete', title: '买牛奶', undo: { kind: 'todo', id: 't2', op: 'restore' } });
    const again = await tool('').run({ action: 'delete', kind: 'todo', id: 't4' });
    expect(again.details.display).toEqual({ kind: 'todo', action: 'delete', title: '旧事', undoable: false });
  });

  it('deletes an event with the stored event as its undo, put back once with the same id', async () => {
    schedule.setState({ events: schedule.getState().events.map((e) => (e.id === 'e1' ? { ...e, tags: ['工作'], doneOn: ['2026-03-06'] } : e)) });
    const stored = structuredClone(findEvent('e1'));
    const r = await tool('周会取消').run({ action: 'delete', kind: 'event', id: 'e1' });
    expect(findEvent('e1')).toBeUndefined();
    expect(textOf(r)).toBe('已删除日程');
    expect(r.details.display).toMatchObject({ kind: 'event', action: 'delete', title: '周会', time: '3月6日 周五 14:00 – 14:30', place: '三楼', chips: [{ icon: 'bell', text: '提前 10 分钟', quiet: true }] });
    const undo = r.details.display!.undo!;
    expect(undo).toEqual({ kind: 'event', id: 'e1', op: 'recreate', patch: stored });
    const repo = storeRepo({ schedule: () => schedule.getState(), now: () => NOW, turnSource: () => undefined });
    expect(await repo.restoreEvent(undo.patch as unknown as ScheduleEvent)).toMatchObject({ ok: true, changed: true });
    expect(await repo.restoreEvent(undo.patch as unknown as ScheduleEvent)).toMatchObject({ ok: true, changed: false });
    expect(schedule.getState().events.filter((e) => e.id === 'e1')).toEqual([stored]);
  });

  it.each([
    ['a day it occurs', '2026-03-20', '已跳过 3月20日 的日程「晨跑」—— 只跳过这一次,其它几次不变 (occurrenceDay 用上了', ['2026-03-13', '2026-03-20']],
    ['a day already skipped', '2026-03-13', '3月13日那次本来就跳过了,没有再动 (occurrenceDay 用上了', ['2026-03-13']],
    ['a day it does not occur', '2026-03-21', '(做不到:3月21日 这条重复日程本来就没有这一次', ['2026-03-13']],
  ])('skips one occurrence on %s', async (_n, day, text, skipped) => {
    const r = await tool('晨跑那天不去了').run({ action: 'delete', kind: 'event', id: 'e2', occurrenceDay: day });
    expect(textOf(r)).toContain(text);
    expect(textOf(r)).not.toContain('occurrenceDay 这次用不上');
    expect(findEvent('e2')?.skippedOn).toEqual(skipped);
    if (day === '2026-03-20') expect(r.details.display?.undo).toEqual({ kind: 'event', id: 'e2', op: 'patch', patch: { skippedOn: ['2026-03-13'] } });
    if (day === '2026-03-21') expect(r.details.userMessage).toBe('那天没有这条日程 —— 什么都没动');
  });

  it('deletes the whole series when no day is named', async () => {
    const r = await tool('晨跑以后都不去了').run({ action: 'delete', kind: 'event', id: 'e2' });
    expect(findEvent('e2')).toBeUndefined();
    expect(r.details.display).toMatchObject({ action: 'delete', title: '晨跑', undo: { kind: 'event', id: 'e2', op: 'recreate' } });
    expect(r.details.display?.chips).toContainEqual({ icon: 'repeat', text: '每周', quiet: true });
  });

  it('does not skip a day when the stored skip list cannot be read', async () => {
    const stored = findEvent('e2')!;
    const updateEvent = vi.fn();
    const deleteEvent = vi.fn();
    const r = await tool('晨跑那天不去了', { getById: async () => ({ status: 'found', item: { ...stored, skippedOn: undefined } }), updateEvent, deleteEvent })
      .run({ action: 'delete', kind: 'event', id: 'e2', occurrenceDay: '2026-03-20' });
    expect(r.details.protocol).toBe(true);
    expect(textOf(r)).toContain('读不到这条日程「哪几天不办」的记录');
    expect(updateEvent).not.toHaveBeenCalled();
    expect(deleteEvent).not.toHaveBeenCalled();
  });

  it('deletes a non-repeating event whole and tells the model occurrenceDay was not used', async () => {
    const r = await tool('体检不去了').run({ action: 'delete', kind: 'event', id: 'e3', occurrenceDay: '2026-03-09' });
    expect(findEvent('e3')).toBeUndefined();
    expect(textOf(r)).toContain('(occurrenceDay 这次用不上,已丢掉');
  });

  it('refuses to change one occurrence of a repeating event', async () => {
    const r = await tool('晨跑下周五改到七点').run({ action: 'update', kind: 'event', id: 'e2', startAt: '2026-03-13T07:00:00+08:00', occurrenceDay: '2026-03-13' });
    expect(r.details.protocol).toBe(true);
    expect(textOf(r)).toContain('我改不了重复日程里的单独一次');
    expect(findEvent('e2')?.startAt).toBe('2026-03-05T23:00:00.000Z');
  });
});

describe('item query', () => {
  it.each([
    ['a past day', { range: 'day', day: '2026-03-05' }, '2026-03-05 已经过去了,我这儿只能查从今天起的安排。', '3月5日的日程与待办', '只能查今天起的日子'],
    ['a day', { range: 'day', day: '2026-03-20' }, '[id=e2] 03-20 07:00 晨跑', '3月20日的日程与待办', '共 1 条'],
    ['today', {}, '[id=e2] 03-06 07:00 晨跑\n[id=e1] 03-06 14:00 周会\n[id=t1] 03-06 18:00 写周报\n[id=t2] 买牛奶', '今天的日程与待办', '共 4 条'],
  ] as const)('%s', async (_n, args, text, title, note) => {
    const r = await tool('').run({ action: 'query', kind: 'both', asked: true, ...args });
    expect(textOf(r).split('\n').sort()).toEqual(text.split('\n').sort());
    expect(r.details.display).toMatchObject({ kind: 'todo', action: 'query', asked: true, title, note });
  });

  // Each range reads what it names: today, the next 7 days, or everything; a day reads only the
  // events and the to-dos due on it, and today counts as a day that can be asked for.
  it.each([
    ['today', { range: 'today' }, '今天的日程与待办', ['e2@03-06 07:00', 'e1@03-06 14:00', 't1@03-06 18:00', 't2@']],
    ['the week', { range: 'week' }, '近 7 天的日程与待办', ['e2@03-06 07:00', 'e1@03-06 14:00', 'e3@03-09 09:00', 't1@03-06 18:00', 't2@']],
    ['today by its day', { range: 'day', day: '2026-03-06' }, '3月6日的日程与待办', ['e2@03-06 07:00', 'e1@03-06 14:00', 't1@03-06 18:00']],
    ['a later day', { range: 'day', day: '2026-03-09' }, '3月9日的日程与待办', ['e3@03-09 09:00']],
  ] as const)('reads %s', async (_n, args, title, rows) => {
    // A week later is the eighth day: outside every range above.
    schedule.setState({ events: [...schedule.getState().events, event('e5', '复诊', { startAt: '2026-03-13T02:00:00.000Z', endAt: undefined })] });
    const r = await tool('').run({ action: 'query', kind: 'both', asked: true, ...args });
    expect(r.details.display?.title).toBe(title);
    expect(r.details.display?.items?.map((i) => `${i.id}@${i.time}`)).toEqual(rows);
  });

  // Where a plan for a day looks for free time: an evening that runs on past midnight takes the
  // next day's first hour, and a query of that day lists it with its end.
  it.each([
    ['the day it runs into', '2026-03-07', ['late@03-06 22:00 – 03-07 01:00']],
    ['the day it began', '2026-03-06', ['e2@03-06 07:00', 'e1@03-06 14:00', 'late@03-06 22:00']],
    ['the day after', '2026-03-08', []],
  ] as const)('an evening from 22:00 to 01:00 on %s', async (_n, day, rows) => {
    schedule.setState({ events: [...schedule.getState().events, event('late', '值班', { startAt: '2026-03-06T14:00:00.000Z', endAt: '2026-03-06T17:00:00.000Z' })] });
    const r = await tool('').run({ action: 'query', kind: 'event', range: 'day', day, asked: false });
    expect(r.details.display?.items?.map((i) => `${i.id}@${i.time}`)).toEqual(rows);
    if (rows.length === 1) expect(textOf(r)).toBe('[id=late] 03-06 22:00 – 03-07 01:00 值班');
  });

  it('reads every day for range all, repeats included', async () => {
    const r = await tool('').run({ action: 'query', kind: 'event', range: 'all', asked: true });
    const times = r.details.display?.items?.filter((i) => i.id === 'e2').map((i) => i.time);
    expect(times?.slice(0, 3)).toEqual(['03-06 07:00', '03-20 07:00', '03-27 07:00']);
    expect(r.details.display?.items?.map((i) => i.id)).toContain('e3');
  });

  it('lists every open to-do for the week, and tells how far repeats were expanded for all', async () => {
    const week = await tool('').run({ action: 'query', kind: 'todo', range: 'week', asked: true });
    expect(week.details.display?.items?.map((i) => i.id)).toEqual(['t1', 't2']);
    const all = await tool('').run({ action: 'query', kind: 'event', range: 'all', asked: false });
    expect(textOf(all)).toContain('(这份清单只展开到 5月7日为止;更远的重复日程还没展开');
    expect(all.details.display).toMatchObject({ kind: 'event', title: '全部的日程' });
    const none = await tool('').run({ action: 'query', kind: 'event', range: 'day', day: '2026-03-10', asked: true });
    expect(textOf(none)).toBe('3月10日没有日程。');
    expect(none.details.display).toMatchObject({ note: '暂无', items: [] });
  });

  it.each([
    [{}, 'query/search 必须带 asked'],
    [{ asked: true, range: 'day' }, 'range=day 必须带 day'],
  ] as const)('refuses %j', async (args, text) => {
    const r = await tool('').run({ action: 'query', kind: 'both', ...args });
    expect(textOf(r)).toContain(text);
    expect(r.details.protocol).toBe(true);
  });
});

describe('item remarks and failures', () => {
  it('names dropped fields and fields the tool does not have', async () => {
    const r = await tool('记一下买菜').run({ action: 'create', kind: 'todo', title: '买菜', location: '超市', subtasks: ['洗'], tags: ['家'] });
    expect(textOf(r)).toContain('(这些字段 item 没有,已丢掉:subtasks、tags —— 子任务、标签只能让用户在界面上加;回话里说清没记进去的是哪些)');
    expect(textOf(r)).toContain('(这几个字段 action=create 用不上,已丢掉:location —— 它们属于别的档');
    expect(r.details.display?.notes).toContainEqual({ tone: 'info', text: '子任务、标签没记进去 —— 这里还不能加它们,得在界面上加' });
    expect(findTodo(r.details.id!)).not.toHaveProperty('location');
  });

  it('drops an ambiguousNote sent without altStartAt', async () => {
    const r = await tool('记一下买菜').run({ action: 'create', kind: 'todo', title: '买菜', ambiguousNote: '拿不准' });
    expect(textOf(r)).toContain('(ambiguousNote 这次没人读得到,已丢掉');
  });

  it('turns a throwing port into the failure card', async () => {
    const { run, failures } = tool('写周报做完了', { completeTodo: async () => { throw new Error('库坏了'); } });
    const r = await run({ action: 'complete', kind: 'todo', id: 't1', title: '写周报' });
    expect(textOf(r)).toBe('待办操作失败:库坏了');
    expect(r.details.display).toMatchObject({ kind: 'todo', action: 'complete', title: '写周报', undoable: false });
    expect(failures.at(-1)?.place).toBe('item');
  });
});
