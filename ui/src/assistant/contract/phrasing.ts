// How the tools and the turn context phrase times, lengths, repetitions, the lines of a card and
// how far repeating events were expanded, in the user's zone where a day or a clock time is named.
import type { CustomRepeat, Priority, RepeatKind } from '../../schedule/records';
import type { CardChip, CardNote } from './contract';
import { instantMs } from './contract';
import { WEEKDAY_NAMES, addDaysToKey, dayKeyOf, daysBetweenKeys, pad, partsOrLocal, zoneToday, type ZoneParts } from './zones';

const UNSAFE_IN_LINE = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]|\[id=/;

/**
 * Record text as one line for the model: a title or note holding line breaks or "[id=" would
 * otherwise add lines and ids of its own to a prompt or a tool's answer. Each run of control
 * characters and line or paragraph separators becomes one blank; the stored text is untouched.
 */
export function oneLine(text: unknown): string {
  const raw = String(text ?? '');
  if (!UNSAFE_IN_LINE.test(raw)) return raw;
  return raw.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, ' ').replaceAll('[id=', '(id=');
}

/** An instant's calendar day and clock in a zone, to the minute. */
export type ZoneDay = Omit<ZoneParts, 'second'>;

/** Parts of an instant in the zone (the device's when the zone is refused); null for no instant. */
export function zoneParts(instant: unknown, zone: string | undefined): ZoneDay | null {
  const ms = typeof instant === 'number' ? instant : instantMs(instant);
  if (!Number.isFinite(ms)) return null;
  const { year, month, day, weekday, hour, minute } = partsOrLocal(ms, zone, 'describe.partsIn').parts;
  return { year, month, day, weekday, hour, minute };
}

