// What the reminders page lists: the upcoming timeline in sections, the status and lead texts of a
// reminder, and the eight rules with their next lines. Pure functions of the day's items, the
// schedule, the care settings and the clock; the page only draws them.

import { dayKey } from '../schedule/records';
import type { ScheduleEvent, Todo } from '../schedule/records';
import { CARE_KINDS, effectiveFireAt, eventFireAt, heldReasonOf, lateText } from './engine';
import { eventsTodayOf, todosTodayOf } from './sources';
import { atClock, clockText, daysBefore } from './time';
import type { CareSettings, ReminderItem, ReminderKind } from './types';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const SOON_MS = 2 * HOUR;

/** Colour tokens the page paints with. */
export type Tone = 'accent' | 'cyan' | 'warn' | 'slot' | 'success' | 'faint' | 'sub' | 'line-strong';

export const KIND_LOOK: Readonly<Record<ReminderKind, { tone: Tone; tag: string }>> = {
  event: { tone: 'accent', tag: '日程' },
  todo: { tone: 'accent', tag: '待办' },
  care_water: { tone: 'cyan', tag: '关怀' },
  care_sit: { tone: 'cyan', tag: '关怀' },
  daily_brief: { tone: 'warn', tag: '系统' },
  daily_review: { tone: 'slot', tag: '系统' },
};

/** One line of the timeline: a stored item, or one of tomorrow's worked out from the schedule. */
export interface TimelineRow {
  key: string;
  at: number;
  title: string;
  kind: ReminderKind;
  item?: ReminderItem;
  src?: { kind: 'event' | 'todo'; id: string };
  lead?: string;
}

export interface TimelineSections {
  soon: TimelineRow[];
  later: TimelineRow[];
  tomorrow: TimelineRow[];
  missed: TimelineRow[];
  past: TimelineRow[];
}

export interface ScheduleLists {
  events: readonly ScheduleEvent[];
  todos: readonly Todo[];
}

/** The grey explanation of when an item rings against its event's start or its to-do's due time. */
export function leadText(item: Pick<ReminderItem, 'kind' | 'fireAt'>, sourceTime: number | undefined, care: CareSettings): string | undefined {
  if (item.kind === 'care_water') return `距上次 ${care.waterEveryH} 小时`;
  if (item.kind === 'care_sit' || sourceTime === undefined) return undefined;
  const m = Math.round((sourceTime - item.fireAt) / MINUTE);
  if (m <= 0) return undefined;
  if (m < 60) return `提前 ${m} 分钟`;
  const h = Math.round(m / 60);
  return item.kind === 'todo' ? `截止前 ${h} 小时` : `提前 ${h} 小时`;
}

/** Why a held item still waits, as the page says it. */
export function heldText(item: ReminderItem): string {
  switch (heldReasonOf(item)) {
    case 'meeting':
      return '会议期间先压住';
    case 'paused':
      return '暂停期间先压住';
    case 'carried':
      return '昨天没送到,等补发';
    default:
      return '勿扰期间先压住';
  }
}

export function reminderStatus(item: ReminderItem, now: number): { text: string; tone: Tone } {
  switch (item.state) {
    case 'done':
      return { text: '已勾掉', tone: 'success' };
    case 'snoozed':
      return { text: `${clockText(effectiveFireAt(item))} 再响`, tone: 'warn' };
    case 'skipped':
      return { text: item.note || '已跳过', tone: 'faint' };
    case 'quiet_held':
      return { text: heldText(item) + (item.kind === 'daily_brief' ? '(午后就不补了)' : ''), tone: 'slot' };
    case 'pending':
      return item.fireAt > now ? { text: '还没到', tone: 'sub' } : { text: '还没响,等补发', tone: 'warn' };
    default: {
      const late = lateText(item);
      return late ? { text: late, tone: 'warn' } : { text: '没理', tone: 'line-strong' };
    }
  }
}

/**
 * The time column of a row: the clock time, or the day for a reminder still waiting from an earlier
 * day ("昨天", else "M月D日"), so an old one never passes for today's.
 */
