// The schedule's vocabulary: events, to-dos, the trash and time slots, the repetition rules that
// decide on which days an event occurs, the to-do buckets and orderings, and their labels.
// Everything here is pure apart from the places that read the clock on purpose.
import dayjs, { type Dayjs } from 'dayjs';
import 'dayjs/locale/zh-cn';
import { nowMs } from './clock';
import { createIdSource } from './ids';
import { getWeekStart, setWeekStart } from '../prefs/weekStart';

dayjs.locale('zh-cn');

// ---------------------------------------------------------------------------------------------
// Records

export type RepeatKind = 'none' | 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'custom';

export type RepeatUntil =
  | { kind: 'forever' }
  | { kind: 'date'; date: string }
  | { kind: 'count'; count: number };

export interface CustomRepeat {
  unit?: 'week' | 'month';
  every: number;
  weekdays: number[];
  monthDay?: number;
  until: RepeatUntil;
}

export interface DraftSource {
  kind: 'chat' | 'mini' | 'manual';
  at: string;
  text?: string;
  sessionId?: string;
  sessionTitle?: string;
}

export interface ActivityEntry {
  at: string;
  text: string;
}

export interface Subtask {
  id: string;
  title: string;
  done: boolean;
}

export interface PostponeEntry {
  from: string;
  to: string;
  at: string;
  via: string;
}

export interface ScheduleEvent {
  id: string;
  title: string;
  startAt: string;
  endAt?: string;
  location?: string;
  remindBeforeMin: number;
  allDay?: boolean;
  repeat: RepeatKind;
  repeatCustom?: CustomRepeat;
  url?: string;
  note?: string;
  source?: DraftSource;
  activity: ActivityEntry[];
  doneOn?: string[];
  skippedOn?: string[];
  subtasks?: Subtask[];
  tags?: string[];
}

export type Priority = 'high' | 'mid' | 'low';

export interface Todo {
  id: string;
  title: string;
  dueAt?: string;
  endAt?: string;
  allDay?: boolean;
  priority: Priority;
  done: boolean;
  doneAt?: string;
  stage?: 'doing' | 'waiting';
  note?: string;
  source?: DraftSource;
  activity: ActivityEntry[];
  goalId?: string;
  manualRank?: number;
  subtasks?: Subtask[];
  postponed?: PostponeEntry[];
  tags?: string[];
}

export interface TrashedTodo extends Todo {
  deletedAt: string;
}

export interface TimeSlot {
  id: string;
  todoId: string;
  startAt: string;
  endAt: string;
  by: 'manual' | 'agent';
  done?: boolean;
}

export interface Occurrence {
  event: ScheduleEvent;
  startAt: string;
  endAt?: string;
}

export type TodoBucket = 'open' | 'waiting' | 'doing' | 'done' | 'trash';

/** A local day: a day key "YYYY-MM-DD", or any instant (Date, milliseconds, ISO text, dayjs) on it. */
export type DayInput = string | number | Date | Dayjs;

// ---------------------------------------------------------------------------------------------
// Identifiers

const itemIds = createIdSource('i');

/** The next identifier for an event, to-do, time slot or subtask. Never one already reserved. */
export function newItemId(): string {
  return itemIds.next();
}

/** Marks stored ids as taken so that `newItemId` steps over them. */
export function reserveItemIds(ids: Iterable<string>): void {
  itemIds.reserve(ids);
}

// ---------------------------------------------------------------------------------------------
// Local days

/** An instant as the user interface stores it: UTC with milliseconds and "Z". */
export function toInstant(value: Date | number | Dayjs): string {
  if (typeof value === 'number') return new Date(value).toISOString();
  if (value instanceof Date) return value.toISOString();
  return value.toDate().toISOString();
}

// Month grids and reminder plans write the same occurrence instants again and again; the
// engine's own ISO formatting is slow enough to dominate a grid, so instants are formatted by
// calendar arithmetic and remembered.
const isoCache = new Map<number, string>();
const ISO_CACHE_LIMIT = 20_000;

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

