import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from './clock';
import { fallbackReply, MEMORY_NOTE, simulateTyping, type ReplyContext } from './localReply';
import type { ScheduleEvent, Todo } from './records';

const DEFAULT = '在的。想记点什么、排个日程,或者聊聊今天的安排,都可以直接说。';
const STRAIN = '听起来这几天压得有点紧。要我帮你把明天的事先顺一遍吗?也可以只是说说,我听着。';
const TODO = '好,帮你整理成一条待办,确认一下:';
const EVENT = '好,帮你整理成一条日程,确认一下细节:';
const MEMORY = '好,这件事想让我长期记住的话,确认一下:';

function local(y: number, mo: number, d: number, h = 0, mi = 0): string {
  return new Date(y, mo - 1, d, h, mi, 0, 0).toISOString();
}

beforeEach(() => setClock(new Date(2026, 2, 4, 9, 0)));
afterEach(() => {
  setClock(null);
  vi.useRealTimers();
});

describe('fallbackReply', () => {
  it.each([
    ['记住我对花生过敏。', MEMORY, { kind: 'memory', title: '我对花生过敏', note: MEMORY_NOTE }],
    ['以后记得, 我不吃香菜!!', MEMORY, { kind: 'memory', title: '我不吃香菜', note: MEMORY_NOTE }],
    ['记好：女儿生日是5月3日', MEMORY, { kind: 'memory', title: '女儿生日是5月3日', note: MEMORY_NOTE }],
    [
      '明天去医院',
      EVENT,
      { kind: 'event', title: '去医院', startAt: local(2026, 3, 5, 10), repeat: 'none', remindBeforeMin: 15, ambiguous: ['startAt'] },
    ],
    ['明天去买菜', TODO, { kind: 'todo', title: '去买菜', dueAt: local(2026, 3, 5, 21), ambiguous: ['dueAt'] }],
    [
      '好累,记一下明天早点睡',
      EVENT,
      { kind: 'event', title: '好累, 早点睡', startAt: local(2026, 3, 5, 10), repeat: 'none', remindBeforeMin: 15, ambiguous: ['startAt'] },
    ],
    ['最近好累', STRAIN, undefined],
    ['压力好大', STRAIN, undefined],
    ['你好', DEFAULT, undefined],
    ['谢谢', DEFAULT, undefined],
    // Too short for a fact; 记 still reads as scheduling.
    ['记住', EVENT, { kind: 'event', title: '记住', startAt: local(2026, 3, 4, 10), repeat: 'none', remindBeforeMin: 15, ambiguous: ['startAt'] }],
  ])('%s', (text, reply, draft) => {
    expect(fallbackReply(text)).toEqual(draft ? { text: reply, draft } : { text: reply });
  });

  it('keeps at most 80 characters of a remembered fact', () => {
    const fact = '甲'.repeat(100);
    expect(fallbackReply(`记住${fact}`).draft?.title).toBe('甲'.repeat(80));
  });

  it('drafts a scheduling line of 60 characters but not one of 61', () => {
    const line60 = '开会' + '哦'.repeat(58);
    expect(fallbackReply(line60).draft?.kind).toBe('event');
    expect(fallbackReply(line60 + '哦')).toEqual({ text: DEFAULT });
  });
});

// Wednesday 4 March 2026, 09:00 on the test clock: today 4 March, tomorrow 5 March, the week
// (Monday first) ends on Sunday 8 March.
const event = (id: string, title: string, startAt: string, more: Partial<ScheduleEvent> = {}): ScheduleEvent => ({
  id,
  title,
  startAt,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...more,
});
const todo = (id: string, title: string, dueAt: string | undefined, more: Partial<Todo> = {}): Todo => ({
  id,
  title,
  ...(dueAt ? { dueAt } : {}),
  priority: 'mid',
  done: false,
  activity: [],
  ...more,
});
const SCHEDULE: ReplyContext = {
  events: [
    event('e1', '季度复盘会议', local(2026, 3, 4, 14), { endAt: local(2026, 3, 4, 15, 30), location: '三楼' }),
    event('e2', '站会', local(2026, 3, 4, 9, 30)),
    event('e3', '体检', local(2026, 3, 5, 8)),
    event('e4', '爬山', local(2026, 3, 7, 0), { allDay: true }),
    event('e5', '下周的会', local(2026, 3, 9, 10)),
  ],
  todos: [
    todo('t1', '交周报', local(2026, 3, 4, 18)),
    todo('t2', '买菜', local(2026, 3, 4, 0), { allDay: true }),
    todo('t3', '已经做完的', local(2026, 3, 4, 12), { done: true }),
    todo('t4', '回邮件', local(2026, 3, 5, 21)),
    todo('t5', '没有日子的', undefined),
  ],
};
const TODAY = '今天的安排:\n- 09:30 站会\n- 14:00–15:30 季度复盘会议(三楼)\n- 18:00 待办:交周报\n- 待办:买菜';
const TOMORROW = '明天的安排:\n- 08:00 体检\n- 21:00 待办:回邮件';
const WEEK =
  '这周接下来的安排:\n- 3月4日 周三 09:30 站会\n- 3月4日 周三 14:00–15:30 季度复盘会议(三楼)\n- 3月4日 周三 18:00 待办:交周报\n' +
  '- 3月4日 周三 待办:买菜\n- 3月5日 周四 08:00 体检\n- 3月5日 周四 21:00 待办:回邮件\n- 3月7日 周六 全天 爬山';

