// The page-wide undo log that Ctrl/Cmd+Z reaches. The shortcut undoes only a change recorded
// since the user's last click or key press, so it never undoes something the user has moved on
// from; the toast's own button keeps working while the toast shows.
// The page installs Ctrl/Cmd+Z when it boots (`installUndoShortcut`).

export interface UndoEntry {
  id: number;
  at: number;
  label: string;
  key?: string;
  run: () => void;
  undone: boolean;
}

export const UNDO_LOG_LIMIT = 200;

let entries: UndoEntry[] = [];
let nextId = 1;

export function undoLog(): readonly UndoEntry[] {
  return entries;
}

export function recordUndo(label: string, run: () => void, options: { key?: string } = {}): number {
  const entry: UndoEntry = { id: nextId++, at: Date.now(), label, run, undone: false };
  if (options.key !== undefined) entry.key = options.key;
  entries.push(entry);
  if (entries.length > UNDO_LOG_LIMIT) entries = entries.slice(-UNDO_LOG_LIMIT);
  return entry.id;
}

/** The newest entry not yet undone, when it was recorded at or after `since`. */
export function latestUndoable(since: number | undefined | null): UndoEntry | undefined {
  if (typeof since !== 'number' || !Number.isFinite(since)) return undefined;
  for (let i = entries.length - 1; i >= 0; i--) {
    const entry = entries[i];
    if (entry.undone) continue;
    return entry.at >= since ? entry : undefined;
  }
  return undefined;
}

export function undoById(id: number): boolean {
  const entry = entries.find((e) => e.id === id);
  if (!entry || entry.undone) return false;
  entry.undone = true;
  entry.run();
  return true;
}

/**
 * Marks the entries recorded under a key as undone, for an undo that ran elsewhere (a card's own
 * button); false when one of them already ran, so the caller must not undo again.
 */
export function claimUndoKey(key: string): boolean {
  const keyed = entries.filter((e) => e.key === key);
  if (keyed.some((e) => e.undone)) return false;
  for (const e of keyed) e.undone = true;
  return true;
}

/** Tests only. */
export function resetUndoLogForTests(): void {
  entries = [];
  nextId = 1;
}
