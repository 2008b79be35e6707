// The "即将到来" tab: what rings next, what is waiting to be delivered and what already rang today.
import { ChevronDown, ChevronRight, Clock, Moon, RotateCcw } from 'lucide-react';
import { memo, useState, type ReactNode, type RefObject } from 'react';
import { READING_TEXT, rowsToDraw, useOffsetWithin, type Viewport } from '../kit';
import { pushToast } from '../undo/toasts';
import { KIND_ICON, IconTile, toneVar } from './pageParts';
import { KIND_LOOK, reminderStatus, rowTimeText, type TimelineRow, type TimelineSections } from './timeline';
import { useReminders } from './useReminders';

// The rows' heights (their classes say the same): a long day draws only the rows in view.
const UPCOMING_ROW_PX = 38;
const PAST_ROW_PX = 30;

interface RowProps {
  row: TimelineRow;
  now: number;
  selected: boolean;
  onSelect: (key: string) => void;
}

// The store hands out a fresh list on every refresh, with items changed in place, so rows are
// compared by what they show rather than by identity.
const rowShows = (row: TimelineRow): string => {
  const item = row.item;
  return [row.key, row.at, row.title, row.lead, item?.state, item?.carried, item?.note, item?.firedAt, item?.lateMin, item?.lateReason, item?.snoozeUntil, item?.heldBy].join('|');
};
const sameRow = (a: RowProps, b: RowProps): boolean =>
  a.selected === b.selected && a.onSelect === b.onSelect && a.now === b.now && rowShows(a.row) === rowShows(b.row);

/** One of a row's hover buttons; pressing it leaves the row's selection as it is. */
function RowAction({ action, onPress, children }: { action: string; onPress: () => void; children: string }) {
  return (
    <button
      type="button"
      data-action={action}
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
      className="t-fast rounded-md border border-line bg-bg px-2 py-0.5 text-[11.5px] whitespace-nowrap text-sub hover:bg-panel"
    >
      {children}
    </button>
  );
}

const TimelineLine = memo(function TimelineLine({ row, now, selected, onSelect }: RowProps) {
  const look = KIND_LOOK[row.kind];
  const item = row.item;
  const held = item?.state === 'quiet_held';
  return (
    <div
      data-testid="timeline-row"
      data-row-key={row.key}
      aria-selected={selected}
      onClick={() => onSelect(row.key)}
      className={'group relative flex h-[38px] cursor-default items-center gap-2.5 rounded-md px-3 ' + (selected ? 'bg-accent-ghost' : 'hover:bg-raised')}
    >
      {selected && <span aria-hidden="true" className="absolute top-1.5 bottom-1.5 left-0 w-[3px] rounded-full bg-accent" />}
      <span data-part="time" className="w-[42px] shrink-0 text-[12.5px] text-sub tabular-nums">
        {rowTimeText(row.at, now)}
      </span>
      <IconTile icon={KIND_ICON[row.kind]} tone={look.tone} />
      <span data-part="title" className="min-w-[3em] truncate text-[13px] text-ink">
        {row.title}
      </span>
      {row.lead && (
        <span data-part="lead" className="flex min-w-0 shrink-[2] items-center gap-1 truncate text-[12px] text-faint">
          {held && <Moon aria-hidden="true" size={11} className="shrink-0" />}
          {item?.carried && !held && <Clock aria-hidden="true" size={11} className="shrink-0" />}
          {row.lead}
        </span>
      )}
      <span className="flex-1" />
      {item && (
        // Laid over the lead and the tag, so a narrow page still shows the title beside them.
        <span
          className={
            'absolute top-1/2 right-2 -translate-y-1/2 items-center gap-1 pl-2 ' +
            (selected ? 'flex bg-accent-ghost' : 'hidden bg-raised group-hover:flex')
          }
        >
          <RowAction action="skip-once" onPress={() => useReminders.getState().skipOnce(item.id)}>
            这一次不用提醒我(不动规则)
          </RowAction>
          <RowAction action="snooze" onPress={() => useReminders.getState().snooze(item.id)}>
            往后挪一挪(只挪这一次)
          </RowAction>
        </span>
      )}
      <span className="shrink-0 rounded px-1.5 text-[11px]" style={{ color: toneVar(look.tone), background: `color-mix(in srgb, ${toneVar(look.tone)} 10%, transparent)` }}>
        {look.tag}
      </span>
    </div>
  );
}, sameRow);

