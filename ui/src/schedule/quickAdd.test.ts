import { afterEach, describe, expect, it } from 'vitest';
import { setClock } from './clock';
import {
  mergeSpans,
  parseClockTime,
  parseCnNumber,
  parseDayWord,
  parseQuickAdd,
  parseRepeatWords,
  type Span,
} from './quickAdd';

/** A local wall-clock time in the test zone (Asia/Shanghai) as a stored instant. */
function local(y: number, mo: number, d: number, h = 0, mi = 0): string {
  return new Date(y, mo - 1, d, h, mi, 0, 0).toISOString();
}

// Wednesday 4 March 2026.
const WED_0900 = new Date(2026, 2, 4, 9, 0, 0);

afterEach(() => setClock(null));

describe('parseCnNumber', () => {
  it.each([
    ['7', 7],
    ['012', 12],
    ['一', 1],
    ['九', 9],
    ['十', 10],
    ['两', 2],
    ['十五', 15],
    ['二十', 20],
    ['三十一', 31],
    ['零', NaN],
    ['百', NaN],
    ['二十两', NaN],
    ['３', NaN],
    ['', NaN],
  ])('%s → %s', (s, want) => {
    expect(parseCnNumber(s)).toBe(want);
  });
});

describe('parseRepeatWords', () => {
  it.each([
    ['每天跑步', 'daily', ' 跑步', [[0, 2]]],
    ['每日每周', 'daily', '  ', [[0, 2], [2, 4]]],
    ['每个工作日站会', 'weekdays', ' 站会', [[0, 5]]],
    ['每礼拜打球', 'weekly', ' 打球', [[0, 3]]],
    ['每个月交房租', 'monthly', ' 交房租', [[0, 3]]],
    ['每周五下午周会', 'weekly', ' 下午周会', [[0, 3]]],
    ['每周一次复盘', 'weekly', ' 一次复盘', [[0, 2]]],
    ['喝水', 'none', '喝水', []],
  ])('%s', (text, repeat, rest, spans) => {
    expect(parseRepeatWords(text)).toMatchObject({ repeat, rest, spans });
  });

  it('names the weekday of a weekly word', () => {
    expect(parseRepeatWords('每星期日 爬山').weekday).toBe(0);
    expect(parseRepeatWords('每周三复盘').weekday).toBe(3);
    expect(parseRepeatWords('每周复盘').weekday).toBeUndefined();
  });
});

describe('parseDayWord', () => {
  const cases: { text: string; now: Date; day?: string; span?: Span; rest?: string }[] = [
    { text: '明早跑步', now: WED_0900, day: local(2026, 3, 5), span: [0, 2], rest: ' 跑步' },
    { text: '开会大后天', now: WED_0900, day: local(2026, 3, 7), span: [2, 5], rest: '开会 ' },
    { text: '后天和今天', now: WED_0900, day: local(2026, 3, 6), span: [0, 2], rest: ' 和今天' },
    { text: '3月10日体检', now: WED_0900, day: local(2026, 3, 10), span: [0, 5] },
    { text: '三 月 二 号', now: WED_0900, day: local(2027, 3, 2), span: [0, 7] },
    { text: '2月30日', now: new Date(2026, 0, 10), day: local(2026, 3, 2) },
    { text: '2月30日', now: new Date(2028, 0, 10), day: local(2028, 3, 1) },
    { text: '2月29日', now: new Date(2028, 5, 1), day: local(2029, 2, 28) },
    { text: '13月5号', now: WED_0900, day: local(2026, 3, 5), span: [3, 5] },
    { text: '十五号', now: WED_0900, day: local(2026, 3, 15), span: [0, 3] },
    { text: '30号', now: new Date(2026, 0, 31, 8), day: local(2026, 2, 28) },
    { text: '3号', now: WED_0900, day: local(2026, 4, 3) },
    { text: '31号', now: new Date(2026, 3, 10), day: local(2026, 5, 1) },
    { text: '周五', now: WED_0900, day: local(2026, 3, 6) },
    { text: '星期三', now: WED_0900, day: local(2026, 3, 11) },
    { text: '礼拜天', now: WED_0900, day: local(2026, 3, 8) },
    { text: '下周日', now: WED_0900, day: local(2026, 3, 8) },
    { text: '下周三', now: WED_0900, day: local(2026, 3, 11) },
    { text: '下下 周一', now: WED_0900, day: local(2026, 3, 16), span: [0, 5] },
    { text: '周末', now: WED_0900 },
    // Today's own date and day number are today, not a year or a month ahead.
    { text: '3月4日', now: WED_0900, day: local(2026, 3, 4) },
    { text: '4号', now: WED_0900, day: local(2026, 3, 4) },
    { text: '12月31日', now: WED_0900, day: local(2026, 12, 31), span: [0, 6] },
    { text: '十二月三十一日', now: WED_0900, day: local(2026, 12, 31), span: [0, 7] },
  ];
  it.each(cases)('$text', ({ text, now, day, span, rest }) => {
    setClock(now);
    const got = parseDayWord(text);
    if (!day) {
      expect(got).toEqual({ explicit: false, rest: text });
      return;
    }
    expect(got.explicit).toBe(true);
    if (!got.explicit) return;
    expect(got.day.toISOString()).toBe(day);
    if (span) expect(got.span).toEqual(span);
    if (rest !== undefined) expect(got.rest).toBe(rest);
  });
});

