// The records of a conversation with the assistant and the rules that bound what is stored of
// them: one reply at most 32000 characters, one session at most 2 MiB of UTF-8 JSON. Also which
// tool calls of a turn get a card, which the turn and the cards both read.
import type { Draft } from '../../schedule/draft';
import type { DisplayCard } from '../contract/contract';

export type ToolName = 'item' | 'slot' | 'reminder' | 'memory' | 'goal' | 'ask' | 'focus';

export interface ToolCallEntry {
  status: 'running' | 'done' | 'failed' | 'protocol' | 'interrupted';
  name: ToolName | string;
  turnId: string;
  batchTotal: number;
  display?: DisplayCard;
  args?: Record<string, unknown>;
  error?: string;
  errorForUser?: string;
  at?: string;
  undone?: true;
  open?: boolean;
}

export interface AskEntry {
  id: string;
  question: string;
  options: Array<{ label: string; description?: string }>;
  multi: boolean;
  state: 'pending' | 'answered' | 'skipped' | 'interrupted';
  picked?: string[];
}

export type DraftState = 'pending' | 'accepted' | 'dismissed' | 'interrupted';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  private?: true;
  streaming?: boolean;
  tool?: ToolCallEntry;
  draft?: Draft;
  draftState?: DraftState;
  confirmId?: string;
  sourceText?: string;
  absorbed?: true;
  ask?: AskEntry;
  brief?: { kind: 'morning' | 'review'; time: string };
  briefDay?: string;
  offlineForm?: { title: string; startAt: string; ambiguous?: string[] };
  /** The reply did not end normally: what is said under the text it got to. */
  brokenOff?: string;
}

export interface ChatSession {
  id: string;
  title: string;
  messages: ChatMessage[];
  updatedAt?: number;
  archived?: boolean;
  deletedAt?: string;
  trimmed?: number;
}

export const REPLY_MAX_CHARS = 32000;
export const SESSION_MAX_BYTES = 2 * 1024 * 1024;
export const SESSION_TRASH_DAYS = 30;
export const CLIPPED_NOTE = '\n\n—— 这条回话太长,后面的没有留下来。';

const utf8 = new TextEncoder();
let scratch = new Uint8Array(64 * 1024);

/** UTF-8 length of a text, encoded into one reused buffer. */
function utf8Bytes(text: string): number {
  // A UTF-16 code unit never takes more than 3 bytes of UTF-8.
  if (scratch.length < text.length * 3) scratch = new Uint8Array(text.length * 3);
  return utf8.encodeInto(text, scratch).written;
}

/** Which of the oldest messages a stored session leaves out so that it stays within 2 MiB. */
export function trimSessionMessages(messages: readonly ChatMessage[]): { kept: ChatMessage[]; dropped: number } {
  if (messages.length === 0) return { kept: [], dropped: 0 };
  // Each message's JSON size once; the list's own JSON is the brackets, the messages and the commas.
  const sizes = messages.map((m) => utf8Bytes(JSON.stringify(m)));
  let whole = 2 + messages.length - 1;
  for (const size of sizes) whole += size;
  if (whole <= SESSION_MAX_BYTES) return { kept: messages.slice(), dropped: 0 };
  let size = 2;
  for (let i = messages.length - 1; i >= 0; i--) {
    size += sizes[i] + 1;
    // The newest message stays, even alone over the limit.
    if (size > SESSION_MAX_BYTES && i < messages.length - 1) {
      return { kept: messages.slice(i + 1), dropped: i + 1 };
    }
  }
  return { kept: messages.slice(), dropped: 0 };
}

/** The messages with every text over 32000 characters cut, and whether any was. */
export function clipLongTexts(messages: ChatMessage[]): { messages: ChatMessage[]; clipped: boolean } {
  let clipped = false;
  const out = messages.map((m) => {
    if (typeof m.text !== 'string' || m.text.length <= REPLY_MAX_CHARS) return m;
    clipped = true;
    return { ...m, text: m.text.slice(0, REPLY_MAX_CHARS) + CLIPPED_NOTE };
  });
  return { messages: clipped ? out : messages, clipped };
}

