// What every group of schedule actions works with: the store's lists, the guard that refuses a
// change the store could not save, the commit that sets lists and queues their save, the finders
// and patchers of one record, and the small record edits the actions share.
import { pushToast, type ToastIcon } from '../../undo/toasts';
import { nowMs } from '../clock';
import type { ScheduleEvent, TimeSlot, Todo, TrashedTodo } from '../records';

export const READ_FAILED_TEXT = '读取本地数据失败,这次不会保存改动,请重启看看';
export const NOT_READY_TEXT = '日程还没读完,这次改动没有记上';

export type Instant = string | number | Date;

export interface ScheduleLists {
  events: ScheduleEvent[];
  todos: Todo[];
  trash: TrashedTodo[];
  slots: TimeSlot[];
}

export type ListsPatch = Partial<ScheduleLists>;

export interface ScheduleData extends ScheduleLists {
  anchor: string;
  hydrated: boolean;
  /** The read failed: nothing is written until the page is loaded again. */
  readOnly: boolean;
}

export type TodoList = 'todos' | 'trash';

export interface ScheduleContext {
  get(): ScheduleData;
  /** Refuses a change the store could not save, loudly, before anything changes. */
  assertWritable(action: string): void;
  /** Sets the given lists and queues a save of the whole state. */
  commit(patch: ListsPatch): void;
  /** A to-do in the live list or in the trash. */
  findTodo(id: string): { list: TodoList; index: number; todo: Todo } | undefined;
  /** Writes a to-do back into the list it was found in (a trashed one keeps its deletedAt). */
  putTodo(list: TodoList, id: string, next: (t: Todo) => Todo): boolean;
  patchTodoAnywhere(id: string, next: (t: Todo) => Todo): boolean;
  patchEvent(id: string, next: (e: ScheduleEvent) => ScheduleEvent): boolean;
}

export function scheduleContext(get: () => ScheduleData, set: (patch: ListsPatch) => void, save: () => void): ScheduleContext {
  function commit(patch: ListsPatch): void {
    set(patch);
    save();
  }

  function putTodo(list: TodoList, id: string, next: (t: Todo) => Todo): boolean {
    const current = get()[list] as Todo[];
    const index = current.findIndex((t) => t.id === id);
    if (index < 0) return false;
    commit({ [list]: replaceAt(current, index, next(current[index])) });
    return true;
  }

  return {
    get,
    commit,
    putTodo,

    assertWritable(action) {
      const { hydrated, readOnly } = get();
      if (hydrated) return;
      const text = readOnly ? READ_FAILED_TEXT : NOT_READY_TEXT;
      console.warn(`[schedule] ${action}: ${text}`);
      throw new Error(text);
    },

    findTodo(id) {
      const { todos, trash } = get();
      let index = todos.findIndex((t) => t.id === id);
      if (index >= 0) return { list: 'todos', index, todo: todos[index] };
      index = trash.findIndex((t) => t.id === id);
      if (index >= 0) return { list: 'trash', index, todo: trash[index] };
      return undefined;
    },

    patchTodoAnywhere(id, next) {
      return putTodo('todos', id, next) || putTodo('trash', id, next);
    },

    patchEvent(id, next) {
      const { events } = get();
      const index = events.findIndex((e) => e.id === id);
      if (index < 0) return false;
      commit({ events: replaceAt(events, index, next(events[index])) });
      return true;
    },
  };
}

export function nowIso(): string {
  return new Date(nowMs()).toISOString();
}

/** An instant in the stored form (UTC, milliseconds, "Z"); text that is no time stays as given. */
export function instant(value: Instant): string {
  const ms = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : value.getTime();
  return Number.isFinite(ms) ? new Date(ms).toISOString() : String(value);
}

export function ms(value: string | undefined): number {
  return value ? Date.parse(value) : NaN;
}

export function startOfLocalDay(value: string): string {
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return value;
  d.setHours(0, 0, 0, 0);
  return d.toISOString();
}

/** The record without its undefined fields, so a stored record carries only what it has. */
export function compact<T extends object>(record: T): T {
  for (const key of Object.keys(record) as (keyof T)[]) if (record[key] === undefined) delete record[key];
  return record;
}

export function without<T extends object, K extends keyof T>(record: T, ...keys: K[]): T {
  const copy = { ...record };
  for (const key of keys) delete copy[key];
  return copy;
}

export function replaceAt<T>(list: readonly T[], index: number, item: T): T[] {
  const copy = list.slice();
  copy[index] = item;
  return copy;
}

export function toast(text: string, icon: ToastIcon, undo?: () => void, extra: { ttl?: number; scope?: string } = {}): void {
  pushToast({ text, icon, ...extra, ...(undo ? { actions: [{ label: '撤销', onAction: undo, undo: true }] } : {}) });
}

export function notFound(action: string, id: string): void {
  console.warn(`[schedule] ${action}:找不到待办 ${id} —— 活列表与垃圾箱里都没有,这一次写入什么都没做`);
}
