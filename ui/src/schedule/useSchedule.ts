// The one store of the user's events, to-dos, trashed to-dos and time slots. It reads the four
// documents once, refuses every change before that read and after a failed one (so a capture is
// never shown as saved when it is not), writes only from the main window, saves the whole state
// after each change through its serial writer, and offers undo for every change worth regretting.
import dayjs from 'dayjs';
import { create } from 'zustand';
import { isMainWindow } from '../platform/env';
import { openRepo } from '../storage/openRepo';
import { registerStoreFlush } from '../storage/flushStores';
import { serialWriter } from '../storage/serialWriter';
import { pushToast, useToasts, type ToastIcon } from '../undo/toasts';
import { measurePerf } from '../usage/perf';
import { track } from '../usage/telemetry';
import { nowMs } from './clock';
import type { Draft } from './draft';
import {
  BUCKET_LABEL,
  dayKey,
  getDefaultLead,
  newItemId,
  reserveItemIds,
  stampTrash,
  todayAt,
  todoBucketOf,
  type ActivityEntry,
  type DayInput,
  type DraftSource,
  type ScheduleEvent,
  type Subtask,
  type TimeSlot,
  type Todo,
  type TodoBucket,
  type TrashedTodo,
} from './records';

export * from './records';

export const SCHEDULE_LABEL = '日程与待办';
export const READ_FAILED_TEXT = '读取本地数据失败,这次不会保存改动,请重启看看';
export const NOT_READY_TEXT = '日程还没读完,这次改动没有记上';

type Instant = string | number | Date;
type ListsPatch = Partial<Pick<ScheduleState, 'events' | 'todos' | 'trash' | 'slots'>>;

interface Snapshot {
  events: ScheduleEvent[];
  todos: Todo[];
  trash: TrashedTodo[];
  slots: TimeSlot[];
  hydrated: boolean;
}

export interface ScheduleState {
  events: ScheduleEvent[];
  todos: Todo[];
  trash: TrashedTodo[];
  slots: TimeSlot[];
  anchor: string;
  hydrated: boolean;
  /** The read failed: nothing is written until the page is loaded again. */
  readOnly: boolean;

  hydrate(): Promise<void>;
  applySync(patch: ListsPatch): Promise<void>;
  setAnchor(day: string): void;

  addDraft(draft: Draft, source?: DraftSource): string;

  updateEvent(id: string, patch: Partial<ScheduleEvent>): void;
  moveEvent(id: string, start: Instant): void;
  setItemTime(kind: string, id: string, start: Instant): void;
  toggleEventDone(id: string, day: DayInput): void;
  skipOccurrence(id: string, day: DayInput): void;
  deleteEvent(id: string): void;
  undoCreateEvent(id: string): ScheduleEvent | undefined;

  updateTodo(id: string, patch: Partial<Todo>): void;
  toggleTodo(id: string): void;
  setTodoBucket(id: string, bucket: TodoBucket): void;
  deleteTodo(id: string, options?: { silent?: boolean }): void;
  restoreTodo(id: string): void;
  restoreTodoExact(todo: Todo): void;
  undoCreateTodo(id: string): Todo | undefined;
  purgeTodo(id: string): void;
  emptyTrash(): void;
  postponeTodo(id: string, via?: string): void;
  postponeAllUndone(): number;
  reorderTodo(id: string, beforeId?: string | null): void;
  clearManualOrder(bucket?: TodoBucket): void;

  addSubtask(kind: string, ownerId: string, title: string): string | undefined;
  toggleSubtask(kind: string, ownerId: string, subtaskId: string): void;
  removeSubtask(kind: string, ownerId: string, subtaskId: string): void;

  addSlot(todoId: string, start: Instant, end: Instant, by?: TimeSlot['by']): string;
  updateSlot(id: string, patch: Partial<TimeSlot>): void;
  deleteSlot(id: string): void;
  restoreSlots(slots: readonly TimeSlot[]): number;
  clearSlotsOn(day: DayInput, by?: TimeSlot['by'] | null): number;
}

// ---------------------------------------------------------------------------------------------
// Saving