describe('fallbackReply: lines that ask, and the yes to its own offer', () => {
  it.each<[string, ReplyContext, string]>([
    // A question about a day is answered from the schedule, in order, never drafted.
    ['今天有什么安排?', SCHEDULE, TODAY],
    ['今天有什么安排？', SCHEDULE, TODAY],
    ['今天有什么安排?', {}, '今天没有安排。'],
    [':明天几点去体检来着', SCHEDULE, TOMORROW],
    ['明天要开会吗', SCHEDULE, TOMORROW],
    ['这周还有什么事', SCHEDULE, WEEK],
    ['本周有没有会议', { events: [], todos: [] }, '这周接下来没有安排。'],
    // Any other question gets the general reply, even with a scheduling word in it.
    ['会议室在哪', SCHEDULE, DEFAULT],
    ['你能帮我安排吗', SCHEDULE, DEFAULT],
    ['下次开会是什么时候?', SCHEDULE, DEFAULT],
    // A yes right after the offer to go through tomorrow does so.
    ['好', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    ['好啊', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    ['行。', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    ['嗯', { previousReply: STRAIN }, '明天没有安排。'],
    // So does a yes that says the offer's words back, or those words alone.
    ['好啊,帮我顺一遍', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    ['好的好的,先把明天的事理一下吧!', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    ['可以 帮我捋一捋', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    ['帮我顺一遍明天的安排', { ...SCHEDULE, previousReply: STRAIN }, TOMORROW],
    // Words beyond the offer make a line of its own.
    ['好啊,你理我一下', { ...SCHEDULE, previousReply: STRAIN }, DEFAULT],
    ['帮我顺一遍', { ...SCHEDULE, previousReply: DEFAULT }, DEFAULT],
    // A yes to anything else is just a line.
    ['好', { ...SCHEDULE, previousReply: DEFAULT }, DEFAULT],
    ['好', SCHEDULE, DEFAULT],
  ])('%s', (line, context, reply) => {
    expect(fallbackReply(line, context)).toEqual({ text: reply });
  });

  it('still drafts a line that only follows the offer without a yes', () => {
    const reply = fallbackReply('好,明天去医院', { ...SCHEDULE, previousReply: STRAIN });
    expect(reply.text).toBe(EVENT);
    expect(reply.draft?.kind).toBe('event');
  });
});

describe('fallbackReply: a time that has already passed is said to have passed', () => {
  it.each([
    // At 09:00 a guessed 10:00 today is still ahead; at 11:00 it is not.
    ['今天去医院', [9, 0], EVENT, local(2026, 3, 4, 10)],
    ['今天去医院', [11, 0], '好,帮你整理成一条日程 —— 不过今天 10:00 已经过了,确认前改一下时间:', local(2026, 3, 4, 10)],
    ['今天8点开会', [9, 0], '好,帮你整理成一条日程 —— 不过今天 08:00 已经过了,确认前改一下时间:', local(2026, 3, 4, 8)],
    ['今天买菜', [22, 0], '好,帮你整理成一条待办 —— 不过今天 21:00 已经过了,确认前改一下时间:', local(2026, 3, 4, 21)],
    ['明天8点开会', [9, 0], EVENT, local(2026, 3, 5, 8)],
  ] as const)('%s at %j', (line, [h, m], reply, at) => {
    setClock(new Date(2026, 2, 4, h, m));
    const out = fallbackReply(line);
    expect(out.text).toBe(reply);
    expect(out.draft?.kind === 'todo' ? out.draft.dueAt : out.draft?.startAt).toBe(at);
  });
});

describe('simulateTyping', () => {
  it('releases two code points at a time, never splitting an emoji, pausing after each piece', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5) // 16 + 13 ms;
    const pieces: string[] = [];
    const done = (async () => {
      for await (const piece of simulateTyping('好😀的呀!')) pieces.push(piece);
    })();
    await vi.advanceTimersByTimeAsync(0);
    expect(pieces).toEqual(['好😀']);
    await vi.advanceTimersByTimeAsync(28);
    expect(pieces).toEqual(['好😀']);
    await vi.advanceTimersByTimeAsync(1);
    expect(pieces).toEqual(['好😀', '的呀']);
    await vi.advanceTimersByTimeAsync(29);
    expect(pieces).toEqual(['好😀', '的呀', '!']);
    let finished = false;
    void done.then(() => (finished = true));
    await vi.advanceTimersByTimeAsync(28);
    expect(finished).toBe(false); // it pauses after the last piece too
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(pieces).toEqual(['好😀', '的呀', '!']);
  });

  it('stops before the next piece when aborted during a pause', async () => {
    vi.useFakeTimers();
    const controller = new AbortController();
    const pieces: string[] = [];
    const done = (async () => {
      for await (const piece of simulateTyping('一二三四五六', controller.signal)) pieces.push(piece);
    })();
    await vi.advanceTimersByTimeAsync(0);
    controller.abort();
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(pieces).toEqual(['一二']);
  });
});
