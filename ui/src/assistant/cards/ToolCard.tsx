// One tool call as a card: a running, stopped, refused or failed row, a read result as a list,
// or a change with its headline, details and "撤销". Every text from the model is plain React
// text, never markup.
import dayjs from 'dayjs';
import { AlertTriangle, Ban, Check, ChevronDown, ChevronRight, Info, List, Loader2, Undo2 } from 'lucide-react';
import { memo, useState, type ReactNode } from 'react';
import { usePrefs } from '../../prefs';
import type { ToolCallEntry } from '../records/chatRecords';
import type { CardChip, DisplayCard } from '../contract/contract';
import { hasMore } from './batch';
import { argRows, provenanceMarks, timeZoneHint } from './details';
import { runUndo, switchAlternative, undoToolCard } from '../ports/undo';
import { actionIcon, chipIcon, DECLINED_COLOURS, headline, iconOf, shownNote, effKind, runningLabel, TONE, toneOf, type ToneColours } from './words';

export const FAILED_FALLBACK = '出错了,再说一次试试';

export function cardColours(display: DisplayCard | undefined): ToneColours {
  if (!display) return TONE.upd;
  return display.declined ? DECLINED_COLOURS : TONE[toneOf(display.action)];
}

/** Whether a card offers "撤销" at all. */
export function offersUndo(display: DisplayCard | undefined): boolean {
  return !!display?.undo && !display.declined && display.undoable !== false;
}

export interface UndoButtonProps {
  data: ToolCallEntry;
  messageId?: string;
  onUndone?: () => void;
}

/** "撤销", then "已撤销" for good: the entry's stored flag or this button's own use. */
export function UndoButton({ data, messageId, onUndone }: UndoButtonProps) {
  const [used, setUsed] = useState(false);
  const undo = data.display?.undo;
  if (!undo || !offersUndo(data.display)) return null;
  const done = used || data.undone === true;
  return (
    <button
      type="button"
      data-testid="tool-undo"
      disabled={done}
      onClick={() => {
        const ran = messageId ? undoToolCard(messageId, undo) : runUndo(undo);
        if (!ran && !messageId) return;
        setUsed(true);
        onUndone?.();
      }}
      className="t-fast inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded-md border border-line bg-bg px-2 py-0.5 text-[12px] text-sub hover:border-line-strong hover:text-ink disabled:cursor-default disabled:border-transparent disabled:bg-transparent disabled:text-faint"
    >
      <Undo2 aria-hidden="true" size={12} />
      {done ? '已撤销' : '撤销'}
    </button>
  );
}

