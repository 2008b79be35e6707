import { describe, expect, it } from 'vitest';
import { eventPills, eventTimeLine, lengthText, todoPills, todoTimeText } from './detail';
import { event, local, todo } from './actions/testing';

// Wednesday 4 March 2026 in Shanghai.
const at = (h: number, mi = 0) => new Date(2026, 2, 4, h, mi).getTime();
const TODAY = '2026-03-04';

describe('lengthText', () => {
  it.each([
    [90, '1.5 小时'],
    [120, '2 小时'],
    [60, '1 小时'],
    [100, '1.7 小时'],
    [45, '45 分钟'],
    [0, '0 分钟'],
  ])('%s minutes read %s', (minutes, text) => {
    expect(lengthText(minutes)).toBe(text);
  });
});

describe('event pills and time line', () => {
  const meeting = event('e1', { startAt: local(2026, 3, 4, 14), endAt: local(2026, 3, 4, 15, 30), tags: ['工作'] });
  it.each([
    ['before the start', meeting, at(9), ['未开始', '工作']],
    ['while running', meeting, at(14, 20), ['进行中', '工作', '还剩 70 分钟']],
    ['after the end', meeting, at(16), ['已结束', '工作']],
    ['done today', { ...meeting, doneOn: [TODAY] }, at(14, 20), ['已完成', '工作']],
    ['an all-day event', event('e2', { startAt: local(2026, 3, 4), endAt: undefined, allDay: true }), at(9), ['全天']],
    ['no end, start passed', event('e3', { startAt: local(2026, 3, 4, 8), endAt: undefined }), at(9), ['已结束']],
  ])('%s', (_, ev, now, texts) => {
    expect(eventPills(ev, TODAY, now).map((p) => p.text)).toEqual(texts);
  });

  it('puts a later occurrence of a series on its own day at the series clock', () => {
    const daily = { ...meeting, repeat: 'daily' as const };
    expect(eventPills(daily, '2026-03-06', at(9)).map((p) => p.text)).toEqual(['未开始', '工作']);
    expect(eventTimeLine(daily, '2026-03-06', at(9))).toBe('3月6日 周五 14:00 – 15:30 · 1.5 小时');
    expect(eventTimeLine(meeting, TODAY, at(9))).toBe('今天 14:00 – 15:30 · 1.5 小时');
    expect(eventTimeLine(event('e2', { startAt: local(2026, 3, 4), endAt: undefined, allDay: true }), TODAY, at(9))).toBe('今天 · 全天');
  });
});

describe('to-do pills and time', () => {
  it.each([
    ['open, due in 9 h 30 min, high', todo('t1', { dueAt: local(2026, 3, 4, 18, 30), priority: 'high' }), ['待办', '高优先级', '还有 9 小时']],
    ['due in 20 minutes', todo('t1', { dueAt: local(2026, 3, 4, 9, 20) }), ['待办', '还有 1 小时']],
    ['overdue', todo('t1', { dueAt: local(2026, 3, 4, 8) }), ['逾期']],
    ['all-day today is not overdue', todo('t1', { dueAt: local(2026, 3, 4), allDay: true }), ['待办']],
    ['done', todo('t1', { dueAt: local(2026, 3, 4, 8), done: true }), ['已完成']],
  ])('%s', (_, t, texts) => {
    expect(todoPills(t, at(9)).map((p) => p.text)).toEqual(texts);
  });

  it.each([
    [todo('t1'), '未分配'],
    [todo('t1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19) }), '今天 18:00 – 19:00'],
    [todo('t1', { dueAt: local(2026, 3, 5, 18) }), '3月5日 周四 18:00 前'],
    [todo('t1', { dueAt: local(2026, 3, 4), allDay: true }), '今天 · 没定时刻'],
  ])('%#: %s', (t, text) => {
    expect(todoTimeText(t, at(9))).toBe(text);
  });
});
