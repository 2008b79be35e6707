// The item editor's model: the form's fields from a record, and the times a save stores. Dates
// and clocks the user did not touch keep the stored instants exactly; a changed one is rebuilt
// from the fields, an item stays all-day only while its clock reads 00:00, and a to-do's end
// follows its due time at the same length.
import dayjs from 'dayjs';
import { LEAD_CHOICES } from './draftCard';
import { normalizeAddress } from '../platform/address';
import { nowMs } from './clock';
import type { CustomRepeat, Priority, RepeatKind, ScheduleEvent, Todo } from './records';

export type EditorTarget = { type: 'event'; item: ScheduleEvent } | { type: 'todo'; item: Todo };

export interface EditorFields {
  title: string;
  /** "YYYY-MM-DD" or "" */
  date: string;
  /** "HH:mm" or "" */
  clock: string;
  endClock: string;
  location: string;
  url: string;
  lead: number;
  repeat: RepeatKind;
  repeatCustom?: CustomRepeat;
  priority: Priority;
  note: string;
}

export interface StoredTimes {
  startAt?: string;
  endAt?: string;
  allDay?: boolean;
}

export const TITLE_MAX = 200;
export const LOCATION_MAX = 200;
export const URL_MAX = 500;
export const NOTE_FIELD_MAX = 2000;

const dateOf = (at: string | undefined) => (at ? dayjs(at).format('YYYY-MM-DD') : '');
const clockOf = (at: string | undefined) => (at ? dayjs(at).format('HH:mm') : '');

export function initialFields(target: EditorTarget): EditorFields {
  const common = { title: target.item.title ?? '', note: target.item.note ?? '' };
  if (target.type === 'event') {
    const e = target.item;
    return {
      ...common,
      date: dateOf(e.startAt),
      clock: clockOf(e.startAt),
      endClock: clockOf(e.endAt),
      location: e.location ?? '',
      url: e.url ?? '',
      lead: e.remindBeforeMin,
      repeat: e.repeat ?? 'none',
      repeatCustom: e.repeatCustom,
      priority: 'mid',
    };
  }
  const t = target.item;
  return {
    ...common,
    date: dateOf(t.dueAt),
    clock: clockOf(t.dueAt),
    endClock: clockOf(t.endAt),
    location: '',
    url: '',
    lead: 0,
    repeat: 'none',
    priority: t.priority ?? 'mid',
  };
}

/** The reminder choices, with a lead outside them (the assistant may set up to 1440) kept as one more. */
export function leadOptions(lead: number): number[] {
  const choices: number[] = [...LEAD_CHOICES];
  if (!choices.includes(lead)) choices.push(lead);
  return choices;
}

export function leadLabel(lead: number): string {
  return lead === 0 ? '准时' : `提前 ${lead} 分钟`;
}

/**
 * A link the app will open: "http://" or "https://" (any case, blanks around it ignored) followed
 * by an address the address parser reads.
 */
export function isWebLink(text: string | undefined): boolean {
  if (!text) return false;
  const address = normalizeAddress(text);
  if (!/^https?:\/\//.test(address)) return false;
  try {
    new URL(address);
    return true;
  } catch {
    return false;
  }
}

function at(date: string, clock: string): dayjs.Dayjs {
  return dayjs(`${date}T${clock}`);
}

/** An event's start at the date and clock (09:00 when empty), and its end on that day or the next. */
export function combineTimes(date: string, clock: string, endClock: string, fallbackDate: string): { startAt: string; endAt?: string } {
  const day = date || fallbackDate;
  const startClock = clock || '09:00';
  const start = at(day, startClock);
  if (!endClock) return { startAt: start.toISOString() };
  let end = at(day, endClock);
  if (endClock < startClock) end = end.add(1, 'day');
  return { startAt: start.toISOString(), endAt: end.toISOString() };
}

function timesTouched(initial: EditorFields, fields: EditorFields): boolean {
  return initial.date !== fields.date || initial.clock !== fields.clock || initial.endClock !== fields.endClock;
}

const today = () => dayjs(nowMs()).format('YYYY-MM-DD');

/** The times an event's save stores; undefined fields are to be removed. */
export function eventTimes(item: ScheduleEvent | undefined, initial: EditorFields, fields: EditorFields): StoredTimes {
  if (item && !timesTouched(initial, fields)) return { startAt: item.startAt, endAt: item.endAt, allDay: item.allDay };
  const fallback = item ? dateOf(item.startAt) : today();
  const { startAt, endAt } = combineTimes(fields.date, fields.clock, fields.endClock, fallback);
  const allDay = item?.allDay && (fields.clock || '09:00') === '00:00' ? true : undefined;
  return { startAt, endAt, allDay };
}

/** The due time of a to-do's save; no date removes the due time, its end and the all-day mark. */
export function todoTimes(item: Todo | undefined, initial: EditorFields, fields: EditorFields): { dueAt?: string; endAt?: string; allDay?: boolean } {
  if (item && !timesTouched(initial, fields)) return { dueAt: item.dueAt, endAt: item.endAt, allDay: item.allDay };
  if (!fields.date) return { dueAt: undefined, endAt: undefined, allDay: undefined };
  const clock = fields.clock || '21:00';
  const due = at(fields.date, clock);
  const allDay = item?.allDay && clock === '00:00' ? true : undefined;
  let endAt: string | undefined;
  if (item?.dueAt && item.endAt) {
    const length = Date.parse(item.endAt) - Date.parse(item.dueAt);
    if (Number.isFinite(length)) endAt = new Date(due.valueOf() + length).toISOString();
  }
  return { dueAt: due.toISOString(), endAt, allDay };
}

/** "M月D日 HH:mm", and " → M月D日 HH:mm" for an end. */
export function spanText(startAt: string, endAt?: string): string {
  const fmt = (t: string) => dayjs(t).format('M月D日 HH:mm');
  return endAt ? `${fmt(startAt)} → ${fmt(endAt)}` : fmt(startAt);
}

/** The first occurrence the repeat picker works from: the item's start, else the chosen date (today) at the clock (09:00). */
export function pickerFirst(item: ScheduleEvent | undefined, fields: EditorFields, initial: EditorFields): string {
  if (item && !timesTouched(initial, fields)) return item.startAt;
  return at(fields.date || today(), fields.clock || '09:00').toISOString();
}
