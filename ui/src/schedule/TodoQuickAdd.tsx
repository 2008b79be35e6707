// The one-line quick add above the 收集箱 bucket: a line becomes an open to-do with an optional
// due time, confirmed by a toast that can take it back and put it back again.
import dayjs from 'dayjs';
import { Plus } from 'lucide-react';
import { memo, useRef, useState, type KeyboardEvent } from 'react';
import { isSubmitEnter } from '../kit';
import { pushToast } from '../undo/toasts';
import { nowMs } from './clock';
import { ONLY_TIME_TEXT, parseQuickTodo } from './quickEntry';
import { TimeMirror } from './TimeMirror';
import { enterWhenRead, useSchedule } from './useSchedule';

export const QUICK_ADD_PLACEHOLDER = '记一条待办 —— 「明天 3 点交周报」';

/** Adds the line as a to-do; gives false when it was not added and the line should stay. */
export function quickAddTodo(line: string): boolean {
  const { draft, onlyTime } = parseQuickTodo(line);
  if (onlyTime) {
    pushToast({ text: ONLY_TIME_TEXT, icon: 'undo', ttl: 6000 });
    return false;
  }
  const store = useSchedule.getState();
  let id: string;
  try {
    id = store.addDraft(draft, { kind: 'manual', at: new Date(nowMs()).toISOString() });
  } catch (error) {
    pushToast({ text: error instanceof Error ? error.message : String(error), icon: 'bell', ttl: 6000 });
    return false;
  }
  const when = draft.dueAt ? dayjs(draft.dueAt).format('M月D日 HH:mm') : '未安排';
  pushToast({
    text: `加好了 —— ${when} ${draft.title}`,
    icon: 'check',
    ttl: 8000,
    actions: [
      {
        label: '撤销',
        undo: true,
        onAction: () => {
          const removed = useSchedule.getState().undoCreateTodo(id);
          if (!removed) return;
          pushToast({
            text: '撤销了 —— 那条就当没加过',
            icon: 'check',
            actions: [{ label: '恢复', onAction: () => useSchedule.getState().restoreTodoExact(removed) }],
          });
        },
      },
    ],
  });
  return true;
}

// Memoised: the list draws it again with every change of the to-dos, which never concerns it.
export const TodoQuickAdd = memo(function TodoQuickAdd() {
  const [text, setText] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isSubmitEnter(e)) return;
    e.preventDefault();
    const line = text.trim();
    if (!line) return;
    const entry = enterWhenRead(() => quickAddTodo(line));
    if (!entry.held) {
      if (entry.value) setText('');
      return;
    }
    // Held until the schedule is read: the field is free for the next line meanwhile. A line that
    // could not be added comes back into the field when it is empty; a failed read says why in
    // its own notice.
    setText('');
    const putBack = () => setText((now) => (now === '' ? line : now));
    entry.added.then((added) => !added && putBack(), putBack);
  };
  return (
    <div className="flex h-[34px] items-center gap-2 rounded-lg border border-line bg-bg px-2.5 focus-within:border-accent">
      <Plus aria-hidden="true" size={14} className="shrink-0 text-faint" />
      <div className="relative min-w-0 flex-1 text-[13px]">
        <TimeMirror value={text} entry="list" inputRef={inputRef} className="leading-[32px]" />
        <input
          ref={inputRef}
          data-testid="todo-quick-add"
          value={text}
          placeholder={QUICK_ADD_PLACEHOLDER}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          className="relative h-8 w-full bg-transparent leading-[32px] text-ink outline-none placeholder:text-faint"
        />
      </div>
      <span aria-hidden="true" className="text-[11px] text-faint">
        ↵
      </span>
    </div>
  );
});
