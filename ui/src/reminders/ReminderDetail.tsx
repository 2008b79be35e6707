// The detail of a selected brief, review or care row: what it is, where it stands and where it
// comes from. Event and to-do rows open the schedule's own detail panel instead.
import { X } from 'lucide-react';
import dayjs from 'dayjs';
import { CARE_KINDS, lateText } from './engine';
import { KIND_ICON, IconTile, toneVar } from './pageParts';
import { KIND_LOOK, reminderStatus, type TimelineRow } from './timeline';

export function ReminderDetail({ row, now, onClose, onRules }: { row: TimelineRow; now: number; onClose: () => void; onRules: () => void }) {
  const look = KIND_LOOK[row.kind];
  const item = row.item;
  const late = item && !CARE_KINDS.has(item.kind) ? lateText(item) : undefined;
  const status = item ? reminderStatus(item, now) : { text: '还没到', tone: 'sub' as const };
  const daily = row.kind === 'daily_brief' || row.kind === 'daily_review';
  return (
    <div data-testid="reminder-detail" data-row-key={row.key} className="flex h-full flex-col bg-bg">
      <header className="flex h-[46px] shrink-0 items-center gap-2 border-b border-line px-4">
        <span aria-hidden="true" className="h-4 w-[3px] rounded-full" style={{ background: toneVar(look.tone) }} />
        <span className="text-[13px] font-semibold text-ink">提醒</span>
        <span className="flex-1" />
        <button type="button" title="关闭" aria-label="关闭" onClick={onClose} className="t-fast rounded-md p-1 text-sub hover:bg-raised">
          <X aria-hidden="true" size={15} />
        </button>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-4 text-[12.5px]">
        <div className="flex items-center gap-3">
          <IconTile icon={KIND_ICON[row.kind]} tone={look.tone} size={34} />
          <div className="min-w-0 flex-1">
            <div className="truncate text-[15px] font-semibold text-ink">{row.title}</div>
            <div className="text-[12px] text-faint tabular-nums">
              {look.tag} · {dayjs(row.at).format('M月D日 HH:mm')}
            </div>
          </div>
        </div>
        {late && (
          <p data-testid="late-notice" className="mt-4 rounded-md bg-warn-soft px-3 py-2 text-warn-ink">
            这条是补发的:{late}。{item?.lateReason && '不是你忘了。'}
          </p>
        )}
        <h4 className="mt-5 mb-1.5 text-[12px] font-semibold text-faint">状态</h4>
        <dl className="grid grid-cols-[72px_1fr] gap-y-1.5">
          <dt className="text-faint">现在</dt>
          <dd data-part="status" style={{ color: status.tone === 'line-strong' ? 'var(--color-faint)' : toneVar(status.tone) }}>
            {status.text}
          </dd>
          {!!item?.snoozeCount && (
            <>
              <dt className="text-faint">推后过</dt>
              <dd className="text-ink">{item.snoozeCount} 次</dd>
            </>
          )}
        </dl>
        <h4 className="mt-5 mb-1.5 text-[12px] font-semibold text-faint">它从哪来</h4>
        <p className="leading-5 text-sub">
          {daily ? '每天定时的系统提醒。想改时间或关掉,去上面「规则」那一档。' : '生活关怀,系统内置。只在应用内轻提示,不抢焦点;你在打字的那几秒不会冒出来。'}
        </p>
        <button type="button" data-testid="to-rules" onClick={onRules} className="t-fast mt-3 text-accent-deep hover:underline">
          去「规则」改它
        </button>
      </div>
    </div>
  );
}