async function saveSnapshot(snapshot: Snapshot): Promise<void> {
  if (!snapshot.hydrated) {
    console.warn('[schedule] 还没读完就想写,已拦下——这次写会覆盖掉磁盘上的真数据');
    return;
  }
  if (!isMainWindow) {
    console.error(
      '[schedule] 这扇窗不是数据的所有者,这次写已拦下 —— 要写就把这件事交给主窗做(platform.addDraftInMain)',
    );
    return;
  }
  try {
    const repo = await openRepo();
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
  const { events, todos, trash, slots, hydrated } = useSchedule.getState();
  return { events, todos, trash, slots, hydrated };
}

/** Queues a save of the current state; a failure is reported by the serial writer. */
function save(): void {
  writer.run(snapshot()).catch(() => undefined);
}

/** Saves the current state now and waits for it; fails when it could not be written. */
export async function flushSchedule(): Promise<void> {
  const state = useSchedule.getState();
  if (!state.hydrated) throw new Error(state.readOnly ? READ_FAILED_TEXT : NOT_READY_TEXT);
  if (!isMainWindow) throw new Error('这扇窗不写日程,改动要交给主窗保存');
  await writer.run(snapshot());
}

registerStoreFlush('schedule', flushSchedule);

/** Resolves once every save queued so far has finished (tests and the benchmark wait on it). */
export function scheduleWritesSettled(): Promise<void> {
  return writer.settled();
}

// ---------------------------------------------------------------------------------------------
// Helpers

function nowIso(): string {
  return new Date(nowMs()).toISOString();
}

/** An instant in the stored form (UTC, milliseconds, "Z"); text that is no time stays as given. */
function instant(value: Instant): string {
  const ms = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : value.getTime();
  return Number.isFinite(ms) ? new Date(ms).toISOString() : String(value);
}

function ms(value: string | undefined): number {
  return value ? Date.parse(value) : NaN;
}

function startOfLocalDay(value: string): string {
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return value;
  d.setHours(0, 0, 0, 0);
  return d.toISOString();
}

function compact<T extends object>(record: T): T {
  for (const key of Object.keys(record) as (keyof T)[]) if (record[key] === undefined) delete record[key];
  return record;
}

function without<T extends object, K extends keyof T>(record: T, ...keys: K[]): T {
  const copy = { ...record };
  for (const key of keys) delete copy[key];
  return copy;
}

function toast(text: string, icon: ToastIcon, undo?: () => void, extra: { ttl?: number; scope?: string } = {}): void {
  pushToast({ text, icon, ...extra, ...(undo ? { actions: [{ label: '撤销', onAction: undo, undo: true }] } : {}) });
}

function notFound(action: string, id: string): void {
  console.warn(`[schedule] ${action}:找不到待办 ${id} —— 活列表与垃圾箱里都没有,这一次写入什么都没做`);
}

function activityFor(source: DraftSource | undefined): ActivityEntry[] {
  const text = source?.kind === 'chat' ? '由对话创建' : source?.kind === 'mini' ? '由迷你条创建' : '创建';
  return [{ at: nowIso(), text }];
}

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

function tomorrowAt(due: string | undefined): Date {
  const base = new Date(nowMs());
  const from = due ? new Date(due) : undefined;
  const hasTime = from && !Number.isNaN(from.getTime());
  return new Date(
    base.getFullYear(),
    base.getMonth(),
    base.getDate() + 1,
    hasTime ? from.getHours() : 21,
    hasTime ? from.getMinutes() : 0,
    0,
    0,
  );
}

/** The to-do moved to tomorrow, or undefined when its due time is already at or after that. */
function postponed<T extends Todo>(todo: T, via: string): T | undefined {
  const target = tomorrowAt(todo.dueAt);
  if (ms(todo.dueAt) >= target.getTime()) return undefined;
  const to = target.toISOString();
  return { ...todo, dueAt: to, postponed: [...(todo.postponed ?? []), { from: todo.dueAt ?? to, to, at: nowIso(), via }] };
}

function replaceAt<T>(list: readonly T[], index: number, item: T): T[] {
  const copy = list.slice();
  copy[index] = item;
  return copy;
}

// ---------------------------------------------------------------------------------------------
// The store

const DOCUMENTS = ['events', 'todos', 'trash', 'slots'] as const;
let hydrating: Promise<void> | null = null;

export const useSchedule = create<ScheduleState>()((set, get) => {
  /** Refuses a change the store could not save, loudly, before anything changes. */
  function assertWritable(action: string): void {
    const { hydrated, readOnly } = get();
    if (hydrated) return;
    const text = readOnly ? READ_FAILED_TEXT : NOT_READY_TEXT;
    console.warn(`[schedule] ${action}: ${text}`);
    throw new Error(text);
  }

  function commit(patch: ListsPatch): void {
    set(patch);
    save();
  }

  function findTodo(id: string): { list: 'todos' | 'trash'; index: number; todo: Todo } | undefined {
    const { todos, trash } = get();
    let index = todos.findIndex((t) => t.id === id);
    if (index >= 0) return { list: 'todos', index, todo: todos[index] };
    index = trash.findIndex((t) => t.id === id);
    if (index >= 0) return { list: 'trash', index, todo: trash[index] };
    return undefined;
  }

  /** Writes a to-do back into the list it was found in (a trashed one keeps its deletedAt). */
  function putTodo(list: 'todos' | 'trash', id: string, next: (t: Todo) => Todo): boolean {
    const current = get()[list] as Todo[];
    const index = current.findIndex((t) => t.id === id);
    if (index < 0) return false;
    commit({ [list]: replaceAt(current, index, next(current[index])) });
    return true;
  }

  function patchTodoAnywhere(id: string, next: (t: Todo) => Todo): boolean {
    return putTodo('todos', id, next) || putTodo('trash', id, next);
  }

  function patchEvent(id: string, next: (e: ScheduleEvent) => ScheduleEvent): boolean {
    const { events } = get();
    const index = events.findIndex((e) => e.id === id);
    if (index < 0) return false;
    commit({ events: replaceAt(events, index, next(events[index])) });
    return true;
  }

  function ownerList(kind: string): 'events' | 'todos' {
    return kind === 'event' ? 'events' : 'todos';
  }

  function patchOwner(kind: string, ownerId: string, next: (subtasks: Subtask[]) => Subtask[] | undefined): boolean {
    const list = ownerList(kind);
    const owners = get()[list] as (ScheduleEvent | Todo)[];
    const index = owners.findIndex((o) => o.id === ownerId);
    if (index < 0) return false;
    const subtasks = next(owners[index].subtasks ?? []);
    if (!subtasks) return false;
    commit({ [list]: replaceAt(owners, index, { ...owners[index], subtasks }) });
    return true;
  }

  function toggleTodoWithoutToast(id: string): boolean | undefined {
    let becameDone: boolean | undefined;
    patchTodoAnywhere(id, (t) => {
      becameDone = !t.done;
      return becameDone ? { ...t, done: true, doneAt: nowIso() } : without({ ...t, done: false }, 'doneAt');
    });
    return becameDone;
  }

  function restoreFromTrash(id: string): boolean {
    const { todos, trash } = get();
    const index = trash.findIndex((t) => t.id === id);
    if (index < 0) return false;
    const restored = without(trash[index], 'deletedAt') as Todo;
    commit({ trash: trash.filter((_, i) => i !== index), todos: [restored, ...todos] });
    return true;
  }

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
          const repo = await openRepo();
          const values: unknown[] = [];
          for (const key of DOCUMENTS) values.push(await repo.get(key));
          lists = values.map((value, i) => (value === null ? null : readList(value, DOCUMENTS[i])));
        } catch (error) {
          console.error('[schedule] 读取失败,本次进入只读,不会写盘', error);
          pushToast({ text: READ_FAILED_TEXT, icon: 'bell', ttl: 60000 });
          set({ hydrated: false, readOnly: true });
          return;
        }
        const [events, todos, trash, slots] = lists;
        const firstStart = events === null && todos === null;
        const stamped = stampTrash((trash ?? []) as TrashedTodo[], nowMs());
        const loaded = {
          events: ((events ?? []) as ScheduleEvent[]).map(normaliseEvent),
          todos: (todos ?? []) as Todo[],
          trash: stamped.trash,
          slots: (slots ?? []) as TimeSlot[],
        };
        reserveIdsOf(loaded);
        set({ ...loaded, hydrated: true, readOnly: false });
        if ((firstStart || stamped.dirty) && isMainWindow) {
          // A failed first save is reported by the writer; the lists stay usable in memory.
          await writer.run(snapshot()).catch(() => undefined);
        }
      })().finally(() => {
        hydrating = null;
      });
      return hydrating;
    },

    async applySync(patch) {
      assertWritable('applySync');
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

    addDraft(draft, source) {
      assertWritable('addDraft');
      const id = newItemId();
      track('schedule_created', { kind: draft.kind ?? 'event', from: source?.kind ?? 'ui' });
      const activity = activityFor(source);
      if (draft.kind === 'todo') {
        const todo: Todo = compact({
          id,
          title: draft.title,
          dueAt: draft.dueAt ? instant(draft.dueAt) : undefined,
          priority: draft.priority ?? 'mid',
          done: false,
          note: draft.note,
          source,
          activity,
        });
        if (draft.goalId) todo.goalId = draft.goalId;
        commit({ todos: [todo, ...get().todos] });
        return id;
      }
      let startAt = draft.startAt ? instant(draft.startAt) : todayAt(20);
      if (draft.allDay) startAt = startOfLocalDay(startAt);
      const event: ScheduleEvent = compact({
        id,
        title: draft.title,
        startAt,
        endAt: draft.endAt ? instant(draft.endAt) : undefined,
        location: draft.location,
        remindBeforeMin: draft.remindBeforeMin ?? getDefaultLead(),
        repeat: draft.repeat ?? 'none',
        repeatCustom: draft.repeatCustom,
        url: draft.url ? draft.url : undefined,
        note: draft.note,
        source,
        activity,
        allDay: draft.allDay ? true : undefined,
      });
      commit({ events: [...get().events, event] });
      return id;
    },

    // -- Events ---------------------------------------------------------------------------------

    updateEvent(id, patch) {
      assertWritable('updateEvent');
      patchEvent(id, (e) => {
        const next = { ...e, ...patch };
        if (next.allDay && next.startAt !== startOfLocalDay(next.startAt)) next.startAt = startOfLocalDay(next.startAt);
        return next;
      });
    },

    moveEvent(id, start) {
      assertWritable('moveEvent');
      const event = get().events.find((e) => e.id === id);
      const startAt = instant(start);
      if (!event || ms(event.startAt) === ms(startAt)) return;
      const before = { startAt: event.startAt, endAt: event.endAt };
      const duration = ms(event.endAt) - ms(event.startAt);
      patchEvent(id, (e) => {
        const next = without({ ...e, startAt }, 'endAt');
        if (Number.isFinite(duration) && duration !== 0) next.endAt = new Date(ms(startAt) + duration).toISOString();
        return next;
      });
      toast(`「${event.title}」已移到 ${dayjs(startAt).format('M月D日(ddd)HH:mm')}`, 'check', () => {
        patchEvent(id, (e) => compact({ ...e, ...before }));
      });
    },

    setItemTime(kind, id, start) {
      assertWritable('setItemTime');
      const at = instant(start);
      const label = `${dayjs(at).format('M月D日 HH:mm')}`;
      if (kind === 'event') {
        const event = get().events.find((e) => e.id === id);
        if (!event) return;
        const before = { startAt: event.startAt, endAt: event.endAt, allDay: event.allDay };
        const duration = event.endAt && !event.allDay ? ms(event.endAt) - ms(event.startAt) : 60 * 60_000;
        const length = Number.isFinite(duration) ? duration : 60 * 60_000;
        patchEvent(id, (e) => ({ ...e, startAt: at, endAt: new Date(ms(at) + length).toISOString(), allDay: false }));
        toast(`「${event.title}」定在 ${label}`, 'check', () => {
          patchEvent(id, (e) => compact({ ...e, ...before }));
        });
        return;
      }
      const found = findTodo(id);
      if (!found) return notFound('setItemTime', id);
      const { todo } = found;
      const before = { dueAt: todo.dueAt, endAt: todo.endAt, allDay: todo.allDay };
      const block = todo.dueAt && todo.endAt ? ms(todo.endAt) - ms(todo.dueAt) : NaN;
      patchTodoAnywhere(id, (t) => {
        const next = without({ ...t, dueAt: at, allDay: false }, 'endAt');
        if (Number.isFinite(block)) next.endAt = new Date(ms(at) + block).toISOString();
        return next;
      });
      toast(`「${todo.title}」定在 ${label}`, 'check', () => {
        patchTodoAnywhere(id, (t) => compact({ ...t, ...before }));
      });
    },

    toggleEventDone(id, day) {
      assertWritable('toggleEventDone');
      const key = dayKey(day);
      const event = get().events.find((e) => e.id === id);
      if (!event) return;
      const wasDone = !!event.doneOn?.includes(key);
      const toggle = () =>
        patchEvent(id, (e) => {
          const doneOn = e.doneOn ?? [];
          return { ...e, doneOn: doneOn.includes(key) ? doneOn.filter((d) => d !== key) : [...doneOn, key] };
        });
      toggle();
      if (!wasDone) toast(`已完成「${event.title || '这条日程'}」`, 'check', toggle);
    },

    skipOccurrence(id, day) {
      assertWritable('skipOccurrence');
      const key = dayKey(day);
      const event = get().events.find((e) => e.id === id);
      if (!event || event.skippedOn?.includes(key)) return;
      patchEvent(id, (e) => ({ ...e, skippedOn: [...(e.skippedOn ?? []), key] }));
      toast(`已跳过 ${dayjs(key).format('M月D日')} 的「${event.title}」`, 'undo', () => {
        patchEvent(id, (e) => ({ ...e, skippedOn: (e.skippedOn ?? []).filter((d) => d !== key) }));
      });
    },

    deleteEvent(id) {
      assertWritable('deleteEvent');
      const { events } = get();
      const removed = events.find((e) => e.id === id);
      if (!removed) return;
      commit({ events: events.filter((e) => e.id !== id) });
      toast(`已删除「${removed.title}」`, 'undo', () => {
        if (get().events.some((e) => e.id === id)) return;
        commit({ events: [...get().events, removed] });
      });
    },

    undoCreateEvent(id) {
      assertWritable('undoCreateEvent');
      const { events } = get();
      const removed = events.find((e) => e.id === id);
      if (!removed) {
        console.warn(`[schedule] undoCreateEvent: 找不到日程 ${id} —— 这一次什么都没做`);
        return undefined;
      }
      commit({ events: events.filter((e) => e.id !== id) });
      return removed;
    },

    // -- To-dos ---------------------------------------------------------------------------------

    updateTodo(id, patch) {
      assertWritable('updateTodo');
      const found = findTodo(id);
      if (!found) return notFound('updateTodo', id);
      putTodo(found.list, id, (t) => ({ ...t, ...patch }));
    },

    toggleTodo(id) {
      assertWritable('toggleTodo');
      const started = performance.now();
      const found = findTodo(id);
      if (!found) return notFound('toggleTodo', id);
      const becameDone = toggleTodoWithoutToast(id);
      measurePerf('todo_toggle', started);
      if (becameDone) toast(`已完成「${found.todo.title}」`, 'check', () => void toggleTodoWithoutToast(id));
    },

    setTodoBucket(id, bucket) {
      if (bucket === 'trash') return get().deleteTodo(id);
      assertWritable('setTodoBucket');
      const found = findTodo(id);
      if (!found) return notFound('setTodoBucket', id);
      if (found.list === 'trash') restoreFromTrash(id);
      const before = { done: found.todo.done, stage: found.todo.stage, doneAt: found.todo.doneAt };
      putTodo('todos', id, (t) => {
        const done = bucket === 'done';
        const stage = bucket === 'doing' || bucket === 'waiting' ? bucket : undefined;
        // doneAt always says when an open to-do became done, and nothing for one that is not.
        const doneAt = done ? (t.done && t.doneAt ? t.doneAt : nowIso()) : undefined;
        return compact({ ...t, done, stage, doneAt });
      });
      toast(`「${found.todo.title}」标为${BUCKET_LABEL[bucket]}`, 'check', () => {
        patchTodoAnywhere(id, (t) => compact({ ...t, ...before }));
      });
    },

    deleteTodo(id, options) {
      assertWritable('deleteTodo');
      const { todos, trash } = get();
      const todo = todos.find((t) => t.id === id);
      if (!todo) {
        if (!trash.some((t) => t.id === id)) notFound('deleteTodo', id);
        return;
      }
      commit({ todos: todos.filter((t) => t.id !== id), trash: [{ ...todo, deletedAt: nowIso() }, ...trash] });
      if (!options?.silent) {
        toast(`「${todo.title}」已移到垃圾箱`, 'undo', () => void restoreFromTrash(id), { scope: 'trash' });
      }
    },

    restoreTodo(id) {
      assertWritable('restoreTodo');
      restoreFromTrash(id);
    },

    restoreTodoExact(todo) {
      assertWritable('restoreTodoExact');
      const { todos } = get();
      if (todos.some((t) => t.id === todo.id)) return;
      reserveItemIds([todo.id]);
      commit({ todos: [todo, ...todos] });
    },

    undoCreateTodo(id) {
      assertWritable('undoCreateTodo');
      const { todos } = get();
      const removed = todos.find((t) => t.id === id);
      if (!removed) {
        notFound('undoCreateTodo', id);
        return undefined;
      }
      commit({ todos: todos.filter((t) => t.id !== id) });
      return removed;
    },

    purgeTodo(id) {
      assertWritable('purgeTodo');
      const { trash } = get();
      const purged = trash.find((t) => t.id === id);
      if (!purged) return notFound('purgeTodo', id);
      commit({ trash: trash.filter((t) => t.id !== id) });
      toast(`「${purged.title}」已从垃圾箱删掉`, 'check', undefined, { ttl: 6000 });
    },

    emptyTrash() {
      assertWritable('emptyTrash');
      const old = get().trash;
      if (old.length === 0) return;
      useToasts.getState().dismissScope('trash');
      commit({ trash: [] });
      toast(`垃圾箱已清空(${old.length} 条)`, 'undo', () => {
        // Put the emptied entries back beside whatever was trashed since, never over it.
        const { trash, todos } = get();
        const present = new Set([...trash, ...todos].map((t) => t.id));
        commit({ trash: [...trash, ...old.filter((t) => !present.has(t.id))] });
      });
    },

    postponeTodo(id, via = '手动') {
      assertWritable('postponeTodo');
      const found = findTodo(id);
      if (!found) return notFound('postponeTodo', id);
      const next = postponed(found.todo, via);
      if (next) putTodo(found.list, id, () => next);
    },

    postponeAllUndone() {
      assertWritable('postponeAllUndone');
      const endOfToday = new Date(nowMs());
      endOfToday.setHours(23, 59, 59, 999);
      const candidates = get().todos.filter((t) => !t.done && t.dueAt && ms(t.dueAt) <= endOfToday.getTime());
      const before = new Map<string, Pick<Todo, 'dueAt' | 'postponed'>>();
      const changed = new Map<string, Todo>();
      for (const t of candidates) {
        const next = postponed(t, '晚间回顾一键顺延');
        if (!next) continue;
        before.set(t.id, { dueAt: t.dueAt, postponed: t.postponed });
        changed.set(t.id, next);
      }
      if (changed.size === 0) return 0;
      commit({ todos: get().todos.map((t) => changed.get(t.id) ?? t) });
      toast(`已把 ${changed.size} 条待办顺延到明天`, 'undo', () => {
        commit({ todos: get().todos.map((t) => (before.has(t.id) ? compact({ ...t, ...before.get(t.id) }) : t)) });
      });
      return changed.size;
    },

    reorderTodo(id, beforeId) {
      assertWritable('reorderTodo');
      if (id === beforeId) return;
      const { todos } = get();
      const moving = todos.find((t) => t.id === id);
      if (!moving) return notFound('reorderTodo', id);
      const rest = todos.filter((t) => t.id !== id);
      const at = beforeId ? rest.findIndex((t) => t.id === beforeId) : -1;
      const list = at < 0 ? [...rest, moving] : [...rest.slice(0, at), moving, ...rest.slice(at)];
      const bucket = todoBucketOf(moving);
      let rank = 0;
      commit({ todos: list.map((t) => (todoBucketOf(t) === bucket ? { ...t, manualRank: rank++ } : t)) });
    },

    clearManualOrder(bucket) {
      assertWritable('clearManualOrder');
      const todos = get().todos.map((t) =>
        (!bucket || todoBucketOf(t) === bucket) && t.manualRank !== undefined ? without(t, 'manualRank') : t,
      );
      commit({ todos });
    },

    // -- Subtasks -------------------------------------------------------------------------------

    addSubtask(kind, ownerId, title) {
      assertWritable('addSubtask');
      const trimmed = title.trim();
      if (!trimmed) return undefined;
      const id = newItemId();
      const added = patchOwner(kind, ownerId, (subtasks) => [...subtasks, { id, title: trimmed.slice(0, 200), done: false }]);
      return added ? id : undefined;
    },

    toggleSubtask(kind, ownerId, subtaskId) {
      assertWritable('toggleSubtask');
      patchOwner(kind, ownerId, (subtasks) =>
        subtasks.some((s) => s.id === subtaskId)
          ? subtasks.map((s) => (s.id === subtaskId ? { ...s, done: !s.done } : s))
          : undefined,
      );
    },

    removeSubtask(kind, ownerId, subtaskId) {
      assertWritable('removeSubtask');
      const owner = (get()[ownerList(kind)] as (ScheduleEvent | Todo)[]).find((o) => o.id === ownerId);
      const index = owner?.subtasks?.findIndex((s) => s.id === subtaskId) ?? -1;
      if (!owner?.subtasks || index < 0) return;
      const removed = owner.subtasks[index];
      patchOwner(kind, ownerId, (subtasks) => subtasks.filter((s) => s.id !== subtaskId));
      toast(`已移除「${removed.title}」`, 'undo', () => {
        patchOwner(kind, ownerId, (subtasks) => {
          if (subtasks.some((s) => s.id === subtaskId)) return undefined;
          const copy = subtasks.slice();
          copy.splice(Math.min(index, copy.length), 0, removed);
          return copy;
        });
      });
    },

    // -- Time slots -----------------------------------------------------------------------------

    addSlot(todoId, start, end, by = 'manual') {
      assertWritable('addSlot');
      const id = newItemId();
      commit({ slots: [...get().slots, { id, todoId, startAt: instant(start), endAt: instant(end), by }] });
      return id;
    },

    updateSlot(id, patch) {
      assertWritable('updateSlot');
      const { slots } = get();
      const index = slots.findIndex((s) => s.id === id);
      if (index < 0) return;
      commit({ slots: replaceAt(slots, index, { ...slots[index], ...patch }) });
    },

    deleteSlot(id) {
      assertWritable('deleteSlot');
      const { slots } = get();
      if (!slots.some((s) => s.id === id)) return;
      commit({ slots: slots.filter((s) => s.id !== id) });
    },

    restoreSlots(restored) {
      assertWritable('restoreSlots');
      const { slots } = get();
      const present = new Set(slots.map((s) => s.id));
      const added = restored.filter((s) => s.id && !present.has(s.id) && present.add(s.id));
      if (added.length === 0) return 0;
      reserveItemIds(added.map((s) => s.id));
      commit({ slots: [...slots, ...added] });
      return added.length;
    },

    clearSlotsOn(day, by = 'agent') {
      assertWritable('clearSlotsOn');
      const key = dayKey(day);
      const { slots } = get();
      const kept = slots.filter((s) => !(dayKey(s.startAt) === key && (!by || s.by === by)));
      const removed = slots.length - kept.length;
      if (removed === 0) return 0;
      commit({ slots: kept });
      return removed;
    },
  };
});