function Chip({ chip }: { chip: CardChip & { icon?: string; dot?: string } }) {
  const Icon = chip.icon ? chipIcon[chip.icon] : undefined;
  return (
    <span
      className={
        'inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[11.5px] ' +
        (chip.quiet ? 'text-faint' : 'border border-line bg-bg text-sub')
      }
    >
      {chip.dot && <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full" style={{ background: chip.dot }} />}
      {Icon && <Icon aria-hidden="true" size={11} />}
      {chip.text}
    </span>
  );
}

interface NoticesProps {
  data: ToolCallEntry;
  compact?: boolean;
  indent?: boolean;
  undone: boolean;
}

/** The notices under a card's time or in a batch row: what was said, hinted, marked, offered and noted. */
export function CardNotices({ data, compact, indent, undone }: NoticesProps) {
  const d = data.display!;
  const [chosen, setChosen] = useState<string | null>(null);
  const hint = timeZoneHint(data.args);
  const marks = provenanceMarks(d);
  const note = shownNote(d);
  const alternatives = !undone && chosen === null && d.alternatives && d.undo ? d.alternatives : undefined;
  const parts: ReactNode[] = [];
  if (d.sub) parts.push(<p key="sub" data-testid="tool-sub" className="text-[12px] text-sub">{d.sub}</p>);
  if (hint) parts.push(<p key="tz" data-testid="tz-hint" className="text-[11.5px] text-faint">{hint}</p>);
  for (const m of marks) {
    parts.push(
      <p key={'mark' + m.label} data-testid="provenance-mark" className={'text-[11.5px] ' + (m.strong ? 'text-warn-ink' : 'text-faint')}>
        {m.label}:{m.text}
      </p>,
    );
  }
  if (alternatives) {
    parts.push(
      <div key="alt" data-testid="tool-alternatives" className="flex flex-col gap-1">
        <p className="text-[12px] text-sub">{alternatives.why}</p>
        <div className="flex flex-wrap gap-1">
          {alternatives.options.map((o, i) => (
            <button
              key={o.label + i}
              type="button"
              aria-current={i === 0 ? 'true' : undefined}
              onClick={() => {
                if (i > 0 && d.undo && !switchAlternative(d.undo, o)) return;
                setChosen(o.label);
              }}
              className={
                't-fast rounded-md border px-2 py-0.5 text-[12px] ' +
                (i === 0 ? 'border-accent/50 bg-accent-soft text-accent-deep' : 'border-line bg-bg text-sub hover:border-line-strong hover:text-ink')
              }
            >
              {o.label}
            </button>
          ))}
        </div>
      </div>,
    );
  }
  if (note) parts.push(<p key="note" data-testid="tool-note" className="text-[12px] text-sub">{note}</p>);
  if (d.notes?.length) {
    parts.push(
      <div key="notes" className={'flex flex-col gap-1 ' + (compact ? '' : 'border-t border-line/70 pt-1.5')}>
        {d.notes.map((n, i) => {
          const Icon = n.tone === 'good' ? Check : Info;
          return (
            <p key={i} data-testid="tool-note-impact" className="flex items-start gap-1.5 text-[12px] text-sub">
              <Icon aria-hidden="true" size={12} className={'mt-[3px] shrink-0 ' + (n.tone === 'good' ? 'text-success' : 'text-faint')} />
              <span>{n.text}</span>
            </p>
          );
        })}
      </div>,
    );
  }
  if (parts.length === 0) return null;
  return <div className={'flex flex-col gap-1.5 ' + (indent ? 'pl-[22px]' : '')}>{parts}</div>;
}

/** Whether a change card has anything beyond its slim line. */
function sectionsOf(data: ToolCallEntry, undone: boolean): boolean {
  const d = data.display!;
  return !!(
    d.changes?.length ||
    (!d.changes?.length && (d.time || d.place)) ||
    d.chips?.length ||
    d.sub ||
    (d.alternatives && !undone) ||
    d.notes?.length ||
    shownNote(d) ||
    timeZoneHint(data.args) ||
    provenanceMarks(d).length
  );
}

interface CardProps {
  data: ToolCallEntry;
  messageId?: string;
  open?: boolean;
  onToggle?: (open: boolean) => void;
  onUndone?: () => void;
}

function ChangeCard({ data, messageId, open, onToggle, onUndone }: CardProps) {
  const d = data.display!;
  const colours = cardColours(d);
  const kind = effKind(d, data.name);
  const KindIcon = iconOf(kind);
  const ActionIcon = d.declined ? Ban : actionIcon[d.action];
  const undone = data.undone === true;
  const struck = d.action === 'delete' && !d.declined;
  const more = sectionsOf(data, undone);
  const slim = !more || open === false;
  const undo = <UndoButton data={data} messageId={messageId} onUndone={onUndone} />;
  if (slim) {
    // Icon, headline and title lead; the time and the buttons follow on the same line while they
    // fit, else on the next one, so the title never shrinks below a readable width and nothing
    // runs out of the card.
    return (
      <div data-testid="tool-card-slim" className={'flex min-h-[34px] flex-wrap items-center gap-x-2 gap-y-0.5 rounded-lg border px-2 py-1 ' + colours.card}>
        <span className="flex min-w-0 flex-[1_1_auto] items-center gap-2">
          <span className={'flex h-6 w-6 shrink-0 items-center justify-center rounded-md ' + colours.square}>
            <KindIcon aria-hidden="true" size={13} />
          </span>
          <span className={'shrink-0 whitespace-nowrap text-[12px] font-semibold ' + colours.head}>{headline(d, data.name)}</span>
          <span data-card-title="" title={d.title} className={'min-w-0 flex-1 truncate text-[12.5px] ' + (struck ? 'text-danger/80 line-through' : 'text-ink')}>
            {d.title}
          </span>
        </span>
        <span className="ml-auto flex max-w-full flex-wrap items-center justify-end gap-x-2 gap-y-0.5">
          {d.time && <span className="min-w-0 text-[11.5px] text-faint">{d.time}</span>}
          <span className="flex shrink-0 items-center gap-1">
            {hasMore(data) && onToggle && (
              <button type="button" onClick={() => onToggle(true)} className="t-fast whitespace-nowrap rounded px-1.5 py-0.5 text-[11.5px] text-faint hover:bg-raised hover:text-ink">
                展开
              </button>
            )}
            {undo}
          </span>
        </span>
      </div>
    );
  }
  const changed = (d.chips ?? []).filter((c) => !c.quiet);
  const kept = (d.chips ?? []).filter((c) => c.quiet);
  return (
    <div data-testid="tool-card" className={'flex flex-col gap-2 rounded-lg border px-3 py-2.5 ' + colours.card}>
      <div className="flex items-center gap-2">
        <span className={'flex h-6 w-6 shrink-0 items-center justify-center rounded-md ' + colours.square}>
          <KindIcon aria-hidden="true" size={13} />
        </span>
        <ActionIcon aria-hidden="true" size={12} className={colours.head} />
        <span className={'text-[12px] font-semibold ' + colours.head}>{headline(d, data.name)}</span>
        {data.at && <span className="rounded bg-bg/70 px-1.5 text-[11px] text-faint">{dayjs(data.at).format('HH:mm')}</span>}
        {onToggle && (
          <button type="button" onClick={() => onToggle(false)} className="t-fast ml-auto rounded px-1.5 py-0.5 text-[11.5px] text-faint hover:bg-raised hover:text-ink">
            收起
          </button>
        )}
      </div>
      <p className={'break-words text-[14px] font-semibold ' + (struck ? 'text-danger/80 line-through' : 'text-ink')}>{d.title}</p>
      {d.changes?.length ? (
        <div className={'rounded-md border px-2.5 py-2 ' + colours.changes}>
          <p className={'mb-1 text-[11.5px] font-semibold ' + colours.changesHead}>改了 {d.changes.length} 处</p>
          {d.changes.map((c, i) => (
            <p key={i} className="flex flex-wrap items-baseline gap-1.5 text-[12.5px]">
              <span className="text-faint">{c.field}</span>
              <span className="text-faint line-through">{c.from}</span>
              <span className="text-sub">→</span>
              <span className="text-ink">{c.to}</span>
            </p>
          ))}
        </div>
      ) : (
        (d.time || d.place) && (
          <div className="flex flex-col gap-0.5 border-t border-line/70 pt-1.5 text-[12.5px] text-sub">
            {d.time && <p>{d.time}</p>}
            {d.place && <p>{d.place}</p>}
          </div>
        )
      )}
      <CardNotices data={data} undone={undone} indent={!d.changes?.length && !!d.time} />
      {changed.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {changed.map((c, i) => (
            <Chip key={i} chip={c} />
          ))}
        </div>
      )}
      {kept.length > 0 && (
        <div className="flex flex-wrap items-center gap-1">
          <span className="text-[11px] text-faint">没动</span>
          {kept.map((c, i) => (
            <Chip key={i} chip={c} />
          ))}
        </div>
      )}
      {offersUndo(d) && <div className="flex justify-end">{undo}</div>}
    </div>
  );
}

