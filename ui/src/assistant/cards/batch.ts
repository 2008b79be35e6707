// Which calls of one turn are shown, and how a turn's changes read together: the summary line of
// a batch, its progress, its undo state, whether a card or box is open, and which rows are one
// call tried again.
import { isChange, visibleToolCards, type ToolCallEntry } from '../records/chatRecords';
import { batchKindWord, batchVerb } from './words';

export { visibleToolCards };

export interface BatchSummary {
  items: ToolCallEntry[];
  done: ToolCallEntry[];
  failed: ToolCallEntry[];
  stopped: ToolCallEntry[];
  protocol: ToolCallEntry[];
  live: ToolCallEntry[];
  running: boolean;
  total: number;
}

/** A done change that offers an undo. */
export function canUndo(e: ToolCallEntry): boolean {
  return e.status === 'done' && !!e.display?.undo && e.display.undoable !== false && !e.display.declined;
}

export function summarizeBatch(shown: readonly ToolCallEntry[]): BatchSummary {
  const items = shown.filter((e) => e.status !== 'done' || isChange(e));
  const by = (status: ToolCallEntry['status']) => items.filter((e) => e.status === status);
  const done = by('done');
  let total = items.length;
  for (const e of items) if (typeof e.batchTotal === 'number' && e.batchTotal > total) total = e.batchTotal;
  return {
    items,
    done,
    failed: by('failed'),
    stopped: by('interrupted'),
    protocol: by('protocol'),
    live: done.filter((e) => canUndo(e) && !e.undone),
    running: items.some((e) => e.status === 'running'),
    total,
  };
}

/** "proto:" or "fail:" and what makes two rows one call tried again; undefined for any other row. */
export function retrySignature(e: ToolCallEntry): string | undefined {
  if (e.status === 'protocol') return `proto:${e.name}:${e.args === undefined ? '?' : JSON.stringify(e.args)}`;
  if (e.status === 'failed' && !e.display) return `fail:${(e.error ?? '').trim()}`;
  return undefined;
}

/** Rows of a batch: entries with one retry signature become one row with their count. */
export function retryGroups<T>(items: readonly T[], entryOf: (item: T) => ToolCallEntry): T[][] {
  const rows: T[][] = [];
  const bySignature = new Map<string, T[]>();
  for (const item of items) {
    const signature = retrySignature(entryOf(item));
    const row = signature === undefined ? undefined : bySignature.get(signature);
    if (row) {
      row.push(item);
      continue;
    }
    const fresh = [item];
    rows.push(fresh);
    if (signature !== undefined) bySignature.set(signature, fresh);
  }
  return rows;
}

/** The kind an entry counts as in a batch: its card's kind, else what its tool writes. */
function entryKind(e: ToolCallEntry): string | undefined {
  if (e.display?.kind) return e.display.kind;
  return e.name === 'reminder' || e.name === 'memory' || e.name === 'slot' ? e.name : undefined;
}

function batchKind(s: BatchSummary): string {
  if (s.items.length < s.total) return '';
  const kinds = new Set(s.items.map(entryKind));
  if (kinds.size !== 1) return '';
  const [kind] = kinds;
  return kind === undefined ? '' : batchKindWord(kind);
}

const COUNTED: Record<string, readonly string[]> = {
  event: ['create', 'update', 'delete', 'complete'],
  todo: ['create', 'update', 'delete', 'complete'],
  reminder: ['create', 'update', 'delete', 'complete'],
  memory: ['create', 'update', 'delete'],
  slot: ['create', 'update'],
};

export function protocolText(s: BatchSummary): string {
  const n = s.protocol.length;
  if (n === 0) return '';
  if (n === 1) return '有一次调用没被接受';
  const signatures = new Set(s.protocol.map(retrySignature));
  return signatures.size === 1 ? `同一次调用试了 ${n} 次,都没被接受` : `${n} 次调用没被接受`;
}

export function batchHeadline(s: BatchSummary): string {
  const kind = batchKind(s);
  if (s.running) return `正在处理 ${s.total} 条${kind}…`;
  const notMoved = s.failed.length + s.stopped.length;
  const protocol = protocolText(s);
  const suffix = protocol ? ` · ${protocol}` : '';
  if (s.done.length === 0) {
    if (notMoved === 0 && protocol) return protocol;
    return `${notMoved} 条没动${suffix}`;
  }
  const tail = (notMoved ? ` · ${notMoved} 条没动` : '') + suffix;
  const actions = new Set(s.done.map((e) => e.display?.action));
  const verb = actions.size === 1 ? batchVerb([...actions][0]) : batchVerb(undefined);
  const counted = s.done.every((e) => {
    const k = entryKind(e);
    const action = e.display?.action;
    return k !== undefined && action !== undefined && (COUNTED[k] ?? []).includes(action);
  });
  return counted ? `${verb} ${s.done.length} 条${kind}${tail}` : `${verb}${kind}${tail}`;
}

export function batchProgress(s: BatchSummary): string {
  return `${s.done.length + s.failed.length + s.protocol.length} / ${s.total}`;
}

export type BatchUndoState = { button: string } | { line: string } | null;

export function batchUndoState(s: BatchSummary): BatchUndoState {
  if (s.running) return null;
  const undoable = s.done.filter(canUndo).length;
  if (undoable === 0) return null;
  if (s.live.length > 0) return { button: s.live.length === undoable ? '全部撤销' : `撤销其余 ${s.live.length} 条` };
  if (undoable === s.done.length) return { line: '已全部撤销' };
  return { line: `已撤销 ${undoable} 条 · 另 ${s.done.length - undoable} 条撤不回来,要改只能自己来` };
}

/** A batch needs attention when something failed or stopped, or a card offers a choice. */
export function batchPinned(s: BatchSummary): boolean {
  if (s.failed.length > 0 || s.stopped.length > 0) return true;
  return s.items.some((e) => !!e.display?.alternatives || !!e.display?.notes?.some((n) => n.tone === 'info'));
}

/** Whether a card's display has anything beyond its slim line. */
export function hasMore(e: ToolCallEntry): boolean {
  const d = e.display;
  if (!d) return false;
  return !!(d.sub || d.place || d.chips?.length || d.notes?.length || d.changes?.length || d.alternatives);
}

export interface OpenInput {
  hasMore: boolean;
  userChoice?: boolean;
  pinned: boolean;
  running: boolean;
  laterUser: boolean;
}

export function cardIsOpen({ hasMore: more, userChoice, pinned, running, laterUser }: OpenInput): boolean {
  if (!more) return false;
  if (typeof userChoice === 'boolean') return userChoice;
  if (pinned || running) return true;
  return !laterUser;
}
