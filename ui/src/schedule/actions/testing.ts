// The schedule store under test: a fresh store over an in-memory repository for every test, the
// clock at Wednesday 4 March 2026, 09:00 in Shanghai, and the records and toast helpers the
// store's tests share.
import { afterEach, beforeEach, expect, vi } from 'vitest';

import { MemoryRepo } from '../../storage/testing';
import { resetWriteFailuresForTests } from '../../storage/writeFailure';
import { resetToastsForTests, useToasts, type Toast } from '../../undo/toasts';
import { resetTelemetryForTests } from '../../usage/telemetry';
import { setClock } from '../clock';
import { setDefaultLead, type ScheduleEvent, type Todo, type TrashedTodo } from '../records';
import { createScheduleStore, type ScheduleState, type ScheduleStore } from '../useSchedule';

export const NOW = new Date(2026, 2, 4, 9, 0);
export const NOW_ISO = NOW.toISOString();

export function local(y: number, mo: number, d: number, h = 0, mi = 0): string {
  return new Date(y, mo - 1, d, h, mi, 0, 0).toISOString();
}

export function todo(id: string, fields: Partial<Todo> = {}): Todo {
  return { id, title: `待办${id}`, priority: 'mid', done: false, activity: [], ...fields };
}

export function event(id: string, fields: Partial<ScheduleEvent> = {}): ScheduleEvent {
  return {
    id,
    title: `日程${id}`,
    startAt: local(2026, 3, 4, 14),
    endAt: local(2026, 3, 4, 15),
    remindBeforeMin: 15,
    repeat: 'none',
    activity: [],
    ...fields,
  };
}

/** A to-do trashed on 1 March. */
export const trashed: TrashedTodo = { ...todo('i9', { title: '旧的' }), deletedAt: local(2026, 3, 1) };

/** Two open to-dos (i1 today 18:00 to 19:00, i2 without a time) and the trashed one. */
export const TODOS_AND_TRASH = {
  events: [],
  todos: [todo('i1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19) }), todo('i2')],
  trash: [trashed],
};

export function toasts(): Toast[] {
  return useToasts.getState().toasts;
}

export function lastToast(): Toast {
  const list = toasts();
  return list[list.length - 1];
}

export function clickUndo(t: Toast = lastToast()): void {
  const undo = t.actions?.find((a) => a.undo);
  expect(undo?.label).toBe('撤销');
  undo!.onAction();
}

export interface ScheduleHarness {
  repo: MemoryRepo;
  store: ScheduleStore;
  s(): ScheduleState;
  /** Reads the given documents (an empty schedule by default) and forgets the writes so far. */
  start(stored?: Record<string, unknown>): Promise<void>;
  /** The four documents as saved, once every queued save has finished. */
  stored(): Promise<Record<string, unknown>>;
  /** Puts in place the store of a window that does not own the schedule. */
  useMiniWindowStore(): void;
}

/** Registers the per-test set-up and gives the store of the running test. */
export function scheduleHarness(): ScheduleHarness {
  const h: ScheduleHarness = {
    repo: new MemoryRepo(),
    store: createScheduleStore({ repo: async () => h.repo, isMainWindow: true }),
    s: () => h.store.getState(),
    async start(stored = { events: [], todos: [] }) {
      for (const [key, value] of Object.entries(stored)) h.repo.data.set(key, JSON.stringify(value));
      await h.s().hydrate();
      await h.s().writesSettled();
      h.repo.writes.length = 0;
    },
    async stored() {
      await h.s().writesSettled();
      return Object.fromEntries(['events', 'todos', 'trash', 'slots'].map((k) => [k, JSON.parse(h.repo.data.get(k) ?? 'null')]));
    },
    useMiniWindowStore() {
      h.store = createScheduleStore({ repo: async () => h.repo, isMainWindow: false });
    },
  };

  beforeEach(() => {
    h.repo = new MemoryRepo();
    h.store = createScheduleStore({ repo: async () => h.repo, isMainWindow: true });
    setClock(NOW);
    localStorage.clear();
    resetToastsForTests();
    resetTelemetryForTests();
    resetWriteFailuresForTests();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => {
    setClock(null);
    setDefaultLead(null);
    vi.restoreAllMocks();
  });

  return h;
}