function formatInstant(ms: number): string {
  const days = Math.floor(ms / MS_PER_DAY);
  let rest = ms - days * MS_PER_DAY;
  const hour = Math.floor(rest / 3_600_000);
  rest -= hour * 3_600_000;
  const minute = Math.floor(rest / 60_000);
  rest -= minute * 60_000;
  const second = Math.floor(rest / 1000);
  const milli = rest - second * 1000;
  // Civil date of a day count (proleptic Gregorian calendar, eras of 400 years).
  const z = days + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const date = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return `${pad(year, 4)}-${pad(month)}-${pad(date)}T${pad(hour)}:${pad(minute)}:${pad(second)}.${pad(milli, 3)}Z`;
}

function instantAt(ms: number): string {
  let text = isoCache.get(ms);
  if (text !== undefined) return text;
  text = Number.isFinite(ms) && ms >= -62_135_596_800_000 && ms < 253_402_300_800_000 ? formatInstant(ms) : new Date(ms).toISOString();
  if (isoCache.size >= ISO_CACHE_LIMIT) isoCache.clear();
  isoCache.set(ms, text);
  return text;
}

interface LocalDay {
  y: number;
  /** month 0..11 */
  m: number;
  d: number;
  /** days since 1970-01-01 on the calendar, independent of the zone's offsets */
  n: number;
  /** 0 = Sunday .. 6 = Saturday */
  wd: number;
}

const DAY_KEY_RE = /^(\d{4})-(\d{2})-(\d{2})$/;
const MS_PER_DAY = 86_400_000;

function calendarDay(y: number, m: number, d: number): LocalDay {
  const n = Math.round(Date.UTC(y, m, d) / MS_PER_DAY);
  // 1970-01-01 was a Thursday.
  const wd = (((n + 4) % 7) + 7) % 7;
  return { y, m, d, n, wd };
}

function dayOfDate(date: Date): LocalDay {
  return calendarDay(date.getFullYear(), date.getMonth(), date.getDate());
}

function localDay(input: DayInput): LocalDay {
  if (typeof input === 'string') {
    const key = DAY_KEY_RE.exec(input);
    if (key) return calendarDay(Number(key[1]), Number(key[2]) - 1, Number(key[3]));
    return dayOfDate(new Date(input));
  }
  if (typeof input === 'number') return dayOfDate(new Date(input));
  if (input instanceof Date) return dayOfDate(input);
  return dayOfDate(input.toDate());
}

function keyOf(day: LocalDay): string {
  return `${String(day.y).padStart(4, '0')}-${String(day.m + 1).padStart(2, '0')}-${String(day.d).padStart(2, '0')}`;
}

function daysInMonth(y: number, m: number): number {
  return new Date(y, m + 1, 0).getDate();
}

/**
 * The number of the week that holds day n, weeks beginning on `weekStart` (0 = Sunday, 1 =
 * Monday); every-N-weeks rules count their weeks in these, as the user's calendar shows them.
 */
function weekNumber(n: number, weekStart: number): number {
  // Day 0 (1970-01-01) was a Thursday, so day weekStart - 4 began a week.
  return Math.floor((n + 4 - weekStart) / 7);
}

/** Position of a weekday inside a week that begins on `weekStart` (0 for that day .. 6). */
function weekPos(wd: number, weekStart: number): number {
  return (wd - weekStart + 7) % 7;
}

/** The local day key "YYYY-MM-DD". */
export function dayKey(date: DayInput): string {
  return keyOf(localDay(date));
}

/** Today at a local hour and minute with zero seconds, as an instant. */
export function todayAt(hour: number, minute = 0): string {
  const d = new Date(nowMs());
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
}

export { getWeekStart, setWeekStart };

/** The start of the displayed week that holds the day, as the week start preference defines it. */
export function startOfWeek(day: DayInput): Dayjs {
  const d = localDay(day);
  const back = (d.wd - getWeekStart() + 7) % 7;
  return dayjs(new Date(d.y, d.m, d.d - back));
}

const BUILT_IN_LEAD = () => 15;
let defaultLead: () => number = BUILT_IN_LEAD;

/** Replaces the provider of the default reminder lead (minutes) of new events. */
export function setDefaultLead(provider: (() => number) | null): void {
  defaultLead = provider ?? BUILT_IN_LEAD;
}

export function getDefaultLead(): number {
  const lead = defaultLead();
  return Number.isFinite(lead) ? lead : 15;
}

// ---------------------------------------------------------------------------------------------
// Occurrences

