// The pointer gestures of the day and week grids: moving a timed event, moving one of its edges
// and drawing a new block on empty time. Each snaps to quarter hours; pointer state lives in a
// reference, and only the block being moved re-renders while the pointer moves.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';
import { addClockMinutes, clockAt, hhmm } from './geometry';
import { createStore, useStore, type StoreApi } from 'zustand';
import { nowMs } from './clock';
import { dayKey, type Occurrence, type ScheduleEvent } from './records';
import { noButtonHeld } from './usePaneDrag';

export const CLICK_SLOP_PX = 4;

/** Minutes for a vertical pointer distance, in whole quarter hours. */
export function quarterMinutes(dy: number, hourHeight: number): number {
  return Math.round(dy / (hourHeight / 4)) * 15;
}

/** The day and minute shift of a dragged event, or null while the pointer is still within the click slop. */
export function eventDragShift(
  dx: number,
  dy: number,
  options: { hourHeight: number; colWidth: number; repeats: boolean; maxDayShift?: number; moved: boolean },
): { dxDays: number; dyMin: number } | null {
  if (!options.moved && Math.abs(dx) <= CLICK_SLOP_PX && Math.abs(dy) <= CLICK_SLOP_PX) return null;
  let dxDays = options.repeats || options.colWidth <= 0 ? 0 : Math.round(dx / options.colWidth);
  const max = options.maxDayShift ?? Infinity;
  dxDays = Math.max(-max, Math.min(max, dxDays)) || 0;
  return { dxDays, dyMin: quarterMinutes(dy, options.hourHeight) };
}

/** Where a block is drawn while one of its edges moves by dMin minutes. */
export function resizedBox(edge: 'start' | 'end', dMin: number, top: number, height: number, hourHeight: number): { top: number; height: number } {
  const v = (dMin / 60) * hourHeight;
  const q = hourHeight / 4;
  if (edge === 'end') return { top, height: Math.max(height + v, q) };
  return { top: top + Math.min(v, height - q), height: Math.max(height - v, q) };
}

/** The block proposed by a press at minute a and a pointer at minute b of the grid. */
export function createdSpan(a: number, b: number): { start: number; length: number } {
  const length = Math.abs(b - a);
  return { start: Math.min(a, b), length: length < 15 ? 60 : length };
}

export function eventTone(event: ScheduleEvent, muted: boolean): 'mute' | 'cyan' | 'accent' {
  if (muted) return 'mute';
  return event.allDay ? 'cyan' : 'accent';
}

export function isFrequentRepeat(event: ScheduleEvent): boolean {
  return event.repeat === 'daily' || event.repeat === 'weekdays';
}

// While a press on the calendar lasts, the browser starts no text selection: a drag moves or
// draws, it never selects the page's text around the grid.
const noSelection = (event: Event) => event.preventDefault();
function endOfPress(): void {
  document.removeEventListener('selectstart', noSelection);
  window.removeEventListener('pointerup', endOfPress, true);
  window.removeEventListener('pointercancel', endOfPress, true);
}

