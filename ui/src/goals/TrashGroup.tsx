// "最近删除" at the end of the goals and the habits page: the trashed records of one kind, newest
// first, each to restore or to delete for good.
import dayjs from 'dayjs';
import { ChevronDown, ChevronRight, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { recordLabel } from './goals';
import { useGoals, type RecordKind } from './useGoals';

export function TrashGroup({ kind }: { kind: RecordKind }) {
  const trash = useGoals((s) => (kind === 'goal' ? s.goalTrash : s.habitTrash));
  const [open, setOpen] = useState(false);
  if (trash.length === 0) return null;
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <section data-testid="trash-group" className="mt-4">
      <button
        type="button"
        data-testid="trash-toggle"
        onClick={() => setOpen((o) => !o)}
        className="t-fast flex items-center gap-1.5 rounded-md px-1 py-1 text-[12px] text-faint hover:text-sub"
      >
        <span className="font-medium">最近删除</span>
        <span className="tabular-nums">{trash.length}</span>
        <Chevron aria-hidden="true" size={13} />
      </button>
      {open && (
        <ul className="mt-1 flex flex-col gap-1">
          {trash.map((record) => (
            <li
              key={record.id}
              data-testid="trash-row"
              className="flex h-8 items-center gap-2 rounded-lg bg-panel px-2.5 text-[12px] text-sub"
            >
              <Trash2 aria-hidden="true" size={13} className="shrink-0 text-faint" />
              <span className="min-w-0 flex-1 truncate">{recordLabel(record)}</span>
              {record.deletedAt && (
                <span className="shrink-0 tabular-nums text-faint">删于 {dayjs(record.deletedAt).format('M月D日 HH:mm')}</span>
              )}
              <button
                type="button"
                data-testid="trash-restore"
                onClick={() => useGoals.getState().restore(kind, record.id)}
                className="t-fast shrink-0 rounded px-1.5 py-0.5 text-accent-deep hover:bg-accent-ghost"
              >
                恢复
              </button>
              <button
                type="button"
                data-testid="trash-purge"
                onClick={() => useGoals.getState().purge(kind, record.id)}
                className="t-fast ml-6 shrink-0 rounded px-1.5 py-0.5 text-danger-ink hover:bg-danger-soft"
              >
                立即删除
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
