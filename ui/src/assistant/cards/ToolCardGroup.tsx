// The calls of one turn together: read results first as plain cards, then a single change as its
// own card, or a box with the batch's summary line, a row per call (one call tried again is one
// row) and "全部撤销".
import { AlertTriangle, ChevronDown, ChevronRight, Loader2 } from 'lucide-react';
import { memo, useDeferredValue, useMemo, useState } from 'react';
import type { ToolCallEntry } from '../records/chatRecords';
import {
  batchHeadline,
  batchPinned,
  batchProgress,
  batchUndoState,
  canUndo,
  cardIsOpen,
  hasMore,
  retryGroups,
  summarizeBatch,
  visibleToolCards,
} from './batch';
import { CardNotices, cardColours, FAILED_FALLBACK, ToolArgs, ToolCard, UndoButton } from './ToolCard';
import { undoToolCard } from '../ports/undo';
import { headline, iconOf, effKind, runningLabel } from './words';

export interface ToolCardGroupProps {
  cards: ToolCallEntry[];
  ids: string[];
  laterUser: boolean;
  onToggle: (messageId: string, open: boolean) => void;
  onUndone: (messageId: string) => void;
}

// A batch of hundreds (a pick of the to-do list completed at once) answers the click with its
// first rows; the others are drawn in the background just after, without holding up that frame.
const FIRST_ROWS = 30;

function rowText(row: ToolCallEntry[]): string {
  const e = row[0];
  const n = row.length;
  if (e.status === 'failed' && !e.display) return n > 1 ? `${n} 条没记上` : '有一条没记上';
  if (e.status === 'protocol') return n > 1 ? `同一次调用试了 ${n} 次,都没被接受` : '这次调用没被接受';
  if (e.status === 'interrupted') return '这条没动';
  if (e.status === 'running') return runningLabel(e.name);
  if (e.display) return `${headline(e.display, e.name)} · ${e.display.title}`;
  if (e.status === 'failed') return '有一条没记上';
  return '';
}

function RowChange({ e }: { e: ToolCallEntry }) {
  if (e.status === 'failed') return <span className="text-warn-ink">{e.error?.trim() || FAILED_FALLBACK}</span>;
  const d = e.display;
  if (!d || e.status !== 'done') return null;
  const first = d.changes?.[0];
  const from = first?.from ?? '';
  const to = d.action === 'complete' ? '已完成' : (first?.to ?? d.time ?? '');
  if (!from && !to) return null;
  return (
    <span className="text-faint">
      {from && <span className="line-through">{from}</span>}
      {from && ' '}
      {to && `→ ${to}`}
    </span>
  );
}

