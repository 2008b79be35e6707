// The pointer gestures of the day and week grids: moving a timed event, moving one of its edges
// and drawing a new block on empty time. Each snaps to quarter hours; pointer state lives in a
// reference, and only the block being moved re-renders while the pointer moves.
import { useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';
import dayjs from 'dayjs';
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

function capture(e: ReactPointerEvent<Element>): void {
  (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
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

interface EventDragState {
  key: string;
  dxDays: number;
  dyMin: number;
  rawX: number;
  rawY: number;
  moved: boolean;
}

export function useEventDrag(options: EventDragOptions) {
  const [state, setState] = useState<EventDragState | null>(null);
  const press = useRef<{ key: string; x: number; y: number; moved: boolean; dxDays: number; dyMin: number } | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const handlers = (item: Occurrence, key: string) => ({
    onPointerDown(e: ReactPointerEvent<Element>) {
      if (e.button !== 0) return;
      capture(e);
      press.current = { key, x: e.clientX, y: e.clientY, moved: false, dxDays: 0, dyMin: 0 };
      setState({ key, dxDays: 0, dyMin: 0, rawX: 0, rawY: 0, moved: false });
    },
    onPointerMove(e: ReactPointerEvent<Element>) {
      const p = press.current;
      if (!p || p.key !== key) return;
      if (noButtonHeld(e)) {
        press.current = null;
        setState(null);
        return;
      }
      const dx = e.clientX - p.x;
      const dy = e.clientY - p.y;
      const { hourHeight, colWidth, maxDayShift } = latest.current;
      const shift = eventDragShift(dx, dy, { hourHeight, colWidth: colWidth(), repeats: item.event.repeat !== 'none', maxDayShift, moved: p.moved });
      if (!shift) return;
      Object.assign(p, shift, { moved: true });
      setState({ key, ...shift, rawX: dx, rawY: dy, moved: true });
    },
    onPointerUp(e: ReactPointerEvent<Element>) {
      const p = press.current;
      if (!p || p.key !== key) return;
      release(e);
      press.current = null;
      setState(null);
      if (!p.moved) latest.current.onClick(item.event, item);
      else if (p.dxDays !== 0 || p.dyMin !== 0) latest.current.onDrop(item, p.dxDays, p.dyMin);
    },
    onPointerCancel() {
      press.current = null;
      setState(null);
    },
  });

  const active = (key: string) => (state && state.key === key && state.moved ? state : null);
  return {
    handlers,
    offset(key: string): CSSProperties | undefined {
      const s = active(key);
      if (!s) return undefined;
      const x = s.dxDays * latest.current.colWidth();
      const y = (s.dyMin / 60) * latest.current.hourHeight;
      return { transform: `translate(${x}px, ${y}px)`, zIndex: 50 };
    },
    isDragging: (key: string) => active(key) !== null,
    delta(key: string) {
      const s = active(key);
      return s ? { dxDays: s.dxDays, dyMin: s.dyMin } : null;
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Moving an edge

export interface EventResizeOptions<T = Occurrence> {
  hourHeight: number;
  onCommit: (item: T, edge: 'start' | 'end', dMin: number) => void;
}

/** Moves a block's edge; the item is whatever the view's commit needs (an occurrence, a to-do, a slot). */
export function useEventResize<T = Occurrence>(options: EventResizeOptions<T>) {
  const [state, setState] = useState<{ key: string; edge: 'start' | 'end'; dMin: number } | null>(null);
  const press = useRef<{ key: string; edge: 'start' | 'end'; y: number; dMin: number } | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const handlers = (item: T, key: string, edge: 'start' | 'end') => ({
    onPointerDown(e: ReactPointerEvent<Element>) {
      e.stopPropagation();
      if (e.button !== 0) return;
      capture(e);
      press.current = { key, edge, y: e.clientY, dMin: 0 };
      setState({ key, edge, dMin: 0 });
    },
    onPointerMove(e: ReactPointerEvent<Element>) {
      e.stopPropagation();
      const p = press.current;
      if (!p || p.key !== key || p.edge !== edge) return;
      if (noButtonHeld(e)) {
        press.current = null;
        setState(null);
        return;
      }
      p.dMin = quarterMinutes(e.clientY - p.y, latest.current.hourHeight);
      setState({ key, edge, dMin: p.dMin });
    },
    onPointerUp(e: ReactPointerEvent<Element>) {
      e.stopPropagation();
      const p = press.current;
      if (!p || p.key !== key || p.edge !== edge) return;
      release(e);
      press.current = null;
      setState(null);
      if (p.dMin !== 0) latest.current.onCommit(item, edge, p.dMin);
    },
    onPointerCancel(e: ReactPointerEvent<Element>) {
      e.stopPropagation();
      press.current = null;
      setState(null);
    },
  });

  return {
    handlers,
    adjust(key: string, top: number, height: number) {
      if (!state || state.key !== key) return { top, height };
      return resizedBox(state.edge, state.dMin, top, height, latest.current.hourHeight);
    },
    isResizing: (key: string) => state?.key === key,
    delta: (key: string) => (state && state.key === key ? { edge: state.edge, dMin: state.dMin } : null),
  };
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
      const begin = dayjs(p.day).add(latest.current.from * 60 + start, 'minute');
      latest.current.onCreate(begin.toISOString(), begin.add(length, 'minute').toISOString());
    },
    onPointerCancel() {
      press.current = null;
      setSpan(null);
    },
  };

  let preview: CreatePreview | null = null;
  if (span && Math.abs(span.b - span.a) >= 15) {
    const { start, length } = createdSpan(span.a, span.b);
    const begin = dayjs(span.day).add(latest.current.from * 60 + start, 'minute');
    preview = {
      dayKey: span.day,
      top: (start / 60) * latest.current.hourH,
      height: (length / 60) * latest.current.hourH,
      label: `${begin.format('HH:mm')} – ${begin.add(length, 'minute').format('HH:mm')}`,
    };
  }
  return { handlers, preview };
}

// ---------------------------------------------------------------------------------------------
// Hour height and the current time

export function useHourHeight(scroller: React.RefObject<HTMLElement | null>, minimum: number, hourCount: number, reserved = 0): number {
  const [height, setHeight] = useState(minimum);
  useEffect(() => {
    const el = scroller.current;
    if (!el || hourCount <= 0) return;
    const measure = () => setHeight(Math.max(minimum, (el.clientHeight - reserved) / hourCount));
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [scroller, minimum, hourCount, reserved]);
  return height;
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
