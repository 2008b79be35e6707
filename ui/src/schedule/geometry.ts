// Time-grid geometry and the drop-zone hit test shared by the calendar views and the to-do list.
// Every pointer position maps to a quarter hour.
import { create } from 'zustand';
import type { TodoBucket } from './records';

/** An instant as the records hold it (ISO text), as milliseconds or as a Date. */
export type TimeInput = string | number | Date;
/** A day as a day key "YYYY-MM-DD" or any instant on it. */
export type DayLike = string | number | Date;

function toDate(value: TimeInput): Date {
  return value instanceof Date ? value : new Date(value);
}

function dayStart(day: DayLike): Date {
  if (typeof day === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(day)) {
    const [y, m, d] = day.split('-').map(Number);
    return new Date(y, m - 1, d);
  }
  const d = toDate(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** The local clock time "HH:mm" of an instant; the grids write hundreds of these at a time. */
export function hhmm(time: TimeInput): string {
  const d = toDate(time);
  return pad(d.getHours()) + ':' + pad(d.getMinutes());
}

// The grids are laid out by the wall clock: an hour line stands for a clock hour, and a block
// reaches from its start's clock time to its end's. On the day summer time starts a 01:00–04:00
// block spans three hour rows though it lasts two hours, and on the day it ends 00:00–03:00 spans
// three though it lasts four: the block's edges say what its text says.

/** The instant at a clock minute of a day; minutes past 24:00 run into the next day. */
export function clockAt(day: DayLike, minute: number): Date {
  const start = dayStart(day);
  return new Date(start.getFullYear(), start.getMonth(), start.getDate(), 0, minute);
}

/** The instant the clock shows `minutes` later (or earlier) than at `time`. */
export function addClockMinutes(time: TimeInput, minutes: number): Date {
  const d = toDate(time);
  // (Read back from the clock, an hour that comes twice is the first one: no move keeps the instant.)
  if (minutes === 0) return new Date(d.getTime());
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes() + minutes, d.getSeconds(), d.getMilliseconds());
}

/**
 * The clock minute of an instant within a day: 0 for any time before the day began, 1440 for any
 * time after it ended, so a block that runs in from the evening before or on past midnight is
 * drawn to the grid's edge.
 */
export function minuteInDay(time: TimeInput, day: DayLike): number {
  const d = toDate(time);
  const start = dayStart(day);
  if (d.getTime() < start.getTime()) return 0;
  const next = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1);
  if (d.getTime() >= next.getTime()) return 1440;
  return d.getHours() * 60 + d.getMinutes();
}

/**
 * The clock hours between `from` and `to` that the day never has: the hour the clocks skip when
 * summer time starts (02 in New York). The grids keep the clock's rows and mark these.
 */
export function skippedHours(day: DayLike, from: number, to: number): number[] {
  const hours: number[] = [];
  for (let hour = from; hour < to; hour++) if (clockAt(day, hour * 60).getHours() !== hour) hours.push(hour);
  return hours;
}

/** The y of an instant on a grid from hour `from`; with `day`, held to that day's grid. */
export function timeToY(time: TimeInput, from: number, hourH: number, day?: DayLike): number {
  if (day !== undefined) return (minuteInDay(time, day) / 60 - from) * hourH;
  const d = toDate(time);
  return (d.getHours() - from + d.getMinutes() / 60) * hourH;
}

/** The height between two instants on a day's grid, by their clock times. */
export function spanHeight(start: TimeInput, end: TimeInput, day: DayLike, hourH: number): number {
  return ((minuteInDay(end, day) - minuteInDay(start, day)) / 60) * hourH;
}

export function yToTime(day: DayLike, y: number, from: number, hourH: number): Date {
  return clockAt(day, from * 60 + Math.round((y / hourH) * 4) * 15);
}

/**
 * The hours a grid shows for the times. With `day`, each time is read on that day's clock: one
 * from an earlier day counts as 00:00 and one from a later day as 24:00.
 */
export function hourRange(times: readonly (TimeInput | null | undefined)[], day?: DayLike): [number, number] {
  let first = 8;
  let last = 22;
  for (const time of times) {
    if (time === null || time === undefined || time === '') continue;
    const d = toDate(time);
    if (Number.isNaN(d.getTime())) continue;
    const minute = day !== undefined ? minuteInDay(d, day) : d.getHours() * 60 + d.getMinutes();
    const hour = Math.floor(minute / 60);
    first = Math.min(first, hour);
    last = Math.max(last, hour + (minute % 60 !== 0 ? 1 : 0));
  }
  return [Math.max(0, first), Math.min(24, Math.max(last, first + 1))];
}