const PastLine = memo(function PastLine({ row, now, selected, onSelect }: RowProps) {
  const item = row.item!;
  const status = reminderStatus(item, now);
  const restorable = item.state === 'skipped' || item.state === 'snoozed';
  return (
    <div
      data-testid="past-row"
      data-row-key={row.key}
      aria-selected={selected}
      onClick={() => onSelect(row.key)}
      className={'group flex h-[30px] cursor-default items-center gap-2.5 rounded-md px-3 ' + (selected ? 'bg-accent-ghost' : 'hover:bg-raised')}
    >
      <span data-part="time" className="w-[42px] shrink-0 text-[12px] text-faint tabular-nums">
        {rowTimeText(row.at, now)}
      </span>
      <span aria-hidden="true" className="h-2 w-2 shrink-0 rounded-full" style={{ background: toneVar(status.tone) }} />
      <span data-part="title" className="min-w-0 truncate text-[12.5px] text-sub">
        {row.title}
      </span>
      <span data-part="status" className="shrink-0 text-[12px]" style={{ color: status.tone === 'line-strong' ? 'var(--color-faint)' : toneVar(status.tone) }}>
        {status.text}
      </span>
      <span className="flex-1" />
      {restorable && (
        <button
          type="button"
          data-testid="past-restore"
          title="恢复这一次的提醒"
          onClick={(e) => {
            e.stopPropagation();
            if (!useReminders.getState().restore(item.id)) pushToast({ text: '这条已经不在可撤销的状态了', icon: 'bell' });
          }}
          className="t-fast flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[11.5px] text-sub hover:bg-bg"
        >
          <RotateCcw aria-hidden="true" size={11} />
          恢复
        </button>
      )}
    </div>
  );
}, sameRow);

interface RowsProps {
  count: number;
  rowHeight: number;
  box: RefObject<HTMLElement | null>;
  viewport: Viewport | null;
  row: (index: number) => ReactNode;
}

// A section's rows: those in view (and a few beyond) are drawn, empty space stands for the rest.
function Rows({ count, rowHeight, box, viewport, row }: RowsProps) {
  const [ref, offset] = useOffsetWithin(box);
  const { runs, gapAfter } = rowsToDraw(count, rowHeight, offset, viewport);
  const children: ReactNode[] = [];
  runs.forEach((run, i) => {
    if (run.gapBefore > 0) children.push(<div key={`gap${i}`} aria-hidden="true" style={{ height: run.gapBefore }} />);
    for (let index = run.from; index < run.to; index++) children.push(row(index));
  });
  if (gapAfter > 0) children.push(<div key="gap-end" aria-hidden="true" style={{ height: gapAfter }} />);
  return <div ref={ref}>{children}</div>;
}

function Section({ title, count, children }: { title: string; count: number; children: ReactNode }) {
  return (
    <section data-section={title} className="mb-4">
      <h3 className="mb-1 flex items-baseline gap-1.5 px-3 text-[12.5px] font-semibold text-sub">
        {title}
        <span className="font-normal text-faint tabular-nums">{count}</span>
      </h3>
      {children}
    </section>
  );
}

export function ReminderTimeline({
  reading = false,
  sections,
  now,
  selected,
  onSelect,
  box,
  viewport,
}: {
  sections: TimelineSections;
  now: number;
  selected: string | null;
  onSelect: (key: string) => void;
  /** The page's scrolling box and the part of it in view. */
  box: RefObject<HTMLElement | null>;
  viewport: Viewport | null;
  /** The schedule or the plan is still being read: an empty timeline does not mean a quiet day. */
  reading?: boolean;
}) {
  const [pastOpen, setPastOpen] = useState(true);
  const upcoming: [string, TimelineRow[]][] = [
    ['接下来 2 小时', sections.soon],
    ['今天晚些', sections.later],
    ['明天', sections.tomorrow],
    ['该响没响', sections.missed],
  ];
  const empty = upcoming.every(([, rows]) => rows.length === 0) && sections.past.length === 0;
  if (empty && reading) {
    return (
      <div data-testid="timeline-reading" className="mt-24 text-center text-[13px] leading-6 text-faint">
        {READING_TEXT}
      </div>
    );
  }
  if (empty) {
    return (
      <div data-testid="timeline-empty" className="mt-24 text-center text-[13px] leading-6 text-faint">
        今天没有要响的。
        <br />
        去日程页记点什么,或者在「规则」里打开早安简报。
      </div>
    );
  }
  const Chevron = pastOpen ? ChevronDown : ChevronRight;
  return (
    <div data-testid="timeline" className="px-3 py-3">
      {upcoming.map(
        ([title, rows]) =>
          rows.length > 0 && (
            <Section key={title} title={title} count={rows.length}>
              <Rows
                count={rows.length}
                rowHeight={UPCOMING_ROW_PX}
                box={box}
                viewport={viewport}
                row={(i) => <TimelineLine key={rows[i].key} row={rows[i]} now={now} selected={rows[i].key === selected} onSelect={onSelect} />}
              />
            </Section>
          ),
      )}
      {sections.past.length > 0 && (
        <section data-section="今天已经响过" className="mb-4">
          <button
            type="button"
            aria-expanded={pastOpen}
            onClick={() => setPastOpen((o) => !o)}
            className="mb-1 flex items-baseline gap-1.5 px-3 text-[12.5px] font-semibold text-sub"
          >
            今天已经响过
            <span className="font-normal text-faint tabular-nums">{sections.past.length}</span>
            <Chevron aria-hidden="true" size={13} className="self-center text-faint" />
          </button>
          {pastOpen && (
            <Rows
              count={sections.past.length}
              rowHeight={PAST_ROW_PX}
              box={box}
              viewport={viewport}
              row={(i) => <PastLine key={sections.past[i].key} row={sections.past[i]} now={now} selected={sections.past[i].key === selected} onSelect={onSelect} />}
            />
          )}
        </section>
      )}
    </div>
  );
}
