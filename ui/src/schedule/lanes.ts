// The day view's blocks: what goes on a day's time grid (event occurrences, open timed to-dos,
// time slots and pending drafts), how long each is drawn, and the lanes that put overlapping
// blocks side by side. Pure: the view draws what these give.
import dayjs from 'dayjs';
import type { Draft } from './draft';
import { addClockMinutes, clockAt, spanHeight, type DayLike } from './geometry';
import { dayKey, dueDayOf, isDoneOn, slotsOn, timedThrough, todoHasTime, type Occurrence, type ScheduleEvent, type TimeSlot, type Todo } from './records';

export type BlockKind = 'event' | 'todo' | 'slot' | 'draft';

export const EVENT_DEFAULT_MIN = 45;
export const TODO_DEFAULT_MIN = 30;
export const DRAFT_DEFAULT_MIN = 60;

export interface PendingDraft {
  msgId: string;
  draft: Draft;
}

export type Block =
  | { key: string; kind: 'event'; start: number; end: number; occurrence: Occurrence }
  | { key: string; kind: 'todo'; start: number; end: number; todo: Todo }
  | { key: string; kind: 'slot'; start: number; end: number; slot: TimeSlot }
  | { key: string; kind: 'draft'; start: number; end: number; pending: PendingDraft };

export type Laid<T> = T & { lane: number; lanes: number };

const MIN = 60_000;

/** The instant a pending draft sits at: its start, else its due time. */
export function draftTime(draft: Draft): string | undefined {
  return draft.startAt ?? draft.dueAt;
}

/** "Open" to-dos are those not done. */
export function openTimedTodosOn(todos: readonly Todo[], day: string): Todo[] {
  return todos.filter((t) => !t.done && todoHasTime(t) && dueDayOf(t) === day);
}

/** The day an occurrence belongs to: the one it began on, also where it runs on past midnight. */
export function occurrenceDay(occurrence: Occurrence): string {
  return dayKey(occurrence.startAt);
}

/** Whether the occurrence began on an earlier day than the one it is drawn on. */
export function isCarried(occurrence: Occurrence, day: string): boolean {
  return occurrenceDay(occurrence) < day;
}

export function eventBlock(occurrence: Occurrence): Block {
  const start = Date.parse(occurrence.startAt);
  const end = occurrence.endAt ? Date.parse(occurrence.endAt) : start + EVENT_DEFAULT_MIN * MIN;
  return { key: occurrence.event.id + ':' + occurrenceDay(occurrence), kind: 'event', start, end, occurrence };
}

export function todoBlock(todo: Todo): Block {
  const start = Date.parse(todo.dueAt as string);
  const end = todo.endAt ? Date.parse(todo.endAt) : start + TODO_DEFAULT_MIN * MIN;
  return { key: 'todo' + todo.id, kind: 'todo', start, end, todo };
}

export function slotBlock(slot: TimeSlot): Block {
  return { key: 'slot' + slot.id, kind: 'slot', start: Date.parse(slot.startAt), end: Date.parse(slot.endAt), slot };
}

export function draftBlock(pending: PendingDraft): Block | null {
  const at = draftTime(pending.draft);
  if (!at) return null;
  const start = Date.parse(at);
  const end = pending.draft.endAt ? Date.parse(pending.draft.endAt) : start + DRAFT_DEFAULT_MIN * MIN;
  return { key: 'draft' + pending.msgId, kind: 'draft', start, end, pending };
}

export interface DayBlocksInput {
  events: readonly ScheduleEvent[];
  todos: readonly Todo[];
  slots: readonly TimeSlot[];
  drafts: readonly PendingDraft[];
}

/** Every block of the day, not yet laid out; an evening that runs past midnight is in both days. */
export function dayBlocks(input: DayBlocksInput, day: string): Block[] {
  const blocks: Block[] = [];
  for (const occurrence of timedThrough(input.events, day)) blocks.push(eventBlock(occurrence));
  for (const todo of openTimedTodosOn(input.todos, day)) blocks.push(todoBlock(todo));
  for (const slot of slotsOn(input.slots, day)) blocks.push(slotBlock(slot));
  for (const pending of input.drafts) {
    const at = draftTime(pending.draft);
    if (!at || dayKey(at) !== day) continue;
    const block = draftBlock(pending);
    if (block) blocks.push(block);
  }
  return blocks;
}

/** Places overlapping blocks side by side: each cluster of overlaps shares the width evenly. */
export function layoutLanes<T extends { start: number; end: number }>(blocks: readonly T[]): Laid<T>[] {
  const sorted = [...blocks].sort((a, b) => a.start - b.start || a.end - b.end);
  const out: Laid<T>[] = [];
  let cluster: Laid<T>[] = [];
  let laneEnds: number[] = [];
  let latestEnd = -Infinity;
  const close = () => {
    const lanes = Math.max(1, ...cluster.map((b) => b.lane + 1));
    for (const b of cluster) b.lanes = lanes;
    cluster = [];
    laneEnds = [];
    latestEnd = -Infinity;
  };
  for (const block of sorted) {
    if (cluster.length > 0 && block.start >= latestEnd) close();
    let lane = laneEnds.findIndex((end) => end <= block.start);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = block.end;
    latestEnd = Math.max(latestEnd, block.end);
    const laid = { ...block, lane, lanes: 1 };
    cluster.push(laid);
    out.push(laid);
  }
  close();
  return out;
}