describe('parseClockTime', () => {
  const cases: {
    text: string;
    max?: number;
    time?: [number, number];
    end?: [number, number];
    next?: boolean;
    pm?: boolean;
    spans?: Span[];
    rest?: string;
  }[] = [
    { text: '3点开会', time: [15, 0], pm: true, spans: [[0, 2]], rest: ' 开会' },
    { text: '8点开会', time: [8, 0], pm: false },
    { text: '7点跑步', max: 6, time: [7, 0], pm: false },
    { text: '6点跑步', max: 6, time: [18, 0], pm: true },
    { text: '下午3点半', time: [15, 30], spans: [[0, 5]], rest: '  ' },
    { text: '早上 7 点一刻出门', time: [7, 15], spans: [[0, 8]], rest: '   出门' },
    { text: '两点二十分', time: [14, 20], pm: true },
    { text: '中午1点', time: [13, 0] },
    { text: '中午11点', time: [11, 0] },
    { text: '晚上12点', time: [12, 0] },
    { text: '凌晨3点', time: [3, 0], pm: false },
    { text: '10:05出发', time: [10, 5], rest: ' 出发' },
    { text: '9.30开会', time: [9, 30] },
    { text: '买3.5斤苹果', rest: '买3.5斤苹果' },
    { text: '3.505', rest: '3.505' },
    { text: '25点', rest: '25点' },
    { text: '下午2点到4点', time: [14, 0], end: [16, 0], spans: [[0, 7]] },
    { text: '10点到9点', time: [10, 0], end: [21, 0] },
    { text: '3点到5点开会', time: [15, 0], end: [17, 0], pm: true, spans: [[0, 5]], rest: ' 到 开会' },
    { text: '9点-11点半', time: [9, 0], end: [11, 30] },
    { text: '晚上11点到1点', time: [23, 0], end: [1, 0], next: true },
    { text: '23:00~1:30', time: [23, 0], end: [1, 30], next: true },
    { text: '晚上10点到12点', time: [22, 0], end: [24, 0] },
    { text: '3点和5点', time: [15, 0], spans: [[0, 2]], rest: ' 和 ' },
    { text: '傍晚6点', time: [18, 0] },
    { text: '夜里11点', time: [23, 0] },
    { text: '中午2点', time: [14, 0] },
    { text: '中午3点', time: [3, 0] },
    { text: '下午2点到2点半', time: [14, 0], end: [14, 30] },
  ];
  it.each(cases)('$text', ({ text, max, time, end, next, pm, spans, rest }) => {
    const got = parseClockTime(text, max ? { bareHourPmMax: max } : {});
    expect(got.time && [got.time.hour, got.time.minute]).toEqual(time);
    expect(got.end && [got.end.hour, got.end.minute]).toEqual(end);
    expect(!!got.endNextDay).toBe(!!next);
    if (pm !== undefined) expect(got.assumedPm).toBe(pm);
    if (spans) expect(got.spans).toEqual(spans);
    if (rest !== undefined) expect(got.rest).toBe(rest);
  });
});