interface EventTimes {
  event: ScheduleEvent;
  startAt: string;
  endAt: string | undefined;
  day: LocalDay;
  hour: number;
  minute: number;
  durationMs: number;
}

// Month grids and reminder plans ask about the same events for many days; the parsed start is
// kept per record object and re-read when its times change.
const timesCache = new WeakMap<ScheduleEvent, EventTimes>();

function eventTimes(event: ScheduleEvent): EventTimes {
  const cached = timesCache.get(event);
  if (cached && cached.startAt === event.startAt && cached.endAt === event.endAt) return cached;
  const start = new Date(event.startAt);
  const end = event.endAt ? new Date(event.endAt).getTime() : NaN;
  const durationMs = Number.isFinite(end) ? end - start.getTime() : 0;
  const times: EventTimes = {
    event,
    startAt: event.startAt,
    endAt: event.endAt,
    day: dayOfDate(start),
    hour: start.getHours(),
    minute: start.getMinutes(),
    durationMs: Number.isFinite(durationMs) ? durationMs : 0,
  };
  timesCache.set(event, times);
  return times;
}

// A month grid asks about the same list for 42 days; its parsed times are kept per list and
// checked against each record (a replaced or changed record is parsed again). What decides the
// days besides the times (the rule, the skipped days) is noted too, so that an answer kept for a
// day is dropped when a record changes in place.
interface ListTimes {
  times: EventTimes[];
  marks: RecordMark[];
}

interface RecordMark {
  repeat: RepeatKind;
  repeatCustom: CustomRepeat | undefined;
  allDay: boolean | undefined;
  skippedOn: string[] | undefined;
  skipped: number;
}

const listTimesCache = new WeakMap<readonly ScheduleEvent[], ListTimes>();

function markOf(e: ScheduleEvent): RecordMark {
  return { repeat: e.repeat, repeatCustom: e.repeatCustom, allDay: e.allDay, skippedOn: e.skippedOn, skipped: e.skippedOn?.length ?? 0 };
}

function markHolds(m: RecordMark, e: ScheduleEvent): boolean {
  return m.repeat === e.repeat && m.repeatCustom === e.repeatCustom && m.allDay === e.allDay && m.skippedOn === e.skippedOn && m.skipped === (e.skippedOn?.length ?? 0);
}

/** The list's parsed times, and whether any record changed since the list was last read. */
function timesOfList(events: readonly ScheduleEvent[]): { list: EventTimes[]; changed: boolean } {
  const cached = listTimesCache.get(events);
  if (!cached || cached.times.length !== events.length) {
    const fresh = { times: events.map(eventTimes), marks: events.map(markOf) };
    listTimesCache.set(events, fresh);
    return { list: fresh.times, changed: true };
  }
  const { times, marks } = cached;
  let changed = false;
  for (let i = 0; i < events.length; i++) {
    const t = times[i];
    const e = events[i];
    if (t.event !== e || t.startAt !== e.startAt || t.endAt !== e.endAt) {
      times[i] = eventTimes(e);
      marks[i] = markOf(e);
      changed = true;
    } else if (!markHolds(marks[i], e)) {
      marks[i] = markOf(e);
      changed = true;
    }
  }
  return { list: times, changed };
}

// The views ask for the same days again and again (the day view and its strip, a week's columns,
// a month grid paged back and forth): each list keeps the days it has answered until one of its
// records changes. The store replaces the list on every change, so a new list starts empty.
const DAY_CACHE_LIMIT = 400;
const dayCache = new WeakMap<readonly ScheduleEvent[], Map<string, Occurrence[]>>();

function isRepeating(repeat: string | undefined): boolean {
  return !!repeat && repeat !== 'none';
}

function occursOn(event: ScheduleEvent, start: LocalDay, day: LocalDay): boolean {
  if (isRepeating(event.repeat) && day.n < start.n) return false;
  switch (event.repeat) {
    case 'daily':
      return true;
    case 'weekdays':
      return day.wd >= 1 && day.wd <= 5;
    case 'weekly':
      return day.wd === start.wd;
    case 'monthly':
      return day.d === start.d;
    case 'custom':
      return customHits(event.repeatCustom, start, day);
    default:
      return day.n === start.n;
  }
}

