// The main window's sync: one engine for the logged-in account while the user's sync switch is
// on, restarted when the account or the switch changes, with its status in `useSyncStatus`. It
// never starts without the account service configured (the default build has none).
import { create } from 'zustand';

import { useAccount, cloudClient } from '../account/useAccount';
import { useFocus, type FocusRecord } from '../focus/useFocus';
import { useGoals } from '../goals/useGoals';
import type { Goal, Habit } from '../goals/goals';
import { useMemory } from '../memory/useMemory';
import type { MemoryFact } from '../memory/facts';
import { usePrefs } from '../prefs';
import { applySyncedReminders, listSyncedReminders, setReminderOverlay, useReminders } from '../reminders/useReminders';
import type { ReminderItem, ReminderSyncRecord } from '../reminders/types';
import type { ScheduleEvent, TimeSlot, Todo, TrashedTodo } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { openRepo } from '../storage/openRepo';
import { pushToast } from '../undo/toasts';
import { createSyncEngine, httpTransport, initialSyncStatus, userKeyOf, type SyncEngine, type SyncStatus } from './engine';
import { countsByKind, itemKey, LIST_NAMES, toWireId, type ItemRef, type KindCounts, type ListName, type SyncRecord, type SyncState } from './model';
import { countText } from './syncTexts';

export const useSyncStatus = create<SyncStatus>()(() => initialSyncStatus());

const SYNCED_STORES = {
  schedule: () => useSchedule.getState().hydrated,
  memory: () => useMemory.getState().hydrated,
  prefs: () => usePrefs.getState().prefsHydrated,
  goals: () => useGoals.getState().hydrated,
  focus: () => useFocus.getState().hydrated,
} as const;

function unhydrated(): string[] {
  return Object.entries(SYNCED_STORES)
    .filter(([, hydrated]) => !hydrated())
    .map(([key]) => key);
}

/** The keys of the synced stores not read yet. */
export function useUnhydratedStores(): string[] {
  const schedule = useSchedule((s) => s.hydrated);
  const memory = useMemory((s) => s.hydrated);
  const prefs = usePrefs((s) => s.prefsHydrated);
  const goals = useGoals((s) => s.hydrated);
  const focus = useFocus((s) => s.hydrated);
  const flags: Record<string, boolean> = { schedule, memory, prefs, goals, focus };
  return Object.keys(flags).filter((k) => !flags[k]);
}

/** The union of the synced stores as one state. */
export function readSyncState(): SyncState {
  const s = useSchedule.getState();
  const g = useGoals.getState();
  return {
    events: s.events as unknown as SyncRecord[],
    todos: s.todos as unknown as SyncRecord[],
    trash: s.trash as unknown as SyncRecord[],
    slots: s.slots as unknown as SyncRecord[],
    facts: useMemory.getState().facts as unknown as SyncRecord[],
    reminders: listSyncedReminders() as unknown as SyncRecord[],
    goals: g.goals as unknown as SyncRecord[],
    goalTrash: g.goalTrash as unknown as SyncRecord[],
    habits: g.habits as unknown as SyncRecord[],
    habitTrash: g.habitTrash as unknown as SyncRecord[],
    focus: useFocus.getState().records as unknown as SyncRecord[],
    prefs: {},
  };
}

/** Puts a state into every synced store in one turn and waits until all of them have saved. */
export async function applySyncState(state: Partial<SyncState>): Promise<void> {
  const saves: Promise<void>[] = [];
  const events = state.events?.map((e) => ({ remindBeforeMin: 15, repeat: 'none', ...e })) as ScheduleEvent[] | undefined;
  const patch: Record<string, unknown> = {};
  if (events) patch.events = events;
  if (state.todos) patch.todos = state.todos as unknown as Todo[];
  if (state.trash) patch.trash = state.trash as unknown as TrashedTodo[];
  if (state.slots) patch.slots = state.slots as unknown as TimeSlot[];
  if (Object.keys(patch).length) saves.push(useSchedule.getState().applySync(patch));
  if (state.facts) saves.push(useMemory.getState().applySync(state.facts as unknown as MemoryFact[]));
  if (state.reminders) applySyncedReminders(state.reminders as unknown as ReminderSyncRecord[]);
  if (state.goals || state.goalTrash || state.habits || state.habitTrash) {
    const g = useGoals.getState();
    saves.push(
      g.applySync({
        goals: (state.goals ?? g.goals) as unknown as Goal[],
        goalTrash: (state.goalTrash ?? g.goalTrash) as unknown as Goal[],
        habits: (state.habits ?? g.habits) as unknown as Habit[],
        habitTrash: (state.habitTrash ?? g.habitTrash) as unknown as Habit[],
      }),
    );
  }
  if (state.focus) saves.push(useFocus.getState().applySync(state.focus as unknown as FocusRecord[]));
  const results = await Promise.allSettled(saves);
  const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failed) throw failed.reason instanceof Error ? failed.reason : new Error(String(failed.reason));
}

