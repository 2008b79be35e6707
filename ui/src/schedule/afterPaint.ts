// A change shows first and is stored just after: the schedule's save turns every record into
// JSON text and hands it to the host, tens of milliseconds with a few thousand to-dos, which
// would otherwise run between the change and the frame that shows it.

/** The longest a deferred save waits for a frame that does not come (a window being hidden). */
export const PAINT_WAIT_LIMIT_MS = 100;

export interface PaintWaits {
  /** Resolves after the next two frames are painted, or at once after `hurry`. */
  next(): Promise<void>;
  /** Ends every wait now: a caller needs the saves on disk rather than after the frame. */
  hurry(): void;
}

function paintable(): boolean {
  return typeof document !== 'undefined' && typeof requestAnimationFrame === 'function' && document.visibilityState === 'visible';
}

/**
 * Waits for painted frames. A page that paints no frame (hidden, or none at all) does not wait;
 * no wait lasts longer than PAINT_WAIT_LIMIT_MS.
 */
export function paintWaits(): PaintWaits {
  const waiting = new Set<() => void>();
  return {
    next() {
      if (!paintable()) return Promise.resolve();
      return new Promise((resolve) => {
        const finish = () => {
          if (!waiting.delete(finish)) return;
          clearTimeout(limit);
          resolve();
        };
        waiting.add(finish);
        const limit = setTimeout(finish, PAINT_WAIT_LIMIT_MS);
        // A frame's callbacks run before it is painted. The change is painted with the first frame;
        // the save waits for the task after the second, so that whatever else waits on the first
        // frame (the page's own work after it) runs before the save does.
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(finish, 0)));
      });
    },
    hurry() {
      for (const finish of [...waiting]) finish();
    },
  };
}