/** "MM-DD HH:mm" in device time ("MM-DD" for all-day items); empty for no instant. */
export function shortStamp(instant: unknown, allDay = false): string {
  const ms = instantMs(instant);
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  const date = `${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return allDay ? date : `${date} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const dayPart = (p: ZoneDay) => `${p.month}月${p.day}日 ${WEEKDAY_NAMES[p.weekday] ?? ''}`;
const clock = (p: ZoneDay) => `${pad(p.hour)}:${pad(p.minute)}`;

export function eventTimeLine(start: unknown, end: unknown, zone: string | undefined, allDay = false): string {
  const s = zoneParts(start, zone);
  if (!s) return '';
  if (allDay) return dayPart(s);
  const e = zoneParts(end, zone);
  if (!e) return `${dayPart(s)} ${clock(s)}`;
  const sameDay = e.year === s.year && e.month === s.month && e.day === s.day;
  return sameDay ? `${dayPart(s)} ${clock(s)} – ${clock(e)}` : `${dayPart(s)} ${clock(s)} – ${e.month}月${e.day}日 ${clock(e)}`;
}

export function dueLine(due: unknown, zone: string | undefined, allDay = false): string {
  const p = zoneParts(due, zone);
  if (!p) return '';
  return allDay ? `${dayPart(p)} 之前` : `${dayPart(p)} ${clock(p)} 前`;
}

/** The day key of an instant in the zone, or the device's when refused. */
export function zoneDayKey(instant: unknown, zone: string | undefined, place = 'describe.partsIn'): string | null {
  const ms = typeof instant === 'number' ? instant : instantMs(instant);
  if (!Number.isFinite(ms)) return null;
  return dayKeyOf(partsOrLocal(ms, zone, place).parts);
}

export function relativeDay(instant: unknown, now: number, zone: string | undefined): string {
  const day = zoneDayKey(instant, zone);
  const today = zoneDayKey(now, zone);
  if (!day || !today) return '';
  const n = daysBetweenKeys(today, day);
  if (n === 0) return '今天';
  if (n === 1) return '明天';
  if (n === 2) return '后天';
  if (n === -1) return '昨天';
  return n > 0 ? `还有 ${n} 天` : `${-n} 天前`;
}

export function durationText(start: unknown, end: unknown): string {
  const s = instantMs(start);
  const e = instantMs(end);
  if (!Number.isFinite(s) || !Number.isFinite(e) || e <= s) return '';
  const minutes = Math.round((e - s) / 60_000);
  if (minutes < 60) return `${minutes} 分钟`;
  const hours = minutes / 60;
  return Number.isInteger(hours) ? `${hours} 小时` : `${Math.round(hours * 10) / 10} 小时`;
}

const REPEAT_TEXT: Record<string, string> = {
  none: '不重复',
  daily: '每天',
  weekdays: '工作日',
  weekly: '每周',
  monthly: '每月',
  custom: '自定义重复',
};

export function repeatText(repeat: RepeatKind | string | undefined, custom?: CustomRepeat | null): string {
  if (repeat === 'custom' && custom && Number(custom.every) >= 1) {
    if (custom.unit === 'month') return `每 ${custom.every} 个月`;
    const days = (Array.isArray(custom.weekdays) ? custom.weekdays : [])
      .filter((d) => Number.isInteger(d) && d >= 0 && d <= 6)
      .map((d) => WEEKDAY_NAMES[d]);
    return `每 ${custom.every} 周` + (days.length ? ` · ${days.join('、')}` : '');
  }
  if (repeat === undefined || repeat === null) return '不重复';
  return REPEAT_TEXT[repeat] ?? String(repeat);
}

export function reminderLeadText(minutes: number | undefined | null): string {
  if (minutes === undefined || minutes === null) return '';
  return minutes === 0 ? '不提醒' : `提前 ${minutes} 分钟`;
}

export const PRIORITY_LABEL: Record<Priority, string> = { high: '高', mid: '中', low: '低' };

export interface CardFields {
  time?: string;
  sub?: string;
  place?: string;
  chips?: CardChip[];
  notes?: CardNote[];
}

interface Phrasing {
  zone?: string;
  now: number;
  others?: readonly { id: string; title: string; startAt: string; endAt?: string; allDay?: boolean }[];
}

interface EventLike {
  id?: string;
  title?: string;
  startAt?: string;
  endAt?: string;
  allDay?: boolean;
  location?: string;
  remindBeforeMin?: number;
  repeat?: RepeatKind | string;
  repeatCustom?: CustomRepeat;
}

const HOUR = 3_600_000;

export function eventCardFields(event: EventLike, { zone, now, others }: Phrasing): CardFields {
  const fields: CardFields = { time: eventTimeLine(event.startAt, event.endAt, zone, !!event.allDay) };
  const sub = [event.allDay ? '全天' : durationText(event.startAt, event.endAt), relativeDay(event.startAt, now, zone)]
    .filter(Boolean)
    .join(' · ');
  if (sub) fields.sub = sub;
  const chips: CardChip[] = [];
  const lead = reminderLeadText(event.remindBeforeMin);
  if (lead) chips.push({ icon: 'bell', text: lead });
  chips.push({ icon: 'repeat', text: repeatText(event.repeat, event.repeatCustom) });
  fields.chips = chips;
  if (event.location) fields.place = event.location;
  const start = instantMs(event.startAt);
  if (Number.isFinite(start) && !event.allDay && others) {
    const endOf = (s: number, e: unknown) => {
      const ms = instantMs(e);
      return Number.isFinite(ms) ? ms : s + HOUR;
    };
    const end = endOf(start, event.endAt);
    const overlapping = others.filter((o) => {
      if (o.allDay || o.id === event.id) return false;
      const s = instantMs(o.startAt);
      return Number.isFinite(s) && s < end && endOf(s, o.endAt) > start;
    });
    if (overlapping.length === 0) fields.notes = [{ tone: 'good', text: '那段时间你没别的安排' }];
    else {
      const named = overlapping
        .slice(0, 3)
        .map((o) => `「${o.title}」`)
        .join('');
      const more = overlapping.length > 3 ? `等 ${overlapping.length} 项` : '';
      fields.notes = [{ tone: 'info', text: `那段时间还有${named}${more}` }];
    }
  }
  return fields;
}

interface TodoLike {
  dueAt?: string;
  allDay?: boolean;
  priority?: Priority | string;
  remindBeforeMin?: number;
}

export function todoCardFields(todo: TodoLike, { zone, now, others }: Phrasing): CardFields {
  const fields: CardFields = {};
  const time = dueLine(todo.dueAt, zone, !!todo.allDay);
  if (time) fields.time = time;
  const sub = todo.dueAt ? relativeDay(todo.dueAt, now, zone) : '';
  if (sub) fields.sub = sub;
  const chips: CardChip[] = [];
  const label = PRIORITY_LABEL[todo.priority as Priority];
  if (label) chips.push({ icon: 'flag', text: `优先级 ${label}` });
  const lead = todo.dueAt ? reminderLeadText(todo.remindBeforeMin) : '';
  if (lead) chips.push({ icon: 'bell', text: lead });
  if (chips.length) fields.chips = chips;
  const dueDay = todo.dueAt ? zoneDayKey(todo.dueAt, zone) : null;
  if (dueDay && others) {
    const count = others.filter((o) => zoneDayKey(o.startAt, zone) === dueDay).length;
    fields.notes = [count ? { tone: 'info', text: `那天还有 ${count} 项安排` } : { tone: 'good', text: '那天你没别的安排' }];
  }
  return fields;
}

/** The note that says how far repeating events were expanded; empty when nothing was left out. */
export function horizonNote(truncated: boolean, horizonDays: number, now: number, zone: string): string {
  if (!truncated) return '';
  const today = zoneToday(now, zone, 'assemble.horizonNote');
  let reach: string;
  if (today) {
    const [, m, d] = addDaysToKey(today, horizonDays).split('-').map(Number);
    reach = `到 ${m}月${d}日`;
  } else reach = `往后 ${horizonDays} 天`;
  return `(这份清单只展开${reach}为止;更远的重复日程还没展开 —— 说「没看到」时要把这个范围一起说出来,他要问更远的就用 item(action=query) 单独查那天)`;
}