/** Whether the event occurs on the local day. */
export function occursOnDay(event: ScheduleEvent, day: DayInput): boolean {
  return occursOn(event, eventTimes(event).day, localDay(day));
}

/** Whether a custom rule hits the day for a series that starts at `start`. */
export function occursCustom(rule: CustomRepeat | undefined | null, start: DayInput, day: DayInput): boolean {
  return customHits(rule ?? undefined, localDay(start), localDay(day));
}

function untilDateAllows(until: RepeatUntil | undefined, day: LocalDay): boolean {
  if (!until || until.kind !== 'date') return true;
  const limit = DAY_KEY_RE.test(until.date) ? until.date : dayKey(until.date);
  return keyOf(day) <= limit;
}

function customHits(rule: CustomRepeat | undefined, start: LocalDay, day: LocalDay): boolean {
  if (!rule) return day.n === start.n;
  // A series never reaches back before its first day.
  if (day.n < start.n) return false;
  const every = Math.max(1, Math.floor(rule.every) || 1);
  if (rule.unit === 'month') return monthHits(rule, every, start, day);
  return weekHits(rule, every, start, day);
}

function monthTarget(rule: CustomRepeat, start: LocalDay, y: number, m: number): number {
  if (rule.monthDay === -1) return daysInMonth(y, m);
  return rule.monthDay ?? start.d;
}

function monthHits(rule: CustomRepeat, every: number, start: LocalDay, day: LocalDay): boolean {
  if (day.d !== monthTarget(rule, start, day.y, day.m)) return false;
  const distance = 12 * (day.y - start.y) + (day.m - start.m);
  if (distance < 0 || distance % every !== 0) return false;
  if (!untilDateAllows(rule.until, day)) return false;
  if (rule.until?.kind !== 'count') return true;
  let counted = 0;
  for (let step = 0; step <= distance; step += every) {
    const y = start.y + Math.floor((start.m + step) / 12);
    const m = (start.m + step) % 12;
    const target = monthTarget(rule, start, y, m);
    if (target > daysInMonth(y, m)) continue;
    if (calendarDay(y, m, target).n < start.n) continue;
    counted += 1;
    if (counted > rule.until.count) return false;
  }
  return counted <= rule.until.count;
}

function weekHits(rule: CustomRepeat, every: number, start: LocalDay, day: LocalDay): boolean {
  const listed = rule.weekdays?.length ? rule.weekdays : undefined;
  if (!(listed ? listed.includes(day.wd) : day.wd === start.wd)) return false;
  const weekStart = getWeekStart();
  const distance = weekNumber(day.n, weekStart) - weekNumber(start.n, weekStart);
  if (distance < 0 || distance % every !== 0) return false;
  if (!untilDateAllows(rule.until, day)) return false;
  if (rule.until?.kind !== 'count') return true;
  const days = listed ? [...new Set(listed)] : [start.wd];
  // Number the hits: those of the first week on or after the start's day, then a full set for
  // every rule week between, then this week's hits up to and including the day.
  const pos = (wd: number) => weekPos(wd, weekStart);
  const startPos = pos(start.wd);
  const dayPos = pos(day.wd);
  let number: number;
  if (distance === 0) {
    number = days.filter((wd) => pos(wd) >= startPos && pos(wd) <= dayPos).length;
  } else {
    const firstWeek = days.filter((wd) => pos(wd) >= startPos).length;
    const between = distance / every - 1;
    number = firstWeek + between * days.length + days.filter((wd) => pos(wd) <= dayPos).length;
  }
  return number <= rule.until.count;
}

export function isDoneOn(event: ScheduleEvent, day: DayInput): boolean {
  return !!event.doneOn?.includes(dayKey(day));
}

export function isSkippedOn(event: ScheduleEvent, day: DayInput): boolean {
  return !!event.skippedOn?.includes(dayKey(day));
}

/**
 * The day's occurrences of the events, skipped ones left out, by start. The answer is shared by
 * later calls for the same list and day while the list holds the same records: treat it as
 * read-only.
 */