function ReadCard({ data }: { data: ToolCallEntry }) {
  const d = data.display!;
  const items = d.items ?? [];
  const note = shownNote(d);
  return (
    <div data-testid="tool-read" className="flex flex-col gap-1 rounded-lg border border-line bg-bg px-3 py-2">
      <p className="flex items-center gap-1.5 text-[12.5px] font-semibold text-ink">
        <List aria-hidden="true" size={13} className="text-faint" />
        {d.title}
      </p>
      {items.length === 0 ? (
        <p className="text-[12px] text-faint">这个范围里还没有安排</p>
      ) : (
        <ul className="flex flex-col gap-0.5">
          {items.map((item) => {
            const Icon = iconOf(item.kind);
            return (
              <li key={item.id} className="flex items-center gap-1.5 text-[12.5px]">
                <Icon aria-hidden="true" size={12} className="shrink-0 text-faint" />
                {item.time && <span className="shrink-0 text-faint">{item.time}</span>}
                <span className={'min-w-0 truncate ' + (item.done ? 'text-faint line-through' : 'text-ink')}>{item.title}</span>
              </li>
            );
          })}
        </ul>
      )}
      {note && (
        <p data-testid="tool-note" className="text-[12px] text-sub">
          {note}
        </p>
      )}
    </div>
  );
}