function capture(e: ReactPointerEvent<Element>): void {
  (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  document.addEventListener('selectstart', noSelection);
  window.addEventListener('pointerup', endOfPress, true);
  window.addEventListener('pointercancel', endOfPress, true);
}

function release(e: ReactPointerEvent<Element>): void {
  const el = e.currentTarget as Element;
  if (el.hasPointerCapture?.(e.pointerId)) el.releasePointerCapture(e.pointerId);
}

// ---------------------------------------------------------------------------------------------
// Moving a timed event

export interface EventDragOptions {
  hourHeight: number;
  colWidth: () => number;
  maxDayShift?: number;
  onDrop: (item: Occurrence, dxDays: number, dyMin: number) => void;
  onClick: (event: ScheduleEvent, item: Occurrence) => void;
}

export interface DragShift {
  dxDays: number;
  dyMin: number;
  /** Where the block was in the window when the drag started. */
  from?: { left: number; top: number; width: number };
}

/**
 * A view's event drags. The shift of the block being moved lives in a small store of its own,
 * which only that block reads (`useDragShift`): a pointer move re-renders one block, never the
 * view with all its blocks. The object is the same for the life of the view.
 */
export interface EventDrag {
  handlers(item: Occurrence, key: string): GestureHandlers;
  /** Where a block is drawn while moved by the shift: a translation over the others. */
  offset(shift: DragShift | null): CSSProperties | undefined;
  readonly store: StoreApi<{ moving: (DragShift & { key: string }) | null }>;
}

export interface GestureHandlers {
  onPointerDown(e: ReactPointerEvent<Element>): void;
  onPointerMove(e: ReactPointerEvent<Element>): void;
  onPointerUp(e: ReactPointerEvent<Element>): void;
  onPointerCancel(e: ReactPointerEvent<Element>): void;
}

function createEventDrag(latest: { current: EventDragOptions }): EventDrag {
  const store = createStore<{ moving: (DragShift & { key: string }) | null }>(() => ({ moving: null }));
  let press: {
    key: string;
    x: number;
    y: number;
    el: Element;
    from?: DragShift['from'];
    moved: boolean;
    dxDays: number;
    dyMin: number;
  } | null = null;
  const stop = () => {
    press = null;
    store.setState({ moving: null });
  };
  return {
    store,
    handlers: (item, key) => ({
      onPointerDown(e) {
        if (e.button !== 0) return;
        capture(e);
        press = { key, x: e.clientX, y: e.clientY, el: e.currentTarget, moved: false, dxDays: 0, dyMin: 0 };
      },
      onPointerMove(e) {
        const p = press;
        if (!p || p.key !== key) return;
        if (noButtonHeld(e)) return stop();
        const { hourHeight, colWidth, maxDayShift } = latest.current;
        const shift = eventDragShift(e.clientX - p.x, e.clientY - p.y, {
          hourHeight,
          colWidth: colWidth(),
          repeats: item.event.repeat !== 'none',
          maxDayShift,
          moved: p.moved,
        });
        if (!shift) return;
        if (!p.from) {
          const box = p.el.getBoundingClientRect();
          p.from = { left: box.left, top: box.top, width: box.width };
        }
        const same = p.moved && p.dxDays === shift.dxDays && p.dyMin === shift.dyMin;
        Object.assign(p, shift, { moved: true });
        if (!same) store.setState({ moving: { key, ...shift, from: p.from } });
      },
      onPointerUp(e) {
        const p = press;
        if (!p || p.key !== key) return;
        release(e);
        stop();
        if (!p.moved) latest.current.onClick(item.event, item);
        else if (p.dxDays !== 0 || p.dyMin !== 0) latest.current.onDrop(item, p.dxDays, p.dyMin);
      },
      onPointerCancel: stop,
    }),
    offset(shift) {
      if (!shift) return undefined;
      const x = shift.dxDays * latest.current.colWidth();
      const y = (shift.dyMin / 60) * latest.current.hourHeight;
      // Fixed to the window where it started: moved inside the scrolled grid, each step would
      // paint the grid's whole view again.
      if (shift.from) {
        const { left, top, width } = shift.from;
        return { position: 'fixed', left, top, width, right: 'auto', transform: `translate(${x}px, ${y}px)`, zIndex: 50 };
      }
      return { transform: `translate(${x}px, ${y}px)`, zIndex: 50 };
    },
  };
}

export function useEventDrag(options: EventDragOptions): EventDrag {
  const latest = useRef(options);
  latest.current = options;
  const [drag] = useState(() => createEventDrag(latest));
  return drag;
}

/** The block's shift while the pointer moves it, else null. */
export function useDragShift(drag: EventDrag, key: string): DragShift | null {
  return useStore(drag.store, (s) => (s.moving && s.moving.key === key ? s.moving : null));
}

// ---------------------------------------------------------------------------------------------
// Moving an edge

export interface EventResizeOptions<T = Occurrence> {
  hourHeight: number;
  onCommit: (item: T, edge: 'start' | 'end', dMin: number) => void;
}

export interface EdgeShift {
  edge: 'start' | 'end';
  dMin: number;
  /** Where the block was in the window when the press began. */
  from?: { left: number; top: number; width: number };
}

/** A view's edge moves; like `EventDrag`, only the block whose edge moves reads the shift (`useEdgeShift`). */
export interface EventResize<T = Occurrence> {
  handlers(item: T, key: string, edge: 'start' | 'end'): GestureHandlers;
  /** Where a block of the given top and height is drawn while its edge is moved by the shift. */
  adjust(shift: EdgeShift | null, top: number, height: number): { top: number; height: number };
  readonly store: StoreApi<{ moving: (EdgeShift & { key: string }) | null }>;
}

function createEventResize<T>(latest: { current: EventResizeOptions<T> }): EventResize<T> {
  const store = createStore<{ moving: (EdgeShift & { key: string }) | null }>(() => ({ moving: null }));
  let press: { key: string; edge: 'start' | 'end'; y: number; dMin: number; from: EdgeShift['from'] } | null = null;
  const stop = () => {
    press = null;
    store.setState({ moving: null });
  };
  return {
    store,
    handlers: (item, key, edge) => ({
      onPointerDown(e) {
        e.stopPropagation();
        if (e.button !== 0) return;
        capture(e);
        const block = (e.currentTarget as Element).closest('[data-block]') ?? e.currentTarget;
        const box = block.getBoundingClientRect();
        const from = { left: box.left, top: box.top, width: box.width };
        press = { key, edge, y: e.clientY, dMin: 0, from };
        store.setState({ moving: { key, edge, dMin: 0, from } });
      },
      onPointerMove(e) {
        e.stopPropagation();
        const p = press;
        if (!p || p.key !== key || p.edge !== edge) return;
        if (noButtonHeld(e)) return stop();
        const dMin = quarterMinutes(e.clientY - p.y, latest.current.hourHeight);
        if (dMin === p.dMin) return;
        p.dMin = dMin;
        store.setState({ moving: { key, edge, dMin, from: p.from } });
      },
      onPointerUp(e) {
        e.stopPropagation();
        const p = press;
        if (!p || p.key !== key || p.edge !== edge) return;
        release(e);
        stop();
        if (p.dMin !== 0) latest.current.onCommit(item, edge, p.dMin);
      },
      onPointerCancel(e) {
        e.stopPropagation();
        stop();
      },
    }),
    adjust(shift, top, height) {
      if (!shift) return { top, height };
      return resizedBox(shift.edge, shift.dMin, top, height, latest.current.hourHeight);
    },
  };
}

/** Moves a block's edge; the item is whatever the view's commit needs (an occurrence, a to-do, a slot). */
export function useEventResize<T = Occurrence>(options: EventResizeOptions<T>): EventResize<T> {
  const latest = useRef(options);
  latest.current = options;
  const [resize] = useState(() => createEventResize(latest));
  return resize;
}

/** The block's edge shift while the pointer moves one of its edges, else null. */
export function useEdgeShift<T>(resize: EventResize<T>, key: string): EdgeShift | null {
  return useStore(resize.store, (s) => (s.moving && s.moving.key === key ? s.moving : null));
}

// ---------------------------------------------------------------------------------------------
// Drawing a new block

export interface DragCreateOptions {
  hourH: number;
  from: number;
  dayAt: (x: number) => string | Date | null | undefined;
  onCreate: (startIso: string, endIso: string) => void;
}

export interface CreatePreview {
  dayKey: string;
  top: number;
  height: number;
  label: string;
}

export function useDragCreate(options: DragCreateOptions) {
  const [span, setSpan] = useState<{ a: number; b: number; day: string } | null>(null);
  const press = useRef<{ a: number; b: number; day: string; top: number } | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const minuteAt = (y: number, top: number) => quarterMinutes(y - top, latest.current.hourH);

  const handlers = {
    onPointerDown(e: ReactPointerEvent<HTMLElement>) {
      if (e.button !== 0 || e.target !== e.currentTarget) return;
      const day = latest.current.dayAt(e.clientX);
      if (!day) return;
      capture(e);
      const top = e.currentTarget.getBoundingClientRect().top;
      const a = minuteAt(e.clientY, top);
      press.current = { a, b: a, day: dayKey(day), top };
      setSpan({ a, b: a, day: dayKey(day) });
    },
    onPointerMove(e: ReactPointerEvent<HTMLElement>) {
      const p = press.current;
      if (!p) return;
      if (noButtonHeld(e)) {
        press.current = null;
        setSpan(null);
        return;
      }
      p.b = minuteAt(e.clientY, p.top);
      const day = latest.current.dayAt(e.clientX);
      if (day) p.day = dayKey(day);
      setSpan({ a: p.a, b: p.b, day: p.day });
    },
    onPointerUp(e: ReactPointerEvent<HTMLElement>) {
      const p = press.current;
      if (!p) return;
      press.current = null;
      setSpan(null);
      release(e);
      const { start, length } = createdSpan(p.a, p.b);
      // Minutes on the grid are clock minutes: its hour lines are the clock's hours.
      const begin = clockAt(p.day, latest.current.from * 60 + start);
      latest.current.onCreate(begin.toISOString(), addClockMinutes(begin, length).toISOString());
    },
    onPointerCancel() {
      press.current = null;
      setSpan(null);
    },
  };

  let preview: CreatePreview | null = null;
  if (span && Math.abs(span.b - span.a) >= 15) {
    const { start, length } = createdSpan(span.a, span.b);
    const begin = clockAt(span.day, latest.current.from * 60 + start);
    preview = {
      dayKey: span.day,
      top: (start / 60) * latest.current.hourH,
      height: (length / 60) * latest.current.hourH,
      label: `${hhmm(begin)} – ${hhmm(addClockMinutes(begin, length))}`,
    };
  }
  return { handlers, preview };
}

// ---------------------------------------------------------------------------------------------
// Hour height and the current time

// The last scroller height each kind of grid saw (by its minimum and reserved pixels): a view
// opened again starts at the right hour height instead of drawing everything twice, first at the
// minimum and again once measured.
const scrollerHeights = new Map<string, number>();

/** The hour height that fits the hours into the scroller (less `reserved` px), never below the minimum. */
export function useHourHeight(scroller: React.RefObject<HTMLElement | null>, minimum: number, hourCount: number, reserved = 0): number {
  const kind = `${minimum}:${reserved}`;
  const [clientHeight, setClientHeight] = useState(() => scrollerHeights.get(kind) ?? 0);
  // Measured before the first paint, so that a view never shows at the wrong scale.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      scrollerHeights.set(kind, el.clientHeight);
      setClientHeight(el.clientHeight);
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [scroller, kind]);
  if (hourCount <= 0 || clientHeight <= 0) return minimum;
  return Math.max(minimum, (clientHeight - reserved) / hourCount);
}

export const NOW_TICK_MS = 30_000;

export function useNowTick(): Date {
  const [now, setNow] = useState(() => new Date(nowMs()));
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date(nowMs())), NOW_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}
