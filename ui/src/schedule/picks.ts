// The pick store: which to-dos of the list are picked (in picking order), where the keyboard
// cursor is, where a range pick starts, and what the detail panel shows.
import { create } from 'zustand';

export interface Selection {
  kind: 'event' | 'todo';
  id: string;
  day?: string;
}

export type CursorMode = 'plain' | 'extend' | 'only';

export interface PickState {
  picked: string[];
  cursor: string | null;
  anchor: string | null;
  sel: Selection | null;
  selectOne(sel: Selection | null): void;
  toggle(id: string): void;
  rangeTo(order: readonly string[], id: string): void;
  moveCursor(id: string, mode: CursorMode): void;
  drop(ids: readonly string[]): void;
  clear(): void;
}

/** The selection that follows a change of the picks: the one to-do when exactly one is picked. */
function selOf(picked: readonly string[]): Selection | null {
  return picked.length === 1 ? { kind: 'todo', id: picked[0] } : null;
}

export const usePicks = create<PickState>()((set, get) => ({
  picked: [],
  cursor: null,
  anchor: null,
  sel: null,

  selectOne(sel) {
    if (sel?.kind === 'todo') set({ sel, picked: [sel.id], cursor: sel.id, anchor: sel.id });
    else set({ sel, picked: [], cursor: null, anchor: null });
  },

  toggle(id) {
    const { picked } = get();
    const next = picked.includes(id) ? picked.filter((p) => p !== id) : [...picked, id];
    set({ picked: next, cursor: id, anchor: id, sel: selOf(next) });
  },

  rangeTo(order, id) {
    const { anchor, cursor } = get();
    const start = anchor ?? cursor ?? id;
    const from = order.indexOf(start);
    const to = order.indexOf(id);
    const next = from < 0 || to < 0 ? [id] : order.slice(Math.min(from, to), Math.max(from, to) + 1);
    set({ picked: next, anchor: start, cursor: id, sel: selOf(next) });
  },

  moveCursor(id, mode) {
    if (mode === 'plain') set({ cursor: id, anchor: id, picked: [], sel: null });
    else set({ cursor: id });
  },

  drop(ids) {
    const gone = new Set(ids);
    const next = get().picked.filter((p) => !gone.has(p));
    set({ picked: next, sel: selOf(next) });
  },

  clear() {
    set({ picked: [], cursor: null, anchor: null, sel: null });
  },
}));