function subscribeStores(listener: () => void): () => void {
  const watch = <T>(store: { subscribe(l: (next: T, prev: T) => void): () => void }, lists: (s: T) => unknown[]) =>
    store.subscribe((next, prev) => {
      const a = lists(next);
      const b = lists(prev);
      if (a.some((x, i) => x !== b[i])) listener();
    });
  const stops = [
    watch(useSchedule, (s) => [s.events, s.todos, s.trash, s.slots]),
    watch(useMemory, (s) => [s.facts]),
    watch(useReminders, (s) => [s.items]),
    watch(useGoals, (s) => [s.goals, s.goalTrash, s.habits, s.habitTrash]),
    watch(useFocus, (s) => [s.records]),
  ];
  return () => stops.forEach((stop) => stop());
}

const canRun = () => cloudClient.enabled && useAccount.getState().authed && usePrefs.getState().syncEnabled && !usePrefs.getState().offline;

let engine: SyncEngine | null = null;
let engineKey: string | null = null;
let chain: Promise<void> = Promise.resolve();
let lastSyncNow = -Infinity;

async function deviceId(): Promise<string> {
  const repo = await openRepo();
  const stored = await repo.get('sync_device');
  if (typeof stored === 'string' && /^[a-z0-9]{12}$/.test(stored)) return stored;
  const part = (n: number) => Math.random().toString(36).slice(2).padEnd(n, '0').slice(0, n);
  const id = part(8) + part(4);
  await repo.set('sync_device', id);
  return id;
}

/** Starts, restarts or stops the engine to match the account and the switch; restarts never overlap. */
export function restartSync(): Promise<void> {
  chain = chain.then(async () => {
    const { authed } = useAccount.getState();
    const wanted = cloudClient.enabled && authed && usePrefs.getState().syncEnabled ? userKeyOf(cloudClient.getToken()) : null;
    try {
      if (engine && wanted === engineKey) {
        await engine.flush();
        return;
      }
      const running = engine;
      engine = null;
      engineKey = null;
      if (running) await running.stop();
      if (!wanted) {
        useSyncStatus.setState(initialSyncStatus(), true);
        return;
      }
      const repo = await openRepo();
      const next = createSyncEngine({
        transport: httpTransport(cloudClient.authedJson),
        repo,
        userKey: wanted,
        deviceId: await deviceId(),
        getState: readSyncState,
        applyState: applySyncState,
        subscribe: subscribeStores,
        ready: () => unhydrated().length === 0,
        canRun,
        onStatus: (status) => useSyncStatus.setState(status, true),
      });
      engine = next;
      engineKey = wanted;
      await next.start();
    } catch (error) {
      console.error('[sync] 起停失败', error);
      useSyncStatus.setState(
        { ...initialSyncStatus(), phase: 'error', failingSince: Date.now(), lastError: error instanceof Error ? error.message : String(error) },
        true,
      );
    }
  });
  return chain;
}

/** A reminder built today takes the state another device decided for it. */
export function syncReminderOverlay(item: ReminderItem): ReminderItem {
  if (!engine) return item;
  const first = item.id.indexOf(':');
  const last = item.id.lastIndexOf(':');
  if (first <= 0 || last === first) return item;
  const wireId = item.id.slice(0, first + 1) + toWireId(item.id.slice(first + 1, last), deviceIdCache ?? '') + item.id.slice(last);
  const fields = engine.peek('reminder', wireId);
  const state = fields?.state;
  if (state !== 'done' && state !== 'skipped' && state !== 'snoozed') return item;
  const out: ReminderItem = { ...item, state };
  if (state === 'snoozed' && typeof fields?.snoozeUntil === 'number') out.snoozeUntil = fields.snoozeUntil;
  if (typeof fields?.note === 'string') out.note = fields.note;
  return out;
}