/** After a turn ended (or the program restarted) nothing is still streaming or waiting for an answer. */
export function settleInterrupted(messages: readonly ChatMessage[]): ChatMessage[] {
  return messages.map((m) => {
    let next = m;
    const edit = (patch: Partial<ChatMessage>) => {
      next = { ...next, ...patch };
    };
    if (m.draftState === 'pending' && m.confirmId) edit({ draftState: 'interrupted' });
    if (m.tool?.status === 'running') edit({ tool: { ...m.tool, status: 'interrupted' } });
    if (m.ask?.state === 'pending') edit({ ask: { ...m.ask, state: 'interrupted' } });
    if (m.streaming) {
      next = { ...next };
      delete next.streaming;
    }
    return next;
  });
}

/** Under a reply that was still coming when Nolt quit or crashed. */
export const CUT_BY_CLOSE_TEXT = 'Nolt 中途关了,这条回话没有说完。';
/** In place of the answer to a line that was sent just before Nolt quit or crashed. */
export const UNANSWERED_TEXT = 'Nolt 中途关了,这句还没来得及回答。';

const answers = (m: ChatMessage) => m.role === 'assistant' && !!(m.text.trim() || m.tool || m.draft || m.ask || m.offlineForm);

/**
 * A conversation as the next start finds it after a quit or a crash in the middle of a turn: a reply
 * that was still coming keeps its words and says under them that it was cut off; one that had not
 * begun says that its line got no answer, unless the turn's cards answered it; and nothing waits.
 */
export function settleAfterRestart(messages: readonly ChatMessage[]): ChatMessage[] {
  const marked = messages.map((m, i) => {
    if (!m.streaming || m.role !== 'assistant' || m.brokenOff) return m;
    if (m.text.trim()) return { ...m, brokenOff: CUT_BY_CLOSE_TEXT };
    let end = messages.findIndex((n, j) => j > i && n.role === 'user');
    if (end < 0) end = messages.length;
    if (answers(m) || messages.slice(i + 1, end).some(answers)) return m;
    return { ...m, brokenOff: UNANSWERED_TEXT };
  });
  return settleInterrupted(marked);
}

export function trimmedNotice(count: number): string {
  return `更早的 ${count} 条没有保留在这台设备上`;
}

/** The local day of a brief marker, as "Mon Dec 14 2026". */
export function briefDayOf(ms: number): string {
  return new Date(ms).toDateString();
}

/** The largest identifier that reads as a finite number ("s1" does not), or 0. */
export function largestNumericId(sessions: readonly ChatSession[]): number {
  let top = 0;
  const consider = (id: unknown) => {
    if (typeof id !== 'string' || id.trim() === '') return;
    const n = Number(id);
    if (Number.isFinite(n) && n > top) top = n;
  };
  for (const s of sessions) {
    consider(s.id);
    for (const m of s.messages) consider(m.id);
  }
  return top;
}

const isRead = (e: ToolCallEntry) => e.display?.action === 'query' || e.display?.action === 'search';

/** A call whose card shows a change (not a read). */
export const isChange = (e: ToolCallEntry) => e.display !== undefined && !isRead(e);

/** The entries of one turn that get a card. */
export function visibleToolCards(entries: readonly ToolCallEntry[]): ToolCallEntry[] {
  const failed = entries.some((e) => e.status === 'failed' || e.status === 'protocol');
  const changed = entries.some((e) => e.status === 'done' && isChange(e));
  return entries.filter((e) => {
    if (e.status !== 'done' || isChange(e)) return true;
    const asked = e.display?.asked;
    if (asked === true) return true;
    if (asked === false) return false;
    return !failed && !changed;
  });
}
