// Time-grid geometry and the drop-zone hit test shared by the calendar views and the to-do list.
// Every pointer position maps to a quarter hour.
import { create } from 'zustand';
import type { TodoBucket } from './records';

/** An instant as the records hold it (ISO text), as milliseconds or as a Date. */
export type TimeInput = string | number | Date;
/** A day as a day key "YYYY-MM-DD" or any instant on it. */
export type DayLike = string | number | Date;

const QUARTER_MS = 15 * 60_000;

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

export function timeToY(time: TimeInput, from: number, hourH: number): number {
  const d = toDate(time);
  return (d.getHours() - from + d.getMinutes() / 60) * hourH;
}

export function yToTime(day: DayLike, y: number, from: number, hourH: number): Date {
  const start = dayStart(day);
  start.setMinutes(from * 60);
  return new Date(start.getTime() + Math.round((y / hourH) * 4) * QUARTER_MS);
}

export function hourRange(times: readonly (TimeInput | null | undefined)[]): [number, number] {
  let first = 8;
  let last = 22;
  for (const time of times) {
    if (time === null || time === undefined || time === '') continue;
    const d = toDate(time);
    if (Number.isNaN(d.getTime())) continue;
    first = Math.min(first, d.getHours());
    last = Math.max(last, d.getHours() + (d.getMinutes() !== 0 ? 1 : 0));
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