export const ToolCardGroup = memo(function ToolCardGroup({ cards, ids, laterUser, onToggle, onUndone }: ToolCardGroupProps) {
  const idOf = useMemo(() => new Map(cards.map((c, i) => [c, ids[i]])), [cards, ids]);
  const shown = useMemo(() => visibleToolCards(cards), [cards]);
  const summary = useMemo(() => summarizeBatch(shown), [shown]);
  const [usedAll, setUsedAll] = useState(false);
  const rows = useMemo(() => retryGroups(summary.items, (e) => e), [summary]);
  const drawnRows = useDeferredValue(rows.length, Math.min(rows.length, FIRST_ROWS));
  const reads = shown.filter((e) => !summary.items.includes(e));
  const pinned = batchPinned(summary);
  const readCards = reads.map((e) => <ToolCard key={idOf.get(e)} data={e} messageId={idOf.get(e)} />);
  if (summary.items.length === 0) return readCards.length ? <div className="flex flex-col gap-1.5">{readCards}</div> : null;

  if (summary.items.length === 1 && !summary.running) {
    const e = summary.items[0];
    const id = idOf.get(e)!;
    const open = cardIsOpen({ hasMore: hasMore(e), userChoice: e.open, pinned, running: false, laterUser });
    return (
      <div className="flex flex-col gap-1.5">
        {readCards}
        <ToolCard data={e} messageId={id} open={open} onToggle={(o) => onToggle(id, o)} onUndone={() => onUndone(id)} />
      </div>
    );
  }

  const first = summary.items[0];
  const firstId = idOf.get(first)!;
  const open = cardIsOpen({ hasMore: true, userChoice: first.open, pinned, running: summary.running, laterUser });
  const colours = cardColours(summary.items.find((e) => e.display)?.display);
  const HeadIcon = summary.running ? Loader2 : pinned ? AlertTriangle : null;
  const Chevron = open ? ChevronDown : ChevronRight;
  const undoState = batchUndoState(summary);

  function undoAll() {
    for (const e of summary.done) {
      if (!canUndo(e) || e.undone) continue;
      const id = idOf.get(e)!;
      if (undoToolCard(id, e.display!.undo!)) onUndone(id);
    }
    setUsedAll(true);
  }

  return (
    <div className="flex flex-col gap-1.5">
      {readCards}
      <div data-testid="tool-batch" className={'rounded-lg border ' + (pinned ? 'border-warn/45 bg-warn-soft' : colours.card)}>
        <button
          type="button"
          aria-expanded={open}
          onClick={() => onToggle(firstId, !open)}
          className="flex w-full items-center gap-2 px-3 py-2 text-left"
        >
          {HeadIcon ? (
            <HeadIcon aria-hidden="true" size={14} className={summary.running ? 'animate-spin text-faint' : 'text-warn-ink'} />
          ) : (
            <Chevron aria-hidden="true" size={14} className="text-faint" />
          )}
          <span data-testid="batch-headline" className={'min-w-0 flex-1 truncate text-[12.5px] font-semibold ' + (pinned ? 'text-warn-ink' : colours.head)}>
            {batchHeadline(summary)}
          </span>
          <Chevron aria-hidden="true" size={13} className="text-faint" />
          {summary.running && <span className="text-[11.5px] text-faint">{batchProgress(summary)}</span>}
        </button>
        {open && (
          <div className="flex flex-col gap-1.5 border-t border-line/60 px-3 py-2">
            {rows.slice(0, drawnRows).map((row) => {
              const e = row[0];
              const id = idOf.get(e)!;
              const Icon = iconOf(e.display ? effKind(e.display, e.name) : e.name);
              const muted = e.undone || e.status === 'failed' || e.status === 'interrupted';
              return (
                <div key={id} data-testid="batch-row" className="flex flex-col gap-1">
                  <div className="flex flex-wrap items-center gap-x-2 gap-y-0.5 text-[12.5px]">
                    <span className="flex min-w-0 flex-[1_1_auto] items-center gap-2">
                      {e.status === 'running' ? (
                        <Loader2 aria-hidden="true" size={13} className="shrink-0 animate-spin text-faint" />
                      ) : (
                        <Icon aria-hidden="true" size={13} className={'shrink-0 ' + (muted ? 'text-faint' : 'text-sub')} />
                      )}
                      <span data-card-title="" title={rowText(row)} className={'min-w-0 flex-1 truncate ' + (e.undone ? 'text-faint line-through' : 'text-ink')}>
                        {rowText(row)}
                      </span>
                    </span>
                    <span className="ml-auto flex max-w-full flex-wrap items-center justify-end gap-x-2 gap-y-0.5">
                      <span className="min-w-0 text-[12px]">
                        <RowChange e={e} />
                      </span>
                      {e.status === 'done' && <UndoButton data={e} messageId={id} onUndone={() => onUndone(id)} />}
                    </span>
                  </div>
                  {e.display && <CardNotices data={e} compact indent undone={e.undone === true} />}
                  {row.length === 1 && <ToolArgs data={e} inRow />}
                </div>
              );
            })}
            {undoState && 'button' in undoState && !usedAll && (
              <button
                type="button"
                data-testid="batch-undo-all"
                onClick={undoAll}
                className="t-fast self-end rounded-md border border-line bg-bg px-2.5 py-1 text-[12px] text-sub hover:border-line-strong hover:text-ink"
              >
                {undoState.button}
              </button>
            )}
            {undoState && 'line' in undoState && (
              <p data-testid="batch-undo-line" className="self-end text-[12px] text-faint">
                {undoState.line}
              </p>
            )}
          </div>
        )}
      </div>
    </div>
  );
});
