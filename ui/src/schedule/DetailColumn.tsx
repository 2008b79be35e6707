// The selected item's details in a column of its own beside a list, with the item editor behind
// its "编辑". Shows nothing while nothing is selected.
import { useState } from 'react';
import { DetailPanel } from './DetailPanel';
import type { EditorTarget } from './itemEditor';
import { ItemEditor } from './ItemEditor';
import { usePicks } from './picks';
import { dayKey } from './records';
import { useNow } from './useNow';
import { useSchedule } from './useSchedule';

export const DETAIL_COLUMN_WIDTH = 424;

/** The editor's target for a selection: the event, the live to-do or the trashed one. */
export function editorTargetOf(kind: 'event' | 'todo', id: string): EditorTarget | null {
  const { events, todos, trash } = useSchedule.getState();
  if (kind === 'event') {
    const event = events.find((e) => e.id === id);
    return event ? { type: 'event', item: event } : null;
  }
  const todo = todos.find((t) => t.id === id) ?? trash.find((t) => t.id === id);
  return todo ? { type: 'todo', item: todo } : null;
}

export function DetailColumn() {
  const sel = usePicks((s) => s.sel);
  const now = useNow();
  const [editing, setEditing] = useState<EditorTarget | null>(null);
  return (
    <>
      {sel && (
        <aside data-testid="detail-column" className="h-full shrink-0 border-l border-line" style={{ width: DETAIL_COLUMN_WIDTH }}>
          <DetailPanel sel={sel} day={dayKey(now)} onClose={() => usePicks.getState().selectOne(null)} onEdit={() => setEditing(editorTargetOf(sel.kind, sel.id))} />
        </aside>
      )}
      {editing && <ItemEditor key={editing.item.id} target={editing} onClose={() => setEditing(null)} />}
    </>
  );
}
