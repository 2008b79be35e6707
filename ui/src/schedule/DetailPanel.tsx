// The detail panel ("详情") of the selected item: one occurrence of an event, a to-do, a to-do in
// the trash, or a notice when the item is gone.
import type { Selection } from './picks';
import { EventDetail } from './EventDetail';
import { TodoDetail } from './TodoDetail';
import { useSchedule } from './useSchedule';

export interface DetailPanelProps {
  sel: Selection;
  /** The page's day ("YYYY-MM-DD"): an event's occurrence when the selection names none. */
  day: string;
  onClose: () => void;
  onEdit?: () => void;
}

export function DetailPanel({ sel, day, onClose, onEdit }: DetailPanelProps) {
  const event = useSchedule((s) => (sel.kind === 'event' ? s.events.find((e) => e.id === sel.id) : undefined));
  const todo = useSchedule((s) => (sel.kind === 'todo' ? s.todos.find((t) => t.id === sel.id) : undefined));
  const trashed = useSchedule((s) => (sel.kind === 'todo' && !todo ? s.trash.find((t) => t.id === sel.id) : undefined));
  if (event) return <EventDetail key={event.id} event={event} day={sel.day ?? day} onClose={onClose} onEdit={onEdit} />;
  if (todo) return <TodoDetail key={todo.id} todo={todo} trashed={false} onClose={onClose} onEdit={onEdit} />;
  if (trashed) return <TodoDetail key={trashed.id} todo={trashed} trashed onClose={onClose} onEdit={onEdit} />;
  return (
    <div data-testid="detail-gone" className="flex h-full flex-col items-center justify-center gap-3 bg-bg text-[13px] text-faint">
      这条已经不在了
      <button type="button" onClick={onClose} className="rounded-md border border-line-strong px-3 py-1 text-[12.5px] text-sub hover:bg-raised">
        关闭
      </button>
    </div>
  );
}
