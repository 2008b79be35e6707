// The batch actions on the picked to-dos: complete them or move them to the trash in one change,
// then report the result as one batch with a single undo for all of it.
import { pushToast } from '../undo/toasts';
import { usePicks } from './picks';
import type { Todo } from './records';
import { useSchedule } from './useSchedule';

export type BatchUndo = { kind: 'todo'; id: string; op: 'patch'; patch: Partial<Todo> } | { kind: 'todo'; id: string; op: 'restore' };

export interface BatchEntry {
  kind: 'todo';
  action: 'complete' | 'delete';
  title: string;
  undo: BatchUndo;
}

function runUndo(undo: BatchUndo): void {
  const store = useSchedule.getState();
  if (undo.op === 'restore') store.restoreTodo(undo.id);
  else store.updateTodo(undo.id, undo.patch);
}

/** Reports a batch: a toast with its summary whose "撤销" runs every entry's undo. */
function reportBatch(summary: string, entries: readonly BatchEntry[]): void {
  pushToast({
    text: summary,
    icon: 'check',
    ttl: 8000,
    actions: [{ label: '撤销', undo: true, onAction: () => entries.forEach((e) => runUndo(e.undo)) }],
  });
}

export function completePicked(): number {
  const ids = usePicks.getState().picked;
  const done = useSchedule.getState().completeTodos(ids);
  if (done.length > 0) {
    reportBatch(
      `${done.length} 条标成完成了。`,
      done.map((t) => ({
        kind: 'todo',
        action: 'complete',
        title: t.title,
        undo: { kind: 'todo', id: t.id, op: 'patch', patch: { done: false } },
      })),
    );
  }
  usePicks.getState().clear();
  return done.length;
}

export function deletePicked(): number {
  const ids = usePicks.getState().picked;
  const trashed = useSchedule.getState().trashTodos(ids);
  if (trashed.length > 0) {
    reportBatch(
      `删了 ${trashed.length} 条 —— 都在垃圾箱里,要彻底删就去那儿清空。`,
      trashed.map((t) => ({ kind: 'todo', action: 'delete', title: t.title, undo: { kind: 'todo', id: t.id, op: 'restore' } })),
    );
  }
  usePicks.getState().clear();
  return trashed.length;
}
