import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from './clock';
import type { Draft } from './draft';
import { draftDateTimeIso, draftEndIso, draftSummary, finalizeDraft, initialForm, leadChoices, type DraftForm } from './draftCard';
import { parseQuickAdd } from './quickAdd';

/** Thursday 17 December 2026, 10:00 in Shanghai. */
const NOW = new Date(2026, 11, 17, 10, 0);
const at = (d: number, h: number, mi = 0) => new Date(2026, 11, d, h, mi).toISOString();

beforeEach(() => setClock(NOW));
afterEach(() => setClock(null));

const form = (draft: Draft, change: Partial<DraftForm> = {}): DraftForm => ({ ...initialForm(draft), ...change });

describe('finalizeDraft', () => {
  const event: Draft = { kind: 'event', title: '值班', startAt: at(17, 23), ambiguous: ['startAt'], repeat: 'custom', repeatCustom: { every: 2, weekdays: [1], until: { kind: 'forever' } } };
  const todo: Draft = { kind: 'todo', title: '交周报', dueAt: at(18, 15), priority: 'high' };

  it.each<[string, Draft, Partial<DraftForm>, Partial<Draft>]>([
    ['an event as it came, without the guess marks', event, {}, { title: '值班', startAt: at(17, 23), remindBeforeMin: 15, repeat: 'custom' }],
    ['an end clock after the start stays that day', event, { endClock: '23:45' }, { startAt: at(17, 23), endAt: at(17, 23, 45) }],
    ['an end clock before the start goes to the next day', event, { endClock: '01:00' }, { startAt: at(17, 23), endAt: at(18, 1) }],
    ['an emptied clock is 20:00 of its day', event, { clock: '' }, { startAt: at(17, 20) }],
    ['an emptied date is today', event, { date: '', clock: '08:30' }, { startAt: at(17, 8, 30) }],
    ['a blank title keeps the draft title; a place is trimmed', event, { title: '  ', place: ' 三楼 ' }, { title: '值班', location: '三楼' }],
    ['a to-do with an emptied clock is due at 21:00', todo, { clock: '' }, { dueAt: at(18, 21), priority: 'high' }],
    ['a to-do without a date has no due time', todo, { date: '', priority: 'low' }, { dueAt: undefined, priority: 'low' }],
    ['a reminder takes the day at the clock', { kind: 'reminder', title: '吃药' }, { date: '2026-12-19', clock: '' }, { startAt: at(19, 0) }],
    ['a memory changes only its title', { kind: 'memory', title: '喜欢喝美式', ambiguous: ['title'] }, { title: ' 喜欢喝拿铁 ', date: '2026-12-19' }, { title: '喜欢喝拿铁', startAt: undefined }],
  ])('%s', (_, draft, change, expected) => {
    const final = finalizeDraft(draft, form(draft, change));
    const present = Object.entries(expected).filter(([, value]) => value !== undefined);
    expect(final).toMatchObject(Object.fromEntries(present));
    expect('ambiguous' in final).toBe(false);
    for (const [key, value] of Object.entries(expected)) if (value === undefined) expect(key in final).toBe(false);
  });

  it('keeps a custom repetition the draft carries', () => {
    expect(finalizeDraft(event, form(event)).repeatCustom).toEqual(event.repeatCustom);
  });

  it('confirming "今晚11点到1点值班" unchanged never ends before it starts', () => {
    const draft = parseQuickAdd('今晚11点到1点值班');
    const final = finalizeDraft(draft, initialForm(draft));
    expect(Date.parse(final.endAt!)).toBeGreaterThan(Date.parse(final.startAt!));
  });
});

describe('the form and its summary', () => {
  it('opens when a field was guessed, and keeps a lead outside the six choices', () => {
    expect(initialForm({ kind: 'event', title: 'x', ambiguous: ['startAt'] })).toMatchObject({ open: true, lead: 15, repeat: 'none', priority: 'mid' });
    expect(initialForm({ kind: 'todo', title: 'x' })).toMatchObject({ open: false, lead: 0 });
    expect(leadChoices(1440)).toEqual([0, 5, 10, 15, 30, 60, 1440]);
    expect(leadChoices(15)).toEqual([0, 5, 10, 15, 30, 60]);
    const draft: Draft = { kind: 'event', title: '飞上海', startAt: at(19, 7), remindBeforeMin: 1440 };
    expect(finalizeDraft(draft, initialForm(draft)).remindBeforeMin).toBe(1440);
  });

  it.each<[Draft, string[]]>([
    [{ kind: 'todo', title: '交周报', dueAt: at(18, 15), priority: 'high' }, ['标题 交周报', '截止 12月18日(周五)15:00 前', '优先级 高']],
    [{ kind: 'todo', title: '交周报' }, ['标题 交周报', '截止 未安排', '优先级 中']],
    [
      { kind: 'event', title: '开会', startAt: at(18, 9), endAt: at(18, 10), location: '三楼', remindBeforeMin: 0, repeat: 'weekly' },
      ['标题 开会', '时间 12月18日(周五)09:00–10:00', '地点 三楼', '提醒 准时', '重复 每周'],
    ],
    [{ kind: 'event', title: '开会', remindBeforeMin: 30 }, ['标题 开会', '时间 未安排', '提醒 提前 30 分钟', '重复 不重复']],
  ])('summarises %o', (draft, rows) => {
    expect(draftSummary(draft, initialForm(draft)).map((r) => `${r.label} ${r.value}`)).toEqual(rows);
  });

  it.each([
    ['2026-12-18', '', at(18, 0), undefined],
    ['2026-12-18', '07:15', at(18, 7, 15), at(18, 7, 15)],
    ['', '07:15', undefined, undefined],
  ])('day %j at %j', (day, clock, start, end) => {
    expect(draftDateTimeIso(day, clock)).toBe(start);
    expect(draftEndIso(day, clock)).toBe(end);
  });
});