export function rowTimeText(at: number, now: number): string {
  const day = dayKey(at);
  if (day >= dayKey(now)) return clockText(at);
  if (day === dayKey(daysBefore(now, 1))) return '昨天';
  const d = new Date(at);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

/** Event starts and to-do due times of today, by "ev:<id>" and "td:<id>". */
function sourceTimes(schedule: ScheduleLists, now: number): Map<string, number> {
  const times = new Map<string, number>();
  for (const e of eventsTodayOf(schedule.events, now)) times.set(`ev:${e.id}`, e.startAt);
  for (const todo of schedule.todos) {
    if (!todo.dueAt) continue;
    const due = Date.parse(todo.dueAt);
    if (Number.isFinite(due)) times.set(`td:${todo.id}`, due);
  }
  return times;
}

function rowOf(item: ReminderItem, times: Map<string, number>, care: CareSettings, now: number): TimelineRow {
  const row: TimelineRow = { key: item.id, at: effectiveFireAt(item), title: item.title, kind: item.kind, item };
  if ((item.kind === 'event' || item.kind === 'todo') && item.refId !== undefined) row.src = { kind: item.kind, id: item.refId };
  let lead: string | undefined;
  if (item.state === 'snoozed' && item.snoozeUntil !== undefined && item.snoozeUntil >= now) lead = `已推后 · 原定 ${clockText(item.fireAt)}`;
  else if (item.state === 'quiet_held') lead = heldText(item);
  else if (item.state === 'pending' && item.fireAt < now) lead = '还没响,等补发';
  else {
    const source = row.src ? times.get(`${row.src.kind === 'event' ? 'ev' : 'td'}:${row.src.id}`) : undefined;
    lead = leadText(item, source, care);
  }
  if (lead !== undefined) row.lead = lead;
  return row;
}

/** Tomorrow's reminders as the engine will plan them from today's schedule and settings. */
function tomorrowPlan(schedule: ScheduleLists, care: CareSettings, tomorrow: number): TimelineRow[] {
  const rows: TimelineRow[] = [];
  for (const e of eventsTodayOf(schedule.events, tomorrow)) {
    if (e.done) continue;
    const at = eventFireAt(e, care.todoRemindTime);
    const row: TimelineRow = { key: `tm-ev:${e.id}`, at, title: e.title, kind: 'event', src: { kind: 'event', id: e.id } };
    const lead = e.allDay ? undefined : leadText({ kind: 'event', fireAt: at }, e.startAt, care);
    if (lead !== undefined) row.lead = lead;
    rows.push(row);
  }
  for (const td of todosTodayOf(schedule.todos, tomorrow, care.todoRemindTime)) {
    rows.push({ key: `tm-td:${td.id}`, at: td.dueAt, title: td.title, kind: 'todo', src: { kind: 'todo', id: td.id } });
  }
  if (care.brief) rows.push({ key: 'tm-brief', at: atClock(tomorrow, care.briefTime), title: '早安简报', kind: 'daily_brief' });
  if (care.review) rows.push({ key: 'tm-review', at: atClock(tomorrow, care.reviewTime), title: '晚间回顾', kind: 'daily_review' });
  return rows;
}

const isLive = (item: ReminderItem): boolean => item.state === 'pending' || item.state === 'snoozed' || item.state === 'quiet_held';

/** The page's timeline at `now`, section by section. */
export function timelineSections(items: readonly ReminderItem[], schedule: ScheduleLists, care: CareSettings, now: number): TimelineSections {
  const times = sourceTimes(schedule, now);
  const startOfTomorrow = atClock(daysBefore(now, -1), '00:00');
  const upcoming: TimelineRow[] = [];
  const careSeen = new Set<ReminderKind>();
  const live = items.filter((item) => isLive(item) && effectiveFireAt(item) >= now).sort((a, b) => effectiveFireAt(a) - effectiveFireAt(b));
  for (const item of live) {
    if (CARE_KINDS.has(item.kind)) {
      if (careSeen.has(item.kind)) continue;
      careSeen.add(item.kind);
    }
    upcoming.push(rowOf(item, times, care, now));
  }
  const soon = upcoming.filter((row) => row.at < now + SOON_MS);
  const later = upcoming.filter((row) => row.at >= now + SOON_MS && row.at < startOfTomorrow);
  // A reminder snoozed past midnight belongs to tomorrow, beside what tomorrow's plan will hold.
  const carriedOver = upcoming.filter((row) => row.at >= now + SOON_MS && row.at >= startOfTomorrow);
  const tomorrow = [...carriedOver, ...tomorrowPlan(schedule, care, startOfTomorrow)]
    .sort((a, b) => a.at - b.at)
    .map((row) => ({ ...row, lead: row.lead ? `明天 · ${row.lead}` : '明天' }));

  const newestFirst = (a: TimelineRow, b: TimelineRow) => b.at - a.at;
  const missed = items
    .filter((item) => (item.state === 'pending' && item.fireAt < now) || item.state === 'quiet_held')
    .map((item) => rowOf(item, times, care, now))
    .sort(newestFirst);
  const past = items
    .filter((item) => item.state !== 'pending' && item.state !== 'quiet_held' && !(item.state === 'snoozed' && effectiveFireAt(item) >= now))
    .map((item) => rowOf(item, times, care, now))
    .sort(newestFirst);
  return { soon, later, tomorrow, missed, past };
}

// ---------------------------------------------------------------------------------------------
// Rules

export type RuleKey = 'brief' | 'review' | 'water' | 'sit' | 'quiet' | 'meeting' | 'eventLead' | 'todoLead';

export const RULE_GROUPS = ['每天定时', '生活关怀', '安静', '默认提前量'] as const;

export const RULE_TONE: Readonly<Record<RuleKey, Tone>> = {
  brief: 'warn',
  review: 'slot',
  water: 'cyan',
  sit: 'cyan',
  quiet: 'slot',
  meeting: 'slot',
  eventLead: 'accent',
  todoLead: 'accent',
};

/** The item kind a rule plans, for the rules that plan items of their own. */
export const RULE_KIND: Partial<Record<RuleKey, ReminderKind>> = {
  brief: 'daily_brief',
  review: 'daily_review',
  water: 'care_water',
  sit: 'care_sit',
};

export interface Rule {
  key: RuleKey;
  group: (typeof RULE_GROUPS)[number];
  name: string;
  desc: string;
  next?: string;
  /** The switch's state, for rules with a switch. */
  on?: boolean;
  /** The small text under the switch. */
  sub?: string;
  /** The value pill, for rules without a switch. */
  pick?: string;
}

/** "HH:mm" of the earliest pending item of the kind due from now on. */
export function nextDueText(items: readonly ReminderItem[], kind: ReminderKind, now: number): string | undefined {
  let next = Number.POSITIVE_INFINITY;
  for (const item of items) if (item.kind === kind && item.state === 'pending' && item.fireAt >= now && item.fireAt < next) next = item.fireAt;
  return Number.isFinite(next) ? clockText(next) : undefined;
}

export const leadLabel = (minutes: number): string => (minutes === 0 ? '准点' : `提前 ${minutes} 分钟`);

/**
 * What a care switch changes: with care on it flips its own prompt; with care off, turning it on
 * means turning both on, or the switch would seem to do nothing.
 */
export function careSwitchPatch(care: CareSettings, field: 'water' | 'sit'): Partial<CareSettings> {
  return care.careEnabled ? { [field]: !care[field] } : { careEnabled: true, [field]: true };
}

export function reminderRules(care: CareSettings, items: readonly ReminderItem[], now: number, sittingMinutes: number): Rule[] {
  const daily = (on: boolean, kind: ReminderKind, time: string) => {
    if (!on) return undefined;
    const next = nextDueText(items, kind, now);
    return next ? `下次 今天 ${next}` : `下次 明天 ${time}`;
  };
  const waterOn = care.careEnabled && care.water;
  const sitOn = care.careEnabled && care.sit;
  const waterDone = items.filter((item) => item.kind === 'care_water' && item.state !== 'pending').length;
  const waterNext = nextDueText(items, 'care_water', now);
  const rules: Rule[] = [
    { key: 'brief', group: '每天定时', name: '早安简报', desc: '今日日程 + 待办摘要 + 一句天气', next: daily(care.brief, 'daily_brief', care.briefTime), on: care.brief, sub: care.briefTime },
    { key: 'review', group: '每天定时', name: '晚间回顾', desc: '完成情况 + 未完成一键顺延', next: daily(care.review, 'daily_review', care.reviewTime), on: care.review, sub: care.reviewTime },
    {
      key: 'water',
      group: '生活关怀',
      name: '喝水',
      desc: `每 ${care.waterEveryH} 小时 · 只在 09:00 – 18:00 之间`,
      next: waterOn ? `${waterNext ? `下次 ${waterNext}` : '今天不再响'} · 今天已 ${waterDone} 次` : undefined,
      on: waterOn,
    },
    {
      key: 'sit',
      group: '生活关怀',
      name: '久坐',
      desc: `Nolt 在前台累计满 ${care.sitEveryMin} 分钟 · 不装系统钩子`,
      next: sitOn ? `已坐 ${sittingMinutes} 分钟` : undefined,
      on: sitOn,
    },
    {
      key: 'quiet',
      group: '安静',
      name: '勿扰时段',
      desc: '只记不响;日程和待办出来后合并补发一条摘要',
      next: `今晚 ${care.quietStart} 起 · 到 ${care.quietEnd}`,
      pick: `${care.quietStart} – ${care.quietEnd}`,
    },
    { key: 'meeting', group: '安静', name: '会议中静默', desc: '日程进行中压掉关怀和待办,不压下一个日程', on: care.meeting },
    { key: 'eventLead', group: '默认提前量', name: '日程提醒', desc: '新建日程时默认带上,单条可改', pick: leadLabel(care.defaultRemindMin) },
    { key: 'todoLead', group: '默认提前量', name: '待办提醒', desc: '只定了日期、没定时刻的待办,当天几点响', pick: `截止当天 ${care.todoRemindTime}` },
  ];
  for (const rule of rules) if (rule.next === undefined) delete rule.next;
  return rules;
}

/** Today's items of a rule's kind in time order, and how many of them are no longer pending. */
export function ruleToday(items: readonly ReminderItem[], kind: ReminderKind): { items: ReminderItem[]; done: number } {
  const own = items.filter((item) => item.kind === kind && !item.carried).sort((a, b) => a.fireAt - b.fireAt);
  return { items: own, done: own.filter((item) => item.state !== 'pending').length };
}

/** A chip of the rule detail's "今天" row. */
export function ruleChipText(item: ReminderItem): string {
  const suffix = item.state === 'done' ? ' 已勾' : item.state === 'fired' ? ' 已响' : item.state === 'snoozed' ? ' 推后' : '';
  return clockText(item.fireAt) + suffix;
}