/**
 * A block's drawn height on the day's grid: from its start's clock time to its end's (each held
 * to the day), less a 2 px gap, never below the smallest.
 */
export function blockHeight(start: number, end: number, day: DayLike, hourH: number, smallest: number): number {
  return Math.max(spanHeight(start, end, day, hourH) - 2, smallest);
}

/** The smallest drawn height of a block in the day view. */
export function daySmallest(kind: BlockKind): number {
  return kind === 'todo' ? 28 : 20;
}

/** The week view's height of an event or draft block: fixed for frequent repeats and drafts. */
export function weekBlockHeight(kind: 'event' | 'todo' | 'draft', frequent: boolean, start: number, end: number, day: DayLike, hourH: number): number {
  if (kind === 'draft') return 30;
  if (kind === 'event' && frequent) return 14;
  return blockHeight(start, end, day, hourH, kind === 'todo' ? 13 : 20);
}

/** The height of an event's block in a day's column of the week view. */
export function weekEventHeight(occurrence: Occurrence, frequent: boolean, day: DayLike, hourH: number): number {
  const start = Date.parse(occurrence.startAt);
  const end = occurrence.endAt ? Date.parse(occurrence.endAt) : start + EVENT_DEFAULT_MIN * MIN;
  return weekBlockHeight('event', frequent, start, end, day, hourH);
}

/**
 * The blocks of a week column that can be seen, in their order. The column's blocks span its
 * whole width and are opaque, so a block under a later one of exactly its top and height can be
 * neither seen nor reached, and is not drawn. A `kept` block (the selected one, whose ring shows
 * around the one above it) is drawn all the same; a `lifted` one (moved by a drag) covers nothing.
 */
export function uncoveredBlocks<T>(
  blocks: readonly T[],
  box: (block: T) => { top: number; height: number },
  kept: (block: T) => boolean,
  lifted: (block: T) => boolean,
): T[] {
  const covered = new Set<string>();
  const shown: T[] = [];
  for (let i = blocks.length - 1; i >= 0; i--) {
    const block = blocks[i];
    if (lifted(block)) {
      shown.push(block);
      continue;
    }
    const { top, height } = box(block);
    const place = top + ':' + height;
    if (covered.has(place) && !kept(block)) continue;
    covered.add(place);
    shown.push(block);
  }
  return shown.reverse();
}

/** The done state a block's tone reads: an event is done on the day it is drawn on. */
export function eventDoneOn(occurrence: Occurrence, day: string): boolean {
  return isDoneOn(occurrence.event, day);
}

// ---------------------------------------------------------------------------------------------
// Where a gesture puts a block

const QUARTER_MS = 15 * MIN;

/**
 * The start a vertical drag gives an occurrence: its start moved by the minutes on the clock (the
 * grid's hours are clock hours), kept on the occurrence's own day (00:00 to 23:45) so a drag past
 * the grid's edge never moves it, or a repeating series' weekday, to another day.
 */
export function dragStartOnDay(occurrenceStart: string, dyMin: number): Date {
  const first = clockAt(occurrenceStart, 0);
  const last = clockAt(occurrenceStart, 24 * 60 - 15);
  const moved = addClockMinutes(occurrenceStart, dyMin);
  if (moved.getTime() < first.getTime()) return first;
  if (moved.getTime() > last.getTime()) return last;
  return moved;
}

/** Where a week-view drop puts an occurrence: whole calendar days, then minutes on the clock. */
export function weekDropStart(occurrence: Occurrence, dxDays: number, dyMin: number): Date {
  if (occurrence.event.repeat !== 'none') return dragStartOnDay(occurrence.startAt, dyMin);
  return addClockMinutes(dayjs(occurrence.startAt).add(dxDays, 'day').toDate(), dyMin);
}

/**
 * The stored start and end after an edge of a block moved by d minutes, with start S and end E:
 * the end stays at least 15 minutes after the start, the start at least 15 minutes before the
 * end. With `keepDay` the start never leaves its own day (a repeating series keeps its first day).
 */
export function resizedTimes(S: number, E: number, edge: 'start' | 'end', dMin: number, keepDay = false): { start: number; end: number } {
  // The edge moves by clock minutes, as the grid's hours are clock hours.
  if (edge === 'end') return { start: S, end: Math.max(addClockMinutes(E, dMin).getTime(), S + QUARTER_MS) };
  let start = Math.min(addClockMinutes(S, dMin).getTime(), E - QUARTER_MS);
  if (keepDay) start = Math.min(Math.max(start, clockAt(S, 0).getTime()), clockAt(S, 24 * 60 - 15).getTime());
  return { start, end: E };
}
