// Drawing only the rows of a long list that can be seen: which rows, and the gaps between them.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';

/** The part of a scrolling box's content that shows: from `top`, `height` pixels. */
export interface Viewport {
  top: number;
  height: number;
}

/** What a list draws: rows `from` to `to` (exclusive), after a gap of `gapBefore` pixels. */
export interface RowRun {
  from: number;
  to: number;
  gapBefore: number;
}

export interface RowsToDraw {
  runs: RowRun[];
  /** The empty space after the last run, so the list keeps its whole height. */
  gapAfter: number;
}

/** Rows drawn beyond each edge of the view, so a quick scroll or a held row never shows a hole. */
export const OVERSCAN_ROWS = 8;

/**
 * Where each row of a list whose rows differ in height starts, from the top of the list: `count + 1`
 * offsets, the last of them the list's whole height.
 */
export type RowTops = readonly number[];

/** The row tops of rows of these heights. */
export function rowTops(heights: readonly number[]): number[] {
  const tops = new Array<number>(heights.length + 1);
  tops[0] = 0;
  for (let i = 0; i < heights.length; i++) tops[i + 1] = tops[i] + heights[i];
  return tops;
}

/**
 * The rows of a list of `count` rows, each `rowHeight` high (or starting at the given row tops),
 * starting `offset` pixels into the scrolled content, that meet the viewport (with OVERSCAN_ROWS
 * on each side), plus the rows in `keep` (a row being dragged, the keyboard cursor) wherever they
 * are. Without a viewport, or one of no height (not laid out yet), every row is drawn.
 */
export function rowsToDraw(
  count: number,
  rowHeight: number | RowTops,
  offset: number,
  viewport: Viewport | null,
  keep: readonly number[] = [],
): RowsToDraw {
  if (count <= 0) return { runs: [], gapAfter: 0 };
  if (!viewport || viewport.height <= 0) return { runs: [{ from: 0, to: count, gapBefore: 0 }], gapAfter: 0 };
  const top = typeof rowHeight === 'number' ? (i: number) => i * rowHeight : (i: number) => rowHeight[i];
  // How many rows start above y (or at it, with `at`): the first index whose top is past it.
  const startingBefore = (y: number, at: boolean) => {
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (top(mid) < y || (at && top(mid) === y)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const viewTop = viewport.top - offset;
  const viewBottom = viewport.top + viewport.height - offset;
  const [inView, pastView] =
    typeof rowHeight === 'number'
      ? [Math.floor(viewTop / rowHeight), Math.ceil(viewBottom / rowHeight)]
      : [startingBefore(viewTop, true) - 1, startingBefore(viewBottom, false)];
  const first = Math.max(0, inView - OVERSCAN_ROWS);
  const last = Math.min(count, pastView + OVERSCAN_ROWS);
  const spans: [number, number][] = [];
  if (first < last) spans.push([first, last]);
  for (const index of keep) if (index >= 0 && index < count) spans.push([index, index + 1]);
  spans.sort((a, b) => a[0] - b[0]);
  const runs: RowRun[] = [];
  let drawnTo = 0;
  for (const [from, to] of spans) {
    const previous = runs[runs.length - 1];
    if (previous && from <= previous.to) {
      previous.to = Math.max(previous.to, to);
    } else {
      runs.push({ from, to, gapBefore: top(from) - top(drawnTo) });
    }
    drawnTo = runs[runs.length - 1].to;
  }
  return { runs, gapAfter: top(count) - top(drawnTo) };
}

/**
 * The viewport of a scrolling box, followed through scrolling (once a frame) and resizing. Until
 * the box is measured it is taken for the window's height from the top, so the first drawing of
 * a long list is one screenful, not every row.
 */
export function useViewport(box: RefObject<HTMLElement | null>): Viewport | null {
  const [viewport, setViewport] = useState<Viewport | null>(() =>
    typeof window === 'undefined' ? null : { top: 0, height: window.innerHeight },
  );
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const read = () =>
      setViewport((old) =>
        old && old.top === el.scrollTop && old.height === el.clientHeight ? old : { top: el.scrollTop, height: el.clientHeight },
      );
    read();
    return onScrollOrResize(el, read);
  }, [box]);
  return viewport;
}

/**
 * Calls `then` at the next frame after the box scrolls or changes size, once a frame however many
 * events came; returns the unsubscribe.
 */
function onScrollOrResize(el: HTMLElement, then: () => void): () => void {
  let frame = 0;
  const onScroll = () => {
    if (!frame)
      frame = requestAnimationFrame(() => {
        frame = 0;
        then();
      });
  };
  el.addEventListener('scroll', onScroll, { passive: true });
  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(onScroll) : null;
  resize?.observe(el);
  return () => {
    el.removeEventListener('scroll', onScroll);
    resize?.disconnect();
    if (frame) cancelAnimationFrame(frame);
  };
}

/**
 * Where an element starts within the scrolled content of `box`, measured after every render (the
 * lists above it may have grown or folded); 0 until measured.
 */
export function useOffsetWithin(box: RefObject<HTMLElement | null>): [(el: HTMLElement | null) => void, number] {
  const [offset, setOffset] = useState(0);
  const element = useRef<HTMLElement | null>(null);
  const ref = useCallback((el: HTMLElement | null) => {
    element.current = el;
  }, []);
  useLayoutEffect(() => {
    const el = element.current;
    const root = box.current;
    if (!el || !root) return;
    const measured = Math.round(el.getBoundingClientRect().top - root.getBoundingClientRect().top - root.clientTop + root.scrollTop);
    if (measured !== offset) setOffset(measured);
  });
  return [ref, offset];
}

/** How far beyond the view, in heights of the view, cards are drawn in full. */
export const CARD_OVERSCAN_VIEWS = 1;

/**
 * Which cards of a scrolling box to draw in full, for lists whose items differ in height (cards in
 * a grid, days of a record stream). Every item is in the page, each carrying `attr` with its id; one
 * not drawn yet is a shell of its estimated size marked `data-shell`. After each render, and on
 * scrolling and resizing, the shells within a view's height of the view are measured and drawn in
 * full before the frame is painted. A card drawn once stays drawn, so scrolling back never shows a
 * shell and a card keeps its own state. Without layout (a box of no height) every card is drawn.
 */
export function useCardsInView(box: RefObject<HTMLElement | null>, attr: string): (id: string) => boolean {
  const [drawn, setDrawn] = useState<{ all: boolean; ids: ReadonlySet<string> }>({ all: false, ids: new Set() });
  const check = useRef<() => void>(() => undefined);
  check.current = () => {
    const el = box.current;
    if (!el || drawn.all) return;
    if (el.clientHeight <= 0) {
      setDrawn({ all: true, ids: drawn.ids });
      return;
    }
    const view = el.getBoundingClientRect();
    const margin = view.height * CARD_OVERSCAN_VIEWS;
    const added: string[] = [];
    for (const shell of el.querySelectorAll(`[${attr}][data-shell]`)) {
      const r = shell.getBoundingClientRect();
      if (r.bottom >= view.top - margin && r.top <= view.bottom + margin) added.push(shell.getAttribute(attr)!);
    }
    if (added.length > 0) setDrawn({ all: false, ids: new Set([...drawn.ids, ...added]) });
  };
  useLayoutEffect(() => check.current());
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    return onScrollOrResize(el, () => check.current());
  }, [box]);
  return (id) => drawn.all || drawn.ids.has(id);
}
