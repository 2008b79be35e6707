// A short list of to-dos to pick one from, each with its due day: linking a focus session or a goal.
import dayjs from 'dayjs';
import type { Todo } from './records';

export function TodoPickList({ todos, onPick, testId }: { todos: readonly Todo[]; onPick: (id: string) => void; testId?: string }) {
  return (
    <ul data-testid={testId} className="flex max-h-[280px] min-w-[220px] flex-col gap-0.5 overflow-y-auto">
      {todos.map((t) => (
        <li key={t.id}>
          <button
            type="button"
            data-pick-todo={t.id}
            onClick={() => onPick(t.id)}
            className="t-fast flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-[12px] text-ink hover:bg-raised"
          >
            <span className="min-w-0 flex-1 truncate">{t.title}</span>
            {t.dueAt && <span className="shrink-0 text-faint">{dayjs(t.dueAt).format('M月D日')}</span>}
          </button>
        </li>
      ))}
    </ul>
  );
}
