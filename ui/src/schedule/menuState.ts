// The working state of the calendar's right-click menu: the item's time as a point or a span,
// edited in place, and what applying it writes. Pure: the menu component holds the state.
import dayjs from 'dayjs';
import { atClock } from './timeFields';
import type { ScheduleEvent, TimeSlot, Todo } from './records';

export type MenuTarget =
  | { kind: 'event'; id: string; day: string }
  | { kind: 'todo'; id: string }
  | { kind: 'slot'; id: string }
  | { kind: 'blank'; at: string };

export interface MenuState {
  start: number;
  end?: number;
  hasTime: boolean;
  cleared: boolean;
}

const HOUR = 3_600_000;

function dayOf(ms: number): string {
  return dayjs(ms).format('YYYY-MM-DD');
}

function clockOf(ms: number): string {
  return dayjs(ms).format('HH:mm');
}

export function initialMenuState(target: MenuTarget, item: ScheduleEvent | Todo | TimeSlot | undefined, now: number): MenuState {
  if (target.kind === 'blank') return { start: Date.parse(target.at), hasTime: true, cleared: false };
  if (target.kind === 'slot' || !item) return { start: now, hasTime: true, cleared: false };
  if (target.kind === 'event') {
    const event = item as ScheduleEvent;
    const stored = Date.parse(event.startAt);
    const hasTime = !event.allDay;
    if (event.repeat !== 'none') {
      const start = atClock(target.day, clockOf(stored));
      const end = event.endAt ? start + (Date.parse(event.endAt) - stored) : undefined;
      return { start, end, hasTime, cleared: false };
    }
    return { start: stored, end: event.endAt ? Date.parse(event.endAt) : undefined, hasTime, cleared: false };
  }
  const todo = item as Todo;
  const end = todo.endAt ? Date.parse(todo.endAt) : undefined;
  if (todo.dueAt) return { start: Date.parse(todo.dueAt), end, hasTime: !todo.allDay, cleared: false };
  return { start: now, end, hasTime: false, cleared: false };
}

/** 时间 (a point) or 时间段 (a span): a new span proposes an hour. */
export function withSpan(state: MenuState, span: boolean): MenuState {
  if (span) return state.end === undefined ? { ...state, end: state.start + HOUR } : state;
  return { ...state, end: undefined };
}

function moveStart(state: MenuState, start: number): MenuState {
  const end = state.end === undefined ? undefined : start + (state.end - state.start);
  return { start, end, hasTime: true, cleared: false };
}

/** A new start date keeps the start's clock time (09:00 without one); the end keeps the length. */
export function withStartDate(state: MenuState, day: string): MenuState {
  return moveStart(state, atClock(day, state.hasTime ? clockOf(state.start) : '09:00'));
}

export function withStartTime(state: MenuState, time: string): MenuState {
  return moveStart(state, atClock(dayOf(state.start), time));
}

/** A new end date is taken only when the end then lies after the start. */
export function withEndDate(state: MenuState, day: string): MenuState {
  if (state.end === undefined) return state;
  const end = atClock(day, clockOf(state.end));
  return end > state.start ? { ...state, end } : state;
}

/** A new end clock time lies on the start's day, or the next day when that is not after the start. */
export function withEndTime(state: MenuState, time: string): MenuState {
  let end = atClock(dayOf(state.start), time);
  if (end <= state.start) end = dayjs(end).add(1, 'day').valueOf();
  return { ...state, end };
}

export function clearedState(state: MenuState): MenuState {
  return { ...state, end: undefined, hasTime: false, cleared: true };
}

export function menuChanged(initial: MenuState, state: MenuState): boolean {
  return state.cleared || initial.start !== state.start || initial.end !== state.end || initial.hasTime !== state.hasTime;
}

export type MenuWrite =
  | { kind: 'event'; id: string; patch: Pick<ScheduleEvent, 'startAt' | 'endAt' | 'allDay'> }
  | { kind: 'todo'; id: string; patch: Pick<Todo, 'dueAt' | 'endAt' | 'allDay'> };

/**
 * What "确定" writes. Without a clock time the item is all-day and keeps no end (an all-day item
 * with an end would later be dropped on the grid as a block from midnight to that end).
 */
export function menuWrite(target: MenuTarget, state: MenuState): MenuWrite | null {
  if (target.kind !== 'event' && target.kind !== 'todo') return null;
  if (target.kind === 'todo' && state.cleared) {
    return { kind: 'todo', id: target.id, patch: { dueAt: undefined, endAt: undefined, allDay: undefined } };
  }
  const start = state.hasTime ? state.start : dayjs(state.start).startOf('day').valueOf();
  const startIso = new Date(start).toISOString();
  const endAt = state.hasTime && state.end !== undefined ? new Date(state.end).toISOString() : undefined;
  const allDay = !state.hasTime;
  if (target.kind === 'event') return { kind: 'event', id: target.id, patch: { startAt: startIso, endAt, allDay } };
  return { kind: 'todo', id: target.id, patch: { dueAt: startIso, endAt, allDay } };
}