export function occurrencesOn(events: readonly ScheduleEvent[], day: DayInput): Occurrence[] {
  const d = localDay(day);
  const key = keyOf(d);
  const { list, changed } = timesOfList(events);
  let days = dayCache.get(events);
  if (!days || changed || days.size >= DAY_CACHE_LIMIT) {
    days = new Map();
    dayCache.set(events, days);
  }
  let index = dayIndex.get(events);
  if (!index || changed) {
    index = indexByDay(list);
    dayIndex.set(events, index);
  }
  // Week rules count their weeks by the week start: an answer is kept under the one it was made with.
  const kept = key + '/' + getWeekStart();
  let found = days.get(kept);
  if (!found) {
    found = findOccurrences(list, candidatesOn(index, d.n), d, key);
    days.set(kept, found);
  }
  return found;
}

// Which records a day has to ask about: a one-off event only its own day, a series every day.
// Kept per list beside its times and built again when a record changes.
interface DayIndex {
  oneOff: Map<number, number[]>;
  series: number[];
}

const dayIndex = new WeakMap<readonly ScheduleEvent[], DayIndex>();

function indexByDay(list: readonly EventTimes[]): DayIndex {
  const oneOff = new Map<number, number[]>();
  const series: number[] = [];
  list.forEach((times, i) => {
    if (times.event.repeat !== 'none') {
      series.push(i);
      return;
    }
    const day = oneOff.get(times.day.n);
    if (day) day.push(i);
    else oneOff.set(times.day.n, [i]);
  });
  return { oneOff, series };
}

/** The positions in the list of the records that may occur on day n, in list order. */
function candidatesOn(index: DayIndex, n: number): number[] {
  const own = index.oneOff.get(n);
  if (!own) return index.series;
  const merged: number[] = [];
  let a = 0;
  let b = 0;
  while (a < own.length || b < index.series.length) {
    if (b >= index.series.length || (a < own.length && own[a] < index.series[b])) merged.push(own[a++]);
    else merged.push(index.series[b++]);
  }
  return merged;
}

function findOccurrences(all: readonly EventTimes[], candidates: readonly number[], d: LocalDay, key: string): Occurrence[] {
  // Local clock times of the day by arithmetic from its midnight, which is exact unless the
  // zone changes its offset that day (then each time is built by the date library of the engine).
  const midnight = new Date(d.y, d.m, d.d);
  const lateEvening = new Date(d.y, d.m, d.d, 23, 59);
  // (Zones that switch at midnight skip 00:00 itself; such a day is built time by time too.)
  const steadyOffset =
    midnight.getHours() === 0 && midnight.getMinutes() === 0 && midnight.getTimezoneOffset() === lateEvening.getTimezoneOffset();
  const localTime = (hour: number, minute: number) =>
    steadyOffset
      ? midnight.getTime() + (hour * 60 + minute) * 60_000
      : new Date(d.y, d.m, d.d, hour, minute, 0, 0).getTime();
  const found: { at: number; occurrence: Occurrence }[] = [];
  for (const i of candidates) {
    const times = all[i];
    const event = times.event;
    if (event.repeat === 'none' ? times.day.n !== d.n : !occursOn(event, times.day, d)) continue;
    if (event.skippedOn?.includes(key)) continue;
    const at = localTime(times.hour, times.minute);
    const occurrence: Occurrence = { event, startAt: instantAt(at) };
    if (event.endAt && times.durationMs !== 0) occurrence.endAt = instantAt(at + times.durationMs);
    found.push({ at, occurrence });
  }
  found.sort((a, b) => a.at - b.at);
  return found.map((f) => f.occurrence);
}

export function timedOn(events: readonly ScheduleEvent[], day: DayInput): Occurrence[] {
  return occurrencesOn(events, day).filter((o) => !o.event.allDay);
}

/**
 * The timed occurrences of earlier days that are still running when the day begins: an evening
 * from 22:00 to 01:00 takes the next day's first hour. Each keeps its own start and end and
 * belongs to the day it began on (that day's done and skipped marks count), by start.
 */
