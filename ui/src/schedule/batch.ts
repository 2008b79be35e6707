// The batch actions on the picked to-dos: complete them or move them to the trash in one change,
// then report the result as one batch card in the chat. The chat panel does not draw cards yet,
// so a toast with the summary offers one undo for the whole batch meanwhile.
import type { DisplayCard, UndoDescriptor } from '../assistant/contract';
import { useChat } from '../assistant/useChat';
import { pushToast } from '../undo/toasts';
import { usePicks } from './picks';
import type { Todo } from './records';
import { useSchedule } from './useSchedule';

export type BatchEntry = DisplayCard & { kind: 'todo'; undo: UndoDescriptor };

function runUndo(undo: UndoDescriptor): void {
  const store = useSchedule.getState();
  if (undo.op === 'restore') store.restoreTodo(undo.id);
  else if (undo.op === 'patch') store.updateTodo(undo.id, undo.patch as Partial<Todo>);
}

function reportBatch(summary: string, entries: readonly BatchEntry[]): void {
  useChat.getState().pushUiBatch(summary, [...entries]);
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
