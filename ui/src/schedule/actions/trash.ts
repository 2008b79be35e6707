// The trash: a deleted to-do waits there with its deletedAt until it is restored, purged or the
// trash is emptied; deleting and emptying offer an undo.
import { useToasts } from '../../undo/toasts';
import type { Todo } from '../records';
import { notFound, nowIso, toast, without, type ScheduleContext } from './context';

export interface TrashActions {
  deleteTodo(id: string, options?: { silent?: boolean }): void;
  /** Moves these live to-dos to the trash in one change, without a toast; gives those it moved. */
  trashTodos(ids: readonly string[]): Todo[];
  restoreTodo(id: string): void;
  purgeTodo(id: string): void;
  emptyTrash(): void;
}

/** Moves a trashed to-do back to the top of the live list; false when it is not in the trash. */
export function restoreFromTrash({ get, commit }: ScheduleContext, id: string): boolean {
  const { todos, trash } = get();
  const index = trash.findIndex((t) => t.id === id);
  if (index < 0) return false;
  const restored = without(trash[index], 'deletedAt') as Todo;
  commit({ trash: trash.filter((_, i) => i !== index), todos: [restored, ...todos] });
  return true;
}

export function trashActions(ctx: ScheduleContext): TrashActions {
  const { get, assertWritable, commit } = ctx;
  return {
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
        toast(`「${todo.title}」已移到垃圾箱`, 'undo', () => void restoreFromTrash(ctx, id), { scope: 'trash' });
      }
    },

    trashTodos(ids) {
      assertWritable('trashTodos');
      const wanted = new Set(ids);
      const at = nowIso();
      const { todos, trash } = get();
      const moved = todos.filter((t) => wanted.has(t.id));
      if (moved.length === 0) return [];
      commit({ todos: todos.filter((t) => !wanted.has(t.id)), trash: [...moved.map((t) => ({ ...t, deletedAt: at })), ...trash] });
      return moved;
    },

    restoreTodo(id) {
      assertWritable('restoreTodo');
      restoreFromTrash(ctx, id);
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
  };
}
