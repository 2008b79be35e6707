// The batch actions on the picked to-dos: complete them or move them to the trash in one change,
// then report the result as one batch card in the chat, and a toast whose undo (or Ctrl+Z) is the
// cards' own: a change undone by either is marked on its card and never undone twice.
import { undoToolCard } from '../assistant/ports/undo';
import type { DisplayCard, UndoDescriptor } from '../assistant/contract/contract';
import { useChat } from '../assistant';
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
  const cards = useChat.getState().pushUiBatch(summary, [...entries]);
  const undoEntry = (entry: BatchEntry, i: number) => (cards[i] ? undoToolCard(cards[i], entry.undo) : runUndo(entry.undo));
  pushToast({
    text: summary,
    icon: 'check',
    ttl: 8000,
    actions: [{ label: '撤销', undo: true, onAction: () => entries.forEach(undoEntry) }],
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