// ---------------------------------------------------------------------------------------------
// Drop zones

export type DropTarget = { kind: 'time'; at: Date } | { kind: 'bucket'; bucket: TodoBucket; beforeId: string | null };

export function timeDropZone(day: string, from: number, hourH: number): Record<string, string> {
  return { 'data-drop-day': day, 'data-drop-from': String(from), 'data-drop-hourh': String(hourH) };
}

export function bucketDropZone(bucket: TodoBucket, label: string): Record<string, string> {
  return { 'data-drop-bucket': bucket, 'data-drop-label': label };
}


/** Each positioning ancestor of the element (up to 32 levels) with the element's top within it. */
function offsetChain(el: HTMLElement): Map<Element, number> {
  const chain = new Map<Element, number>();
  let top = 0;
  let node: HTMLElement | null = el;
  for (let level = 0; node && level < 32; level++) {
    top += node.offsetTop;
    const parent: Element | null = node.offsetParent;
    if (!parent) break;
    chain.set(parent, top);
    if (!(parent instanceof HTMLElement)) break;
    top += parent.clientTop;
    node = parent;
  }
  return chain;
}

/** The id of the row a drop at y (viewport) goes before, or null for the bucket's end. */
export function beforeIdAt(bucket: Element, y: number, dragged: Element | null): string | null {
  const rows = [...bucket.querySelectorAll<HTMLElement>('[data-row]')].filter(
    (row) => !dragged || !(row === dragged || dragged.contains(row) || row.contains(dragged)),
  );
  if (rows.length === 0) return null;
  const chains = rows.map(offsetChain);
  const root = [...chains[0].keys()].find((ancestor) => chains.every((chain) => chain.has(ancestor)));
  if (!root) return null;
  const measured = rows.map((row, i) => ({ row, top: chains[i].get(root) as number }));
  const box = root.getBoundingClientRect();
  const pointer = y - (box.top + (root as HTMLElement).clientTop) + root.scrollTop;
  for (let i = 0; i < measured.length; i++) {
    const { row, top } = measured[i];
    const height = row.offsetHeight;
    if (top + height > pointer) {
      if (pointer < top + height / 2) return row.dataset.row ?? null;
      return measured[i + 1]?.row.dataset.row ?? null;
    }
  }
  return null;
}

export interface DropHit {
  target: DropTarget;
  key: string;
  label: string;
}

export function dropTargetAt(x: number, y: number, dragged: Element | null): DropHit | null {
  const under = typeof document.elementsFromPoint === 'function' ? document.elementsFromPoint(x, y) : [];
  for (const el of under) {
    if (dragged && (el === dragged || dragged.contains(el))) continue;
    const zone = el.closest('[data-drop-bucket],[data-drop-day]');
    if (!zone) continue;
    const bucket = zone.getAttribute('data-drop-bucket');
    if (bucket) {
      const label = zone.getAttribute('data-drop-label') || bucket;
      return {
        target: { kind: 'bucket', bucket: bucket as TodoBucket, beforeId: beforeIdAt(zone, y, dragged) },
        key: 'b:' + bucket,
        label,
      };
    }
    const day = zone.getAttribute('data-drop-day') as string;
    const from = Number(zone.getAttribute('data-drop-from'));
    const hourH = Number(zone.getAttribute('data-drop-hourh'));
    const at = yToTime(day, y - zone.getBoundingClientRect().top, from, hourH);
    return { target: { kind: 'time', at }, key: day, label: `${pad(at.getHours())}:${pad(at.getMinutes())}` };
  }
  return null;
}

// ---------------------------------------------------------------------------------------------
// The drag state of the window

export interface DragState {
  active: boolean;
  at: Date | null;
  zone: string | null;
  beforeId: string | null;
  dragId: string | null;
  set(fields: Partial<Omit<DragState, 'set'>>): void;
}

export const useDragState = create<DragState>()((set) => ({
  active: false,
  at: null,
  zone: null,
  beforeId: null,
  dragId: null,
  set: (fields) =>
    set({
      active: fields.active ?? false,
      at: fields.at ?? null,
      zone: fields.zone ?? null,
      beforeId: fields.beforeId ?? null,
      dragId: fields.dragId ?? null,
    }),
}));