function StatusRow({ data }: { data: ToolCallEntry }) {
  const devVerbose = usePrefs((s) => s.devVerbose);
  if (data.status === 'running') {
    return (
      <p data-testid="tool-running" className="flex items-center gap-1.5 px-1 text-[12px] text-faint">
        <Loader2 aria-hidden="true" size={13} className="animate-spin" />
        {runningLabel(data.name)}
      </p>
    );
  }
  if (data.status === 'interrupted') {
    return <p data-testid="tool-interrupted" className="px-1 text-[12px] text-faint">这一轮停了,这条没有写进去</p>;
  }
  if (data.status === 'protocol') {
    const human = data.errorForUser?.trim();
    return (
      <div data-testid="tool-protocol" className="flex flex-col gap-0.5 rounded-lg border border-dashed border-line-strong px-2.5 py-1.5 text-[12px]">
        <p className="text-sub">
          这次调用没被接受({data.name})——你的数据没有变化
        </p>
        <p data-testid="protocol-human" className="text-faint">
          {human || '给出的条件没对上,这一次没有执行。'}
        </p>
        {devVerbose && data.error && (
          <p data-testid="protocol-reason" className="break-all font-mono text-[11px] text-faint">
            {data.error}
          </p>
        )}
      </div>
    );
  }
  const error = data.error?.trim();
  return (
    <p data-testid="tool-failed" className="flex items-center gap-1.5 rounded-lg border border-warn/35 bg-warn-soft px-2.5 py-1.5 text-[12px] text-warn-ink">
      <AlertTriangle aria-hidden="true" size={13} className="shrink-0" />
      <span>这条没做成</span>
      <span>· {error || FAILED_FALLBACK}</span>
    </p>
  );
}

export interface ToolCardProps {
  data: ToolCallEntry;
  /** The chat message holding the call: its undo and the Ctrl+Z entry are then one. */
  messageId?: string;
  open?: boolean;
  onToggle?: (open: boolean) => void;
  onUndone?: () => void;
}

export const ToolCard = memo(function ToolCard({ data, messageId, open, onToggle, onUndone }: ToolCardProps) {
  let card: ReactNode = null;
  if (data.status !== 'done') card = <StatusRow data={data} />;
  else if (data.display && data.display.kind !== 'ask') {
    card =
      data.display.action === 'query' || data.display.action === 'search' ? (
        <ReadCard data={data} />
      ) : (
        <ChangeCard data={data} messageId={messageId} open={open} onToggle={onToggle} onUndone={onUndone} />
      );
  }
  if (!card && !data.args) return null;
  return (
    <div className="flex flex-col gap-1">
      {card}
      <ToolArgs data={data} />
    </div>
  );
});

export function ToolArgs({ data, inRow }: { data: ToolCallEntry; inRow?: boolean }) {
  const devVerbose = usePrefs((s) => s.devVerbose);
  const [choice, setChoice] = useState<boolean | null>(null);
  if (!data.args) return null;
  const rows = argRows(data.args);
  const open = choice ?? devVerbose;
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className={inRow ? 'pl-[22px]' : ''}>
      <button
        type="button"
        data-testid="tool-args-summary"
        aria-expanded={open}
        onClick={() => setChoice(!open)}
        className="t-fast inline-flex items-center gap-1 rounded px-1 text-[11px] text-faint hover:text-sub"
      >
        <Chevron aria-hidden="true" size={11} />
        {rows.length ? `${data.name} · 参数 ${rows.length} 项` : '没有参数'}
      </button>
      {open && rows.length > 0 && (
        <dl className="mt-0.5 flex flex-col gap-0.5 rounded-md bg-panel px-2 py-1 font-mono text-[11px]">
          {rows.map((r) => (
            <div key={r.key} className="flex gap-1">
              <dt className="shrink-0 text-faint">{r.key}:</dt>
              <dd className="min-w-0 break-all text-sub" title={r.clipped ? r.value + '…(太长,已截断)' : undefined}>
                {r.value}
                {r.clipped && <span data-testid="arg-clipped">…(截断)</span>}
              </dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
