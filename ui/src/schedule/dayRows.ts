// One day of the phone schedule: the day's event occurrences and timed open to-dos as rows,
// grouped into morning, afternoon and evening.
import dayjs from 'dayjs';
import {
  dayKey,
  occurrencesOn,
  REPEAT_LABEL,
  type DayInput,
  type Occurrence,
  type ScheduleEvent,
  type Todo,
} from './records';

export type DayPeriod = '上午' | '下午' | '晚上';
export const DAY_PERIODS: readonly DayPeriod[] = ['上午', '下午', '晚上'];

export interface DayRow {
  key: string;
  title: string;
  /** "HH:mm" of the start (or due time); all-day events read 00:00. */
  time: string;
  startMinute: number;
  endMinute?: number;
  place?: string;
  running: boolean;
  past: boolean;
  /** The repetition word of a repeating event. */
  repeatWord?: string;
  /** "高" or "中"; low priority shows none. */
  priorityWord?: string;
  occurrence?: Occurrence;
  todo?: Todo;
}

export function periodOf(minute: number): DayPeriod {
  if (minute < 720) return '上午';
  if (minute < 1080) return '下午';
  return '晚上';
}

const PRIORITY_WORD: Record<Todo['priority'], string | undefined> = { high: '高', mid: '中', low: undefined };

function minuteOfDay(ms: number, dayStart: number, dayEnd: number): number {
  if (ms <= dayStart) return 0;
  if (ms >= dayEnd) return 1440;
  const t = new Date(ms);
  return t.getHours() * 60 + t.getMinutes();
}

const pad = (n: number) => String(n).padStart(2, '0');
const clock = (minute: number) => `${pad(Math.floor(minute / 60))}:${pad(minute % 60)}`;

export function dayRows(
  events: readonly ScheduleEvent[],
  todos: readonly Todo[],
  day: DayInput,
  now: Date | number,
): Record<DayPeriod, DayRow[]> {
  const nowMs = typeof now === 'number' ? now : now.getTime();
  const key = dayKey(day);
  const dayStart = dayjs(key).valueOf();
  const dayEnd = dayjs(key).add(1, 'day').valueOf();
  const rows: DayRow[] = [];

  for (const occurrence of occurrencesOn(events, key)) {
    const { event } = occurrence;
    const start = Date.parse(occurrence.startAt);
    const end = occurrence.endAt ? Date.parse(occurrence.endAt) : undefined;
    const startMinute = event.allDay ? 0 : minuteOfDay(start, dayStart, dayEnd);
    rows.push({
      key: `${event.id}@${key}`,
      title: event.title,
      time: clock(startMinute),
      startMinute,
      endMinute: end === undefined ? undefined : minuteOfDay(end, dayStart, dayEnd),
      place: event.location || undefined,
      running: end !== undefined && start <= nowMs && nowMs < end,
      past: (end ?? start) < nowMs,
      repeatWord: event.repeat === 'none' ? undefined : REPEAT_LABEL[event.repeat],
      occurrence,
    });
  }

  for (const todo of todos) {
    if (todo.done || !todo.dueAt) continue;
    const due = Date.parse(todo.dueAt);
    if (!(due >= dayStart && due < dayEnd)) continue;
    const startMinute = minuteOfDay(due, dayStart, dayEnd);
    rows.push({
      key: todo.id,
      title: todo.title,
      time: clock(startMinute),
      startMinute,
      running: false,
      past: due < nowMs,
      priorityWord: PRIORITY_WORD[todo.priority],
      todo,
    });
  }

  rows.sort((a, b) => a.startMinute - b.startMinute || (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  const grouped: Record<DayPeriod, DayRow[]> = { 上午: [], 下午: [], 晚上: [] };
  for (const row of rows) grouped[periodOf(row.startMinute)].push(row);
  return grouped;
}
