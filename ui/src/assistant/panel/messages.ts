// How the chat panel reads a session: messages grouped into turns of tool cards, the earlier
// lines offered as suggestions with their fuzzy score, and the text a quoted send carries.
import type { ChatMessage, ChatSession, ToolCallEntry } from '../records/chatRecords';

export type MessageGroup = { kind: 'tools'; messages: ChatMessage[] } | { kind: 'msg'; message: ChatMessage };

function toolOnly(m: ChatMessage): m is ChatMessage & { tool: ToolCallEntry } {
  return m.role === 'assistant' && !!m.tool && !m.text && !m.draft && !m.ask && !m.brief;
}

export function groupMessages(messages: readonly ChatMessage[]): MessageGroup[] {
  const groups: MessageGroup[] = [];
  for (const m of messages) {
    const last = groups[groups.length - 1];
    if (toolOnly(m)) {
      if (last?.kind === 'tools' && last.messages[0].tool?.turnId === m.tool.turnId) last.messages.push(m);
      else groups.push({ kind: 'tools', messages: [m] });
    } else groups.push({ kind: 'msg', message: m });
  }
  return groups;
}

export interface FuzzyMatch {
  score: number;
  positions: number[];
}

/** How well a text matches what is being typed (both in lower case); null when it does not. */
export function fuzzyScore(text: string, query: string): FuzzyMatch | null {
  const t = text.toLowerCase();
  const q = query.toLowerCase();
  if (q === '') return null;
  const at = t.indexOf(q);
  if (at >= 0) {
    return { score: 1000 - 2 * at - Math.min(t.length, 100) / 10, positions: Array.from({ length: q.length }, (_, i) => at + i) };
  }
  const positions: number[] = [];
  let sum = 0;
  let run = 0;
  let from = 0;
  for (const ch of q) {
    const i = t.indexOf(ch, from);
    if (i < 0) return null;
    const prev = positions[positions.length - 1];
    if (prev !== undefined && i === prev + 1) {
      run += 1;
      sum += 2 + run;
    } else {
      run = 0;
      sum += 1;
    }
    if (i === 0) sum += 3;
    positions.push(i);
    from = i + 1;
  }
  return { score: sum - Math.min(t.length, 100) / 20, positions };
}

// A session's message list never changes in place: its user lines are read once per list, and the
// whole corpus once per list of sessions, so typing after a reply does not read ten thousand lines.
const linesOf = new WeakMap<readonly ChatMessage[], string[]>();
let lastCorpus: { sessions: readonly ChatSession[]; corpus: string[] } | null = null;

function userLines(messages: readonly ChatMessage[]): string[] {
  let lines = linesOf.get(messages);
  if (!lines) {
    lines = [];
    for (let i = messages.length - 1; i >= 0; i--) {
      const m = messages[i];
      if (m.role !== 'user') continue;
      const text = m.text.trim();
      if (text.length >= 2) lines.push(text);
    }
    linesOf.set(messages, lines);
  }
  return lines;
}

/** The user's earlier lines, each session newest first, without repeats or one-character lines. */
export function suggestionCorpus(sessions: readonly ChatSession[]): string[] {
  if (lastCorpus?.sessions === sessions) return lastCorpus.corpus;
  const seen = new Set<string>();
  const out: string[] = [];
  for (const s of sessions) {
    for (const text of userLines(s.messages)) {
      if (seen.has(text)) continue;
      seen.add(text);
      out.push(text);
    }
  }
  lastCorpus = { sessions, corpus: out };
  return out;
}

export const SUGGESTION_LIMIT = 5;

export function suggestFor(corpus: readonly string[], input: string): Array<{ text: string; positions: number[] }> {
  const q = input.trim();
  if (q.length < 2) return [];
  const scored: Array<{ text: string; positions: number[]; score: number }> = [];
  for (const text of corpus) {
    const match = fuzzyScore(text, q);
    if (match) scored.push({ text, ...match });
  }
  scored.sort((a, b) => b.score - a.score);
  return scored
    .slice(0, SUGGESTION_LIMIT)
    .filter((s) => s.text !== q)
    .map(({ text, positions }) => ({ text, positions }));
}

export const QUOTE_PREFIX_CHARS = 80;

export function quotedSend(quoted: string, typed: string): string {
  const head = quoted.slice(0, QUOTE_PREFIX_CHARS) + (quoted.length > QUOTE_PREFIX_CHARS ? '…' : '');
  return `> ${head}\n\n${typed}`;
}

export const COUNTER_FROM = 3600;

export function counterText(length: number): string | null {
  return length > COUNTER_FROM ? `${length} / 4,000` : null;
}
