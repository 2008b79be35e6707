// Today's events and to-dos in the form the reminder engine plans from, read off the schedule's
// records. The reminder store hands these to the engine as `eventsToday`, `eventsCarriedIn` and
// `todosToday`.

import { carriedInto, dayKey, getWeekStart, isDoneOn, occurrencesOn, todoHasTime } from '../schedule/records';
import type { Occurrence, ScheduleEvent, Todo } from '../schedule/records';
import { atClock } from './time';
import type { EventToday, TodoToday } from './types';

// The engine asks for today's events on every tick (the meeting test) while the schedule changes
// rarely. The schedule store replaces its lists on every change, so the same list on the same day
// gives the same entries and the occurrences are worked out once per change. Two days are kept:
// the reminders page also lists tomorrow's, and must not push today's out for the engine.
let memoEvents: readonly ScheduleEvent[] | null = null;
const memoDays = new Map<string, EventToday[]>();
const MEMO_DAYS = 2;

/**
 * The day's event occurrences. All-day and already-done occurrences are marked so that the engine
 * reminds the first at the to-do reminder time and the second not at all. The entries are shared
 * between calls for the same list and day: read them, never change them.
 */
export function eventsTodayOf(events: readonly ScheduleEvent[], now: number): EventToday[] {
  const day = dayKey(now);
  if (events !== memoEvents) {
    memoDays.clear();
    memoEvents = events;
  }
  // A week rule's days depend on the week start as well.
  const memoKey = day + '/' + getWeekStart();
  const kept = memoDays.get(memoKey);
  if (kept) return kept;
  const entries = entriesOf(events, day);
  if (memoDays.size >= MEMO_DAYS) memoDays.delete(memoDays.keys().next().value!);
  memoDays.set(memoKey, entries);
  return entries;
}

// The evenings carried into today are asked for on every tick as well; kept per list and day.
let carriedMemo: { events: readonly ScheduleEvent[]; key: string; entries: EventToday[] } | null = null;

/**
 * The occurrences of earlier days that are still running when the day begins, for the meeting
 * test only: each was reminded on the day it began, and is marked done by that day's mark.
 */
export function eventsCarriedInOf(events: readonly ScheduleEvent[], now: number): EventToday[] {
  const day = dayKey(now);
  const key = day + '/' + getWeekStart();
  if (carriedMemo && carriedMemo.events === events && carriedMemo.key === key) return carriedMemo.entries;
  const entries = carriedInto(events, day).map((o) => entryOf(o, dayKey(o.startAt)));
  carriedMemo = { events, key, entries };
  return entries;
}

function entryOf(o: Occurrence, day: string): EventToday {
  const entry: EventToday = {
    id: o.event.id,
    title: o.event.title,
    startAt: Date.parse(o.startAt),
    remindBeforeMin: o.event.remindBeforeMin,
  };
  if (o.event.location) entry.location = o.event.location;
  if (o.endAt) entry.endAt = Date.parse(o.endAt);
  if (o.event.allDay) entry.allDay = true;
  if (isDoneOn(o.event, day)) entry.done = true;
  return entry;
}

function entriesOf(events: readonly ScheduleEvent[], day: string): EventToday[] {
  return occurrencesOn(events, day).map((o) => entryOf(o, day));
}

/**
 * The open to-dos due on the day, each with the time it is reminded at: its own time, or the
 * to-do reminder time for one due on the day without a time. To-dos without a due time are never
 * reminded.
 */
export function todosTodayOf(todos: readonly Todo[], now: number, todoRemindTime: string): TodoToday[] {
  const day = dayKey(now);
  const out: TodoToday[] = [];
  for (const todo of todos) {
    if (todo.done || !todo.dueAt) continue;
    const due = Date.parse(todo.dueAt);
    if (!Number.isFinite(due) || dayKey(due) !== day) continue;
    out.push({ id: todo.id, title: todo.title, dueAt: todoHasTime(todo) ? due : atClock(due, todoRemindTime) });
  }
  return out;
}
