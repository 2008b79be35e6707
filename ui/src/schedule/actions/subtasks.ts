// Subtasks of an event or a to-do (`kind` names the owner's list): add, tick and remove, with an
// undo that puts a removed one back in its place.
import { newItemId, type ScheduleEvent, type Subtask, type Todo } from '../records';
import { replaceAt, toast, type ScheduleContext } from './context';

export interface SubtaskActions {
  addSubtask(kind: string, ownerId: string, title: string): string | undefined;
  toggleSubtask(kind: string, ownerId: string, subtaskId: string): void;
  removeSubtask(kind: string, ownerId: string, subtaskId: string): void;
}

function ownerList(kind: string): 'events' | 'todos' {
  return kind === 'event' ? 'events' : 'todos';
}

export function subtaskActions({ get, assertWritable, commit }: ScheduleContext): SubtaskActions {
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

  return {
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
  };
}
