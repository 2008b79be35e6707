import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from './clock';
import { fallbackReply, MEMORY_NOTE, simulateTyping } from './localReply';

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