let deviceIdCache: string | null = null;

/** Called once by the main window's root; gives the function that undoes all of it. */
export function startSyncWiring(): () => void {
  if (!cloudClient.enabled) return () => undefined;
  void deviceId().then((id) => (deviceIdCache = id)).catch(() => undefined);
  const stopAccount = useAccount.subscribe((next, prev) => {
    if (next.authed !== prev.authed) void restartSync();
  });
  const stopPrefs = usePrefs.subscribe((next, prev) => {
    if (next.syncEnabled !== prev.syncEnabled) void restartSync();
    else if (prev.offline && !next.offline) void engine?.flush();
  });
  setReminderOverlay(syncReminderOverlay);
  void restartSync();
  return () => {
    stopAccount();
    stopPrefs();
    setReminderOverlay(null);
    const running = engine;
    engine = null;
    engineKey = null;
    chain = chain.then(() => running?.stop());
  };
}

/** A manual sync: refused while none runs, while busy or asking, and within 2 s of the last one. */
export function syncNow(now = Date.now()): boolean {
  const phase = useSyncStatus.getState().phase;
  if (!engine || phase === 'syncing' || phase === 'needs-choice' || now - lastSyncNow < 2000) return false;
  lastSyncNow = now;
  void engine.flush();
  return true;
}

export const chooseOwnership = (bring: boolean) => engine?.choose(bring);
export const bringRestToAccount = () => engine?.bringRest();

const KIND_LISTS: Record<string, ListName[]> = {
  event: ['events'], todo: ['todos', 'trash'], slot: ['slots'], memory: ['facts'],
  goal: ['goals', 'goalTrash'], habit: ['habits', 'habitTrash'], focus: ['focus'],
};

export type RemovedLists = Partial<Record<ListName, SyncRecord[]>>;

/** The lists without the given records (and the time slots of removed to-dos), and what went. */
export function withoutItems(state: SyncState, items: readonly ItemRef[]): { after: Partial<SyncState>; removed: RemovedLists } {
  const keys = new Set(items.map((it) => itemKey(it.kind, it.id)));
  const todos = new Set(items.filter((it) => it.kind === 'todo').map((it) => it.id));
  const removed: RemovedLists = {};
  const after: Partial<SyncState> = {};
  for (const [kind, lists] of Object.entries(KIND_LISTS)) {
    for (const list of lists) {
      const gone = state[list].filter((r) => keys.has(itemKey(kind, r.id)) || (list === 'slots' && todos.has(String(r.todoId))));
      if (gone.length === 0) continue;
      removed[list] = gone;
      after[list] = state[list].filter((r) => !gone.includes(r));
    }
  }
  return { after, removed };
}

/** The lists with the removed records put back, leaving out those present again (by id). */
export function putBack(state: SyncState, removed: RemovedLists): Partial<SyncState> {
  const back: Partial<SyncState> = {};
  for (const list of LIST_NAMES) {
    const gone = removed[list];
    if (!gone) continue;
    const present = new Set(state[list].map((r) => r.id));
    const missing = gone.filter((r) => !present.has(r.id));
    if (missing.length) back[list] = [...state[list], ...missing];
  }
  return back;
}

/**
 * Removes from this computer the records no account owns. Its undo puts back only the removed
 * records that are not there again, so records made or pulled meanwhile stay.
 */
export async function discardUnowned(): Promise<KindCounts | null> {
  const items = engine?.unowned() ?? [];
  if (!engine || items.length === 0) return null;
  const { counts } = countsByKind(items);
  const { after, removed } = withoutItems(readSyncState(), items);
  await applySyncState(after);
  pushToast({
    text: '已删除 ' + countText(counts),
    icon: 'check',
    ttl: 8000,
    actions: [{ label: '撤销', undo: true, onAction: () => void applySyncState(putBack(readSyncState(), removed)) }],
  });
  void engine.flush();
  return counts;
}

/** Deletes this account's copy on the service; only while sync is off. */
export async function deleteCloudCopy(): Promise<number> {
  if (usePrefs.getState().syncEnabled) throw new Error('先关掉同步');
  const user = userKeyOf(cloudClient.getToken());
  const reply = await httpTransport(cloudClient.authedJson).purge();
  if (user) await (await openRepo()).set('sync:' + user, null);
  return typeof reply.deleted === 'number' ? reply.deleted : 0;
}
