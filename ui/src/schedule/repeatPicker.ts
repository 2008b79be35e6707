// The repeat picker's model: its state, the preset that state amounts to, the rule it builds, the
// plain-language summary and the next two days the rule hits. Pure; `first` is the series' first
// start, given as an instant as the records store it.
import dayjs from 'dayjs';
import { nowMs } from './clock';
import { customRepeatLabel, occursOnDay, type CustomRepeat, type RepeatKind, type RepeatUntil, type ScheduleEvent } from './records';

export type Instant = string | number | Date;

export interface RepeatPickerState {
  every: number;
  weekdays: number[];
  until: RepeatUntil;
  off: boolean;
  monthly: boolean;
  /** Day of the month, or -1 for the last day. */
  monthDay: number;
}

export interface RepeatRule {
  repeat: RepeatKind;
  custom?: CustomRepeat;
}

/** Monday first, whatever the week start. */
export const WEEKDAY_CHIPS: ReadonlyArray<readonly [string, number]> = [
  ['一', 1],
  ['二', 2],
  ['三', 3],
  ['四', 4],
  ['五', 5],
  ['六', 6],
  ['日', 0],
];

const WEEKDAY_CHAR = ['日', '一', '二', '三', '四', '五', '六'];
const ALL_DAYS = [0, 1, 2, 3, 4, 5, 6];
const WORK_DAYS = [1, 2, 3, 4, 5];

function weekdayOf(first: Instant): number {
  return dayjs(first).day();
}

function dateOf(first: Instant): number {
  return dayjs(first).date();
}

function sameDays(a: readonly number[], b: readonly number[]): boolean {
  const x = [...new Set(a)].sort();
  const y = [...new Set(b)].sort();
  return x.length === y.length && x.every((v, i) => v === y[i]);
}

