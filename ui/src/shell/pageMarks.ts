// Where the main page's start goes: a performance mark for each step the user waits on (the page
// shown, the schedule read, the real list painted, the chat read), readable in the page, and one
// console line per mark. A host started with --report-startup writes the page's console to its
// standard output, so the start-up benchmark sets these against the host's own stages; the line
// carries the wall-clock time of the mark for that.

/** Marks `name` now: "nolt:<name>" in the page's performance timeline, and its console line. */
export function markStart(name: string): void {
  if (typeof performance === 'undefined') return;
  const at = performance.now();
  performance.mark(`nolt:${name}`);
  console.info(`[nolt-page] ${at.toFixed(1)} ms  ${name}  @${(performance.timeOrigin + at).toFixed(1)}`);
}

/** Runs `done` once the frame being drawn now has been painted; gives what calls it off. */
export function afterNextPaint(done: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    done();
    return () => undefined;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(done, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

interface Readable {
  getState(): { hydrated: boolean };
  subscribe(listener: (state: { hydrated: boolean }) => void): () => void;
}

/** Marks "<label> read" when `store` has been read and "<label> painted" at the frame after; gives what stops watching. */
export function markPaintedOnceRead(store: Readable, label: string): () => void {
  let stop: (() => void) | null = null;
  let painted: (() => void) | null = null;
  const fire = () => {
    stop?.();
    stop = null;
    markStart(`${label} read`);
    painted = afterNextPaint(() => markStart(`${label} painted`));
  };
  if (store.getState().hydrated) fire();
  else
    stop = store.subscribe((state) => {
      if (state.hydrated) fire();
    });
  return () => {
    stop?.();
    painted?.();
  };
}
