// Dragging a row or chip from one pane onto a time grid or into a to-do bucket. The pointer is
// captured on the press; only the lifted element re-renders while it follows the pointer.
import { useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';
import { dropTargetAt, useDragState, type DropTarget } from './geometry';

export const DRAG_START_PX = 4;

export interface PaneDragOptions {
  disabled?: boolean;
  id?: string;
  onMove?: (dy: number, dragging: boolean) => void;
  onDrop: (target: DropTarget) => void;
  onClick: () => void;
}

interface Press {
  x: number;
  y: number;
  el: HTMLElement;
  pointerId: number;
  moved: boolean;
}

interface Lifted {
  dx: number;
  dy: number;
  /** Where the element was when the drag started, in the window. */
  from: { left: number; top: number; width: number };
}

/** "No button held": the primary button is no longer down during a move. */
export function noButtonHeld(e: { buttons: number }): boolean {
  return (e.buttons & 1) === 0;
}

function sameDrag(a: ReturnType<typeof useDragState.getState>, b: { zone: string | null; beforeId: string | null; at: Date | null }) {
  return a.active && a.zone === b.zone && a.beforeId === b.beforeId && (a.at?.getTime() ?? null) === (b.at?.getTime() ?? null);
}

export function usePaneDrag(options: PaneDragOptions) {
  const [offset, setOffset] = useState<Lifted | null>(null);
  const from = useRef<Lifted['from'] | null>(null);
  const press = useRef<Press | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const reset = () => {
    const was = press.current;
    press.current = null;
    setOffset(null);
    if (useDragState.getState().active) useDragState.getState().set({ active: false });
    latest.current.onMove?.(0, false);
    if (was?.el.hasPointerCapture?.(was.pointerId)) was.el.releasePointerCapture(was.pointerId);
  };

  const handlers = {
    onPointerDown(e: ReactPointerEvent<HTMLElement>) {
      if (latest.current.disabled || e.button !== 0) return;
      press.current = { x: e.clientX, y: e.clientY, el: e.currentTarget, pointerId: e.pointerId, moved: false };
      try {
        e.currentTarget.setPointerCapture?.(e.pointerId);
      } catch {
        // A pointer the browser no longer knows: the drag follows it without the capture.
      }
    },
    onPointerMove(e: ReactPointerEvent<HTMLElement>) {
      const p = press.current;
      if (!p) return;
      if (noButtonHeld(e)) return reset();
      const dx = e.clientX - p.x;
      const dy = e.clientY - p.y;
      if (!p.moved && Math.hypot(dx, dy) < DRAG_START_PX) return;
      if (!p.moved) {
        const box = p.el.getBoundingClientRect();
        from.current = { left: box.left, top: box.top, width: box.width };
      }
      p.moved = true;
      setOffset({ dx, dy, from: from.current ?? { left: 0, top: 0, width: 0 } });
      latest.current.onMove?.(dy, true);
      const hit = dropTargetAt(e.clientX, e.clientY, p.el);
      const next = {
        zone: hit?.key ?? null,
        at: hit?.target.kind === 'time' ? hit.target.at : null,
        beforeId: hit?.target.kind === 'bucket' ? hit.target.beforeId : null,
      };
      const state = useDragState.getState();
      if (!sameDrag(state, next)) state.set({ active: true, ...next, dragId: latest.current.id ?? null });
    },
    onPointerUp(e: ReactPointerEvent<HTMLElement>) {
      const p = press.current;
      if (!p) return;
      if (!p.moved) {
        reset();
        latest.current.onClick();
        return;
      }
      const hit = dropTargetAt(e.clientX, e.clientY, p.el);
      reset();
      if (hit) latest.current.onDrop(hit.target);
    },
    onPointerCancel() {
      if (press.current) reset();
    },
  };

  const lift: CSSProperties | undefined = offset
    ? { transform: `translate(${offset.dx}px, ${offset.dy}px)`, zIndex: 50, position: 'relative' }
    : undefined;
  // The same lift for an element that leaves its place in a scrolled list: fixed to the window
  // where it started. Moved inside the list, every step would paint the list's whole view again
  // (the engine draws without a compositor); fixed, it paints only where it was and where it is.
  const float: CSSProperties | undefined = offset
    ? {
        position: 'fixed',
        left: offset.from.left,
        top: offset.from.top,
        width: offset.from.width,
        transform: `translate(${offset.dx}px, ${offset.dy}px)`,
        zIndex: 50,
      }
    : undefined;
  return { dragging: offset !== null, lift, float, dy: offset?.dy ?? 0, handlers };
}