describe('mergeSpans', () => {
  it('joins touching spans and spans with only whitespace between', () => {
    const text = '下午 3点到5点 开会 明天';
    expect(
      mergeSpans(
        [
          [3, 8],
          [0, 2],
          [12, 14],
        ],
        text,
      ),
    ).toEqual([
      [0, 8],
      [12, 14],
    ]);
    expect(mergeSpans([[0, 2], [1, 5]], 'abcdef')).toEqual([[0, 5]]);
    expect(mergeSpans([[0, 1], [2, 3]], 'a,b')).toEqual([[0, 1], [2, 3]]);
  });
});

describe('parseQuickAdd', () => {
  type Case = { text: string; now?: Date; want: Record<string, unknown> };
  const event = (startAt: string, title: string, extra: Record<string, unknown> = {}) => ({
    kind: 'event',
    title,
    startAt,
    repeat: 'none',
    remindBeforeMin: 15,
    ...extra,
  });
  const cases: Case[] = [
    { text: '明天下午3点开会', want: event(local(2026, 3, 5, 15), '开会') },
    { text: '明天下午3点和老板开会', want: event(local(2026, 3, 5, 15), '和老板开会') },
    { text: '3点开会', want: event(local(2026, 3, 4, 15), '开会', { ambiguous: ['startAt'] }) },
    { text: '8点开会', want: event(local(2026, 3, 5, 8), '开会', { ambiguous: ['startAt'] }) },
    { text: '8点开会', now: new Date(2026, 2, 4, 7), want: event(local(2026, 3, 4, 8), '开会', { ambiguous: ['startAt'] }) },
    { text: '开会', want: event(local(2026, 3, 4, 10), '开会', { ambiguous: ['startAt'] }) },
    { text: '开会', now: new Date(2026, 2, 4, 11), want: event(local(2026, 3, 5, 10), '开会', { ambiguous: ['startAt'] }) },
    { text: '今晚吃药', want: event(local(2026, 3, 4, 21), '吃药', { ambiguous: ['startAt'] }) },
    { text: '今晚8点看电影', want: event(local(2026, 3, 4, 20), '看电影') },
    { text: '每天早上7点跑步', want: event(local(2026, 3, 5, 7), '跑步', { repeat: 'daily' }) },
    { text: '工作日早上9点半站会', want: event(local(2026, 3, 4, 9, 30), '站会', { repeat: 'weekdays' }) },
    { text: '工作日早上9点半站会', now: new Date(2026, 2, 4, 9, 31), want: event(local(2026, 3, 5, 9, 30), '站会', { repeat: 'weekdays' }) },
    { text: '  帮我记一下明天 10:30 面试。 ', want: event(local(2026, 3, 5, 10, 30), '面试') },
    { text: '晚上12点', want: event(local(2026, 3, 4, 12), '新日程', { ambiguous: ['startAt'] }) },
    { text: '25点', want: event(local(2026, 3, 4, 10), '25点', { ambiguous: ['startAt'] }) },
    { text: '下周日爬山', want: event(local(2026, 3, 8, 10), '爬山', { ambiguous: ['startAt'] }) },
    {
      text: '3点到5点开会',
      now: new Date(2026, 2, 4, 18),
      want: event(local(2026, 3, 5, 15), '开会', { endAt: local(2026, 3, 5, 17), ambiguous: ['startAt'] }),
    },
    { text: '明天下午2点到4点评审', want: event(local(2026, 3, 5, 14), '评审', { endAt: local(2026, 3, 5, 16) }) },
    { text: '明天10点到9点值班', want: event(local(2026, 3, 5, 10), '值班', { endAt: local(2026, 3, 5, 21) }) },
    // A range past midnight ends on the next day.
    { text: '明天晚上11点到1点 看球', want: event(local(2026, 3, 5, 23), '看球', { endAt: local(2026, 3, 6, 1) }) },
    { text: '今晚8点到10点 聚餐', want: event(local(2026, 3, 4, 20), '聚餐', { endAt: local(2026, 3, 4, 22) }) },
    { text: '今晚11点到1点 守岁', want: event(local(2026, 3, 4, 23), '守岁', { endAt: local(2026, 3, 5, 1) }) },
    // In the evening, 12 o'clock is midnight: the range ends at the start of the next day.
    { text: '今晚8点到12点值班', want: event(local(2026, 3, 4, 20), '值班', { endAt: local(2026, 3, 5, 0) }) },
    { text: '今晚11点到12点 加班', want: event(local(2026, 3, 4, 23), '加班', { endAt: local(2026, 3, 5, 0) }) },
    { text: '明晚8点到12点半 跨年', want: event(local(2026, 3, 5, 20), '跨年', { endAt: local(2026, 3, 6, 0, 30) }) },
    { text: '晚上8点到12点值班', want: event(local(2026, 3, 4, 20), '值班', { endAt: local(2026, 3, 5, 0), ambiguous: ['startAt'] }) },
    { text: '明晚9点到11点 复习', want: event(local(2026, 3, 5, 21), '复习', { endAt: local(2026, 3, 5, 23) }) },
    { text: '明天傍晚6点到7点 散步', want: event(local(2026, 3, 5, 18), '散步', { endAt: local(2026, 3, 5, 19) }) },
    { text: '明天下午2点到2点半 面谈', want: event(local(2026, 3, 5, 14), '面谈', { endAt: local(2026, 3, 5, 14, 30) }) },
    { text: '明天 3点 - 5点 复盘', want: event(local(2026, 3, 5, 15), '复盘', { endAt: local(2026, 3, 5, 17), ambiguous: ['startAt'] }) },
    // A to-do word in a repeating line makes a repeating event, not a one-off to-do.
    { text: '每天交日报', want: event(local(2026, 3, 4, 10), '交日报', { repeat: 'daily', ambiguous: ['startAt'] }) },
    // A weekly word with its weekday starts the series on that weekday and keeps the title whole.
    { text: '每周五下午4点周会', want: event(local(2026, 3, 6, 16), '周会', { repeat: 'weekly' }) },
    { text: '每周五下午4点周会', now: new Date(2026, 2, 6, 17), want: event(local(2026, 3, 13, 16), '周会', { repeat: 'weekly' }) },
    { text: '每周五下午4点周会', now: new Date(2026, 2, 6, 15), want: event(local(2026, 3, 6, 16), '周会', { repeat: 'weekly' }) },
    { text: '每礼拜天上午10点去教堂', want: event(local(2026, 3, 8, 10), '去教堂', { repeat: 'weekly' }) },
    // To-dos.
    { text: '记得周五前交报销单', want: { kind: 'todo', title: '交报销单', dueAt: local(2026, 3, 6, 21), ambiguous: ['dueAt'] } },
    {
      text: '记得周五前交报销单',
      now: new Date(2026, 2, 6, 9),
      want: { kind: 'todo', title: '交报销单', dueAt: local(2026, 3, 13, 21), ambiguous: ['dueAt'] },
    },
    { text: '买牛奶', want: { kind: 'todo', title: '买牛奶' } },
    { text: '交报告3点前', want: { kind: 'todo', title: '交报告', dueAt: local(2026, 3, 4, 15), ambiguous: ['startAt'] } },
    { text: '今晚回复邮件', want: { kind: 'todo', title: '回复邮件', dueAt: local(2026, 3, 4, 21), ambiguous: ['dueAt'] } },
    { text: '待办:报销', want: { kind: 'todo', title: '报销' } },
    { text: '记得', want: { kind: 'todo', title: '记得' } },
    // "." with one digit after it is a quantity, not a time.
    { text: '买3.5斤苹果', want: { kind: 'todo', title: '买3.5斤苹果' } },
    // A to-do word with a clock and no deadline word is an event.
    { text: '明天9点交接', want: event(local(2026, 3, 5, 9), '交接') },
  ];
  it.each(cases)('$text', ({ text, now, want }) => {
    setClock(now ?? WED_0900);
    expect(parseQuickAdd(text)).toEqual(want);
  });
});
