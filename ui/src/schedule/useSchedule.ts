// The one store of the user's events, to-dos, trashed to-dos and time slots. It reads the four
// documents once, refuses every change before that read and after a failed one (so a capture is
// never shown as saved when it is not), writes only from the main window, saves the whole state
// after each change through its serial writer, and offers undo for every change worth regretting.
// The store holds the state, the reading and the saving; its actions live beside it in
// `actions/`, one module per concern (drafts, events, to-dos, trash, subtasks, slots).
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { isMainWindow } from '../platform/env';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { registerStoreFlush } from '../storage/flushStores';
import { serialWriter } from '../storage/serialWriter';
import { pushToast } from '../undo/toasts';
import { paintWaits } from './afterPaint';
import { createEntryHold } from './heldEntries';
import { nowMs } from './clock';
import { dayKey, reserveItemIds, stampTrash, type ScheduleEvent, type TimeSlot, type Todo, type TrashedTodo } from './records';
import {
  NOT_READY_TEXT,
  READ_FAILED_TEXT,
  scheduleContext,
  type ListsPatch,
  type ScheduleData,
  type ScheduleLists,
} from './actions/context';
import { draftActions, type DraftActions } from './actions/drafts';
import { eventActions, type EventActions } from './actions/events';
import { slotActions, type SlotActions } from './actions/slots';
import { subtaskActions, type SubtaskActions } from './actions/subtasks';
import { todoActions, type TodoActions } from './actions/todos';
import { trashActions, type TrashActions } from './actions/trash';

export { NOT_READY_TEXT, READ_FAILED_TEXT };
export type { ListsPatch, ScheduleData, ScheduleLists };

export const SCHEDULE_LABEL = '日程与待办';

export interface ScheduleStoreActions {
  hydrate(): Promise<void>;
  /** Takes lists from a sync, saves them and waits for the save. */
  applySync(patch: ListsPatch): Promise<void>;
  setAnchor(day: string): void;
  /** Saves the current state now and waits for it; fails when it could not be written. */
  flushSchedule(): Promise<void>;
  /**
   * The save queued by the latest change: resolves once that change is on disk, fails when it
   * could not be written. A caller that must answer only after its change is stored waits on this
   * rather than queueing a second save of the same state.
   */
  lastSave(): Promise<void>;
  /** Resolves once every save queued so far has finished (tests and the benchmark wait on it). */
  writesSettled(): Promise<void>;
}

export type ScheduleState = ScheduleData &
  ScheduleStoreActions &
  DraftActions &
  EventActions &
  TodoActions &
  TrashActions &
  SubtaskActions &
  SlotActions;

export type ScheduleStore = UseBoundStore<StoreApi<ScheduleState>>;

export interface ScheduleDeps {
  repo: () => Promise<KvRepo>;
  /** Only the main window owns the schedule: any other window keeps its changes in memory. */
  isMainWindow: boolean;
}

interface Snapshot extends ScheduleLists {
  hydrated: boolean;
}

const DOCUMENTS = ['events', 'todos', 'trash', 'slots'] as const;

function readList(value: unknown, key: string): unknown[] {
  if (value === null || value === undefined) return [];
  // Anything but a list is a damaged document: reading it as empty would overwrite the user's
  // data at the next save, so it counts as a failed read.
  if (!Array.isArray(value)) throw new Error(`kv ${key} 不是列表`);
  return value;
}

function normaliseEvent(raw: ScheduleEvent): ScheduleEvent {
  if (typeof raw.remindBeforeMin === 'number' && typeof raw.repeat === 'string' && Array.isArray(raw.activity)) return raw;
  return {
    ...raw,
    remindBeforeMin: typeof raw.remindBeforeMin === 'number' ? raw.remindBeforeMin : 15,
    repeat: typeof raw.repeat === 'string' ? raw.repeat : 'none',
    activity: Array.isArray(raw.activity) ? raw.activity : [],
  };
}

function reserveIdsOf(lists: ListsPatch): void {
  const ids: string[] = [];
  const owners = [...(lists.events ?? []), ...(lists.todos ?? []), ...(lists.trash ?? [])];
  for (const owner of owners) {
    ids.push(owner.id);
    if (owner.subtasks) for (const s of owner.subtasks) ids.push(s.id);
  }
  for (const slot of lists.slots ?? []) ids.push(slot.id);
  reserveItemIds(ids);
}