export function carriedInto(events: readonly ScheduleEvent[], day: DayInput): Occurrence[] {
  const d = localDay(day);
  const midnight = new Date(d.y, d.m, d.d).getTime();
  const found: Occurrence[] = [];
  for (const event of events) {
    if (event.allDay || !event.endAt) continue;
    const times = eventTimes(event);
    if (times.durationMs <= 0) continue;
    // How many days back an occurrence can begin and still reach this one (an hour more for a
    // day that summer time makes longer).
    const reach = Math.floor(((times.hour * 60 + times.minute) * 60_000 + times.durationMs + 3_600_000) / MS_PER_DAY);
    const first = event.repeat === 'none' ? d.n - times.day.n : 1;
    const last = event.repeat === 'none' ? first : reach;
    for (let back = Math.max(1, first); back <= Math.min(reach, last); back++) {
      const begun = calendarDay(d.y, d.m, d.d - back);
      if (!occursOn(event, times.day, begun)) continue;
      if (event.skippedOn?.includes(keyOf(begun))) continue;
      const at = new Date(begun.y, begun.m, begun.d, times.hour, times.minute).getTime();
      if (at + times.durationMs <= midnight) continue;
      found.push({ event, startAt: instantAt(at), endAt: instantAt(at + times.durationMs) });
    }
  }
  return found.sort((a, b) => Date.parse(a.startAt) - Date.parse(b.startAt));
}

/**
 * The timed occurrences that take up part of the day: those carried in from earlier days
 * (`carriedInto`), then the day's own (`timedOn`).
 */
export function timedThrough(events: readonly ScheduleEvent[], day: DayInput): Occurrence[] {
  const carried = carriedInto(events, day);
  const own = timedOn(events, day);
  return carried.length ? [...carried, ...own] : own;
}

export function allDayOn(events: readonly ScheduleEvent[], day: DayInput): Occurrence[] {
  return occurrencesOn(events, day).filter((o) => !!o.event.allDay);
}

/** The 1-based number of the occurrence on the day (0 before the series starts). */
export function occurrenceIndex(event: ScheduleEvent, day: DayInput): number {
  if (!isRepeating(event.repeat)) return 1;
  const start = eventTimes(event).day;
  const d = localDay(day);
  if (d.n < start.n) return 0;
  const days = d.n - start.n;
  switch (event.repeat) {
    case 'daily':
      return days + 1;
    case 'weekly':
      return Math.floor(days / 7) + 1;
    case 'monthly': {
      let months = 12 * (d.y - start.y) + (d.m - start.m);
      if (d.d < start.d) months -= 1;
      return months + 1;
    }
    case 'weekdays': {
      const weeks = Math.floor(days / 7);
      let count = 5 * weeks;
      for (let n = start.n + 7 * weeks; n <= d.n; n += 1) {
        const wd = (((n + 4) % 7) + 7) % 7;
        if (wd >= 1 && wd <= 5) count += 1;
      }
      return count;
    }
    default:
      return 1;
  }
}

/** The time slots that start on the day, by start. */
export function slotsOn(slots: readonly TimeSlot[], day: DayInput): TimeSlot[] {
  const n = localDay(day).n;
  return slots
    .filter((s) => dayOfDate(new Date(s.startAt)).n === n)
    .sort((a, b) => new Date(a.startAt).getTime() - new Date(b.startAt).getTime());
}

// ---------------------------------------------------------------------------------------------
// To-dos

export function todoBucketOf(todo: Todo): Exclude<TodoBucket, 'trash'> {
  if (todo.done) return 'done';
  if (todo.stage === 'doing' || todo.stage === 'waiting') return todo.stage;
  return 'open';
}

function priorityRank(p: string | undefined): number {
  if (p === 'high') return 0;
  if (p === 'low') return 2;
  return 1;
}

function dueMs(todo: Todo): number | undefined {
  if (!todo.dueAt) return undefined;
  const ms = new Date(todo.dueAt).getTime();
  return Number.isFinite(ms) ? ms : undefined;
}

export function byDue(a: Todo, b: Todo): number {
  const da = dueMs(a);
  const db = dueMs(b);
  if (da === undefined && db === undefined) return priorityRank(a.priority) - priorityRank(b.priority);
  if (da === undefined) return 1;
  if (db === undefined) return -1;
  if (da !== db) return da - db;
  return priorityRank(a.priority) - priorityRank(b.priority);
}

export function byOrder(a: Todo, b: Todo): number {
  const ra = typeof a.manualRank === 'number';
  const rb = typeof b.manualRank === 'number';
  if (ra && rb) return (a.manualRank as number) - (b.manualRank as number);
  if (ra) return -1;
  if (rb) return 1;
  return byDue(a, b);
}

