// To-do actions: edit, done and undone, bucket, postpone to tomorrow, and the manual order within
// a bucket. Dropping a to-do into the trash bucket deletes it through the trash actions.
import { measurePerf } from '../../usage/perf';
import { nowMs } from '../clock';
import { BUCKET_LABEL, byOrder, todoBucketOf, type Todo, type TodoBucket } from '../records';
import { compact, ms, notFound, nowIso, toast, without, type ScheduleContext } from './context';
import { restoreFromTrash, type TrashActions } from './trash';

export interface TodoActions {
  updateTodo(id: string, patch: Partial<Todo>): void;
  toggleTodo(id: string): void;
  setTodoBucket(id: string, bucket: TodoBucket): void;
  postponeTodo(id: string, via?: string): void;
  postponeAllUndone(): number;
  reorderTodo(id: string, beforeId?: string | null): void;
  /** Marks the open ones among these to-dos done in one change; gives those it completed. */
  completeTodos(ids: readonly string[]): Todo[];
  clearManualOrder(bucket?: TodoBucket): void;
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

export function todoActions(ctx: ScheduleContext, trash: Pick<TrashActions, 'deleteTodo'>): TodoActions {
  const { get, assertWritable, commit, findTodo, putTodo, patchTodoAnywhere } = ctx;

  function toggleTodoWithoutToast(id: string): boolean | undefined {
    let becameDone: boolean | undefined;
    patchTodoAnywhere(id, (t) => {
      becameDone = !t.done;
      return becameDone ? { ...t, done: true, doneAt: nowIso() } : without({ ...t, done: false }, 'doneAt');
    });
    return becameDone;
  }

  return {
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
      if (bucket === 'trash') return trash.deleteTodo(id);
      assertWritable('setTodoBucket');
      const found = findTodo(id);
      if (!found) return notFound('setTodoBucket', id);
      if (found.list === 'trash') restoreFromTrash(ctx, id);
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
      // Ranks follow the order the list shows, so the to-do lands exactly where it was dropped.
      const bucket = todoBucketOf(moving);
      const shown = todos.filter((t) => t.id !== id && todoBucketOf(t) === bucket).sort(byOrder);
      const at = beforeId ? shown.findIndex((t) => t.id === beforeId) : -1;
      const ordered = at < 0 ? [...shown, moving] : [...shown.slice(0, at), moving, ...shown.slice(at)];
      const rank = new Map(ordered.map((t, i) => [t.id, i]));
      commit({ todos: todos.map((t) => (rank.has(t.id) ? { ...t, manualRank: rank.get(t.id) } : t)) });
    },

    completeTodos(ids) {
      assertWritable('completeTodos');
      const wanted = new Set(ids);
      const at = nowIso();
      const done: Todo[] = [];
      const todos = get().todos.map((t) => {
        if (!wanted.has(t.id) || t.done) return t;
        const next = { ...t, done: true, doneAt: at };
        done.push(next);
        return next;
      });
      if (done.length > 0) commit({ todos });
      return done;
    },

    clearManualOrder(bucket) {
      assertWritable('clearManualOrder');
      const todos = get().todos.map((t) =>
        (!bucket || todoBucketOf(t) === bucket) && t.manualRank !== undefined ? without(t, 'manualRank') : t,
      );
      commit({ todos });
    },
  };
}
