import { describe, expect, it } from 'vitest';
import {
  applyPreset,
  buildRepeatRule,
  canPick,
  initialPickerState,
  monthDayWarning,
  nextOccurrences,
  pickerKind,
  pickerSummary,
  presetsFor,
  switchUnit,
  type RepeatPickerState,
} from './repeatPicker';

// Friday 6 March 2026, 18:00 in Shanghai, stored as the records store it.
const FRI = new Date(2026, 2, 6, 18).toISOString();
const NOW = new Date(2026, 2, 4, 9).getTime();
const base: RepeatPickerState = { every: 1, weekdays: [5], until: { kind: 'forever' }, off: false, monthly: false, monthDay: 6 };

describe('initialPickerState', () => {
  it.each([
    ['none', undefined, { ...base, off: true }],
    ['daily', undefined, { ...base, weekdays: [0, 1, 2, 3, 4, 5, 6] }],
    ['weekdays', undefined, { ...base, weekdays: [1, 2, 3, 4, 5] }],
    ['weekly', undefined, base],
    ['monthly', undefined, { ...base, monthly: true, weekdays: [] }],
    ['custom', undefined, base],
    ['custom', { unit: 'week', every: 2, weekdays: [], until: { kind: 'count', count: 5 } }, { ...base, every: 2, until: { kind: 'count', count: 5 } }],
    ['custom', { unit: 'month', every: 3, weekdays: [1], monthDay: -1, until: { kind: 'forever' } }, { ...base, every: 3, monthly: true, weekdays: [], monthDay: -1 }],
  ] as const)('%s %j', (repeat, custom, state) => {
    expect(initialPickerState(repeat, custom as never, FRI)).toEqual(state);
  });
});

describe('pickerKind and buildRepeatRule', () => {
  it.each([
    [{ ...base, off: true }, { repeat: 'none' }],
    [base, { repeat: 'weekly' }],
    [{ ...base, weekdays: [1, 2, 3, 4, 5] }, { repeat: 'weekdays' }],
    [{ ...base, weekdays: [6, 0, 1, 2, 3, 4, 5] }, { repeat: 'daily' }],
    [{ ...base, monthly: true, weekdays: [] }, { repeat: 'monthly' }],
    [{ ...base, every: 2 }, { repeat: 'custom', custom: { unit: 'week', every: 2, weekdays: [5], until: { kind: 'forever' } } }],
    [{ ...base, weekdays: [] , every: 2}, { repeat: 'custom', custom: { unit: 'week', every: 2, weekdays: [5], until: { kind: 'forever' } } }],
    [{ ...base, weekdays: [5, 1] }, { repeat: 'custom', custom: { unit: 'week', every: 1, weekdays: [1, 5], until: { kind: 'forever' } } }],
    [{ ...base, until: { kind: 'count', count: 3 } }, { repeat: 'custom', custom: { unit: 'week', every: 1, weekdays: [5], until: { kind: 'count', count: 3 } } }],
    [
      { ...base, monthly: true, weekdays: [], monthDay: 31 },
      { repeat: 'custom', custom: { unit: 'month', every: 1, weekdays: [], until: { kind: 'forever' }, monthDay: 31 } },
    ],
  ] as const)('%j builds %j', (state, rule) => {
    expect(buildRepeatRule(state as RepeatPickerState, FRI)).toEqual(rule);
    expect(pickerKind(state as RepeatPickerState, FRI)).toBe(rule.repeat);
  });
});

describe('presets, unit switch and the pick button', () => {
  it('labels the presets after the first occurrence', () => {
    expect(presetsFor(FRI).map((p) => p.label)).toEqual(['不重复', '每天', '工作日', '每周五', '每月 6', '自定义']);
  });

  it('"不重复" keeps the values; a repeating preset starts afresh', () => {
    const custom = { ...base, every: 3, until: { kind: 'count', count: 4 } as const, weekdays: [1, 5] };
    expect(applyPreset(custom, 'none', FRI)).toEqual({ ...custom, off: true });
    expect(applyPreset({ ...custom, off: true }, 'weekly', FRI)).toEqual(base);
    expect(applyPreset(custom, 'monthly', FRI)).toEqual({ ...base, monthly: true, weekdays: [] });
    expect(applyPreset({ ...custom, off: true }, 'custom', FRI)).toEqual(custom);
  });

  it('switching to weeks picks the first weekday; to months clears the days', () => {
    expect(switchUnit({ ...base, weekdays: [1, 2] }, FRI)).toMatchObject({ monthly: true, weekdays: [] });
    expect(switchUnit({ ...base, monthly: true, weekdays: [] }, FRI)).toMatchObject({ monthly: false, weekdays: [5] });
  });

  it('cannot pick a weekly rule without a day', () => {
    expect(canPick({ ...base, weekdays: [] })).toBe(false);
    expect(canPick({ ...base, weekdays: [], monthly: true })).toBe(true);
    expect(canPick({ ...base, weekdays: [], off: true })).toBe(true);
  });

  it.each([
    [31, '2、4、6、9、11 月没有 31 号,那几个月直接跳过,不挪到月底。'],
    [30, '2 月没有 30 号,2 月直接跳过,不挪到月底。'],
    [29, '平年的 2 月没有 29 号,那些年 2 月直接跳过(闰年正常)。'],
    [28, null],
    [-1, null],
  ])('warns about day %s', (day, text) => {
    expect(monthDayWarning(day)).toBe(text);
  });
});

describe('summary and preview', () => {
  it('never previews a day before the first occurrence', () => {
    expect(nextOccurrences({ ...base, weekdays: [1, 5] }, FRI, NOW)).toEqual(['3月6日', '3月9日']);
  });

  it('starts the preview today for a series that began earlier', () => {
    const early = new Date(2026, 0, 1, 8).toISOString();
    expect(nextOccurrences({ ...base, weekdays: [0, 1, 2, 3, 4, 5, 6] }, early, NOW)).toEqual(['3月4日', '3月5日']);
  });

  it.each([
    [{ ...base, off: true }, '不重复'],
    [base, '每周五 · 下一次 3月6日 · 之后 3月13日'],
    [{ ...base, weekdays: [1, 2, 3, 4, 5] }, '每个工作日(周一至周五) · 下一次 3月6日 · 之后 3月9日'],
    [{ ...base, monthly: true, weekdays: [] }, '每月 6 号 · 下一次 3月6日 · 之后 4月6日'],
    [{ ...base, every: 2, until: { kind: 'count', count: 1 } }, '每 2 周的周五 · 共 1 次 · 下一次 3月6日'],
  ] as const)('%j reads %s', (state, text) => {
    expect(pickerSummary(state as RepeatPickerState, FRI, NOW)).toBe(text);
  });
});