export function clampNumber(text: string | number, min: number, max: number, fallback: number): number {
  const n = typeof text === 'number' ? text : Number.parseInt(text, 10);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

export function initialPickerState(repeat: RepeatKind | undefined, custom: CustomRepeat | undefined | null, first: Instant): RepeatPickerState {
  const base: RepeatPickerState = {
    every: 1,
    weekdays: [weekdayOf(first)],
    until: { kind: 'forever' },
    off: false,
    monthly: false,
    monthDay: dateOf(first),
  };
  switch (repeat) {
    case 'daily':
      return { ...base, weekdays: [...ALL_DAYS] };
    case 'weekdays':
      return { ...base, weekdays: [...WORK_DAYS] };
    case 'weekly':
      return base;
    case 'monthly':
      return { ...base, monthly: true, weekdays: [] };
    case 'custom': {
      if (!custom) return base;
      const monthly = custom.unit === 'month';
      return {
        ...base,
        every: custom.every,
        until: custom.until ?? { kind: 'forever' },
        monthly,
        weekdays: monthly ? [] : custom.weekdays?.length ? [...custom.weekdays] : [weekdayOf(first)],
        monthDay: custom.monthDay ?? dateOf(first),
      };
    }
    default:
      return { ...base, off: true };
  }
}

export function pickerKind(state: RepeatPickerState, first: Instant): RepeatKind {
  if (state.off) return 'none';
  if (state.every !== 1 || state.until.kind !== 'forever') return 'custom';
  if (state.monthly) return state.monthDay === dateOf(first) ? 'monthly' : 'custom';
  if (sameDays(state.weekdays, ALL_DAYS)) return 'daily';
  if (sameDays(state.weekdays, WORK_DAYS)) return 'weekdays';
  if (sameDays(state.weekdays, [weekdayOf(first)])) return 'weekly';
  return 'custom';
}

export function buildRepeatRule(state: RepeatPickerState, first: Instant): RepeatRule {
  if (state.off) return { repeat: 'none' };
  const kind = pickerKind(state, first);
  if (kind !== 'custom') return { repeat: kind };
  if (state.monthly) {
    return { repeat: 'custom', custom: { unit: 'month', every: state.every, weekdays: [], until: state.until, monthDay: state.monthDay } };
  }
  const weekdays = state.weekdays.length ? [...new Set(state.weekdays)].sort() : [weekdayOf(first)];
  return { repeat: 'custom', custom: { unit: 'week', every: state.every, weekdays, until: state.until } };
}


export interface Preset {
  kind: RepeatKind;
  label: string;
}

export function presetsFor(first: Instant): Preset[] {
  return [
    { kind: 'none', label: '不重复' },
    { kind: 'daily', label: '每天' },
    { kind: 'weekdays', label: '工作日' },
    { kind: 'weekly', label: `每周${WEEKDAY_CHAR[weekdayOf(first)]}` },
    { kind: 'monthly', label: `每月 ${dateOf(first)}` },
    { kind: 'custom', label: '自定义' },
  ];
}

/** The state after a preset: "不重复" only switches off, the repeating ones start afresh. */
export function applyPreset(state: RepeatPickerState, kind: RepeatKind, first: Instant): RepeatPickerState {
  const fresh = { ...state, off: false, every: 1, until: { kind: 'forever' } as RepeatUntil };
  switch (kind) {
    case 'none':
      return { ...state, off: true };
    case 'daily':
      return { ...fresh, monthly: false, weekdays: [...ALL_DAYS] };
    case 'weekdays':
      return { ...fresh, monthly: false, weekdays: [...WORK_DAYS] };
    case 'weekly':
      return { ...fresh, monthly: false, weekdays: [weekdayOf(first)] };
    case 'monthly':
      return { ...fresh, monthly: true, weekdays: [], monthDay: dateOf(first) };
    default:
      return { ...state, off: false };
  }
}

/** Switching the unit: weeks start on the first day's weekday, months clear the weekdays. */
export function switchUnit(state: RepeatPickerState, first: Instant): RepeatPickerState {
  return state.monthly ? { ...state, monthly: false, weekdays: [weekdayOf(first)] } : { ...state, monthly: true, weekdays: [] };
}

export function toggleWeekday(state: RepeatPickerState, day: number): RepeatPickerState {
  const weekdays = state.weekdays.includes(day) ? state.weekdays.filter((d) => d !== day) : [...state.weekdays, day];
  return { ...state, weekdays };
}

/** "用这个" is disabled while a weekly rule has no day. */
export function canPick(state: RepeatPickerState): boolean {
  return state.off || state.monthly || state.weekdays.length > 0;
}

export function monthDayWarning(day: number): string | null {
  if (day === 31) return '2、4、6、9、11 月没有 31 号,那几个月直接跳过,不挪到月底。';
  if (day === 30) return '2 月没有 30 号,2 月直接跳过,不挪到月底。';
  if (day === 29) return '平年的 2 月没有 29 号,那些年 2 月直接跳过(闰年正常)。';
  return null;
}

/** The end "到某天" starts three months after the first occurrence. */
export function defaultUntilDate(first: Instant): string {
  return dayjs(first).add(3, 'month').format('YYYY-MM-DD');
}

export const DEFAULT_UNTIL_COUNT = 10;

/** Up to two days from the start of today, within 400 days, on which the built rule occurs. */
export function nextOccurrences(state: RepeatPickerState, first: Instant, now: number = nowMs()): string[] {
  const rule = buildRepeatRule(state, first);
  if (rule.repeat === 'none') return [];
  const probe: ScheduleEvent = {
    id: 'probe',
    title: '',
    startAt: new Date(dayjs(first).valueOf()).toISOString(),
    remindBeforeMin: 0,
    repeat: rule.repeat,
    repeatCustom: rule.custom,
    activity: [],
  };
  const found: string[] = [];
  let day = dayjs(now).startOf('day');
  for (let i = 0; i < 400 && found.length < 2; i++, day = day.add(1, 'day')) {
    if (occursOnDay(probe, day.format('YYYY-MM-DD'))) found.push(day.format('M月D日'));
  }
  return found;
}

export function pickerSummary(state: RepeatPickerState, first: Instant, now: number = nowMs()): string {
  const kind = pickerKind(state, first);
  let text: string;
  switch (kind) {
    case 'none':
      return '不重复';
    case 'daily':
      text = '每天';
      break;
    case 'weekdays':
      text = '每个工作日(周一至周五)';
      break;
    case 'weekly':
      text = `每周${WEEKDAY_CHAR[weekdayOf(first)]}`;
      break;
    case 'monthly':
      text = `每月 ${dateOf(first)} 号`;
      break;
    default:
      text = customRepeatLabel(buildRepeatRule(state, first).custom, first);
  }
  const next = nextOccurrences(state, first, now);
  return next.length ? `${text} · 下一次 ${next.join(' · 之后 ')}` : text;
}
