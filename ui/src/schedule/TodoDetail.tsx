// The detail panel of one to-do, live or in the trash: state pills, the title field, time and
// priority, then the steps, note, attachments and activity.
import { ArchiveRestore, CalendarClock, Check, Flag, RotateCcw, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { NoteEditorApi } from '../notes/NoteEditor';
import { dismissRemindersFor } from '../reminders/useReminders';
import { pushToast } from '../undo/toasts';
import { todoPills, todoTimeText } from './detail';
import { ActivitySection, DetailFrame, ItemAttachments, NoteSection, Pills, SubtaskSection, type MenuEntry } from './detailParts';
import type { Priority, Todo } from './records';
import { PriorityPopover, TodoTimePopover } from './TodoPopovers';
import { PRIORITY_WORD } from './todoList';
import { useNow } from './useNow';
import { useSchedule } from './useSchedule';

const store = () => useSchedule.getState();

const PRIO_ICON: Record<Priority, string> = {
  high: 'fill-danger text-danger',
  mid: 'fill-warn text-warn',
  low: 'text-faint',
};

/**
 * The title writes on every keystroke. Leaving the field blank (or the field going away while
 * blank) puts back the title it had when it got the focus, so no to-do is ever left untitled.
 */
export function DetailTitleInput({ todo }: { todo: Todo }) {
  const [text, setText] = useState(todo.title);
  const focusedWith = useRef<string | null>(null);
  const textRef = useRef(text);
  textRef.current = text;
  const id = todo.id;

  const settle = () => {
    const before = focusedWith.current;
    focusedWith.current = null;
    if (before === null) return;
    const current = textRef.current;
    if (!current.trim()) {
      store().updateTodo(id, { title: before });
      setText(before);
      pushToast({ text: '标题不能为空,已还原', icon: 'bell', ttl: 6000 });
      return;
    }
    if (current !== before) {
      pushToast({
        text: `标题改成「${current}」`,
        icon: 'check',
        ttl: 8000,
        actions: [{ label: '撤销', undo: true, onAction: () => store().updateTodo(id, { title: before }) }],
      });
    }
  };
  const settleRef = useRef(settle);
  settleRef.current = settle;
  // A field that goes away while being edited settles as a blur would.
  useEffect(
    () => () => {
      try {
        settleRef.current();
      } catch (error) {
        console.warn('[detail] 标题没能还原', error);
      }
    },
    [],
  );

  return (
    <input
      data-testid="detail-title"
      aria-label="标题"
      value={text}
      maxLength={200}
      onFocus={() => {
        focusedWith.current = todo.title;
      }}
      onChange={(e) => {
        setText(e.target.value);
        if (e.target.value.trim()) store().updateTodo(id, { title: e.target.value });
      }}
      onBlur={settle}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) e.currentTarget.blur();
      }}
      className={'mt-2 w-full rounded-md border border-transparent bg-transparent px-1 py-0.5 text-[16.5px] font-semibold outline-none hover:border-line focus:border-accent ' + (todo.done ? 'text-faint line-through' : 'text-ink')}
    />
  );
}

export function TodoDetail({ todo, trashed, onClose, onEdit }: { todo: Todo; trashed: boolean; onClose: () => void; onEdit?: () => void }) {
  const now = useNow();
  const editor = useRef<NoteEditorApi>(null);
  const [timeOpen, setTimeOpen] = useState(false);
  const [purging, setPurging] = useState(false);
  const toggle: MenuEntry = { label: todo.done ? '标为未完成' : '标记完成', icon: todo.done ? RotateCcw : Check, onSelect: () => store().toggleTodo(todo.id) };
  const menu: MenuEntry[] = trashed
    ? [
        { label: '恢复这条待办', icon: ArchiveRestore, onSelect: () => store().restoreTodo(todo.id) },
        toggle,
        { label: '顺延到明天', icon: CalendarClock, onSelect: () => store().postponeTodo(todo.id, '垃圾箱里顺延') },
        'separator',
        { label: '从垃圾箱里删掉', icon: Trash2, danger: true, onSelect: () => setPurging(true) },
      ]
    : [
        toggle,
        {
          label: '顺延到明天',
          icon: CalendarClock,
          onSelect: () => {
            dismissRemindersFor(todo.id, '顺延到明天');
            store().postponeTodo(todo.id, '详情里顺延');
          },
        },
        'separator',
        {
          label: '删除这条待办',
          icon: Trash2,
          danger: true,
          onSelect: () => {
            store().deleteTodo(todo.id);
            onClose();
          },
        },
      ];

  return (
    <DetailFrame onEdit={onEdit} onClose={onClose} menu={menu}>
      {trashed && !purging && (
        <div data-testid="trash-banner" className="flex items-center gap-2 bg-danger-soft px-4 py-2 text-[12px] text-danger-ink">
          <span className="flex-1">已删除 · 在垃圾箱里等你处理</span>
          <button type="button" data-testid="trash-restore" onClick={() => store().restoreTodo(todo.id)} className="rounded px-2 py-0.5 font-medium hover:bg-danger/10">
            恢复
          </button>
        </div>
      )}
      {trashed && purging && (
        <div data-testid="purge-confirm" className="bg-danger-soft px-4 py-2 text-[12px] text-danger-ink">
          <p>{`把「${todo.title}」从垃圾箱里删掉 —— 这一步不能撤销,应用里就找不回来了。`}</p>
          <div className="mt-1.5 flex justify-end gap-2">
            <button type="button" onClick={() => setPurging(false)} className="rounded px-2 py-0.5 hover:bg-danger/10">
              取消
            </button>
            <button
              type="button"
              data-testid="purge-go"
              onClick={() => {
                store().purgeTodo(todo.id);
                onClose();
              }}
              className="rounded bg-danger px-2 py-0.5 text-white"
            >
              删掉
            </button>
          </div>
        </div>
      )}
      <div className="px-4 pt-3 pb-3">
        <Pills pills={todoPills(todo, now)} />
        <DetailTitleInput key={todo.id} todo={todo} />
        <div className="mt-1 flex flex-wrap items-center gap-1">
          <button
            type="button"
            data-testid="detail-time"
            title="改时间"
            onClick={() => setTimeOpen((o) => !o)}
            className="inline-flex h-7 items-center gap-1.5 rounded-md px-2 text-[12px] text-sub hover:bg-raised"
          >
            <CalendarClock aria-hidden="true" size={13} />
            {todoTimeText(todo, now)}
          </button>
          <PriorityPopover
            todoId={todo.id}
            value={todo.priority}
            render={({ toggle: open }) => (
              <button type="button" data-testid="detail-prio" title="改优先级" onClick={open} className="inline-flex h-7 items-center gap-1.5 rounded-md px-2 text-[12px] text-sub hover:bg-raised">
                <Flag aria-hidden="true" data-testid={`prio-icon-${todo.priority}`} size={13} className={PRIO_ICON[todo.priority]} />
                {`优先级 ${PRIORITY_WORD[todo.priority]}`}
              </button>
            )}
          />
        </div>
        {timeOpen && <TodoTimePopover todo={todo} anchorSel='[data-testid="detail-time"]' onClose={() => setTimeOpen(false)} />}
      </div>
      <SubtaskSection kind="todo" ownerId={todo.id} subtasks={todo.subtasks ?? []} />
      <NoteSection kind="todo" id={todo.id} note={todo.note} tags={todo.tags} editor={editor} />
      <ItemAttachments kind="todo" id={todo.id} editor={editor} />
      <ActivitySection entries={todo.activity} />
    </DetailFrame>
  );
}