export function createScheduleStore(deps: ScheduleDeps): ScheduleStore {
  let hydrating: Promise<void> | null = null;

  return create<ScheduleState>()((set, get) => {
    // An action's save waits until its change is painted, unless a caller needs it stored first
    // (`hurry`). The writer counts it queued from the start, so the flush before a quit or an
    // export waits for it all the same.
    const paints = paintWaits();
    let hurried = 0;
    let queued = 0;

    async function saveSnapshot(snapshot: Snapshot, seq = 0): Promise<void> {
      if (seq > hurried) await paints.next();
      if (!snapshot.hydrated) {
        console.warn('[schedule] 还没读完就想写,已拦下——这次写会覆盖掉磁盘上的真数据');
        return;
      }
      if (!deps.isMainWindow) {
        console.error(
          '[schedule] 这扇窗不是数据的所有者,这次写已拦下 —— 要写就把这件事交给主窗做(platform.addDraftInMain)',
        );
        return;
      }
      try {
        const repo = await deps.repo();
        // One all-or-nothing write, in this order: a to-do moved into the trash can never be lost
        // between "todos" and "trash".
        await repo.setMany([
          ['events', snapshot.events],
          ['todos', snapshot.todos],
          ['trash', snapshot.trash],
          ['slots', snapshot.slots],
        ]);
      } catch (error) {
        console.error('[schedule] 保存失败', error);
        throw error;
      }
    }

    const writer = serialWriter(saveSnapshot, SCHEDULE_LABEL);

    function snapshot(): Snapshot {
      const { events, todos, trash, slots, hydrated } = get();
      return { events, todos, trash, slots, hydrated };
    }

    let latest: Promise<void> = Promise.resolve();

    /** Queues a save of the current state, written after the change is painted; a failure is reported by the serial writer. */
    function save(): void {
      queued += 1;
      latest = writer.run(snapshot(), queued);
      latest.catch(() => undefined);
    }

    /** The saves queued so far are written without waiting for a frame. */
    function hurry(): void {
      hurried = queued;
      paints.hurry();
    }

    const ctx = scheduleContext(get, set, save);
    const trash = trashActions(ctx);

    return {
      events: [],
      todos: [],
      trash: [],
      slots: [],
      anchor: dayKey(nowMs()),
      hydrated: false,
      readOnly: false,

      hydrate() {
        // After a failed read the page stays read-only until it is loaded again.
        if (get().hydrated || get().readOnly) return Promise.resolve();
        hydrating ??= (async () => {
          let lists: (unknown[] | null)[];
          try {
            const repo = await deps.repo();
            // Asked all at once, so no other store's read comes between them on the SQL road.
            const values = await Promise.all(DOCUMENTS.map((key) => repo.get(key)));
            lists = values.map((value, i) => (value === null ? null : readList(value, DOCUMENTS[i])));
          } catch (error) {
            console.error('[schedule] 读取失败,本次进入只读,不会写盘', error);
            pushToast({ text: READ_FAILED_TEXT, icon: 'bell', ttl: 60000 });
            set({ hydrated: false, readOnly: true });
            return;
          }
          const [events, todos, trashed, slots] = lists;
          const firstStart = events === null && todos === null;
          const stamped = stampTrash((trashed ?? []) as TrashedTodo[], nowMs());
          const loaded = {
            events: ((events ?? []) as ScheduleEvent[]).map(normaliseEvent),
            todos: (todos ?? []) as Todo[],
            trash: stamped.trash,
            slots: (slots ?? []) as TimeSlot[],
          };
          reserveIdsOf(loaded);
          set({ ...loaded, hydrated: true, readOnly: false });
          if ((firstStart || stamped.dirty) && deps.isMainWindow) {
            // A failed first save is reported by the writer; the lists stay usable in memory.
            await writer.run(snapshot()).catch(() => undefined);
          }
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      async applySync(patch) {
        ctx.assertWritable('applySync');
        const lists: ListsPatch = {};
        if (patch.events) lists.events = patch.events.map(normaliseEvent);
        if (patch.todos) lists.todos = patch.todos;
        if (patch.trash) lists.trash = stampTrash(patch.trash, nowMs()).trash;
        if (patch.slots) lists.slots = patch.slots;
        reserveIdsOf(lists);
        set(lists);
        await writer.run(snapshot());
      },

      setAnchor(day) {
        set({ anchor: day });
      },

      async flushSchedule() {
        const { hydrated, readOnly } = get();
        if (!hydrated) throw new Error(readOnly ? READ_FAILED_TEXT : NOT_READY_TEXT);
        if (!deps.isMainWindow) throw new Error('这扇窗不写日程,改动要交给主窗保存');
        hurry();
        await writer.run(snapshot());
      },

      lastSave() {
        hurry();
        return latest;
      },

      writesSettled() {
        hurry();
        return writer.settled();
      },

      ...draftActions(ctx),
      ...eventActions(ctx),
      ...todoActions(ctx, trash),
      ...trash,
      ...subtaskActions(ctx),
      ...slotActions(ctx),
    };
  });
}

/** The schedule of this page. */
export const useSchedule = createScheduleStore({ repo: openRepo, isMainWindow });

/** Adds what the user entered once the schedule is read: at once when it is, else held until then. */
export const enterWhenRead = createEntryHold(useSchedule);

export function flushSchedule(): Promise<void> {
  return useSchedule.getState().flushSchedule();
}

registerStoreFlush('schedule', flushSchedule);
