// The pieces both detail panels are made of: the frame with its header and menu, the sections,
// the checklist, the note with its attachments, and the activity list.
import { ChevronDown, MoreHorizontal, Pencil, Plus, X, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { AttachmentsSection } from '../attachments/AttachmentsSection';
import { attachmentLink } from '../attachments/files';
import { isSubmitEnter, Pill, ProgressBar, useDismiss } from '../kit';
import { NoteEditor, type NoteEditorApi } from '../notes/NoteEditor';
import { activityLine, type PillSpec } from './detail';
import type { ActivityEntry, Subtask } from './records';
import { useSchedule } from './useSchedule';

export interface MenuAction {
  label: string;
  icon: LucideIcon;
  onSelect: () => void;
  danger?: boolean;
}

export type MenuEntry = MenuAction | 'separator';

function DetailMenu({ entries, onClose }: { entries: MenuEntry[]; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useDismiss((target) => !!box.current?.parentElement?.contains(target), onClose, undefined, { root: box });
  return (
    <div ref={box} role="menu" tabIndex={-1} className="absolute top-full right-0 z-[60] mt-1 w-[168px] rounded-lg border border-line bg-panel p-1 shadow-pop outline-none">
      {entries.map((entry, i) =>
        entry === 'separator' ? (
          <div key={i} role="separator" className="my-1 border-t border-line" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            onClick={() => {
              onClose();
              entry.onSelect();
            }}
            className={'flex h-8 w-full items-center gap-2 rounded px-2 text-[12.5px] hover:bg-raised ' + (entry.danger ? 'text-danger' : 'text-ink')}
          >
            <entry.icon aria-hidden="true" size={14} />
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}

export function DetailFrame({ onEdit, onClose, menu, children }: { onEdit?: () => void; onClose: () => void; menu: MenuEntry[]; children: ReactNode }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const iconButton = 'rounded-md p-1.5 text-faint hover:bg-raised hover:text-ink';
  return (
    <div data-testid="detail-panel" className="flex h-full min-h-0 flex-col bg-bg">
      <header className="flex h-[46px] shrink-0 items-center gap-2 border-b border-line px-3">
        <span aria-hidden="true" className="h-3.5 w-1 rounded-full bg-accent" />
        <span className="flex-1 text-[13px] font-semibold text-ink">详情</span>
        {onEdit && (
          <button type="button" title="编辑" aria-label="编辑" onClick={onEdit} className={iconButton}>
            <Pencil aria-hidden="true" size={14} />
          </button>
        )}
        <span className="relative">
          <button type="button" title="更多" aria-label="更多" aria-expanded={menuOpen} onClick={() => setMenuOpen((o) => !o)} className={iconButton}>
            <MoreHorizontal aria-hidden="true" size={15} />
          </button>
          {menuOpen && <DetailMenu entries={menu} onClose={() => setMenuOpen(false)} />}
        </span>
        <button type="button" title="关闭" aria-label="关闭" onClick={onClose} className={iconButton}>
          <X aria-hidden="true" size={15} />
        </button>
      </header>
      <div className="relative min-h-0 flex-1">
        <div className="h-full overflow-y-auto pb-9">{children}</div>
        <div aria-hidden="true" className="pointer-events-none absolute inset-x-0 bottom-0 h-9 bg-gradient-to-t from-bg to-transparent" />
      </div>
    </div>
  );
}

export function Pills({ pills }: { pills: PillSpec[] }) {
  return (
    <div data-testid="detail-pills" className="flex flex-wrap gap-1.5">
      {pills.map((p, i) => (
        <Pill key={i} tone={p.tone}>
          {p.text}
        </Pill>
      ))}
    </div>
  );
}

export function DetailSection({ title, extra, children }: { title: ReactNode; extra?: ReactNode; children?: ReactNode }) {
  return (
    <section className="border-t border-line px-4 py-3">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h3 className="text-[11px] font-medium text-sub">{title}</h3>
        {extra}
      </div>
      {children}
    </section>
  );
}

export const SUBTASK_MAX = 200;

export function SubtaskSection({ kind, ownerId, subtasks }: { kind: 'event' | 'todo'; ownerId: string; subtasks: readonly Subtask[] }) {
  const [text, setText] = useState('');
  const done = subtasks.filter((s) => s.done).length;
  const store = () => useSchedule.getState();
  return (
    <DetailSection
      title={kind === 'event' ? '准备清单' : '拆解'}
      extra={
        subtasks.length > 0 && (
          <span className="flex items-center gap-2 text-[11px] text-faint">
            {`${done} / ${subtasks.length}`}
            <span className="block w-[60px]">
              <ProgressBar percent={(done / subtasks.length) * 100} className="h-[3px]" />
            </span>
          </span>
        )
      }
    >
      <ul className="flex flex-col">
        {subtasks.map((s) => (
          <li key={s.id} className="group flex items-center gap-2 rounded px-1 py-0.5 hover:bg-raised/60">
            <button
              type="button"
              role="checkbox"
              aria-checked={s.done}
              aria-label={s.title}
              onClick={() => store().toggleSubtask(kind, ownerId, s.id)}
              className={'flex h-4 w-4 shrink-0 items-center justify-center rounded border ' + (s.done ? 'border-accent bg-accent text-on-accent' : 'border-line-control')}
            >
              {s.done && <span aria-hidden="true" className="text-[10px] leading-none">✓</span>}
            </button>
            <span className={'min-w-0 flex-1 truncate text-[12.5px] ' + (s.done ? 'text-faint line-through' : 'text-ink')}>{s.title}</span>
            <button
              type="button"
              title="移除"
              aria-label={`移除「${s.title}」`}
              onClick={() => store().removeSubtask(kind, ownerId, s.id)}
              className="rounded p-0.5 text-faint opacity-0 group-hover:opacity-100 hover:text-danger focus:opacity-100"
            >
              <X aria-hidden="true" size={12} />
            </button>
          </li>
        ))}
      </ul>
      <div className="mt-1 flex items-center gap-2 px-1">
        <Plus aria-hidden="true" size={13} className="text-faint" />
        <input
          value={text}
          maxLength={SUBTASK_MAX}
          placeholder={kind === 'event' ? '添加一项' : '添加一步'}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (!isSubmitEnter(e)) return;
            e.preventDefault();
            if (!text.trim()) return;
            store().addSubtask(kind, ownerId, text.trim());
            setText('');
          }}
          className="min-w-0 flex-1 bg-transparent py-1 text-[12.5px] text-ink outline-none placeholder:text-faint"
        />
      </div>
    </DetailSection>
  );
}

export function NoteSection({ kind, id, note, tags, editor }: { kind: 'event' | 'todo'; id: string; note?: string; tags?: readonly string[]; editor: RefObject<NoteEditorApi | null> }) {
  const save = (text: string) => {
    const next = text.trim() || undefined;
    if (next === (note || undefined)) return;
    const store = useSchedule.getState();
    if (kind === 'event') store.updateEvent(id, { note: next });
    else store.updateTodo(id, { note: next });
  };
  return (
    <DetailSection title="备注">
      <NoteEditor key={id} value={note ?? ''} onSave={save} minHeight={106} placeholder="写点什么…" apiRef={editor} />
      {tags && tags.length > 0 && (
        <div className="mt-2 flex flex-wrap gap-1">
          {tags.map((tag) => (
            <span key={tag} className="rounded bg-raised px-1.5 text-[11.5px] text-sub">{`#${tag}`}</span>
          ))}
        </div>
      )}
    </DetailSection>
  );
}

/** The attachments block; each added file is linked in the note at the cursor. */
export function ItemAttachments({ kind, id, editor }: { kind: 'event' | 'todo'; id: string; editor: RefObject<NoteEditorApi | null> }) {
  return <AttachmentsSection kind={kind} id={id} onAdded={({ id: fileId, name }) => editor.current?.insertAtCursor(attachmentLink(name, fileId))} />;
}

export function ActivitySection({ entries }: { entries?: readonly ActivityEntry[] }) {
  const [open, setOpen] = useState(false);
  if (!entries || entries.length === 0) return null;
  return (
    <section className="border-t border-line px-4 py-3">
      <button
        type="button"
        data-testid="detail-activity-toggle"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex items-center gap-1 text-[11px] font-medium text-sub hover:text-ink"
      >
        <ChevronDown aria-hidden="true" size={12} className={open ? '' : '-rotate-90'} />
        活动记录 {entries.length}
      </button>
      {open && (
        <ul data-testid="detail-activity-list" className="mt-2 flex flex-col gap-1 text-[11.5px] text-faint">
          {entries.map((entry, i) => (
            <li key={i}>{activityLine(entry)}</li>
          ))}
        </ul>
      )}
    </section>
  );
}