export function todoHasTime(todo: Todo): boolean {
  return !!todo.dueAt && !todo.allDay;
}

// A to-do's due day is read for every to-do whenever a view regroups them; it is kept per record
// and re-read when the due time changes.
const dueDayCache = new WeakMap<Todo, { dueAt: string; key: string }>();

/** The local day key of a to-do's due time; undefined without one. */
export function dueDayOf(todo: Todo): string | undefined {
  if (!todo.dueAt) return undefined;
  const cached = dueDayCache.get(todo);
  if (cached && cached.dueAt === todo.dueAt) return cached.key;
  const key = dayKey(todo.dueAt);
  dueDayCache.set(todo, { dueAt: todo.dueAt, key });
  return key;
}

/** Open to-dos with a due time by the local day they are due, each day's in stored order. */
export function openTodosByDay(todos: readonly Todo[]): Map<string, Todo[]> {
  const byDay = new Map<string, Todo[]>();
  for (const todo of todos) {
    if (todo.done) continue;
    const key = dueDayOf(todo);
    if (key === undefined) continue;
    const list = byDay.get(key);
    if (list) list.push(todo);
    else byDay.set(key, [todo]);
  }
  return byDay;
}

export function isTodoOverdue(todo: Todo, now: Date | number = nowMs()): boolean {
  if (todo.done) return false;
  const due = dueMs(todo);
  if (due === undefined) return false;
  const at = typeof now === 'number' ? new Date(now) : now;
  if (!todo.allDay) return due < at.getTime();
  const dayStart = new Date(at.getFullYear(), at.getMonth(), at.getDate()).getTime();
  return due < dayStart;
}

/** Gives every trash entry that lacks one a deletion time, reporting whether any lacked it. */
export function stampTrash(
  trash: readonly (Todo & { deletedAt?: string })[],
  now: Date | number,
): { trash: TrashedTodo[]; dirty: boolean } {
  const at = toInstant(now);
  let dirty = false;
  const stamped = trash.map((t) => {
    if (t.deletedAt) return t as TrashedTodo;
    dirty = true;
    return { ...t, deletedAt: at };
  });
  return { trash: stamped, dirty };
}

// ---------------------------------------------------------------------------------------------
// Labels

export const BUCKET_LABEL: Record<TodoBucket, string> = {
  open: '收集箱',
  waiting: '等待中',
  doing: '进行中',
  done: '已完成',
  trash: '垃圾箱',
};

export const REPEAT_LABEL: Record<Exclude<RepeatKind, 'none'>, string> = {
  daily: '每天',
  weekdays: '工作日',
  weekly: '每周',
  monthly: '每月',
  custom: '自定义',
};

const WEEKDAY_CHAR = ['日', '一', '二', '三', '四', '五', '六'];

export function customRepeatLabel(rule: CustomRepeat | undefined | null, start: DayInput): string {
  if (!rule) return '自定义';
  let end = '';
  if (rule.until?.kind === 'date') end = ` · 到 ${dayjs(rule.until.date).format('M月D日')}`;
  else if (rule.until?.kind === 'count') end = ` · 共 ${rule.until.count} 次`;
  const s = localDay(start);
  if (rule.unit === 'month') {
    const head = rule.every === 1 ? '每月' : `每 ${rule.every} 个月`;
    const dayPart = rule.monthDay === -1 ? '最后一天' : ` ${rule.monthDay ?? s.d} 号`;
    return `${head}的${dayPart}${end}`;
  }
  const head = rule.every === 1 ? '每周' : `每 ${rule.every} 周`;
  const days = rule.weekdays?.length ? [...rule.weekdays].sort((a, b) => a - b) : [s.wd];
  return `${head}的${days.map((wd) => `周${WEEKDAY_CHAR[wd]}`).join('、')}${end}`;
}

export function repeatLabelOf(event: Pick<ScheduleEvent, 'repeat' | 'repeatCustom' | 'startAt'>): string {
  const repeat = event.repeat as string | undefined;
  if (!repeat || repeat === 'none') return '不重复';
  if (repeat === 'custom') return customRepeatLabel(event.repeatCustom, event.startAt);
  return REPEAT_LABEL[repeat as Exclude<RepeatKind, 'none'>] ?? '不重复';
}
